// HTTP CONNECT against scripted proxies: the request bytes, the reading of the reply, the choice
// of scheme, the Basic, Digest and NTLM answers and where a kept answer may go.
#include "PeerProcess.h"
#include "ProxyTestTools.h"
#include "ScriptedProxy.h"

#include "http/DigestAuthentication.h"
#include "http/NTLMAuthChallenge.h"
#include "http/ProxyClient.h"

#include "base/Base64.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

namespace {

// A head without a body: what a script writes after it already belongs to the tunnel.
const std::string OK = "HTTP/1.0 200 Connection established\r\n\r\n";

// The headers are pasted in as they are, so each must bring its own line end. Content-Length
// follows the body (6 for "denied"), which lets a client that stays on the connection find the
// start of the next reply. close only announces the closing; the script has to end the connection
// itself.
std::string challenge407(const std::string& headers, const std::string& body = "denied", bool close = false)
{
    return "HTTP/1.1 407 Proxy Authentication Required\r\n" + headers + "Content-Length: "
           + std::to_string(body.size()) + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n" + body;
}

std::string connectOutcome(ProxyClient& client, int proxyPort, const char* target = "127.0.0.1")
{
    Socket socket;
    SocketCloser closer(socket);
    return outcomeOf([&] { client.connect(socket, target, 443, "127.0.0.1", proxyPort, PROXY_HTTPS); });
}

// The value of a header in an HTTP head.
std::string headerOf(const std::string& head, const std::string& name)
{
    // The leading line end keeps the name from matching in the request line or inside another
    // header's value. The match is case-sensitive, and a missing header gives the same empty
    // string as an empty one.
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return std::string();
    // Skips the line end, the colon and the blank, 2 + 1 + 1 characters around the name.
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
}

// The parameters of a Digest answer, quotes removed.
std::map<std::string, std::string> digestParameters(const std::string& value)
{
    // Walks the list from one name to the next. It expects what the client writes: a comma and one
    // blank between parameters, and no escaped quotes inside a value.
    std::map<std::string, std::string> out;
    size_t at = value.find(' ') + 1;
    while (at < value.size()) {
        size_t equals = value.find('=', at);
        std::string name = value.substr(at, equals - at);
        size_t end;
        std::string text;
        if (value[equals + 1] == '"') {
            // A quoted value ends at its closing quote, so commas inside it do not split it. After
            // ++end, end is at the comma, as in the unquoted branch, or at the end of the text.
            end = value.find('"', equals + 2);
            text = value.substr(equals + 2, end - equals - 2);
            ++end;
        } else {
            end = value.find(',', equals);
            text = value.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
        }
        out[name] = text;
        if (end == std::string::npos || end >= value.size())
            break;
        // Steps over the comma and the blank to the next name.
        at = end + 2;
    }
    return out;
}

// Hashes with the library's own md5Hex, so the expected responses test which parts are joined and
// in what order. The text passes as a C string and would end at a zero byte.
std::string md5(const std::string& text)
{
    return DigestAuthentication::md5Hex(String(text.c_str())).c_str();
}

} // namespace

TEST(ProxyClient, connectSendsOneRequestAndTakesNothingPastTheHead)
{
    // The first tunnelled bytes arrive with the reply head; they belong to the caller.
    ScriptedProxy proxy([](ScriptedConnection& c) {
        c.readHead();
        // Head and tunnel bytes go out in one write, so a client that read ahead in blocks would
        // swallow EARLY.
        c.write("HTTP/1.1 200 Connection established\r\nVia: test\r\n\r\nEARLY");
        c.echo();
    });
    ProxyClient client;
    RecordingListener listener;
    client.listener = &listener;
    Socket socket;
    client.connect(socket, "target.example", 8443, "127.0.0.1", proxy.port(), PROXY_HTTPS);
    char early[5];
    // Reads from the descriptor itself: the bytes must still be in the system's socket buffer, not
    // in one of the client's.
    ASSERT_EQ(SocketSystem::receive(socket.getDescriptor(), early, 5, scaledMs(kWaitMs)), 5);
    EXPECT_EQ(std::string(early, 5), "EARLY");
    EXPECT_TRUE(echoes(socket));
    socket.close();
    const std::string request = "CONNECT target.example:8443 HTTP/1.0\r\n\r\n";
    // Only the start is compared, because bytes sent through the tunnel may follow the request on
    // the same connection.
    EXPECT_EQ(proxy.received(0).substr(0, request.size()), request);
    // Comparing the events as one string makes a missing, repeated or reordered one fail.
    EXPECT_EQ(listener.events, "PpHh");
}

