// An IPv4 address and port: the system's 16-byte socket address, kept in network byte order.
// Not shared between threads.
#pragma once

#include "String.h"

#include <cstdint>
#include <netinet/in.h>

class SocketAddress {
public:
    // Any address, port 0.
    SocketAddress();
    // Resolves host (null: any address). A port of 0 to 65535 is stored, a negative one leaves the
    // port as it is; a larger one is refused with SocketException (EINVAL) rather than wrapped.
    // Throws UnknownHostException.
    SocketAddress(const char* host, int port);
    // The address in host byte order; the port as above.
    SocketAddress(uint32_t address, int port);

    // "host", "host:port" or "host port"; a port given in the text must be 1 to 65535 in decimal
    // digits. False, leaving the address in an unspecified state, for an unknown host or a bad port.
    bool parse(const char* text, int defaultPort);

    // The address in host byte order.
    uint32_t getAddress() const;
    String getHostAddress() const;
    // Reverse look-up; throws UnknownHostException.
    String getHostName() const;

    sockaddr_in& raw() { return m_address; }
    const sockaddr_in& raw() const { return m_address; }

private:
    void setPort(int port);

    sockaddr_in m_address;
};
