/*
 * Checks the extended control frames, type 0x28, and the presenter hand-over that is built on
 * them. A lone communicator shows how frames are laid out, pushed frames show which callback they
 * become, and three parties on the fixture server show routing and the switch messages between
 * them. The hand-over keeps its state on both sides: the asking side holds a pending target, the
 * asked side a pending requester and, once it accepts, the accepted one. In the full hand-over the
 * listeners send the next message from within each callback, so one request sets off the whole
 * chain on the communicators' threads, and a test must set the planned answers before it sends.
 */
#include "CommunicatorParties.h"

#include <mutex>

namespace {

// Uses the listener's own conversion, so the payloads expected here and the ones in recorded
// callbacks are written the same way.
std::string hexOf(const char* data, int length)
{
    return RecordingListener::hex(data, length);
}

// Keeps every CONTROL payload offered to the recorder, as hex.
struct PayloadRecorder : NullSessionRecorder {
    // Guards the list, since payloads may be offered on another thread than the one that reads
    // them.
    std::mutex mutex;
    std::vector<std::string> control;
    bool onControlData(const char* data, int length, uint16_t) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        control.push_back(hexOf(data, length));
        return true;
    }
    // Gives an empty string when no payload was offered, which the tests also use to show that
    // nothing was sent.
    std::string last()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return control.empty() ? "" : control.back();
    }
};

// Checks the byte layout of outgoing frames for one receiver, for several and for none, without
// any connection.
TEST(SessionExtendedFrame, sendsSubTypeSenderReceiversAndPayload)
{
    SessionCommunicator comm;
    PayloadRecorder recorder;
    comm.recorder = &recorder;
    // This id is written as the sender of each frame, as the digits 31 32 closed by a zero.
    comm.partyId = 12;
    comm.sendExtendedControl(61, 34, "hi", 2);
    // Read as 28 for the type, 3D for sub-type 61, "12" and its zero, "34" and its zero, one more
    // zero that ends the receiver list, and then the payload "hi".
    EXPECT_EQ(recorder.last(), "283D31320033340000" "6869");
    Array<int> many;
    many.add(3);
    many.add(45);
    // The payload starts with a zero byte and still arrives whole as 00 78, so its length comes
    // from the argument and not from a terminator.
    comm.sendExtendedControlToMany(0xE6, many, "\0x", 2);
    EXPECT_EQ(recorder.last(), "28E6313200330034350000" "0078");
    // With no receivers the list is just its closing zero, directly after the sender.
    comm.sendExtendedControlToMany(22, Array<int>(), nullptr, 0);
    EXPECT_EQ(recorder.last(), "2816313200" "00");
    // A null pointer sends no payload whatever the length says.
    comm.sendExtendedControl(61, 34, nullptr, 5);
    EXPECT_EQ(recorder.last(), "283D313200333400" "00");
    // Nothing is connected, so the four frames stay in the queue and can be counted.
    EXPECT_EQ(comm.controlChannel.outgoingCount(), 4);
}

// A frame from the server and the callback it should make. An empty call means that the frame is
// too short and must be ignored without harm to the session.
struct ReceiveCase {
    const char* payload; // hex, pushed by the server
    const char* call;    // the one extended or module callback it makes; "" for none
    const char* name;
};

class SessionExtendedReceive : public SessionCommunicatorTest, public ::testing::WithParamInterface<ReceiveCase> {};

