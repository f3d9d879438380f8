/*
 * Drives real communicators against a fixture server and checks what each side reports. A test
 * steers the server through its switches and its request paths, acts on one party, and then waits
 * for callbacks on the party's recording listener, for lines in the server's log, or for a state.
 * Waiting is needed because callbacks arrive on the communicators' own threads, so a value read
 * straight after a send may be too early. Local listeners, recorders and loggers handed to a
 * communicator must outlive its use of them, which is why several tests reset a party or put the
 * old object back before they end.
 */
#include "CommunicatorParties.h"

#include "tests/base/SystemCalls.h"

#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

// Follows one session from creation to relaying: the roles and ids first, then the callbacks both
// sides got during the join, and last one packet on each channel.
TEST_F(SessionCommunicatorTest, createsJoinsAnnouncesAndRelaysBothChannels)
{
    startSession();
    EXPECT_EQ(key.size(), 9u);
    EXPECT_TRUE(presenter->comm.organizer.load());
    EXPECT_FALSE(viewer->comm.organizer.load());
    int presenterId = presenter->comm.partyId, viewerId = viewer->comm.partyId;
    // Id 0 stands for no participant elsewhere in these tests, so a party still holding 0 would
    // make the text comparisons below meaningless.
    ASSERT_NE(presenterId, 0);
    ASSERT_NE(viewerId, 0);
    std::string log = fixture().log();
    EXPECT_NE(log.find("screen_width=\"1280\" screen_height=\"1024\""), std::string::npos) << log;
    EXPECT_NE(log.find("session: control 0x03 from " + std::to_string(presenterId)), std::string::npos);

    std::string p = std::to_string(presenterId), v = std::to_string(viewerId);
    // Searches the whole list instead of a fixed position, as the order of the join callbacks is
    // not what these checks are about.
    auto has = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    std::vector<std::string> seen = presenter->listener.texts();
    // The name travels as UTF-8, where C3 AB is one letter. The comma directly after it also ends
    // the hex escape, which would otherwise take in a following hex digit.
    EXPECT_TRUE(has(seen, "onParticipantJoined(Zo\xc3\xab," + v + ",0,<rights>"
                              "<can_presenter>yes</can_presenter><can_organizer>yes</can_organizer>"
                              "<can_remote_control>yes</can_remote_control><can_file_transfer>yes</can_file_transfer>"
                              "<can_chat>yes</can_chat><can_multi_user_whiteboard>yes</can_multi_user_whiteboard>"
                              "<can_url_push>yes</can_url_push></rights>)"))
        << ::testing::PrintToString(seen);
    seen = viewer->listener.texts();
    EXPECT_TRUE(has(seen, "onOrganizerInfo(" + p + ",1)"));
    EXPECT_TRUE(has(seen, "onPresenterInfo(" + p + ",1)"));
    // The viewer hears of the presenter, who was there first, as joined but without the flag.
    EXPECT_EQ(viewer->listener.calls()[0].name, "onTestingConnectionCompleted");
    bool presenterJoined = false;
    // The arguments are compared one by one, leaving out the rights string, so the check holds
    // whatever rights are reported for the presenter.
    for (const RecordingListener::Call& call : viewer->listener.calls())
        presenterJoined |= call.name == "onParticipantJoined" && call.args[0] == "Ada" && call.args[1] == p
                           && call.args[2] == "0";
    EXPECT_TRUE(presenterJoined) << ::testing::PrintToString(seen);
    EXPECT_EQ(viewer->comm.presenterId.load(), presenterId);
    EXPECT_EQ(viewer->comm.organizerId.load(), presenterId);

    // The presenter's screen reaches the viewer; a viewer's remote-control packet reaches the
    // presenter's channel thread unchanged and makes no callback. Neither packet is one the
    // server's table lets through (a made-up screen type, a grant from a viewer): a server
    // without a table routes them as they come.
    fixture().set("lenient_routing", "yes");
    presenter->comm.screenChannel.enqueue(new QueuedPacket("\x10picture", 8));
    // The flag picks the channel to read from: false is SCREEN here, and true is CONTROL in the
    // receive further down. The eight bytes are the type 0x10 and the seven letters after it.
    EXPECT_EQ(viewer->receive(false, 0x10), std::string("\x10picture"));
    // Taken before the packet is sent, so that an equal count after its arrival proves that it
    // made no callback.
    size_t before = presenter->listener.calls().size();
    // The length is given as 3 because the payload holds a zero byte, at which a plain C string
    // would end.
    viewer->comm.controlChannel.enqueue(new QueuedPacket("\x16\x00\x01", 3));
    EXPECT_EQ(presenter->receive(true, 0x16), std::string("\x16\x00\x01", 3));
    EXPECT_EQ(presenter->listener.calls().size(), before);
}

