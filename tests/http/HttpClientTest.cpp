/*
 * Checks the bytes the HTTP client sends and what it makes of scripted answers. In the FakeServer
 * tests the replies are queued first, then the client runs, and then the recorded requests and
 * connection numbers are compared. The order matters, because a request that finds no reply queued
 * stays unanswered even if one is added later. An equal connection number shows that the
 * connection was kept and also that the previous answer was read to its end. Bodies that do not
 * end come from StreamingServer, which sends blocks until it is stopped, the client hangs up or
 * its time is over.
 */
#include "BodyText.h"
#include "FakeServer.h"
#include "LoopbackListener.h"

#include "http/HttpClient.h"

#include "base/System.h"
#include "tests/base/TestDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// Header lines in extra must each end with a line break, as they are put in front of
// Content-Length unchanged.
std::string ok(const std::string& body, const std::string& extra = "")
{
    return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The short counted body lets the client read past the answer and follow the redirect on the same
// connection. Lines in extra need their own line breaks.
std::string redirect(int code, const std::string& location, const std::string& extra = "")
{
    return "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location + "\r\n" + extra
           + "Content-Length: 5\r\n\r\nmoved";
}

// Host header value of the fake server.
std::string hostOf(const FakeServer& server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

} // namespace

TEST(HttpClient, getSendsTheExactRequestAndReusesTheConnection)
{
    FakeServer server;
    server.reply(ok("first"));
    server.reply(ok(""));
    HttpClient client;
    ByteArray out;
    client.get(server.url("/dir/index.php?x=1").c_str(), out);
    EXPECT_EQ(text(out), "first");
    client.get(server.url("/next").c_str(), out);
    // The empty second body must also clear out, which still held "first".
    EXPECT_EQ(out.size(), 0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Comparing the whole request fixes the order of the headers as well as their text.
    EXPECT_EQ(requests[0].raw,
              "GET /dir/index.php?x=1 HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: " + hostOf(server) + "\r\n\r\n");
    EXPECT_EQ(requests[1].connection, requests[0].connection);
}

TEST(HttpClient, postSendsTheExactFormAndBodyBytes)
{
    FakeServer server;
    server.reply(ok("a"));
    server.reply(ok("b"));
    server.reply(ok("c"));
    HttpClient client;
    // Without keep-alive the requests below carry no Connection header at all.
    client.setKeepAlive(false);
    FormFields fields;
    fields["x"] = "1";
    fields["y"] = "a b";
    ByteArray out;
    client.post(server.url("/form").c_str(), fields, out);
    // An empty body still gets Content-Length: 0, but no Content-Type.
    ByteArray empty;
    client.post(server.url("/raw").c_str(), empty, out);
    client.get(server.url("/q").c_str(), FormFields(), out);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The body x=1&y=a+b has 9 bytes, counted after the encoding.
    EXPECT_EQ(requests[0].raw, "POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 9\r\nHost: "
                                   + hostOf(server) + "\r\n\r\nx=1&y=a+b");
    EXPECT_EQ(requests[1].raw, "POST /raw HTTP/1.1\r\nContent-Length: 0\r\nHost: " + hostOf(server) + "\r\n\r\n");
    // A get with fields appends the question mark even when there are no fields.
    EXPECT_EQ(requests[2].raw, "GET /q? HTTP/1.1\r\nHost: " + hostOf(server) + "\r\n\r\n");
}

TEST(HttpClient, cookiesAndExtraHeadersGoOutInTheirOrder)
{
    FakeServer server;
    server.reply(ok("", "Set-Cookie: id=7; Path=/; HttpOnly\r\n"));
    server.reply(ok(""));
    HttpClient client;
    client.setCookiesEnabled(true);
    client.setHeader("X-Extra", "1");
    client.setHeader("Cookie", "mine=1");
    client.setHeader("X-Gone", "2");
    // An empty value takes the header out again, so X-Gone is missing from the expected request.
    client.setHeader("X-Gone", "");
    ByteArray out;
    client.get(server.url("/a").c_str(), out);
    client.get(server.url("/b").c_str(), out);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The jar's cookie comes first, without its attributes. The Cookie header set by hand stays a
    // line of its own among the extra headers, in the order they were set.
    EXPECT_EQ(requests[1].raw, "GET /b HTTP/1.1\r\nCookie: id=7\r\nX-Extra: 1\r\nCookie: mine=1\r\n"
                               "Connection: Keep-Alive\r\nHost: "
                                   + hostOf(server) + "\r\n\r\n");
}

TEST(HttpClient, cookiesStayWhenDisabled)
{
    FakeServer server;
    server.reply(ok("", "Set-Cookie: id=7\r\n"));
    server.reply(ok(""));
    HttpClient client;
    ByteArray out;
    client.get(server.url("/a").c_str(), out);
    client.get(server.url("/b").c_str(), out);
    // With cookies disabled, which is how a client starts, the jar does not even store what
    // arrives.
    EXPECT_EQ(client.cookieJar().size(), 0);
    EXPECT_EQ(server.requests()[1].raw.find("Cookie"), std::string::npos);
}

// HTTP/1.0 closes unless the answer says keep-alive, HTTP/1.1 keeps the connection unless it says
// close, and the case of the word does not matter. The server leaves the connection open in each
// case, so a new one is the client's own decision.
TEST(HttpClient, keepAliveFollowsTheAnswer)
{
    struct Case {
        const char* head;
        bool reused;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\n", false},
        {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n", true},
        {"HTTP/1.1 200 OK\r\n", true},
        {"HTTP/1.1 200 OK\r\nConnection: close\r\n", false},
        {"HTTP/1.1 200 OK\r\nConnection: KEEP-ALIVE\r\n", true},
    };
    for (const Case& c : cases) {
        FakeServer server;
        server.reply(std::string(c.head) + "Content-Length: 2\r\n\r\nhi");
        server.reply(ok("again"));
        HttpClient client;
        ByteArray out;
        client.get(server.url("/1").c_str(), out);
        EXPECT_EQ(text(out), "hi");
        client.get(server.url("/2").c_str(), out);
        EXPECT_EQ(text(out), "again");
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].connection == requests[0].connection, c.reused) << c.head;
    }
}

TEST(HttpClient, reconnectsWhenTheServerClosedAnIdleConnection)
{
    FakeServer server;
    // The head does not announce the close, so the client keeps the connection as reusable and has
    // to find out before the next request.
    server.reply(ok("one"), true);
    server.reply(ok("two"));
    HttpClient client;
    ByteArray out;
    client.get(server.url("/1").c_str(), out);
    // The close must have arrived for the next request's probe to see it.
    ASSERT_TRUE(server.closeReachedClients(kWaitMs));
    client.get(server.url("/2").c_str(), out);
    EXPECT_EQ(text(out), "two");
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, statusesWithoutARuleAreFailures)
{
    enum Expected { BAD, AUTHENTICATION, PROXY_CREDENTIALS };
    // Each reply must end in its own kind of failure and still leave the connection usable. 204
    // and 304 come without a length, so the client has to know that they have no body; waiting for
    // one would last until the deadline. A 307 is not followed despite its Location.
    struct Case {
        const char* reply;
        Expected expected;
    } cases[] = {
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", AUTHENTICATION},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnah", BAD},
        {"HTTP/1.1 204 No Content\r\n\r\n", BAD},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", BAD},
        {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", BAD},
        // A 407 is answered, and without a proxy user the owner is asked for credentials.
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"r\"\r\n"
         "Content-Length: 4\r\n\r\nnope",
         PROXY_CREDENTIALS},
    };
    for (const Case& c : cases) {
        FakeServer server;
        server.reply(c.reply);
        server.reply(ok("after"));
        HttpClient client;
        ByteArray out;
        if (c.expected == AUTHENTICATION)
            EXPECT_THROW(client.get(server.url("/").c_str(), out), HttpClient::AuthenticationRequiredException);
        else if (c.expected == PROXY_CREDENTIALS)
            EXPECT_THROW(client.get(server.url("/").c_str(), out), ProxyClient::ProxyBasicAuthenticationRequiredException);
        else
            EXPECT_THROW(client.get(server.url("/").c_str(), out), HttpClient::BadResponseException) << c.reply;
        // The answer was read whole: the connection serves the next request.
        client.get(server.url("/").c_str(), out);
        EXPECT_EQ(text(out), "after");
        EXPECT_EQ(server.connections(), 1) << c.reply;
    }
}

