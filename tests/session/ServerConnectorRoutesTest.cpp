// The join through each route a user may have: direct, squid as a CONNECT proxy, the HTTP tunnel
// behind squid's web port or straight to the tunnel service.
#include "SessionTools.h"
#include "WireTools.h"

#include "session/ServerConnector.h"
#include "tests/http/ProxyPeers.h"
#include "tests/base/WaitUntil.h"
#include "tests/http/TunnelService.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RoutePeers {
    ServiceFixture service;
    SquidPeer squid;
    TunnelService tunnel;
};

// Tests set the proxy fields their route needs, join, and judge the route mainly by the logs. The
// proxy_type the service logs tells the routes apart: 0 for direct, 1 for squid as CONNECT proxy,
// 4 for the HTTP tunnel.
class ServerConnectorRoutes : public PeerSuite<RoutePeers> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so without squid even
        // the direct and tunnel tests fail here.
        ASSERT_NE(s_peers->squid.port(SquidPeer::OPEN), 0) << "squid did not start";
        prepare(s_peers->service, connector, log);
        // Set for every test, since the tunnel is also the fallback when a direct try times out,
        // not just the route of a web proxy.
        connector.tunnelUrl = s_peers->tunnel.url("/tunnel").c_str();
    }
    void join(bool reconnect = false, bool control = true, bool screen = true)
    {
        connector.connect("127.0.0.1", s_peers->service.port("session"), 5, reconnect, control, screen);
    }
    std::string seen() { return s_peers->service.log(); }
    // Builds the fragment the service logs for one channel: (0, 0, "no", 1) gives "channel_type=0
    // party_id=0 reconnecting=no proxy_type=1 ". The closing space keeps proxy_type=1 from also
    // matching a longer number that starts with 1.
    static std::string identification(int channel, int party, const char* reconnecting, int proxyType)
    {
        return "channel_type=" + std::to_string(channel) + " party_id=" + std::to_string(party)
               + " reconnecting=" + reconnecting + " proxy_type=" + std::to_string(proxyType) + " ";
    }

    ServerConnector connector;
    CapturingLog log;
};

TEST_F(ServerConnectorRoutes, throughSquidAsConnectProxy)
{
    connector.proxyType = PROXY_HTTPS;
    connector.proxyHost = "127.0.0.1";
    connector.proxyPort = s_peers->squid.port(SquidPeer::OPEN);
    join();
    // CONTROL identifies itself with party 0, as it has no party id yet; SCREEN follows with the
    // id the connector holds by then.
    EXPECT_NE(seen().find(identification(0, 0, "no", 1)), std::string::npos) << seen();
    EXPECT_NE(seen().find(identification(1, connector.partyId, "no", 1)), std::string::npos) << seen();
    // squid logs a CONNECT when its tunnel ends.
    connector.closeSockets();
    std::string connect = "CONNECT 127.0.0.1:" + std::to_string(s_peers->service.port("session"));
    EXPECT_TRUE(waitUntil([&] { return s_peers->squid.accessLog().find(connect) != std::string::npos; }))
        << s_peers->squid.accessLog();
}