// Counts what the communicator offers the recorder.
struct CountingRecorder : NullSessionRecorder {
    // Running sum of the deltas: 1 after a join, back to 0 after the leave. It is atomic because
    // the communicator's thread changes it while the test polls it.
    std::atomic<int> participants{0};
    // Guards controlTypes, which the recorder callback appends to while the test's thread copies
    // it.
    std::mutex mutex;
    std::string controlTypes; // the first byte of every CONTROL payload, as hex
    bool onControlData(const char* data, int length, uint16_t) override
    {
        // Each type becomes two hex digits and a space, so 0x3C gives "3C ". The cast to uint8_t
        // before the shift keeps a byte of 0x80 or more from becoming a negative index where char
        // is signed.
        static const char digits[] = "0123456789ABCDEF";
        std::lock_guard<std::mutex> hold(mutex);
        // Keep-alive pings and pongs come whenever the session is quiet.
        if (length > 0 && data[0] != 0x01 && data[0] != 0x02)
            controlTypes += std::string{digits[(uint8_t)data[0] >> 4], digits[data[0] & 15], ' '};
        return true;
    }
    void onParticipantCountChanged(int delta) override { participants += delta; }
    // Returns a copy made under the lock, so the caller can search it while more packets come in.
    std::string types()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return controlTypes;
    }
};

// One way for the server to answer a leave. The test body is the same for both, so both must give
// the same callbacks and the same end state.
struct LeaveCase {
    const char* leaveAck;
    const char* name;
};

class SessionCommunicatorLeave : public SessionCommunicatorTest, public ::testing::WithParamInterface<LeaveCase> {};

// The viewer leaves while the presenter stays. The leaver must get one onSessionLeft and go idle,
// and the presenter must hear of it, count one participant less and stay in the relay state.
TEST_P(SessionCommunicatorLeave, leavingEndsInSessionLeftAndTellsTheOthers)
{
    fixture().set("leave_ack", GetParam().leaveAck);
    CountingRecorder recorder;
    // The presenter is made here and startSession is told not to make one, so that the recorder is
    // attached before the first packet. Attached later, it would miss the 03 that the check below
    // expects at the front.
    presenter.reset(new Party(web(), "Ada"));
    presenter->comm.recorder = &recorder;
    startSession(nullptr, false);
    // The presenter hears of the viewer on its own thread, maybe after the join returned.
    EXPECT_TRUE(waitUntil([&] { return recorder.participants.load() == 1; })) << recorder.participants.load();
    viewer->comm.leaveSession();
    ASSERT_TRUE(viewer->listener.waitFor("onSessionLeft")) << viewer->log.text();
    // Waits instead of reading the state once, so the test does not depend on whether the callback
    // or the change to idle comes first.
    EXPECT_TRUE(viewer->waitState(CS_IDLE));
    EXPECT_EQ(viewer->listener.count("onSessionLeft"), 1);
    EXPECT_FALSE(viewer->comm.controlChannel.isConnected());
    ASSERT_TRUE(presenter->listener.waitFor("onParticipantLeft"));
    // The leave must be the presenter's latest callback, with the viewer's name and id and a last
    // argument of 0.
    EXPECT_EQ(presenter->listener.calls().back().text(),
              "onParticipantLeft(Zo\xc3\xab," + std::to_string(viewer->comm.partyId) + ",0)");
    EXPECT_NE(fixture().log().find("session: control 0x06 from " + std::to_string(viewer->comm.partyId)),
              std::string::npos);
    EXPECT_EQ(presenter->comm.state(), CS_RELAY);
    // The join added 1 and the leave must take it away again. The count may follow the callback,
    // hence the wait.
    EXPECT_TRUE(waitUntil([&] { return recorder.participants.load() == 0; }));
    // Sent and received alike: the organizer hello, the roles, the join and the leave.
    EXPECT_EQ(recorder.types().substr(0, 12), "03 40 41 3C ") << recorder.types();
    // Searched anywhere and not at a fixed place, since other control packets may lie between the
    // join's 3C and the leave's 3D.
    EXPECT_NE(recorder.types().find("3D "), std::string::npos);
    // The recorder is a local, while the presenter belongs to the test fixture and would outlive
    // it. Destroying the party here ends its use of the recorder first.
    presenter.reset();
}

INSTANTIATE_TEST_SUITE_P(Fixture, SessionCommunicatorLeave,
                         ::testing::Values(LeaveCase{"", "serverCloses"}, LeaveCase{"yes", "serverSaysYouHaveLeft"}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return info.param.name; });

