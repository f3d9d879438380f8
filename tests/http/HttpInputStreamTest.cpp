/*
 * Drives the body reader over a scripted source of bytes, timeouts, ends and failures, and checks
 * both what the caller gets and what stays in the source. The framing is chosen before reading: a
 * length, -1 for a body that lasts until the connection ends, or chunked coding. Reads then work
 * through it and report the end as -1. Some tests attach a real socket pair, because the stream
 * itself closes a connection not kept alive when the body reaches its end.
 */
#include "ScriptedSource.h"

#include "http/HttpInputStream.h"

#include "base/Socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// F_GETFD fails on a closed descriptor and changes nothing on an open one, so it works as a probe.
bool isOpen(int d)
{
    return fcntl(d, F_GETFD) != -1;
}

// A connected pair whose first end the body stream may close.
class Connection {
public:
    Connection()
    {
        socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds);
        socket.setDescriptor(m_fds[0]);
    }
    ~Connection()
    {
        // A close by the stream resets the socket's descriptor to 0. Asking isOpen alone would not
        // do, since the system may have given the same number to another file by then.
        if (isOpen(m_fds[0]) && socket.getDescriptor() != 0)
            ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int descriptor() const { return m_fds[0]; }
    Socket socket;

private:
    int m_fds[2];
};

// Reads until a negative result. An exception passes through and the bytes gathered so far are
// lost with it. block must not exceed the 256 bytes of the buffer.
std::string readAll(HttpInputStream& body, int block)
{
    std::string out;
    char buffer[256];
    for (;;) {
        int got = body.read(buffer, block, 100);
        if (got < 0)
            return out;
        out.append(buffer, (size_t)got);
    }
}

} // namespace

TEST(HttpInputStream, neverReadsPastTheLength)
{
    ScriptedSource source;
    source.bytes("hello, and the next answer");
    HttpInputStream body(&source);
    body.setRemaining(5);
    char buffer[100];
    // The request for 100 is cut to 5 before it reaches the source, so 26 - 5 = 21 bytes stay for
    // the next answer. The reads at the end ask the source for nothing.
    EXPECT_EQ(body.read(buffer, 100, 10), 5);
    EXPECT_EQ(body.read(buffer, 100, 10), -1);
    EXPECT_EQ(body.read(10), -1);
    ASSERT_EQ(source.asks.size(), 1u);
    EXPECT_EQ(source.asks[0], 5);
    EXPECT_EQ(source.available(), 21);
}

TEST(HttpInputStream, startsAtItsEnd)
{
    ScriptedSource source;
    source.bytes("x");
    HttpInputStream body(&source);
    EXPECT_EQ(body.read(10), -1);
    EXPECT_TRUE(source.asks.empty());
}

TEST(HttpInputStream, closesAConnectionNotKeptAliveOnceAtTheEnd)
{
    Connection connection;
    ScriptedSource source;
    source.bytes("abc");
    HttpInputStream body(&source);
    body.setRemaining(3);
    body.setConnection(false, &connection.socket);
    char buffer[2];
    EXPECT_EQ(body.read(buffer, 2, 10), 2);
    EXPECT_TRUE(isOpen(connection.descriptor()));
    // Taking the last byte closes the connection at once; no further read is needed to notice the
    // end.
    EXPECT_EQ(body.read(10), 'c');
    EXPECT_FALSE(isOpen(connection.descriptor()));
    EXPECT_EQ(connection.socket.getDescriptor(), 0);
    body.close();
    EXPECT_EQ(connection.socket.getDescriptor(), 0);
}

TEST(HttpInputStream, leavesTheConnectionOpenWhenKeptOrUnfinished)
{
    Connection kept;
    ScriptedSource source;
    source.bytes("abc");
    HttpInputStream body(&source);
    body.setRemaining(3);
    body.setConnection(true, &kept.socket);
    EXPECT_EQ(readAll(body, 10), "abc");
    EXPECT_TRUE(isOpen(kept.descriptor()));

    Connection unfinished;
    ScriptedSource more;
    more.bytes("abc");
    HttpInputStream partial(&more);
    partial.setRemaining(3);
    partial.setConnection(false, &unfinished.socket);
    EXPECT_EQ(partial.read(10), 'a');
    // Closing early ends the body for the reader but leaves the connection open, as two of its
    // three bytes were not read.
    partial.close();
    EXPECT_TRUE(isOpen(unfinished.descriptor()));
    EXPECT_EQ(partial.read(10), -1);
}

