#include "ListenerTestTools.h"

#include "controller/ModuleSenderRule.h"
#include "controller/ProviderEventListener.h"
#include "controller/SessionSettingsMessage.h"
#include "controller/ViewerEventListener.h"

#include "config/SessionSettings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using Rule = ModuleSenderRule::Roles;

std::string utf16(const std::string& text)
{
    return ScriptedParticipant::utf16(text);
}

// Session settings as the organizer sends them: the element's compact text, no terminator.
std::string settingsText(int quality, bool pointer)
{
    SessionSettings settings;
    settings.setPictureQuality(quality);
    settings.viewerFeatures().setPointer(pointer);
    std::unique_ptr<XMLItem> xml(settings.toXml());
    return xml->toText(-1, true).c_str();
}

// The relayed sub-types that carry no steering: what each side posts for them (0: nothing, only
// the log line), with payloads holding zero bytes so that a copy cut at the first one shows.
struct RelayRow {
    int subType;
    std::string payload;
    int32_t atPresenter;
    int32_t atViewer;
};

const RelayRow kRelayRows[] = {
    {61, std::string("#00ff00 1[Oli]hi\0", 17), EVENT_CHAT_MESSAGE, EVENT_CHAT_MESSAGE},
    {69, utf16("Dial 0800 123\n9876#"), EVENT_CALL_INFO, EVENT_CALL_INFO},
    {73, std::string("\x01\0\x02", 3), EVENT_WHITEBOARD_OBJECT, 0},
    {75, std::string("\0\0\0\x09\0\x12\x34\x56", 8), EVENT_PARTICIPANT_COLOR, EVENT_PARTICIPANT_COLOR},
    {76, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 0, EVENT_COMPANY_LOGO},
};

// Sends every row as the sender and checks what the side posted, in order, payloads whole; a
// whiteboard object also names its sender.
void expectRelayRows(const std::vector<TakenEvent>& events, bool atPresenter, int senderId)
{
    std::vector<int> expected, got;
    std::vector<std::string> payloads;
    for (const RelayRow& row : kRelayRows) {
        const int32_t type = atPresenter ? row.atPresenter : row.atViewer;
        if (type) {
            expected.push_back(type);
            payloads.push_back(row.payload);
        }
    }
    for (const TakenEvent& event : events)
        got.push_back(event.type);
    ASSERT_EQ(expected, got);
    for (size_t i = 0; i < events.size(); ++i) {
        if (ControllerEvent::payloadKind(events[i].type) == ControllerEvent::PAYLOAD_BYTES) {
            EXPECT_EQ(payloads[i], events[i].bytes) << events[i].type;
            EXPECT_EQ((int)payloads[i].size(), ControllerEvent::lowWord(events[i].argument2)) << events[i].type;
            EXPECT_EQ(events[i].type == EVENT_WHITEBOARD_OBJECT ? senderId : 0,
                      ControllerEvent::highWord(events[i].argument2))
                << events[i].type;
        } else {
            EXPECT_EQ((std::vector<int64_t>{0, 0}), (std::vector<int64_t>{events[i].argument1, events[i].argument2}))
                << events[i].type;
        }
    }
}

