/*
 * Feeds raw bytes to requests and responses and checks the parsed fields, the parser's state and
 * the bytes written back. parse takes a message in pieces and keeps its place between calls: state
 * 1 is inside the headers, 2 means the head is complete and 3 that the body is too. readHead and
 * read take the message from a scripted stream instead; the first stops after the head, the second
 * goes on through the body. Further tables cover how a URL is split into host, port and path and
 * put together again.
 */
#include "BodyText.h"
#include "ScriptedSource.h"

#include "http/HttpRequest.h"
#include "http/HttpResponse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The last piece may be shorter, since substr stops at the end of bytes. piece must not be 0, or
// the loop would make no progress.
void feed(HttpMessage& message, const std::string& bytes, size_t piece)
{
    for (size_t i = 0; i < bytes.size(); i += piece) {
        std::string part = bytes.substr(i, piece);
        message.parse(part.data(), (int)part.size());
    }
}

// A literal's bytes, NULs included.
template <size_t N>
std::string bytesOf(const char (&literal)[N])
{
    // N counts the literal's closing NUL, which N - 1 drops. Building the string from the pointer
    // alone would stop at the first NUL inside.
    return std::string(literal, N - 1);
}

const char* const RESPONSE = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";

} // namespace

TEST(HttpMessage, headInPiecesGivesTheSameMessage)
{
    // Size 1 splits every token and line end between calls, while 1000 is more than the whole
    // message and gives it in one call.
    for (size_t piece : {1, 2, 3, 7, 64, 1000}) {
        HttpResponse response;
        feed(response, RESPONSE, piece);
        EXPECT_EQ(response.state(), 3) << piece;
        EXPECT_EQ(response.statusCode(), 200);
        EXPECT_STREQ(response.reason().c_str(), "OK");
        EXPECT_STREQ(response.version().c_str(), "HTTP/1.1");
        ASSERT_EQ(response.headers().size(), 2);
        EXPECT_STREQ(response.headers().at(0).text().c_str(), "text/plain");
        EXPECT_EQ(text(response.body()), "hello");
    }
}

TEST(HttpMessage, acceptsEveryKindOfLineEnd)
{
    // CR and LF in either order form one line end, but two equal bytes form two, the second ending
    // an empty line. A line of blanks also counts as empty and ends the head.
    struct Case {
        const char* bytes;
        int state;
    } cases[] = {
        {"HTTP/1.1 204 No\r\nA: 1\r\n\r\n", 2},
        {"HTTP/1.1 204 No\n\rA: 1\n\r\n\r", 2},
        {"HTTP/1.1 204 No\rA: 1\r\rX", 2},
        // A final bare LF waits for one more byte, which could pair with it.
        {"HTTP/1.1 204 No\nA: 1\n\n", 1},
        {"HTTP/1.1 204 No\nA: 1\n\nX", 2},
        {"HTTP/1.1 204 No\r\nA: 1\r\n   \r\n", 2},
    };
    // Whole, and a byte at a time, so that every pair of line-end bytes is split over two calls.
    for (size_t piece : {(size_t)1000, (size_t)1}) {
        for (const Case& c : cases) {
            HttpResponse response;
            feed(response, c.bytes, piece);
            EXPECT_EQ(response.state(), c.state) << c.bytes << " in pieces of " << piece;
            EXPECT_EQ(response.statusCode(), 204) << c.bytes;
            // The header is there even in the case that stays in state 1: the line was stored when
            // it ended, and just the end of the head is still open.
            EXPECT_STREQ(response.headers()["A"].c_str(), "1") << c.bytes;
        }
    }
}

TEST(HttpMessage, aLineAfterTheCompleteMessageIsAnError)
{
    HttpResponse response;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    response.parse(head.data(), (int)head.size());
    EXPECT_EQ(response.state(), 3);
    // New input after state 3 is refused. Surplus bytes that arrive in the same call as the body
    // are dropped instead, as the next test shows.
    EXPECT_THROW(response.parse("X\r\n", 3), HttpException);
}

TEST(HttpMessage, bodyStopsAtTheContentLength)
{
    HttpResponse response;
    // The first Content-Length decides, although both headers are kept: 5 of the 8 body bytes are
    // taken and "678" is left out.
    std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 9\r\n\r\n12345678";
    response.parse(bytes.data(), (int)bytes.size());
    EXPECT_EQ(response.state(), 3);
    EXPECT_EQ(response.contentLength(), 5);
    EXPECT_EQ(response.headers().size(), 2);
    EXPECT_EQ(text(response.body()), "12345");

    HttpResponse empty;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    empty.parse(head.data(), (int)head.size());
    EXPECT_EQ(empty.state(), 3);

    // Without a length nothing in the bytes marks the end of the body, so the state stays at 2 and
    // further calls append to it.
    HttpResponse open;
    std::string unframed = "HTTP/1.0 200 OK\r\n\r\nabc";
    open.parse(unframed.data(), (int)unframed.size());
    open.parse("def", 3);
    EXPECT_EQ(open.state(), 2);
    EXPECT_FALSE(open.hasContentLength());
    EXPECT_EQ(text(open.body()), "abcdef");
}