// Pushes the frame and then a known message behind it. When the second one's callback has come,
// the first has been handled, so a missing callback can be told from a late one.
TEST_P(SessionExtendedReceive, dispatchesBySubType)
{
    startSession();
    viewer->listener.clear();
    push(viewer->comm.partyId, GetParam().payload);
    // A message after it shows that it has been handled.
    push(viewer->comm.partyId, "4E");
    ASSERT_TRUE(viewer->listener.waitFor("onPresenterSwitchAborted")) << viewer->log.text();
    // Collects both kinds of callback, so a frame reported twice or under the wrong name fails the
    // comparison.
    std::vector<std::string> made;
    for (const RecordingListener::Call& call : viewer->listener.calls())
        if (call.name == "onModuleMessage" || call.name == "onExtendedMessage")
            made.push_back(call.text());
    std::vector<std::string> expected;
    if (*GetParam().call)
        expected.push_back(GetParam().call);
    EXPECT_EQ(made, expected);
    EXPECT_EQ(viewer->comm.state(), CS_RELAY);
    // The frame still reaches the channel thread unchanged.
    std::string payload = GetParam().payload;
    // The payload is hex text with two digits to a byte, hence half its size. Frames that made no
    // callback are expected on the channel as well.
    EXPECT_EQ(hexOf(viewer->receive(true, 0x28).data(), (int)payload.size() / 2), payload);
}

