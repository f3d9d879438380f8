// The tunnel on its own thread, posting through squid as a web proxy that refuses CONNECT to the
// fixture tunnel service, which connects to an echo server; and ProxyClient's type 4 through it.
#include "EchoServer.h"
#include "ProxyPeers.h"
#include "ProxyTestTools.h"
#include "TunnelService.h"
#include "TunnelTools.h"

#include "http/ProxyClient.h"
#include "http/TcpHttpProxyN.h"

#include "tests/base/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using tunnel_tools::pattern;

namespace {

// The 19 bytes a local peer gets once its target is open. Reads take exactly this length, so
// relayed bytes behind it stay in the socket for the next read.
const std::string OPENED = "HTTP/1.1 200 OK\r\n\r\n";

struct TunnelPeers {
    SquidPeer squid;
    TunnelService service;
    EchoServer echo;
};

class TcpHttpProxyNThroughSquid : public PeerSuite<TunnelPeers> {
protected:
    void SetUp() override { ASSERT_NE(s_peers->squid.port(SquidPeer::WEB), 0) << "squid did not start"; }
    void TearDown() override
    {
        // The tunnel goes before the peers that it talks to.
        tunnel.reset();
    }

    // Can be called again within a test: the new tunnel is built first, then the assignment
    // destroys the old one. The settings are given before start(), so the tunnel's thread has them
    // from its first cycle.
    void startTunnel(int requestTimeout = TcpHttpProxyN::REQUEST_TIMEOUT, SquidPeer::Port port = SquidPeer::WEB,
                     const std::string& user = "", const std::string& password = "")
    {
        tunnel = std::make_unique<TcpHttpProxyN>(requestTimeout);
        tunnel->configure("127.0.0.1", s_peers->squid.port(port), user.c_str(), password.c_str(), "",
                          s_peers->service.url("/tunnel").c_str());
        tunnel->start();
    }
    // A local connection to target through the tunnel, with the tunnel's answer read.
    std::unique_ptr<LocalPeer> open(int targetPort, std::string* answer = nullptr)
    {
        auto peer = std::make_unique<LocalPeer>(tunnel->getLocalPort());
        peer->write("CONNECT 127.0.0.1:" + std::to_string(targetPort) + " HTTP/1.1\r\n\r\n");
        // A refusal is longer than OPENED: of the 31 bytes of a 404 answer this takes 19, and
        // readToClose() below fetches the other 12. That second read needs the tunnel to close
        // after refusing; after OPENED the connection stays open, so it is skipped. Without an
        // answer pointer anything but OPENED fails the test.
        std::string got = peer->read(OPENED.size());
        if (answer)
            *answer = got + (got == OPENED ? std::string() : peer->readToClose());
        else
            EXPECT_EQ(got, OPENED);
        return peer;
    }
    std::unique_ptr<LocalPeer> openEcho() { return open(s_peers->echo.port()); }
    // The id the service gave the latest tunnel it opened.
    std::string lastTunnelId()
    {
        // The id is the last word of the last line with "open " in it: a line that ends in " 42"
        // gives "42". A tunnel must have been opened before; with no such line, at is npos and
        // substr() throws.
        std::string log = s_peers->service.log();
        size_t at = log.rfind("open ");
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end - at);
        return line.substr(line.rfind(' ') + 1);
    }

    std::unique_ptr<TcpHttpProxyN> tunnel;
};

class ProxyClientThroughTheTunnel : public PeerSuite<TunnelPeers> {
protected:
    void SetUp() override
    {
        ASSERT_NE(s_peers->squid.port(SquidPeer::WEB), 0) << "squid did not start";
        client.tunnelUrl = s_peers->service.url("/tunnel").c_str();
    }
    std::string connect(Socket& socket, int type)
    {
        return outcomeOf([&] {
            client.connect(socket, "127.0.0.1", s_peers->echo.port(), "127.0.0.1", s_peers->squid.port(SquidPeer::WEB),
                           type);
        });
    }

    ProxyClient client;
};

} // namespace

