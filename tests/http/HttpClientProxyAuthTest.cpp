// The HTTP client's answers to a web proxy's 407, against a scripted proxy: when the
// Proxy-Authorization goes out, what a Digest answer holds, and the failures.
#include "BodyText.h"
#include "FakeServer.h"

#include "http/DigestAuthentication.h"
#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The page has a Content-Length, so the client can read past it and send its answer on the same
// connection.
std::string challenge(const std::string& value)
{
    const std::string body = "<html>who are you?</html>";
    return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " + value
           + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Returns the header's value from a raw request, or an empty string without the header. The 23
// skipped characters are the line break, the name and the colon with its space.
std::string proxyAuthorization(const std::string& raw)
{
    size_t at = raw.find("\r\nProxy-Authorization: ");
    if (at == std::string::npos)
        return std::string();
    at += 23;
    return raw.substr(at, raw.find("\r\n", at) - at);
}

// Reads one parameter of a Digest value. A quoted value runs to its closing quote, so a comma
// inside it does no harm; an unquoted one runs to the next comma or, when there is none, to the
// end.
std::string parameter(const std::string& value, const std::string& name)
{
    size_t at = value.find(name + "=");
    if (at == std::string::npos)
        return "(none)";
    at += name.size() + 1;
    if (value[at] == '"')
        return value.substr(at + 1, value.find('"', at + 1) - at - 1);
    return value.substr(at, value.find(',', at) - at);
}

// Goes through a C string, so text must not contain a zero byte. The result is copied into the
// std::string before the temporary String is gone.
std::string md5(const std::string& text)
{
    return DigestAuthentication::md5Hex(String(text.c_str())).c_str();
}

class HttpClientProxyAuthentication : public ::testing::Test {
protected:
    // The password is p for each user, which makes the Basic token of user u the base64 of u:p,
    // dTpw.
    void useProxy(const char* user) { client.setProxy("127.0.0.1", proxy.port(), PROXY_HTTP_WEB, user, "p", ""); }

    FakeServer proxy;
    HttpClient client;
    ByteArray out;
};

} // namespace

TEST_F(HttpClientProxyAuthentication, basicIsSentAgainAndRemembered)
{
    // The first get uses up two replies, the challenge and the answer to the resend; the second
    // get uses one because it carries the credentials from the start.
    proxy.reply(challenge("Basic realm=\"r\""));
    proxy.reply(ok("one"));
    proxy.reply(ok("two"));
    useProxy("u");
    client.get("http://origin.example/a", out);
    EXPECT_EQ(text(out), "one");
    client.get("http://origin.example/b", out);
    EXPECT_EQ(text(out), "two");
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(proxyAuthorization(requests[0].raw), "");
    EXPECT_EQ(proxyAuthorization(requests[1].raw), "Basic dTpw");
    EXPECT_EQ(proxyAuthorization(requests[2].raw), "Basic dTpw");
    // The 407 body was read, so the resend went on the same connection.
    EXPECT_EQ(requests[1].connection, requests[0].connection);
}

// With a user the client answers the challenge once, and a second challenge means the credentials
// were refused: 2 requests. Without a user there is nothing to answer with, so it gives up after 1
// and the second reply stays unused.
TEST_F(HttpClientProxyAuthentication, rejectedOrMissingCredentialsAskForNew)
{
    struct Case {
        const char* user;
        std::string challenge;
        int requests;
    };
    const Case cases[] = {
        {"u", "Basic realm=\"r\"", 2},
        {"u", "Digest realm=\"r\", nonce=\"n\"", 2},
        {"", "Basic realm=\"r\"", 1},
        {"", "Digest realm=\"r\", nonce=\"n\"", 1},
        {"", "NTLM", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.challenge + " " + c.user);
        // A server and a client for each case, so that no remembered challenge or unused reply
        // reaches the next one.
        FakeServer server;
        server.reply(challenge(c.challenge));
        server.reply(challenge(c.challenge));
        HttpClient client;
        client.setProxy("127.0.0.1", server.port(), PROXY_HTTP_WEB, c.user, "p", "");
        ByteArray out;
        EXPECT_THROW(client.get("http://origin.example/", out), ProxyClient::ProxyAuthenticationRequiredException);
        EXPECT_EQ((int)server.requests().size(), c.requests);
    }
}

