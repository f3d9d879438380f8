// SOCKS4, SOCKS4a and SOCKS5 byte exchanges against scripted proxies, the refusals of what a
// length byte cannot carry, the dispatch by type and the settings text.
#include "EchoServer.h"
#include "PeerProcess.h"
#include "ProxyTestTools.h"
#include "ScriptedProxy.h"

#include "http/ProxyClient.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

// Runs ProxyClient against scripted proxies and checks three things: the bytes it sends, the
// exception class and errorText it ends with, and what it relays afterwards. Expected messages are
// spelled out as numbers through bytes and portBytes, while connectThrough turns a connect attempt
// into a comparable Outcome. The reply tables feed parameterized tests whose script lambdas play
// the proxy: they read exactly as many bytes as the client should send at that step, then write
// the row's answer. Tests that inspect the recorded bytes close the client socket first. The last
// tests need no scripted proxy: they cover unknown types, direct connections and the parsing of
// settings text.
std::string bytes(std::initializer_list<int> values)
{
    // The string carries its own length, so zero bytes stay in the message. Values above 127, such
    // as 255, keep their bit pattern through the cast.
    std::string out;
    for (int v : values)
        out += (char)v;
    return out;
}

// High byte first, as SOCKS sends ports: 443 is 0x01BB and gives the bytes 1 and 187.
std::string portBytes(int port)
{
    return bytes({(port >> 8) & 0xFF, port & 0xFF});
}

// What a connect ended with: "ok" or the exception's class, and errorText.
struct Outcome {
    std::string result;
    std::string text;
};

// Turns a connect that may throw into two plain strings, so that a table row can be compared with
// it. The proxy is reached on the loopback address, hence only its port is passed.
Outcome connectThrough(ProxyClient& client, Socket& socket, const char* host, int port, int proxyPort, int type)
{
    // The connect has to end before errorText is read, since the text belongs to this attempt.
    std::string result = outcomeOf([&] { client.connect(socket, host, port, "127.0.0.1", proxyPort, type); });
    return Outcome{result, client.errorText.c_str()};
}

struct Socks4Case {
    const char* name;
    // The raw answer, normally eight bytes. An empty or shorter one leaves the client waiting
    // until its timeout.
    std::string reply;
    const char* result;
    const char* text;
};

class Socks4Reply : public ::testing::TestWithParam<Socks4Case> {};

} // namespace

TEST(ProxyClient, socks4SendsTheAddressAndUserAndRelays)
{
    ScriptedProxy proxy([](ScriptedConnection& c) {
        // Eight fixed bytes, then "bob" with its terminating zero.
        c.read(8 + 4);
        // A SOCKS4 reply starts with 0, not with the request's version 4; code 90 grants the
        // request.
        c.write(bytes({0, 90, 0, 0, 0, 0, 0, 0}));
        c.echo();
    });
    ProxyClient client;
    client.user = "bob";
    RecordingListener listener;
    client.listener = &listener;
    Socket socket;
    // Port 4660 is 0x1234, so its two bytes differ and a swapped order would fail the comparison
    // below.
    client.connect(socket, "127.0.0.1", 4660, "127.0.0.1", proxy.port(), PROXY_SOCKS4);
    EXPECT_TRUE(echoes(socket));
    socket.close();
    // The request is 8 + 3 + 1 = 12 bytes long; the cut keeps relayed data out of the comparison.
    EXPECT_EQ(proxy.received(0).substr(0, 12), bytes({4, 1, 0x12, 0x34, 127, 0, 0, 1}) + "bob" + bytes({0}));
    EXPECT_EQ(listener.events, "PpHh");
    EXPECT_EQ(client.type, PROXY_SOCKS4);
}

TEST(ProxyClient, socks4aSendsANameThatDoesNotResolveLocally)
{
    // Digits and dots that are no address never reach the resolver, so the test stays off the network.
    const std::string name = "999.0.0.1";
    ScriptedProxy proxy([&](ScriptedConnection& c) {
        // Eight fixed bytes, the lone terminator of the empty user, nine characters of name and
        // the name's own terminator: 19 bytes.
        c.read(8 + 1 + name.size() + 1);
        c.write(bytes({0, 90, 0, 0, 0, 0, 0, 0}));
        c.echo();
    });
    ProxyClient client;
    Socket socket;
    client.connect(socket, name.c_str(), 80, "127.0.0.1", proxy.port(), PROXY_SOCKS4);
    EXPECT_TRUE(echoes(socket));
    socket.close();
    EXPECT_EQ(proxy.received(0).substr(0, 8 + 1 + name.size() + 1),
              bytes({4, 1, 0, 80, 0, 0, 0, 255, 0}) + name + bytes({0}));
}

