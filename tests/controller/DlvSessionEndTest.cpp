// Leaving, ending and clearing sessions through the running controller: the texts of the end and
// connection handlers from posted events, and against the service fixture an organizer's end, the
// lock, a lost and restored connection, refused reconnects, a removed viewer and an organizer who
// leaves while connecting.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "base/MD5.h"
#include "config/SettingsKeys.h"
#include "screenshare/SessionRecorder.h"
#include "screenshare/ViewerCommunicator.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/base/WaitUntil.h"
#include "tests/harness/ClientRunner.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"
#include "screenshare/ViewerDlg.h"
#include "tests/session/RecordingListener.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/ConnectionFailureNotificationDialog.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/OrganizerSwitchRequestDialog.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionToolbarPanel.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QAction>

using namespace SettingsKeys;

namespace {

// Compared both with the text the controller holds as endText() and with the notice shown, so the
// line break after the first sentence is part of what must match.
const char* const REMOVED_TEXT = "Session ended.\nYou have been disconnected by the presenter.";
// Expected for a reconnect failure with code 151, whatever text the server sent along, and again
// when the fixture really refuses the reconnects until the client gives up.
const char* const RECONNECT_TEXT = "Orvane is unable to reconnect to the session. Please verify that you are "
                                   "connected to the Internet and join the meeting again.";

// ---- Posted events ----

struct HandlerNoticeCase {
    // Becomes the last part of the test's name through the generator at the instantiation, so it
    // must be unique in the suite and hold only letters, digits and underscores.
    const char* name;
    int32_t type;
    int code;
    const char* serverText;  // null: the event has no payload
    const char* expected;    // empty: no notice
    // The connection log entry that shows the handler has run. The test waits for it because
    // posting an event returns before the event is handled.
    const char* logged;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct. It therefore has to stay in the same namespace
// as the type.
void PrintTo(const HandlerNoticeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvConnectionNotice : public testing::TestWithParam<HandlerNoticeCase> {};

// Posts one event to the running controller, waits until its handler has logged itself, then
// compares the notice and whether the session was cleared. For example, "Gone away" with code 77
// must appear word for word, while "Max reconnects reached" with code 151 must be replaced by
// RECONNECT_TEXT.
TEST_P(DlvConnectionNotice, showsItsTextAndClearsTheSessionWhenGone)
{
    const HandlerNoticeCase& c = GetParam();
    logToFile();
    // Puts a known text where the notice stands. If that text is still there at the end, the
    // handler showed nothing; an old notice can then not be mistaken for a new one.
    markNotice();
    // Taken before the event, so that only clears logged after it count and any earlier ones in
    // the same log do no harm.
    const int clearsBefore = count(connectionLog(), "clearSession");
    // Null and empty are different cases: null posts the code alone, while "" posts a payload with
    // no text, which is what the silent reconnect failure needs.
    if (c.serverText)
        postCodeAndText(c.type, c.code, c.serverText);
    else
        controller().postEvent(c.type, c.code);
    ASSERT_TRUE(logHoldsTimes(c.logged, 1));
    // The condition is never true, so this simply runs the event loop for 50 ms. It gives a notice
    // that comes a little after the log entry time to appear, which matters most where none is
    // expected.
    processEventsUntil([] { return false; }, 50);
    if (*c.expected)
        EXPECT_EQ(c.expected, notice().toStdString());
    else
        EXPECT_EQ("-- mark --", notice().toStdString());
    // The types that leave the session alone are listed; every other type in the table has to
    // clear it. A new row whose event keeps the session must be added here too, or the comparison
    // below fails for it.
    const bool clears = c.type != EVENT_CONNECTION_LOST_PRESENTER && c.type != EVENT_CONNECTION_LOST_VIEWER &&
                        c.type != EVENT_TESTING_CONNECTION && c.type != EVENT_TESTING_CONNECTION_COMPLETED &&
                        c.type != EVENT_SESSION_RECONNECTED;
    // Compares two truths, not a number: one more clear is enough, and several clears for one
    // event pass as well.
    EXPECT_EQ(clears, count(connectionLog(), "clearSession") > clearsBefore);
}

// The three reconnect failures belong together: code 151 gives the client's own text, code 77
// passes the server's text on, and code 77 with an empty text shows nothing yet still clears the
// session.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlvConnectionNotice,
    testing::Values(
        HandlerNoticeCase{"lostPresenterSaysNothing", EVENT_CONNECTION_LOST_PRESENTER, 0, nullptr, "",
                          "OnConnectionLost Presenter"},
        HandlerNoticeCase{"lostViewerSaysNothing", EVENT_CONNECTION_LOST_VIEWER, 0, nullptr, "",
                          "OnConnectionLost Viewer"},
        HandlerNoticeCase{"reconnectedSaysNothing", EVENT_SESSION_RECONNECTED, 0, nullptr, "", "OnSessionReconnected"},
        HandlerNoticeCase{"reconnectGivenUp", EVENT_SESSION_RECONNECT_FAILED, 151, "Max reconnects reached",
                          RECONNECT_TEXT, "OnSessionReconnectFailed"},
        HandlerNoticeCase{"reconnectFailedWithServerText", EVENT_SESSION_RECONNECT_FAILED, 77, "Gone away",
                          "Gone away", "OnSessionReconnectFailed"},
        HandlerNoticeCase{"reconnectFailedWithoutTextIsSilent", EVENT_SESSION_RECONNECT_FAILED, 77, "", "",
                          "OnSessionReconnectFailed"},
        HandlerNoticeCase{"serverUnreachable", EVENT_SERVER_UNREACHABLE, 0, nullptr,
                          "Unable to connect to the Orvane server.", "OnServerUnreachable"},
        HandlerNoticeCase{"testingSaysNothing", EVENT_TESTING_CONNECTION, 2, nullptr, "", "OnTestingConnection"},
        HandlerNoticeCase{"testCompletedSaysNothing", EVENT_TESTING_CONNECTION_COMPLETED, 0, nullptr, "",
                          "OnTestingConnectionCompleted"},
        // Clearing the session without a word would leave the user waiting.
        HandlerNoticeCase{"failedTestSaysSo", EVENT_TESTING_CONNECTION_FAILED, 0, nullptr,
                          "Unable to connect to the Orvane server.", "OnTestingConnectionFailed"}),
    [](const testing::TestParamInfo<HandlerNoticeCase>& info) { return std::string(info.param.name); });

// The end text is set by one event and used up by another. Ending or removal stores it, the leave
// report shows it and empties it, and a further leave report has nothing to show. The session is
// never real here; the events alone drive the handlers.
TEST(DlvSessionEnd, endAndRemovalTextsComeOnceAndAreShownWhenTheSessionIsLeft)
{
    logToFile();
    Dlv& dlv = controller();
    controller().postEvent(EVENT_SESSION_ENDED);
    // The number is the total in the log, not an increase, which is why the waits for
    // OnSessionLeft further down ask for 1, then 2, then 3.
    ASSERT_TRUE(logHoldsTimes("OnSessionEnded", 1));
    EXPECT_TRUE(dlv.isEnded());
    EXPECT_EQ("Session ended.", dlv.endText());
    // Set between the end and the leave, so the text checked next can only come from the leave
    // report.
    markNotice();
    controller().postEvent(EVENT_SESSION_LEFT);
    ASSERT_TRUE(logHoldsTimes("OnSessionLeft", 1));
    EXPECT_EQ("Session ended.", notice());
    EXPECT_TRUE(dlv.endText().isEmpty());

    controller().postEvent(EVENT_DISCONNECTED_BY_PRESENTER);
    // Unlike a plain end, a removal is checked for a notice at once, before any leave report. The
    // mark that follows wipes it, so the check after the leave proves the text is shown a second
    // time.
    ASSERT_TRUE(processEventsUntil([] { return notice() == REMOVED_TEXT; }));
    EXPECT_EQ(REMOVED_TEXT, dlv.endText());
    markNotice();
    controller().postEvent(EVENT_SESSION_LEFT);
    ASSERT_TRUE(logHoldsTimes("OnSessionLeft", 2));
    EXPECT_EQ(REMOVED_TEXT, notice());

    // A second leave report finds nothing left to say.
    markNotice();
    controller().postEvent(EVENT_SESSION_LEFT);
    ASSERT_TRUE(logHoldsTimes("OnSessionLeft", 3));
    EXPECT_EQ("-- mark --", notice());
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
}

struct ClearCase {
    const char* name;
    // Handed to clearSession() as its first argument. The rows show that the text appears with
    // either value, so it does not decide about the notice.
    bool showEnd;
    const char* text;  // null: none given
    // Written to the automatic join's TIME setting before the clear; 30 in one row, 0 in the
    // others.
    int autoJoinTime;
    // Whether the text must appear. It is false both for an empty text and for none, the two ways
    // of having nothing to say.
    bool notice;
};

void PrintTo(const ClearCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvClearSession : public testing::TestWithParam<ClearCase> {};

// Fills the participant list and the switch target, then clears twice in a row. The second round
// meets a session that is already cleared and must give the same result, including the notice when
// a text is passed again.
TEST_P(DlvClearSession, showsAGivenTextOnlyAndMayRunTwice)
{
    const ClearCase& c = GetParam();
    store().writeInt(TIME, c.autoJoinTime, AUTO_JOIN_SESSION);
    Dlv& dlv = controller();
    ParticipantList::instance()->add(new ParticipantInfo(7, "Eve"));
    // The target gets the id 7 so that the later check for id 0 proves a reset; a target that was
    // never set would pass without one.
    ParticipantList::instance()->switchTarget = ParticipantInfo(7, "Eve");
    markNotice();
    // The pointer passed on is null only when the row has no text. An empty text still goes in as
    // a valid pointer to an empty string, which is a case of its own.
    const QString text = c.text ? QString::fromUtf8(c.text) : QString();
    for (int round = 0; round < 2; ++round) {
        dlv.clearSession(c.showEnd, c.text ? &text : nullptr);
        EXPECT_EQ(c.notice ? text : QString("-- mark --"), notice()) << "round " << round;
        EXPECT_EQ(0, ParticipantList::instance()->count());
        EXPECT_EQ(0, ParticipantList::instance()->switchTarget.id);
        EXPECT_FALSE(dlv.isPresenterRole());
        EXPECT_FALSE(dlv.isViewerRole());
        EXPECT_TRUE(dlv.sessionPassword().isEmpty());
        EXPECT_TRUE(dlv.callInfo().isEmpty());
        EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
        // Marks again after each round, so the second round needs a notice of its own and cannot
        // pass on the first one's.
        markNotice();
    }
    // Writes 0 back because the 30 of the automatic join row would otherwise stay in the settings
    // for whatever runs next in this process.
    store().writeInt(TIME, 0, AUTO_JOIN_SESSION);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DlvClearSession,
    testing::Values(ClearCase{"textIsShown", false, "Bye now.", 0, true},
                    ClearCase{"autoJoinStillShowsTheNotice", true, "Bye now.", 30, true},
                    ClearCase{"emptyTextShowsNothing", false, "", 0, false},
                    ClearCase{"noTextShowsNothing", false, nullptr, 0, false}),
    [](const testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

// Sets the application's mode by hand while the session layer stays idle. Ending must then bring
// the mode back by itself, since no report from a server will come to do it, and must not try to
// send an end.
TEST(DlvSessionEnd, endWithoutASessionSendsNothingAndResetsTheMode)
{
    logToFile();
    Dlv& dlv = controller();
    clientApplication().setSessionMode(PRESENTING);
    dlv.endSession();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    EXPECT_EQ(CS_IDLE, dlv.sessionCommunicator().state());
    EXPECT_FALSE(connectionLog().contains("organizerSendEndSession"));
}

// Goes through pause, continue, pause, continue with the same menu handler, which toggles. The
// position is stored on the way into a pause only: (123, 45) survives the move to (300, 200) and
// the continue, and is replaced at the second pause.
TEST(DlvSessionEnd, pauseKeepsTheCursorPositionOfItsStart)
{
    Dlv& dlv = controller();
    ProviderCommunicator& provider = dlv.providerCommunicator();
    provider.setPaused(false);
    QCursor::setPos(123, 45);
    // Moving the pointer goes through the display server, so the new position is awaited. Pausing
    // earlier could store the old one.
    ASSERT_TRUE(processEventsUntil([] { return QCursor::pos() == QPoint(123, 45); }));
    dlv.OnMenuPauseSession();
    EXPECT_TRUE(provider.isPaused());
    EXPECT_EQ(QPoint(123, 45), provider.pausePosition());
    // Continuing keeps the position; only the next pause takes a new one.
    QCursor::setPos(300, 200);
    ASSERT_TRUE(processEventsUntil([] { return QCursor::pos() == QPoint(300, 200); }));
    dlv.OnMenuPauseSession();
    EXPECT_FALSE(provider.isPaused());
    EXPECT_EQ(QPoint(123, 45), provider.pausePosition());
    dlv.OnMenuPauseSession();
    EXPECT_EQ(QPoint(300, 200), provider.pausePosition());
    // Continues once more, so the provider is not left paused for later tests in the same process.
    dlv.OnMenuPauseSession();
}

// Answers the next quit question of a participant with the button given.
class QuitAnswer : public QObject {
public:
    // A message box blocks its caller in a nested event loop, so the answer has to come from a
    // timer set up beforehand. Every 20 ms it looks for a visible modal message box, notes what it
    // shows and clicks the chosen button. Create the object before the call that asks.
    explicit QuitAnswer(QMessageBox::StandardButton button) : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The cast gives null both when no modal widget is open and when another kind of
            // dialog is, so this waits on until a message box comes.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before the click, so one object answers one question only; a second question
            // needs a second object. The texts are read before the click as well, while the box is
            // still open.
            m_timer.stop();
            text = box->text();
            title = box->windowTitle();
            defaultYes = box->defaultButton() == box->button(QMessageBox::Yes);
            // The box must offer the chosen button, because button() gives null for one it does
            // not have.
            box->button(m_button)->click();
        });
        m_timer.start(20);
    }
    // Empty until a question has been answered, which the tests use as the sign that it came.
    QString text, title;
    bool defaultYes = false;

private:
    QMessageBox::StandardButton m_button;
    QTimer m_timer;
};

// Asks twice through the posted quit request. No must leave the session untouched, and Yes must
// lead to a leave. The leaves are counted in the log because no server takes part here.
TEST(DlvSessionEnd, aParticipantsQuitQuestionLeavesOnlyOnYes)
{
    logToFile();
    {
        QuitAnswer answer(QMessageBox::No);
        controller().postEvent(EVENT_QUIT_REQUESTED);
        ASSERT_TRUE(processEventsUntil([&] { return !answer.text.isEmpty(); }));
        EXPECT_EQ("Are you sure you want to quit the session?", answer.text);
        EXPECT_EQ("Orvane", answer.title);
        EXPECT_TRUE(answer.defaultYes);
        // Lets the event loop run for 50 ms after the No, so that a leave started by mistake would
        // have been logged before the count is taken.
        processEventsUntil([] { return false; }, 50);
        EXPECT_EQ(0, count(connectionLog(), "leaveSession"));
    }
    QuitAnswer answer(QMessageBox::Yes);
    controller().postEvent(EVENT_QUIT_REQUESTED);
    ASSERT_TRUE(logHoldsTimes("leaveSession", 1));
}

struct ProxyDialogCase {
    const char* name;
    // The value in the settings before the dialog opens. It is numbered differently from the rows:
    // the cases pair type 4 with row 1, type 1 with row 2, type 2 with row 3 and type 3 with row
    // 4.
    int storedType;
    // The row the dialog must open with. Stored values without a row of their own, such as 5 and
    // -1, show as row 0, just like type 0.
    int shownRow;
    int chosenRow;  // -1: the row is left as shown
    // True presses OK, false rejects the dialog; it is also the expected return value and the
    // expected state of the proxy-changed flag.
    bool ok;
    int writtenType;  // what WEB_PROXY_TYPE holds afterwards
};

void PrintTo(const ProxyDialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvConnectionFailureDialog : public testing::TestWithParam<ProxyDialogCase> {};

// Stores a proxy, opens the dialog, and lets a timer read and fill its fields while the call is
// blocked in it. Then it compares what was shown, what was returned and what the settings hold. A
// type without a row must survive an OK as long as the user leaves the row alone.
TEST_P(DlvConnectionFailureDialog, storesWhatTheUserChoseAndKeepsWhatTheRowsCannotShow)
{
    const ProxyDialogCase& c = GetParam();
    Dlv& dlv = controller();
    // A service that cannot be reached; with none configured there would be nothing to troubleshoot.
    store().setTopLevelString(ADDRESS_OF_WEB_DB, "http://127.0.0.1:9/ws");
    store().writeString(WEB_PROXY_HOST, "old.example.net", LAST_CONFIG_SETTINGS);
    store().writeString(WEB_PROXY_PORT, "8080", LAST_CONFIG_SETTINGS);
    store().writeInt(WEB_PROXY_TYPE, c.storedType, LAST_CONFIG_SETTINGS);
    // Taking the written settings clears the proxy-changed flag.
    dlv.applyProxySettingsToCommunicators();
    // The flag has to be down here, or the check after the dialog could be met by the writes above
    // instead of the dialog.
    ASSERT_FALSE(dlv.isProxyChanged());
    // No case expects -1, so a dialog that never opened fails the comparison of rows.
    int shownRow = -1;
    QString shownHost, shownPort, title;
    QTimer answer;
    // Runs inside the dialog's own event loop. It records the fields before changing them and
    // stops itself first, so the dialog is handled once.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<ConnectionFailureNotificationDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        shownRow = dialog->m_comboProxyType->currentIndex();
        shownHost = dialog->m_editProxyAddress->text();
        shownPort = dialog->m_editProxyPort->text();
        title = dialog->windowTitle();
        // With -1 the row is not touched, which is how the stored type 5 can come out of an OK as
        // 5 although row 0 was shown.
        if (c.chosenRow >= 0)
            dialog->m_comboProxyType->setCurrentIndex(c.chosenRow);
        // Typed in for the cancel case too, so that case proves the entries are dropped: the
        // settings must still hold the old host and port.
        dialog->m_editProxyAddress->setText("new.example.net");
        dialog->m_editProxyPort->setText("3128");
        if (c.ok)
            dialog->m_btnOk->click();
        else
            dialog->reject();
    });
    answer.start(20);
    // Returns only after the timer has closed the dialog, so all values captured above are filled
    // in when the checks below run.
    EXPECT_EQ(c.ok, dlv.showConnectionFailureDialog());
    EXPECT_EQ(c.shownRow, shownRow);
    EXPECT_EQ("old.example.net", shownHost);
    EXPECT_EQ("8080", shownPort);
    EXPECT_EQ("Orvane", title);
    EXPECT_EQ(c.ok, dlv.isProxyChanged());
    // The default of -99 tells a missing entry from a stored -1, which one of the cases expects.
    EXPECT_EQ(c.writtenType, store().readInt(WEB_PROXY_TYPE, -99, LAST_CONFIG_SETTINGS));
    EXPECT_EQ(c.ok ? "new.example.net" : "old.example.net",
              store().readString(WEB_PROXY_HOST, QString(), LAST_CONFIG_SETTINGS));
    EXPECT_EQ(c.ok ? "3128" : "8080", store().readString(WEB_PROXY_PORT, QString(), LAST_CONFIG_SETTINGS));
}

// Two rows start from type 5: left alone it stays 5, and with row 3 chosen it becomes 2. The
// cancel row picks row 1 as well, yet type 2 must remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlvConnectionFailureDialog,
    testing::Values(ProxyDialogCase{"tunnelShowsHttp", 4, 1, -1, true, 4},
                    ProxyDialogCase{"connectShowsHttps", 1, 2, -1, true, 1},
                    ProxyDialogCase{"socks5ChosenFromNone", 0, 0, 4, true, 3},
                    // Automatic detection has no row: shown as none, kept unless changed.
                    ProxyDialogCase{"automaticKeptUnlessChanged", 5, 0, -1, true, 5},
                    ProxyDialogCase{"automaticChangedToSocks4", 5, 0, 3, true, 2},
                    ProxyDialogCase{"negativeShowsNone", -1, 0, -1, true, -1},
                    ProxyDialogCase{"cancelWritesNothing", 2, 3, 1, false, 2}),
    [](const testing::TestParamInfo<ProxyDialogCase>& info) { return std::string(info.param.name); });