TEST(ModuleSenderRule, takesSteeringSubTypesOnlyFromTheRolesThatMaySendThem)
{
    const Rule roles{10, 20, 30};
    struct Case {
        int subType;
        int sender;
        std::string payload;
        bool allowed;
    } cases[] = {
        {21, 10, "", true},   {21, 20, "", true},   {21, 40, "", false},  {21, 0, "", false},
        {22, 40, "", false},  {68, 40, utf16("40;start;l"), false},      {68, 10, utf16("40;stop;l"), true},
        {71, 40, "", false},  {72, 40, "", false},  {74, 40, "", false},  {77, 40, "", false},
        // Drawing rights and pointer answers: the presenter's alone, not the organizer's.
        {71, 10, "", true},   {72, 10, "", true},   {74, 10, "", true},
        {71, 20, "", false},  {72, 20, "", false},  {74, 20, "", false},
        {78, 40, "", false},  {77, 20, "", true},   {73, 40, "x", true},  {61, 40, "x", true},
        // Group chat is the leaders' to allow or forbid.
        {62, 40, "", false},  {63, 40, "", false},  {62, 20, "", true},   {63, 10, "", true},
        {70, 40, "abcd", true},
        // Statuses and names: anyone about itself, the leaders about anyone.
        {65, 40, utf16("40;3;0"), true},          {65, 40, utf16("41;3;0"), false},
        {65, 40, utf16("400;3;0"), false},        {65, 10, utf16("41;9;1"), true},
        {65, 40, "", false},                      {65, 40, std::string("4\0", 2), false},
        {66, 40, utf16("40,0,Me"), true},         {66, 40, utf16("4,0,Me"), false},
        {66, 20, utf16("41,1,You"), true},        {66, 40, utf16(";40,0"), false},
        // URL pushes: the presenter only.
        {60, 10, "0061", true},                   {60, 20, "0061", false},
        {60, 40, "0061", false},                  {60, 0, "0061", false},
        // Colour requests: only about the sender itself.
        {79, 40, std::string("\0\0\0\x28\x01\x02\x03", 7), true},
        {79, 40, std::string("\0\0\0\x29\x01\x02\x03", 7), false},
        {79, 10, std::string("\0\0\0\x28\x01\x02\x03", 7), false},
        {79, 40, std::string("\0\0\0", 3), false},
        {79, 0, std::string("\0\0\0\0\x01\x02\x03", 7), false},
        // Clipboard: the control holder or the presenter.
        {20, 30, "text", true},                   {20, 10, "text", true},
        {20, 40, "text", false},                  {20, 20, "text", false},
        // The introduction: only the presenter, or anyone could pose as one.
        {1, 10, "", true},    {1, 40, "", false},   {1, 20, "", false},   {1, 30, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.subType) + " from " + std::to_string(c.sender));
        EXPECT_EQ(c.allowed,
                  ModuleSenderRule::allows(c.subType, c.sender, roles, c.payload.data(), (int)c.payload.size()));
    }
    // Nobody announced yet: nothing steering passes, not even from id 0 against empty roles.
    for (int subType : {1, 20, 21, 22, 68, 71, 72, 74, 77, 78})
        EXPECT_FALSE(ModuleSenderRule::allows(subType, 0, Rule{}, "", 0)) << subType;
    EXPECT_TRUE(ModuleSenderRule::allows(61, 7, Rule{}, "", 0));
    // Watch requests pass from anyone; only the leaders and the accepted requester direct them.
    const Rule asked{10, 20, 30, 50};
    for (const auto& [sender, directs] : std::vector<std::pair<int, bool>>{
             {10, true}, {20, true}, {50, true}, {30, false}, {40, false}, {0, false}}) {
        EXPECT_TRUE(ModuleSenderRule::allows(2, sender, asked, "", 0)) << sender;
        EXPECT_TRUE(ModuleSenderRule::allows(3, sender, asked, "", 0)) << sender;
        EXPECT_EQ(directs, ModuleSenderRule::directsWatch(sender, asked)) << sender;
    }
    EXPECT_FALSE(ModuleSenderRule::directsWatch(0, Rule{}));
    // A newcomer's settings before anyone is named organizer pass, to wait for that notice.
    EXPECT_TRUE(ModuleSenderRule::allows(21, 40, Rule{10, 0, 30}, "", 0));
    EXPECT_FALSE(ModuleSenderRule::allows(22, 40, Rule{10, 0, 30}, "", 0));
}

class ListenerSession : public SessionCommunicatorSuite {
protected:
    void SetUp() override
    {
        SessionCommunicatorSuite::SetUp();
        // These tests show the listeners' own checks of who may send what, with roles the tests
        // announce by pushes: the server, which drops most of it first by the roles it knows,
        // passes it on under its lenient switch.
        fixture().set("lenient_roles", "yes");
    }
    static std::vector<int> typesOf(const std::vector<TakenEvent>& events)
    {
        std::vector<int> types;
        for (const TakenEvent& event : events)
            types.push_back(event.type);
        return types;
    }
    // The relayed module events taken since the last forget, up to the chat marker "end".
    std::vector<TakenEvent> moduleEventsUntilMarker(ScriptedParticipant& sender, const std::string& to)
    {
        sender.module(61, "end", to);
        EXPECT_TRUE(tap.takeUntil([](const TakenEvent& event) {
            return event.type == EVENT_CHAT_MESSAGE && event.bytes == "end";
        }));
        std::vector<TakenEvent> out;
        for (const TakenEvent& event : tap.taken())
            if (event.type >= EVENT_WATCH_OR_WATCH_CONTROL || event.type == EVENT_SESSION_SETTINGS_CHANGED
                || event.type == EVENT_REMOTE_CONTROL_REQUEST || event.type == EVENT_PRESENTER_INFO)
                out.push_back(event);
        out.pop_back();
        return out;
    }
    // Takes events until the one that tells of the participant's join.
    bool joinTold(const ScriptedParticipant& participant)
    {
        return tap.takeUntil([&](const TakenEvent& event) {
            return event.type == EVENT_VIEWER_JOINED && event.participant && event.participant->id == participant.id;
        });
    }
    // The server's notice to the party `to` of who the organizer is ("0": nobody).
    void pushOrganizerNotice(const std::string& to, const std::string& organizerId)
    {
        fixture().request("/push?party=" + to + "&payload=4001" + ScriptedParticipant::hex(organizerId));
    }