TEST_P(Socks4Reply, mapsTheReplyToItsException)
{
    const Socks4Case& c = GetParam();
    ScriptedProxy proxy([&](ScriptedConnection& connection) {
        // Eight fixed bytes plus the terminator of the empty user name.
        connection.read(9);
        connection.write(c.reply);
        // The rows "silent" and "cutShort" expect a timeout, so the proxy must not hang up before
        // the client gives up.
        connection.closedByPeer();
    });
    ProxyClient client;
    // The timeout is picked by the expected text, so rows that have to run into it can get a
    // different value from rows that are answered.
    client.timeout = readTimeoutFor(c.text);
    Socket socket;
    SocketCloser closer(socket);
    Outcome outcome = connectThrough(client, socket, "127.0.0.1", 80, proxy.port(), PROXY_SOCKS4);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.text, c.text);
}

// Code 92 ends as a "host" failure while 91 and 93 end as "proxy", so callers can tell them apart
// by class. In "badVersion" the code 90 would grant the request, but the wrong first byte decides.
// "cutShort" already contains that 90 as well, yet three of eight bytes are not accepted as a
// reply. The row names become test names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    ProxyClient, Socks4Reply,
    ::testing::Values(
        Socks4Case{"rejected", bytes({0, 91, 0, 0, 0, 0, 0, 0}), "proxy", "Failed: Reply code: 91 - Request REJECTED or FAILED"},
        Socks4Case{"identd", bytes({0, 92, 0, 0, 0, 0, 0, 0}), "host",
                   "Failed: Reply code: 92 - Request REJECTED - SOCKS server can't connect to Identd on the client"},
        Socks4Case{"identdDiffers", bytes({0, 93, 0, 0, 0, 0, 0, 0}), "proxy",
                   "Failed: Reply code: 93 - Request REJECTED - Client and Identd report diff user-ID"},
        Socks4Case{"badVersion", bytes({4, 90, 0, 0, 0, 0, 0, 0}), "proxy",
                   "Failed: The proxy server replyed with incorrect SOCKS version: 4"},
        Socks4Case{"silent", "", "host", "Failed: Timeout expired."},
        Socks4Case{"cutShort", bytes({0, 90, 0}), "host", "Failed: Timeout expired."}),
    [](const ::testing::TestParamInfo<Socks4Case>& info) { return std::string(info.param.name); });

namespace {

struct Socks5Case {
    const char* name;
    // Also used as the password. An empty user makes the client offer one method instead of two.
    const char* user;
    // The proxy's answers: to the method offer, to the user name and password (when asked), to the request.
    std::string methodReply;
    // Empty means that the proxy does not read or answer a credentials message.
    std::string authReply;
    // Empty means that the exchange is expected to end before the proxy answers a request.
    std::string requestReply;
    const char* result;
    const char* text;
};

class Socks5Exchange : public ::testing::TestWithParam<Socks5Case> {};

const std::string GRANTED = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x10, 0x00});

} // namespace

TEST_P(Socks5Exchange, followsTheProxysAnswers)
{
    const Socks5Case& c = GetParam();
    ScriptedProxy proxy([&](ScriptedConnection& connection) {
        // Version, method count and the methods: one method without a user, two with one.
        connection.read(c.user[0] ? 4 : 3);
        connection.write(c.methodReply);
        if (!c.authReply.empty()) {
            // A version byte and two length bytes, then the same text twice, because the password
            // equals the user: 9 bytes for "ann".
            connection.read(3 + 2 * std::string(c.user).size());
            connection.write(c.authReply);
        }
        if (!c.requestReply.empty()) {
            connection.read(4 + 1 + 9 + 2);
            connection.write(c.requestReply);
            connection.echo();
        }
        connection.closedByPeer();
    });
    ProxyClient client;
    client.user = c.user;
    client.password = c.user;
    client.timeout = readTimeoutFor(c.text);
    Socket socket;
    SocketCloser closer(socket);
    Outcome outcome = connectThrough(client, socket, "127.0.0.1", 4096, proxy.port(), PROXY_SOCKS5);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.text, c.text);
    if (outcome.result == "ok") {
        EXPECT_TRUE(echoes(socket));
    }
}

