// Real proxies for the proxy client's tests, each a child process on 127.0.0.1 at free ports with
// a config from tests/http/peers/ and its files in a private directory: squid (CONNECT and web
// proxy, with Basic, Digest and NTLM), danted (SOCKS4 and SOCKS5, without and with user name and
// password) and microsocks (SOCKS5). The users and passwords are the fixtures' own.
#pragma once

#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace proxy_peers {

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string fill(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [key, value] : values) {
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    }
    return text;
}

// Runs a command, its output to a log file; its exit status.
inline int run(const std::vector<std::string>& argv, const std::string& input = std::string())
{
    std::string command;
    for (const std::string& arg : argv)
        command += "'" + arg + "' ";
    command += ">/dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return -1;
    fwrite(input.data(), 1, input.size(), pipe);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string randomText(int length)
{
    std::random_device device;
    std::string out;
    for (int i = 0; i < length; ++i)
        out += "abcdefghijkmnpqrstuvwxyz23456789"[device() % 32];
    return out;
}

// Starts argv with its standard output and error in log; waits until it listens on every port.
inline bool startAndWait(PeerProcess& process, const std::vector<std::string>& argv, const std::string& log,
                         const std::vector<int>& ports)
{
    std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$@\" >>'" + log + "' 2>&1", "sh"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    process.start(shell, false);
    if (process.waitForPorts(ports))
        return true;
    process.stop();
    return false;
}

// Starts a peer on count free ports and answers them, or nothing when it never came up. Another
// program may take a port between the probe and the peer's bind: then it tries again with new ones.
// argvFor(ports) writes what the peer needs for those ports and gives its command line.
template <class ArgvFor>
std::vector<int> startOnFreePorts(PeerProcess& process, int count, const std::string& log, ArgvFor argvFor)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<int> ports;
        for (int i = 0; i < count; ++i)
            ports.push_back(PeerProcess::freePort());
        if (startAndWait(process, argvFor(ports), log, ports))
            return ports;
    }
    return {};
}

} // namespace proxy_peers