    EventTap tap;
};

// A presenter whose session communicator reports to the listener under test, in a session it
// created through the fixture's directory.
class ProviderEventListenerSession : public ListenerSession {
protected:
    void SetUp() override
    {
        ListenerSession::SetUp();
        listener.setLog(&log);
        presenter.reset(new ListenerParty(web(), "Ada", listener));
        listener.setSession(&presenter->comm);
        presenter->comm.createSession(QString::fromUtf8(kUser), kDigest, "", "", false);
        ASSERT_TRUE(tap.takeType(EVENT_SESSION_CREATED)) << presenter->log.text();
        // Created is the directory's answer; participants joining before the presenter's own join
        // would find it missing and take its roles.
        ASSERT_TRUE(tap.takeType(EVENT_PRESENTER_INFO)) << presenter->log.text();
        key = tap.ofType(EVENT_SESSION_CREATED)[0].bytes;
        ASSERT_FALSE(key.empty());
    }

    ProviderEventListener listener;
    CapturingLog log;
    std::unique_ptr<ListenerParty> presenter;
    std::string key;
};

const char* const kChatOnly = "<rights><can_chat>yes</can_chat><can_url_push>0</can_url_push></rights>";

TEST_F(ProviderEventListenerSession, postsTheSessionAndParticipantEvents)
{
    ScriptedParticipant viewer(fixture(), key, "Vic", kChatOnly, "00");
    ScriptedParticipant flagged(fixture(), key, "Flo", "", "80");
    ASSERT_TRUE(tap.takeUntil([&](const TakenEvent& event) {
        return event.type == EVENT_VIEWER_JOINED && event.argument2 != 0 && event.participant->id == flagged.id;
    }));
    const std::vector<TakenEvent> joined = tap.ofType(EVENT_VIEWER_JOINED);
    ASSERT_EQ(2u, joined.size());
    const ParticipantInfo& vic = *joined[0].participant;
    EXPECT_EQ(0, joined[0].argument1);
    EXPECT_EQ(viewer.id, vic.id);
    EXPECT_EQ("Vic", vic.name);
    EXPECT_TRUE(vic.canChat);
    EXPECT_FALSE(vic.canPresenter || vic.canUrlPush || vic.canRemoteControl);
    EXPECT_TRUE(vic.rejoined);
    // Announced without rights of its own: the server's full rights.
    EXPECT_EQ(1, joined[1].argument1);
    EXPECT_TRUE(joined[1].participant->canChat && joined[1].participant->canPresenter);

    fixture().request("/push?party=" + std::to_string(presenter->comm.partyId.load()) + "&payload=4401363030");
    ASSERT_TRUE(tap.takeType(EVENT_SESSION_TIME_LIMIT));
    EXPECT_EQ(1, tap.ofType(EVENT_SESSION_TIME_LIMIT)[0].argument1);
    EXPECT_EQ(600, tap.ofType(EVENT_SESSION_TIME_LIMIT)[0].argument2);

    viewer.leave();
    ASSERT_TRUE(tap.takeType(EVENT_VIEWER_LEFT));
    EXPECT_EQ(viewer.id, tap.ofType(EVENT_VIEWER_LEFT)[0].argument2);
    EXPECT_EQ(0, tap.ofType(EVENT_VIEWER_LEFT)[0].argument1);
}