TEST(HttpMessage, refusesMalformedHeads)
{
    // 2147483648 is one more than a 32-bit int holds. The bad second Content-Length is refused
    // even though the valid first one has already set the length, so later duplicates are checked
    // too. A start line of one word is refused, and so is an empty line before it.
    const std::string cases[] = {
        "\r\nHTTP/1.1 200 OK\r\n\r\n",
        "HTTP/1.1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n",
        "HTTP/1.1 200 OK\r\n: empty name\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: x\r\n\r\n",
        // A NUL would cut the name or value short where it is read as a C string.
        bytesOf("HTTP/1.1 200 OK\r\nAuthorization: Basic \0dXNlcjpwYXNz\r\n\r\n"),
        bytesOf("HTTP/1.1 200 OK\r\nX\0Y: 1\r\n\r\n"),
        bytesOf("HTTP/1.1\0 200 OK\r\n\r\n"),
    };
    for (const std::string& bytes : cases) {
        HttpResponse response;
        EXPECT_THROW(response.parse(bytes.data(), (int)bytes.size()), HttpException) << bytes;
    }
}

TEST(HttpMessage, boundsTheHead)
{
    HttpResponse many;
    std::string head = "HTTP/1.1 200 OK\r\n";
    // Exactly MAX_HEADERS entries are accepted and the next one throws. The blank line is left out
    // so that the parser still expects headers.
    for (int i = 0; i < HttpMessage::MAX_HEADERS; ++i)
        head += "X-" + std::to_string(i) + ": v\r\n";
    many.parse(head.data(), (int)head.size());
    EXPECT_EQ(many.headers().size(), HttpMessage::MAX_HEADERS);
    EXPECT_THROW(many.parse("Y: v\r\n", 6), HttpException);

    HttpResponse endless;
    // This line has no end, so the limit has to cover bytes still waiting for a line end. The
    // status line and "X: " push the total above MAX_HEAD_SIZE.
    std::string line = "HTTP/1.1 200 OK\r\nX: " + std::string(HttpMessage::MAX_HEAD_SIZE, 'a');
    EXPECT_THROW(endless.parse(line.data(), (int)line.size()), HttpException);
}

TEST(HttpMessage, headerLinesAreSplitAtTheFirstColon)
{
    HttpResponse response;
    // Blanks around name and value are dropped, and the later colons of the address stay in the
    // value. An empty value is fine here, unlike for Content-Length.
    std::string bytes = "HTTP/1.1 200 OK\r\nEmpty:\r\nLocation : http://h:8/x \r\n\r\n";
    response.parse(bytes.data(), (int)bytes.size());
    EXPECT_STREQ(response.headers().at(0).text().c_str(), "");
    EXPECT_STREQ(response.headers().at(1).name().c_str(), "Location");
    EXPECT_STREQ(response.headers().at(1).text().c_str(), "http://h:8/x");
}

TEST(HttpMessage, refusesBodiesInATransferCoding)
{
    HttpResponse response;
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    // The message classes do not decode chunks; HttpInputStream does that. Accepting the head
    // would put size lines such as "5" into the body.
    EXPECT_THROW(response.parse(bytes.data(), (int)bytes.size()), HttpException);

    ScriptedSource in;
    in.bytes(bytes).end();
    HttpResponse read;
    // read has to refuse it as well: with no Content-Length it would otherwise take everything up
    // to the end of the stream as the body.
    EXPECT_THROW(read.read(in), HttpException);
}

TEST(HttpMessage, statusLineTable)
{
    // Runs of blanks before the code and the reason are skipped and trailing ones dropped, but
    // those inside the reason stay. A code that is not a number gives 0 without an error.
    struct Case {
        const char* line;
        int code;
        const char* reason;
    } cases[] = {
        {"HTTP/1.1 200", 200, ""},
        {"HTTP/1.1 abc def", 0, "def"},
        {"HTTP/1.0  404   Not  Found ", 404, "Not  Found"},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        std::string bytes = std::string(c.line) + "\r\n\r\n";
        response.parse(bytes.data(), (int)bytes.size());
        EXPECT_EQ(response.statusCode(), c.code) << c.line;
        EXPECT_STREQ(response.reason().c_str(), c.reason) << c.line;
    }
}