TEST(HttpClient, followsRelativeRedirects)
{
    // The base is the path up to its last slash, with query and fragment cut off first:
    // /dir/index.php?x=1 and page.php give /dir/page.php, and in /a/b#frag/x the slash of the
    // fragment does not count, which gives /a/c. A location that starts with a slash replaces the
    // whole path, and a URL inside its query does not make it absolute.
    struct Case {
        const char* path;
        const char* location;
        const char* followed;
    } cases[] = {
        {"/dir/index.php?x=1", "page.php", "/dir/page.php"},
        {"/dir/?x=1", "next", "/dir/next"},
        {"/", "next", "/next"},
        {"/a/b", "/other", "/other"},
        {"/a/b", "/login?back=http://evil.example/", "/login?back=http://evil.example/"},
        {"/a/b#frag/x", "c", "/a/c"},
    };
    for (int code : {301, 302, 303}) {
        for (const Case& c : cases) {
            FakeServer server;
            // The redirect and the page come from the same server, so requests[1] is the one that
            // was followed.
            server.reply(redirect(code, c.location));
            server.reply(ok("landed"));
            HttpClient client;
            ByteArray out;
            client.get(server.url(c.path).c_str(), out);
            EXPECT_EQ(text(out), "landed");
            auto requests = server.requests();
            ASSERT_EQ(requests.size(), 2u);
            // The redirected request carries the whole URL, as a web proxy would need it.
            std::string line = "GET " + server.url(c.followed) + " HTTP/1.1\r\n";
            EXPECT_EQ(requests[1].raw.substr(0, line.size()), line) << c.location;
        }
    }
}