TEST_F(ProviderEventListenerSession, relaysOnlyWhatTheSenderMaySend)
{
    ScriptedParticipant viewer(fixture(), key, "Vic");
    ScriptedParticipant other(fixture(), key, "Oli");
    ASSERT_TRUE(joinTold(other));
    const std::string me = std::to_string(presenter->comm.partyId.load());
    const std::string self = std::to_string(viewer.id);
    const std::string others = std::to_string(other.id);
    tap.forget();

    const std::string chat = std::string("#ff0000 1[Vic]hi\0there", 22);
    viewer.module(61, chat, me);
    viewer.module(22, "<xml/>", me);                       // settings from a viewer
    viewer.module(68, utf16(self + ";start;l"), me);       // a remote-control notice from a viewer
    viewer.module(65, utf16(self + ";7;1"), me);           // its own status
    viewer.module(65, utf16(others + ";9;0"), me);         // another's status
    viewer.module(66, utf16(others + ",1,Evil"), me);      // another's name
    viewer.module(66, utf16(self + ",0,Vicky"), me);       // its own name
    viewer.module(70, std::string("\0\0\0", 3), me);       // a key combination without its code
    viewer.module(70, std::string("\0\0\0\x04", 4), me);
    viewer.module(67, "", me);
    viewer.module(62, "", me);                             // not the presenter's to handle
    viewer.module(73, std::string("\x01\0\x02", 3), me);
    const std::vector<TakenEvent> events = moduleEventsUntilMarker(viewer, me);

    EXPECT_EQ(typesOf(events), (std::vector<int>{EVENT_CHAT_MESSAGE, EVENT_STATUS_MESSAGE, EVENT_PARTICIPANT_RENAMED,
                                                  EVENT_REMOTE_KEY_COMBINATION, EVENT_REMOTE_CONTROL_REQUEST,
                                                  EVENT_WHITEBOARD_OBJECT}));
    ASSERT_EQ(6u, events.size());
    EXPECT_EQ(chat, events[0].bytes);
    EXPECT_EQ(utf16(self + ";7;1"), events[1].bytes);
    EXPECT_EQ(utf16(self + ",0,Vicky"), events[2].bytes);
    EXPECT_EQ(4, events[3].argument1);
    EXPECT_EQ(viewer.id, events[4].argument1);
    EXPECT_EQ(std::string("\x01\0\x02", 3), events[5].bytes);
    for (int dropped : {22, 68, 65, 66})
        EXPECT_NE(log.text().find("sub-type " + std::to_string(dropped) + " from " + self + " dropped"),
                  std::string::npos)
            << dropped << "\n" << log.text();
    EXPECT_NE(log.text().find("onModuleMessage Presenter: sender: " + self + ", command: 62"), std::string::npos);

    // Announced as organizer, the viewer may change the session settings (22); the settings for
    // a viewer (21) are still nothing the presenter applies.
    pushOrganizerNotice(me, self);
    ASSERT_TRUE(waitUntil([&] { return presenter->comm.organizerId.load() == viewer.id; }));
    tap.forget();
    viewer.module(21, "<xml><picture_quality>0</picture_quality></xml>", me);
    viewer.module(22, "<xml/>", me);
    const std::vector<TakenEvent> fromOrganizer = moduleEventsUntilMarker(viewer, me);
    EXPECT_EQ(typesOf(fromOrganizer), std::vector<int>{EVENT_SESSION_SETTINGS_CHANGED});
}

TEST_F(ProviderEventListenerSession, relaysTheUnsteeredSubTypesItTakesWithTheirWholePayload)
{
    ScriptedParticipant viewer(fixture(), key, "Oli");
    ASSERT_TRUE(tap.takeType(EVENT_VIEWER_JOINED));
    const std::string me = std::to_string(presenter->comm.partyId.load());
    tap.forget();
    for (const RelayRow& row : kRelayRows)
        viewer.module(row.subType, row.payload, me);
    expectRelayRows(moduleEventsUntilMarker(viewer, me), true, viewer.id);
    for (int ignored : {76})
        EXPECT_NE(log.text().find("onModuleMessage Presenter: sender: " + std::to_string(viewer.id)
                                  + ", command: " + std::to_string(ignored)),
                  std::string::npos)
            << ignored;
}

// Even from an organizer, neither a viewer's settings (21) nor changed settings (22) rewrite the
// presenter's own record: 21 is not relayed at all, 22 reaches the controller and is dropped.
TEST_F(ProviderEventListenerSession, noSettingsChangeThePresentersOwn)
{
    ScriptedParticipant viewer(fixture(), key, "Vic");
    ASSERT_TRUE(tap.takeType(EVENT_VIEWER_JOINED));
    const std::string me = std::to_string(presenter->comm.partyId.load());
    const std::string self = std::to_string(viewer.id);
    pushOrganizerNotice(me, self);
    ASSERT_TRUE(waitUntil([&] { return presenter->comm.organizerId.load() == viewer.id; }));

    Dlv& dlv = *Dlv::instance();
    dlv.sessionSettings() = SessionSettings();
    const bool pointer = dlv.sessionSettings().viewerFeatures().pointer();
    // The apply step would set the flag from the record: set apart, it shows whether it ran.
    dlv.providerCommunicator().setViewerPointerAllowed(!pointer);
    tap.handOn(EVENT_SESSION_SETTINGS_CHANGED, &dlv);
    tap.forget();
    viewer.module(21, settingsText(0, pointer), me);
    viewer.module(22, settingsText(1, pointer), me);
    const std::vector<TakenEvent> events = moduleEventsUntilMarker(viewer, me);

    ASSERT_EQ(typesOf(events), std::vector<int>{EVENT_SESSION_SETTINGS_CHANGED});
    ASSERT_TRUE(events[0].settings);
    EXPECT_EQ(22, events[0].settings->subType);
    EXPECT_EQ(viewer.id, events[0].settings->senderId);
    EXPECT_EQ(presenter->comm.partyId.load(), events[0].settings->roles.ownId);
    EXPECT_EQ(3, dlv.sessionSettings().pictureQuality());
    EXPECT_EQ(!pointer, dlv.providerCommunicator().viewerPointerAllowed.load());
    EXPECT_NE(log.text().find("sub-type 21 from " + self + " ignored"), std::string::npos) << log.text();
}