TEST(ProxyClient, connectFailuresNameTheirStep)
{
    struct Case {
        const char* reply;
        const char* outcome;
        const char* text;
    };
    // 200 and 204 both open the tunnel. A refusal by a proxy that did reply counts against the
    // host, while no reply at all counts against the proxy.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n", "ok", ""},
        {"HTTP/1.1 204 Fine\r\n\r\n", "ok", ""},
        {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "host", "Bad HTTP Proxy response code: 403"},
        {"", "proxy", "Exception while reading HTTPS Proxy response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ScriptedProxy proxy([&](ScriptedConnection& connection) {
            connection.readHead();
            connection.write(c.reply);
            connection.closedByPeer();
        });
        ProxyClient client;
        client.timeout = readTimeoutFor(c.text);
        EXPECT_EQ(connectOutcome(client, proxy.port()), c.outcome);
        EXPECT_EQ(client.errorText, c.text);
    }
    ProxyClient client;
    // Nothing should be listening on this port, so the connection itself fails. The outcome is
    // again "proxy", and only the text tells it from a reply that never came.
    EXPECT_EQ(connectOutcome(client, PeerProcess::freePort()), "proxy");
    EXPECT_EQ(client.errorText, "Cannot connect HTTPS Proxy");
}

TEST(ProxyClient, refusesTargetsThatWouldChangeTheRequest)
{
    ScriptedProxy proxy([](ScriptedConnection& c) { c.closedByPeer(); });
    // Each target holds a character that would break the CONNECT line apart; the first would even
    // add a header line of its own.
    for (const char* target : {"evil\r\nProxy-Authorization: Basic eDp5", "a b", "host\n", "tab\there"}) {
        ProxyClient client;
        EXPECT_EQ(connectOutcome(client, proxy.port(), target), "host") << target;
    }
    // The target is checked before the client connects, so the proxy sees no connection at all.
    EXPECT_EQ(proxy.connections(), 0);
}

TEST(ProxyClient, choosesTheStrongestSchemeOffered)
{
    struct Case {
        std::string headers;
        const char* outcome;
    };
    // Basic stands first in the rows that pair it with NTLM or Digest, so the order of the headers
    // cannot be what decides. Header and scheme names match in any case. Negotiate alone, or no
    // challenge header, gives "unknown required".
    const Case cases[] = {
        {"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n", "ntlm required"},
        {"Proxy-Authenticate: Basic realm=\"r\"\r\nProxy-Authenticate: NTLM\r\n", "ntlm required"},
        {"Proxy-Authenticate: Basic realm=\"r\"\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n",
         "digest required"},
        {"Proxy-Authenticate: bAsIc realm=\"r\"\r\n", "basic required"},
        {"proxy-authenticate: nTlM\r\n", "ntlm required"},
        {"Proxy-Authenticate: Negotiate\r\n", "unknown required"},
        {"", "unknown required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        ScriptedProxy proxy([&](ScriptedConnection& connection) {
            connection.readHead();
            connection.write(challenge407(c.headers));
            connection.closedByPeer();
        });
        ProxyClient client;
        EXPECT_EQ(connectOutcome(client, proxy.port()), c.outcome);
        EXPECT_EQ(client.errorText, "");
        // Nothing was answered: credentials are asked for first.
        EXPECT_EQ(proxy.connections(), 1);
    }
}

TEST(ProxyClient, basicAnswersOnANewConnectionAndIsKeptForThatProxyOnly)
{
    // Accepts whatever value comes in the header and challenges only its absence, so the recorded
    // heads show exactly when the client chose to send one. After the 407 it reads no second
    // request; the answer has to come on a new connection.
    auto script = [](ScriptedConnection& c) {
        std::string head = c.readHead();
        if (headerOf(head, "Proxy-Authorization").empty())
            c.write(challenge407("Proxy-Authenticate: Basic realm=\"r\"\r\n"));
        else
            c.write(OK);
        c.closedByPeer();
    };
    ScriptedProxy first(script);
    ScriptedProxy second(script);
    ProxyClient client;
    client.user = "a";
    client.password = "b";
    EXPECT_EQ(connectOutcome(client, first.port()), "ok");
    EXPECT_EQ(client.authorization, "Basic YTpi");
    // Another proxy gets no value meant for the first one; once it has accepted its own, that goes at once.
    EXPECT_EQ(connectOutcome(client, second.port()), "ok");
    EXPECT_EQ(connectOutcome(client, second.port()), "ok");
    // The first proxy sees a bare request and then the answer, two connections. The second sees
    // the same pair, then a third connection for the repeated connect, which carries the answer
    // from the start.
    ASSERT_EQ(first.connections(), 2);
    EXPECT_EQ(headerOf(first.received(0), "Proxy-Authorization"), "");
    EXPECT_EQ(headerOf(first.received(1), "Proxy-Authorization"), "Basic YTpi");
    ASSERT_EQ(second.connections(), 3);
    EXPECT_EQ(headerOf(second.received(0), "Proxy-Authorization"), "");
    EXPECT_EQ(headerOf(second.received(1), "Proxy-Authorization"), "Basic YTpi");
    EXPECT_EQ(headerOf(second.received(2), "Proxy-Authorization"), "Basic YTpi");

    // An empty password still leaves the colon: "a:" is encoded, not "a".
    ProxyClient empty;
    empty.user = "a";
    EXPECT_EQ(connectOutcome(empty, first.port()), "ok");
    EXPECT_EQ(empty.authorization, "Basic YTo=");
}