// ---- Against the service fixture ----

// A session this client created and presents, with the organizer role.
void presentAt(ServiceFixture& service)
{
    // The fixture's answers are set before the session is started from them. The key 123456789
    // comes back later: in the automatic join of a second client and in the name and header of a
    // recording.
    service.set("profile_direction", "0");
    service.set("session_key", "123456789");
    initAt(service);
    controller().startSessionWithProfile(true);
    // A failed ASSERT in a helper returns from the helper only. Callers that must not go on have
    // to look at HasFatalFailure() themselves.
    ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == PRESENTING; }))
        << service.log() << connectionLog().constData();
    // The presenting mode and the organizer role are awaited separately, because callers go on to
    // end the session or pass the role on, for which the mode alone is not enough.
    ASSERT_TRUE(processEventsUntil([] { return controller().sessionCommunicator().organizer.load(); }));
}

// Cuts off what the fixture had logged before a remembered size, so a check sees only what
// followed an action. If nothing was added the result is empty; the comparison also keeps substr()
// from throwing for an offset past the end.
std::string since(ServiceFixture& service, size_t from)
{
    const std::string text = service.log();
    return from < text.size() ? text.substr(from) : std::string();
}

// Polls with the event loop running, because the message awaited may depend on work this client's
// GUI thread still has to do. The log is read afresh on each try.
bool logSince(ServiceFixture& service, size_t from, const std::string& part, int ms = kWaitMs)
{
    return processEventsUntil([&] { return since(service, from).find(part) != std::string::npos; }, ms);
}