TEST(HttpMessage, requestLineTable)
{
    // A target that is just a path leaves the host empty and the port at 80. CONNECT takes host
    // and port with or without a scheme, and its path stays empty.
    struct Case {
        const char* line;
        const char* host;
        int port;
        const char* path;
        bool absolute;
    } cases[] = {
        {"GET /a?b=1 HTTP/1.1", "", 80, "/a?b=1", false},
        {"GET http://h:81/x HTTP/1.1", "h", 81, "/x", true},
        {"CONNECT h:443 HTTP/1.0", "h", 443, "", true},
        {"CONNECT http://h:443 HTTP/1.0", "h", 443, "", true},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        // The request line alone is fed, without the blank line: its fields can be read as soon as
        // it has ended.
        std::string bytes = std::string(c.line) + "\r\n";
        request.parse(bytes.data(), (int)bytes.size());
        EXPECT_STREQ(request.host().c_str(), c.host) << c.line;
        EXPECT_EQ(request.port(), c.port) << c.line;
        EXPECT_STREQ(request.path().c_str(), c.path) << c.line;
        EXPECT_EQ(request.isAbsoluteForm(), c.absolute) << c.line;
    }
    HttpRequest noVersion;
    EXPECT_THROW(noVersion.parse("GET /x\r\n", 8), HttpException);

    HttpRequest hosted;
    std::string bytes = "GET /x HTTP/1.1\r\nHost: example.org:8080\r\n\r\n";
    // The target names no host here, so host and port both come from the Host header.
    hosted.parse(bytes.data(), (int)bytes.size());
    EXPECT_STREQ(hosted.host().c_str(), "example.org");
    EXPECT_EQ(hosted.port(), 8080);
}

TEST(HttpRequest, urlTable)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
        const char* rebuilt;
        const char* hostHeader;
    } cases[] = {
        {"http://h:8080/p?q=1", "h", 8080, "/p?q=1", "http://h:8080/p?q=1", "h:8080"},
        {"http://h", "h", 80, "/", "http://h/", "h"},
        {"  http://h:0/x ", "h", 0, "/x", "http://h/x", "h:0"},
        {"://h/x", "h", 80, "/x", "http://h/x", "h"},
        {"http://h:/x", "h", 0, "/x", "http://h/x", "h:0"},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.setUrl(c.url);
        EXPECT_STREQ(request.host().c_str(), c.host) << c.url;
        EXPECT_EQ(request.port(), c.port) << c.url;
        EXPECT_STREQ(request.path().c_str(), c.path) << c.url;
        EXPECT_STREQ(request.url().c_str(), c.rebuilt) << c.url;
        request.writeFirstLine();
        EXPECT_STREQ(request.headers()["Host"].c_str(), c.hostHeader) << c.url;
    }

    HttpRequest bare;
    bare.setUrl("/only/path");
    EXPECT_STREQ(bare.path().c_str(), "/only/path");
    EXPECT_FALSE(bare.isAbsoluteForm());
    // setHost changes the port just when the text names one: "other" leaves 80, "other:99" sets
    // 99, and "again" keeps that 99.
    bare.setHost("other");
    EXPECT_EQ(bare.port(), 80);
    bare.setHost("other:99");
    bare.setHost("again");
    EXPECT_EQ(bare.port(), 99);
}

TEST(HttpRequest, toBytesWritesLineHeadersAndBody)
{
    HttpRequest request;
    request.setMethod("GET");
    request.setUrl("http://example.org/x?y");
    request.setVersion("HTTP/1.1");
    ByteArray out;
    // A URL with a host turns the absolute form on, so the whole URL goes into the first line.
    // Port 80 is left out of both the URL and the Host header.
    request.toBytes(out);
    EXPECT_EQ(text(out), "GET http://example.org/x?y HTTP/1.1\r\nHost: example.org\r\n\r\n");

    request.setAbsoluteForm(false);
    request.headers().add("Empty", "");
    // The size is passed because the body holds a NUL: 2 letters, the NUL and 1 letter make the 4
    // of Content-Length.
    request.setBody("ab\0c", 4);
    // out still holds the first message; toBytes replaces it. Host must also appear once, not
    // again for the second write.
    request.toBytes(out);
    // An array is needed here, because sizeof on a pointer would not give the length of the text.
    // The 1 taken off is the closing NUL.
    const char expected[] = "GET /x?y HTTP/1.1\r\nHost: example.org\r\nEmpty: \r\nContent-Length: 4\r\n\r\nab\0c";
    EXPECT_EQ(text(out), std::string(expected, sizeof expected - 1));
}

TEST(HttpResponse, setStatusGivesTheReasonText)
{
    HttpResponse response;
    response.setStatus(302);
    EXPECT_STREQ(response.reason().c_str(), "Moved Temporarily");
    // A code without a known text gets a general one, so the reason is not left over from the 302
    // before.
    response.setStatus(299);
    EXPECT_STREQ(response.reason().c_str(), "Unknown error");
    response.setStatus(404);
    ByteArray out;
    response.toBytes(out);
    // No version was set, so the line begins with the blank that separates it from the code.
    EXPECT_EQ(text(out), " 404 Not Found\r\n\r\n");
}