namespace {

// One challenge and what the answer to it must carry. An empty qop, algorithm or opaque means the
// parameter is expected to be absent or empty, as the parsed map gives an empty string for both.
struct DigestCase {
    const char* name;
    std::string challenge;
    bool closes;
    // The parameters the answer must carry (beside username, realm, nonce, uri, cnonce, response).
    const char* qop;
    const char* algorithm;
    const char* opaque;
};

class DigestAnswer : public ::testing::TestWithParam<DigestCase> {};

} // namespace

// Connects twice with one client: the first connect is challenged and answers, the second should
// answer at once from the kept challenge. Both answers are then taken apart and their response is
// computed again from the parameters they carry.
TEST_P(DigestAnswer, answersTheChallengeByTheRfc)
{
    const DigestCase& c = GetParam();
    // Written by the proxy's threads, read by the test.
    std::mutex answersLock;
    std::string answers[2];
    ScriptedProxy proxy([&](ScriptedConnection& connection) {
        // When the proxy keeps the connection open, the answer arrives as a second request on it,
        // so the script reads on. The client has to consume the body of the 407 first, or it would
        // take that for the next reply.
        for (;;) {
            std::string head = connection.readHead();
            if (head.empty())
                return;
            std::string value = headerOf(head, "Proxy-Authorization");
            if (value.empty()) {
                connection.write(challenge407("Proxy-Authenticate: " + c.challenge + "\r\n", "<html>no</html>", c.closes));
                if (c.closes)
                    return;
                continue;
            }
            {
                std::lock_guard<std::mutex> locked(answersLock);
                // The first answer fills slot 0 and the next one slot 1; requests without an
                // answer are not stored.
                answers[answers[0].empty() ? 0 : 1] = value;
            }
            connection.write(OK);
            connection.closedByPeer();
            return;
        }
    });
    ProxyClient client;
    client.user = "Mufasa";
    client.password = "Circle Of Life";
    ASSERT_EQ(connectOutcome(client, proxy.port()), "ok") << client.errorText.c_str();
    // The answer went on the connection of the 407 unless the proxy closed it.
    EXPECT_EQ(proxy.connections(), c.closes ? 2 : 1);
    ASSERT_EQ(connectOutcome(client, proxy.port()), "ok");
    std::lock_guard<std::mutex> locked(answersLock);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(answers[i]);
        std::map<std::string, std::string> p = digestParameters(answers[i]);
        EXPECT_EQ(p["username"], "Mufasa");
        EXPECT_EQ(p["realm"], "testrealm@host.com");
        EXPECT_EQ(p["nonce"], "dcd98b7102dd2f0e8b11d0f600bfb0c093");
        EXPECT_EQ(p["uri"], "/");
        EXPECT_EQ(p["qop"], c.qop);
        // The counter belongs to the nonce: 1 for the first use, 2 when the second connect uses
        // the same nonce again. A client that waited for a fresh challenge would start over at 1.
        EXPECT_EQ(p["nc"], i == 0 ? "00000001" : "00000002");
        EXPECT_EQ(p["algorithm"], c.algorithm);
        EXPECT_EQ(p["opaque"], c.opaque);
        EXPECT_EQ(p["cnonce"].size(), 32u);
        EXPECT_EQ(p["cnonce"].find_first_not_of("0123456789abcdef"), std::string::npos);
        std::string ha1 = md5("Mufasa:testrealm@host.com:Circle Of Life");
        // The session variant hashes the first hash again with the nonce and this answer's own
        // cnonce, so it differs between the two answers.
        if (std::string(c.algorithm) == "MD5-SESS")
            ha1 = md5(ha1 + ":" + p["nonce"] + ":" + p["cnonce"]);
        std::string a2 = "CONNECT:/";
        // auth-int also covers the body of the request, and a CONNECT has none, hence the hash of
        // the empty text.
        if (std::string(c.qop) == "auth-int")
            a2 += ":" + md5("");
        // Without a qop the response joins only the first hash, the nonce and the second hash;
        // with one, the counter, the cnonce and the qop go between them.
        std::string expected = std::string(c.qop).empty()
                                   ? md5(ha1 + ":" + p["nonce"] + ":" + md5(a2))
                                   : md5(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":" + c.qop + ":" + md5(a2));
        EXPECT_EQ(p["response"], expected);
    }
    // The nonce is reused, but the cnonce must be new for each answer.
    EXPECT_NE(digestParameters(answers[0])["cnonce"], digestParameters(answers[1])["cnonce"]);
}