// Rejects and records every connection-failure dialog while it lives.
// Starts a client of its own on display with the built-in account "abc" at the fixture and the
// given settings after its [APPLICATION_SETTINGS] line.
void startRealClient(ClientRunner& client, TestDisplay& display, ServiceFixture& service,
                     const std::vector<std::string>& settings)
{
    // The fixture gets the digest of the password in upper case, while the client's settings below
    // carry the password itself. Both must be made from the same text or the login fails.
    service.set("account:006100620063", QString::fromLatin1(MD5::digestText("builtin-pw", true).c_str())
                                            .toUpper()
                                            .toStdString());
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    // The order matters in an ini file: entries before the section header belong to the section
    // above, and those after it to [APPLICATION_SETTINGS]. The connection log is switched on
    // because the tests read the client's progress from it.
    std::vector<std::string> lines = {"AddressOfUpdates=" + web, "DefaultAccountUser=abc",
                                      "DefaultAccountPassword=builtin-pw", "[APPLICATION_SETTINGS]",
                                      "CREATE_CONN_LOG=true"};
    // Appended last, so the caller's lines continue the application section until one of them
    // opens another section, as the display name of a presenting client does.
    lines.insert(lines.end(), settings.begin(), settings.end());
    ClientRunner::Launch launch;
    launch.binary = ORVANE_PROGRAM;
    // Taken from the given display, so the client's windows open there and not on the display this
    // process uses.
    launch.environment = display.environment("C.UTF-8");
    launch.configIni = ClientRunner::configFor(web + "/ws", lines);
    ASSERT_TRUE(client.start(launch)) << client.error();
}

// This client, as Bob, joins Alice's scripted session and is a viewer in it.
void viewScriptedSession(ServiceFixture& service)
{
    initAt(service);
    // Without this the join would be tried even though the setup had already failed, and its long
    // wait would bury the first error.
    if (testing::Test::HasFatalFailure())
        return;
    // The session has to exist at the fixture before the join asks for it; the key and the empty
    // password must match those of joinSession() below.
    addScriptedSession(service, "222333444", "", "Alice");
    Dlv& dlv = controller();
    dlv.joinSession("222333444", "", "Bob");
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
        << service.log() << connectionLog().constData();
}

// Used where no such dialog may appear. Its timer is never stopped, so it looks every 20 ms for as
// long as it lives; rejecting the dialog frees a caller that would otherwise block for good, and
// the flag stays set for the check at the end.
class FailureDialogWatch {
public:
    FailureDialogWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<ConnectionFailureNotificationDialog*>(QApplication::activeModalWidget())) {
                shown = true;
                dialog->reject();
            }
        });
        m_timer.start(20);
    }
    bool shown = false;

private:
    QTimer m_timer;
};