class ViewerEventListenerSession : public ListenerSession {
protected:
    // A presenter's session (Ada creates it) joined by a viewer whose communicator reports to the
    // listener under test.
    void join()
    {
        presenter.reset(new Party(web(), "Ada"));
        presenter->create();
        ASSERT_TRUE(presenter->listener.waitFor("onSessionCreated")) << presenter->log.text();
        ASSERT_TRUE(presenter->listener.waitFor("onPresenterInfo")) << presenter->log.text();
        for (const RecordingListener::Call& call : presenter->listener.calls())
            if (call.name == "onSessionCreated")
                key = call.args[0];
        listener.setLog(&log);
        viewer.reset(new ListenerParty(web(), "Zoe", listener));
        listener.setSession(&viewer->comm);
        viewer->comm.joinSession(QString::fromStdString(key), "", "Zoe");
        ASSERT_TRUE(tap.takeType(EVENT_VIEWER_JOIN_SUCCESS)) << viewer->log.text();
        ASSERT_TRUE(tap.takeType(EVENT_ORGANIZER_INFO));
        me = std::to_string(viewer->comm.partyId.load());
    }
    void TearDown() override
    {
        viewer.reset();
        presenter.reset();
        ListenerSession::TearDown();
    }

    std::unique_ptr<Party> presenter;
    ViewerEventListener listener;
    CapturingLog log;
    std::unique_ptr<ListenerParty> viewer;
    std::string key;
    std::string me;
};

TEST_F(ViewerEventListenerSession, relaysEverySubTypeItTakesWithItsWholePayload)
{
    join();
    ScriptedParticipant other(fixture(), key, "Oli");
    ASSERT_TRUE(tap.takeType(EVENT_VIEWER_JOINED));
    tap.forget();
    for (const RelayRow& row : kRelayRows)
        other.module(row.subType, row.payload, me);
    expectRelayRows(moduleEventsUntilMarker(other, me), false, other.id);
    EXPECT_NE(log.text().find("onModuleMessage Viewer: sender: " + std::to_string(other.id) + ", command: 73"),
              std::string::npos);
}

// A watch request hands its "screen_colors" to the controller's picture quality before its event
// is handled, when its sender directs watching: the presenter (here also the organizer) or the
// participant whose request to present this viewer accepted. Anyone else's is only answered: its
// event says so and the quality stays. One without a readable number keeps the quality.
TEST_F(ViewerEventListenerSession, takesTheWatchRequestsPictureQualityOnlyFromThoseWhoDirectIt)
{
    join();
    ScriptedParticipant asker(fixture(), key, "Ash");
    ASSERT_TRUE(tap.takeType(EVENT_VIEWER_JOINED));
    ScriptedParticipant intruder(fixture(), key, "Ivy");
    ASSERT_TRUE(joinTold(intruder));
    Dlv& dlv = *Dlv::instance();
    const int before = dlv.pictureQuality();
    dlv.setPictureQuality(4);
    const std::string grey = "<watch><screen_colors>0</screen_colors></watch>";
    struct Step {
        const char* what;
        ScriptedParticipant* sender; // null: the presenter
        int kind;
        std::string payload;
        bool acceptFirst; // this viewer accepts the asker's request to present before the step
        bool directs;
        int quality;
    } steps[] = {
        {"an intruder's", &intruder, 2, grey, false, false, 4},
        {"the presenter's", nullptr, 3, "<watch><screen_colors>2</screen_colors></watch>", false, true, 2},
        {"an asker's not yet accepted", &asker, 2, grey, false, false, 2},
        {"the accepted asker's", &asker, 2, grey, true, true, 0},
        {"without the element", &asker, 3, "<watch><name>x</name></watch>", false, true, 0},
        {"with a word", &asker, 2, "<watch><screen_colors>grey</screen_colors></watch>", false, true, 0},
        {"unreadable", &asker, 3, "<watch", false, true, 0},
        {"the element alone", nullptr, 3, "<screen_colors>1</screen_colors>", false, true, 1},
        {"empty", &asker, 2, "", false, true, 1},
        {"the intruder's again", &intruder, 3, "<screen_colors>3</screen_colors>", false, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.acceptFirst) {
            asker.module(0xE2, "<xml remote_control=\"no\"><sender id=\"" + std::to_string(asker.id)
                                   + "\" name=\"\"/></xml>" + std::string(1, '\0'), me);
            ASSERT_TRUE(waitUntil([&] { return viewer->comm.pendingSwitchRequester.load() == asker.id; }));
            viewer->comm.sendBecomePresenterOK();
            EXPECT_EQ(asker.id, viewer->comm.acceptedSwitchRequester.load());
        }
        tap.forget();
        const int senderId = step.sender ? step.sender->id : presenter->comm.partyId.load();
        if (step.sender)
            step.sender->module(step.kind, step.payload, me);
        else
            presenter->comm.sendExtendedControl(step.kind, viewer->comm.partyId.load(), step.payload.data(),
                                                (int)step.payload.size());
        ASSERT_TRUE(tap.takeUntil([&](const TakenEvent& event) {
            return event.type == EVENT_WATCH_OR_WATCH_CONTROL && event.argument2 == senderId;
        }));
        const TakenEvent event = tap.ofType(EVENT_WATCH_OR_WATCH_CONTROL).back();
        EXPECT_EQ(step.kind, ControllerEvent::lowWord(event.argument1));
        EXPECT_EQ(step.directs ? 1 : 0, ControllerEvent::highWord(event.argument1));
        // The quality comes by a queued call on this thread, posted before the event.
        QCoreApplication::processEvents();
        EXPECT_EQ(step.quality, dlv.pictureQuality());
    }
    EXPECT_NE(log.text().find("watch request from " + std::to_string(intruder.id) + " only answered"),
              std::string::npos)
        << log.text();
    dlv.setPictureQuality(before);
}