// The presenter closes the session and the viewer must be told twice, first that it ended and then
// that it has left, before it goes idle.
TEST_F(SessionCommunicatorTest, endingTheSessionEndsItForTheViewer)
{
    startSession();
    presenter->comm.closeSession();
    ASSERT_TRUE(viewer->listener.waitFor("onSessionLeft")) << viewer->log.text();
    std::vector<std::string> texts = viewer->listener.texts();
    auto ended = std::find(texts.begin(), texts.end(), "onSessionEnded()");
    ASSERT_NE(ended, texts.end());
    // A distance of 1 means that onSessionLeft follows onSessionEnded directly, with no other
    // callback between them.
    EXPECT_EQ(std::find(ended, texts.end(), "onSessionLeft()") - ended, 1);
    EXPECT_TRUE(viewer->waitState(CS_IDLE));
    // The end command leaves its sender's state alone.
    EXPECT_EQ(presenter->comm.state(), CS_RELAY);
}

// The same third party is refused while the lock holds and gets in after it is lifted, which also
// shows that a refused join leaves a communicator fit for another one.
TEST_F(SessionCommunicatorTest, aLockedSessionRefusesJoinsUntilUnlocked)
{
    startSession();
    presenter->comm.sendLockSession();
    // Read without waiting: the sender's own flag is set by the time sendLockSession returns,
    // before the server need have seen the message.
    EXPECT_TRUE(presenter->comm.sessionLocked.load());
    // The lock is only queued by the call above. Without this wait the third party's join could
    // reach the server first and be accepted.
    ASSERT_TRUE(fixture().waitForLog("session: control 0x1E"));
    Party third(web(), "Third");
    third.comm.joinSession(QString::fromStdString(key), "", "Third");
    ASSERT_TRUE(third.listener.waitFor("onJoinFailed")) << third.log.text();
    EXPECT_EQ(third.listener.calls().back().text(), "onJoinFailed(106,session locked)");
    EXPECT_TRUE(third.waitState(CS_IDLE));

    presenter->comm.sendUnlockSession();
    // As with the lock, the server must have read the unlock before the join is tried again.
    ASSERT_TRUE(fixture().waitForLog("session: control 0x1F"));
    third.listener.clear();
    third.comm.joinSession(QString::fromStdString(key), "", "Third");
    EXPECT_TRUE(third.listener.waitFor("onSessionJoined")) << third.log.text();
}

// A party asked to disconnect reports the request and then leaves by itself; the test makes no
// leave call for it.
TEST_F(SessionCommunicatorTest, disconnectRequestAsksFirstThenLeaves)
{
    startSession();
    presenter->comm.disconnectViewer(viewer->comm.partyId);
    ASSERT_TRUE(viewer->listener.waitFor("onSessionLeft")) << viewer->log.text();
    std::vector<std::string> texts = viewer->listener.texts();
    auto asked = std::find(texts.begin(), texts.end(), "onDisconnectRequested()");
    ASSERT_NE(asked, texts.end());
    // The search starts at the request, so an onSessionLeft that came before it would not count.
    // Other callbacks may lie between the two.
    EXPECT_NE(std::find(asked, texts.end(), "onSessionLeft()"), texts.end());
}

// Gives the viewer first the organizer's role and then the presenter's. Both messages name their
// target by party id.
TEST_F(SessionCommunicatorTest, organizerAndPresenterRolesReachTheirTarget)
{
    startSession();
    presenter->comm.sendSetOrganizer(viewer->comm.partyId);
    ASSERT_TRUE(viewer->listener.waitFor("onBecomeOrganizer"));
    // Read once, without a wait, so the flag must already be set when the callback has been
    // recorded.
    EXPECT_TRUE(viewer->comm.organizer.load());
    presenter->comm.sendSetPresenter(viewer->comm.partyId);
    EXPECT_TRUE(viewer->listener.waitFor("onSetPresenter"));
}

// One control message as the server pushes it and the callback it has to become, with short and
// incomplete messages among the cases.
struct PushCase {
    // The first byte is the message type. In 440333 the type 44 is followed by the flags 03 and
    // the digit "3", giving onTimeLimit(2,3): bit 1 decides the kind even when bit 0 is set too.
    // In 44013630 only bit 0 is set and the digits are "60", giving onTimeLimit(1,60).
    const char* payload; // hex
    // Fields the message does not carry show as 0, an empty name or null: a lone 3C gives
    // onParticipantJoined(,0,0,null), and 3C803132, whose id has no closing zero, still gives id
    // 12.
    const char* call;    // the last call it makes
    const char* name;
};

class SessionCommunicatorPush : public SessionCommunicatorTest, public ::testing::WithParamInterface<PushCase> {};