// Returns the first entry whose text matches exactly, or null. A null menu counts as empty, so
// callers need to check only the result.
QAction* menuEntry(QMenu* menu, const QString& text)
{
    for (QAction* action : menu ? menu->actions() : QList<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The organizer's end is the end for everybody followed by its own leave: the client is out of
// the session, its tray offers Exit again, and a new session starts.
TEST(DlvSessionEndAtServer, anOrganizersEndEndsTheSessionLeavesItAndAllowsANewOne)
{
    // Where claimInit() refuses, the test is skipped and not failed. All tests against the fixture
    // begin this way, so each needs a run in a process of its own to do its work.
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    presentAt(service);
    Dlv& dlv = controller();
    // Read while the session is up, since the fixture's log names the sender of each message by
    // this id.
    const std::string party = std::to_string(dlv.sessionCommunicator().partyId.load());
    const size_t from = service.log().size();
    dlv.endSession();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    ASSERT_TRUE(logSince(service, from, "session: control 0x06 from " + party)) << since(service, from);
    const std::string log = since(service, from);
    // The end for everybody (0x08) must come before the client's own leave (0x06). A message that
    // is missing cannot slip through: find() then gives npos, the largest value, and the
    // comparison fails.
    EXPECT_LT(log.find("session: control 0x08 from " + party), log.find("session: control 0x06 from " + party)) << log;
    EXPECT_TRUE(connectionLog().contains("organizerSendEndSession"));
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnSessionLeft"); }))
        << connectionLog().constData();
    TrayManager& tray = dlv.trayManager();
    // The tray follows the session's end on the GUI thread, after the session layer is idle.
    EXPECT_TRUE(processEventsUntil([&] {
        return dlv.sessionCommunicator().state() == CS_IDLE && !dlv.isPresenterRole() && !dlv.isViewerRole()
               && tray.trayIcon() && tray.trayIcon()->contextMenu() == tray.idleMenu();
    }));
    EXPECT_FALSE(dlv.isPresenterRole() || dlv.isViewerRole());
    ASSERT_NE(nullptr, tray.trayIcon());
    EXPECT_EQ(tray.idleMenu(), tray.trayIcon()->contextMenu());
    QAction* exit = menuEntry(tray.idleMenu(), "Exit");
    ASSERT_NE(nullptr, exit);
    EXPECT_TRUE(exit->isEnabled());

    // Remembered anew, so the session creation found below belongs to the second start and not to
    // the one in presentAt().
    const size_t again = service.log().size();
    dlv.startSessionWithProfile(true);
    EXPECT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == PRESENTING; }))
        << since(service, again) << connectionLog().constData();
    EXPECT_TRUE(logSince(service, again, "web: CREATE_SESSION")) << since(service, again);
}

// The local flag must change with each toggle at once, without waiting for the server. On the
// server's side the lock (0x1E) has to arrive before the unlock (0x1F); waiting for the later one
// is enough, because the order check fails if the first is absent.
TEST(DlvSessionEndAtServer, twoLockTogglesLockThenUnlock)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    presentAt(service);
    Dlv& dlv = controller();
    const std::string party = std::to_string(dlv.sessionCommunicator().partyId.load());
    const size_t from = service.log().size();
    dlv.toggleSessionLock();
    EXPECT_TRUE(dlv.sessionCommunicator().sessionLocked.load());
    dlv.toggleSessionLock();
    EXPECT_FALSE(dlv.sessionCommunicator().sessionLocked.load());
    ASSERT_TRUE(logSince(service, from, "session: control 0x1F from " + party)) << service.log();
    const std::string log = since(service, from);
    EXPECT_LT(log.find("session: control 0x1E from " + party), log.find("session: control 0x1F from " + party));
}

// The cast is not checked at run time and relies on this panel id standing for a toolbar panel. A
// null panel stays null, which the callers test for.
SessionToolbarPanel* sessionToolbar()
{
    return static_cast<SessionToolbarPanel*>(controller().panel(SESSION_TOOLBAR_PANEL));
}

// The toolbar's end action asks the presenter whether to end and a viewer whether to quit; No
// keeps the session, Yes tells the server.
struct EndActionCase {
    const char* name;
    bool viewer;
    // The exact question, which differs between the roles only in "end" and "quit".
    const char* question;
    // The start of the fixture's log line; the test adds the party id of this client. The
    // presenter's Yes is seen as 0x08, the viewer's as 0x06.
    const char* serverLine;
};

void PrintTo(const EndActionCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionToolbarEndAction : public testing::TestWithParam<EndActionCase> {};

// Brings the client into the session in the wanted role, then triggers the toolbar's end action
// twice, answering No and then Yes. After No both the mode and the server's log must be unchanged;
// after Yes the server hears of it and the mode goes back to none.
TEST_P(SessionToolbarEndAction, asksThenEndsOrQuitsTheSession)
{
    const EndActionCase& c = GetParam();
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    Dlv& dlv = controller();
    if (c.viewer) {
        ASSERT_NO_FATAL_FAILURE(viewScriptedSession(service));
        // What the viewer listener posts with the first picture, which no scripted presenter sends.
        dlv.postEvent(EVENT_VIEWING_STARTED);
        ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == VIEWING; }));
    } else {
        presentAt(service);
    }
    // Needed for the presenter's branch, whose helper may have failed without stopping this test.
    ASSERT_FALSE(HasFatalFailure());
    const int mode = clientApplication().sessionMode();
    SessionToolbarPanel* toolbar = sessionToolbar();
    ASSERT_NE(nullptr, toolbar);
    ASSERT_EQ(c.viewer ? SessionToolbarPanel::VIEWER : SessionToolbarPanel::PRESENTER, toolbar->role());
    const std::string line = std::string(c.serverLine) + std::to_string(dlv.sessionCommunicator().partyId.load());
    {
        QuitAnswer answer(QMessageBox::No);
        // The question is modal, so the call returns only once it has been answered. The text can
        // therefore be compared right away, without waiting.
        toolbar->onToolbarAction(SessionToolbarPanel::END_SESSION);
        EXPECT_EQ(c.question, answer.text.toStdString());
        EXPECT_EQ("Orvane", answer.title.toStdString());
        EXPECT_TRUE(answer.defaultYes);
    }
    // Gives a message sent by mistake 100 ms to reach the fixture before its log is searched for
    // it.
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(mode, clientApplication().sessionMode());
    EXPECT_EQ(std::string::npos, service.log().find(line));
    // The first object has used up its one answer, so the Yes needs another.
    QuitAnswer answer(QMessageBox::Yes);
    toolbar->onToolbarAction(SessionToolbarPanel::END_SESSION);
    EXPECT_EQ(c.question, answer.text.toStdString());
    EXPECT_TRUE(service.waitForLog(line)) << service.log();
    EXPECT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == NO_SESSION; }));
}

INSTANTIATE_TEST_SUITE_P(Roles, SessionToolbarEndAction,
                         testing::Values(EndActionCase{"presenterEnds", false, "Are you sure you want to end the session?",
                                                       "session: control 0x08 from "},
                                         EndActionCase{"viewerQuits", true, "Are you sure you want to quit the session?",
                                                       "session: control 0x06 from "}),
                         [](const testing::TestParamInfo<EndActionCase>& info) { return std::string(info.param.name); });

// Little-endian numbers of the recorded-session file.
uint64_t readLE(const QByteArray& bytes, int at, int size)
{
    uint64_t value = 0;
    // Starts at the highest byte and shifts the value up for each lower one: the bytes 01 02 00 00
    // give 0, 0, 2 and then 2 * 256 + 1 = 513. The cast to an unsigned byte matters, since a
    // negative char would fill all higher bits. Up to 8 bytes fit, and all of them must lie inside
    // the array.
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | (uint8_t)bytes.at(at + i);
    return value;
}