// A system user that lives as long as the object, for danted's user name and password check.
// The name carries the process id, so that tests in parallel processes never share one, and users
// left behind by a process that died are removed by the next one.
class SystemUser {
public:
    SystemUser() : m_name("orvp" + std::to_string(getpid())), m_password(proxy_peers::randomText(12))
    {
        if (geteuid() != 0)
            return;
        removeAbandoned();
        remove(m_name);
        // useradd fails while another process holds the password file's lock: try again.
        for (int attempt = 0; attempt < 100 && !m_created; ++attempt) {
            if (proxy_peers::run({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", m_name}) == 0)
                m_created = true;
            else
                usleep(20000);
        }
        bool passwordSet = false;
        for (int attempt = 0; m_created && attempt < 100 && !passwordSet; ++attempt) {
            passwordSet = proxy_peers::run({"chpasswd"}, m_name + ":" + m_password + "\n") == 0;
            if (!passwordSet)
                usleep(20000);
        }
        m_created = m_created && passwordSet;
    }
    ~SystemUser()
    {
        if (m_created)
            remove(m_name);
    }
    SystemUser(const SystemUser&) = delete;
    SystemUser& operator=(const SystemUser&) = delete;

    // False when not root or the user could not be made.
    bool created() const { return m_created; }
    const std::string& name() const { return m_name; }
    const std::string& password() const { return m_password; }

private:
    static void remove(const std::string& name)
    {
        for (int attempt = 0; attempt < 100 && getpwnam(name.c_str()); ++attempt) {
            if (proxy_peers::run({"userdel", name}) != 0)
                usleep(20000);
        }
    }
    static void removeAbandoned()
    {
        std::istringstream passwd(proxy_peers::readFile("/etc/passwd"));
        for (std::string line; std::getline(passwd, line);) {
            std::string name = line.substr(0, line.find(':'));
            if (name.rfind("orvp", 0) != 0 || name.size() <= 4
                || name.find_first_not_of("0123456789", 4) != std::string::npos)
                continue;
            pid_t pid = (pid_t)std::stol(name.substr(4));
            if (kill(pid, 0) != 0 && errno == ESRCH)
                remove(name);
        }
    }

    std::string m_name;
    std::string m_password;
    bool m_created = false;
};

// A peer that listens on one free port, with a folder of its own for its files and output.
class OnePortPeer {
public:
    // 0 when the peer did not start.
    int port() const { return m_port; }

protected:
    // argvFor(port) writes what the peer needs into folder() and gives its command line; the
    // peer's output goes to folder()/log.
    template <class ArgvFor>
    void start(const std::string& log, ArgvFor argvFor)
    {
        if (folder().empty())
            return;
        std::vector<int> ports = proxy_peers::startOnFreePorts(
            m_process, 1, folder() + "/" + log, [&](const std::vector<int>& chosen) { return argvFor(chosen[0]); });
        if (!ports.empty())
            m_port = ports[0];
    }
    const std::string& folder() const { return m_directory.path(); }

private:
    TemporaryDirectory m_directory;
    PeerProcess m_process;
    int m_port = 0;
};

// danted with tests/http/peers/danted.conf; method "none" or "username".
class DantePeer : public OnePortPeer {
public:
    explicit DantePeer(const std::string& method)
    {
        const std::string& dir = folder();
        std::string conf = proxy_peers::readFile(std::string(HTTP_PEERS_DIR) + "/danted.conf");
        start("danted.out", [&](int port) {
            std::ofstream(dir + "/danted.conf")
                << proxy_peers::fill(conf, {{"@DIR@", dir}, {"@PORT@", std::to_string(port)}, {"@METHOD@", method}});
            return std::vector<std::string>{"/usr/sbin/danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid"};
        });
    }
};

// microsocks, without or with a user name and password.
class MicrosocksPeer : public OnePortPeer {
public:
    MicrosocksPeer(const std::string& user = std::string(), const std::string& password = std::string())
    {
        start("microsocks.out", [&](int port) {
            std::vector<std::string> argv = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
            if (!user.empty())
                argv.insert(argv.end(), {"-u", user, "-P", password});
            return argv;
        });
    }
};

// squid with tests/http/peers/squid.conf: one port without authentication and one for each of
// Basic (basic_ncsa_auth), Digest (digest_file_auth), NTLM (ntlm_fake_auth, which accepts any
// well-formed exchange) and all three at once. Basic and Digest know one user with a random password.
class SquidPeer {
public:
    enum Port { OPEN, BASIC, DIGEST, NTLM, ALL, WEB, PORT_COUNT };

    SquidPeer() : m_user("sam"), m_password(proxy_peers::randomText(12))
    {
        const std::string& dir = m_directory.path();
        if (dir.empty() || !writeFiles(dir))
            return;
        std::string conf = proxy_peers::readFile(std::string(HTTP_PEERS_DIR) + "/squid.conf");
        static const char* const keys[PORT_COUNT] = {"@PORT_OPEN@", "@PORT_BASIC@", "@PORT_DIGEST@", "@PORT_NTLM@",
                                                     "@PORT_ALL@", "@PORT_WEB@"};
        std::vector<int> ports =
            proxy_peers::startOnFreePorts(m_process, PORT_COUNT, dir + "/squid.out", [&](const std::vector<int>& chosen) {
                std::map<std::string, std::string> values = {{"@DIR@", dir}};
                for (int i = 0; i < PORT_COUNT; ++i)
                    values[keys[i]] = std::to_string(chosen[i]);
                std::ofstream(dir + "/squid.conf") << proxy_peers::fill(conf, values);
                // squid drops to the user "proxy", which must write its logs and pid file here.
                proxy_peers::run({"chown", "-R", "proxy", dir});
                return std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", dir + "/squid.conf"};
            });
        for (size_t i = 0; i < ports.size(); ++i)
            m_ports[i] = ports[i];
    }
    ~SquidPeer()
    {
        // Nothing of squid's needs keeping, and its own shutdown takes seconds.
        std::string pid = proxy_peers::readFile(m_directory.path() + "/squid.pid");
        if (!pid.empty() && std::stol(pid) > 0)
            kill((pid_t)std::stol(pid), SIGKILL);
        m_process.stop();
    }
    SquidPeer(const SquidPeer&) = delete;
    SquidPeer& operator=(const SquidPeer&) = delete;

    // 0 when squid did not start.
    int port(Port which) const { return m_ports[which]; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    // What squid wrote to its access log so far.
    std::string accessLog() const { return proxy_peers::readFile(m_directory.path() + "/access.log"); }

private:
    bool writeFiles(const std::string& dir)
    {
        FILE* hash = popen(("openssl passwd -apr1 '" + m_password + "'").c_str(), "r");
        if (!hash)
            return false;
        char line[256] = {0};
        bool read = fgets(line, sizeof line, hash) != nullptr;
        pclose(hash);
        std::string text(line);
        if (!read || text.empty())
            return false;
        std::ofstream(dir + "/basic.passwd") << m_user << ":" << text;
        std::ofstream(dir + "/digest.passwd") << m_user << ":" << m_password << "\n";
        return true;
    }

    TemporaryDirectory m_directory;
    PeerProcess m_process;
    std::string m_user;
    std::string m_password;
    int m_ports[PORT_COUNT] = {};
};

// A suite whose peers (a struct of them) start before its first test and stop after its last:
// once per test program, and so once per test where every test runs in a process of its own.
template <class Peers>
class PeerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peers = new Peers; }
    static void TearDownTestSuite()
    {
        delete s_peers;
        s_peers = nullptr;
    }
    static Peers* s_peers;
};

template <class Peers>
Peers* PeerSuite<Peers>::s_peers = nullptr;

// An origin beside one proxy of each kind (squid, danted, microsocks), none asking for credentials.
template <class Origin>
struct OriginAndEveryProxy {
    Origin origin;
    SquidPeer squid;
    DantePeer dante{"none"};
    MicrosocksPeer microsocks;
};

// Its suite: every test first checks that each proxy came up.
template <class Origin>
class EveryProxySuite : public PeerSuite<OriginAndEveryProxy<Origin>> {
protected:
    void SetUp() override
    {
        const OriginAndEveryProxy<Origin>& peers = *this->s_peers;
        ASSERT_NE(peers.squid.port(SquidPeer::OPEN), 0) << "squid did not start";
        ASSERT_NE(peers.dante.port(), 0) << "danted did not start";
        ASSERT_NE(peers.microsocks.port(), 0) << "microsocks did not start";
    }
};