// Pushes one message to the viewer and compares the full text of the callback it makes. The
// session must stay in the relay state even after a message that stops short.
TEST_P(SessionCommunicatorPush, controlMessageMakesItsCallback)
{
    startSession();
    // Starting the session already made callbacks such as onParticipantJoined and onOrganizerInfo.
    // Left in the list, they would satisfy the wait below before the pushed message was handled.
    viewer->listener.clear();
    push(viewer->comm.partyId, GetParam().payload);
    std::string call = GetParam().call;
    // Cuts the expected text at its parenthesis, so "onTimeLimit(2,3)" gives the name
    // "onTimeLimit". Waiting by name lets wrong arguments show up in the comparison and not as a
    // timeout.
    std::string name = call.substr(0, call.find('('));
    ASSERT_TRUE(viewer->listener.waitFor(name)) << viewer->log.text();
    // Ends up holding the last call with that name, since each match overwrites the one before.
    std::string text;
    for (const RecordingListener::Call& recorded : viewer->listener.calls())
        if (recorded.name == name)
            text = recorded.text();
    EXPECT_EQ(text, call);
    EXPECT_EQ(viewer->comm.state(), CS_RELAY);
}

// 0x3C: flags 0x80, id "7", name "Bo" (hex-Unicode 0042006F), then the rights.
INSTANTIATE_TEST_SUITE_P(
    Fixture, SessionCommunicatorPush,
    ::testing::Values(PushCase{"3C80370030303432303036460000", "onParticipantJoined(Bo,7,1,null)", "emptyRightsAreNull"},
                      PushCase{"3C7F37003030343230303646003C723E00", "onParticipantJoined(Bo,7,0,<r>)",
                               "onlyBit7IsTheFlag"},
                      PushCase{"3F0137003030343230303646", "onParticipantInfo(Bo,7,0,null)", "rightsMissing"},
                      PushCase{"3C", "onParticipantJoined(,0,0,null)", "typeOnly"},
                      PushCase{"3C803132", "onParticipantJoined(,12,1,null)", "idWithoutItsZero"},
                      PushCase{"3E00390030303432", "onParticipantChanged(B,9,0)", "changed"},
                      PushCase{"440333", "onTimeLimit(2,3)", "timeLimitBit1"},
                      PushCase{"44013630", "onTimeLimit(1,60)", "timeLimitBit0"},
                      PushCase{"440039", "onTimeLimit(0,9)", "timeLimitNoBits"},
                      PushCase{"4000", "onOrganizerInfo(0,0)", "organizerWithoutId"},
                      PushCase{"4E", "onPresenterSwitchAborted()", "switchAborted"},
                      PushCase{"4A", "onReleasePresenter()", "release"},
                      PushCase{"4B", "onPresenterReleased()", "released"},
                      PushCase{"4D", "onPresenterStarted()", "started"}),
    [](const ::testing::TestParamInfo<PushCase>& info) { return info.param.name; });

TEST_F(SessionCommunicatorTest, sessionEndedQueuesTheLeaveBeforeItsCallback)
{
    // The leave must already be queued, and the state 6, when the callback runs.
    struct Probe : RecordingListener {
        // Filled in after startSession, because the viewer's communicator does not exist when the
        // probe is handed over. The callback dereferences it, so it must be set before the end
        // message is pushed.
        std::atomic<SessionCommunicator*> comm{nullptr};
        // The value -1 means the callback has not run, and differs from every count and from the
        // state expected below.
        std::atomic<int> stateSeen{-1};
        std::atomic<int> queued{-1};
        void onSessionEnded() override
        {
            // State and queue length are read inside the callback, since by the time the test's
            // thread could look, the leave may have been sent and the state moved on.
            stateSeen = comm.load()->state();
            queued = comm.load()->controlChannel.outgoingCount();
            RecordingListener::onSessionEnded();
        }
    } probe;
    startSession(&probe);
    probe.comm = &viewer->comm;
    // A bare type byte 09 is the server's word that the session has ended; the communicator
    // answers it with its own leave.
    push(viewer->comm.partyId, "09");
    ASSERT_TRUE(probe.waitFor("onSessionLeft")) << viewer->log.text();
    EXPECT_EQ(probe.stateSeen.load(), CS_LEAVING_SESSION);
    // At least one packet, the leave; other packets waiting in the same queue do no harm to the
    // check.
    EXPECT_GE(probe.queued.load(), 1);
    EXPECT_NE(fixture().log().find("session: control 0x06 from " + std::to_string(viewer->comm.partyId)),
              std::string::npos);
    // The viewer's listener is the local probe, so the viewer has to go before the probe does.
    viewer.reset();
}