// The recording button writes into the folder of the settings; its second click leaves a finished
// recording there under the session's key.
TEST(DlvSessionEndAtServer, recordingFromTheToolbarLeavesAFinishedFileInTheChosenFolder)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    presentAt(service);
    Dlv& dlv = controller();
    TemporaryDirectory folder;
    const QDir chosen(QString::fromStdString(folder.path()));
    store().writeString(SAVED_REC_LOCATION, chosen.path());
    // Both feature sets are switched on before the toolbar is rebuilt, so that the rebuilt toolbar
    // holds the recording action looked up next.
    dlv.sessionSettings().userFeatures().setRecording(true);
    dlv.sessionSettings().presenterFeatures().setRecording(true);
    SessionToolbarPanel* toolbar = sessionToolbar();
    ASSERT_NE(nullptr, toolbar);
    toolbar->rebuildToolbar();
    QAction* recording = toolbar->toolbarWidget()->findAction(SessionToolbarPanel::RECORDING);
    ASSERT_NE(nullptr, recording);
    // The widget made for the action is clicked, so the test takes the same path as a user's
    // click.
    auto* button = qobject_cast<QToolButton*>(toolbar->toolbarWidget()->toolBar().widgetForAction(recording));
    ASSERT_NE(nullptr, button);

    button->click();
    EXPECT_TRUE(dlv.sessionRecorder().isRecording());
    EXPECT_EQ("Stop Recording", recording->toolTip().toStdString());
    const QString open = dlv.sessionRecorder().filePath();
    // Checked while the recording still runs, so it shows that the file is written in the chosen
    // folder from the start and not moved there at the end.
    EXPECT_EQ(chosen.path(), QFileInfo(open).path()) << open.toStdString();
    EXPECT_TRUE(QFile::exists(open));

    button->click();
    EXPECT_FALSE(dlv.sessionRecorder().isRecording());
    EXPECT_EQ("Start Recording", recording->toolTip().toStdString());
    const QStringList files = chosen.entryList(QDir::Files);
    // Exactly one file may remain after the second click, so no working file is left beside the
    // finished one.
    ASSERT_EQ(1, files.size()) << files.join(" ").toStdString();
    // Only the end of the name, made of the session's key and the extension, is fixed; whatever
    // comes before it is not compared.
    EXPECT_TRUE(files[0].endsWith("-123456789.vq4")) << files[0].toStdString();
    QFile file(chosen.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(SessionRecorder::FILE_HEADER_SIZE);
    ASSERT_EQ(SessionRecorder::FILE_HEADER_SIZE, header.size());
    // The first four bytes, read as a little-endian number, must be the mark of a finished file.
    // Right behind the first 16 bytes follows the session key, of which the nine characters are
    // compared.
    EXPECT_EQ(SessionRecorder::MAGIC_FINISHED, readLE(header, 0, 4));
    EXPECT_EQ("123456789", header.mid(16).left(9).toStdString());

    // The tray's entry records into the recorder folder.
    TemporaryDirectory trayFolder;
    // A second folder, so that the toolbar's recording and the tray's cannot be mixed up. The tray
    // takes its folder from the configuration manager and not from the setting written above.
    const QDir trayChosen(QString::fromStdString(trayFolder.path()));
    dlv.configurationManager().setRecorderFolder(trayChosen.path());
    QAction* trayEntry = nullptr;
    for (QAction* action : dlv.trayManager().presenterMenu()->actions())
        if (action->text() == "Recording")
            trayEntry = action;
    ASSERT_NE(nullptr, trayEntry);
    trayEntry->trigger();
    EXPECT_TRUE(dlv.sessionRecorder().isRecording());
    EXPECT_EQ(trayChosen.path(), QFileInfo(dlv.sessionRecorder().filePath()).path());
    // The same entry starts and stops. The folder holds one file afterwards, which shows that the
    // second trigger did not begin another recording.
    trayEntry->trigger();
    EXPECT_FALSE(dlv.sessionRecorder().isRecording());
    EXPECT_EQ(1, trayChosen.entryList(QDir::Files).size());
}

// The fixture cuts the control channel of this client and then accepts its reconnect. The user
// must see nothing of it, while the server must be told the roles again.
TEST(DlvSessionEndAtServer, aLostAndRestoredConnectionShowsNoNoticeAndAnnouncesTheRolesAgain)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    presentAt(service);
    Dlv& dlv = controller();
    const std::string party = std::to_string(dlv.sessionCommunicator().partyId.load());
    // Set before the cut, so any notice during the loss or the return would replace it.
    markNotice();
    const size_t from = service.log().size();
    service.request("/drop?party=" + party + "&channel=control");
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnSessionReconnected"); }))
        << service.log() << connectionLog().constData();
    EXPECT_TRUE(connectionLog().contains("OnConnectionLost Presenter"));
    // The two announcements come in either order.
    ASSERT_TRUE(logSince(service, from, "session: control 0x4C from " + party)) << since(service, from);
    ASSERT_TRUE(logSince(service, from, "session: control 0x03 from " + party)) << since(service, from);
    const std::string log = since(service, from);
    // The presenter names itself: its own id after the type, then the zero.
    EXPECT_NE(std::string::npos,
              log.find("session: control 0x4C from " + party + " length=" + std::to_string(party.size() + 2)))
        << log;
    EXPECT_EQ("-- mark --", notice());
    EXPECT_EQ(PRESENTING, clientApplication().sessionMode());
}

TEST(DlvSessionEndAtServer, refusedReconnectsEndWithTheReconnectText)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    // A small limit makes the client give up soon. It is set before the session starts, while the
    // refusal is switched on only once the session runs, since the first connection has to
    // succeed.
    service.set("directory_limit:max_reconnect_time", "2");
    presentAt(service);
    Dlv& dlv = controller();
    service.set("refuse_reconnect", "yes");
    service.request("/drop?party=" + std::to_string(dlv.sessionCommunicator().partyId.load()) + "&channel=control");
    // Waits for the text itself, with up to a minute for the attempts to run out, and the mode and
    // role are checked after that.
    ASSERT_TRUE(processEventsUntil([] { return notice() == RECONNECT_TEXT; }, 60000))
        << notice().toStdString() << "\n" << service.log() << connectionLog().constData();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    EXPECT_FALSE(dlv.isPresenterRole());
}

// Answers the organizer's question: the radio of the action given, then OK.
class OrganizerAnswer : public QObject {
public:
    // The action is used as an index into the dialog's three radio buttons, so it must be 0, 1 or
    // 2, and the dialog's constants must follow the order of those buttons. As with the quit
    // question, a timer answers from inside the modal dialog and stops after the first one.
    explicit OrganizerAnswer(int action) : m_action(action)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<OrganizerSwitchRequestDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            // Everything is read before OK is clicked, while the dialog is still visible.
            size = dialog->size();
            for (int i = 0; i < dialog->m_listParticipants->count(); ++i)
                rows << dialog->m_listParticipants->item(i)->text();
            QRadioButton* radio[] = {dialog->m_radioButton1, dialog->m_radioButton2, dialog->m_radioButton3};
            radio[m_action]->click();
            dialog->m_btnOk->click();
            answered = true;
        });
        m_timer.start(20);
    }
    // Stays false if no question came, which one test relies on to show that the organizer was not
    // asked.
    bool answered = false;
    QSize size;
    QStringList rows;

private:
    int m_action;
    QTimer m_timer;
};

TEST(DlvSessionEndAtServer, anOrganizerCanLeaveWhileReconnecting)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    presentAt(service);
    Dlv& dlv = controller();
    service.set("refuse_reconnect", "yes");
    service.request("/drop?party=" + std::to_string(dlv.sessionCommunicator().partyId.load()) + "&channel=control");
    // The leave has to find the client in the middle of reconnecting; leaving any earlier would
    // test the ordinary leave of a connected organizer.
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_RECONNECTING; }));
    // No question comes: one would let the organizer only stay, and nothing would be sent.
    OrganizerAnswer wouldStay(OrganizerSwitchRequestDialog::RETURN_TO_SESSION);
    FailureDialogWatch failure;
    dlv.leaveSession();
    // Can be checked at once, because a question would have been modal inside the call and
    // answered before it returned.
    EXPECT_FALSE(wouldStay.answered);
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_IDLE; }))
        << connectionLog().constData();
    ASSERT_TRUE(processEventsUntil([] { return !controller().isPresenterRole(); }));
    // The user's own leave is no connection failure.
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnJoinCancelled"); }));
    // Looked at only after the cancelled join has been reported and handled, so that a wrong
    // dialog has had its chance to appear.
    EXPECT_FALSE(failure.shown);
}

// Leaves twice as a connected organizer. Choosing to return keeps the session and the mode;
// choosing the end for all sends the end (0x08) first and the client's own leave (0x06) after it.
TEST(DlvSessionEndAtServer, aConnectedOrganizerIsAskedAndEndsForAll)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    presentAt(service);
    Dlv& dlv = controller();
    const std::string party = std::to_string(dlv.sessionCommunicator().partyId.load());
    {
        // The scope ends this object before the next one is made, so each question has exactly one
        // object to answer it.
        OrganizerAnswer stay(OrganizerSwitchRequestDialog::RETURN_TO_SESSION);
        dlv.leaveSession();
        EXPECT_TRUE(stay.answered);
        EXPECT_EQ(QSize(302, 303), stay.size);
    }
    EXPECT_EQ(PRESENTING, clientApplication().sessionMode());
    OrganizerAnswer end(OrganizerSwitchRequestDialog::END_FOR_ALL);
    dlv.leaveSession();
    EXPECT_TRUE(end.answered);
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    EXPECT_TRUE(service.waitForLog("session: control 0x06 from " + party)) << service.log();
    const std::string log = service.log();
    EXPECT_LT(log.find("session: control 0x08 from " + party), log.find("session: control 0x06 from " + party)) << log;
}

