// A listening TCP socket on 127.0.0.1 at a port the system chooses, for the tests' own servers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// The descriptor; port gets the port it listens on.
inline int listenOnLoopback(int backlog, int& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, (sockaddr*)&address, sizeof address) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, (sockaddr*)&address, &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no loopback listener");
    }
    port = ntohs(address.sin_port);
    return fd;
}

#include <poll.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Accepts on a loopback listener in a thread of its own and serves every connection in a thread
// of its own with the handler, which owns the descriptor and should poll stopping() in short
// steps. The destructor stops accepting and joins every thread.
class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;

    LoopbackServer(int backlog, Handler handler) : m_handler(std::move(handler))
    {
        m_listener = listenOnLoopback(backlog, m_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_listener);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    int accepted() const { return m_accepted; }
    bool stopping() const { return m_stop; }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_accepted;
            m_connections.emplace_back([this, fd] { m_handler(fd); });
        }
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};
