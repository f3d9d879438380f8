// One socket descriptor with its time-outs. A plain holder: it does not close on destruction, and
// copies share the descriptor. Used by one thread at a time.
#pragma once

#include "SocketAddress.h"

class Socket {
public:
    Socket();

    // Makes a non-blocking TCP socket. Throws SocketException.
    void create();
    // Waits up to the time-out for a connection on this listening socket; false when none came or
    // the accept failed (the failure is swallowed).
    bool accept(Socket& connection, SocketAddress& address);
    void close();

    int getDescriptor() const { return m_descriptor; }
    void setDescriptor(int d) { m_descriptor = d; }
    int getTimeout() const { return m_timeout; }
    void setTimeout(int ms) { m_timeout = ms; }
    // Not used here: the proxy layers pass it to SocketSystem::send for their writes.
    int getSendTimeout() const { return m_sendTimeout; }
    void setSendTimeout(int ms) { m_sendTimeout = ms; }

private:
    int m_descriptor;
    int m_timeout;
    int m_sendTimeout;
};