TEST(DlvSessionEndAtServer, aViewerRemovedByThePresenterIsToldSo)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    ASSERT_NO_FATAL_FAILURE(viewScriptedSession(service));
    Dlv& dlv = controller();
    const int party = dlv.sessionCommunicator().partyId.load();
    // The server passes the presenter's removal on to the viewer it names.
    const std::string hex = "20" + QByteArray::number(party).toHex().toStdString() + "00";
    markNotice();
    // Has to be waiting before the push, because the end dialog opens while the event loop below
    // is running and would block it.
    ModalAnswer endDialog({}, "m_btnOk", 20000);
    service.request("/push?party=" + std::to_string(party) + "&payload=" + hex);
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnSessionLeft"); }))
        << service.log() << connectionLog().constData();
    // The notice first, then the end dialog over the main window.
    ASSERT_TRUE(endDialog.wait(20000)) << endDialog.error().toStdString();
    EXPECT_TRUE(endDialog.dialogText().contains("The session has ended.")) << endDialog.dialogText().toStdString();
    EXPECT_EQ(REMOVED_TEXT, notice());
    // The leave has used up the stored text, so a later leave cannot show the removal a second
    // time.
    EXPECT_TRUE(dlv.endText().isEmpty());
    EXPECT_FALSE(dlv.isViewerRole());
    EXPECT_TRUE(service.waitForLog("session: control 0x06 from " + std::to_string(party))) << service.log();
}

// The server answers a viewer's leave with "you have left"; a join the user starts in the moment
// between the close of the left session and its report (the session thread held there) keeps its
// relays and its session: the report is of the session before.
TEST(DlvSessionEndAtServer, aJoinRightAfterALeaveKeepsItsRelays)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    ASSERT_NO_FATAL_FAILURE(viewScriptedSession(service));
    Dlv& dlv = controller();
    service.set("leave_ack", "yes");
    SessionCommunicator& session = dlv.sessionCommunicator();
    // Shared between the session thread, which runs the hook, and this one, hence atomic. The
    // first says the hook may still hold, the second that it is holding, the third that it may go
    // on.
    std::atomic<bool> armed{true}, held{false}, released{false};
    session.beforeLeftReportForTests = [&] {
        // Takes the right to hold and gives it up in one step, so a later report passes straight
        // through.
        if (!armed.exchange(false))
            return;
        held = true;
        // Limited to 30 seconds, so the session thread cannot hang for ever if the release never
        // comes.
        waitUntil([&] { return released.load(); }, 30000);
    };
    // Cleans up on every way out, including a failed ASSERT. The hook refers to local variables,
    // so the thread must be released and out of it before they go. Being declared after them, this
    // object is destroyed first.
    struct Unhook {
        SessionCommunicator& session;
        std::atomic<bool>& released;
        ~Unhook()
        {
            released = true;
            // The hook is not called twice; the thread is out of it once the report is handled.
            processEventsUntil([] { return connectionLog().contains("OnSessionLeft"); });
            session.beforeLeftReportForTests = nullptr;
        }
    } unhook{session, released};

    dlv.leaveSession();
    ASSERT_TRUE(processEventsUntil([&] { return held.load(); })) << service.log() << connectionLog().constData();
    // The left session is already closed here while its report is still held back. This is the gap
    // the test is about.
    EXPECT_EQ(CS_IDLE, session.state());
    // The new join starts inside that gap. Only afterwards is the old report let go, so it arrives
    // in the middle of a join it has nothing to do with.
    dlv.joinSession("222333444", "", "Bob");
    EXPECT_EQ(CS_JOINING, session.state());
    released = true;

    ViewerCommunicator& viewer = dlv.viewerCommunicator();
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
        << service.log() << connectionLog().constData();
    // The report of the left session comes after the new join's start; once the controller has
    // handled it, nothing of it is still to come.
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnSessionLeft: of the session before"); }))
        << connectionLog().constData();
    // Checked after the old report has been handled: had it been taken for the new session, the
    // relay channels would be closed and the viewer's role gone by now.
    EXPECT_EQ(RelayChannelThread::WORKING, viewer.screenChannel().state());
    EXPECT_EQ(RelayChannelThread::WORKING, viewer.controlChannel().state());
    EXPECT_FALSE(viewer.hasLeftSession());
    EXPECT_TRUE(dlv.isViewerRole());
    EXPECT_TRUE(dlv.isViewerInSession());
    EXPECT_EQ(CS_RELAY, session.state());
}

// The connection is lost right after the leave looked at the state, before it left (the GUI
// thread held there): the leave cancels the reconnect, which is no connection failure either.
TEST(DlvSessionEndAtServer, aConnectionLostAsTheViewerLeavesShowsNoFailureDialog)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    ASSERT_NO_FATAL_FAILURE(viewScriptedSession(service));
    Dlv& dlv = controller();
    SessionCommunicator& session = dlv.sessionCommunicator();
    const std::string party = std::to_string(session.partyId.load());
    service.set("refuse_reconnect", "yes");
    bool lost = false;
    // Runs inside leaveSession() on the GUI thread. It waits without running the event loop, so
    // the controller cannot handle the loss before the leave goes on; the state is changed by the
    // session thread alone.
    dlv.beforeLeaveForTests = [&] {
        service.request("/drop?party=" + party + "&channel=control");
        lost = waitUntil([&] { return session.state() == CS_RECONNECTING; }, 30000);
    };
    FailureDialogWatch failure;
    dlv.leaveSession();
    // Taken out straight after the call, since the hook refers to local variables of this test.
    dlv.beforeLeaveForTests = nullptr;
    // Without the loss in that moment the test would have been an ordinary leave and proved
    // nothing.
    ASSERT_TRUE(lost) << service.log();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    ASSERT_TRUE(processEventsUntil([&] { return session.state() == CS_IDLE; })) << connectionLog().constData();
    // The line ending is part of the search, in both its forms, so that the longer
    // OnJoinCancelledByUser is not taken for this entry.
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnJoinCancelled\n") ||
                                                connectionLog().contains("OnJoinCancelled\r"); }, 20000))
        << connectionLog().constData();
    EXPECT_FALSE(failure.shown);
    EXPECT_FALSE(dlv.isViewerInSession());
}

TEST(DlvSessionEndAtServer, aJoinTheUserCancelsEndsWithoutTheConnectionFailureDialog)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    addScriptedSession(service, "222333444", "", "Alice");
    // The server holds the join at its challenge, so the cancel finds it connecting.
    service.set("delay_challenge", "4000");
    Dlv& dlv = controller();
    FailureDialogWatch failure;
    dlv.joinSession("222333444", "", "Bob");
    // The fixture has seen the join's first message but holds back its challenge, so the client is
    // known to be waiting in the middle of the join when it is cancelled.
    ASSERT_TRUE(service.waitForLog("session: join flags")) << service.log();
    EXPECT_EQ(CS_JOINING, dlv.sessionCommunicator().state());
    dlv.cancelJoin();
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnJoinCancelledByUser"); }));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_IDLE; }))
        << connectionLog().constData();
    // Two entries with the same beginning are expected here, one for the user's wish and one for
    // the finished cancel. Only the second, found by its line ending, shows that the controller is
    // done and a failure dialog would have come.
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnJoinCancelled\n") ||
                                                connectionLog().contains("OnJoinCancelled\r"); }, 20000))
        << connectionLog().constData();
    EXPECT_FALSE(failure.shown);
    EXPECT_FALSE(dlv.isViewerRole());
    EXPECT_FALSE(dlv.isViewerInSession());
}