// The server closes the connection as soon as it reads a leave: the state says leaving before the
// leave is queued, so the close ends the session instead of starting a reconnect.
TEST_F(SessionCommunicatorTest, aLeaveIsLeavingBeforeItIsQueued)
{
    struct Probe : NullSessionRecorder {
        std::atomic<SessionCommunicator*> comm{nullptr};
        std::atomic<int> stateAtLeave{-1};
        bool onControlData(const char* data, int length, uint16_t) override
        {
            // The leave is the single byte 0x06. Checking the length as well keeps longer payloads
            // from being taken for it.
            if (length == 1 && data[0] == 0x06)
                stateAtLeave = comm.load()->state();
            return true;
        }
    } probe;
    startSession();
    probe.comm = &viewer->comm;
    // The probe's comm is set before the probe is put in place, because a packet may be offered to
    // it at once. The exchange hands back the earlier recorder for the end of the test.
    ISessionRecorder* before = viewer->comm.recorder.exchange(&probe);
    viewer->comm.leaveSession();
    ASSERT_TRUE(viewer->listener.waitFor("onSessionLeft")) << viewer->log.text();
    EXPECT_EQ(probe.stateAtLeave.load(), CS_LEAVING_SESSION);
    EXPECT_EQ(viewer->listener.count("onConnectionLost"), 0);
    // The probe dies with this test while the viewer lives on in the fixture, so the earlier
    // recorder goes back in.
    viewer->comm.recorder = before;
}

// Losing CONTROL puts the session into reconnecting but leaves the SCREEN connection open. A leave
// in that state must still bring both its callbacks and the idle state.
TEST_F(SessionCommunicatorTest, controlDropClosesOnlyControl)
{
    startSession();
    // Set before the drop. Otherwise a quick reconnect could succeed and the state read below
    // would no longer be reconnecting.
    fixture().set("refuse_reconnect", "yes");
    fixture().request("/drop?party=" + std::to_string(viewer->comm.partyId) + "&channel=control");
    ASSERT_TRUE(viewer->listener.waitFor("onConnectionLost")) << viewer->log.text();
    EXPECT_EQ(viewer->comm.state(), CS_RECONNECTING);
    EXPECT_FALSE(viewer->comm.controlChannel.isConnected());
    EXPECT_TRUE(viewer->comm.screenChannel.isConnected());
    // The refusal in the log shows that a reconnect was really tried, so the leave below falls
    // into the time after it.
    ASSERT_TRUE(fixture().waitForLog("session: refused 7 reconnect refused by switch"));
    // Leaving while the reconnect waits: the session is left, then the connect cancelled.
    viewer->comm.leaveSession();
    ASSERT_TRUE(viewer->listener.waitFor("onConnectCancelled")) << viewer->log.text();
    EXPECT_TRUE(viewer->waitState(CS_IDLE));
    std::vector<std::string> texts = viewer->listener.texts();
    // Takes the last two callbacks and compares them as a list, which checks their order and that
    // nothing came after them.
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
              (std::vector<std::string>{"onSessionLeft()", "onConnectCancelled()"}));
    EXPECT_EQ(viewer->listener.count("onSessionLeft"), 1);
}

// Three refusals are hidden from the caller: the fourth connect succeeds, and the listener sees
// one onSessionCreated and no failure.
TEST_F(SessionCommunicatorTest, refusedCreatesAreRetriedThroughAnotherServer)
{
    fixture().set("refuse_next", "3");
    Party party(web(), "Ada");
    party.create();
    ASSERT_TRUE(party.listener.waitFor("onSessionCreated")) << party.log.text();
    EXPECT_EQ(party.listener.count("onSessionCreated"), 1);
    EXPECT_EQ(party.listener.count("onCreateFailed"), 0);
    std::string log = fixture().log();
    // Each retry tells the directory which server failed, by address and port, and the log line
    // must carry exactly that.
    std::string server = "failed_server=127.0.0.1:" + std::to_string(fixture().port("session"));
    for (int retry = 1; retry <= 3; ++retry)
        EXPECT_NE(log.find("web: retry retry_number=" + std::to_string(retry) + " " + server
                           + " proxy_info=:0 0 proxy_authentication=no authentication"),
                  std::string::npos)
            << log;
    // The first connect is not a retry, so three refusals mean retries 1 to 3 and no number 4.
    EXPECT_EQ(log.find("retry_number=4"), std::string::npos);
}

// One refusal more than the test above uses up the limit: the first connect and three retries make
// four, after which the create fails and the state goes back to idle.
TEST_F(SessionCommunicatorTest, fourRefusedCreatesFail)
{
    fixture().set("refuse_next", "4");
    Party party(web(), "Ada");
    party.create();
    ASSERT_TRUE(party.listener.waitFor("onCreateFailed")) << party.log.text();
    EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_EQ(party.listener.count("onSessionCreated"), 0);
    // The log is polled because the line may be written after the callback has been recorded.
    EXPECT_TRUE(waitUntil([&] { return party.log.text().find("NOT CONNECTED: Tryed to connect 4 times") != std::string::npos; }))
        << party.log.text();
}