// The rows differ in form as well as in content: auth is preferred when both kinds are offered,
// parameters come in another order, md5-Sess is answered in upper case, and noQop has no blanks
// after its commas. Two rows close after the 407, which moves the answer to a second connection.
// The row names become test names, so they have to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    ProxyClient, DigestAnswer,
    ::testing::Values(
        DigestCase{"qopAuthOpaque",
                   "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                   "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
                   false, "auth", "", "5ccc069c403ebaf9f0171e9517f40e41"},
        DigestCase{"authIntOnly", "Digest realm=\"testrealm@host.com\", qop=\"auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
                   false, "auth-int", "", ""},
        DigestCase{"sessionAlgorithm",
                   "Digest nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", algorithm=md5-Sess, realm=\"testrealm@host.com\", "
                   "qop=auth",
                   true, "auth", "MD5-SESS", ""},
        DigestCase{"noQop", "Digest realm=\"testrealm@host.com\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",algorithm=MD5", true,
                   "", "MD5", ""}),
    [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

TEST(ProxyClient, digestRefusesAnAlgorithmItCannotAnswer)
{
    ScriptedProxy proxy([](ScriptedConnection& c) {
        c.readHead();
        c.write(challenge407("Proxy-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n"));
        c.closedByPeer();
    });
    ProxyClient client;
    // With credentials set, the refusal can only come from the algorithm and not from a missing
    // user.
    client.user = "u";
    client.password = "secret";
    EXPECT_EQ(connectOutcome(client, proxy.port()), "proxy");
    EXPECT_EQ(client.errorText, "Digest HTTP Proxy Authentication: unsupported algorithm");
    // One connection with the bare request: the client gives up before it sends anything made from
    // the password.
    ASSERT_EQ(proxy.connections(), 1);
    EXPECT_EQ(proxy.received(0), "CONNECT 127.0.0.1:443 HTTP/1.0\r\n\r\n");
}

TEST(DigestAuthentication, parsesQuotedCommasAndEscapes)
{
    DigestAuthentication digest;
    // A comma inside quotes does not split, a backslash frees the quote after it, and a value
    // keeps its own equals signs. The word without an equals sign is skipped, and the second realm
    // does not replace the first.
    digest.setChallenge("Digest realm=\"a, \\\"b\\\"\", stray, nonce=\"x=y==\", qop=\"auth-int, auth\", opaque=o,"
                        " REALM=\"ignored\"");
    EXPECT_EQ(digest.realm(), "a, \"b\"");
    EXPECT_EQ(digest.nonce(), "x=y==");
    EXPECT_EQ(digest.qop(), "auth");
    EXPECT_EQ(digest.opaque(), "o");
    EXPECT_TRUE(digest.isSupported());
    // A user name cannot end its quotes early.
    String value = digest.answer("m\"x", "p", "GET", "/", false);
    // The realm was stored without its backslashes, so they must be put back here. rfind with
    // position 0 tests for a prefix, which leaves out the cnonce that changes with each answer.
    EXPECT_EQ(std::string(value.c_str()).rfind("Digest username=\"m\\\"x\", realm=\"a, \\\"b\\\"\", nonce=\"x=y==\"", 0), 0u)
        << value.c_str();
}

// The first 407 makes the client reconnect with its opening NTLM message. The same bare 407 then
// comes back without the challenge data it needs, so the connect fails. Had the client replied
// anyway, the script's OK would have turned the outcome into "ok".
TEST(ProxyClient, ntlmSendsTheDomainTextAndFailsWithoutAChallenge)
{
    ScriptedProxy proxy([](ScriptedConnection& c) {
        c.readHead();
        c.write(challenge407("Proxy-Authenticate: NTLM\r\n"));
        c.readHead();
        c.write(OK);
        c.closedByPeer();
    });
    ProxyClient client;
    client.user = "bob";
    client.password = "pw";
    EXPECT_EQ(connectOutcome(client, proxy.port()), "failed");
    ASSERT_EQ(proxy.connections(), 2);
    std::string head = proxy.received(1);
    // NTLM authenticates a connection and not a single request, so its messages have to stay on
    // one.
    EXPECT_EQ(headerOf(head, "Proxy-Connection"), "Keep-Alive");
    std::string value = headerOf(head, "Proxy-Authorization");
    ASSERT_EQ(value.rfind("NTLM ", 0), 0u);
    ByteArray message;
    Base64::decode(value.substr(5).c_str(), message);
    std::string bytes(message.data(), message.size());
    // The signature's eighth byte is a zero, so both strings are built with explicit lengths.
    EXPECT_EQ(bytes.substr(0, 8), std::string("NTLMSSP\0", 8));
    // Without a domain, the user name, upper-cased, stands for it.
    EXPECT_NE(bytes.find("BOB"), std::string::npos);
}

TEST(ProxyClient, automaticTriesConnectThenSocks5ThenSocks4)
{
    // A proxy that speaks only SOCKS4: the CONNECT and the SOCKS5 greeting are turned away.
    ScriptedProxy proxy([](ScriptedConnection& c) {
        // One byte tells the protocols apart: C for CONNECT, 5 for SOCKS5, 4 for SOCKS4. A 5
        // matches neither branch, so the script ends without a reply.
        std::string first = c.read(1);
        if (first == "C") {
            c.readHead();
            c.write("HTTP/1.0 400 Bad Request\r\n\r\n");
        } else if (first == "\x04") {
            // A SOCKS4 request with an empty user is 9 bytes: the version already read, then
            // command, port, address and the closing zero.
            c.read(8);
            // 0x5a in the second byte means granted. The length is given because the reply begins
            // with a zero byte.
            c.write(std::string("\0\x5a\0\0\0\0\0\0", 8));
            c.echo();
        }
    });
    ProxyClient client;
    client.timeout = readTimeoutFor("");
    Socket socket;
    SocketCloser closer(socket);
    client.connect(socket, "127.0.0.1", 80, "127.0.0.1", proxy.port(), PROXY_AUTOMATIC);
    EXPECT_TRUE(echoes(socket));
    // The client records the protocol that worked in place of PROXY_AUTOMATIC.
    EXPECT_EQ(client.type, PROXY_SOCKS4);
    socket.close();
    ASSERT_EQ(proxy.connections(), 3);
    EXPECT_EQ(proxy.received(0)[0], 'C');
    EXPECT_EQ(proxy.received(1)[0], '\x05');
    EXPECT_EQ(proxy.received(2)[0], '\x04');
}

TEST(NTLMAuthChallenge, keepsItsBufferForAMessageThatDoesNotFit)
{
    NTLMAuthChallenge challenge;
    String tooLong;
    // Decodes to one byte more than the buffer holds. Nothing may be stored, not even the part
    // that would fit, so received and the message type stay 0.
    Base64::encode(std::string(NTLMAuthChallenge::BUFFER_BYTES + 1, 'x').c_str(), tooLong);
    challenge.fromBase64(tooLong.c_str());
    EXPECT_EQ(challenge.received(), 0);
    EXPECT_EQ(challenge.message()->msgType, 0u);
    // The header alone, 48 bytes, is 64 characters of Base64.
    EXPECT_EQ(challenge.toBase64().length(), 64);

    // A domain field that points past the bytes received does not fit; one within them does.
    std::string message("NTLMSSP\0\x02\0\0\0", 12);
    // The domain field starts at byte 12: length 4, space 4, then an offset far past the end that
    // would be negative as a signed 32-bit number. The 28 zeros fill the header to 48 bytes, and
    // CORP takes bytes 48 to 51.
    message += std::string("\x04\0\x04\0\xee\xee\xee\xee", 8) + std::string(28, '\0') + "CORP";
    challenge.setBytes(message.data(), (int)message.size());
    EXPECT_FALSE(challenge.domainFieldFits());
    // Bytes 16 to 19 are the offset, low byte first. 0x30 is 48, and 48 + 4 is exactly the 52
    // bytes received, the last position that still fits.
    message.replace(16, 4, std::string("\x30\0\0\0", 4));
    challenge.setBytes(message.data(), (int)message.size());
    EXPECT_TRUE(challenge.domainFieldFits());
}
