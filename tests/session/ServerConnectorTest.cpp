/*
 * Joins a fake session service directly and checks the keys, reason codes and sockets that a join
 * leaves behind. Key derivation is tested alone against fixed vectors; the other tests run a whole
 * connect, some with switches set on the service beforehand to make it answer differently or
 * refuse. After a successful join a socket and its key go from the connector to a SessionChannel,
 * where an echoed packet shows that both ends hold the same key.
 */
#include "SessionTools.h"
#include "WireTools.h"

#include "session/SessionChannel.h"
#include "session/ServerConnector.h"
#include "tests/base/WaitUntil.h"
#include "tests/http/ProxyPeers.h"

#include "base/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct KeyCase {
    const char* randomKey; // Base64
    const char* password;
    const char* key;       // hex; empty: no key forms
};

class ServerConnectorKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ServerConnectorKey, derivesTheHandshakeKey)
{
    ByteArray randomKey, key;
    Base64::decode(GetParam().randomKey, randomKey);
    bool formed = ServerConnector::handshakeKey(randomKey, QString::fromUtf8(GetParam().password), key);
    // An expected key that is not empty means the derivation must succeed; the bytes are compared
    // only then.
    EXPECT_EQ(formed, *GetParam().key != 0);
    if (formed) {
        EXPECT_EQ(toHex(key), GetParam().key);
    }
}

// By their Base64 padding, random keys of 16 and 32 bytes form a key of the same length, while 17,
// 31 and 33 bytes form none. With the same password, the first half of the 32-byte result equals
// the whole 16-byte result.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ServerConnectorKey,
    ::testing::Values(KeyCase{"AAECAwQFBgcICQoLDA0ODw==", "", "4fccbadeeede45ba92007144a1cd96c7"},
                      KeyCase{"AAECAwQFBgcICQoLDA0ODw==", "ab", "f7786efb64d90fb86720e49d0d37f82d"},
                      KeyCase{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "ab",
                              "f7786efb64d90fb86720e49d0d37f82daa0232791da7836ccb6949cdd6557d84"},
                      KeyCase{"", "ab", "d25e4303dc2018a895d2029ebf7a38ab"},
                      KeyCase{"AAECAwQFBgcICQoLDA0ODxA=", "ab", ""},
                      KeyCase{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", "ab", ""},
                      KeyCase{"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", "ab", ""}));

struct Peers {
    ServiceFixture service;
};
using ServerConnectorSuite = PeerSuite<Peers>;

// Sends one packet on the channel and waits for the fixture's echo of it.
std::string echo(SessionChannel& channel, const std::string& text)
{
    channel.enqueue(new QueuedPacket(text.data(), (int)text.size()));
    // At most 2000 rounds with a 2 ms sleep each, so a missing echo costs about 4 seconds or a
    // little more.
    for (int i = 0; i < 2000; ++i) {
        // Flushed in each round, because one flush may write only part of what is queued.
        channel.flush();
        if (QueuedPacket* packet = channel.readPacket()) {
            std::string out(packet->data.data(), (size_t)packet->data.size());
            delete packet;
            return out;
        }
        usleep(2000);
    }
    // A text no test sends, so the caller's comparison fails and shows why.
    return "no echo";
}

// Hands one of the connector's sockets to a temporary SessionChannel and returns the echo. It
// works once per channel and join, as the connector no longer has the socket afterwards.
std::string echoOn(ServerConnector& connector, int channel)
{
    SessionChannel session;
    Socket& socket = channel == 0 ? connector.controlSocket : connector.screenSocket;
    session.attachSocket(socket.getDescriptor(), channel == 0 ? connector.controlKey : connector.screenKey, false);
    // The session owns the descriptor from here on; 0 makes the connector let go of it, so that it
    // is not closed from two places.
    socket.setDescriptor(0);
    // The hex escape ends at the h, which is no hex digit: the packet is the byte 7 followed by
    // "hello " and the channel number, 8 bytes in all.
    return echo(session, "\x07hello " + std::to_string(channel));
}

TEST_F(ServerConnectorSuite, joinsBothChannelsAndTalksUnderTheirKeys)
{
    ServerConnector connector;
    CapturingLog log;
    prepare(s_peers->service, connector, log);
    ASSERT_TRUE(connector.connect("127.0.0.1", s_peers->service.port("session"), 4711, false, true, true));
    EXPECT_GT(connector.partyId, 100);
    // The 16-byte session_encryption_key replaced the whole 16-byte handshake key.
    EXPECT_EQ(toHex(connector.controlKey), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    EXPECT_EQ(echoOn(connector, 0), "\x07hello 0");
    EXPECT_EQ(echoOn(connector, 1), "\x07hello 1");

    std::string seen = s_peers->service.log();
    EXPECT_NE(seen.find(std::string("session_key=") + kSessionKey + " session_id=4711 reconnecting=no"),
              std::string::npos) << seen;
    // The screen name travels as hex with four digits per UTF-16 unit, so these 12 digits are
    // three units.
    EXPECT_NE(seen.find("channel_type=0 party_id=0 reconnecting=no proxy_type=0 invisible=no screen_name=005A006F00EB"
                        " application_id=orvane-test features=ok"),
              std::string::npos) << seen;
    EXPECT_NE(seen.find("channel_type=1 party_id=" + std::to_string(connector.partyId) + " reconnecting=no"),
              std::string::npos) << seen;
}

struct SwitchCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> switches;
    int reasonCode; // 0: the join succeeds
    int keyLength;
    // Only as many digits as given here are compared, so an empty string checks nothing and leaves
    // the proof to the echo.
    const char* keyStart; // hex the channel key begins with
};