TEST(DlvSessionEndAtServer, aStartTheUserCancelsSendsTheLeaveWithoutTheConnectionFailureDialog)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    service.set("profile_direction", "0");
    service.set("session_key", "123456789");
    initAt(service);
    // The server holds the start at its challenge, so the cancel finds it connecting.
    service.set("delay_challenge", "4000");
    Dlv& dlv = controller();
    FailureDialogWatch failure;
    dlv.startSessionWithProfile(true);
    ASSERT_TRUE(service.waitForLog("session: join flags")) << service.log();
    EXPECT_EQ(CS_CREATING, dlv.sessionCommunicator().state());
    // Posted as an event and not called directly, so it is handled on the controller's event path;
    // the wait for its log entry follows from that.
    dlv.postEvent(EVENT_START_CANCELLED_BY_USER);
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnStartCancelledByUser"); }));
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_IDLE; }))
        << connectionLog().constData();
    // A start that is broken off still has to tell the server of the leave, even though the
    // session was never fully set up.
    EXPECT_TRUE(connectionLog().contains("sendLeaveSession"));
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnJoinCancelled\n") ||
                                                connectionLog().contains("OnJoinCancelled\r"); }, 20000))
        << connectionLog().constData();
    EXPECT_FALSE(failure.shown);
    EXPECT_FALSE(dlv.isPresenterRole());
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
}

// This client presents and organizes; Bob's client of its own on its display joins the session
// through its automatic join; bobId is his id once this client has him in its list.
void presentToRealBob(ClientRunner& bob, TestDisplay& bobDisplay, ServiceFixture& service, int& bobId)
{
    // The display has to run before the client is started on it, and the session has to exist
    // before the client's automatic join looks for it.
    ASSERT_TRUE(bobDisplay.start(TestDisplay::Options::ofSize(800, 600))) << bobDisplay.error();
    presentAt(service);
    if (testing::Test::HasFatalFailure())
        return;
    // The key is the one presentAt() gave the fixture. Each double backslash is a single one in
    // the file.
    startRealClient(bob, bobDisplay, service,
                    {"AUTO_JOIN_SESSION\\TIME=1", "AUTO_JOIN_SESSION\\KEY=123456789",
                     "AUTO_JOIN_SESSION\\SCREEN_NAME=Bob"});
    if (testing::Test::HasFatalFailure())
        return;
    ParticipantList* list = ParticipantList::instance();
    ASSERT_TRUE(processEventsUntil(
        [&] {
            // Searched again on every poll until Bob appears by name. The id 0 means not found
            // yet, so the caller must pass in 0; any other value would end the wait before he is
            // there.
            for (int i = 0; i < list->count(); ++i)
                if (list->at(i)->name == "Bob")
                    bobId = list->at(i)->id;
            return bobId != 0;
        }))
        << service.log() << bob.connectionLog();
}

// The in-process organizer hands its role to a participant that is a client of its own, joined
// through its automatic join.
TEST(DlvSessionEndAtServer, anOrganizerPassesItsRoleToARealParticipant)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    TestDisplay bobDisplay;
    ServiceFixture service;
    ClientRunner bob;
    int bobId = 0;
    presentToRealBob(bob, bobDisplay, service, bobId);
    if (HasFatalFailure())
        return;
    Dlv& dlv = controller();
    const std::string alice = std::to_string(dlv.sessionCommunicator().partyId.load());
    const size_t from = service.log().size();
    // Passing the role goes through the server: this client sends the wish (0x43), and only the
    // server's answer changes the organizer id awaited below.
    dlv.passOrganizerRole(bobId);
    ASSERT_TRUE(logSince(service, from, "session: control 0x43 from " + alice)) << since(service, from);
    // The server makes Bob the organizer and tells everybody; Bob's client hears it was meant.
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().organizerId.load() == bobId; }))
        << since(service, from);
    ASSERT_TRUE(processEventsUntil([&] { return bob.connectionLog().find("OnBecomeOrganizer") != std::string::npos; }))
        << bob.connectionLog();
    // Only the organizer's role moves. The client that presented before goes on presenting.
    EXPECT_EQ(PRESENTING, clientApplication().sessionMode());
    ChildProcess::StopReport report = bob.stop(15000);
    EXPECT_FALSE(report.killed) << report.describe() << bob.standardError();
    // Leaves through the session layer directly, and not through the controller's own
    // leaveSession() as elsewhere.
    dlv.sessionCommunicator().leaveSession();
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnSessionLeft"); }))
        << connectionLog().constData();
}

// This organizer hands the presenter role to Bob's real client and watches him: he answers its
// pointer polls, as any viewer's, and shows its clicks in its colour. When Bob leaves, the
// organizer ends the session and leaves it: its viewer window closes.
TEST(DlvSessionEndAtServer, anOrganizerWatchingARealPresenterFollowsHisPointerAndIsOutWhenHeLeaves)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    TestDisplay bobDisplay;
    ServiceFixture service;
    // The account lets viewers' clicks show on the presenter's desktop.
    service.set("web_features", "chat=|record=|pointer=");
    ClientRunner bob;
    int bobId = 0;
    presentToRealBob(bob, bobDisplay, service, bobId);
    if (HasFatalFailure())
        return;
    Dlv& dlv = controller();
    const std::string alice = std::to_string(dlv.sessionCommunicator().partyId.load());
    const std::string bobText = std::to_string(bobId);

    XSession bobX;
    ASSERT_TRUE(bobX.open(bobDisplay.name()));
    // The request opens a question on Bob's display, which is answered there with real key events,
    // since his client is another process and cannot be reached from here.
    dlv.requestSwitchPresenter(bobId);
    const unsigned long question = bobX.findWindow("Switch Presenter Request");
    ASSERT_NE(0ul, question) << bob.connectionLog();
    const QRect box = bobX.geometry(question);
    // Keys go to the window under the pointer without a window manager; Yes has the focus.
    bobX.moveTo(box.center().x(), box.center().y());
    bobX.key("Return");
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerRole() && dlv.viewerDlg().isVisible(); }))
        << service.log() << connectionLog().constData();
    ASSERT_TRUE(service.waitForLog("session: control 0x4D from " + bobText)) << service.log();
    // Bob answers this client's poll and it asks again: its pointer polling runs on with him.
    const size_t started = service.log().find("session: control 0x4D from " + bobText);
    ASSERT_TRUE(logSince(service, started, "session: control 0x0B from " + bobText))
        << since(service, started) << connectionLog().constData();
    // Starts from Bob's answer (0x0B), so the poll (0x0A) looked for next is one sent after it.
    // That shows the polling goes on and did not stop after a single round.
    const size_t answered = service.log().find("session: control 0x0B from " + bobText, started);
    EXPECT_TRUE(logSince(service, answered, "session: control 0x0A from " + alice))
        << since(service, started) << connectionLog().constData();

    // This client's click shows on Bob's desktop in the colour it chose for itself, not the
    // pointers' blue.
    const QColor chosen(0, 255, 0);
    // Counts whole log lines in Bob's client. Comparing with the count before the change shows
    // that this colour arrived, whatever came earlier.
    auto colourNotices = [&] { return count(QByteArray::fromStdString(bob.connectionLog()), "OnParticipantColor\n"); };
    const int noticesBefore = colourNotices();
    dlv.changeParticipantColor(chosen, std::stoi(alice));
    // Clicked before Bob has the colour, the pointer would keep the old one while it lives.
    ASSERT_TRUE(processEventsUntil([&] { return colourNotices() > noticesBefore; })) << bob.connectionLog();
    // An area of 80 by 80 pixels that holds the click at (400, 300), which lies 20 pixels in from
    // its left and upper edges.
    const QRect around(380, 280, 80, 80);
    auto greenPixels = [&] {
        const QImage shot = bobX.grab(around);
        int green = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                // A pixel counts when green is strong and leads both other colours by more than
                // 60. Pure green (0, 255, 0) counts; white does not, since 255 is not more than
                // 255 + 60. The margin lets softened edges of the pointer count too.
                green += qGreen(p) > 100 && qGreen(p) > qBlue(p) + 60 && qGreen(p) > qRed(p) + 60;
            }
        return green;
    };
    // Nothing green may be there before the click, or the count after it would say nothing about
    // the pointer.
    ASSERT_EQ(0, greenPixels());
    dlv.viewerCommunicator().sendViewerClick(400, 300);
    EXPECT_TRUE(processEventsUntil([&] { return greenPixels() > 20; }))
        << bob.connectionLog();
    bobX.grab(QRect(0, 0, 800, 600))
        .save(QString::fromStdString(TestEnvironment::artefactFolder() + "/click_pointer_in_viewer_colour.png"));

    // Removed by the server, Bob leaves; the presenter is gone.
    const size_t before = service.log().size();
    // The same removal message as for a scripted viewer: type 20, the id's digits in hex, a
    // closing zero. Here it goes to Bob, who is the presenter.
    service.request("/push?party=" + bobText + "&payload=20" + RecordingListener::hex(bobText.data(), (int)bobText.size())
                    + "00");
    ASSERT_TRUE(logSince(service, before, "session: control 0x06 from " + bobText)) << since(service, before);
    ASSERT_TRUE(logSince(service, before, "session: control 0x06 from " + alice))
        << since(service, before) << connectionLog().constData();
    const std::string log = since(service, before);
    // Nobody asks this client to leave. With the presenter gone it ends the session for all (0x08)
    // and then leaves it (0x06), in that order.
    EXPECT_LT(log.find("session: control 0x08 from " + alice), log.find("session: control 0x06 from " + alice)) << log;
    EXPECT_TRUE(processEventsUntil(
        [&] { return !dlv.viewerDlg().isVisible() && dlv.sessionCommunicator().state() == CS_IDLE; }))
        << connectionLog().constData();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    ChildProcess::StopReport report = bob.stop(15000);
    EXPECT_FALSE(report.killed) << report.describe() << bob.standardError();
}