TEST_F(ServerConnectorRoutes, webProxyTriesConnectFirstThenTheTunnelBehindIt)
{
    connector.proxyType = PROXY_HTTP_WEB;
    connector.proxyHost = "127.0.0.1";
    connector.proxyPort = s_peers->squid.port(SquidPeer::WEB);
    join();
    // The service sees type 4, not 1, on both channels: squid turns the CONNECT down before any
    // identification could pass through it.
    EXPECT_NE(seen().find(identification(0, 0, "no", 4)), std::string::npos) << seen();
    EXPECT_NE(seen().find(identification(1, connector.partyId, "no", 4)), std::string::npos) << seen();
    std::string lines = log.text();
    EXPECT_NE(lines.find("We will try it as a HTTPS proxy first."), std::string::npos);
    // squid's web port answers CONNECT with 403.
    EXPECT_NE(lines.find("NOT CONNECTED: HostException"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Switch back to Web Proxy and try again."), std::string::npos);
    // The tunnel's requests went through squid's web port.
    EXPECT_NE(s_peers->squid.accessLog().find("/tunnel"), std::string::npos);
}

TEST_F(ServerConnectorRoutes, tunnelWithoutProxyHostReachesTheServiceDirectly)
{
    connector.proxyType = PROXY_HTTP_WEB;
    join();
    EXPECT_NE(seen().find(identification(0, 0, "no", 4)), std::string::npos) << seen();
    EXPECT_NE(s_peers->tunnel.log().find("open 127.0.0.1 " + std::to_string(s_peers->service.port("session"))),
              std::string::npos);
}

TEST_F(ServerConnectorRoutes, screenOnlyReconnectKeepsControl)
{
    join();
    int control = connector.controlSocket.getDescriptor();
    // Copied into a string, so that the check after the second join compares against the old
    // bytes.
    std::string controlKey = std::string(connector.controlKey.data(), (size_t)connector.controlKey.size());
    int party = connector.partyId;
    join(true, false, true);
    EXPECT_EQ(connector.controlSocket.getDescriptor(), control);
    EXPECT_EQ(std::string(connector.controlKey.data(), (size_t)connector.controlKey.size()), controlKey);
    EXPECT_EQ(connector.partyId, party);
    // SCREEN comes back with reconnecting=yes and the party id of the first join, while the
    // service must have logged no such line for CONTROL.
    EXPECT_NE(seen().find(identification(1, party, "yes", 0)), std::string::npos) << seen();
    EXPECT_EQ(seen().find(identification(0, party, "yes", 0)), std::string::npos) << seen();
}

// One deadline covers both channels: a direct try that times out must leave the tunnel time.
TEST_F(ServerConnectorRoutes, directTimeoutLeavesTheTunnelTime)
{
    // Six seconds for the whole join, against a challenge held back for 6500 ms below.
    connector.connectTime = 6;
    // Later than the whole connect time: without its own share the tunnel would have none left.
    s_peers->service.set("delay_challenge", "6500");
    join();
    EXPECT_NE(log.text().find("NOT CONNECTED: TimeoutException"), std::string::npos);
    // Type 4 shows that CONTROL got through by the tunnel, although this test sets no proxy type.
    EXPECT_NE(seen().find(identification(0, 0, "no", 4)), std::string::npos) << seen();
    // Only the first challenge was late: SCREEN goes direct again.
    EXPECT_NE(seen().find(identification(1, connector.partyId, "no", 0)), std::string::npos) << seen();
}

TEST_F(ServerConnectorRoutes, logsNoSecret)
{
    connector.proxyType = PROXY_HTTPS;
    connector.proxyHost = "127.0.0.1";
    connector.proxyPort = s_peers->squid.port(SquidPeer::BASIC);
    connector.proxyUser = s_peers->squid.user().c_str();
    connector.proxyPassword = s_peers->squid.password().c_str();
    join();
    std::string lines = log.text();
    // The user name may be logged; *** stands for a password that is set and, further down, - for
    // one that is missing.
    EXPECT_NE(lines.find(std::string("[") + s_peers->squid.user() + ":***/]"), std::string::npos) << lines;
    // The channel keys exist only after the join, so the list is built here; they are searched for
    // in hex.
    for (const std::string& secret :
         {s_peers->squid.password(), std::string(kSessionKey), std::string("w0rd"), toHex(connector.controlKey),
          toHex(connector.screenKey)})
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret;
    ServerConnector withoutPassword;
    CapturingLog refusedLog;
    prepare(s_peers->service, withoutPassword, refusedLog);
    withoutPassword.proxyType = PROXY_HTTPS;
    withoutPassword.proxyHost = "127.0.0.1";
    withoutPassword.proxyPort = s_peers->squid.port(SquidPeer::BASIC);
    withoutPassword.proxyUser = s_peers->squid.user().c_str();
    // Without a password the BASIC port does not let the join through, and it must end in
    // ProxyException instead of moving on to another route.
    EXPECT_THROW(withoutPassword.connect("127.0.0.1", s_peers->service.port("session"), 5, false, true, true),
                 ProxyClient::ProxyException);
    EXPECT_NE(refusedLog.text().find(std::string("[") + s_peers->squid.user() + ":-/]"), std::string::npos);
}

} // namespace