// The suite already brings gtest's Test base, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ServerConnectorSwitches : public ServerConnectorSuite, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ServerConnectorSwitches, followsTheServer)
{
    const SwitchCase& c = GetParam();
    ServerConnector connector;
    CapturingLog log;
    prepare(s_peers->service, connector, log);
    for (const auto& [name, value] : c.switches)
        s_peers->service.set(name, value);
    int port = s_peers->service.port("session");
    if (c.reasonCode) {
        try {
            connector.connect("127.0.0.1", port, 1, false, true, true);
            // FAIL returns from the test at once, so the socket checks below run only after a
            // refused join.
            FAIL() << "joined";
        } catch (ServerConnector::JoinFailedException& e) {
            EXPECT_EQ(e.reasonCode, c.reasonCode);
            EXPECT_EQ(connector.lastReasonCode, c.reasonCode);
        }
        // A failed join must leave neither socket open, whichever step it failed at; 0 means no
        // descriptor.
        EXPECT_EQ(connector.controlSocket.getDescriptor(), 0);
        EXPECT_EQ(connector.screenSocket.getDescriptor(), 0);
        return;
    }
    connector.connect("127.0.0.1", port, 1, false, true, true);
    EXPECT_EQ(connector.controlKey.size(), c.keyLength);
    EXPECT_EQ(toHex(connector.screenKey).substr(0, strlen(c.keyStart)), c.keyStart);
    // The echo covers the key bytes that keyStart does not name, such as the last 16 of
    // key32Sek16: a difference there would break the exchange too.
    EXPECT_EQ(echoOn(connector, 0), "\x07hello 0");
    EXPECT_EQ(echoOn(connector, 1), "\x07hello 1");
}

const char* const kSek16 = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// Code 7 is expected where the service is told to refuse, -1 where it sends something the
// connector cannot accept. A sek shorter than the key replaces only its start: key32Sek16 still
// ends up with 32 bytes. One longer than the key fails the join, as 32 bytes do against the
// 16-byte key in sekLongerThanKey.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerConnectorSwitches,
    ::testing::Values(
        SwitchCase{"key16", {}, 0, 16, kSek16}, SwitchCase{"key32Sek16", {{"random_key", "32"}}, 0, 32, kSek16},
        SwitchCase{"key32Sek32", {{"random_key", "32"}, {"sek", "32"}}, 0, 32,
                   "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"},
        SwitchCase{"noRandomKey", {{"random_key", "none"}}, 0, 16, kSek16},
        SwitchCase{"noSekKeepsHandshakeKey", {{"sek", "none"}}, 0, 16, ""},
        SwitchCase{"splitWrites", {{"split", "yes"}}, 0, 16, kSek16},
        SwitchCase{"randomKey20", {{"random_key", "20"}}, -1, 0, ""},
        SwitchCase{"randomKey48", {{"random_key", "48"}}, -1, 0, ""},
        SwitchCase{"sekLongerThanKey", {{"sek", "32"}}, -1, 0, ""},
        SwitchCase{"sekTooLong", {{"random_key", "32"}, {"sek", "long"}}, -1, 0, ""},
        SwitchCase{"refusedAtChallenge", {{"refuse", "challenge"}}, 7, 0, ""},
        SwitchCase{"refusedAtAnswer", {{"refuse", "answer"}}, 7, 0, ""},
        SwitchCase{"answerInClear", {{"clear_answer", "yes"}}, -1, 0, ""},
        // Replies without their terminating zero byte are read the same.
        SwitchCase{"repliesWithoutTerminator", {{"terminator", "none"}}, 0, 16, kSek16},
        SwitchCase{"refusedWithoutTerminator", {{"refuse", "answer"}, {"terminator", "none"}}, 7, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerConnectorSuite, reportsTheServersRefusals)
{
    struct Case {
        const char* key;
        const char* password;
        bool locked;
        int code;
        const char* reason;
    } cases[] = {{"999999999", "", false, 3, "unknown session"},
                 {kSessionKey, "", true, 106, "session locked"},
                 {kSessionKey, "not it", false, 107, "wrong password"}};
    for (const Case& c : cases) {
        ServerConnector connector;
        CapturingLog log;
        prepare(s_peers->service, connector, log);
        // Registers the session with this case's locked flag; the first case then asks for a
        // different key and is unknown to the service.
        s_peers->service.addSession(kSessionKey, kSessionPassword, c.locked);
        connector.sessionKey = c.key;
        if (*c.password)
            connector.sessionPassword = c.password;
        try {
            connector.connect("127.0.0.1", s_peers->service.port("session"), 1, false, true, true);
            // Unlike FAIL, this does not return, so the remaining cases still run.
            ADD_FAILURE() << "joined " << c.reason;
        } catch (ServerConnector::JoinFailedException& e) {
            EXPECT_EQ(e.reasonCode, c.code);
            EXPECT_STREQ(e.reason.c_str(), c.reason);
        }
        // The connector keeps the reason after the exception is gone.
        EXPECT_STREQ(connector.lastReason.c_str(), c.reason);
    }
}

TEST_F(ServerConnectorSuite, keyedChannelRefusesAClearFrame)
{
    ServerConnector connector;
    CapturingLog log;
    prepare(s_peers->service, connector, log);
    s_peers->service.set("plain_after", "yes");
    connector.connect("127.0.0.1", s_peers->service.port("session"), 1, false, true, false);
    SessionChannel channel;
    channel.attachSocket(connector.controlSocket.getDescriptor(), connector.controlKey, false);
    connector.controlSocket.setDescriptor(0);
    // The condition never becomes true, so only the exception from readPacket can end the wait
    // early. Packets that do decode are deleted and reading goes on; with no exception in 5000 ms
    // the expectation fails.
    EXPECT_THROW(waitUntil([&] { delete channel.readPacket(); return false; }, 5000), XPacket::FormatException);
}

} // namespace
