// SOCKS4 and SOCKS5 through real proxies: danted (without authentication, and with the user name
// and password of a system user that the fixture creates) and microsocks (without and with -u/-P),
// each in front of the test's own echo server. The proxies start once per test program.
#include "EchoServer.h"
#include "ProxyPeers.h"
#include "ProxyTestTools.h"

#include "http/ProxyClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Which exception a connect ended with, or "ok".
struct DantePeers {
    EchoServer echo;
    DantePeer open{"none"};
    SystemUser user;
    DantePeer withUser{"username"};
};

class ProxyClientWithDante : public PeerSuite<DantePeers> {
protected:
    void SetUp() override
    {
        ASSERT_NE(s_peers->open.port(), 0) << "danted did not start";
        ASSERT_NE(s_peers->withUser.port(), 0) << "danted did not start";
    }
};

} // namespace

TEST_F(ProxyClientWithDante, relaysWithoutAuthentication)
{
    struct Case {
        int type;
        const char* target;
    };
    for (Case c : {Case{PROXY_SOCKS4, "127.0.0.1"}, Case{PROXY_SOCKS4, "localhost"}, Case{PROXY_SOCKS5, "127.0.0.1"},
                   Case{PROXY_SOCKS5, "localhost"}}) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.target);
        ProxyClient client;
        Socket socket;
        SocketCloser closer(socket);
        client.connect(socket, c.target, s_peers->echo.port(), "127.0.0.1", s_peers->open.port(), c.type);
        EXPECT_TRUE(echoes(socket));
    }
}

TEST_F(ProxyClientWithDante, relaysForASystemUserAndRefusesOthers)
{
    if (!s_peers->user.created())
        GTEST_SKIP() << "creating a system user needs root";
    struct Case {
        int type;
        std::string user;
        std::string password;
        const char* outcome;
        const char* text;
    };
    const Case cases[] = {
        {PROXY_SOCKS5, s_peers->user.name(), s_peers->user.password(), "ok", ""},
        {PROXY_SOCKS5, "", "", "required", "Proxy server requires authentication."},
        {PROXY_SOCKS5, s_peers->user.name(), "wrong" + s_peers->user.password(), "proxy", "Invalid Username/Password authentication."},
        // SOCKS4 carries no password, so this danted refuses it.
        {PROXY_SOCKS4, s_peers->user.name(), "", "proxy", "Failed: Reply code: 91 - Request REJECTED or FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.user + " " + c.outcome);
        ProxyClient client;
        client.user = c.user.c_str();
        client.password = c.password.c_str();
        Socket socket;
        SocketCloser closer(socket);
        EXPECT_EQ(outcomeOf([&] {
                      client.connect(socket, "127.0.0.1", s_peers->echo.port(), "127.0.0.1", s_peers->withUser.port(), c.type);
                  }),
                  c.outcome);
        EXPECT_EQ(client.errorText, c.text);
        if (std::string(c.outcome) == "ok") {
            EXPECT_TRUE(echoes(socket));
        }
        // The password never shows in the failure text.
        if (!c.password.empty()) {
            EXPECT_EQ(std::string(client.errorText.c_str()).find(c.password), std::string::npos);
        }
    }
}

TEST_F(ProxyClientWithDante, reportsTargetsItCannotReach)
{
    int closed = PeerProcess::freePort();
    // danted takes the SOCKS4a address 0.0.0.255 for an address and never reads the name: it
    // speaks no SOCKS4a, so the name form ends in its rejection.
    struct Case {
        int type;
        const char* target;
        int port;
    };
    for (Case c : {Case{PROXY_SOCKS4, "127.0.0.1", closed}, Case{PROXY_SOCKS5, "127.0.0.1", closed},
                   Case{PROXY_SOCKS4, "999.0.0.1", s_peers->echo.port()}}) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.target);
        ProxyClient client;
        Socket socket;
        SocketCloser closer(socket);
        EXPECT_EQ(outcomeOf([&] { client.connect(socket, c.target, c.port, "127.0.0.1", s_peers->open.port(), c.type); }),
                  "proxy");
        EXPECT_TRUE(client.errorText.startsWith("Failed: Reply code: ")) << client.errorText.c_str();
    }
}

namespace {

struct MicrosocksPeers {
    EchoServer echo;
    MicrosocksPeer open;
    std::string password = proxy_peers::randomText(12);
    MicrosocksPeer withUser{"mia", password};
};

class ProxyClientWithMicrosocks : public PeerSuite<MicrosocksPeers> {
protected:
    void SetUp() override
    {
        ASSERT_NE(s_peers->open.port(), 0) << "microsocks did not start";
        ASSERT_NE(s_peers->withUser.port(), 0) << "microsocks did not start";
    }
};

} // namespace

TEST_F(ProxyClientWithMicrosocks, relaysAndChecksTheCredentials)
{
    struct Case {
        const MicrosocksPeer* peer;
        std::string user;
        std::string password;
        const char* outcome;
    };
    const Case cases[] = {
        {&s_peers->open, "", "", "ok"},
        // A user offered to a proxy that wants none: the client offers "none" too, which it takes.
        {&s_peers->open, "mia", "anything", "ok"},
        {&s_peers->withUser, "mia", s_peers->password, "ok"},
        {&s_peers->withUser, "", "", "required"},
        {&s_peers->withUser, "mia", "wrong", "proxy"},
        {&s_peers->withUser, "max", s_peers->password, "proxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + " " + c.outcome);
        ProxyClient client;
        client.user = c.user.c_str();
        client.password = c.password.c_str();
        Socket socket;
        SocketCloser closer(socket);
        EXPECT_EQ(outcomeOf([&] {
                      client.connect(socket, "localhost", s_peers->echo.port(), "127.0.0.1", c.peer->port(), PROXY_SOCKS5);
                  }),
                  c.outcome)
            << client.errorText.c_str();
        if (std::string(c.outcome) == "ok") {
            EXPECT_TRUE(echoes(socket));
        }
    }
}
