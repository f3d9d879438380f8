// HTTP CONNECT through a real squid in front of the test's own echo server: without
// authentication, with Basic, Digest and NTLM, and with all three offered at once; then the
// automatic choice over squid, danted and microsocks. The proxies start once per test program.
#include "EchoServer.h"
#include "ProxyPeers.h"
#include "ProxyTestTools.h"

#include "http/ProxyClient.h"
#include "tests/base/TestDeadline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SquidPeers {
    EchoServer echo;
    SquidPeer squid;
};

class ProxyClientWithSquid : public PeerSuite<SquidPeers> {
protected:
    void SetUp() override
    {
        ASSERT_NE(s_peers->squid.port(SquidPeer::OPEN), 0) << "squid did not start";
    }
};

} // namespace

TEST_F(ProxyClientWithSquid, connectsWithEachScheme)
{
    struct Case {
        SquidPeer::Port port;
        const char* user;
        const char* domain;
        // The beginning of the Proxy-Authorization value that worked.
        const char* scheme;
    };
    const Case cases[] = {
        {SquidPeer::OPEN, "", "", ""},
        {SquidPeer::BASIC, "sam", "", "Basic "},
        {SquidPeer::DIGEST, "sam", "", "Digest "},
        {SquidPeer::NTLM, "sam", "", "NTLM "},
        {SquidPeer::NTLM, "sam", "CORP", "NTLM "},
        {SquidPeer::NTLM, "sam@CORP", "", "NTLM "},
        // Offered Basic, Digest and NTLM in this order, the client answers with NTLM.
        {SquidPeer::ALL, "sam", "", "NTLM "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + c.user + "/" + c.domain);
        ProxyClient client;
        client.user = c.user;
        client.password = s_peers->squid.password().c_str();
        client.domain = c.domain;
        // Twice: the second connect starts with the value that worked.
        for (int round = 0; round < 2; ++round) {
            Socket socket;
            SocketCloser closer(socket);
            ASSERT_EQ(outcomeOf([&] {
                          client.connect(socket, "127.0.0.1", s_peers->echo.port(), "127.0.0.1", s_peers->squid.port(c.port),
                                         PROXY_HTTPS);
                      }),
                      "ok")
                << round << " " << client.errorText.c_str();
            EXPECT_TRUE(echoes(socket)) << round;
            EXPECT_TRUE(client.authorization.startsWith(c.scheme)) << client.authorization.c_str();
        }
    }
}

TEST_F(ProxyClientWithSquid, answersDigestAgainWithTheNextNonceCount)
{
    ProxyClient client;
    client.user = s_peers->squid.user().c_str();
    client.password = s_peers->squid.password().c_str();
    for (const char* nc : {"nc=00000001", "nc=00000002", "nc=00000003"}) {
        Socket socket;
        SocketCloser closer(socket);
        client.connect(socket, "127.0.0.1", s_peers->echo.port(), "127.0.0.1", s_peers->squid.port(SquidPeer::DIGEST), PROXY_HTTPS);
        EXPECT_TRUE(echoes(socket));
        // squid took the kept challenge's answer without a new 407.
        EXPECT_GE(client.authorization.indexOf(nc), 0) << client.authorization.c_str();
    }
}

