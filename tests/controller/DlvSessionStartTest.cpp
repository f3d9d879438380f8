// Starting and joining sessions through the running controller: the failure notices of the
// handlers, the launch name, and creates and joins against the service fixture (profiles with
// their direction and picture level, a fixed key, protected and locked sessions).
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "base/MD5.h"
#include "config/SettingsKeys.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/mainwindow/SessionPasswordRequestDialog.h"
#include "ui/mainwindow/TrayManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

using namespace SettingsKeys;

namespace {

// ---- Failure notices of posted events ----

struct NoticeCase {
    // Becomes the last part of the generated test name, so it must be unique within the table and
    // hold only letters, digits and underscores, or gtest rejects the suite.
    const char* name;
    // Also decides how the test posts the event and which log line it waits for; a new type needs
    // a branch in both places.
    int32_t type;
    int code;
    // Left unposted for EVENT_START_ERROR, which carries a code alone. The join rows pass "x" to
    // show that a known code's own text wins over the server's.
    const char* serverText;
    const char* expected;  // empty: nothing new is shown
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of NoticeCase.
// Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const NoticeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvFailureNotice : public testing::TestWithParam<NoticeCase> {};

// Posts one event, waits for the handler's log line and only then compares the notice. The log
// line is the common sign that the handler ran, since a silent case such as start14 has no new
// notice to wait for.
TEST_P(DlvFailureNotice, showsTheTextOfItsCodeAndLogsTheHandler)
{
    const NoticeCase& c = GetParam();
    logToFile();
    // Taken before the event is posted, because a silent case is proved by an unchanged text, not
    // by an empty one.
    const QString before = notice();
    if (c.type == EVENT_START_ERROR)
        controller().postEvent(c.type, c.code);
    else
        postCodeAndText(c.type, c.code, c.serverText);
    // The start handler logs its code, so code 14 waits for "showStartError: 14"; the other two
    // handlers are recognised by name alone.
    const QByteArray line = c.type == EVENT_START_ERROR          ? "showStartError: " + QByteArray::number(c.code)
                            : c.type == EVENT_SESSION_NOT_CREATED ? QByteArray("OnSessionNotCreated")
                                                                  : QByteArray("OnViewerJoinFailed");
    // A fatal check, since everything below would otherwise read the state from before the handler
    // ran.
    ASSERT_TRUE(logHolds(line)) << connectionLog().constData();
    // The handler shows its notice before it returns, after its log line.
    EXPECT_EQ(*c.expected ? QString::fromUtf8(c.expected) : before, notice());
    // A failure notice must leave no trace of a session: no mode and neither of the two roles.
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    EXPECT_FALSE(controller().isPresenterRole());
    EXPECT_FALSE(controller().isViewerRole());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlvFailureNotice,
    testing::Values(
        NoticeCase{"join6", EVENT_VIEWER_JOIN_FAILED, 6, "x",
                   "Failed to join the session.\nAuthentication failed (incorrect username or password)."},
        NoticeCase{"join7", EVENT_VIEWER_JOIN_FAILED, 7, "x", "Failed to join the session.\nAccount disabled."},
        NoticeCase{"join8", EVENT_VIEWER_JOIN_FAILED, 8, "x",
                   "Failed to join the session.\nThe maximum number of concurrent sessions has been reached."},
        NoticeCase{"join9", EVENT_VIEWER_JOIN_FAILED, 9, "x", "Failed to join the session.\nSession ID is not available."},
        NoticeCase{"join52", EVENT_VIEWER_JOIN_FAILED, 52, "x",
                   "Failed to join the session.\nThe name you have used is too long."},
        NoticeCase{"join101", EVENT_VIEWER_JOIN_FAILED, 101, "x",
                   "Failed to join the session.\nUnsupported protocol version. Please use the latest version."},
        NoticeCase{"join103", EVENT_VIEWER_JOIN_FAILED, 103, "x",
                   "Failed to join the session.\nSession has not yet started."},
        NoticeCase{"join104", EVENT_VIEWER_JOIN_FAILED, 104, "x",
                   "Failed to join the session.\nThe maximum number of participants has been reached."},
        NoticeCase{"join106", EVENT_VIEWER_JOIN_FAILED, 106, "x",
                   "Failed to join the session.\nSession has been locked."},
        NoticeCase{"join107", EVENT_VIEWER_JOIN_FAILED, 107, "x",
                   "Failed to join the session.\nAuthentication failed (incorrect username or password)."},
        NoticeCase{"join151", EVENT_VIEWER_JOIN_FAILED, 151, "x",
                   "Failed to join the session.\nOrvane is unable to reconnect to the session. Please verify that "
                   "you are connected to the Internet and join the meeting again."},
        NoticeCase{"joinOtherTakesTheServersText", EVENT_VIEWER_JOIN_FAILED, 2, "session locked here",
                   "Failed to join the session.\nsession locked here"},
        NoticeCase{"joinOtherWithoutTextHasNoLineBreak", EVENT_VIEWER_JOIN_FAILED, 2, "",
                   "Failed to join the session."},
        NoticeCase{"notCreatedFollowsWithoutSeparator", EVENT_SESSION_NOT_CREATED, 9, "x",
                   "Cannot start session.Session ID is not available."},
        NoticeCase{"start1", EVENT_START_ERROR, 1, "", "Incorrect server request."},
        NoticeCase{"start2", EVENT_START_ERROR, 2, "", "Unsupported protocol version. Please use the latest version."},
        NoticeCase{"start3", EVENT_START_ERROR, 3, "", "Incorrect session ID. Please check and try again."},
        NoticeCase{"start7", EVENT_START_ERROR, 7, "", "Account disabled."},
        NoticeCase{"start8", EVENT_START_ERROR, 8, "", "The maximum number of concurrent sessions has been reached."},
        NoticeCase{"start9", EVENT_START_ERROR, 9, "", "Session ID is not available."},
        NoticeCase{"start10", EVENT_START_ERROR, 10, "", "Cannot start a session right now. Please try again later."},
        NoticeCase{"start14WithoutSchedulerIsSilent", EVENT_START_ERROR, 14, "", ""},
        NoticeCase{"startUnknownIsNotSilent", EVENT_START_ERROR, 42, "", "Cannot start session."}),
    [](const testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

TEST(DlvFailureNotices, communicationFailureAndACancelledJoinClearTheSession)
{
    logToFile();
    controller().postEvent(EVENT_JOIN_COMMUNICATION_FAILED);
    ASSERT_TRUE(processEventsUntil(
        [] { return notice() == "Failed to join the session.\nUnable to communicate with the server."; }));
    // Checked without a further wait, so the session has to be cleared by the time the notice can
    // be seen.
    EXPECT_TRUE(connectionLog().contains("clearSession"));

    // Puts the controller into the waiting state first; without this the last check would hold
    // even if the cancel did nothing.
    controller().postEvent(EVENT_WAITING_FOR_PRESENTER, ControllerEvent::fromPointer(ControllerEvent::copyText("<x/>")));
    ASSERT_TRUE(processEventsUntil([] { return controller().isAwaitingPresenter(); }));
    controller().postEvent(EVENT_JOIN_CANCELLED);
    // The flag is read only after the handler's log line has turned up, as the posted event is not
    // handled within postEvent's caller.
    ASSERT_TRUE(logHolds("OnJoinCancelled"));
    EXPECT_FALSE(controller().isAwaitingPresenter());
}

// ---- The launch name ----

struct LaunchCase {
    const char* name;
    // Laid out like a command line, with the program's own path first and any opened file after
    // it.
    std::vector<const char*> arguments;
    const char* key;  // empty: nothing stored
    // The name expected after reading. It may stand in the file name in plain text, like Ann, or
    // in an encoded form: the item -00426F62 has to come out as Bob.
    const char* screenName;
    // Empty where the file name ends before a password item.
    const char* password;
};

void PrintTo(const LaunchCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvLaunchJoin : public testing::TestWithParam<LaunchCase> {};

// Reads the items between underscores of a file name: /opt/orvane/Orvane_123456789_-00426F62_pw
// gives key 123456789, name Bob and password pw. In fileWithExtensionWins the program path has no
// items, so the .desktop file supplies them, and its extension must not end up in the name.
TEST_P(DlvLaunchJoin, takesKeyNameAndPasswordFromTheFileName)
{
    const LaunchCase& c = GetParam();
    Dlv& dlv = controller();
    QStringList arguments;
    for (const char* argument : c.arguments)
        arguments << QString::fromUtf8(argument);
    dlv.readLaunchJoinParameters(arguments);
    // Tests the first character, so a row without a key must use "" and not a null pointer.
    if (!*c.key) {
        // Without a key nothing may be taken over in part: /opt/Orvane__Bob_pw holds a name and a
        // password, yet its key item is empty, so Bob must not be stored as the account's name
        // either.
        EXPECT_FALSE(dlv.hasPendingLaunchJoin());
        EXPECT_EQ("", dlv.sessionKey());
        EXPECT_EQ("", store().accountDisplayName());
        return;
    }
    EXPECT_TRUE(dlv.hasPendingLaunchJoin());
    EXPECT_EQ(QString(c.key), dlv.sessionKey());
    EXPECT_EQ(QString(c.screenName), dlv.screenName());
    EXPECT_EQ(QString(c.password), dlv.sessionPassword());
    // The launch name goes to two places, the controller and the stored account; in keyOnly both
    // are empty.
    EXPECT_EQ(QString(c.screenName), store().accountDisplayName());
    // Expected even where the password is empty, as in keyOnly and fileWithExtensionWins, so the
    // flag does not mean that a non-empty password was found.
    EXPECT_TRUE(dlv.sessionCommunicator().passwordSupplied.load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlvLaunchJoin,
    testing::Values(
        LaunchCase{"programName", {"/opt/orvane/Orvane_123456789_-00426F62_pw"}, "123456789", "Bob", "pw"},
        LaunchCase{"fileWithExtensionWins",
                   {"/opt/orvane/Orvane", "--x", "/home/u/Orvane_111222333_Ann.desktop"}, "111222333", "Ann", ""},
        LaunchCase{"keyOnly", {"/opt/Orvane_987654321"}, "987654321", "", ""},
        LaunchCase{"noUnderscoreNoKey", {"/opt/orvane/Orvane"}, "", "", ""},
        LaunchCase{"emptyKeyItem", {"/opt/Orvane__Bob_pw"}, "", "", ""}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// ---- Against the service fixture ----

TEST(DlvStartSession, withoutAnyProfileCreatesNothing)
{
    // A refused claim skips the test instead of failing it, so a passing run of many tests in one
    // process does not show that this one ran.
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    // The account's list always brings a standard profile; what is left is none at all.
    while (store().profileCount() > 0)
        store().removeProfile(store().profileAt(0)->id());
    Dlv& dlv = controller();
    dlv.startSessionWithProfile(true);
    // Read straight after the call, with no events processed by the test in between: the start has
    // to give up within the call itself.
    EXPECT_EQ(CS_IDLE, dlv.sessionCommunicator().state());
    EXPECT_FALSE(dlv.isPresenterRole());
    EXPECT_FALSE(dlv.isViewerRole());
    // A join afterwards reaches the directory; a create would have come before it.
    dlv.joinSession("999888777", "", "Bob");
    ASSERT_TRUE(service.waitForLog("JOIN_SESSION")) << service.log();
    // Searches the whole log of this fixture, so a create at any earlier point fails the test too.
    EXPECT_EQ(std::string::npos, service.log().find("CREATE_SESSION")) << service.log();
}

struct CreateCase {
    const char* name;
    // Decides who presents: in the table 0 makes the creator presenter and 2 makes the creator
    // viewer.
    int direction;
    int quality;
    bool presenter;
};

void PrintTo(const CreateCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvCreateSession : public testing::TestWithParam<CreateCase> {};

// Starts from a profile that the fixture serves, checks the role and settings taken from it at
// once, then waits for the service's answer and checks the key and the notice.
TEST_P(DlvCreateSession, takesDirectionAndPictureLevelFromTheProfileAndTheKeyFromTheServer)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    const CreateCase& c = GetParam();
    ServiceFixture service;
    // Set before initAt, because the account's profiles are already in the store when that
    // returns; the test without any profile removes them right there.
    service.set("profile_direction", std::to_string(c.direction));
    service.set("profile_quality", std::to_string(c.quality));
    // The start call passes no key, so finding this one in the controller later shows that it came
    // from the service.
    service.set("session_key", "123456789");
    initAt(service);
    Dlv& dlv = controller();
    dlv.startSessionWithProfile(true);
    // These five checks come before the test processes any event, so the call itself must have
    // settled direction, level and role without waiting for the service.
    EXPECT_EQ(c.direction, dlv.initialViewingDirection());
    EXPECT_EQ(c.quality, dlv.pictureQuality());
    EXPECT_EQ(c.presenter, dlv.isCreatedAsPresenter());
    EXPECT_EQ(c.presenter, dlv.isPresenterRole());
    EXPECT_EQ(!c.presenter, dlv.isViewerRole());
    // PRESENTING is expected in both rows, also where the creator is the viewer. The mode says
    // that the session runs, not which side shows its screen.
    ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == PRESENTING; }))
        << service.log() << connectionLog().constData();
    EXPECT_EQ("123456789", dlv.sessionKey());
    EXPECT_EQ("Session started.", notice());
    EXPECT_NE(std::string::npos, service.log().find("web: CREATE_SESSION session_key=123456789")) << service.log();
    EXPECT_TRUE(connectionLog().contains("OnSessionCreated: 123456789"));
    // The presenter names itself presenter at once.
    if (c.presenter) {
        EXPECT_TRUE(service.waitForLog("session: control 0x4C")) << service.log();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DlvCreateSession,
                         // Direction 3 asks on the start panel's page (StartSessionRoadTest).
                         testing::Values(CreateCase{"show", 0, 0, true}, CreateCase{"viewAndControl", 2, 4, false}),
                         [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST(DlvStartSession, directoryErrorNineSaysTheIdIsNotAvailable)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    // Set after initAt, so the error is in force for the create and not during the initialisation.
    service.set("directory_error", "9");
    controller().startSessionWithProfile(true);
    // The text stands alone, as in the start9 row. The same code through EVENT_SESSION_NOT_CREATED
    // would put "Cannot start session." in front.
    ASSERT_TRUE(processEventsUntil([] { return notice() == "Session ID is not available."; }))
        << notice().toStdString() << "\n" << service.log();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    // A start takes its role before the service answers, so a failed one has to give it up again.
    EXPECT_FALSE(controller().isPresenterRole());
}

// The stored options fill only what the caller left empty.
struct OptionsCase {
    const char* name;
    const char* givenKey;
    const char* givenPassword;
    const char* createdKey;
    const char* joinPassword;  // the password a participant joins with
};

void PrintTo(const OptionsCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvCreateSessionOptions : public testing::TestWithParam<OptionsCase> {};

// Stores a key and a password, then starts with or without values of its own. With 123456789
// given, the stored 555666777 must not be used; with "" given, it must be.
TEST_P(DlvCreateSessionOptions, giveWayToTheKeyAndPasswordTheCallerGives)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    const OptionsCase& c = GetParam();
    ServiceFixture service;
    initAt(service);
    // Both switches are on in both rows; otherwise givenWin would pass merely because the stored
    // values were disabled.
    store().writeBool(USE_PREFERRED_SESSION_KEY, true);
    store().writeString(PREFERRED_SESSION_KEY, "555666777");
    store().writeBool(USE_SESSION_PASSWORD, true);
    store().writeString(SESSION_PASSWORD, "Kq7storedPw");
    controller().startSession(c.givenKey, c.givenPassword, "Alice", true);
    ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == PRESENTING; }))
        << service.log();
    EXPECT_EQ(QString(c.createdKey), controller().sessionKey());
    EXPECT_EQ(QString(c.joinPassword), controller().sessionPassword());
    EXPECT_NE(std::string::npos, service.log().find(std::string("web: CREATE_SESSION session_key=") + c.createdKey))
        << service.log();
    // Joins through the fixture as a second participant, which shows that the service holds the
    // expected password and not just that the controller remembers it.
    const std::string joined = service.request(std::string("/raw/join?key=") + c.createdKey +
                                               "&password=" + c.joinPassword + "&name=Bob");
    // Position 0 means that the answer must begin with "party="; finding it further on is not
    // enough.
    EXPECT_EQ(0u, joined.find("party=")) << joined;
    // Neither password reaches the connection log or a notice.
    for (const char* secret : {"Kq7storedPw", "Zx4givenPw"}) {
        EXPECT_FALSE(connectionLog().contains(secret)) << secret;
        EXPECT_FALSE(notice().contains(secret));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlvCreateSessionOptions,
    testing::Values(OptionsCase{"givenWin", "123456789", "Zx4givenPw", "123456789", "Zx4givenPw"},
                    OptionsCase{"optionsFillTheEmptyOnes", "", "", "555666777", "Kq7storedPw"}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// Answers the next modal password question: accepted with the text, or rejected (null).
class PasswordAnswer : public QObject {
public:
    // Must be created before the join that raises the question, and live until it is answered. It
    // keeps the password's pointer, not a copy, so the text has to outlive it.
    explicit PasswordAnswer(const char* password) : m_password(password)
    {
        // A timer is used because it also fires inside a dialog's own event loop, where the body
        // of the test cannot go on.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<SessionPasswordRequestDialog*>(QApplication::activeModalWidget());
            // The cast gives null both when no modal window is open and when it is a different
            // dialog; in either case the next tick looks again.
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before the dialog is closed, so one object answers one question; a second
            // question would stay open.
            m_timer.stop();
            // Read before the dialog is closed, as the pointer is not used after that.
            sessionIdText = dialog->m_txtSessionID->text();
            // Null and "" differ here: null rejects the question, while "" would accept it with an
            // empty password.
            if (m_password) {
                dialog->m_txtPassword->setText(QString::fromUtf8(m_password));
                dialog->accept();
            } else {
                dialog->reject();
            }
            answered = true;
        });
        m_timer.start(20);
    }
    // Stays false if the question never came up, which lets a test tell that from an answered one.
    bool answered = false;
    QString sessionIdText;

private:
    const char* m_password;
    QTimer m_timer;
};

struct JoinCase {
    const char* name;
    bool locked;
    const char* answer;    // the password typed into the question; null: refused
    const char* expected;  // the notice; empty: none new
    // Checked first: when true, the notice must stay as it was and the expected text is not looked
    // at.
    bool joins;
};

void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvJoinSession : public testing::TestWithParam<JoinCase> {};

// Each row ends in one of three branches: joined, refused with a notice, or left silently after
// the question was rejected.
TEST_P(DlvJoinSession, ofAProtectedOrLockedSessionEndsAsTheServerAndTheUserSay)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    const JoinCase& c = GetParam();
    ServiceFixture service;
    initAt(service);
    // The session is made at the service, not by this client, with a password that the join does
    // not supply.
    service.request(std::string("/session?key=222333444&password=Wp3sessionPw&route=yes&locked=") +
                    (c.locked ? "yes" : "no"));
    service.request("/script?key=222333444&name=Alice");
    Dlv& dlv = controller();
    const QString before = notice();
    PasswordAnswer answer(c.answer);
    // The empty password is what makes the question necessary; it is answered while the waits
    // below process events.
    dlv.joinSession("222333444", "", "Bob");
    // The viewer role is taken when the join begins, before its outcome is known, so both failing
    // branches check that it is dropped again.
    EXPECT_TRUE(dlv.isViewerRole());
    if (c.joins) {
        ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
            << service.log() << connectionLog().constData();
        EXPECT_TRUE(answer.answered);
        // The dialog shows the key in groups of three, so 222333444 reads 222-333-444.
        EXPECT_EQ("222-333-444", answer.sessionIdText);
        EXPECT_TRUE(logHolds("OnViewerJoinSuccess"));
        EXPECT_EQ(before, notice());
    } else if (*c.expected) {
        // Whether the question was put is not checked here, so the locked row holds whether the
        // lock is reported before or after the password.
        ASSERT_TRUE(processEventsUntil([&] { return notice() == c.expected; }))
            << notice().toStdString() << "\n" << service.log();
        EXPECT_FALSE(dlv.isViewerRole());
    } else {
        // The refused question leaves the join; its cancel is no failure.
        ASSERT_TRUE(logHolds("OnJoinCancelled")) << service.log() << connectionLog().constData();
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(before, notice());
        EXPECT_EQ(CS_IDLE, dlv.sessionCommunicator().state());
        EXPECT_FALSE(dlv.isViewerRole());
        // The question comes before the client identifies itself to the session, so rejecting it
        // must leave no such line in the service's log.
        EXPECT_EQ(std::string::npos, service.log().find("session: identification")) << service.log();
    }
    // Both texts are searched for in every row, whichever was typed, since the session's own
    // password must not leak after a wrong answer either.
    for (const char* secret : {"Wp3sessionPw", "Wrong5Pw"}) {
        EXPECT_FALSE(connectionLog().contains(secret)) << secret;
        EXPECT_FALSE(notice().contains(secret));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlvJoinSession,
    testing::Values(JoinCase{"rightPasswordJoins", false, "Wp3sessionPw", "", true},
                    JoinCase{"refusedQuestionLeavesWithoutAWord", false, nullptr, "", false},
                    JoinCase{"wrongPasswordIsRefused", false, "Wrong5Pw",
                             "Failed to join the session.\nAuthentication failed (incorrect username or password).",
                             false},
                    JoinCase{"lockedSession", true, "Wp3sessionPw",
                             "Failed to join the session.\nSession has been locked.", false}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

} // namespace
