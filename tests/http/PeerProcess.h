// Real HTTP servers for the client's tests: a child process that dies with the test, started on
// 127.0.0.1 at a free port and stopped (and its files removed) when the object goes.
#pragma once

#include "tests/base/TestDeadline.h"
#include "tests/base/TemporaryDirectory.h"

// Where the peers' configs and scripts are; other test folders that use these helpers set it.
#ifndef HTTP_PEERS_DIR
#define HTTP_PEERS_DIR TEST_SOURCE_DIR "/peers"
#endif

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    // Starts argv; with a pipe, the child's standard output can be read.
    void start(const std::vector<std::string>& argv, bool pipeOutput)
    {
        int fds[2] = {-1, -1};
        if (pipeOutput && pipe(fds) != 0)
            throw std::runtime_error("pipe");
        pid_t parent = getpid();
        m_pid = fork();
        if (m_pid < 0)
            throw std::runtime_error("fork");
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            if (pipeOutput) {
                dup2(fds[1], 1);
                ::close(fds[0]);
                ::close(fds[1]);
            }
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        if (pipeOutput) {
            ::close(fds[1]);
            m_output = fds[0];
        }
    }

    // The child's process id; -1 before start.
    pid_t pid() const { return m_pid; }

    // One line of the child's output, waiting at most ms.
    std::string readLine(int ms)
    {
        std::string line;
        auto until = deadlineIn(ms);
        while (std::chrono::steady_clock::now() < until) {
            pollfd fd{m_output, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0)
                continue;
            char c;
            if (::read(m_output, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        throw std::runtime_error("no line from the peer");
    }

    bool running()
    {
        return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
    }

    // Waits until every port accepts and this process or a child of it listens there itself.
    // False when the process ends, when a port accepts for another program that took it between
    // the probe and the peer's bind (the peer then failed to bind it), or at the tests' deadline.
    bool waitForPorts(const std::vector<int>& ports)
    {
        for (const auto until = deadlineIn(kWaitMs); std::chrono::steady_clock::now() < until;) {
            bool all = true;
            for (int port : ports)
                all = all && accepts(port);
            if (all)
                return holdsAll(ports);
            if (!running())
                return false;
            usleep(5000);
        }
        return false;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            for (int i = 0; i < 200 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                usleep(5000);
            if (kill(m_pid, SIGKILL) == 0)
                waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_output >= 0) {
            ::close(m_output);
            m_output = -1;
        }
    }

    // A port that was free a moment ago.
    static int freePort()
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, (sockaddr*)&address, sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, (sockaddr*)&address, &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    static bool accepts(int port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((uint16_t)port);
        bool ok = ::connect(fd, (sockaddr*)&address, sizeof address) == 0;
        ::close(fd);
        return ok;
    }

private:
    bool holdsAll(const std::vector<int>& ports) const
    {
        // Without the right to look (another user's process) there is nothing to tell.
        if (access(("/proc/" + std::to_string(m_pid) + "/fd").c_str(), R_OK) != 0)
            return true;
        std::set<std::string> own;
        for (pid_t pid : withChildren())
            addSockets(pid, own);
        std::set<int> held;
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                const size_t colon = local.rfind(':');
                if (state == "0A" && colon != std::string::npos && own.count("socket:[" + inode + "]"))
                    held.insert((int)std::strtol(local.c_str() + colon + 1, nullptr, 16));
            }
        }
        for (int port : ports)
            if (!held.count(port))
                return false;
        return true;
    }

    std::vector<pid_t> withChildren() const
    {
        std::vector<pid_t> pids{m_pid};
        DIR* proc = opendir("/proc");
        if (!proc)
            return pids;
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = (pid_t)std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            // A process may end while it is read: stdio then reads nothing, where a stream throws.
            FILE* stat = std::fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "r");
            if (!stat)
                continue;
            char buffer[512];
            const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
            std::fclose(stat);
            const std::string text(buffer, n);
            // pid (name) state ppid: the name may hold blanks and parentheses.
            const size_t close = text.rfind(')');
            int parent = 0;
            char state = 0;
            if (close != std::string::npos && std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
                parent == m_pid)
                pids.push_back(pid);
        }
        closedir(proc);
        return pids;
    }

    // Adds the "socket:[inode]" links among the process's open files.
    static void addSockets(pid_t pid, std::set<std::string>& sockets)
    {
        const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* fds = opendir(dir.c_str());
        if (!fds)
            return;
        char target[64];
        while (dirent* entry = readdir(fds)) {
            const ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (n > 7 && std::strncmp(target, "socket:", 7) == 0)
                sockets.insert(std::string(target, (size_t)n));
        }
        closedir(fds);
    }

    pid_t m_pid = -1;
    int m_output = -1;
};

// The Python peer of tests/http/peers/http_peer.py.
class PythonPeer {
public:
    PythonPeer()
    {
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        m_process.start({python, std::string(HTTP_PEERS_DIR) + "/http_peer.py"}, true);
        m_port = std::stoi(m_process.readLine(kWaitMs));
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    PeerProcess m_process;
    int m_port = 0;
};

// nginx with tests/http/peers/nginx.conf in a private directory, serving files written there.
class NginxPeer {
public:
    NginxPeer()
    {
        m_dir = m_directory.path();
        if (m_dir.empty())
            throw std::runtime_error("no temporary directory");
        mkdir((m_dir + "/www").c_str(), 0755);
        mkdir((m_dir + "/www/chunked").c_str(), 0755);
        std::ifstream in(std::string(HTTP_PEERS_DIR) + "/nginx.conf");
        std::stringstream conf;
        conf << in.rdbuf();
        m_template = conf.str();
        // Another program may take the port between the probe and nginx's bind: try again then.
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt)
            tryStart(PeerProcess::freePort());
        if (m_port == 0)
            throw std::runtime_error("nginx did not start");
    }
    ~NginxPeer() { m_process.stop(); }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    void writeFile(const std::string& name, const std::string& content)
    {
        std::ofstream(m_dir + "/www/" + name, std::ios::binary) << content;
    }

private:
    void tryStart(int port)
    {
        std::string conf = m_template;
        for (auto [key, value] : {std::pair<std::string, std::string>{"@DIR@", m_dir}, {"@PORT@", std::to_string(port)}}) {
            for (size_t at; (at = conf.find(key)) != std::string::npos;)
                conf.replace(at, key.size(), value);
        }
        std::ofstream(m_dir + "/nginx.conf") << conf;
        const char* nginx = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
        m_process.start({nginx, "-p", m_dir, "-c", m_dir + "/nginx.conf", "-e", m_dir + "/error.log"}, false);
        if (m_process.waitForPorts({port}))
            m_port = port;
        else
            m_process.stop();
    }

    TemporaryDirectory m_directory;
    // Declared after the directory, so nginx stops before its files go.
    PeerProcess m_process;
    std::string m_dir;
    std::string m_template;
    int m_port = 0;
};
