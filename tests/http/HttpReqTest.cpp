/*
 * Feeds HttpReq requests cut at awkward places and checks what it parsed and which bytes it took.
 * The parameterized test plays the caller: it offers a read until the request is complete and
 * collects the untaken bytes, the start of whatever follows. The plain tests cover reuse of one
 * object after reset and the HttpException for a request that is too large or has a negative
 * length.
 */
#include "http/HttpReq.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The reads go to the parser in order; the fields from complete on are the state expected after
// the last one. rest is a C string, so it cannot expect a zero byte.
struct FeedCase {
    const char* name;
    std::vector<std::string> reads;
    bool complete;
    const char* method;
    const char* uri;
    int contentLength;
    // What the caller keeps: the bytes the parser did not take.
    const char* rest;
};

// GoogleTest finds this by the argument's namespace and prints the name instead of the struct's
// raw bytes.
void PrintTo(const FeedCase& c, std::ostream* out)
{
    *out << c.name;
}

class HttpReqFeeds : public ::testing::TestWithParam<FeedCase> {};

} // namespace

TEST_P(HttpReqFeeds, takesTheRequestAndLeavesWhatFollows)
{
    const FeedCase& c = GetParam();
    HttpReq request;
    std::string rest;
    for (const std::string& read : c.reads) {
        int used = 0;
        // feed may take less than it is offered, so the remainder is offered again. The loop
        // counts on progress: while incomplete, feed has to take at least one byte.
        while (used < (int)read.size() && !request.isComplete())
            used += request.feed(read.data() + used, (int)read.size() - used);
        // In bodyOverTwoReads the second read is cdeZZ: three bytes complete the body of 5, so
        // used is 3 and ZZ is left over.
        rest += read.substr((size_t)used);
    }
    EXPECT_EQ(request.isComplete(), c.complete);
    EXPECT_EQ(std::string(request.method().c_str()), c.method);
    EXPECT_EQ(std::string(request.uri().c_str()), c.uri);
    EXPECT_EQ(request.contentLength(), c.contentLength);
    EXPECT_EQ(rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    HttpReq, HttpReqFeeds,
    ::testing::Values(
        FeedCase{"crlfInOneRead", {"CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n"}, true, "CONNECT", "h:443", 0, ""},
        FeedCase{"lfLf", {"CONNECT h:1 HTTP/1.0\n\n"}, true, "CONNECT", "h:1", 0, ""},
        FeedCase{"markSplitAfterCr", {"CONNECT h:1 HTTP/1.1\r\n\r", "\n"}, true, "CONNECT", "h:1", 0, ""},
        FeedCase{"lfMarkSplit", {"CONNECT h:1 HTTP/1.1\n", "\nabc"}, true, "CONNECT", "h:1", 0, "abc"},
        FeedCase{"markOverThreeReads", {"CONNECT h:1 HTTP/1.1\r", "\n\r", "\nxyz"}, true, "CONNECT", "h:1", 0, "xyz"},
        FeedCase{"bytesBehindTheHead", {"CONNECT h:1 HTTP/1.1\r\n\r\n\x16\x03\x01"}, true, "CONNECT", "h:1", 0,
                 "\x16\x03\x01"},
        FeedCase{"firstMarkEndsTheHead", {"CONNECT h:1 HTTP/1.1\n\nGET / HTTP/1.1\r\n\r\n"}, true, "CONNECT", "h:1", 0,
                 "GET / HTTP/1.1\r\n\r\n"},
        FeedCase{"bodyOverTwoReads", {"POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", "cdeZZ"}, true, "POST", "/x",
                 5, "ZZ"},
        FeedCase{"headerNameCaseAndBlanks", {"CONNECT h:1 HTTP/1.1\r\n  CONTENT-length :  2 \r\n\r\nokmore"}, true,
                 "CONNECT", "h:1", 2, "more"},
        FeedCase{"headWithoutItsEnd", {"CONNECT h:1 HTTP/1.1\r\n", "Host: h\r\n"}, false, "", "", 0, ""},
        FeedCase{"requestLineOfTwoParts", {"CONNECT h:1\r\n\r\n"}, true, "", "", 0, ""}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST(HttpReq, keepsTheBodyAndResetsForTheNextRequest)
{
    HttpReq request;
    std::string bytes = "PUT /f HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz";
    int used = request.feed(bytes.data(), (int)bytes.size());
    // The first call may stop at the end of the head; if it took everything, this one passes a
    // length of 0.
    used += request.feed(bytes.data() + used, (int)bytes.size() - used);
    ASSERT_TRUE(request.isComplete());
    EXPECT_EQ(used, (int)bytes.size());
    EXPECT_EQ(std::string(request.buffer().data(), (size_t)request.buffer().size()), "xyz");
    EXPECT_EQ(std::string(request.version().c_str()), "HTTP/1.1");
    EXPECT_EQ(request.feed("more", 4), 0);

    request.reset();
    EXPECT_EQ(request.state(), HttpReq::READING_HEADER);
    EXPECT_TRUE(request.method().isEmpty());
    EXPECT_EQ(request.contentLength(), 0);
    std::string next = "CONNECT a:2 HTTP/1.1\r\n\r\n";
    request.feed(next.data(), (int)next.size());
    EXPECT_TRUE(request.isComplete());
    EXPECT_EQ(std::string(request.uri().c_str()), "a:2");
}

TEST(HttpReq, refusesRequestsBeyondItsBound)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // 25 bytes of head plus MAX_SIZE letters and no blank line, so the bound is passed before the
    // head can end.
    std::string endless = "CONNECT h:1 HTTP/1.1\r\nX: " + std::string(HttpReq::MAX_SIZE, 'a');
    const Case cases[] = {
        {"head without end", endless},
        {"negative length", "POST /x HTTP/1.1\r\nContent-Length: -5\r\n\r\n"},
        {"length beyond the bound", "POST /x HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n"},
    };
    for (const Case& c : cases) {
        HttpReq request;
        // The long head comes in pieces of 600 bytes, so the bound must hold over the sum of the
        // calls. The first throw ends the loop.
        EXPECT_THROW(
            {
                for (size_t at = 0; at < c.bytes.size(); at += 600)
                    request.feed(c.bytes.data() + at, (int)std::min<size_t>(600, c.bytes.size() - at));
            },
            HttpException)
            << c.name;
        EXPECT_FALSE(request.isComplete()) << c.name;
    }
}