// The class depends on the stage as well as the text: a timeout in the greeting is "proxy", one in
// the request's reply is "host". Method 255 means "required" without a user but "proxy" with one,
// where credentials had been offered. Reply codes 3, 4 and 6 are "host", 5 is "proxy". In
// "nameInTheReply" the client must consume the four-letter name and the port, or those bytes would
// come ahead of the echoed data. The "ipv6" and "unknownAddressType" replies stop after the type
// byte, so the client has to reject them without waiting for an address.
INSTANTIATE_TEST_SUITE_P(
    ProxyClient, Socks5Exchange,
    ::testing::Values(
        Socks5Case{"noAuthentication", "", bytes({5, 0}), "", GRANTED, "ok", ""},
        Socks5Case{"userAndPassword", "ann", bytes({5, 2}), bytes({1, 0}), GRANTED, "ok", ""},
        Socks5Case{"nameInTheReply", "", bytes({5, 0}), "", bytes({5, 0, 0, 3, 4, 'h', 'o', 's', 't', 0, 80}), "ok", ""},
        Socks5Case{"wrongPassword", "ann", bytes({5, 2}), bytes({1, 1}), "", "proxy",
                   "Invalid Username/Password authentication."},
        Socks5Case{"credentialsWanted", "", bytes({5, 2}), "", "", "required", ""},
        Socks5Case{"nothingAcceptableWithoutUser", "", bytes({5, 255}), "", "", "required",
                   "Proxy server requires authentication."},
        Socks5Case{"nothingAcceptableWithUser", "ann", bytes({5, 255}), "", "", "proxy",
                   "Proxy server responded with: No acceptable authentication methods."},
        Socks5Case{"unsupportedMethod", "", bytes({5, 1}), "", "", "proxy",
                   "Proxy requires unsupported authentication method."},
        Socks5Case{"badVersionInTheGreeting", "", bytes({4, 0}), "", "", "proxy",
                   "Failed: The proxy server replyed with incorrect SOCKS version: 4"},
        Socks5Case{"hostUnreachable", "", bytes({5, 0}), "", bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0}), "host",
                   "Failed: Reply code: 4 - Host Unreachable"},
        Socks5Case{"networkUnreachable", "", bytes({5, 0}), "", bytes({5, 3, 0, 1, 0, 0, 0, 0, 0, 0}), "host",
                   "Failed: Reply code: 3 - Network Unreachable"},
        Socks5Case{"ttlExpired", "", bytes({5, 0}), "", bytes({5, 6, 0, 1, 0, 0, 0, 0, 0, 0}), "host",
                   "Failed: Reply code: 6 - TTL Expired"},
        Socks5Case{"refused", "", bytes({5, 0}), "", bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), "proxy",
                   "Failed: Reply code: 5 - Connection Refused"},
        Socks5Case{"emptyName", "", bytes({5, 0}), "", bytes({5, 0, 0, 3, 0}), "proxy",
                   "Failed: Proxy returned an invalid host name length"},
        Socks5Case{"ipv6", "", bytes({5, 0}), "", bytes({5, 0, 0, 4}), "proxy", "Failed: Unsupported address type - IP v.6"},
        Socks5Case{"unknownAddressType", "", bytes({5, 0}), "", bytes({5, 0, 0, 9}), "proxy",
                   "Failed: Unsupported address type #9"},
        // The whole reply is read before its version is judged: a cut one times out instead.
        Socks5Case{"badVersionInTheReply", "", bytes({5, 0}), "", bytes({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}), "proxy",
                   "Failed: The proxy server replyed with incorrect SOCKS version: 4"},
        Socks5Case{"cutReply", "", bytes({5, 0}), "", bytes({4, 0, 0, 1, 0, 0}), "host", "Failed: Timeout expired."},
        Socks5Case{"silentGreeting", "", "", "", "", "proxy", "Failed: Timeout expired."}),
    [](const ::testing::TestParamInfo<Socks5Case>& info) { return std::string(info.param.name); });

TEST(ProxyClient, socks5SendsTheTargetAsANameAndTheCredentials)
{
    ScriptedProxy proxy([](ScriptedConnection& c) {
        c.read(4);
        c.write(bytes({5, 2}));
        // Version, length 3, "ann", length 6, "secret": 12 bytes. Unlike the table's rows, user
        // and password differ here, so a mix-up would show.
        c.read(1 + 1 + 3 + 1 + 6);
        c.write(bytes({1, 0}));
        c.read(4 + 1 + 8 + 2);
        c.write(GRANTED);
        c.closedByPeer();
    });
    ProxyClient client;
    client.user = "ann";
    client.password = "secret";
    RecordingListener listener;
    client.listener = &listener;
    Socket socket;
    client.connect(socket, "10.0.0.1", 443, "127.0.0.1", proxy.port(), PROXY_SOCKS5);
    socket.close();
    // The whole record is compared, not a prefix: the three messages of 4, 12 and 15 bytes must be
    // everything the client sent. That is why nothing is relayed in this test.
    EXPECT_EQ(proxy.received(0), bytes({5, 2, 0, 2}) + bytes({1, 3}) + "ann" + bytes({6}) + "secret"
                                     + bytes({5, 1, 0, 3, 8}) + "10.0.0.1" + portBytes(443));
    EXPECT_EQ(listener.events, "PpHh");
}

