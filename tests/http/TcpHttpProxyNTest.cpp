// The tunnel against a scripted tunnel service, its cycles run by the test itself.
#include "FakeServer.h"
#include "PeerProcess.h"
#include "TunnelTools.h"

#include "http/TcpHttpProxyN.h"

#include "tests/base/Loopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using tunnel_tools::pattern;
using tunnel_tools::record;

namespace {

std::string ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string status(int code)
{
    return "HTTP/1.1 " + std::to_string(code) + " Whatever\r\nContent-Length: 4\r\n\r\nnope";
}

// Gives an empty string when there is no blank line, also for the (none) of request(). A check for
// an empty body therefore needs a check of the first line beside it.
std::string bodyOf(const std::string& raw)
{
    size_t at = raw.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : raw.substr(at + 4);
}

std::string firstLine(const std::string& raw)
{
    return raw.substr(0, raw.find("\r\n"));
}

const std::string OPENED = "HTTP/1.1 200 OK\r\n\r\n";

// The tunnel with a scripted service at /t, for one case.
class ScriptedTunnel {
public:
    // With no proxy host the requests go straight to the service. The service is declared before
    // the tunnel, so it can give its url here and outlives the tunnel. start() is not called:
    // nothing moves until a test runs a cycle.
    ScriptedTunnel() : tunnel(1) { tunnel.configure(nullptr, 0, "", "", "", service.url("/t").c_str()); }

    // Accepting comes first, so a connection that is waiting is served in the same cycle: with a
    // complete request, its open POST and a relay POST both leave in this one step().
    void cycle()
    {
        tunnel.acceptConnections();
        tunnel.step();
    }
    // A local connection whose tunnel the service opened with id; uses two requests.
    std::unique_ptr<LocalPeer> openTunnel(int32_t id)
    {
        // The connect completes in the listener's backlog, before the tunnel accepts it. Both
        // replies are queued ahead of cycle(), which waits for them on this thread: the id for the
        // open, then an empty answer to the relay. In a new ScriptedTunnel these are requests 0
        // and 1, so what a test does next starts at 2.
        auto peer = std::make_unique<LocalPeer>(tunnel.getLocalPort());
        peer->write("CONNECT 127.0.0.1:7 HTTP/1.1\r\n\r\n");
        service.reply(ok(std::to_string(id)));
        service.reply(ok(""));
        cycle();
        EXPECT_EQ(peer->read(OPENED.size()), OPENED);
        return peer;
    }
    std::string request(size_t index)
    {
        std::vector<FakeServer::Request> all = service.requests();
        return index < all.size() ? all[index].raw : std::string("(none)");
    }
    size_t requestCount() { return service.requests().size(); }

    FakeServer service;
    TcpHttpProxyN tunnel;
};

} // namespace