TEST(HttpInputStream, endOfConnectionEndsOnlyABodyOfUnknownLength)
{
    ScriptedSource open;
    open.bytes("abc").fail();
    HttpInputStream unknown(&open);
    unknown.setRemaining(-1);
    EXPECT_EQ(readAll(unknown, 10), "abc");

    ScriptedSource ended;
    ended.bytes("abc").end();
    HttpInputStream endedUnknown(&ended);
    endedUnknown.setRemaining(-1);
    EXPECT_EQ(readAll(endedUnknown, 10), "abc");

    // Once a length is known, an orderly end is as much an error as a failure: 3 of 10 bytes came,
    // so 7 are still owed.
    for (bool failing : {true, false}) {
        ScriptedSource cut;
        cut.bytes("abc");
        if (failing)
            cut.fail();
        else
            cut.end();
        HttpInputStream known(&cut);
        known.setRemaining(10);
        EXPECT_THROW(readAll(known, 10), IOException);
        EXPECT_EQ(known.remaining(), 7);
    }
}

TEST(HttpInputStream, timeoutLeavesTheStreamUsable)
{
    ScriptedSource source;
    source.bytes("ab").timeout().bytes("cd");
    HttpInputStream body(&source);
    body.setRemaining(4);
    char buffer[8];
    EXPECT_EQ(body.read(buffer, 8, 10), 2);
    // The timeout uses up none of the length: 2 of 4 bytes were counted before it, and the next
    // read takes the other 2.
    EXPECT_THROW(body.read(buffer, 8, 10), TimeoutException);
    EXPECT_EQ(body.read(buffer, 8, 10), 2);
    EXPECT_EQ(body.read(buffer, 8, 10), -1);
}

TEST(HttpInputStream, decodesChunkedBodiesReadInAnyPieces)
{
    // 1A is hexadecimal for 26, the length of the run of z. The text after the size's semicolon
    // and the trailer line must not show up in the output.
    const std::string wire = "5;name=value\r\nhello\r\n1A\r\n" + std::string(26, 'z') + "\r\n0\r\nX-Trailer: 1\r\n\r\nNEXT";
    for (int block : {1, 3, 7, 200}) {
        ScriptedSource source;
        // Four-byte pieces with a timeout after each split size lines, data and line ends, so the
        // decoder has to keep its place when a TimeoutException leaves it.
        for (size_t i = 0; i < wire.size(); i += 4)
            source.bytes(wire.substr(i, 4)).timeout();
        HttpInputStream body(&source);
        body.setChunked();
        std::string out;
        char buffer[256];
        for (;;) {
            int got;
            try {
                got = body.read(buffer, block, 10);
            } catch (TimeoutException&) {
                continue;
            }
            if (got < 0)
                break;
            out.append(buffer, (size_t)got);
        }
        EXPECT_EQ(out, "hello" + std::string(26, 'z')) << block;
        EXPECT_EQ(body.remaining(), 0);
        // Timeouts still in the script are skipped. Had the decoder read past the blank line after
        // the trailer, the start of NEXT would be gone.
        std::string rest;
        while (rest.size() < 4) {
            char c;
            try {
                if (source.read(&c, 1, 0) == 1)
                    rest += c;
            } catch (TimeoutException&) {
            }
        }
        EXPECT_EQ(rest, "NEXT") << "the framing is consumed exactly";
    }
}

TEST(HttpInputStream, refusesBrokenChunkedFraming)
{
    // 80000000 is 2147483648 in decimal, one more than a 32-bit int holds. "helloX" has data where
    // the line end after 5 bytes belongs, and "5\r\nhello\r\n" lacks the closing zero chunk.
    const std::string cases[] = {
        "zz\r\nhello\r\n0\r\n\r\n",
        "\r\nhello\r\n0\r\n\r\n",
        "5\r\nhelloX\r\n0\r\n\r\n",
        "80000000\r\n",
        "FFFFFFFFFFFF\r\n",
        std::string(2000, '1') + "\r\n",
        "5\r\nhel",
        "5\r\nhello\r\n",
        "-5\r\nhello\r\n0\r\n\r\n",
    };
    for (const std::string& wire : cases) {
        ScriptedSource source;
        source.bytes(wire).end();
        HttpInputStream body(&source);
        body.setChunked();
        EXPECT_THROW(readAll(body, 100), IOException) << wire.substr(0, 20);
    }
}

TEST(HttpInputStream, closesAfterTheLastChunkWhenNotKeptAlive)
{
    Connection connection;
    ScriptedSource source;
    source.bytes("3\r\nabc\r\n0\r\n\r\n");
    HttpInputStream body(&source);
    body.setChunked();
    body.setConnection(false, &connection.socket);
    // The end comes from the zero chunk here, and closes the connection just as a used-up length
    // does.
    EXPECT_EQ(readAll(body, 100), "abc");
    EXPECT_FALSE(isOpen(connection.descriptor()));
}

TEST(HttpInputStream, availableNeverExceedsTheBody)
{
    ScriptedSource source;
    source.bytes("abcdefgh");
    HttpInputStream body(&source);
    body.setRemaining(3);
    // The smaller of the two counts is reported: 8 bytes waiting and 3 left in the body give 3. A
    // length of -1 sets no limit, so 8 comes through.
    EXPECT_EQ(body.available(), 3);
    body.setRemaining(-1);
    EXPECT_EQ(body.available(), 8);
    body.setRemaining(0);
    EXPECT_EQ(body.available(), 0);
}
