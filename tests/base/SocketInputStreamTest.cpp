/*
 * Checks reading from a socket over real loopback connections, both directly and through a
 * buffering stream. Most tests build a Connection, send bytes from its server end and read them at
 * the client end. They cover time-outs, the peer's close, line limits and who owns the descriptor.
 * A recurring rule is that a failed line read loses nothing: bytes already taken are kept for the
 * next readLine.
 */
#include "base/BufferedInputStream.h"
#include "base/Socket.h"
#include "base/SocketInputStream.h"
#include "base/SocketSystem.h"

#include "Loopback.h"
#include "ReadLineResult.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passes the size explicitly, so that zero bytes in the data would be sent too.
void send(int d, const std::string& bytes)
{
    SocketSystem::send(d, bytes.data(), (int)bytes.size());
}

// A connection on loopback with a stream on its client end; the server end is the peer.
struct Connection {
    Connection() : pair(loopback), in(pair.client) {}
    // The peer closes its end; the reading end stays open.
    void closePeer()
    {
        SocketSystem::close(pair.server);
        // Zero stands for no socket in these tests. The old number must not be kept, as the system
        // may give it to another descriptor.
        pair.server = 0;
    }
    // Declaration order matters: members are built in this order, and pair needs loopback just as
    // in needs pair.
    Loopback loopback;
    ConnectedPair pair;
    SocketInputStream in;
};

} // namespace

TEST(SocketInputStream, readsByteBlockAndLine)
{
    Connection c;
    ASSERT_NE(c.pair.server, 0);
    SocketInputStream& in = c.in;
    ConnectedPair& pair = c.pair;
    in.setTimeout(2000);
    send(pair.server, "Xblock|HTTP/1.1 200 OK\r\nServer: s\r\n\r\n");
    EXPECT_EQ(in.read(), 'X');
    char buffer[6];
    int got = 0;
    // A block read may deliver fewer bytes than asked for, so the loop collects until all six are
    // there.
    while (got < 6)
        got += in.read(buffer + got, 6 - got);
    EXPECT_EQ(std::string(buffer, 6), "block|");
    EXPECT_EQ(in.readLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(in.readLine(), "Server: s");
    EXPECT_EQ(in.readLine(), "");
    send(pair.server, "\xff");
    // The byte comes back as 255, not sign-extended to -1, which would look like the end of the
    // stream.
    EXPECT_EQ(in.read(), 0xff);
}

TEST(SocketInputStream, stalledPeerTimesOutAndLosesNothing)
{
    Connection c;
    ASSERT_NE(c.pair.server, 0);
    SocketInputStream& in = c.in;
    ConnectedPair& pair = c.pair;
    char buffer[8];
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(in.read(40), TimeoutException);
    EXPECT_GE(millisSince(start), 39);
    // A time-out of 0 only polls: with nothing there it throws at once.
    EXPECT_THROW(in.read(buffer, 8, 0), TimeoutException);

    send(pair.server, "ab");
    in.setTimeout(60);
    start = std::chrono::steady_clock::now();
    // The line has no end yet, so the read times out after taking "ab". Those two bytes must be
    // kept, since the next call returns "abc" once "c" and the line end arrive.
    EXPECT_THROW(in.readLine(), TimeoutException);
    EXPECT_GE(millisSince(start), 59);
    EXPECT_LT(millisSince(start), 1000);
    send(pair.server, "c\r\n");
    EXPECT_EQ(in.readLine(), "abc");
}

TEST(SocketInputStream, closedPeerEndsByteReadsAndFailsBlockReads)
{
    Connection c;
    ASSERT_NE(c.pair.server, 0);
    SocketInputStream& in = c.in;
    ConnectedPair& pair = c.pair;
    in.setTimeout(2000);
    send(pair.server, "x");
    c.closePeer();
    EXPECT_EQ(in.read(), 'x');
    // The two kinds of read report the close differently: a byte read returns -1, while a block
    // read and a line read throw IOException.
    EXPECT_EQ(in.read(), -1);
    char buffer[4];
    EXPECT_THROW(in.read(buffer, 4), IOException);
    EXPECT_THROW(in.readLine(), IOException);
}

TEST(SocketInputStream, lineCutByThePeersCloseIsNoLine)
{
    Connection c;
    ASSERT_NE(c.pair.server, 0);
    SocketInputStream& socketIn = c.in;
    ConnectedPair& pair = c.pair;
    BufferedInputStream in(&socketIn);
    in.setTimeout(2000);
    // The second line lacks its end when the peer closes. Returning it would pass a cut header off
    // as a whole one.
    send(pair.server, "Content-Length: 5\r\nContent-Le");
    c.closePeer();
    EXPECT_EQ(in.readLine(), "Content-Length: 5");
    // Through the buffer the close arrives as the block read's IOException.
    EXPECT_THROW(in.readLine(), IOException);
}

TEST(SocketInputStream, bufferedLinesKeepTheirLimit)
{
    Connection c;
    ASSERT_NE(c.pair.server, 0);
    SocketInputStream& socketIn = c.in;
    ConnectedPair& pair = c.pair;
    socketIn.setTimeout(100);
    BufferedInputStream in(&socketIn);
    in.setTimeout(2000);
    in.setMaxLineSize(1000);
    send(pair.server, "Short: 1\r\nLong: " + std::string(2000, 'v') + "\r\n");
    EXPECT_EQ(in.readLine(), "Short: 1");
    EXPECT_THROW(in.readLine(), InputStream::LineSizeLimitExceeded);
    // Refusing the line does not skip it: the second call meets the same 2006 characters and
    // refuses again. Once the limit is lifted with 0, the line comes back whole, from its first
    // character.
    EXPECT_THROW(in.readLine(), InputStream::LineSizeLimitExceeded);
    in.setMaxLineSize(0);
    EXPECT_EQ(in.readLine(), ("Long: " + std::string(2000, 'v')).c_str());
}

TEST(SocketInputStream, closeForgetsTheSocketWithoutClosingIt)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    ASSERT_NE(pair.server, 0);
    Socket socket;
    socket.setDescriptor(pair.client);
    SocketInputStream in(&socket);
    EXPECT_EQ(in.getDescriptor(), pair.client);
    send(pair.server, "12345");
    EXPECT_TRUE(waitUntil([&] { return in.available() == 5; }));
    in.close();
    EXPECT_EQ(in.getDescriptor(), 0);
    // After close the stream reads as ended instead of throwing, and it reports nothing available.
    EXPECT_EQ(in.read(), -1);
    EXPECT_EQ(in.available(), 0);

    // The owner still reads and writes the socket.
    char buffer[5];
    EXPECT_EQ(SocketSystem::receive(pair.client, buffer, 5, 1000), 5);
    EXPECT_EQ(SocketSystem::send(pair.client, "ok", 2), 2);
    EXPECT_EQ(SocketSystem::receive(pair.server, buffer, 2, 1000), 2);

    in.setSocket(socket);
    EXPECT_EQ(in.getDescriptor(), pair.client);
    {
        // Going out of scope must not close the descriptor either; the send below would fail if it
        // did.
        SocketInputStream scoped(pair.client);
    }
    EXPECT_EQ(SocketSystem::send(pair.client, "ok", 2), 2);
    in.detachSocket();
    EXPECT_EQ(in.getDescriptor(), 0);
    SocketInputStream none(static_cast<const Socket*>(nullptr));
    char b;
    // Without a socket a block read returns -1, unlike the IOException after a peer's close.
    EXPECT_EQ(none.read(&b, 1, 0), -1);
}