TEST(TcpHttpProxyN, buildsOpenUrls)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* expected;
    };
    // The host and port placeholders in the url are filled in, and the query is added all the
    // same: h.example gives /h.example/t and still ?host=h.example. An empty host or a port of 0
    // leaves its own parameter out.
    const Case cases[] = {
        {"http://s/t", "h", 80, "http://s/t?host=h&port=80"},
        {"http://s/t", "", 80, "http://s/t&port=80"},
        {"http://s/t", "h", 0, "http://s/t?host=h"},
        {"http://s/<host>/t", "h.example", 7, "http://s/h.example/t?host=h.example&port=7"},
        {"http://s/t?p=<port>", "h", 7, "http://s/t?p=7?host=h&port=7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(TcpHttpProxyN::buildUrl(c.url, c.host, c.port).c_str()), c.expected) << c.url;
}

TEST(TcpHttpProxyN, opensTheTunnelAndRelaysBothWays)
{
    ScriptedTunnel t;
    LocalPeer peer(t.tunnel.getLocalPort());
    peer.write("CONNECT 127.0.0.1:7 HTTP/1.1\r\nHost: 127.0.0.1:7\r\n\r\n");
    // The id may have a blank before it. The second reply already carries data for id 42, so the
    // peer reads the 19 bytes of OPENED and 4 of pong, 23 in all, after one cycle.
    t.service.reply(ok(" 42"));
    t.service.reply(ok(record(1, 42, "pong")));
    t.cycle();
    EXPECT_EQ(peer.read(OPENED.size() + 4), OPENED + "pong");

    std::string open = t.request(0);
    EXPECT_EQ(firstLine(open), "POST /t?host=127.0.0.1&port=7 HTTP/1.1");
    EXPECT_NE(open.find("\r\nPragma: no-cache\r\n"), std::string::npos);
    EXPECT_NE(open.find("\r\nContent-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(open.find("\r\nContent-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(firstLine(t.request(1)), "POST /t HTTP/1.1");
    EXPECT_EQ(bodyOf(t.request(1)), "");

    peer.write("ping");
    t.service.reply(ok(""));
    t.service.reply(ok(""));
    t.cycle();
    t.cycle();
    EXPECT_EQ(bodyOf(t.request(2)), record(1, 42, "ping"));
    // Nothing to send still asks the service for bytes.
    EXPECT_EQ(bodyOf(t.request(3)), record(1, 42, ""));
    EXPECT_EQ(t.tunnel.connectionCount(), 1);
}

TEST(TcpHttpProxyN, answersARefusedOpenWithItsStatus)
{
    struct Case {
        const char* name;
        std::string reply;
        bool closeAfter;
        bool serviceGone;
        std::string answer;
    };
    const Case cases[] = {
        {"404", status(404), false, false, "HTTP/1.1 404 Cannot Connect\r\n\r\n"},
        {"503", status(503), false, false, "HTTP/1.1 503 Cannot Connect\r\n\r\n"},
        // Neither must be read as the earlier open's 200 and id.
        {"no reply", "", true, false, "HTTP/1.1 502 Cannot Connect\r\n\r\n"},
        {"service unreachable", "", false, true, "HTTP/1.1 502 Cannot Connect\r\n\r\n"},
    };
    for (const Case& c : cases) {
        ScriptedTunnel t;
        auto first = t.openTunnel(42);
        if (c.serviceGone) {
            std::string gone = "http://127.0.0.1:" + std::to_string(PeerProcess::freePort()) + "/t";
            t.tunnel.configure(nullptr, 0, "", "", "", gone.c_str());
        } else {
            t.service.reply(c.reply, c.closeAfter);
            // The first connection is still relaying, so the cycle posts a relay after the refused
            // open and needs a second reply.
            t.service.reply(ok(""));
        }
        LocalPeer peer(t.tunnel.getLocalPort());
        peer.write("CONNECT 127.0.0.1:8 HTTP/1.1\r\n\r\n");
        t.cycle();
        EXPECT_EQ(peer.readToClose(), c.answer) << c.name;
        EXPECT_TRUE(peer.closed()) << c.name;
    }
}

TEST(TcpHttpProxyN, walksTheReplyRecordByRecord)
{
    struct Case {
        const char* name;
        std::string reply;
        std::string delivered;
        bool closes;
        // The next relay body, when the connection closed.
        std::string tells;
    };
    // The fourth argument of record() announces a length other than that of the data: 100 for 5
    // bytes, or 0x80000000, which is negative as a signed 32-bit number. A malformed reply
    // delivers nothing, not even the good record in front, so it must be checked to its end before
    // the first byte is handed on. The tunnel then tells the service with a record of kind 0;
    // after a close that came from the service it tells nothing. The cut head gives its length
    // because a plain literal would end at the zero byte.
    const Case cases[] = {
        {"unknown id skipped", record(1, 99, "zz") + record(1, 42, "ok"), "ok", false, ""},
        {"closed with data", record(1, 42, "last ") + record(0, 42, "bye"), "last bye", true, ""},
        {"record after the close skipped", record(0, 42, "") + record(1, 42, "late"), "", true, ""},
        {"length past the body", record(1, 42, "ok") + record(1, 42, "short", 100), "", true, record(0, 42)},
        {"length with its top bit", record(1, 42, "ok") + record(1, 42, "", 0x80000000u), "", true, record(0, 42)},
        {"cut head", record(1, 42, "ok") + std::string("\x01\x00", 2), "", true, record(0, 42)},
    };
    for (const Case& c : cases) {
        ScriptedTunnel t;
        auto peer = t.openTunnel(42);
        t.service.reply(ok(c.reply));
        t.cycle();
        if (!c.closes) {
            EXPECT_EQ(peer->read(c.delivered.size()), c.delivered) << c.name;
            EXPECT_EQ(t.tunnel.connectionCount(), 1) << c.name;
            continue;
        }
        EXPECT_EQ(peer->readToClose(), c.delivered) << c.name;
        EXPECT_TRUE(peer->closed()) << c.name;
        EXPECT_EQ(t.tunnel.connectionCount(), 0) << c.name;
        size_t before = t.requestCount();
        t.service.reply(ok(""));
        t.cycle();
        if (c.tells.empty())
            EXPECT_EQ(t.requestCount(), before) << c.name;
        else
            EXPECT_EQ(bodyOf(t.request(before)), c.tells) << c.name;
    }
}

TEST(TcpHttpProxyN, closesEveryRelayingConnectionWhenACycleFails)
{
    struct Case {
        const char* name;
        std::string reply;
        bool closeAfter;
        const char* message;
    };
    const Case cases[] = {
        {"500", status(500), false, "WARNING>Bad response (500) in RelayQueue.\n"},
        {"no reply", "", true, "WARNING>Bad response (0) in RelayQueue.\n"},
    };
    for (const Case& c : cases) {
        ScriptedTunnel t;
        auto a = t.openTunnel(42);
        auto b = t.openTunnel(43);
        // The last good reply carries bytes; a failed cycle must not deliver them again.
        t.service.reply(ok(record(1, 42, "abc")));
        t.cycle();
        EXPECT_EQ(a->read(3), "abc");
        a->write("lost?");
        // Two opens took requests 0 to 3 and the good relay 4, so failed is 5 here: the
        // closed-records go out as request 6, and the last cycle leaves the count at 7.
        size_t failed = t.requestCount();
        t.service.reply(c.reply, c.closeAfter);
        testing::internal::CaptureStdout();
        t.cycle();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(bodyOf(t.request(failed)), record(1, 42, "lost?") + record(1, 43, "")) << c.name;
        EXPECT_EQ(a->readToClose(), "") << c.name;
        EXPECT_TRUE(a->closed()) << c.name;
        EXPECT_EQ(b->readToClose(), "") << c.name;
        EXPECT_TRUE(b->closed()) << c.name;
        EXPECT_EQ(t.tunnel.connectionCount(), 0) << c.name;
        // The service hears of both, though no connection is left, and only once.
        t.service.reply(ok(""));
        t.cycle();
        EXPECT_EQ(bodyOf(t.request(failed + 1)), record(0, 42) + record(0, 43)) << c.name;
        t.cycle();
        EXPECT_EQ(t.requestCount(), failed + 2) << c.name;
    }
}

TEST(TcpHttpProxyN, refusesBadRequestsUnanswered)
{
    // Host and port end up in the query of the open POST, where & would start another parameter, #
    // a fragment, and %0d%0a is an encoded line break. A port must be plain digits from 1 to
    // 65535, which rules out 0, 70000, 80x and +80. There must be one colon, not none, two or
    // those of an IPv6 address, and a host in front of it.
    const char* const requests[] = {
        "GET http://127.0.0.1:7/ HTTP/1.1\r\n\r\n",
        "CONNECT nocolon HTTP/1.1\r\n\r\n",
        "CONNECT a&b=1:80 HTTP/1.1\r\n\r\n",
        "CONNECT h#x:80 HTTP/1.1\r\n\r\n",
        "CONNECT h%0d%0aX:80 HTTP/1.1\r\n\r\n",
        "CONNECT [::1]:80 HTTP/1.1\r\n\r\n",
        "CONNECT :80 HTTP/1.1\r\n\r\n",
        "CONNECT h:0 HTTP/1.1\r\n\r\n",
        "CONNECT h:70000 HTTP/1.1\r\n\r\n",
        "CONNECT h:80x HTTP/1.1\r\n\r\n",
        "CONNECT h:+80 HTTP/1.1\r\n\r\n",
        "CONNECT h:80:81 HTTP/1.1\r\n\r\n",
    };
    ScriptedTunnel t;
    for (const char* bytes : requests) {
        LocalPeer peer(t.tunnel.getLocalPort());
        peer.write(bytes);
        t.service.reply(ok(""));
        t.cycle();
        EXPECT_EQ(peer.readToClose(), "") << bytes;
        EXPECT_TRUE(peer.closed()) << bytes;
        EXPECT_EQ(t.tunnel.connectionCount(), 0) << bytes;
    }
    for (const FakeServer::Request& r : t.service.requests())
        EXPECT_EQ(firstLine(r.raw), "POST /t HTTP/1.1");
}

TEST(TcpHttpProxyN, relaysTheBytesBehindARequestSplitOverReads)
{
    ScriptedTunnel t;
    LocalPeer peer(t.tunnel.getLocalPort());
    // The last byte of the blank line is held back. The connection is there but its request is not
    // complete, so the cycle posts a plain relay and no open.
    peer.write("CONNECT 127.0.0.1:7 HTTP/1.1\r\n\r");
    t.service.reply(ok(""));
    t.cycle();
    ASSERT_EQ(t.requestCount(), 1u);
    EXPECT_EQ(firstLine(t.request(0)), "POST /t HTTP/1.1");

    // The newline completes the request; the five bytes behind it are not lost but go out in the
    // relay of the same cycle, right after the open.
    peer.write("\nhello");
    t.service.reply(ok("42"));
    t.service.reply(ok(""));
    t.cycle();
    EXPECT_EQ(firstLine(t.request(1)), "POST /t?host=127.0.0.1&port=7 HTTP/1.1");
    EXPECT_EQ(bodyOf(t.request(2)), record(1, 42, "hello"));
    EXPECT_EQ(peer.read(OPENED.size()), OPENED);
}

TEST(TcpHttpProxyN, tellsTheServiceWhenTheLocalPeerCloses)
{
    ScriptedTunnel t;
    auto peer = t.openTunnel(42);
    peer.reset();
    t.service.reply(ok(""));
    t.cycle();
    EXPECT_EQ(bodyOf(t.request(2)), record(0, 42));
    EXPECT_EQ(t.tunnel.connectionCount(), 0);

    // Without connections nothing is posted, and the client lets its connection go.
    t.cycle();
    EXPECT_EQ(t.requestCount(), 3u);
    auto next = t.openTunnel(43);
    std::vector<FakeServer::Request> all = t.service.requests();
    // The first open and its relay are requests 0 and 1, the close is 2, and the second open adds
    // 3 and 4. Request 2 came over the same connection as 0; the idle cycle in between ended it,
    // so 3 arrives on a new one. The assertion also guards the indexes below.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2].connection, all[0].connection);
    EXPECT_NE(all[3].connection, all[2].connection);
}

TEST(TcpHttpProxyN, servesOnlyThisProcess)
{
    ScriptedTunnel t;
    PeerProcess other;
    other.start({"/usr/bin/python3", "-c",
                 "import socket, sys\n"
                 "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                 "s.sendall(b'CONNECT 127.0.0.1:7 HTTP/1.1\\r\\n\\r\\n')\n"
                 "print('sent', flush=True)\n"
                 "s.settimeout(5)\n"
                 "data = b''\n"
                 "while True:\n"
                 "    chunk = s.recv(100)\n"
                 "    if not chunk: break\n"
                 "    data += chunk\n"
                 "print('closed %d' % len(data), flush=True)\n",
                 std::to_string(t.tunnel.getLocalPort())},
                true);
    // Waits until the child has connected and written, so its connection stands in the backlog
    // ahead of this process's own. The two replies are enough for one tunnel: if the child were
    // served too, it would take the 42 and the request count would pass 2.
    ASSERT_EQ(other.readLine(kWaitMs), "sent");
    LocalPeer own(t.tunnel.getLocalPort());
    own.write("CONNECT 127.0.0.1:7 HTTP/1.1\r\n\r\n");
    t.service.reply(ok("42"));
    t.service.reply(ok(""));
    testing::internal::CaptureStdout();
    t.cycle();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(other.readLine(kWaitMs), "closed 0");
    EXPECT_NE(out.find("WARNING>Refused a local connection from outside this process."), std::string::npos);
    EXPECT_EQ(own.read(OPENED.size()), OPENED);
    EXPECT_EQ(t.tunnel.connectionCount(), 1);
    EXPECT_EQ(t.requestCount(), 2u);
}

TEST(TcpHttpProxyN, postsThroughTheWebProxyItWasGiven)
{
    FakeServer first;
    FakeServer second;
    TcpHttpProxyN tunnel(1);
    const char* url = "http://tunnel.invalid:81/t";
    // One refused open through the given proxy. It takes two requests, the open and a relay, which
    // is why the counts below grow by 2 for a call. The host under .invalid cannot resolve, so the
    // tunnel gets an answer only if it leaves the name to the proxy.
    auto cycleWith = [&](FakeServer& proxy) {
        LocalPeer peer(tunnel.getLocalPort());
        peer.write("CONNECT h:7 HTTP/1.1\r\n\r\n");
        proxy.reply(status(404));
        proxy.reply(ok(""));
        tunnel.acceptConnections();
        tunnel.step();
        return peer.readToClose();
    };

    tunnel.configure("127.0.0.1", first.port(), "user", "secret", "", url);
    EXPECT_EQ(cycleWith(first), "HTTP/1.1 404 Cannot Connect\r\n\r\n");
    ASSERT_EQ(first.requests().size(), 2u);
    std::string open = first.requests()[0].raw;
    EXPECT_EQ(firstLine(open), "POST http://tunnel.invalid:81/t?host=h&port=7 HTTP/1.1");
    EXPECT_NE(open.find("\r\nProxy-Connection: Keep-Alive\r\n"), std::string::npos);

    // A proxy name that does not resolve leaves the proxy the client had.
    tunnel.configure("no-such-proxy.invalid", 3128, "user", "secret", "", url);
    EXPECT_EQ(cycleWith(first), "HTTP/1.1 404 Cannot Connect\r\n\r\n");
    EXPECT_EQ(first.requests().size(), 4u);

    tunnel.setProxy("127.0.0.1", second.port());
    EXPECT_EQ(cycleWith(second), "HTTP/1.1 404 Cannot Connect\r\n\r\n");
    EXPECT_EQ(first.requests().size(), 4u);
    EXPECT_EQ(second.requests().size(), 2u);
}

namespace {

// A connection in the relaying state on a loopback pair whose socket buffers are small, so that
// the bytes the peer does not read wait in the connection rather than in the system.
class RelayingConnection {
public:
    // Brings the connection to the relaying state by hand: step() reads the CONNECT, and
    // opened(42) takes the place of the open POST. The connection takes the server socket over, so
    // the pair's copy is set to 0. Reading OPENED runs step(), which can queue records; clearing
    // them lets a test start from an empty queue.
    RelayingConnection() : m_pair(m_loopback)
    {
        int small = 32768;
        setsockopt(m_pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(m_pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        connection = std::make_unique<TcpHttpConnection>(m_pair.server, &queue);
        m_pair.server = 0;
        std::string request = "CONNECT h:7 HTTP/1.1\r\n\r\n";
        SocketSystem::send(m_pair.client, request.data(), (int)request.size());
        connection->step();
        connection->opened(42);
        EXPECT_EQ(read(OPENED.size()), OPENED);
        clearQueue();
    }
    ~RelayingConnection() { clearQueue(); }

    // Reads n bytes from the peer's side while the connection runs its cycles; stops at its close.
    std::string read(size_t n)
    {
        // step() must run in the loop, for it moves waiting bytes to the socket as the peer makes
        // room. A receive that finds nothing adds 0 bytes and the loop goes on; at the close it
        // throws. The time limit also ends the loop, so a result shorter than n means either a
        // close or bytes that stayed out.
        std::string out;
        char buffer[65536];
        int64_t until = tunnel_tools::nowMillis() + scaledMs(kWaitMs);
        while (out.size() < n && tunnel_tools::nowMillis() < until) {
            connection->step();
            try {
                size_t want = std::min(sizeof buffer, n - out.size());
                int got = SocketSystem::receive(m_pair.client, buffer, (int)want, 5);
                out.append(buffer, (size_t)got);
            } catch (SocketException&) {
                break;
            }
        }
        return out;
    }
    void clearQueue()
    {
        for (int i = 0; i < queue.size(); ++i)
            delete queue[i];
        queue.setSize(0);
    }

    Array<TcpHttpChunk*> queue;
    std::unique_ptr<TcpHttpConnection> connection;

private:
    Loopback m_loopback;
    ConnectedPair m_pair;
};

} // namespace

TEST(TcpHttpConnection, asksForNothingWhileBytesWaitForThePeer)
{
    RelayingConnection r;
    std::string bytes = pattern(3 << 20, 1);
    r.connection->send(bytes.data(), (int)bytes.size());
    EXPECT_GT(r.connection->waiting(), TcpHttpConnection::WAITING_HIGH);
    r.connection->step();
    EXPECT_EQ(r.queue.size(), 0);

    EXPECT_EQ(r.read(bytes.size()) == bytes, true);
    EXPECT_EQ(r.connection->waiting(), 0);
    r.connection->step();
    ASSERT_GT(r.queue.size(), 0);
    EXPECT_EQ(r.queue[r.queue.size() - 1]->kind, (int)TcpHttpChunk::DATA);
}

// Small records from the service keep coming while the peer takes the front in pieces.
TEST(TcpHttpConnection, deliversManySmallRecordsInOrderToASlowPeer)
{
    RelayingConnection r;
    std::string sent, got;
    // The sizes run from 700 to 999, 3388000 bytes in all. At most 250 reads of 3000, 750000
    // bytes, are taken during the loop, so a backlog is left at its end, and new records join it
    // while its front is being sent.
    for (unsigned i = 0; i < 4000; ++i) {
        std::string chunk = pattern(700 + i % 300, i);
        r.connection->send(chunk.data(), (int)chunk.size());
        sent += chunk;
        if (i % 16 == 0)
            got += r.read(std::min<size_t>(3000, sent.size() - got.size()));
    }
    ASSERT_EQ(r.connection->state(), TcpHttpConnection::RELAYING);
    EXPECT_GT(r.connection->waiting(), 0);
    got += r.read(sent.size() - got.size());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(r.connection->waiting(), 0);
}

TEST(TcpHttpConnection, closesRatherThanHoldMoreThanItsBound)
{
    RelayingConnection r;
    std::string sent;
    for (unsigned i = 0; r.connection->state() == TcpHttpConnection::RELAYING && i < 32; ++i) {
        std::string chunk = pattern(1 << 20, i + 2);
        r.connection->send(chunk.data(), (int)chunk.size());
        sent += chunk;
    }
    EXPECT_EQ(r.connection->state(), TcpHttpConnection::CLOSED);
    // The allowance of 2 MiB covers the chunk of 1 MiB that goes over the bound and the bytes that
    // the system's buffers have taken.
    EXPECT_LT(sent.size(), (size_t)TcpHttpConnection::WAITING_MAX + (2u << 20));
    ASSERT_EQ(r.queue.size(), 1);
    EXPECT_EQ(r.queue[0]->kind, (int)TcpHttpChunk::CLOSED);
    EXPECT_EQ(r.queue[0]->id, 42);
    EXPECT_EQ(r.queue[0]->data.size(), 0);
    // What reached the peer is a beginning of the stream, without a gap.
    std::string got = r.read(sent.size());
    EXPECT_LT(got.size(), sent.size());
    EXPECT_TRUE(sent.compare(0, got.size(), got) == 0);
}

TEST(TcpHttpConnection, deliversWhatWaitsBeforeTheServiceClose)
{
    RelayingConnection r;
    std::string bytes = pattern(3 << 20, 7);
    r.connection->send(bytes.data(), (int)bytes.size());
    r.connection->closedByService();
    EXPECT_EQ(r.connection->state(), TcpHttpConnection::RELAYING);
    EXPECT_FALSE(r.connection->isRelaying());
    // Asks for one byte more than was sent, so read() does not stop at the last byte but goes on
    // to the close. The state still says RELAYING before this, while isRelaying() is already
    // false: the connection lives on to empty its backlog.
    EXPECT_TRUE(r.read(bytes.size() + 1) == bytes);
    EXPECT_EQ(r.connection->state(), TcpHttpConnection::CLOSED);
    // The service closed it itself: no closed-record, and nothing asked.
    EXPECT_EQ(r.queue.size(), 0);
}