// Leaves while the server still holds back its answer. The create must end as cancelled, and the
// session already registered in the directory must be cleared there.
TEST_F(SessionCommunicatorTest, leaveDuringACreateClearsTheSessionAndCancels)
{
    // Holds the server's challenge back for 1500 ms, which keeps the create unfinished long enough
    // for the leave to fall into it.
    fixture().set("delay_challenge", "1500");
    Party party(web(), "Ada");
    party.create();
    // Once the server has seen the join, the communicator has its session id from the directory
    // but no onSessionCreated yet. An earlier leave would test another path.
    ASSERT_TRUE(fixture().waitForLog("session: join"));
    party.comm.leaveSession();
    ASSERT_TRUE(party.listener.waitFor("onConnectCancelled")) << party.log.text();
    EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_TRUE(fixture().waitForLog("web: clear session_id=" + std::to_string(party.comm.sessionId)));
    // The id is still there after the cancel. Were it 0, the log line above would have been
    // matched against a session that does not exist.
    EXPECT_NE(party.comm.sessionId, 0);
    EXPECT_EQ(party.listener.count("onSessionCreated"), 0);
    EXPECT_EQ(party.listener.count("onConnectCancelled"), 1);
}

TEST_F(SessionCommunicatorTest, refusedJoinReportsTheServersReason)
{
    // Registers a session straight with the fixture, without a presenter, so the join finds a
    // directory entry with the id 77.
    fixture().request("/session?key=" + std::string(kSessionKey) + "&password=&id=77&route=yes");
    fixture().set("refuse", "challenge");
    Party party(web());
    // The key has dashes and a trailing space. The log line checked at the end shows that the
    // directory is asked for 417253096, without them.
    party.comm.joinSession("417-253-096 ", "", "Zo");
    ASSERT_TRUE(party.listener.waitFor("onJoinFailed")) << party.log.text();
    EXPECT_EQ(party.listener.calls().back().text(), "onJoinFailed(7,refused by switch)");
    EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_NE(fixture().log().find("web: JOIN_SESSION session_key=417253096 session_id=77"), std::string::npos);
}

// Callbacks that fail, to reach the communicator's own failure paths.
struct FaultyListener : RecordingListener {
    // Each flag arms one throw. The callback takes it back with exchange(false), so a later call
    // of the same callback goes through normally.
    std::atomic<bool> throwOnConnect{false};
    std::atomic<bool> throwOnTimeLimit{false};
    void onTestingConnectionCompleted() override
    {
        // Recorded before the throw, so the call is in the list even when it fails.
        RecordingListener::onTestingConnectionCompleted();
        if (throwOnConnect.exchange(false))
            throw std::runtime_error("listener");
    }
    void onTimeLimit(int kind, int seconds) override
    {
        RecordingListener::onTimeLimit(kind, seconds);
        // Throws the project's own Exception type, where the connect callback throws a standard
        // one, so the two tests send different types through the communicator.
        if (throwOnTimeLimit.exchange(false))
            throw Exception();
    }
};

// An exception out of the connect callback must not leave the caller without an answer: the create
// still ends in onCreateFailed and the idle state.
TEST_F(SessionCommunicatorTest, anEscapingFaultStillEndsTheCreateWithItsCallback)
{
    FaultyListener listener;
    listener.throwOnConnect = true;
    // The listener is declared before the party and therefore destroyed after it.
    Party party(web(), "Ada", &listener);
    party.create();
    ASSERT_TRUE(listener.waitFor("onCreateFailed")) << party.log.text();
    EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_NE(party.log.text().find("SessionCommunicator::run(): Unknown C Exception"), std::string::npos);
}

// The throw comes from a callback made while a control message is handled. It costs the CONTROL
// connection, while SCREEN stays connected.
TEST_F(SessionCommunicatorTest, aFaultInAControlHandlerLosesControlOnly)
{
    FaultyListener listener;
    startSession(&listener);
    // Keeps the reconnect from succeeding, so CONTROL is still closed when it is looked at below.
    fixture().set("refuse_reconnect", "yes");
    listener.throwOnTimeLimit = true;
    // Type 44, flags 01 and the digit "9": a time limit message, whose callback is the one armed
    // to throw.
    push(viewer->comm.partyId, "440139");
    ASSERT_TRUE(listener.waitFor("onConnectionLost")) << viewer->log.text();
    EXPECT_FALSE(viewer->comm.controlChannel.isConnected());
    EXPECT_TRUE(viewer->comm.screenChannel.isConnected());
    // The viewer still points at the local listener, so it is destroyed first.
    viewer.reset();
}