// The settings for a joining viewer (21) reach the controller's record and its apply step only
// from the organizer, and only when they parse.
TEST_F(ViewerEventListenerSession, appliesOnlyTheOrganizersReadableSettings)
{
    join();
    ScriptedParticipant organizer(fixture(), key, "Oda");
    ScriptedParticipant intruder(fixture(), key, "Ivy");
    ASSERT_TRUE(joinTold(intruder));
    pushOrganizerNotice(me, std::to_string(organizer.id));
    ASSERT_TRUE(waitUntil([&] { return viewer->comm.organizerId.load() == organizer.id; }));

    Dlv& dlv = *Dlv::instance();
    dlv.setRolesForTests(false, true);
    dlv.sessionSettings() = SessionSettings();
    const bool pointer = dlv.sessionSettings().viewerFeatures().pointer();
    // The apply step sets the flag from the record: set apart, it shows whether the step ran.
    dlv.providerCommunicator().setViewerPointerAllowed(!pointer);
    tap.handOn(EVENT_SESSION_SETTINGS_CHANGED, &dlv);
    int allowedPanels = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&dlv, &Dlv::updateAllowedPanels, [&allowedPanels] { ++allowedPanels; });

    const std::string readable = settingsText(1, pointer);
    struct Step {
        const char* what;
        ScriptedParticipant& sender;
        std::string payload;
        bool relayed;
        int quality; // the record's picture level afterwards
    } steps[] = {
        {"a viewer's", intruder, settingsText(0, pointer), false, 3},
        {"the organizer's unreadable", organizer, readable.substr(0, readable.size() - 4), true, 3},
        {"the organizer's", organizer, readable, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        tap.forget();
        step.sender.module(21, step.payload, me);
        const std::vector<TakenEvent> events = moduleEventsUntilMarker(step.sender, me);
        ASSERT_EQ(step.relayed ? 1u : 0u, events.size());
        if (step.relayed) {
            ASSERT_EQ(EVENT_SESSION_SETTINGS_CHANGED, events[0].type);
            ASSERT_TRUE(events[0].settings);
            EXPECT_EQ(21, events[0].settings->subType);
            EXPECT_EQ(step.sender.id, events[0].settings->senderId);
            EXPECT_EQ(organizer.id, events[0].settings->roles.organizerId);
            EXPECT_EQ(viewer->comm.partyId.load(), events[0].settings->roles.ownId);
            EXPECT_EQ(step.payload, events[0].bytes);
        }
        EXPECT_EQ(step.quality, dlv.sessionSettings().pictureQuality());
        EXPECT_EQ(step.quality != 3, dlv.providerCommunicator().viewerPointerAllowed.load() == pointer);
    }
    EXPECT_NE(log.text().find("sub-type 21 from " + std::to_string(intruder.id) + " dropped"), std::string::npos);
    EXPECT_EQ(1, allowedPanels);

    // Out of the viewer role the record is read, but nothing is applied from it.
    dlv.setRolesForTests(false, false);
    dlv.providerCommunicator().setViewerPointerAllowed(!pointer);
    tap.forget();
    organizer.module(21, settingsText(0, pointer), me);
    ASSERT_EQ(1u, moduleEventsUntilMarker(organizer, me).size());
    EXPECT_EQ(0, dlv.sessionSettings().pictureQuality());
    EXPECT_EQ(1, dlv.pictureQuality());
    EXPECT_EQ(!pointer, dlv.providerCommunicator().viewerPointerAllowed.load());
    EXPECT_EQ(1, allowedPanels);
    QObject::disconnect(counting);

    // The organizer sends them as soon as it hears of the join, which may be before the newcomer
    // hears who the organizer is: they wait for that notice and are judged by it.
    dlv.setRolesForTests(false, true);
    for (const bool fromOrganizer : {false, true}) {
        SCOPED_TRACE(fromOrganizer ? "early, from the organizer" : "early, from a viewer");
        dlv.sessionSettings() = SessionSettings();
        auto* early = new SessionSettingsMessage;
        early->subType = 21;
        early->senderId = fromOrganizer ? organizer.id : intruder.id;
        early->roles.ownId = viewer->comm.partyId.load();
        early->payload = settingsText(2, pointer);
        ControllerEvent settings;
        settings.type = EVENT_SESSION_SETTINGS_CHANGED;
        settings.argument1 = ControllerEvent::fromPointer(early);
        settings.argument2 = (int64_t)early->payload.size();
        dlv.handleControllerEvent(settings);
        EXPECT_EQ(3, dlv.sessionSettings().pictureQuality()) << "applied before the organizer was known";
        ControllerEvent notice;
        notice.type = EVENT_ORGANIZER_INFO;
        notice.argument1 = 1;
        notice.argument2 = organizer.id;
        dlv.handleControllerEvent(notice);
        EXPECT_EQ(fromOrganizer ? 2 : 3, dlv.sessionSettings().pictureQuality());
        EXPECT_EQ(fromOrganizer ? 2 : 1, dlv.pictureQuality());
    }
}