// The lines of a head come straight off the socket: what follows the last one (the tunnelled
// bytes after a proxy's reply) must still be there for the next reader, however the lines fall
// into the blocks a read takes.
TEST(SocketInputStream, linesTakeNothingPastTheirEnd)
{
    const std::string longLine(5000, 'a');
    // Each case lists the outcomes of successive readLine calls, then the bytes they must leave.
    // Only a CR directly before the LF is dropped, so "a\rb\r\r\n" keeps its first two. In
    // pastTheLimit the first call takes 1001 of the 2000 characters and leaves 999; the second
    // refuses without reading more.
    struct Case {
        const char* name;
        std::string sent;
        int maxLineSize;
        std::vector<std::string> results;
        // Left in the socket after the results.
        std::string rest;
    } cases[] = {
        {"head", "HTTP/1.1 200 OK\r\nVia: x\r\n\r\n\x16\x03\x01", 0,
         {"line:HTTP/1.1 200 OK", "line:Via: x", "line:"}, "\x16\x03\x01"},
        {"longerThanABlock", longLine + "\r\nnext\n", 0, {"line:" + longLine}, "next\n"},
        {"crInsideKept", "a\rb\r\r\nrest", 0, {"line:a\rb\r"}, "rest"},
        {"bareLf", "a\nb\n\n", 0, {"line:a", "line:b", "line:"}, ""},
        {"justUnderTheLimit", std::string(999, 'v') + "\r\nafter", 1000, {"line:" + std::string(999, 'v')}, "after"},
        // Refused with the byte past the limit read: the rest of the line stays unread.
        {"pastTheLimit", std::string(2000, 'v') + "\r\nafter", 1000, {"too long", "too long"},
         std::string(999, 'v') + "\r\nafter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection;
        ASSERT_NE(connection.pair.server, 0);
        SocketInputStream& in = connection.in;
        in.setTimeout(2000);
        in.setMaxLineSize(c.maxLineSize);
        send(connection.pair.server, c.sent);
        // All bytes must have arrived first; otherwise the remainder measured below could miss
        // some that were still on their way.
        ASSERT_TRUE(waitUntil([&] { return in.available() == (int64_t)c.sent.size(); }));
        for (const std::string& expected : c.results)
            EXPECT_EQ(readLineResult(in), expected);
        std::string rest((size_t)in.available(), '\0');
        const int size = (int)rest.size();
        // Receives from the descriptor itself, past the stream, which shows that the bytes are
        // really still in the socket and not held by the stream.
        if (size > 0) {
            EXPECT_EQ(SocketSystem::receive(connection.pair.client, &rest[0], size, 1000), size);
        }
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(SocketInputStream, refusedLineGoesOnOnceTheLimitIsLifted)
{
    Connection c;
    ASSERT_NE(c.pair.server, 0);
    SocketInputStream& in = c.in;
    in.setTimeout(2000);
    in.setMaxLineSize(100);
    send(c.pair.server, "Long: " + std::string(300, 'v') + "\r\nShort\r\n");
    EXPECT_EQ(readLineResult(in), "too long");
    // The line has 306 characters against a limit of 100. With the limit gone, the part already
    // read is joined to the rest, and the following line starts where it should.
    in.setMaxLineSize(0);
    EXPECT_EQ(readLineResult(in), "line:Long: " + std::string(300, 'v'));
    EXPECT_EQ(readLineResult(in), "line:Short");
    c.closePeer();
    EXPECT_EQ(readLineResult(in), "end");
}
