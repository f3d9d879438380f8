// Helpers of the tunnel's tests: the local peer that speaks to the tunnel's listener and the record
// bytes of the tunnel service protocol.
#pragma once

#include "tests/base/TestDeadline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tunnel_tools {

// One record: kind, id and length big-endian, then the data.
inline std::string record(int kind, int32_t id, const std::string& data, uint32_t length)
{
    std::string out(1, (char)kind);
    for (uint32_t value : {(uint32_t)id, length}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += (char)(value >> shift);
    }
    return out + data;
}

inline std::string record(int kind, int32_t id, const std::string& data = std::string())
{
    return record(kind, id, data, (uint32_t)data.size());
}

// Bytes that differ at every offset, so that a gap or a swap shows.
inline std::string pattern(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (char)(x >> 16);
    }
    return out;
}

inline int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace tunnel_tools

// A client of the tunnel's listener, as ProxyClient would be: a plain socket of this process.
class LocalPeer {
public:
    explicit LocalPeer(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((uint16_t)port);
        if (m_fd < 0 || ::connect(m_fd, (sockaddr*)&address, sizeof address) != 0)
            throw std::runtime_error("local peer cannot connect");
    }
    ~LocalPeer() { close(); }
    LocalPeer(const LocalPeer&) = delete;
    LocalPeer& operator=(const LocalPeer&) = delete;

    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void write(const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("local peer cannot write");
            sent += (size_t)n;
        }
    }
    // Up to n bytes: fewer only when the tunnel closed the connection or ms (scaled) passed.
    std::string read(size_t n, int ms = kWaitMs)
    {
        std::string out;
        int64_t until = tunnel_tools::nowMillis() + scaledMs(ms);
        char buffer[65536];
        while (out.size() < n && !m_closed) {
            int64_t left = until - tunnel_tools::nowMillis();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, (int)left) <= 0)
                break;
            size_t want = n - out.size() < sizeof buffer ? n - out.size() : sizeof buffer;
            ssize_t got = ::recv(m_fd, buffer, want, 0);
            if (got <= 0)
                m_closed = true;
            else
                out.append(buffer, (size_t)got);
        }
        return out;
    }
    // Everything up to the tunnel's close, or up to ms.
    std::string readToClose(int ms = kWaitMs) { return read(SIZE_MAX, ms); }
    // Whether the tunnel closed the connection (seen by a read).
    bool closed() const { return m_closed; }

private:
    int m_fd = -1;
    bool m_closed = false;
};