namespace {

struct TooLongCase {
    const char* name;
    int type;
    int userLength;
    int passwordLength;
    // Counts just the leading nines. The test appends the six characters ".0.0.1", so 250 makes a
    // host of 256 bytes.
    int hostLength;
    const char* result;
};

class SocksFieldLength : public ::testing::TestWithParam<TooLongCase> {};

} // namespace

// A length byte cannot carry 256: such a request is refused whole, never cut.
TEST_P(SocksFieldLength, refusesWhatALengthByteCannotCarry)
{
    const TooLongCase& c = GetParam();
    // The script sends no answer, so the refusal has to come from the client's own length check;
    // waiting for a method reply would end in a timeout text instead.
    ScriptedProxy proxy([](ScriptedConnection& connection) { connection.closedByPeer(); });
    ProxyClient client;
    client.user = std::string(c.userLength, 'u').c_str();
    client.password = std::string(c.passwordLength, 'p').c_str();
    client.timeout = 500;
    // Digits and dots that are no address: sent as a name, and never given to the resolver.
    std::string host = std::string(c.hostLength, '9') + ".0.0.1";
    Socket socket;
    SocketCloser closer(socket);
    Outcome outcome = connectThrough(client, socket, host.c_str(), 80, proxy.port(), c.type);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_NE(outcome.text.find("longer than 255 bytes"), std::string::npos) << outcome.text;
    socket.close();
    // No connection at all is fine too, and the loop then checks nothing. Four bytes is the SOCKS5
    // offer with two methods; a SOCKS4 request has eight fixed bytes, so not even its start may
    // have gone out whole.
    for (int i = 0; i < proxy.connections(); ++i)
        EXPECT_LE(proxy.received(i).size(), 4u) << "only a method offer may have gone out";
}

// Just one field per row exceeds the limit, by a single byte. Credentials that are too long end as
// "proxy", a host name as "host".
INSTANTIATE_TEST_SUITE_P(ProxyClient, SocksFieldLength,
                         ::testing::Values(TooLongCase{"socks5User", PROXY_SOCKS5, 256, 1, 1, "proxy"},
                                           TooLongCase{"socks5Password", PROXY_SOCKS5, 1, 256, 1, "proxy"},
                                           TooLongCase{"socks5Host", PROXY_SOCKS5, 1, 1, 250, "host"},
                                           TooLongCase{"socks4aHost", PROXY_SOCKS4, 1, 1, 250, "host"}),
                         [](const ::testing::TestParamInfo<TooLongCase>& info) { return std::string(info.param.name); });

// The other side of the limit: 255 still fits in a length byte and must pass without being
// shortened.
TEST(ProxyClient, socksFieldsOf255BytesGoWhole)
{
    const std::string user(255, 'u');
    // 249 nines and the six characters ".0.0.1" make 255.
    const std::string host = std::string(249, '9') + ".0.0.1";
    ScriptedProxy proxy([&](ScriptedConnection& c) {
        c.read(4);
        c.write(bytes({5, 2}));
        c.read(1 + 1 + 255 + 1 + 255);
        c.write(bytes({1, 0}));
        c.read(4 + 1 + 255 + 2);
        c.write(GRANTED);
        c.closedByPeer();
    });
    ProxyClient client;
    client.user = user.c_str();
    client.password = user.c_str();
    Socket socket;
    client.connect(socket, host.c_str(), 80, "127.0.0.1", proxy.port(), PROXY_SOCKS5);
    socket.close();
    std::string sent = proxy.received(0);
    // The sum is 779. It stops the test on a mismatch, because the substr calls below rely on
    // these offsets and would throw if the record ended before them.
    ASSERT_EQ(sent.size(), 4u + 2 + 255 + 1 + 255 + 5 + 255 + 2);
    EXPECT_EQ(sent.substr(4, 2 + 255), bytes({1, 255}) + user);
    // The request starts at byte 517, after the 4-byte offer and the 513-byte credentials message.
    EXPECT_EQ(sent.substr(4 + 2 + 255 + 1 + 255, 5 + 255), bytes({5, 1, 0, 3, 255}) + host);
}

