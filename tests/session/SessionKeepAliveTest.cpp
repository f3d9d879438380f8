#include "CommunicatorParties.h"

#include <atomic>
#include <random>
#include <thread>

namespace {

TEST(SessionKeepAlive, reconnectIntervalFollowsTheWindow)
{
    struct Case {
        int maxSeconds;
        int millis;
    } cases[] = {{-5, 10000}, {0, 10000}, {5, 1000}, {9, 1000}, {19, 1000}, {50, 5000}, {120, 10000}, {3600, 10000}};
    for (const Case& c : cases)
        EXPECT_EQ(SessionCommunicator::reconnectInterval(c.maxSeconds), c.millis) << c.maxSeconds;
}

// Counts the fixture's log lines that hold text.
int countLines(const std::string& log, const std::string& text)
{
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// Keeps the bulk frames by their length only. Their hex is 2 MB a frame: making it held up the
// presenter's communicator thread, and every poll of the test copied all of it under the lock that
// thread records under, so the chat came after the wait on a loaded machine.
struct ChatListener : RecordingListener {
    void onModuleMessage(int senderId, int subType, const char* data, int length) override
    {
        RecordingListener::onModuleMessage(senderId, subType, subType == 61 ? data : nullptr, length);
    }
};

class SessionKeepAliveTest : public SessionCommunicatorTest {
protected:
    void TearDown() override
    {
        // Their threads call the listener below.
        viewer.reset();
        presenter.reset();
    }
    // A presenter alone in a new session, its real time scaled by scale, the keep-alive's too.
    void createAlone(double scale)
    {
        presenter.reset(new Party(web(), "Ada", nullptr, scale));
        presenter->comm.idleTimeout = SessionCommunicator::IDLE_TIMEOUT_SECONDS;
        presenter->comm.pingLead = SessionCommunicator::PING_LEAD_SECONDS;
        presenter->create();
        ASSERT_TRUE(presenter->listener.waitFor("onSessionCreated")) << presenter->log.text();
        party = std::to_string(presenter->comm.partyId);
    }
    std::string party;
    ChatListener chatOnly;
};

// Silence gives one ping on each channel; the answers restart the timers, so no second ping
// follows within the ping lead.
TEST_F(SessionKeepAliveTest, silenceGivesOnePingPairAndAnswersRestartTheTimers)
{
    createAlone(0.2);
    ASSERT_TRUE(fixture().waitForLog("session: ping e0")) << fixture().log();
    ASSERT_TRUE(fixture().waitForLog("session: ping 01"));
    std::string log = fixture().log();
    EXPECT_EQ(countLines(log, "session: control 0x01 from " + party + " length=16"), 1) << log;
    EXPECT_EQ(countLines(log, "session: screen 0xE0 from " + party + " length=16"), 1);
    // Half the lead later, still no second ping.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    log = fixture().log();
    EXPECT_EQ(countLines(log, "session: control 0x01 from"), 1) << log;
    EXPECT_EQ(countLines(log, "session: screen 0xE0 from"), 1);
    // The answers reached the channel threads; the session goes on.
    std::string pong = presenter->receive(true, 0x02);
    ASSERT_EQ(pong.size(), 16u);
    EXPECT_EQ(pong.find_first_not_of("0123456789", 1), 15u) << pong;
    EXPECT_EQ(pong[15], '\0');
    EXPECT_EQ(presenter->receive(false, 0xE1).size(), 16u);
    EXPECT_EQ(presenter->listener.count("onConnectionLost"), 0);
    EXPECT_EQ(presenter->comm.state(), CS_RELAY);
}

TEST_F(SessionKeepAliveTest, pingsFromTheServerComeBackByteForByte)
{
    createAlone(1.0);
    std::string time = "3230323631323135313630353037"; // "20261215160507"
    fixture().request("/push?party=" + party + "&payload=01" + time + "00");
    fixture().request("/push?party=" + party + "&channel=screen&payload=E0" + time + "00");
    EXPECT_TRUE(fixture().waitForLog("session: pong 02" + time + "00 from " + party + " on control"))
        << fixture().log();
    EXPECT_TRUE(fixture().waitForLog("session: pong e1" + time + "00 from " + party + " on screen"));
    // Changed in place: the channel threads get the pongs.
    EXPECT_EQ(presenter->receive(true, 0x02), std::string("\x02" "20261215160507", 15) + '\0');
    EXPECT_EQ(presenter->receive(false, 0xE1), std::string("\xE1" "20261215160507", 15) + '\0');
}

struct SilentCase {
    const char* channel;      // the one that goes silent
    const char* reconnecting; // its channel_type on reconnect
    const char* other;        // the other's
    const char* name;
};

class SessionKeepAliveSilent : public SessionKeepAliveTest, public ::testing::WithParamInterface<SilentCase> {};

// Only the silent channel expires and reconnects, as the same participant; a SCREEN that keeps
// streaming does not hide a dead CONTROL.
TEST_P(SessionKeepAliveSilent, expiryReconnectsTheSilentChannelOnly)
{
    const SilentCase& c = GetParam();
    fixture().set("silent", c.channel);
    createAlone(0.05);
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        while (streaming) {
            fixture().request("/push?party=" + party + "&channel=" + c.other + "&payload=10");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    bool reconnected = presenter->listener.waitFor("onSessionReconnected");
    streaming = false;
    stream.join();
    ASSERT_TRUE(reconnected) << presenter->log.text();
    std::vector<std::string> texts = presenter->listener.texts();
    auto lost = std::find(texts.begin(), texts.end(), "onConnectionLost()");
    ASSERT_NE(lost, texts.end());
    EXPECT_NE(std::find(lost, texts.end(), "onSessionReconnected()"), texts.end());
    EXPECT_NE(presenter->log.text().find("checkExpireTime(): Idle time EXPIRED."), std::string::npos);
    std::string log = fixture().log();
    EXPECT_NE(log.find(std::string("identification channel_type=") + c.reconnecting + " party_id=" + party
                       + " reconnecting=yes"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(std::string("identification channel_type=") + c.other[0] + " party_id=" + party
                       + " reconnecting=yes"),
              std::string::npos);
    EXPECT_EQ(log.find(std::string("channel_type=") + (c.channel[0] == 'c' ? "1" : "0") + " party_id=" + party
                       + " reconnecting=yes"),
              std::string::npos);
    EXPECT_TRUE(fixture().waitForLog("session: lost " + std::string(c.channel) + " of " + party));
    EXPECT_EQ(presenter->comm.partyId.load(), std::stoi(party));
    // The reconnected channel's thread learns of it from the marker.
    EXPECT_EQ(presenter->receive(c.channel[0] == 'c', SessionChannel::RECONNECTED_MARKER).size(), 1u);
    EXPECT_TRUE(presenter->waitState(CS_RELAY));
}

INSTANTIATE_TEST_SUITE_P(Fixture, SessionKeepAliveSilent,
                         ::testing::Values(SilentCase{"screen", "1", "control", "screen"},
                                           SilentCase{"control", "0", "screen", "controlWhileScreenStreams"}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return info.param.name; });

TEST_F(SessionKeepAliveTest, refusedReconnectsEndWithTheWindow)
{
    fixture().set("directory_limit:max_reconnect_time", "5");
    fixture().set("refuse_reconnect", "yes");
    // Real time: scaled, the window was a quarter second, and on a loaded machine one refused
    // attempt took all of it.
    createAlone(1.0);
    EXPECT_EQ(presenter->comm.maxReconnectTime, 5);
    fixture().request("/drop?party=" + party + "&channel=control");
    ASSERT_TRUE(presenter->listener.waitFor("onReconnectFailed")) << presenter->log.text();
    EXPECT_EQ(presenter->listener.last("onReconnectFailed"), "onReconnectFailed(151,Max reconnects reached)");
    EXPECT_TRUE(presenter->waitState(CS_IDLE));
    EXPECT_FALSE(presenter->comm.controlChannel.isConnected());
    EXPECT_FALSE(presenter->comm.screenChannel.isConnected());
    EXPECT_GE(countLines(fixture().log(), "session: refused 7 reconnect refused by switch"), 2);
    EXPECT_NE(presenter->log.text().find("onReconnectSession(): Trying to reconnect for 5 seconds every 1000 millis"),
              std::string::npos);
    EXPECT_NE(presenter->log.text().find("onReconnectSession(): Max reconnect time expired: 5"), std::string::npos);
    EXPECT_EQ(presenter->listener.count("onSessionLeft") + presenter->listener.count("onConnectCancelled"), 0);
}

// What the viewer had queued when its CONTROL was lost, and what it sends during the outage,
// goes out after the reconnect.
TEST_F(SessionKeepAliveTest, controlKeepsItsQueueThroughTheReconnect)
{
    // Real time: scaled, the keep-alive ended channels while a loaded fixture relayed the 16 MB
    // below, and the test saw those losses instead of the queue.
    presenter.reset(new Party(web(), "Ada", &chatOnly, 1.0));
    startSession(nullptr, false, 1.0);
    int p = presenter->comm.partyId, v = viewer->comm.partyId;
    fixture().set("refuse_reconnect", "yes");
    fixture().set("stall", std::to_string(v));
    viewer->comm.sendExtendedControl(61, p, "first", 5);
    ASSERT_TRUE(fixture().waitForLog("session: stalled control of " + std::to_string(v)));
    // Frames the server does not read, more than the sockets buffer, then one more: it waits
    // in the queue.
    std::mt19937 random(3);
    std::string bulk(1 << 20, '\0');
    for (char& byte : bulk)
        byte = (char)random();
    for (int i = 0; i < 16; ++i)
        viewer->comm.sendExtendedControl(20, p, bulk.data(), (int)bulk.size());
    viewer->comm.sendExtendedControl(61, p, "queued", 6);
    ASSERT_TRUE(waitUntil([&] { return viewer->comm.controlChannel.outgoingCount() > 1; }));
    fixture().request("/drop?party=" + std::to_string(v) + "&channel=control");
    ASSERT_TRUE(viewer->listener.waitFor("onConnectionLost"));
    viewer->comm.sendExtendedControl(61, p, "typed", 5);
    ASSERT_TRUE(fixture().waitForLog("session: refused 7 reconnect refused by switch"));
    fixture().set("stall", "");
    fixture().set("refuse_reconnect", "");
    ASSERT_TRUE(viewer->listener.waitFor("onSessionReconnected")) << viewer->log.text();
    std::string from = "onModuleMessage(" + std::to_string(v) + ",61,";
    auto chatLines = [&] {
        std::vector<std::string> lines;
        for (const RecordingListener::Call& call : presenter->listener.calls())
            if (call.name == "onModuleMessage" && call.args[1] == "61")
                lines.push_back(call.text());
        return lines;
    };
    // Bulk frames of an earlier connection may still reach the server after it: on a loaded
    // machine it reads an old socket's last bytes after the new one's, so only the chat counts.
    // The queued megabytes go through the server first, which a loaded sanitizer build takes
    // longer than one deadline to relay.
    const bool typedArrived = waitUntil([&] {
        const std::vector<std::string> lines = chatLines();
        return !lines.empty() && lines.back() == from + "7479706564,5)";
    }, 3 * kWaitMs);
    const std::vector<std::string> chat = chatLines();
    ASSERT_TRUE(typedArrived) << testing::PrintToString(chat) << " after "
                              << presenter->listener.count("onModuleMessage") << " module messages";
    // "first" went down with the stalled connection; "queued" waited out the outage in the queue.
    EXPECT_EQ(chat, (std::vector<std::string>{from + "717565756564,6)", from + "7479706564,5)"}));
}

} // namespace