// The same through the listener, as the relay delivers them: settings that come while the newcomer
// knows no organizer pass the listener to wait in the controller, and when the notice names the
// organizer its settings are read and a viewer's dropped, whichever of the two came last.
TEST_F(ViewerEventListenerSession, settingsBeforeTheOrganizerIsKnownWaitForTheNotice)
{
    join();
    ScriptedParticipant organizer(fixture(), key, "Oda");
    ScriptedParticipant intruder(fixture(), key, "Ivy");
    ASSERT_TRUE(joinTold(intruder));
    pushOrganizerNotice(me, "0");
    ASSERT_TRUE(waitUntil([&] { return viewer->comm.organizerId.load() == 0; }));

    Dlv& dlv = *Dlv::instance();
    dlv.setRolesForTests(false, true);
    dlv.sessionSettings() = SessionSettings();
    const bool pointer = dlv.sessionSettings().viewerFeatures().pointer();
    tap.handOn({EVENT_SESSION_SETTINGS_CHANGED, EVENT_ORGANIZER_INFO}, &dlv);
    tap.forget();
    organizer.module(21, settingsText(1, pointer), me);
    ASSERT_EQ(1u, moduleEventsUntilMarker(organizer, me).size());
    tap.forget();
    intruder.module(21, settingsText(0, pointer), me);
    ASSERT_EQ(1u, moduleEventsUntilMarker(intruder, me).size());
    EXPECT_EQ(3, dlv.sessionSettings().pictureQuality()) << "read before the organizer was known";

    pushOrganizerNotice(me, std::to_string(organizer.id));
    ASSERT_TRUE(tap.takeUntil([&](const TakenEvent& event) {
        return event.type == EVENT_ORGANIZER_INFO && ControllerEvent::lowWord(event.argument2) == organizer.id;
    }));
    EXPECT_EQ(1, dlv.sessionSettings().pictureQuality());
    EXPECT_EQ(1, dlv.pictureQuality());
}

