// Real peers of the tunnel's tests: squid as a web proxy that refuses CONNECT, and the tunnel
// service of tests/http/peers/tunnel_service.py. Each is a child process on 127.0.0.1 at a free
// port, with its files in a private directory, stopped when the object goes.
#pragma once

#include "PeerProcess.h"

#include "http/HttpClient.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

class SquidWebProxy {
public:
    SquidWebProxy()
    {
        const std::string& dir = m_directory.path();
        if (dir.empty())
            return;
        // squid drops to the user "proxy", which must write its logs and pid file here.
        if (passwd* user = getpwnam("proxy"))
            (void)chown(dir.c_str(), user->pw_uid, user->pw_gid);
        std::string conf = readFile(std::string(TEST_SOURCE_DIR) + "/peers/tunnel_squid.conf");
        // Another program may take the port between the probe and squid's bind: try again then.
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            int port = PeerProcess::freePort();
            std::string filled = conf;
            for (auto [key, value] : {std::pair<std::string, std::string>{"@DIR@", dir}, {"@PORT@", std::to_string(port)}}) {
                for (size_t at; (at = filled.find(key)) != std::string::npos;)
                    filled.replace(at, key.size(), value);
            }
            std::ofstream(dir + "/squid.conf") << filled;
            m_process.start({"/bin/sh", "-c", "exec /usr/sbin/squid -N -f '" + dir + "/squid.conf' >>'" + dir
                                                  + "/squid.out' 2>&1"},
                            false);
            for (int i = 0; i < 1000 && m_process.running(); ++i) {
                if (PeerProcess::accepts(port)) {
                    m_port = port;
                    break;
                }
                usleep(5000);
            }
            if (m_port == 0)
                m_process.stop();
        }
    }
    ~SquidWebProxy()
    {
        // Nothing of squid's needs keeping, and its own shutdown takes a while.
        std::string pid = readFile(m_directory.path() + "/squid.pid");
        if (!pid.empty() && std::stol(pid) > 0)
            kill((pid_t)std::stol(pid), SIGKILL);
        m_process.stop();
    }
    SquidWebProxy(const SquidWebProxy&) = delete;
    SquidWebProxy& operator=(const SquidWebProxy&) = delete;

    // 0 when squid did not start.
    int port() const { return m_port; }
    std::string accessLog() const { return readFile(m_directory.path() + "/access.log"); }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    TemporaryDirectory m_directory;
    PeerProcess m_process;
    int m_port = 0;
};

// The tunnel service; the tests steer it and read its log directly, not through squid.
class TunnelService {
public:
    TunnelService()
    {
        m_process.start({"/usr/bin/python3", std::string(TEST_SOURCE_DIR) + "/peers/tunnel_service.py"}, true);
        m_port = std::stoi(m_process.readLine(10000));
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Sets how the service answers next, as "name=value".
    void steer(const std::string& setting)
    {
        HttpClient client;
        ByteArray out;
        client.get(url("/control?" + setting).c_str(), out);
    }
    std::string log()
    {
        HttpClient client;
        ByteArray out;
        client.get(url("/log").c_str(), out);
        return std::string(out.data() ? out.data() : "", (size_t)out.size());
    }

private:
    PeerProcess m_process;
    int m_port = 0;
};