// The sub-type decides the callback: 61, 22 and 223 are module messages, while 225 and 240 arrive
// as extended messages. In 283D3132000000FF the sender is "12", the next zero is an empty receiver
// list, and 00FF is the payload. The last four frames break off before the list's closing zero and
// make no callback.
INSTANTIATE_TEST_SUITE_P(
    Fixture, SessionExtendedReceive,
    ::testing::Values(
        ReceiveCase{"283D313200333400006869", "onModuleMessage(12,61,6869,2)", "moduleMessage"},
        ReceiveCase{"283D3132000000FF", "onModuleMessage(12,61,00FF,2)", "emptyReceiverList"},
        ReceiveCase{"281631320033340035360000", "onModuleMessage(12,22,,0)", "emptyPayload"},
        ReceiveCase{"28E1370000AB", "onExtendedMessage(7,225,AB,1)", "cursorImageOnlyExtended"},
        ReceiveCase{"28F03700390000", "onExtendedMessage(7,240,,0)", "unknownOwnSubTypeOnlyExtended"},
        ReceiveCase{"28DF370000", "onModuleMessage(7,223,,0)", "lastModuleSubType"},
        ReceiveCase{"283D3132003334", "", "endsInsideItsReceiverList"},
        ReceiveCase{"283D313200333400", "", "endsBeforeTheListsEnd"},
        ReceiveCase{"283D3132", "", "endsInsideTheSender"},
        ReceiveCase{"283D", "", "subTypeOnly"}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

// Plays the controller's part of the presenter hand-over on each callback, and answers a
// request as told.
struct ControllerListener : RecordingListener {
    // Set once the party exists. The callbacks that send dereference it, so it has to be in place
    // before a hand-over begins.
    std::atomic<SessionCommunicator*> comm{nullptr};
    // The participant that gets the role when the old presenter has released it.
    std::atomic<int> chosen{0};
    std::atomic<int> answer{0}; // 0 hold, 1 accept, 2 deny, 3 deny with a reason
    // Chooses the two-byte form of the started message, 4D 01, in place of the one
    // sendPresenterStarted makes.
    std::atomic<bool> longStarted{false};

    // The call is recorded before the answer goes out, so the request is in the list by the time
    // the other side can react. With answer 0 it stays pending, which the tests on cancels and
    // second requests need.
    void onBecomePresenterRequest(int senderId, const QString& name, bool remoteControl) override
    {
        RecordingListener::onBecomePresenterRequest(senderId, name, remoteControl);
        if (answer == 1)
            comm.load()->sendBecomePresenterOK();
        else if (answer == 2)
            comm.load()->sendBecomePresenterDenied(5, nullptr);
        else if (answer == 3)
            comm.load()->sendBecomePresenterDenied(6, "busy <now> & later");
    }
    // First link of the chain on the asking side: an acceptance leads to the release being asked
    // for.
    void onBecomePresenterAccepted() override
    {
        RecordingListener::onBecomePresenterAccepted();
        comm.load()->sendReleasePresenter();
    }
    // Reached on whoever presents now. In the hand-over test that is the asking party itself,
    // which therefore answers its own release.
    void onReleasePresenter() override
    {
        RecordingListener::onReleasePresenter();
        comm.load()->sendPresenterReleased();
    }
    // Only now is the role given to the chosen participant, so the old presenter has let go before
    // the new one is set.
    void onPresenterReleased() override
    {
        RecordingListener::onPresenterReleased();
        comm.load()->sendSetPresenter(chosen);
    }
    // Runs on the new presenter and closes the chain, in the long or the short form.
    void onSetPresenter() override
    {
        RecordingListener::onSetPresenter();
        if (longStarted)
            comm.load()->controlChannel.enqueue(new QueuedPacket("\x4D\x01", 2));
        else
            comm.load()->sendPresenterStarted();
    }
};

// A presenter and two viewers of one session, each with a controller listener.
class SessionExtendedRouting : public SessionCommunicatorTest {
protected:
    // The presenter is built here and its controller is given the communicator before the session
    // starts. The viewer is made within startSession, so its pointer can be set only afterwards.
    void SetUp() override
    {
        SessionCommunicatorTest::SetUp();
        presenter.reset(new Party(web(), "Ada", &controllerA));
        controllerA.comm = &presenter->comm;
        startSession(&controllerB, false);
        controllerB.comm = &viewer->comm;
        third = joinAnother("Cy", &controllerC);
        controllerC.comm = &third->comm;
    }
    // The controllers are members of this class and are destroyed before the base class's members,
    // which include the presenter and the viewer. The parties are therefore taken down here, while
    // their listeners still exist.
    void TearDown() override
    {
        third.reset();
        viewer.reset();
        presenter.reset();
    }
    // Waits for the given number of module messages but returns whatever has come. A timeout then
    // shows as a difference between lists in the caller's comparison.
    static std::vector<std::string> modules(Party& party, size_t count)
    {
        waitUntil([&] { return (size_t)party.listener.count("onModuleMessage") >= count; });
        std::vector<std::string> out;
        for (const RecordingListener::Call& call : party.listener.calls())
            if (call.name == "onModuleMessage")
                out.push_back(call.text());
        return out;
    }

    // Listeners of presenter, viewer and third party in that order. They are handed over by
    // address and so must outlive the parties.
    ControllerListener controllerA, controllerB, controllerC;
    std::unique_ptr<Party> third;
};

// Sends to one receiver, to a list and to an empty list, and checks who gets what and in which
// order.
TEST_F(SessionExtendedRouting, reachesOneReceiverOrManyInOrder)
{
    int a = presenter->comm.partyId, b = viewer->comm.partyId, c = third->comm.partyId;
    std::string from = "onModuleMessage(" + std::to_string(a) + ",61,";
    presenter->comm.sendExtendedControl(61, b, "one", 3);
    Array<int> both;
    // The list names the third party before the viewer, yet each of them must get the three
    // messages in the order they were sent.
    both.add(c);
    both.add(b);
    for (const char* text : {"m1", "m2", "m3"})
        presenter->comm.sendExtendedControlToMany(61, both, text, 2);
    // Four messages for the viewer, the single one and the three to the list. The text "one" shows
    // as 6F6E65 with length 3.
    EXPECT_EQ(modules(*viewer, 4), (std::vector<std::string>{from + "6F6E65,3)", from + "6D31,2)", from + "6D32,2)",
                                                              from + "6D33,2)"}));
    EXPECT_EQ(modules(*third, 3), (std::vector<std::string>{from + "6D31,2)", from + "6D32,2)", from + "6D33,2)"}));

    // Viewer to viewer, and an empty list to every other participant: sub-types the server lets
    // only the presenter or the organizer send, which a lenient server routes from anybody.
    fixture().set("lenient_roles", "yes");
    // A null payload arrives as an empty one with length 0.
    third->comm.sendExtendedControl(62, b, nullptr, 0);
    viewer->comm.sendExtendedControlToMany(63, Array<int>(), "x", 1);
    std::string fromC = "onModuleMessage(" + std::to_string(c) + ",62,,0)";
    std::string fromB = "onModuleMessage(" + std::to_string(b) + ",63,78,1)";
    EXPECT_EQ(modules(*viewer, 5).back(), fromC);
    // The empty list reached the presenter, and the line below shows the same for the third party.
    EXPECT_EQ(modules(*presenter, 1), std::vector<std::string>{fromB});
    EXPECT_EQ(modules(*third, 4).back(), fromB);
    EXPECT_NE(fixture().log().find("session: extended 0x3F from " + std::to_string(b) + " to "), std::string::npos);
}

// Uses a raw participant, whose bytes the test writes itself, to send what a real communicator
// would not: a frame with another participant's id as its sender.
TEST_F(SessionExtendedRouting, theServerDropsASpoofedSenderAndPassesFramesUnchanged)
{
    int a = presenter->comm.partyId, b = viewer->comm.partyId;
    std::string joined = fixture().request("/raw/join?key=" + key + "&name=Raw");
    // An rfind from position 0 tests for a prefix, so an error text stops the test here and does
    // not reach stoi.
    ASSERT_EQ(joined.rfind("party=", 0), 0u) << joined;
    int raw = std::stoi(joined.substr(6));
    // Builds a frame by hand, independent of the communicator's own code. For sub-type 61, sender
    // 7, receiver 5 and payload 6F6B it gives 28 3D 37 00 35 00 00 6F6B, where the two zeros end
    // the receiver's id and the list.
    auto frame = [](int subType, int sender, int receiver, const std::string& payloadHex) {
        char head[3];
        snprintf(head, sizeof head, "%02X", subType);
        std::string out = std::string("28") + head;
        for (char digit : std::to_string(sender))
            out += hexOf(&digit, 1);
        out += "00";
        for (char digit : std::to_string(receiver))
            out += hexOf(&digit, 1);
        return out + "0000" + payloadHex;
    };
    // Claiming the presenter's id: the viewer never sees it.
    fixture().request("/raw/send?party=" + std::to_string(raw) + "&payload=" + frame(22, a, b, "3C782F3E00"));
    ASSERT_TRUE(fixture().waitForLog("session: extended 0x16 from " + std::to_string(raw) + " claims sender '"
                                     + std::to_string(a) + "', dropped"))
        << fixture().log();
    fixture().request("/raw/send?party=" + std::to_string(raw) + "&payload=" + frame(61, raw, b, "6F6B"));
    // This frame was sent after the spoofed one and is the only module message the viewer has, so
    // the first was not delivered.
    EXPECT_EQ(modules(*viewer, 1),
              std::vector<std::string>{"onModuleMessage(" + std::to_string(raw) + ",61,6F6B,2)"});
    // What a real client sends reaches the raw client byte for byte.
    presenter->comm.sendExtendedControl(0xE6, raw, "\x01\x02", 2);
    // The fixture logs hex in lower case, while hexOf is compared in upper case elsewhere, so the
    // expected frame is lowered first.
    EXPECT_TRUE(fixture().waitForLog("raw " + std::to_string(raw) + ": got " + [&] {
        std::string hex = frame(0xE6, a, raw, "0102");
        for (char& ch : hex)
            ch = (char)tolower(ch);
        return hex;
    }()))
        << fixture().log();
}


// Works without a connection: an answer or a cancel with nothing pending sends nothing, and a
// request sets the target that a later cancel needs.
TEST(SessionPresenterSwitch, framesTheRequestAndSendsNoAnswerWithoutAPendingRequest)
{
    SessionCommunicator comm;
    PayloadRecorder recorder;
    comm.recorder = &recorder;
    comm.partyId = 12;
    comm.screenName = "Bo";
    // None of these three calls has a request to refer to, so no payload is recorded, nothing is
    // queued and no requester is remembered.
    comm.sendBecomePresenterOK();
    comm.sendBecomePresenterDenied(1, "x");
    comm.cancelBecomePresenterRequest();
    EXPECT_EQ(recorder.last(), "");
    EXPECT_EQ(comm.controlChannel.outgoingCount(), 0);
    EXPECT_EQ(comm.acceptedSwitchRequester.load(), 0);

    comm.sendBecomePresenterRequest(34, true);
    std::string xml = "<xml remote_control=\"yes\"><sender id=\"12\" name=\"0042006F\"/></xml>";
    // The request is sub-type E2 with XML as its payload and a zero after it. The name is in
    // hex-Unicode, so "Bo" becomes 0042006F.
    EXPECT_EQ(recorder.last(), "28E2313200333400" "00" + hexOf(xml.data(), (int)xml.size()) + "00");
    EXPECT_EQ(comm.pendingSwitchTarget.load(), 34);
    comm.cancelBecomePresenterRequest();
    // The cancel goes to the remembered target 34 without a payload, and the target is back at 0
    // afterwards.
    EXPECT_EQ(recorder.last(), "28E3313200333400" "00");
    EXPECT_EQ(comm.pendingSwitchTarget.load(), 0);
}

// The parameter picks the form of the started message; both must lead to the same steps.
class SessionPresenterHandOver : public SessionExtendedRouting, public ::testing::WithParamInterface<bool> {};

// Request, acceptance, release, released, set, started: each step's callback makes the next one.
TEST_P(SessionPresenterHandOver, handsThePresenterRoleOver)
{
    int a = presenter->comm.partyId, b = viewer->comm.partyId;
    // Answer, form and chosen participant are set before the request, because from then on the
    // chain runs by itself.
    controllerB.answer = 1;
    controllerB.longStarted = GetParam();
    controllerA.chosen = b;
    // Starting the session may have left callbacks with "Presenter" in their name, which would
    // otherwise be taken for steps below.
    controllerA.clear();
    presenter->comm.sendBecomePresenterRequest(b, true);
    ASSERT_TRUE(controllerA.waitFor("onPresenterStarted")) << presenter->log.text() << fixture().log();
    EXPECT_EQ(controllerB.count("onBecomePresenterRequest"), 1);
    std::vector<RecordingListener::Call> calls = controllerB.calls();
    for (const RecordingListener::Call& call : calls) {
        if (call.name == "onBecomePresenterRequest") {
            EXPECT_EQ(call.text(), "onBecomePresenterRequest(" + std::to_string(a) + ",Ada,1)");
        }
    }
    // Keeps the presenter callbacks and drops the rest, such as extended messages, so the order of
    // the steps can be compared exactly.
    std::vector<std::string> steps;
    for (const std::string& text : controllerA.texts())
        if (text.find("Presenter") != std::string::npos)
            steps.push_back(text);
    // Taken on the old presenter. It learns who presents now before it hears that the new one has
    // started.
    EXPECT_EQ(steps, (std::vector<std::string>{"onBecomePresenterAccepted()", "onReleasePresenter()",
                                                "onPresenterReleased()", "onPresenterInfo(" + std::to_string(b) + ",1)",
                                                "onPresenterStarted()"}));
    EXPECT_EQ(controllerB.count("onSetPresenter"), 1);
    // The other two learn of the new presenter on their own threads, perhaps later than the old
    // one, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return viewer->comm.presenterId.load() == b && third->comm.presenterId.load() == b; }, kWaitMs));
    // Both sides must have forgotten the request, or a later one could be taken for a second
    // request and declined.
    EXPECT_EQ(presenter->comm.pendingSwitchTarget.load(), 0);
    EXPECT_EQ(viewer->comm.pendingSwitchRequester.load(), 0);
    // The new presenter remembers whom it accepted, for that participant's later watch requests.
    EXPECT_EQ(viewer->comm.acceptedSwitchRequester.load(), a);
    std::string log = fixture().log();
    // The server's view of the same chain: request, release, released and set come from the old
    // presenter, and started from the new one.
    for (const std::string& line : {"extended 0xE2 from " + std::to_string(a) + " to " + std::to_string(b), "control 0x4A from " + std::to_string(a),
                                    "control 0x4B from " + std::to_string(a), "control 0x4C from " + std::to_string(a),
                                    "control 0x4D from " + std::to_string(b)})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The viewers other than the new presenter see no step of it.
    EXPECT_EQ(controllerC.count("onReleasePresenter") + controllerC.count("onPresenterReleased")
                  + controllerC.count("onSetPresenter"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Fixture, SessionPresenterHandOver, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "startedWithFlagsByte" : "startedAlone";
                         });

// Declines twice, without and with a reason. The second reason holds characters that mean
// something in XML and must arrive unchanged.
TEST_F(SessionExtendedRouting, aDeclineCarriesItsReasonOrNull)
{
    int b = viewer->comm.partyId;
    controllerB.answer = 2;
    presenter->comm.sendBecomePresenterRequest(b, false);
    ASSERT_TRUE(controllerA.waitFor("onBecomePresenterDeclined")) << presenter->log.text();
    // Changed after the first decline has arrived, so it affects the second request only.
    controllerB.answer = 3;
    presenter->comm.sendBecomePresenterRequest(b, false);
    // The last argument asks for two such callbacks; the first decline is already in the list and
    // would end a plain wait at once.
    ASSERT_TRUE(controllerA.waitFor("onBecomePresenterDeclined", 10000, 2));
    std::vector<std::string> declines;
    for (const RecordingListener::Call& call : controllerA.calls())
        if (call.name == "onBecomePresenterDeclined")
            declines.push_back(call.text());
    EXPECT_EQ(declines, (std::vector<std::string>{"onBecomePresenterDeclined(5,null)",
                                                   "onBecomePresenterDeclined(6,busy <now> & later)"}));
    // A decline clears the target just as an acceptance does, which is what allowed the second
    // request.
    EXPECT_EQ(presenter->comm.pendingSwitchTarget.load(), 0);
    EXPECT_EQ(controllerA.count("onBecomePresenterAccepted"), 0);
    EXPECT_EQ(controllerB.count("onBecomePresenterRequest"), 2);
    for (const RecordingListener::Call& call : controllerB.calls()) {
        if (call.name == "onBecomePresenterRequest") {
            EXPECT_EQ(call.text(), "onBecomePresenterRequest(" + std::to_string(presenter->comm.partyId) + ",Ada,0)");
        }
    }
}

// Answers and cancels count only from the participant they belong to; a second requester is
// declined at once while the first waits.
TEST_F(SessionExtendedRouting, switchMessagesCountOnlyFromTheirParticipant)
{
    int a = presenter->comm.partyId, b = viewer->comm.partyId;
    // The answer is left at 0, so the viewer's controller holds the request and both sides stay
    // pending for the checks that follow.
    presenter->comm.sendBecomePresenterRequest(b, true);
    ASSERT_TRUE(controllerB.waitFor("onBecomePresenterRequest"));
    EXPECT_EQ(viewer->comm.pendingSwitchRequester.load(), a);

    // C answers for B and cancels for A: neither counts. The server would drop C's cancel and
    // request (a viewer's); a lenient one lets them reach the clients' own checks.
    fixture().set("lenient_roles", "yes");
    // The presenter is waiting for an acceptance from the viewer, so the same message from the
    // third party must leave its pending target alone.
    third->comm.sendExtendedControl(SessionCommunicator::BECOME_PRESENTER_ACCEPTED, a, nullptr, 0);
    third->comm.sendExtendedControl(SessionCommunicator::BECOME_PRESENTER_CANCELLED, b, nullptr, 0);
    // C asks B too: declined at once, and B's controller never hears of it.
    third->comm.sendBecomePresenterRequest(b, false);
    // The third party's cancel was queued before its request, so when the decline is back the
    // viewer has dealt with both.
    ASSERT_TRUE(controllerC.waitFor("onBecomePresenterDeclined")) << viewer->log.text();
    EXPECT_EQ(controllerC.last("onBecomePresenterDeclined"), "onBecomePresenterDeclined(2,Another request is pending)");
    // The false acceptance still shows up as a plain extended message. Waiting for it makes the
    // count of 0 below mean ignored and not merely late.
    ASSERT_TRUE(waitUntil([&] { return controllerA.count("onExtendedMessage") >= 1; }));
    EXPECT_EQ(controllerA.count("onBecomePresenterAccepted"), 0);
    EXPECT_EQ(presenter->comm.pendingSwitchTarget.load(), b);
    EXPECT_EQ(controllerB.count("onBecomePresenterCancelled"), 0);
    EXPECT_EQ(controllerB.count("onBecomePresenterRequest"), 1);
    EXPECT_EQ(viewer->comm.pendingSwitchRequester.load(), a);

    // The real cancel counts.
    presenter->comm.cancelBecomePresenterRequest();
    ASSERT_TRUE(controllerB.waitFor("onBecomePresenterCancelled"));
    EXPECT_EQ(viewer->comm.pendingSwitchRequester.load(), 0);
    // After the cancel nobody is left to accept: this call queues nothing and remembers no
    // requester.
    viewer->comm.sendBecomePresenterOK();
    EXPECT_EQ(viewer->comm.controlChannel.outgoingCount(), 0);
    EXPECT_EQ(viewer->comm.acceptedSwitchRequester.load(), 0);
}

// The requester is the sender the server vouched for, whatever the payload says; "YES" is true.
TEST_F(SessionExtendedRouting, aRequestNamesTheVouchedSender)
{
    int b = viewer->comm.partyId;
    // A viewer's request naming another id: the server drops it, a lenient one lets the client's
    // own check see it.
    fixture().set("lenient_roles", "yes");
    std::string joined = fixture().request("/raw/join?key=" + key + "&name=Raw");
    ASSERT_EQ(joined.rfind("party=", 0), 0u) << joined;
    // Kept as text, since it is written into the frame digit by digit.
    std::string raw = joined.substr(6);
    // The id 999 belongs to nobody in the test and must not show up in the callback. The name 0052
    // is the letter R.
    std::string xml = "<xml remote_control=\"YES\"><sender id=\"999\" name=\"0052\"/></xml>";
    // Laid out as type, sub-type E2, sender and zero, receiver and zero, the zero ending the list,
    // and then the XML with its closing zero.
    std::string frame = "28E2" + hexOf(raw.data(), (int)raw.size()) + "00"
                        + hexOf(std::to_string(b).data(), (int)std::to_string(b).size()) + "0000"
                        + hexOf(xml.data(), (int)xml.size()) + "00";
    fixture().request("/raw/send?party=" + raw + "&payload=" + frame);
    ASSERT_TRUE(controllerB.waitFor("onBecomePresenterRequest")) << fixture().log();
    EXPECT_EQ(controllerB.last("onBecomePresenterRequest"), "onBecomePresenterRequest(" + raw + ",R,1)");
    // The pending requester comes from the frame's sender as well, so the answer will go to the
    // participant that really asked.
    EXPECT_EQ(viewer->comm.pendingSwitchRequester.load(), std::stoi(raw));
    controllerB.clear();
    viewer->comm.sendBecomePresenterOK();
    // The acceptance, sub-type E4, reaches the raw participant and not the 999 named in the XML.
    EXPECT_TRUE(fixture().waitForLog("raw " + raw + ": got 28e4"));
}

} // namespace
