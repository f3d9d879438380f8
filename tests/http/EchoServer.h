// A TCP echo server on 127.0.0.1 at a free port, run by the test itself: every accepted
// connection gets back what it sends until it closes; a connection whose bytes end with "QUIT\n"
// is closed by the server after their echo. Stops and joins its threads on destruction.
#pragma once

#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class EchoServer {
public:
    EchoServer() : m_server(64, [this](int fd) { echo(fd); }) {}

    int port() const { return m_server.port(); }
    int accepted() const { return m_server.accepted(); }
    // Connections that their peer closed.
    int closedByPeer() const { return m_closedByPeer; }

private:
    void echo(int fd)
    {
        char buffer[16384];
        std::string tail;
        while (!m_server.stopping()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ++m_closedByPeer;
                break;
            }
            for (ssize_t sent = 0; sent < got;) {
                ssize_t n = ::send(fd, buffer + sent, got - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                sent += n;
            }
            tail.append(buffer, (size_t)got);
            if (tail.size() > 5)
                tail.erase(0, tail.size() - 5);
            if (tail == "QUIT\n")
                break;
        }
        ::close(fd);
    }

    std::atomic<int> m_closedByPeer{0};
    // Last, so that it stops and joins the handlers before the members they use go.
    LoopbackServer m_server;
};