// Alice's client on her display creates the automatic session; this controller joins it as Bob.
void viewRealPresenter(ClientRunner& alice, TestDisplay& aliceDisplay, ServiceFixture& service)
{
    // Set before Alice's client starts, since that client creates the session by itself as soon as
    // it runs.
    service.set("session_key", "123456789");
    service.set("profile_direction", "0");
    startRealClient(alice, aliceDisplay, service,
                    {"AUTO_CREATE_SESSION\\TIME=1", "[ACCOUNT_INFORMATION]", "display_name=Alice"});
    if (testing::Test::HasFatalFailure())
        return;
    // The session can be joined once its presenter has announced itself. Joining earlier could ask
    // for a session that does not exist yet.
    ASSERT_TRUE(service.waitForLog("session: control 0x4C")) << service.log() << alice.connectionLog();
    initAt(service);
    Dlv& dlv = controller();
    dlv.joinSession("123456789", "", "Bob");
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
        << service.log() << connectionLog().constData();
}

// A real presenter: a client of its own on its own display, creating the automatic session.
TEST(DlvSessionEndAtServer, aViewerOfARealPresenterRidesOutALostConnectionQuietlyAndLeaves)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    TestDisplay aliceDisplay;
    ASSERT_TRUE(aliceDisplay.start(TestDisplay::Options::ofSize(800, 600))) << aliceDisplay.error();
    ServiceFixture service;
    ClientRunner alice;
    viewRealPresenter(alice, aliceDisplay, service);
    if (HasFatalFailure())
        return;
    Dlv& dlv = controller();
    const std::string bob = std::to_string(dlv.sessionCommunicator().partyId.load());
    markNotice();
    service.request("/drop?party=" + bob + "&channel=control");
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnSessionReconnected"); }))
        << service.log() << connectionLog().constData();
    EXPECT_TRUE(connectionLog().contains("OnConnectionLost Viewer"));
    EXPECT_EQ("-- mark --", notice());
    EXPECT_TRUE(dlv.isViewerRole());

    const size_t from = service.log().size();
    dlv.leaveSession();
    // The mode goes back at once with the call, while the message to the server and the report of
    // the leave are awaited after it.
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    ASSERT_TRUE(logSince(service, from, "session: control 0x06 from " + bob)) << since(service, from);
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnSessionLeft"); }))
        << connectionLog().constData();
    EXPECT_FALSE(dlv.isViewerRole());
    // The presenter stays in its session.
    EXPECT_TRUE(alice.running());
    // Asks the client to stop and allows 15 seconds; a client that had to be killed did not shut
    // down by itself and fails the test.
    ChildProcess::StopReport report = alice.stop(15000);
    EXPECT_FALSE(report.killed) << report.describe() << alice.standardError();
}

// A real presenter's screen larger than this viewer's window: the toolbar's zoom turns the window
// between the picture fitted in and one to one with scroll bars, and X shows the other picture.
TEST(DlvSessionEndAtServer, zoomSwitchesTheWindowOfAViewerWhoHoldsARealPresentersPicture)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    TestDisplay aliceDisplay;
    ASSERT_TRUE(aliceDisplay.start(TestDisplay::Options::ofSize(1600, 1200))) << aliceDisplay.error();
    // Something to see on the presenter's screen, all over it.
    ChildProcess pattern;
    ChildProcess::Options options;
    options.environment = aliceDisplay.environment("C.UTF-8");
    // Covers the whole display, so that whichever part of the picture the viewer's window shows
    // has something in it. Otherwise fitted and one to one could look alike.
    ASSERT_TRUE(pattern.start({PATTERN_PROGRAM, "--window-title", "pattern", "--place", "0,0,1600,1200"}, options))
        << pattern.error();
    XSession aliceX;
    ASSERT_TRUE(aliceX.open(aliceDisplay.name()));
    // Waits for the pattern to be on the screen before the presenter starts, so it is part of what
    // is shared.
    ASSERT_NE(0ul, aliceX.findWindow("pattern"));
    ServiceFixture service;
    ClientRunner alice;
    viewRealPresenter(alice, aliceDisplay, service);
    if (HasFatalFailure())
        return;
    Dlv& dlv = controller();
    ViewerDlg& viewer = dlv.viewerDlg();
    // All three are needed: the mode, the window, and a scaled size above 0, which shows that the
    // size of a picture is known.
    ASSERT_TRUE(processEventsUntil(
        [&] { return clientApplication().sessionMode() == VIEWING && viewer.isVisible() && viewer.scaledSize().width() > 0; },
        30000))
        << service.log() << connectionLog().constData();
    SessionToolbarPanel* toolbar = sessionToolbar();
    ASSERT_NE(nullptr, toolbar);
    ASSERT_EQ(SessionToolbarPanel::VIEWER, toolbar->role());
    QAction* zoom = toolbar->toolbarWidget()->findAction(SessionToolbarPanel::ZOOM);
    ASSERT_NE(nullptr, zoom);
    auto* button = qobject_cast<QToolButton*>(toolbar->toolbarWidget()->toolBar().widgetForAction(zoom));
    ASSERT_NE(nullptr, button);

    XSession x;
    // A connection of its own to the display this process runs on, separate from the one Qt uses.
    ASSERT_TRUE(x.open(qgetenv("DISPLAY").toStdString()));
    const std::string folder = TestEnvironment::artefactFolder();
    // Grabs what the display really shows in the window's area, looked up anew each time since the
    // window may change its place or size.
    const auto seen = [&] { return x.grab(x.geometry(viewer.winId())); };
    // Two turns cover both directions, whichever way the window starts, and bring it back to the
    // mode it began in.
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        const bool stretched = viewer.stretchMode();
        // The picture must have settled before the switch, or the change seen could be its arrival.
        QImage before = seen();
        // Settled means that two grabs in a row are equal. The last of them stays in before and is
        // the picture the switch is compared with.
        ASSERT_TRUE(processEventsUntil([&] {
            const QImage now = seen();
            const bool same = now == before;
            before = now;
            return same;
        }, 20000));
        button->click();
        EXPECT_EQ(!stretched, viewer.stretchMode());
        // The tooltip names the state after the click: a window that was fitted is now one to one
        // and says "Zoom Off".
        EXPECT_EQ(stretched ? "Zoom Off" : "Zoom On", zoom->toolTip().toStdString());
        if (stretched) {
            EXPECT_TRUE(viewer.horizontalBar()->isVisible() || viewer.verticalBar()->isVisible());
        } else {
            // Fitted into a smaller window, the picture must be below its full 1600 by 1200 in at
            // least one direction and needs no horizontal scroll bar.
            EXPECT_TRUE(viewer.scaledSize().width() < 1600 || viewer.scaledSize().height() < 1200)
                << viewer.scaledSize().width() << "x" << viewer.scaledSize().height();
            EXPECT_FALSE(viewer.horizontalBar()->isVisible());
        }
        // The flag and the bars could change without a repaint, so the picture on the display
        // itself has to differ from the settled one.
        EXPECT_TRUE(processEventsUntil([&] { return seen() != before; }));
        seen().save(QString::fromStdString(folder + (stretched ? "/zoom_one_to_one.png" : "/zoom_fitted.png")));
    }
    dlv.leaveSession();
    ChildProcess::StopReport report = alice.stop(15000);
    EXPECT_FALSE(report.killed) << report.describe() << alice.standardError();
    // Stopped last, after the client that was sharing it; its report is not looked at, as the
    // pattern is only scenery.
    pattern.stop(5000);
}

} // namespace
