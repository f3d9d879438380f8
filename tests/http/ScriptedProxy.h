// A fake proxy on 127.0.0.1 at a free port for byte-exact tests: each accepted connection runs
// the test's script on a thread of its own; every byte received is kept per connection so that
// the test can compare what the client sent. Reads are bounded (2 s), so a script never hangs a test.
#pragma once

#include "tests/base/TestDeadline.h"
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class ScriptedConnection {
public:
    ScriptedConnection(int fd, int index) : m_fd(fd), m_index(index) {}
    ~ScriptedConnection() { close(); }

    // Which accepted connection this is, from 0.
    int index() const { return m_index; }

    // n bytes, or fewer when the peer closed or 2 s passed.
    std::string read(size_t n)
    {
        std::string out;
        while (out.size() < n && receive(out, n - out.size())) {
        }
        return out;
    }
    // Up to and including end, or what came before the peer closed or 2 s passed.
    std::string readUntil(const std::string& end)
    {
        std::string out;
        while (out.size() < end.size() || out.compare(out.size() - end.size(), end.size(), end) != 0) {
            if (!receive(out, 1))
                break;
        }
        return out;
    }
    // An HTTP head: up to the empty line.
    std::string readHead() { return readUntil("\r\n\r\n"); }
    void write(const std::string& bytes)
    {
        for (size_t sent = 0; sent < bytes.size();) {
            ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }
    // Sends back whatever comes until the peer closes.
    void echo()
    {
        for (;;) {
            std::string got;
            if (!receive(got, 16384))
                return;
            write(got);
        }
    }
    // Whether the client closed its side within 2 s.
    bool closedByPeer()
    {
        std::string ignored;
        while (receive(ignored, 4096)) {
        }
        return m_closed;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    std::string received()
    {
        std::lock_guard<std::mutex> locked(m_lock);
        return m_received;
    }

private:
    bool receive(std::string& out, size_t most)
    {
        if (m_fd < 0 || m_closed)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, scaledMs(kWaitMs)) <= 0)
            return false;
        char buffer[16384];
        ssize_t got = ::recv(m_fd, buffer, most < sizeof buffer ? most : sizeof buffer, 0);
        if (got <= 0) {
            m_closed = true;
            return false;
        }
        out.append(buffer, got);
        std::lock_guard<std::mutex> locked(m_lock);
        m_received.append(buffer, got);
        return true;
    }

    int m_fd;
    int m_index;
    bool m_closed = false;
    std::mutex m_lock;
    std::string m_received;
};

class ScriptedProxy {
public:
    using Script = std::function<void(ScriptedConnection&)>;

    explicit ScriptedProxy(Script script)
        : m_script(std::move(script)), m_server(16, [this](int fd) { serve(fd); })
    {
    }
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    int port() const { return m_server.port(); }
    int connections()
    {
        std::lock_guard<std::mutex> locked(m_lock);
        return (int)m_connections.size();
    }
    // The bytes received on connection i; waits until its script has ended so that nothing is missed.
    std::string received(int i)
    {
        waitForScripts();
        std::lock_guard<std::mutex> locked(m_lock);
        return i < (int)m_connections.size() ? m_connections[i]->received() : std::string();
    }

private:
    void waitForScripts()
    {
        auto until = deadlineIn(5000);
        while (m_running > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void serve(int fd)
    {
        std::shared_ptr<ScriptedConnection> connection;
        {
            std::lock_guard<std::mutex> locked(m_lock);
            connection = std::make_shared<ScriptedConnection>(fd, (int)m_connections.size());
            m_connections.push_back(connection);
            ++m_running;
        }
        m_script(*connection);
        connection->close();
        --m_running;
    }

    Script m_script;
    std::atomic<int> m_running{0};
    std::mutex m_lock;
    std::vector<std::shared_ptr<ScriptedConnection>> m_connections;
    // Last, so that it stops and joins the scripts before the members they use go.
    LoopbackServer m_server;
};