TEST_F(TcpHttpProxyNThroughSquid, carriesBytesBothWaysThroughAProxyThatRefusesConnect)
{
    // Asks squid for the same target without the tunnel. Its 403 shows that the bytes echoed below
    // cannot have travelled by a plain CONNECT through squid.
    LocalPeer direct(s_peers->squid.port(SquidPeer::WEB));
    direct.write("CONNECT 127.0.0.1:" + std::to_string(s_peers->echo.port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(direct.read(12), "HTTP/1.1 403");

    startTunnel();
    auto peer = openEcho();
    peer->write("hello");
    EXPECT_EQ(peer->read(5), "hello");
    std::string block = pattern(200000, 1);
    peer->write(block);
    EXPECT_TRUE(peer->read(block.size()) == block);
    EXPECT_NE(s_peers->squid.accessLog().find("POST " + s_peers->service.url("/tunnel")), std::string::npos);
}

TEST_F(TcpHttpProxyNThroughSquid, carriesSeveralConnectionsAtOnce)
{
    startTunnel();
    const int count = 5;
    std::vector<std::unique_ptr<LocalPeer>> peers;
    std::vector<std::string> sent(count);
    for (int i = 0; i < count; ++i)
        peers.push_back(openEcho());
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < count; ++i) {
            // The seeds 10 * i + round are 0 to 2 for the first connection and 40 to 42 for the
            // last, all different, so a chunk delivered to the wrong connection or out of turn
            // does not compare equal. Nothing is read until all 15 chunks are written.
            std::string chunk = pattern(30000, (unsigned)(10 * i + round));
            peers[i]->write(chunk);
            sent[i] += chunk;
        }
    }
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(peers[i]->read(sent[i].size()) == sent[i]) << "connection " << i;
    // One relay POST carries the records of all of them.
    bool together = false;
    std::istringstream log(s_peers->service.log());
    // A relay line lists its records behind the word, one space before each: with five records it
    // has five spaces, which is what count asks for.
    for (std::string line; std::getline(log, line);)
        together = together || (line.rfind("relay ", 0) == 0 && std::count(line.begin(), line.end(), ' ') >= count);
    EXPECT_TRUE(together);
}