// A leave racing the loss of CONTROL: either the leave wins (one onSessionLeft), or the loss
// (onSessionLeft, then onConnectCancelled, unless the reconnect was made first); never neither.
TEST_F(SessionCommunicatorTest, aLeaveRacingALostChannelIsNeverLost)
{
    startSession();
    // A fixed seed gives the same delays on each run, though the threads' timing still varies.
    std::mt19937 random(7);
    for (int round = 0; round < 8; ++round) {
        // The first round uses the viewer from startSession. Each later one joins again with an
        // empty call list, so the counts below belong to one round.
        if (round > 0) {
            viewer->listener.clear();
            viewer->comm.joinSession(QString::fromStdString(key), "", "Zo");
            ASSERT_TRUE(viewer->listener.waitFor("onSessionJoined")) << viewer->log.text();
        }
        // The drop is asked for on its own thread so that it can overlap the leave, which follows
        // after 0 to 2999 microseconds.
        std::thread drop([&] {
            fixture().request("/drop?party=" + std::to_string(viewer->comm.partyId) + "&channel=control");
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        viewer->comm.leaveSession();
        // Joined before the first ASSERT after it, because an ASSERT returns from the test and
        // destroying a thread that is still joinable ends the program.
        drop.join();
        ASSERT_TRUE(waitUntil(
            [&] { return viewer->listener.count("onSessionLeft") + viewer->listener.count("onConnectCancelled") > 0; }, kWaitMs))
            << ::testing::PrintToString(viewer->listener.texts());
        // A round may still be relaying or reconnecting here. A second leave then brings it to
        // idle, which the next round's join starts from.
        if (viewer->comm.state() == CS_RECONNECTING || viewer->comm.state() == CS_RELAY)
            viewer->comm.leaveSession();
        ASSERT_TRUE(viewer->waitState(CS_IDLE));
        RecordingListener& l = viewer->listener;
        ASSERT_TRUE(waitUntil(
            [&] {
                // A loss that was not made good by a reconnect owes one onConnectCancelled: one
                // loss and no reconnect gives 1, one loss and one reconnect gives 0. The counts
                // are polled because callbacks may come after the idle state.
                int cancels = l.count("onConnectionLost") > l.count("onSessionReconnected") ? 1 : 0;
                return l.count("onSessionLeft") == 1 && l.count("onConnectCancelled") == cancels;
            }, kWaitMs))
            << ::testing::PrintToString(l.texts());
        std::vector<std::string> texts = l.texts();
        // Where the cancel is reported, it must be the last callback, directly after
        // onSessionLeft.
        if (l.count("onConnectCancelled") == 1) {
            EXPECT_EQ(texts.back(), "onConnectCancelled()");
            EXPECT_EQ(texts[texts.size() - 2], "onSessionLeft()");
        }
    }
}

// The relay's wait for input is a minute here: only the wake of a queued packet lets it leave in time.
TEST_F(SessionCommunicatorTest, packetsQueuedFromAnotherThreadLeaveWithoutWaitingForInput)
{
    Party party(web(), "Ada");
    // Set before the session is created, so the relay loop has the long wait from its start.
    party.comm.relayWaitMillis = 60000;
    // An ASSERT inside createAlone returns from that helper alone. This wrapper stops the test as
    // well, before it uses a session that was not made.
    ASSERT_NO_FATAL_FAILURE(createAlone(party));
    const std::string id = std::to_string(party.comm.partyId);

    // The sender runs on a short-lived thread of its own. It is joined at once, as destroying it
    // unjoined would end the program.
    std::thread([&] { party.comm.sendLockSession(); }).join();
    EXPECT_TRUE(fixture().waitForLog("session: control 0x1E from " + id));
    // The same for the SCREEN queue. The packet is E0 and the four letters 77 61 6B 65, which the
    // log shows as e077616b65.
    std::thread([&] { party.comm.screenChannel.enqueue(new QueuedPacket("\xE0" "wake", 5)); }).join();
    EXPECT_TRUE(fixture().waitForLog("session: ping e077616b65 from " + id + " answered"));
    // Leaving wakes the loop as well, so the minute never holds the test.
    party.comm.leaveSession();
    EXPECT_TRUE(party.listener.waitFor("onSessionLeft"));
}

// While only CONTROL talks, the relay asks nothing of the silent SCREEN socket: no poll, no read.
TEST_F(SessionCommunicatorTest, theRelayReadsOnlyTheChannelThatHasInput)
{
    Party party(web(), "Ada");
    ASSERT_NO_FATAL_FAILURE(createAlone(party));
    // The descriptors are read once the session stands, as the counts below are kept per
    // descriptor.
    const int control = party.comm.controlChannel.socket.getDescriptor();
    const int screen = party.comm.screenChannel.socket.getDescriptor();
    SystemCalls& calls = SystemCalls::counted();
    const int pings = 20;
    for (int i = 0; i < pings; ++i) {
        // The fixture answers a CONTROL ping with a pong of the same bytes.
        std::string ping = "\x01" "ping " + std::to_string(i);
        party.comm.controlChannel.enqueue(new QueuedPacket(ping.data(), (int)ping.size()));
        // Waiting for each pong before the next ping keeps the pongs from arriving together, so
        // one read cannot serve several of them.
        EXPECT_EQ(party.receive(true, 0x02), "\x02" "ping " + std::to_string(i));
    }
    // Twenty pongs taken one at a time need at least twenty receive calls. More are allowed, since
    // a read may also find nothing or part of a packet.
    EXPECT_GE(calls.of(control, SocketSystem::CALL_RECEIVE), pings);
    EXPECT_EQ(calls.all(screen), 0);
    party.comm.leaveSession();
    EXPECT_TRUE(party.listener.waitFor("onSessionLeft"));
}

// Works on the channel queues alone, without a server. A result of 0 has two causes, no packet and
// a packet without bytes, and the return value does not tell them apart.
TEST(SessionCommunicatorQueues, receiveGivesZeroForNothingAndForAnEmptyPacket)
{
    SessionCommunicator comm;
    // Cuts the wait for a packet to one millisecond, so that asking an empty queue returns
    // quickly.
    comm.controlChannel.takeWaitMillis = 1;
    comm.screenChannel.takeWaitMillis = 1;
    ByteArray out;
    EXPECT_EQ(comm.receiveControlPacket(out), 0);
    comm.controlChannel.pushIncoming(new QueuedPacket());
    EXPECT_EQ(comm.receiveControlPacket(out), 0);
    // The empty packet was taken off the queue although it gave 0, so it cannot block the packets
    // behind it.
    EXPECT_EQ(comm.controlChannel.incomingCount(), 0);
    // The literal is split because a and b are hex digits: written in one piece they would become
    // part of the escape.
    comm.screenChannel.pushIncoming(new QueuedPacket("\x11" "ab", 3));
    EXPECT_EQ(comm.receiveScreenPacket(out), 3);
    EXPECT_EQ(std::string(out.data(), 3), "\x11" "ab");
}

// A log that leaves the session as the given line is written, from the communicator's own thread.
class LeaveOnLine : public CapturingLog {
public:
    LeaveOnLine(SessionCommunicator& comm, const char* line) : m_comm(comm), m_line(line) {}
    void output(const String& text) override
    {
        // The flag is set before the leave, because leaving may write to this same log and come
        // back here. With the flag already set, that inner call just records its line.
        if (!m_left && std::string(text.c_str()).find(m_line) != std::string::npos) {
            m_left = true;
            m_comm.leaveSession();
        }
        CapturingLog::output(text);
    }

private:
    // Held by reference and called from within logging, so the communicator must outlive this
    // log's use.
    SessionCommunicator& m_comm;
    const char* m_line;
    bool m_left = false;
};

// A leave between the directory request's check for a cancel and its look at the state stays a
// leave: it is reported as cancelled, not lost in a join that then fails.
TEST_F(SessionCommunicatorTest, aLeaveAsTheDirectoryIsAskedIsReportedAsCancelled)
{
    fixture().request("/session?key=" + std::string(kSessionKey) + "&password=&id=9&route=yes");
    Party party(web());
    // The line is written while the directory is being asked, which puts the leave at that very
    // moment without any timing.
    LeaveOnLine leaving(party.comm, "Get Session Server address retry");
    party.comm.logger = &leaving;
    party.comm.joinSession(kSessionKey, "", "Zo");
    EXPECT_TRUE(waitUntil([&] { return party.listener.count("onConnectCancelled") > 0; })) << leaving.text();
    EXPECT_TRUE(party.waitState(CS_IDLE));
    EXPECT_EQ(party.listener.count("onJoinError"), 0) << ::testing::PrintToString(party.listener.texts());
    // The log is a local declared after the party, so it dies first. The communicator is stopped
    // before its logger is switched back, so its thread is not writing to the local log meanwhile.
    party.comm.stop(true);
    party.comm.logger = &party.log;
}

// Leaves racing the connect: whichever side wins, one callback ends it and the state goes back to 0.
TEST_F(SessionCommunicatorTest, leavesRacingConnectsAlwaysEndWithOneCallback)
{
    fixture().request("/session?key=" + std::string(kSessionKey) + "&password=&id=9&route=yes");
    Party party(web());
    std::mt19937 random(20);
    for (int round = 0; round < 12; ++round) {
        party.listener.clear();
        party.comm.joinSession(kSessionKey, "", "Zo");
        // A delay of 0 to 39 ms lets the leave fall at different stages of the join from round to
        // round.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        party.comm.leaveSession();
        ASSERT_TRUE(waitUntil(
            [&] { return party.listener.count("onConnectCancelled") + party.listener.count("onSessionLeft") > 0; }, kWaitMs))
            << party.log.text();
        ASSERT_TRUE(party.waitState(CS_IDLE));
        // The sum must be exactly 1: a leave that won over the connect counts as cancelled, one
        // after the join as left, and both together would give 2.
        EXPECT_EQ(party.listener.count("onConnectCancelled") + party.listener.count("onSessionLeft"), 1)
            << ::testing::PrintToString(party.listener.texts());
    }
}

} // namespace
