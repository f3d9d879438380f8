// The encrypted web-service exchange against the service fixture's fake web service, which
// derives the key, reads the bodies and writes the replies from the protocol alone; and once
// through squid as the web proxy.
#include "ServiceFixture.h"

#include "session/SecureWebClient.h"
#include "tests/http/ProxyPeers.h"

#include "base/MD5.h"
#include "base/String.h"
#include "base/XMLItem.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const char* const PASSWORD_DIGEST = "5EBE2294ECD0E0F08EAB7690D2A6EE69"; // MD5 of "secret"

ByteArray bytesOf(const std::string& text)
{
    ByteArray out;
    out.setRange(0, text.data(), (int)text.size());
    return out;
}

std::string textOf(const ByteArray& bytes)
{
    return std::string(bytes.data() ? bytes.data() : "", (size_t)bytes.size());
}

// Not XML, with zero bytes inside, so the service answers it with its own bytes.
std::string rawBody(int length)
{
    std::string out;
    for (int i = 0; i < length; ++i)
        out += (char)(i % 7 == 3 ? 0 : 'a' + i % 26);
    return out;
}

// What a call threw: "ok", or the most derived of the kinds the client can throw.
std::string outcomeOf(const std::function<void()>& call)
{
    try {
        call();
        return "ok";
    } catch (const SecureWebClient::DowngradeException&) {
        return "downgrade";
    } catch (const HttpClient::BadResponseException&) {
        return "bad response";
    } catch (const TimeoutException&) {
        return "timeout";
    } catch (const SocketException&) {
        return "socket";
    } catch (const Exception&) {
        return "exception";
    }
}

class WebServiceSuite : public PeerSuite<ServiceFixture> {
protected:
    void SetUp() override { restart(); }
    // An empty log and the one account, whose digest may be another. The wire tests post bodies
    // that are not XML and read them back: the service would refuse them as a wrong password.
    void restart(const char* digest = PASSWORD_DIGEST)
    {
        s_peers->reset();
        m_uid = toHexUnicode(QStringLiteral("sam")).c_str();
        s_peers->set("account:" + m_uid, digest);
        s_peers->set("wrong_digest", "400");
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(s_peers->port("web")) + "/ws"; }
    // An account's client, as the create request uses it, or a join's without uid and key text.
    void configure(SecureWebClient& client, bool account)
    {
        client.setUrl(url().c_str());
        client.setUid(account ? m_uid.c_str() : "");
        client.setKeyText(account ? PASSWORD_DIGEST : "");
    }

    std::string m_uid;
};

} // namespace

TEST(SecureWebClientKey, derivesTwoDigestsOfTheRandomKeyHalves)
{
    ByteArray random;
    for (int i = 0; i < 32; ++i)
        random.add((char)i);
    ByteArray key;
    SecureWebClient::deriveKey(random, String(PASSWORD_DIGEST), key);
    String hex;
    String::hexFromBytes(key, hex);
    EXPECT_STREQ(hex.c_str(), "3c4227fd7c7e79d3a889de13c64a1c5af72978da47d83b9555d88312a700cbf0");
    EXPECT_STREQ(MD5::digestText("secret", true).c_str(), "5ebe2294ecd0e0f08eab7690d2a6ee69");

    random.setSize(20);
    EXPECT_EQ(outcomeOf([&] { SecureWebClient::deriveKey(random, String(PASSWORD_DIGEST), key); }), "exception");
}

TEST_F(WebServiceSuite, bodiesCarryTheLengthWordAndWholeBlocks)
{
    struct Case {
        int plain;
        int wire;
    };
    const Case cases[] = {{0, 4}, {1, 20}, {15, 20}, {16, 20}, {17, 36}, {32, 36}, {5000, 4 + 5008}};
    for (bool account : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.plain) + (account ? " account" : " join"));
            restart();
            SecureWebClient client;
            configure(client, account);
            ByteArray reply = bytesOf("left over");
            client.post(bytesOf(rawBody(c.plain)), reply);
            // The service answers the plain bytes: decrypted and cut to the length word here.
            EXPECT_EQ(textOf(reply), rawBody(c.plain));
            std::string log = s_peers->log();
            EXPECT_NE(log.find("web: key uid=" + std::string(account ? m_uid : "") + " bytes=32"), std::string::npos)
                << log;
            EXPECT_NE(log.find("content_type=application/octet-stream body_length=" + std::to_string(c.wire) + "\n"),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find("web: plain_length=" + std::to_string(c.plain) + "\n"), std::string::npos) << log;
            // The key text itself never travels.
            EXPECT_EQ(log.find(PASSWORD_DIGEST), std::string::npos);
            EXPECT_EQ(log.find("refused"), std::string::npos) << log;
        }
    }
}

