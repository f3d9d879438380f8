// An HTTP peer on 127.0.0.1 that answers each complete request (head and Content-Length body)
// with the next scripted reply, recording the raw request bytes and the connection they came on.
// Without a reply left it keeps the connection open and silent. Runs on a thread of its own.
#pragma once

#include "tests/base/TestDeadline.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeServer {
public:
    struct Request {
        std::string raw;
        int connection;
    };

    FakeServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, (sockaddr*)&address, sizeof address);
        ::listen(m_listen, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, (sockaddr*)&address, &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~FakeServer()
    {
        m_stop = true;
        m_thread.join();
        for (Peer& peer : m_peers)
            ::close(peer.fd);
        ::close(m_listen);
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // The next request gets these bytes; with close the connection is closed after them.
    void reply(const std::string& bytes, bool close = false)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_replies.push_back({bytes, close});
    }
    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_requests;
    }
    int connections() const { return m_accepted; }
    // Waits until the server has closed a connection after a reply and the client ends in this
    // process of every connection it closed have seen the close; false when not within ms.
    bool closeReachedClients(int ms)
    {
        auto until = deadlineIn(ms);
        for (;;) {
            bool pending;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                pending = m_closedPorts.empty();
            }
            for (int fd : clientEnds()) {
                pollfd p{fd, POLLRDHUP, 0};
                pending |= isClosedHere(fd) && ::poll(&p, 1, 0) <= 0;
            }
            if (!pending)
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    struct Reply {
        std::string bytes;
        bool close;
    };
    struct Peer {
        int fd;
        int index;
        std::string input;
    };

    // Descriptors of this process connected to the server.
    std::vector<int> clientEnds() const
    {
        std::vector<int> ends;
        DIR* directory = opendir("/proc/self/fd");
        if (!directory)
            return ends;
        while (dirent* entry = readdir(directory)) {
            int fd = std::atoi(entry->d_name);
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            if (fd > 0 && fd != dirfd(directory) && ::getpeername(fd, (sockaddr*)&peer, &length) == 0
                && peer.sin_family == AF_INET && ntohs(peer.sin_port) == m_port)
                ends.push_back(fd);
        }
        closedir(directory);
        return ends;
    }
    // Whether the server closed the connection whose client end is fd.
    bool isClosedHere(int fd)
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, (sockaddr*)&local, &length) != 0)
            return false;
        std::lock_guard<std::mutex> hold(m_mutex);
        for (uint16_t port : m_closedPorts) {
            if (port == ntohs(local.sin_port))
                return true;
        }
        return false;
    }

    // Length of the first complete request in input, or 0.
    static size_t completeRequest(const std::string& input)
    {
        size_t head = input.find("\r\n\r\n");
        if (head == std::string::npos)
            return 0;
        size_t length = 0;
        std::string lower = input.substr(0, head);
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        size_t at = lower.find("\r\ncontent-length:");
        if (at != std::string::npos)
            length = std::stoul(lower.substr(at + 17));
        size_t total = head + 4 + length;
        return input.size() >= total ? total : 0;
    }

    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (Peer& peer : m_peers)
                fds.push_back({peer.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd >= 0)
                    m_peers.push_back({fd, m_accepted++, ""});
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents)
                    serve(fds[i].fd);
            }
        }
    }

    void serve(int fd)
    {
        size_t at = 0;
        while (m_peers[at].fd != fd)
            ++at;
        char buffer[65536];
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ::close(fd);
            m_peers.erase(m_peers.begin() + (long)at);
            return;
        }
        Peer& peer = m_peers[at];
        peer.input.append(buffer, (size_t)got);
        while (size_t length = completeRequest(peer.input)) {
            Reply reply;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_requests.push_back({peer.input.substr(0, length), peer.index});
                peer.input.erase(0, length);
                if (m_replies.empty())
                    return;
                reply = m_replies.front();
                m_replies.pop_front();
            }
            ::send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
            if (reply.close) {
                sockaddr_in client{};
                socklen_t length = sizeof client;
                if (::getpeername(fd, (sockaddr*)&client, &length) == 0) {
                    std::lock_guard<std::mutex> hold(m_mutex);
                    m_closedPorts.push_back(ntohs(client.sin_port));
                }
                ::close(fd);
                m_peers.erase(m_peers.begin() + (long)at);
                return;
            }
        }
    }

    int m_listen;
    int m_port;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<Reply> m_replies;
    std::vector<Request> m_requests;
    std::vector<Peer> m_peers;
    // Client ports of the connections closed after a reply.
    std::vector<uint16_t> m_closedPorts;
};