TEST_F(HttpClientProxyAuthentication, digestAnswersWithTheRequestsMethodAndPath)
{
    // Four requests follow: the post without credentials, the post answering n1, the get that
    // reuses n1 and is told it is stale, and the get answering n2.
    proxy.reply(challenge("Digest realm=\"r\", nonce=\"n1\", qop=\"auth-int\", algorithm=MD5-sess"));
    proxy.reply(ok("one"));
    // The next request's answer to the kept challenge is stale: a new challenge is answered.
    proxy.reply(challenge("Digest realm=\"r\", nonce=\"n2\", opaque=\"o\", stale=true"));
    proxy.reply(ok("two"));
    useProxy("u");
    FormFields fields;
    fields["x"] = "1";
    client.post("http://origin.example/form?q=1", fields, out);
    client.get("http://origin.example/next", out);
    EXPECT_EQ(text(out), "two");
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 4u);

    std::string first = proxyAuthorization(requests[1].raw);
    EXPECT_EQ(parameter(first, "uri"), "/form?q=1");
    EXPECT_EQ(parameter(first, "algorithm"), "MD5-SESS");
    // The challenge had no opaque, so the answer must not make one up.
    EXPECT_EQ(parameter(first, "opaque"), "(none)");
    EXPECT_EQ(parameter(first, "nc"), "00000001");
    std::string cnonce = parameter(first, "cnonce");
    // With MD5-sess the hash of user, realm and password is hashed again with the nonce and the
    // cnonce, so the expected value needs the cnonce that the client sent.
    std::string ha1 = md5(md5("u:r:p") + ":n1:" + cnonce);
    std::string ha2 = md5("POST:/form?q=1:" + md5(""));
    EXPECT_EQ(parameter(first, "response"), md5(ha1 + ":n1:00000001:" + cnonce + ":auth-int:" + ha2));

    std::string again = proxyAuthorization(requests[2].raw);
    EXPECT_EQ(parameter(again, "nonce"), "n1");
    // The count goes up with each use of the same nonce, while the cnonce is a new one each time.
    EXPECT_EQ(parameter(again, "nc"), "00000002");
    EXPECT_EQ(parameter(again, "uri"), "/next");
    EXPECT_NE(parameter(again, "cnonce"), cnonce);

    std::string renewed = proxyAuthorization(requests[3].raw);
    // In contrast to a plain second 407, stale=true is no refusal of the credentials: the client
    // answers again with the new nonce, and the count starts over at 1.
    EXPECT_EQ(parameter(renewed, "nonce"), "n2");
    EXPECT_EQ(parameter(renewed, "nc"), "00000001");
    EXPECT_EQ(parameter(renewed, "opaque"), "o");
    EXPECT_EQ(parameter(renewed, "algorithm"), "(none)");
    // This challenge offers no qop, so the response is the short form without count and cnonce,
    // and no algorithm is sent back.
    EXPECT_EQ(parameter(renewed, "response"),
              md5(md5("u:r:p") + ":n2:" + md5("GET:/next")));
}

TEST_F(HttpClientProxyAuthentication, failsWhatCannotBeAnswered)
{
    // With failed set the exact failure of an authentication is expected. Otherwise ProxyException
    // is enough: the client has no answer for SHA-512-256 or Negotiate, and the queued ok must not
    // turn into a success.
    struct Case {
        std::string first;
        std::string second;
        bool failed;
    };
    const Case cases[] = {
        // An NTLM proxy that lets the type-1 request through has not authenticated anyone.
        {challenge("NTLM"), ok("x"), true},
        {challenge("NTLM"), challenge("NTLM"), true},
        {challenge("Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256"), ok("x"), false},
        {challenge("Negotiate"), ok("x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        FakeServer server;
        server.reply(c.first);
        server.reply(c.second);
        HttpClient client;
        client.setProxy("127.0.0.1", server.port(), PROXY_HTTP_WEB, "u", "secret", "");
        ByteArray out;
        if (c.failed)
            EXPECT_THROW(client.get("http://origin.example/", out), ProxyClient::ProxyAuthenticationFailedException);
        else
            EXPECT_THROW(client.get("http://origin.example/", out), ProxyClient::ProxyException);
    }
}