TEST_F(WebServiceSuite, everyPostHasItsOwnKeyRequestAndCookie)
{
    SecureWebClient client;
    configure(client, true);
    for (const char* body : {"first body", "second, longer body of the same client"}) {
        ByteArray reply;
        client.post(bytesOf(body), reply);
        EXPECT_EQ(textOf(reply), body);
    }
    std::string log = s_peers->log();
    EXPECT_EQ(countOf(log, "web: GET query=cmd=GET_RANDOM_KEY&uid=" + m_uid + " "), 2) << log;
    EXPECT_EQ(countOf(log, "web: key uid="), 2);
    EXPECT_EQ(countOf(log, "web: POST query= cookies=WSKEY="), 2) << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    // The key request goes without the POST's content type.
    EXPECT_EQ(countOf(log, "content_type=application/octet-stream"), 2);
}

TEST_F(WebServiceSuite, postXmlSendsTheIndentedFormAndParsesTheReply)
{
    SecureWebClient client;
    configure(client, false);
    XMLItem request;
    request.children.add(new XMLItem("cmd", "ECHO"));
    request.children.add(new XMLItem("protocol_version", "4.0"));
    XMLItem* nested = new XMLItem("sender");
    nested->children.add(new XMLItem("name", toHexUnicode(QString::fromUtf8("J\xc3\xbcrgen")).c_str()));
    request.children.add(nested);
    XMLItem reply;
    reply.children.add(new XMLItem("stale"));
    client.postXml(request, reply);

    EXPECT_EQ(reply.child("cmd").text, "ECHO");
    EXPECT_EQ(reply.child("protocol_version").text, "4.0");
    EXPECT_EQ(reply.child("sender").child("name").text, toHexUnicode(QString::fromUtf8("J\xc3\xbcrgen")));
    EXPECT_EQ(reply.findChild("stale"), -1);
    std::string log = s_peers->log();
    EXPECT_NE(log.find("web: xml=<xml cmd=\"ECHO\" protocol_version=\"4.0\"><sender name=\"004A00FC007200670065006E\"/></xml>"),
              std::string::npos)
        << log;
    // The indented form went out, not the compact one.
    String indented = request.toText(0, true);
    ASSERT_NE(indented.indexOf("\n\t<cmd>"), -1);
    EXPECT_NE(log.find("web: plain_length=" + std::to_string(indented.length()) + "\n"), std::string::npos) << log;
}