TEST_F(TcpHttpProxyNThroughSquid, deliversALargeTransferCompleteAndInOrder)
{
    startTunnel();
    auto peer = openEcho();
    std::string bytes = pattern(4 << 20, 2);
    // Writes on a thread of its own while this one reads. If the 4 MiB were written first, the
    // echoed bytes could fill the buffers on the way back and block the write for good. The join
    // comes before ASSERT_EQ, because leaving the test with a joinable thread would end the
    // program.
    std::thread writer([&] { peer->write(bytes); });
    std::string got = peer->read(bytes.size());
    writer.join();
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

TEST_F(TcpHttpProxyNThroughSquid, answersWhatTheServiceAnswersWhenItRefuses)
{
    startTunnel();
    std::string answer;
    // The setting holds for one open: the next attempt gets the service's own 502, and the third
    // is let through by the same tunnel.
    s_peers->service.steer("open_status=404");
    open(s_peers->echo.port(), &answer);
    EXPECT_EQ(answer, "HTTP/1.1 404 Cannot Connect\r\n\r\n");

    // Nothing listens there: the service cannot reach the target.
    open(PeerProcess::freePort(), &answer);
    EXPECT_EQ(answer, "HTTP/1.1 502 Cannot Connect\r\n\r\n");

    auto peer = openEcho();
    peer->write("still");
    EXPECT_EQ(peer->read(5), "still");
}

TEST_F(TcpHttpProxyNThroughSquid, closesTheConnectionsOfARelayThatFails)
{
    struct Case {
        const char* name;
        const char* steering;
        int requestTimeout;
    };
    // The stall needs the short time-out of 1 to become a failed cycle; the 500 fails by its
    // status and can keep the default.
    const Case cases[] = {
        {"500", "relay_status=500", TcpHttpProxyN::REQUEST_TIMEOUT},
        {"stall", "stall=3", 1},
    };
    for (const Case& c : cases) {
        startTunnel(c.requestTimeout);
        auto a = openEcho();
        a->write("first");
        EXPECT_EQ(a->read(5), "first") << c.name;
        // Taken before b opens, since it would then give the id of b. The wait below looks for
        // this id in a record of kind 0 and length 0, which tells the service of the close and
        // goes out in a cycle after the failed one.
        std::string id = lastTunnelId();
        s_peers->service.steer(c.steering);
        a->write("second");
        // Closed without the bytes of the lost cycle, never with a gap.
        EXPECT_EQ(a->readToClose(), "") << c.name;
        EXPECT_TRUE(a->closed()) << c.name;
        EXPECT_TRUE(waitUntil([&] { return s_peers->service.log().find("relay 0:" + id + ":0") != std::string::npos; }))
            << c.name;

        auto b = openEcho();
        b->write("after");
        EXPECT_EQ(b->read(5), "after") << c.name;
    }
}

TEST_F(TcpHttpProxyNThroughSquid, tellsTheServiceWhenTheLocalPeerCloses)
{
    startTunnel();
    auto peer = openEcho();
    peer->write("x");
    EXPECT_EQ(peer->read(1), "x");
    std::string id = lastTunnelId();
    // The echo server is shared by the suite, so its count may already include closes of earlier
    // tests; what matters is that it grows.
    int closedBefore = s_peers->echo.closedByPeer();
    peer->close();
    EXPECT_TRUE(waitUntil([&] { return s_peers->echo.closedByPeer() > closedBefore; }));
    EXPECT_NE(s_peers->service.log().find("relay 0:" + id + ":0"), std::string::npos);
}

TEST_F(TcpHttpProxyNThroughSquid, deliversTheLastBytesOfATargetThatCloses)
{
    startTunnel();
    auto peer = openEcho();
    // QUIT makes the echo server close after it has echoed the line, so the close follows right
    // behind the last bytes.
    peer->write("bye QUIT\n");
    EXPECT_EQ(peer->readToClose(), "bye QUIT\n");
    EXPECT_TRUE(peer->closed());
}

TEST_F(TcpHttpProxyNThroughSquid, takesNewSettingsWhileItRelays)
{
    startTunnel();
    auto peer = openEcho();
    std::atomic<bool> done{false};
    std::thread configurer([&] {
        for (int i = 0; !done; ++i) {
            // Odd rounds give /tunnel and user one, even rounds /tunnel/other and user two. Both
            // paths reach the same service, so the open connection must go on across the changes.
            std::string url = s_peers->service.url(i % 2 ? "/tunnel" : "/tunnel/other");
            tunnel->configure("127.0.0.1", s_peers->squid.port(SquidPeer::WEB), i % 2 ? "one" : "two", "", "", url.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::string bytes = pattern(300000, 3);
    peer->write(bytes);
    // Kept in a variable so that the configurer is stopped and joined before the result is
    // checked.
    bool same = peer->read(bytes.size()) == bytes;
    done = true;
    configurer.join();
    EXPECT_TRUE(same);

    // The settings given last are the ones the next cycle posts with.
    std::string last = s_peers->service.url("/tunnel/last");
    tunnel->configure("127.0.0.1", s_peers->squid.port(SquidPeer::WEB), "", "", "", last.c_str());
    peer->write("z");
    EXPECT_EQ(peer->read(1), "z");
    EXPECT_TRUE(waitUntil([&] { return s_peers->squid.accessLog().find("POST " + last) != std::string::npos; }));
}

TEST_F(TcpHttpProxyNThroughSquid, postsWithTheCredentialsItWasGiven)
{
    startTunnel(TcpHttpProxyN::REQUEST_TIMEOUT, SquidPeer::BASIC, s_peers->squid.user(), s_peers->squid.password());
    auto peer = openEcho();
    peer->write("checked");
    EXPECT_EQ(peer->read(7), "checked");

    startTunnel(TcpHttpProxyN::REQUEST_TIMEOUT, SquidPeer::BASIC, s_peers->squid.user(), "wrong");
    std::string answer;
    open(s_peers->echo.port(), &answer);
    EXPECT_EQ(answer.substr(0, 9), "HTTP/1.1 ");
    EXPECT_NE(answer.find(" Cannot Connect\r\n\r\n"), std::string::npos) << answer;
}

TEST_F(ProxyClientThroughTheTunnel, connectsThroughOneTunnelAndReusesIt)
{
    Socket first;
    SocketCloser closeFirst(first);
    ASSERT_EQ(connect(first, PROXY_HTTP_WEB), "ok") << client.errorText.c_str();
    ASSERT_NE(client.tunnel, nullptr);
    TcpHttpProxyN* tunnel = client.tunnel;
    // The last procedure run was the CONNECT to the tunnel's listener.
    EXPECT_EQ(client.type, PROXY_HTTPS);
    EXPECT_EQ(std::string(client.proxyHost.c_str()), "127.0.0.1");
    EXPECT_EQ(client.proxyPort, tunnel->getLocalPort());
    EXPECT_TRUE(echoes(first));

    Socket second;
    SocketCloser closeSecond(second);
    ASSERT_EQ(connect(second, PROXY_HTTP_WEB), "ok") << client.errorText.c_str();
    EXPECT_EQ(client.tunnel, tunnel);
    EXPECT_TRUE(echoes(second));
    EXPECT_TRUE(echoes(first));

    // The 404 passes from the service to the tunnel, which answers the client's CONNECT with it,
    // and the client reports it as a refused host.
    s_peers->service.steer("open_status=404");
    Socket refused;
    SocketCloser closeRefused(refused);
    EXPECT_EQ(connect(refused, PROXY_HTTP_WEB), "host");
    EXPECT_EQ(std::string(client.errorText.c_str()), "Bad HTTP Proxy response code: 404");
}

TEST_F(ProxyClientThroughTheTunnel, automaticModeEndsInTheTunnelWhenConnectIsRefused)
{
    // squid waits for the rest of a request line that the SOCKS greetings never send: only the
    // time-out ends those attempts.
    client.timeout = 1500;
    Socket socket;
    SocketCloser closeSocket(socket);
    ASSERT_EQ(connect(socket, PROXY_AUTOMATIC), "ok") << client.errorText.c_str();
    ASSERT_NE(client.tunnel, nullptr);
    EXPECT_EQ(client.proxyPort, client.tunnel->getLocalPort());
    EXPECT_TRUE(echoes(socket));
    EXPECT_NE(s_peers->squid.accessLog().find("TCP_DENIED/403"), std::string::npos);
}