TEST_F(ViewerEventListenerSession, takesThePresentersMessagesAndDropsAViewersSteering)
{
    Party presenter(web(), "Ada");
    presenter.create();
    ASSERT_TRUE(presenter.listener.waitFor("onSessionCreated")) << presenter.log.text();
    ASSERT_TRUE(presenter.listener.waitFor("onPresenterInfo")) << presenter.log.text();
    std::string key;
    for (const RecordingListener::Call& call : presenter.listener.calls())
        if (call.name == "onSessionCreated")
            key = call.args[0];

    ViewerEventListener listener;
    CapturingLog log;
    listener.setLog(&log);
    ListenerParty viewer(web(), "Zoe", listener);
    listener.setSession(&viewer.comm);
    viewer.comm.joinSession(QString::fromStdString(key), "", "Zoe");
    ASSERT_TRUE(tap.takeType(EVENT_VIEWER_JOIN_SUCCESS)) << viewer.log.text();
    ASSERT_TRUE(tap.takeType(EVENT_PRESENTER_INFO));
    const int presenterId = presenter.comm.partyId.load();
    // The presenter was there first: the join tells of him as joined, without the flag.
    const std::vector<TakenEvent> known = tap.ofType(EVENT_VIEWER_JOINED);
    ASSERT_EQ(1u, known.size());
    EXPECT_EQ(presenterId, known[0].participant->id);
    EXPECT_EQ("Ada", known[0].participant->name);
    EXPECT_EQ(0, known[0].argument1);
    EXPECT_TRUE(tap.ofType(EVENT_PARTICIPANT_ACTIVE).empty());
    EXPECT_TRUE(known[0].participant->canPresenter && known[0].participant->canUrlPush);
    EXPECT_EQ(presenterId, tap.ofType(EVENT_PRESENTER_INFO)[0].argument2);
    EXPECT_EQ(presenterId, tap.ofType(EVENT_ORGANIZER_INFO).at(0).argument2);

    ScriptedParticipant intruder(fixture(), key, "Ivy");
    ASSERT_TRUE(tap.takeType(EVENT_VIEWER_JOINED));
    const std::string me = std::to_string(viewer.comm.partyId.load());
    tap.forget();

    const std::string settings = "<xml><picture_quality>0</picture_quality></xml>";
    for (int subType : {22, 77, 78, 71, 72, 74, 68})
        intruder.module(subType, subType == 68 ? utf16(me + ";start;l") : settings, me);
    // Posing as the presenter: an introduction.
    intruder.module(1, "", me);
    intruder.module(66, utf16(std::to_string(intruder.id) + ",0,Ivy B"), me);
    intruder.module(62, "", me);
    presenter.comm.sendExtendedControl(22, viewer.comm.partyId.load(), settings.data(), (int)settings.size());
    presenter.comm.sendExtendedControl(77, viewer.comm.partyId.load(), nullptr, 0);
    presenter.comm.sendExtendedControl(1, viewer.comm.partyId.load(), nullptr, 0);
    presenter.comm.sendExtendedControl(3, viewer.comm.partyId.load(), "<xml/>", 6);
    presenter.comm.sendExtendedControl(63, viewer.comm.partyId.load(), nullptr, 0);
    ASSERT_TRUE(tap.takeType(EVENT_GROUP_CHAT_NOT_ALLOWED)) << log.text();
    const std::vector<TakenEvent> events = moduleEventsUntilMarker(intruder, me);

    const std::vector<int> fromIntruder{EVENT_PARTICIPANT_RENAMED};
    const std::vector<int> fromPresenter{EVENT_SESSION_SETTINGS_CHANGED, EVENT_SESSION_LOCKED, EVENT_PRESENTER_INFO,
                                         EVENT_WATCH_OR_WATCH_CONTROL, EVENT_GROUP_CHAT_NOT_ALLOWED};
    std::vector<int> intruders, presenters;
    for (const TakenEvent& event : events)
        (event.type == EVENT_PARTICIPANT_RENAMED ? intruders : presenters).push_back(event.type);
    EXPECT_EQ(fromIntruder, intruders);
    EXPECT_EQ(fromPresenter, presenters);
    for (const TakenEvent& event : events) {
        const std::vector<int64_t> arguments{event.argument1, event.argument2};
        if (event.type == EVENT_SESSION_SETTINGS_CHANGED) {
            EXPECT_EQ(settings, event.bytes);
        } else if (event.type == EVENT_PRESENTER_INFO) {
            EXPECT_EQ((std::vector<int64_t>{1, presenterId}), arguments);
        } else if (event.type == EVENT_WATCH_OR_WATCH_CONTROL) {
            EXPECT_EQ((std::vector<int64_t>{ControllerEvent::fromWords(3, 1), presenterId}), arguments);
        }
    }
    for (int dropped : {1, 22, 77, 78, 71, 72, 74, 68, 62})
        EXPECT_NE(log.text().find("sub-type " + std::to_string(dropped) + " from " + std::to_string(intruder.id)
                                  + " dropped"),
                  std::string::npos)
            << dropped;
}

} // namespace