TEST(ProxyClient, anUnknownTypeFailsAndConnectsNothing)
{
    EchoServer echo;
    // 256 would turn into 0, the direct type, if it were narrowed to a byte. The error text must
    // show the number as it was passed, -1 included.
    for (int type : {6, 255, 256, -1}) {
        ProxyClient client;
        Socket socket;
        // The echo server stands in as both target and proxy, so a connection by either route
        // would raise the count checked at the end.
        EXPECT_THROW(client.connect(socket, "127.0.0.1", echo.port(), "127.0.0.1", echo.port(), type),
                     ProxyClient::ProxyException)
            << type;
        EXPECT_EQ(client.errorText, String().sprintf("Failed: Unknown proxy type #%d", type));
        EXPECT_EQ(socket.getDescriptor(), 0);
    }
    EXPECT_EQ(echo.accepted(), 0);
}

TEST(ProxyClient, directConnectsToTheTarget)
{
    EchoServer echo;
    ProxyClient client;
    RecordingListener listener;
    client.listener = &listener;
    Socket socket;
    SocketCloser closer(socket);
    // A direct connection needs no proxy, so a null host and port 0 are accepted, and proxyHost is
    // expected to stay empty.
    client.connect(socket, "127.0.0.1", echo.port(), nullptr, 0, PROXY_DIRECT);
    EXPECT_TRUE(echoes(socket));
    EXPECT_EQ(listener.events, "PpHh");
    EXPECT_TRUE(client.proxyHost.isEmpty());
}

TEST(ProxyClient, directPassesTheSocketExceptions)
{
    ProxyClient client;
    Socket socket;
    SocketCloser closer(socket);
    int closedPort = PeerProcess::freePort();
    // Direct failures keep the socket's own exception classes instead of becoming a
    // ProxyException.
    EXPECT_THROW(client.connect(socket, "127.0.0.1", closedPort, "", 0, PROXY_DIRECT), ConnectException);
    EXPECT_THROW(client.connect(socket, "1.2.3", 80, "", 0, PROXY_DIRECT), UnknownHostException);
}

namespace {

struct SettingsCase {
    const char* text;
    // Used when the type token is absent or unknown: "gopher" with 3 gives SOCKS5, with 0 it gives
    // direct.
    int defaultType;
    // False when the host is empty, the port is 0 or the type ends up direct. The fields that were
    // read are still filled in, as in "proxy:0:H".
    bool result;
    const char* host;
    int port;
    int type;
    const char* user;
    const char* password;
    const char* domain;
};

} // namespace

TEST(ProxyClient, parseSettingsReadsSixTokens)
{
    // Blanks, tabs and colons all separate tokens, and a run of them counts as one, so
    // "proxy::1080:s5" has no empty port. A field therefore cannot be left out in the middle.
    // Tokens after the sixth, like "extra", are dropped. Types are accepted as words or short
    // forms such as "H" and "s5".
    const SettingsCase cases[] = {
        {"proxy.example:8080:web", 0, true, "proxy.example", 8080, PROXY_HTTP_WEB, "", "", ""},
        {"  proxy 3128 socks4 alice  ", 0, true, "proxy", 3128, PROXY_SOCKS4, "alice", "", ""},
        {"proxy:0:H", 0, false, "proxy", 0, PROXY_HTTPS, "", "", ""},
        {"proxy::1080:s5", 0, true, "proxy", 1080, PROXY_SOCKS5, "", "", ""},
        {"proxy:1080:gopher", 3, true, "proxy", 1080, PROXY_SOCKS5, "", "", ""},
        {"proxy:1080:gopher", 0, false, "proxy", 1080, PROXY_DIRECT, "", "", ""},
        {"h\t8080 \t:https u p d extra", 0, true, "h", 8080, PROXY_HTTPS, "u", "p", "d"},
        {"", 1, false, "", 0, PROXY_HTTPS, "", "", ""},
        {nullptr, 0, false, "", 0, PROXY_DIRECT, "", "", ""},
    };
    for (const SettingsCase& c : cases) {
        ProxyClient client;
        // Null is a real input row; just the trace needs a printable replacement.
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(client.parseSettings(c.text, c.defaultType), c.result);
        EXPECT_EQ(client.proxyHost, c.host);
        EXPECT_EQ(client.proxyPort, c.port);
        EXPECT_EQ(client.type, c.type);
        EXPECT_EQ(client.user, c.user);
        EXPECT_EQ(client.password, c.password);
        EXPECT_EQ(client.domain, c.domain);
    }
}