TEST(HttpClient, followsAbsoluteRedirectsToAnotherHostWithItsCookies)
{
    FakeServer target;
    target.reply(ok("there"));
    FakeServer origin;
    origin.reply(redirect(302, target.url("/x"), "Set-Cookie: s=1\r\n"));
    HttpClient client;
    client.setCookiesEnabled(true);
    // Set by hand, but meant for a web proxy: with none in use, neither the origin nor the target
    // may see it.
    client.setHeader("Proxy-Authorization", "Basic dXNlcjpwYXNz");
    ByteArray out;
    client.post(origin.url("/form").c_str(), ByteArray(), out);
    EXPECT_EQ(text(out), "there");
    auto requests = target.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The method survives the 302.
    EXPECT_EQ(requests[0].raw.substr(0, 5), "POST ");
    EXPECT_EQ(requests[0].raw.find("Cookie: s=1"), std::string::npos) << "a cookie of another host";
    EXPECT_EQ(requests[0].raw.find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(origin.requests()[0].raw.find("Proxy-Authorization"), std::string::npos);
}

TEST(HttpClient, sendsCookiesOfARedirectToItsOwnHost)
{
    FakeServer server;
    // The cookie arrives with the redirect itself, so it has to be in the jar before the redirect
    // is followed.
    server.reply(redirect(302, "/landing", "Set-Cookie: s=1; Path=/\r\n"));
    server.reply(ok("in"));
    HttpClient client;
    client.setCookiesEnabled(true);
    ByteArray out;
    client.get(server.url("/login").c_str(), out);
    EXPECT_NE(server.requests()[1].raw.find("\r\nCookie: s=1\r\n"), std::string::npos);
}

TEST(HttpClient, redirectsNotFollowedAreFailures)
{
    const char* locations[] = {"", "https://127.0.0.1/x", "HTTPS://127.0.0.1/x", "ftp://127.0.0.1/x",
                               "mailto:someone@example.org"};
    for (const char* location : locations) {
        FakeServer server;
        // The empty entry stands for a redirect with no Location header at all.
        if (*location)
            server.reply(redirect(302, location));
        else
            server.reply("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n");
        HttpClient client;
        ByteArray out;
        EXPECT_THROW(client.get(server.url("/").c_str(), out), HttpClient::RedirectNotFollowedException)
            << location;
        // A single request shows that the location was not taken for a relative path on the same
        // server; mailto: has no slashes but is still a scheme.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(HttpClient, aRedirectLoopEnds)
{
    FakeServer server;
    // Queues MAX_REDIRECTS + 2 replies, one more than the client should ask for, so that the limit
    // ends the loop and not a server that has fallen silent.
    for (int i = 0; i <= HttpClient::MAX_REDIRECTS + 1; ++i)
        server.reply(redirect(302, "/loop"));
    HttpClient client;
    ByteArray out;
    EXPECT_THROW(client.get(server.url("/loop").c_str(), out), HttpClient::TooManyRedirectsException);
    // The first request and MAX_REDIRECTS followed ones.
    EXPECT_EQ((int)server.requests().size(), HttpClient::MAX_REDIRECTS + 1);
}

TEST(HttpClient, proxyCredentialsGoOnlyToAWebProxy)
{
    FakeServer proxy;
    proxy.reply(ok("via proxy"));
    proxy.reply(ok("again"));
    HttpClient client;
    // The same credentials are given as a header and through setProxy; the expected request holds
    // them once.
    client.setHeader("Proxy-Authorization", "Basic dXNlcjpwYXNz");
    client.setProxy("127.0.0.1", proxy.port(), HttpClient::PROXY_WEB, "user", "pass", "");
    ByteArray out;
    // Names under .invalid do not resolve, so an answer can only come through the proxy, which
    // gets the whole URL in the request line.
    client.get("http://origin.invalid:8080/page", out);
    EXPECT_EQ(text(out), "via proxy");
    client.get("http://other.invalid/", out);
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw, "GET http://origin.invalid:8080/page HTTP/1.1\r\n"
                               "Proxy-Authorization: Basic dXNlcjpwYXNz\r\nConnection: Keep-Alive\r\n"
                               "Proxy-Connection: Keep-Alive\r\nHost: origin.invalid:8080\r\n\r\n");
    EXPECT_EQ(requests[1].connection, requests[0].connection) << "a web proxy serves every host";

    // A web proxy without an address means the origin itself: no credentials for it.
    FakeServer origin;
    origin.reply(ok("direct"));
    // User and password stay set here, so only the missing address keeps them from going out.
    client.setProxy("", 0, HttpClient::PROXY_WEB, "user", "pass", "");
    client.get(origin.url("/").c_str(), out);
    EXPECT_EQ(text(out), "direct");
    EXPECT_EQ(origin.requests()[0].raw.find("Proxy-Authorization"), std::string::npos);
}

TEST(HttpClient, setProxyClosesTheConnectionOnlyOnAChange)
{
    FakeServer server;
    for (int i = 0; i < 3; ++i)
        server.reply(ok("x"));
    HttpClient client;
    ByteArray out;
    client.get(server.url("/").c_str(), out);
    // Null and empty strings count as equal, so this matches the settings of a new client and the
    // connection stays.
    client.setProxy(nullptr, 0, 0, nullptr, "", nullptr);
    client.get(server.url("/").c_str(), out);
    EXPECT_EQ(server.connections(), 1);
    // A different user is enough for a change, even without a proxy address.
    client.setProxy("", 0, 0, "someone", "", "");
    client.get(server.url("/").c_str(), out);
    EXPECT_EQ(server.connections(), 2);
}

TEST(HttpClient, proxyTypesOfTheProxyClientSendNothingAroundIt)
{
    FakeServer server;
    server.reply(ok("x"));
    HttpClient client;
    // The test needs port 9 of this machine to have no proxy behind it. The request must then
    // fail, and the server's count of 0 shows that the client did not go to it directly instead.
    client.setProxy("127.0.0.1", 9, 1, "", "", "");
    ByteArray out;
    EXPECT_THROW(client.get(server.url("/").c_str(), out), ProxyClient::ProxyException);
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpClient, decodesChunkedAnswersInBothModes)
{
    // Sizes are hexadecimal: E is 14 bytes, 3 for "in ", 4 for the two line breaks and 7 for
    // "chunks.". The blank line inside that chunk is data, so the decoder has to go by the count,
    // and it has to skip the extension after the 6.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "4\r\nWiki\r\n6;ext=1\r\npedia \r\nE\r\nin \r\n\r\nchunks.\r\n0\r\n\r\n";
    const std::string expected = "Wikipedia in \r\n\r\nchunks.";
    FakeServer server;
    server.reply(chunked);
    server.reply(chunked);
    server.reply(ok("after"));
    HttpClient client;
    ByteArray out;
    client.get(server.url("/").c_str(), out);
    EXPECT_EQ(text(out), expected);
    EXPECT_EQ(readAll(client.get(server.url("/").c_str())), expected);
    // Reads a correct answer only if the zero chunk and its final line break were taken off the
    // connection in both modes.
    client.get(server.url("/").c_str(), out);
    EXPECT_EQ(text(out), "after");
    EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, refusesMalformedAnswers)
{
    // The lengths are negative, too large for an int, or larger than what arrives. The others
    // break off a head or a chunk, hold a line that is no header or a very long one, or use a
    // coding in front of chunked.
    const std::string cases[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nX: 1\r\nnot a header\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef",
        "HTTP/1.1 200 OK\r\nX: " + std::string(1200, 'v') + "\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
        "HTTP/1.1 200 OK\r\nContent-",
        "",
    };
    for (const std::string& reply : cases) {
        FakeServer server;
        // The close matters: where an answer is cut short, the client meets the end of the
        // connection at once and need not wait for its deadline.
        server.reply(reply, true);
        HttpClient client;
        ByteArray out;
        EXPECT_THROW(client.get(server.url("/").c_str(), out), Exception) << reply.substr(0, 60);
    }

    FakeServer many;
    std::string head = "HTTP/1.1 200 OK\r\n";
    // Runs one past the limit, so the X- headers alone are already one too many. This connection
    // stays open, so the refusal comes from the head itself.
    for (int i = 0; i <= HttpMessage::MAX_HEADERS; ++i)
        head += "X-" + std::to_string(i) + ": v\r\n";
    many.reply(head + "Content-Length: 0\r\n\r\n");
    HttpClient client;
    ByteArray out;
    EXPECT_THROW(client.get(many.url("/").c_str(), out), HttpException);
}

TEST(HttpClient, aBodyWithoutLengthEndsWithTheConnection)
{
    FakeServer server;
    // The client cannot know the length, so only the close completes this body, and the next get
    // needs a new connection.
    server.reply("HTTP/1.1 200 OK\r\nX: 1\r\n\r\nuntil the end", true);
    server.reply(ok("next"));
    HttpClient client;
    ByteArray out;
    client.get(server.url("/").c_str(), out);
    EXPECT_EQ(text(out), "until the end");
    client.get(server.url("/").c_str(), out);
    EXPECT_EQ(text(out), "next");
}

// Each case waits out a deadline of one second, so they run as separate tests in parallel.
class HttpClientDeadline : public ::testing::TestWithParam<const char*> {};

TEST_P(HttpClientDeadline, endsAStalledExchange)
{
    FakeServer server;
    // With an empty parameter nothing is queued: the server reads the request and stays silent.
    if (*GetParam())
        server.reply(GetParam());
    HttpClient client;
    client.setTimeout(1);
    ByteArray out;
    int64_t start = System::currentTimeMillis();
    EXPECT_THROW(client.get(server.url("/").c_str(), out), TimeoutException);
    int64_t spent = System::currentTimeMillis() - start;
    // The lower bound shows that the client really waited; it sits a little under the second to
    // allow for the clock's rounding.
    EXPECT_GE(spent, 900);
    EXPECT_LT(spent, 3000);
}

// The stalls within an answer fall in a counted body, in a body that runs until the close, and in
// a chunk of which 2 of 5 bytes are there.
INSTANTIATE_TEST_SUITE_P(Stalls, HttpClientDeadline,
                         ::testing::Values("", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome",
                                           "HTTP/1.1 200 OK\r\n\r\nno length, never closed",
                                           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"));

// A server that answers one request with a head and then a body that does not end: blocks of
// block bytes every pause ms, for at most seconds, then it closes the connection.
class StreamingServer {
public:
    // The handler keeps its own copy of head, because connections are served after the argument
    // may be gone.
    StreamingServer(const std::string& head, size_t block, int pauseMs, int seconds)
        : m_server(4, [this, head, block, pauseMs, seconds](int fd) { serve(fd, head, block, pauseMs, seconds); })
    {
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/"; }

private:
    // Reads up to the blank line before it answers and does not look for a request body, so it
    // suits a get. A client that goes away makes a send fail, which ends the loop; MSG_NOSIGNAL
    // keeps that from raising SIGPIPE.
    void serve(int fd, const std::string& head, size_t block, int pauseMs, int seconds)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, (size_t)got);
        }
        const std::string bytes(block, 'x');
        bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == (ssize_t)head.size();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The stop flag is looked at between blocks, so stopping waits for at most the current
        // send and pause.
        while (open && !m_server.stopping() && std::chrono::steady_clock::now() < until) {
            // A partly sent block is fine, since the bytes are all the same and nobody counts
            // them.
            open = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
            if (pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        ::close(fd);
    }

    LoopbackServer m_server;
};

TEST(HttpClient, anEndlessBodyEndsAtTheDeadline)
{
    // Well under the size bound before the server would give up: only the deadline can end it.
    StreamingServer server("HTTP/1.1 200 OK\r\n\r\n", 1000, 10, 6);
    HttpClient client;
    // Data arrives every 10 ms, so a limit on each single read would not fire; the second has to
    // cover the whole exchange.
    client.setTimeout(1);
    ByteArray out;
    int64_t start = System::currentTimeMillis();
    EXPECT_THROW(client.get(server.url().c_str(), out), TimeoutException);
    EXPECT_LT(System::currentTimeMillis() - start, scaledMs(4000));
    // Even in its full 6 seconds the server sends at most about 600 blocks of 1000 bytes, well
    // below 1 MiB.
    EXPECT_LT(out.capacity(), 1 << 20);
}

class HttpClientOversizedBody : public ::testing::TestWithParam<const char*> {};

TEST_P(HttpClientOversizedBody, failsWithBoundedMemory)
{
    // Blocks of 64 KiB without a pause for up to 20 seconds. The client's timeout of 30 is longer,
    // so its deadline cannot be what ends the request.
    StreamingServer server(GetParam(), 1 << 16, 0, 20);
    HttpClient client;
    client.setTimeout(30);
    ByteArray out;
    EXPECT_THROW(client.get(server.url().c_str(), out), HttpClient::BodyTooLargeException);
    // Leaves room for a buffer that doubles as it grows, but not for one that follows the
    // announced length or the whole stream.
    EXPECT_LE(out.capacity(), 2 * (HttpClient::MAX_BUFFERED_BODY + 1));
}

// One body has no length and is only found too large while it grows; the other announces
// 2000000000 bytes in its head.
INSTANTIATE_TEST_SUITE_P(Heads, HttpClientOversizedBody,
                         ::testing::Values("HTTP/1.1 200 OK\r\n\r\n",
                                           "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n"));

TEST(HttpClient, streamModeHandsOverTheBodyAndRecoversFromAnUnreadOne)
{
    FakeServer server;
    server.reply(redirect(303, "/big"));
    server.reply(ok(std::string(5000, 'b')));
    server.reply(ok("small"));
    HttpClient client;
    // The redirect is followed before the stream is handed over, so body is that of /big.
    HttpInputStream& body = client.get(server.url("/start").c_str());
    char buffer[10];
    EXPECT_EQ(body.read(buffer, 10, 1000), 10);
    ByteArray out;
    // Leaves 4990 bytes of the body unread. The client gives up that connection and opens a second
    // one, and body must not be read after this call.
    client.get(server.url("/after").c_str(), out);
    EXPECT_EQ(text(out), "small");
    EXPECT_EQ(server.connections(), 2) << "the unread rest of a body must not become the next answer";
}
