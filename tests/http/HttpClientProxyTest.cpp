// The HTTP client's own requests through real proxies: squid as the web proxy, answering its
// Basic, Digest and NTLM challenges, and squid, danted and microsocks for the connections that
// ProxyClient opens. The origin is the Python peer of the client's tests.
#include "BodyText.h"
#include "ProxyPeers.h"
#include "ProxyTestTools.h"

#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gets s_peers, the running proxies and the Python origin, from its base and adds nothing to it.
class HttpClientWithProxies : public EveryProxySuite<PythonPeer> {};

} // namespace

TEST_F(HttpClientWithProxies, getsThroughEveryKindOfProxy)
{
    struct Case {
        const char* name;
        int port;
        int type;
        const char* user;
        // What the last request carried from the start, without a 407 first.
        const char* remembered;
    };
    // For CONNECT and SOCKS the proxy is dealt with while the connection is opened, so the request
    // that follows to the origin carries no Proxy-Authorization.
    const Case cases[] = {
        {"web proxy", s_peers->squid.port(SquidPeer::OPEN), PROXY_HTTP_WEB, "", ""},
        {"web proxy with Basic", s_peers->squid.port(SquidPeer::BASIC), PROXY_HTTP_WEB, "sam", "Basic "},
        {"web proxy with Digest", s_peers->squid.port(SquidPeer::DIGEST), PROXY_HTTP_WEB, "sam", "Digest "},
        // squid keeps an NTLM connection authenticated: later requests on it carry nothing.
        {"web proxy with NTLM", s_peers->squid.port(SquidPeer::NTLM), PROXY_HTTP_WEB, "sam", ""},
        {"web proxy offering all three", s_peers->squid.port(SquidPeer::ALL), PROXY_HTTP_WEB, "sam", ""},
        {"CONNECT with Digest", s_peers->squid.port(SquidPeer::DIGEST), PROXY_HTTPS, "sam", ""},
        {"SOCKS4", s_peers->dante.port(), PROXY_SOCKS4, "", ""},
        {"SOCKS5", s_peers->microsocks.port(), PROXY_SOCKS5, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        client.setProxy("127.0.0.1", c.port, c.type, c.user, s_peers->squid.password().c_str(), "");
        ByteArray out;
        // One client makes all the requests of a case, so those after the first depend on what it
        // kept from the first exchange. The short body after the long one would show leftovers in
        // out.
        for (int n : {100, 20000, 7}) {
            // Stops at the first failure, because out would then hold the body of an earlier size.
            ASSERT_EQ(outcomeOf([&] { client.get(s_peers->origin.url("/text?n=" + std::to_string(n)).c_str(), out); }), "ok")
                << n;
            EXPECT_EQ(text(out), pattern(n));
        }
        EXPECT_EQ(readAll(client.get(s_peers->origin.url("/text?n=5000").c_str())), pattern(5000));
        // Basic and Digest belong to each single request, so the last one must still carry the
        // header.
        EXPECT_TRUE(String(client.request().headers().get("Proxy-Authorization").text()).startsWith(c.remembered));
    }
}

TEST_F(HttpClientWithProxies, answersDigestWithTheRequestsMethodAndPath)
{
    HttpClient client;
    client.setProxy("127.0.0.1", s_peers->squid.port(SquidPeer::DIGEST), PROXY_HTTP_WEB, "sam", s_peers->squid.password().c_str(), "");
    ByteArray out;
    // Takes the challenge and uses the nonce for the first time; the post below then goes out with
    // count 2 and without a new 407.
    client.get(s_peers->origin.url("/text?n=3").c_str(), out);
    FormFields fields;
    fields["a"] = "1 2";
    client.post(s_peers->origin.url("/echo").c_str(), fields, out);
    EXPECT_EQ(text(out), "POST application/x-www-form-urlencoded\na=1+2");
    String value(client.request().headers().get("Proxy-Authorization").text());
    // The uri is the path alone, although the request line to a web proxy holds the whole URL.
    EXPECT_GE(value.indexOf("uri=\"/echo\""), 0) << value.c_str();
    EXPECT_GE(value.indexOf("nc=00000002"), 0) << value.c_str();
}

TEST_F(HttpClientWithProxies, refusedCredentialsAskForNewOnes)
{
    // Without a user the password plays no part: the client only reports which kind of credentials
    // the proxy wants.
    struct Case {
        SquidPeer::Port port;
        const char* user;
        bool rightPassword;
        const char* outcome;
    };
    // When all three schemes are offered, the outcome names NTLM.
    const Case cases[] = {
        {SquidPeer::BASIC, "", true, "basic required"},
        {SquidPeer::BASIC, "sam", false, "basic required"},
        {SquidPeer::DIGEST, "", true, "digest required"},
        {SquidPeer::DIGEST, "sam", false, "digest required"},
        {SquidPeer::NTLM, "", true, "ntlm required"},
        {SquidPeer::ALL, "", true, "ntlm required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.outcome) + " " + c.user);
        HttpClient client;
        // The prefix makes a password that surely differs from the right one.
        std::string password = c.rightPassword ? s_peers->squid.password() : "not" + s_peers->squid.password();
        client.setProxy("127.0.0.1", s_peers->squid.port(c.port), PROXY_HTTP_WEB, c.user, password.c_str(), "");
        ByteArray out;
        // outcomeOf turns the exception into a short text, so one table can cover the different
        // types.
        EXPECT_EQ(outcomeOf([&] { client.get(s_peers->origin.url("/text?n=3").c_str(), out); }), c.outcome);
    }
}