TEST(HttpMessage, readHeadRetriesStreamTimeoutsAndKeepsTheBody)
{
    ScriptedSource in;
    // The timeouts fall inside a header name and between a CR and its LF. readHead tries again
    // after each and must join the parts without a gap.
    in.bytes("HTTP/1.1 200 OK\r\nConte").timeout().bytes("nt-Length: 3\r").timeout().bytes("\n\r\nabc");
    HttpResponse response;
    response.readHead(in);
    EXPECT_EQ(response.state(), 2);
    EXPECT_EQ(response.contentLength(), 3);
    EXPECT_EQ(response.body().size(), 0);
    char rest[8];
    // The body bytes belong to whoever reads the stream next, so "abc" has to be still there and
    // the message's own body empty.
    EXPECT_EQ(in.read(rest, 8), 3);
}

TEST(HttpMessage, readHeadFailsWhenTheStreamEndsInsideTheHead)
{
    // The stream stops after a full line, inside a line, and before the first byte. Without the
    // blank line the head counts as cut short in each case, and a failing stream gives the same
    // exception.
    const char* heads[] = {"HTTP/1.1 200 OK\r\nA: 1\r\n", "HTTP/1.1 200 OK\r\nA: 1", ""};
    for (const char* head : heads) {
        ScriptedSource in;
        in.bytes(head).end();
        HttpResponse response;
        EXPECT_THROW(response.readHead(in), IOException) << head;
    }
    ScriptedSource broken;
    broken.bytes("HTTP/1.1 200 OK\r\n").fail();
    HttpResponse response;
    EXPECT_THROW(response.readHead(broken), IOException);
}

TEST(HttpMessage, readHeadRefusesAHeadEndedInsideAStreamLine)
{
    // Two lone CRs end the head inside the line; the bytes after them would be lost.
    const char* heads[] = {
        "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\rX: y\r\n\r\nbody",
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nA: b\r \rjunk\r\n\r\n",
    };
    // In the second head a blank stands between the two CRs; such a line ends the head just as an
    // empty one does.
    for (const char* head : heads) {
        ScriptedSource in;
        in.bytes(head).end();
        HttpResponse response;
        EXPECT_THROW(response.readHead(in), HttpException) << head;
    }
    // A lone CR that does not end the head splits the line into two header lines.
    ScriptedSource in;
    in.bytes("HTTP/1.1 200 OK\r\nA: 1\rB: 2\r\n\r\n").end();
    HttpResponse response;
    response.readHead(in);
    ASSERT_EQ(response.headers().size(), 2);
    EXPECT_STREQ(response.headers().at(1).text().c_str(), "2");
}

TEST(HttpMessage, readHeadHonoursTheStreamLineLimit)
{
    ScriptedSource in;
    // The X line has 3 + 50 = 53 characters against a limit of 40, while the status line with its
    // 15 passes. The stream's own exception reaches the caller.
    in.bytes("HTTP/1.1 200 OK\r\nX: " + std::string(50, 'a') + "\r\n\r\n");
    in.setMaxLineSize(40);
    HttpResponse response;
    EXPECT_THROW(response.readHead(in), InputStream::LineSizeLimitExceeded);
}

TEST(HttpMessage, readHeadTimesOut)
{
    ScriptedSource in;
    in.bytes("HTTP/1.1 200 OK\r\n").stall();
    HttpResponse response;
    // Since stream timeouts are retried, a silent source is given up on by the message's own time
    // limit, kept short here.
    response.setTimeout(20);
    EXPECT_THROW(response.readHead(in), TimeoutException);
}

TEST(HttpMessage, readTakesTheBodyByLengthOrToTheEnd)
{
    ScriptedSource framed;
    // The 4 body bytes span two pieces, "ab" and "cd"; EXTRA must not enter the body.
    framed.bytes("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab").bytes("cdEXTRA");
    HttpResponse response;
    response.read(framed);
    EXPECT_EQ(response.state(), 3);
    EXPECT_EQ(text(response.body()), "abcd");

    ScriptedSource open;
    // With no length, a failure of the stream counts as the end of the body and read sets state 3.
    // Feeding parse alone leaves such a message at 2.
    open.bytes("HTTP/1.0 200 OK\r\n\r\nxyz").fail();
    HttpResponse unframed;
    unframed.read(open);
    EXPECT_EQ(unframed.state(), 3);
    EXPECT_EQ(text(unframed.body()), "xyz");

    ScriptedSource cut;
    // The same failure is an error once a length is given: 2 of 9 bytes have come.
    cut.bytes("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab").fail();
    HttpResponse shortened;
    EXPECT_THROW(shortened.read(cut), Exception);
}