TEST_F(WebServiceSuite, plainExchangeOnlyWithoutAKeyText)
{
    s_peers->set("web_key_length", "0");
    SecureWebClient join;
    configure(join, false);
    ByteArray reply;
    join.post(bytesOf(rawBody(17)), reply);
    EXPECT_EQ(textOf(reply), rawBody(17));
    std::string log = s_peers->log();
    EXPECT_NE(log.find("content_type= body_length=17\n"), std::string::npos) << log;

    // With the account's digest as key text the client refuses to go on in clear.
    restart();
    s_peers->set("web_key_length", "0");
    SecureWebClient create;
    configure(create, true);
    XMLItem answer;
    XMLItem request;
    request.children.add(new XMLItem("session_password", "0070"));
    EXPECT_EQ(outcomeOf([&] { create.postXml(request, answer); }), "downgrade");
    log = s_peers->log();
    EXPECT_NE(log.find("web: key uid=" + m_uid + " bytes=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("web: POST"), std::string::npos) << log;
}

TEST_F(WebServiceSuite, failuresBeforeAndAfterThePost)
{
    struct Case {
        const char* what;
        const char* switchName;
        const char* value;
        const char* outcome;
        bool posted;
    };
    const Case cases[] = {
        {"16-byte key", "web_key_length", "16", "exception", false},
        {"31-byte key", "web_key_length", "31", "exception", false},
        {"33-byte key", "web_key_length", "33", "exception", false},
        {"key request 404", "web_key_status", "404", "bad response", false},
        {"key request 500", "web_key_status", "500", "bad response", false},
        {"POST 404", "web_post_status", "404", "bad response", true},
        {"POST 500", "web_post_status", "500", "bad response", true},
        {"length word past the data", "web_reply", "past", "bad response", true},
        {"reply under 4 bytes", "web_reply", "short", "bad response", true},
        {"reply not whole blocks", "web_reply", "partial", "bad response", true},
        // The service holds the account's digest under another name: it cannot read the body.
        {"other key text", nullptr, nullptr, "bad response", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart(c.switchName ? PASSWORD_DIGEST : "0123456789ABCDEF0123456789ABCDEF");
        if (c.switchName)
            s_peers->set(c.switchName, c.value);
        SecureWebClient client;
        configure(client, true);
        ByteArray reply = bytesOf("left over");
        XMLItem answer;
        answer.children.add(new XMLItem("stale"));
        XMLItem request;
        request.children.add(new XMLItem("cmd", "ECHO"));
        EXPECT_EQ(outcomeOf([&] { client.postXml(request, answer); }), c.outcome);
        // The reply element is cleared even though the post failed.
        EXPECT_EQ(answer.name, "xml");
        EXPECT_TRUE(answer.text.isEmpty());
        EXPECT_EQ(answer.children.size(), 0);
        EXPECT_EQ(outcomeOf([&] { client.post(bytesOf("body"), reply); }), c.outcome);
        EXPECT_EQ(reply.size(), 0);
        std::string log = s_peers->log();
        EXPECT_EQ(countOf(log, "web: POST"), c.posted ? 2 : 0) << log;
    }
}

TEST_F(WebServiceSuite, aServiceThatNeverAnswersTimesOut)
{
    // Bounded unless the owner says otherwise, in both constructors.
    EXPECT_EQ(SecureWebClient().timeout(), SecureWebClient::DEFAULT_TIMEOUT);
    EXPECT_EQ(SecureWebClient("http://127.0.0.1/", "", "").timeout(), SecureWebClient::DEFAULT_TIMEOUT);
    EXPECT_GT(SecureWebClient::DEFAULT_TIMEOUT, 0);
    for (const char* which : {"key", "post"}) {
        SCOPED_TRACE(which);
        restart();
        s_peers->set("web_silent", which);
        SecureWebClient client;
        configure(client, true);
        client.setTimeout(1);
        ByteArray reply;
        EXPECT_EQ(outcomeOf([&] { client.post(bytesOf("body"), reply); }), "timeout");
        EXPECT_EQ(countOf(s_peers->log(), "web: POST"), std::string(which) == "post" ? 1 : 0);
    }
}

namespace {

struct SquidAndService {
    ServiceFixture service;
    SquidPeer squid;
};

class WebServiceThroughSquid : public PeerSuite<SquidAndService> {};

} // namespace

TEST_F(WebServiceThroughSquid, roundTripKeepsTheAbsoluteFormAndTheCookie)
{
    ASSERT_NE(s_peers->squid.port(SquidPeer::WEB), 0) << "squid did not start";
    std::string url = "http://127.0.0.1:" + std::to_string(s_peers->service.port("web")) + "/ws";
    std::string uid = toHexUnicode(QStringLiteral("sam")).c_str();
    // Once through the proxy setter, once through a proxy setting text ("W": the web proxy).
    const std::string settings = "127.0.0.1 " + std::to_string(s_peers->squid.port(SquidPeer::WEB)) + " W";
    for (bool fromText : {false, true}) {
        SCOPED_TRACE(fromText ? "setting text" : "setter");
        s_peers->service.reset();
        s_peers->service.set("account:" + uid, PASSWORD_DIGEST);
        SecureWebClient client;
        client.setUrl(url.c_str());
        client.setUid(uid.c_str());
        client.setKeyText(PASSWORD_DIGEST);
        if (fromText) {
            EXPECT_FALSE(client.setProxySettings("127.0.0.1 0 W", 0));
            ASSERT_TRUE(client.setProxySettings(settings.c_str(), 0));
        } else {
            client.setProxy("127.0.0.1", s_peers->squid.port(SquidPeer::WEB), PROXY_HTTP_WEB, "", "", "");
        }
        XMLItem request;
        request.children.add(new XMLItem("cmd", "ECHO"));
        request.children.add(new XMLItem("uid", uid.c_str()));
        XMLItem reply;
        client.postXml(request, reply);
        EXPECT_EQ(reply.child("uid").text, uid.c_str());

        std::string log = s_peers->service.log();
        EXPECT_EQ(log.find("refused"), std::string::npos) << log;
        // Both requests came through squid, the POST with the cookie of the key reply.
        EXPECT_EQ(countOf(log, "squid"), 2) << log;
        EXPECT_EQ(countOf(log, "web: POST query= cookies=WSKEY="), 1) << log;
    }
    std::string access = s_peers->squid.accessLog();
    EXPECT_NE(access.find("GET " + url), std::string::npos) << access;
    EXPECT_NE(access.find("POST " + url), std::string::npos) << access;
}