TEST_F(ProxyClientWithSquid, refusesMissingAndWrongCredentials)
{
    struct Case {
        SquidPeer::Port port;
        const char* user;
        bool rightPassword;
        const char* outcome;
        const char* text;
    };
    const Case cases[] = {
        {SquidPeer::BASIC, "", true, "basic required", ""},
        {SquidPeer::BASIC, "sam", false, "proxy", "Basic HTTP Proxy Authentication response code: 407"},
        {SquidPeer::BASIC, "max", true, "proxy", "Basic HTTP Proxy Authentication response code: 407"},
        {SquidPeer::DIGEST, "", true, "digest required", ""},
        {SquidPeer::DIGEST, "sam", false, "proxy", "Digest HTTP Proxy Authentication response code: 407"},
        {SquidPeer::NTLM, "", true, "ntlm required", ""},
        {SquidPeer::ALL, "", true, "ntlm required", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + " " + c.user);
        ProxyClient client;
        client.user = c.user;
        std::string password = c.rightPassword ? s_peers->squid.password() : "not" + s_peers->squid.password();
        client.password = password.c_str();
        Socket socket;
        SocketCloser closer(socket);
        EXPECT_EQ(outcomeOf([&] {
                      client.connect(socket, "127.0.0.1", s_peers->echo.port(), "127.0.0.1", s_peers->squid.port(c.port), PROXY_HTTPS);
                  }),
                  c.outcome);
        EXPECT_EQ(client.errorText, c.text);
        EXPECT_TRUE(client.authorization.isEmpty());
    }
}

TEST_F(ProxyClientWithSquid, reportsATargetItCannotReach)
{
    ProxyClient client;
    Socket socket;
    SocketCloser closer(socket);
    EXPECT_EQ(outcomeOf([&] {
                  client.connect(socket, "127.0.0.1", PeerProcess::freePort(), "127.0.0.1", s_peers->squid.port(SquidPeer::OPEN),
                                 PROXY_HTTPS);
              }),
              "host");
    EXPECT_EQ(client.errorText, "Bad HTTP Proxy response code: 503");
}

namespace {

// Every kind of proxy at once, for the automatic choice.
class ProxyClientAutomatic : public EveryProxySuite<EchoServer> {};

} // namespace

TEST_F(ProxyClientAutomatic, findsTheTypeEachProxySpeaks)
{
    struct Case {
        const char* name;
        int port;
        int type;
        // Each attempt's time-out. A SOCKS proxy lets the CONNECT attempt run it out before SOCKS5
        // is tried, so it is kept short there, yet long enough for a loaded proxy's answer.
        int timeout;
    };
    const Case cases[] = {
        {"squid", s_peers->squid.port(SquidPeer::OPEN), PROXY_HTTPS, kWaitMs},
        {"squid with Basic", s_peers->squid.port(SquidPeer::BASIC), PROXY_HTTPS, kWaitMs},
        {"danted", s_peers->dante.port(), PROXY_SOCKS5, 5000},
        {"microsocks", s_peers->microsocks.port(), PROXY_SOCKS5, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyClient client;
        client.user = s_peers->squid.user().c_str();
        client.password = s_peers->squid.password().c_str();
        client.timeout = scaledMs(c.timeout);
        Socket socket;
        SocketCloser closer(socket);
        EXPECT_EQ(outcomeOf([&] {
                      client.connect(socket, "127.0.0.1", s_peers->origin.port(), "127.0.0.1", c.port, PROXY_AUTOMATIC);
                  }),
                  "ok") << client.errorText.c_str();
        EXPECT_TRUE(echoes(socket));
        EXPECT_EQ(client.type, c.type);
    }
}

TEST_F(ProxyClientAutomatic, neverAsksForCredentials)
{
    for (int port : {s_peers->squid.port(SquidPeer::BASIC), s_peers->squid.port(SquidPeer::NTLM), PeerProcess::freePort()}) {
        ProxyClient client;
        // squid waits for more of a SOCKS greeting it takes for HTTP, so each SOCKS attempt runs out.
        client.timeout = 300;
        Socket socket;
        SocketCloser closer(socket);
        EXPECT_EQ(outcomeOf([&] { client.connect(socket, "127.0.0.1", s_peers->origin.port(), "127.0.0.1", port, PROXY_AUTOMATIC); }),
                  "proxy");
        EXPECT_EQ(client.errorText, "Unknown proxy type");
        // The last attempt was SOCKS4.
        EXPECT_EQ(client.type, PROXY_SOCKS4);
    }
}
