/*
 * Checks the running client's text helpers, window placement, account choice, clipboard exchange
 * and event queue. Most table tests pass a struct of inputs to a static function of Dlv or
 * Application and compare the result with the expected value in the same row. The scenario tests
 * work on the application that clientApplication() returns, so stored settings, the registered
 * controller and the system clipboard carry over from one test to the next; several tests
 * therefore set a known start or put values back. Received clipboard text and posted controller
 * events take effect when events are dispatched, hence the event processing between an action and
 * its check.
 */
#include "BuildNumber.h"
#include "ClientApplication.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "controller/ListenerPosts.h"

#include "base/MD5.h"
#include "base/Thread.h"
#include "config/SettingsKeys.h"
#include "ui/panels/ParticipantInfo.h"
#include "tests/base/WaitUntil.h"
#include "tests/harness/GuiTest.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <atomic>

namespace {

struct SessionIdCase {
    const char* given;
    const char* formatted;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct; without it a failing case would be shown as raw bytes.
void PrintTo(const SessionIdCase& c, std::ostream* os)
{
    *os << '"' << c.given << '"';
}

class DlvSessionId : public testing::TestWithParam<SessionIdCase> {};

TEST_P(DlvSessionId, formatsTheTextAndStoresItBack)
{
    QString text = QString::fromLatin1(GetParam().given);
    // The argument is changed in place as well as returned, so it must be a named variable and not
    // a temporary.
    QString result = Dlv::formatSessionId(text);
    EXPECT_EQ(QString::fromLatin1(GetParam().formatted), result);
    EXPECT_EQ(result, text);
}

// Hyphens are dropped before grouping, so 1-2-3456789 becomes 123-456-789, while a space counts as
// a character and stays. Short input is padded with spaces in the first two groups only: 12 gives
// "12 ", three spaces and an empty last group. Whatever follows the sixth character goes into the
// last group, so ten digits end in 7890.
INSTANTIATE_TEST_SUITE_P(Cases, DlvSessionId,
                         testing::Values(SessionIdCase{"123456789", "123-456-789"},
                                         SessionIdCase{"123-456-789", "123-456-789"},
                                         SessionIdCase{"1-2-3456789", "123-456-789"},
                                         SessionIdCase{"1 2345678", "1 2-345-678"},
                                         SessionIdCase{"12", "12 -   -"},
                                         SessionIdCase{"", "   -   -"},
                                         SessionIdCase{"1234567890", "123-456-7890"}));

struct TextCase {
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // in the table and hold only letters, digits and underscores.
    const char* name;
    QString (*text)();
    // "<build>" stands for the build number of these sources.
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvVersionText : public testing::TestWithParam<TextCase> {};

TEST_P(DlvVersionText, comesFromTheVersionAndTheDateOfTheLastCommit)
{
    const QString build = expectedBuildNumber();
    // A build number of another length ends the test here, before it is put into the expected
    // text. Rows without the placeholder pass through the replacement unchanged.
    ASSERT_EQ(6, build.size()) << build.toStdString();
    EXPECT_EQ(QString::fromLatin1(GetParam().expected).replace("<build>", build), GetParam().text());
}

INSTANTIATE_TEST_SUITE_P(Cases, DlvVersionText,
                         testing::Values(TextCase{"product", &Dlv::productName, "Orvane"},
                                         TextCase{"version", &Dlv::version, "4.5"},
                                         TextCase{"build", &Dlv::buildNumber, "<build>"},
                                         TextCase{"full", &Dlv::fullVersion, "4.5.<build>"}),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(Dlv, wrapsTheLaunchTextHelpers)
{
    // A hyphen introduces encoded units: -004142 yields U+0041 and U+0042, the second written with
    // its low byte alone, whereas U+0142, with another high byte, follows a new hyphen with four
    // digits. Text without a hyphen comes back as it is.
    EXPECT_EQ(QString("AB"), Dlv::decodeLaunchText(String("-004142")));
    EXPECT_EQ(QString("A") + QChar(0x0142), Dlv::decodeLaunchText(String("-0041-0142")));
    EXPECT_EQ(QString("plain"), Dlv::decodeLaunchText(String("plain")));
    EXPECT_TRUE(Dlv::hasFileExtension("/opt/Orvane/join_123.bin"));
    // The dot sits in a directory name, and only one in the last path component counts as an
    // extension.
    EXPECT_FALSE(Dlv::hasFileExtension("/opt/Orvane.d/Orvane"));
}

// A thread that looks for the controller at once, as a worker started by a member's constructor
// (the file sender's) would.
class EagerThread : public Thread {
public:
    EagerThread()
    {
        // The mutex is already held here, because the lock member takes it during initialisation.
        // The thread therefore cannot set the flag until wait() releases the mutex, and the
        // predicate covers a wake-up without cause.
        start();
        done.wait(lock, [&] { return finished; });
    }
    // Runs before the members are destroyed, so the thread is stopped while the mutex and the
    // condition variable still exist.
    ~EagerThread() override { stop(true); }
    void run() override
    {
        // Written before the mutex is taken and the flag set, so the constructing thread can read
        // it without a race once its wait has returned.
        seen = Dlv::instance();
        std::lock_guard<std::mutex> guard(mutex);
        finished = true;
        done.notify_all();
    }
    // The object is a member of a local struct and dies with it, so it must not be deleted when
    // the thread finishes.
    bool deleteWhenDone() override { return false; }

    std::mutex mutex;
    // Must be declared after the mutex it locks: members are initialised in declaration order and
    // destroyed in reverse, so it also unlocks before the mutex goes.
    std::unique_lock<std::mutex> lock{mutex};
    std::condition_variable done;
    bool finished = false;
    Dlv* seen = nullptr;
};

TEST(Dlv, isReachableFromAThreadAMemberStartsBeforeTheConstructorEnds)
{
    Dlv* running = Dlv::instance();
    ASSERT_EQ(&clientApplication().controller(), running);
    {
        // The same order as the controller's own members: the mark first, then what starts a thread.
        Dlv* other = reinterpret_cast<Dlv*>(&running);
        // Declaration order is what this test is about: the mark registers the controller before
        // the eager member starts its thread, and at the closing brace the thread is stopped
        // before the mark goes. The controller passed in is merely a distinct address to compare
        // with, not a Dlv object, so it must not be dereferenced.
        struct Members {
            explicit Members(Dlv* controller) : mark(controller) {}
            Dlv::InstanceMark mark;
            EagerThread eager;
        } members(other);
        EXPECT_EQ(other, members.eager.seen);
    }
    // A mark that goes clears only its own controller.
    EXPECT_EQ(nullptr, Dlv::instance());
    // The temporary mark has left no controller registered, so the running one is registered again
    // for the tests that follow. The mark is never deleted, because its destructor would clear the
    // registration; the static pointer keeps it reachable.
    static Dlv::InstanceMark* restore = new Dlv::InstanceMark(running);
    EXPECT_EQ(running, Dlv::instance());
    (void)restore;
}

struct CentreCase {
    bool horizontal;
    bool vertical;
};

void PrintTo(const CentreCase& c, std::ostream* os)
{
    *os << (c.horizontal ? "horizontal" : "") << (c.vertical ? " vertical" : "");
}

class DlvCentre : public testing::TestWithParam<CentreCase> {};

TEST_P(DlvCentre, placesTheWidgetInTheMiddleOfTheAvailableAreaAndOnTop)
{
    QWidget widget;
    widget.resize(300, 200);
    // An unusual start position shows whether an axis that was not asked for stayed where it was.
    widget.move(17, 23);
    Dlv::centerWidget(&widget, GetParam().horizontal, GetParam().vertical);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A plain widget without a layout has no valid size hint, so its own 300 by 200 counts. On an
    // available area of 800 by 600 at the origin, centring gives x = (800 - 300) / 2 = 250 and y =
    // (600 - 200) / 2 = 200.
    QSize size = widget.sizeHint().isValid() ? widget.sizeHint() : widget.size();
    EXPECT_EQ(GetParam().horizontal ? area.x() + (area.width() - size.width()) / 2 : 17, widget.x());
    EXPECT_EQ(GetParam().vertical ? area.y() + (area.height() - size.height()) / 2 : 23, widget.y());
    EXPECT_TRUE(widget.windowFlags() & Qt::WindowStaysOnTopHint);
}

// The last row centres nothing, yet the stay-on-top flag is still expected, as it does not depend
// on the axes.
INSTANTIATE_TEST_SUITE_P(Axes, DlvCentre,
                         testing::Values(CentreCase{true, true}, CentreCase{true, false}, CentreCase{false, true},
                                         CentreCase{false, false}));

struct ReceiverCase {
    const char* name;
    int state;
    bool presenter;
    int holder;
    bool viewer;
    bool viewerHasControl;
    int presenterId;
    // Expected participant id; 0 means that nobody receives the clipboard.
    int receiver;
};

void PrintTo(const ReceiverCase& c, std::ostream* os)
{
    *os << c.name;
}

class ApplicationClipboardReceiver : public testing::TestWithParam<ReceiverCase> {};

TEST_P(ApplicationClipboardReceiver, isThePeerOfRemoteControlOnlyInASession)
{
    const ReceiverCase& c = GetParam();
    EXPECT_EQ(c.receiver, Application::clipboardReceiver(c.state, c.presenter, c.holder, c.viewer,
                                                         c.viewerHasControl, c.presenterId));
}

// A presenter sends to the holder of control, here 7, in states 1 and 6, but to nobody in states 0
// and 3. A viewer sends to the presenter, here 3, only while in control in state 1. With neither
// role the result is 0, even though a holder and the control flag are set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationClipboardReceiver,
    testing::Values(ReceiverCase{"presenterToHolder", 1, true, 7, false, false, 3, 7},
                    ReceiverCase{"presenterWhileLeaving", 6, true, 7, false, false, 3, 7},
                    ReceiverCase{"presenterWithNobodyInControl", 1, true, 0, false, false, 3, 0},
                    ReceiverCase{"presenterWhileJoining", 3, true, 7, false, false, 3, 0},
                    ReceiverCase{"presenterIdle", 0, true, 7, false, false, 3, 0},
                    ReceiverCase{"viewerInControlToPresenter", 1, false, 0, true, true, 3, 3},
                    ReceiverCase{"viewerWithoutControl", 1, false, 0, true, false, 3, 0},
                    ReceiverCase{"viewerWithoutPresenter", 1, false, 0, true, true, 0, 0},
                    ReceiverCase{"viewerReconnecting", 4, false, 0, true, true, 3, 0},
                    ReceiverCase{"noRole", 1, false, 9, false, true, 3, 0}),
    [](const testing::TestParamInfo<ReceiverCase>& info) { return std::string(info.param.name); });

TEST(ApplicationClipboard, payloadIsFourUpperCaseHexDigitsPerUnitWithoutTerminator)
{
    // The three characters need two, two and four significant hex digits, which shows that leading
    // zeros are kept: 0061, 00E9 and 20AC make 12 digits.
    const QString text = QString("a") + QChar(0x00E9) + QChar(0x20AC);
    String payload = toHexUnicode(text);
    EXPECT_EQ(12, payload.length());
    EXPECT_STREQ("006100E920AC", payload.c_str());
    EXPECT_EQ(text, fromHexUnicode(payload));
    EXPECT_EQ(0, toHexUnicode(QString()).length());
}

// The receiving side of the echo rule: a payload the same as the last one received is ignored,
// even when the local clipboard changed meanwhile; an empty one is ignored; a new one reaches
// the system clipboard from the event loop, and one that the clipboard already holds is not
// written again (so the echo stops).
TEST(ApplicationClipboard, appliesEachNewPayloadOnceAndIgnoresRepeatsAndEmptyOnes)
{
    Application& app = clientApplication();
    QClipboard* board = app.clipboard();
    int received = 0;
    QObject::connect(&app, &Application::clipboardDataReceived, &app, [&] { ++received; });
    int changes = 0;
    // The signal also reports other modes, such as the X11 selection, which must not count as a
    // clipboard change.
    QObject::connect(board, &QClipboard::changed, &app, [&](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++changes;
    });
    // The application's own slot is connected by init; here the test drives it as init would.
    QObject::connect(&app, &Application::clipboardDataReceived, &app, [&] {
        // Calls the slot by name from the event loop and not inside the signal, so the clipboard
        // changes only after events have been processed.
        QMetaObject::invokeMethod(&app, "onClipboardData", Qt::QueuedConnection);
    });

    app.receiveClipboardText(toHexUnicode("first"));
    ASSERT_TRUE(processEventsUntil([&] { return board->text() == "first"; }));
    EXPECT_EQ(1, received);

    board->setText("typed here");
    ASSERT_TRUE(processEventsUntil([&] { return board->text() == "typed here"; }));
    // The repeat is judged against the last payload received, not against the clipboard, which now
    // holds other text. Were it applied, the user's newer copy would be overwritten.
    app.receiveClipboardText(toHexUnicode("first"));
    app.receiveClipboardText(String(""));
    QCoreApplication::processEvents();
    EXPECT_EQ(1, received);
    EXPECT_EQ("typed here", board->text());

    app.receiveClipboardText(toHexUnicode("typed here"));
    // Reading the count after the call is early enough, since the slot that could write the
    // clipboard is queued and has not run yet.
    const int before = changes;
    processEventsUntil([&] { return received == 2; });
    // The wait above ends as soon as the signal has been counted; this further pass lets the
    // queued slot run, so that an unwanted write would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(2, received);
    // The clipboard already held it: not written again, so no change goes back to the peer.
    EXPECT_EQ(before, changes);
}

// What the listeners hand over: nothing while the side may not take a clipboard, else the
// payload as sent, a zero-terminated one up to its zero.
TEST(ApplicationClipboard, listenersHandOverOnlyWhatTheirSideMayTake)
{
    Application& app = clientApplication();
    QClipboard* board = app.clipboard();
    QObject::connect(&app, &Application::clipboardDataReceived, &app, [&] {
        QMetaObject::invokeMethod(&app, "onClipboardData", Qt::QueuedConnection);
    });
    board->setText("mine");
    ASSERT_TRUE(processEventsUntil([&] { return board->text() == "mine"; }));

    const String refused = toHexUnicode("refused");
    ListenerPosts::passClipboard(false, refused.c_str(), refused.length());
    // A null pointer is ignored even with a positive length and permission given.
    ListenerPosts::passClipboard(true, nullptr, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ("mine", board->text());

    // The explicit length of 13 (8 digits, the zero, 4 digits) keeps the text behind the embedded
    // zero. The literal is split because the digits after \0 would otherwise be read as part of
    // the octal escape.
    const std::string hz("0048007A\0" "0021", 13);
    // A length of -1 means reading up to the zero: 0048 and 007A give Hz, and the 0021 behind it
    // would add an exclamation mark if it were read.
    ListenerPosts::passClipboard(true, hz.c_str(), -1);
    EXPECT_TRUE(processEventsUntil([&] { return board->text() == "Hz"; })) << board->text().toStdString();
    // Here the length decides: 8 of the 12 digits are taken, so 004F and 006B give Ok and 0021 is
    // left out.
    ListenerPosts::passClipboard(true, "004F006B0021", 8);
    EXPECT_TRUE(processEventsUntil([&] { return board->text() == "Ok"; })) << board->text().toStdString();
}

} // namespace

namespace {

struct AccountCase {
    const char* name;
    const char* user;
    const char* password; // the saved digest is the upper-case MD5 of it; "" saves none
    bool builtIn;
};

void PrintTo(const AccountCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvBuiltInAccount : public testing::TestWithParam<AccountCase> {};

TEST_P(DlvBuiltInAccount, isUsedWithoutASavedAccountOrWhenTheSavedOneIsIt)
{
    using namespace SettingsKeys;
    const AccountCase& c = GetParam();
    Dlv& dlv = clientApplication().controller();
    ConfigurationManager& store = dlv.configurationManager();
    // These two settings define the built-in account for the test. The password is stored here as
    // plain text, while the saved account below holds a digest, so the two can match only through
    // the digest.
    store.setTopLevelString(DEFAULT_ACCOUNT_USER, "shlsep5jcyzeea4aiaj84");
    store.setTopLevelString(DEFAULT_ACCOUNT_PASSWORD, "sharedpass");
    auto digest = [](const char* text) {
        // Empty text must give an empty string, because the MD5 of nothing is still 32 hex digits
        // and would look like a saved password.
        return *text ? QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper() : QString();
    };
    store.setAccountUsername(c.user);
    store.setAccountPassword(digest(c.password));
    dlv.reloadAccountCache();
    EXPECT_EQ(c.builtIn, dlv.usesBuiltInAccount());
    // Leaves no saved account behind for later tests, and the second reload brings the
    // controller's cached copy into line.
    store.setAccountUsername(QString());
    store.setAccountPassword(QString());
    dlv.reloadAccountCache();
}

// Both name and password must match: the shared name with another password counts as an own
// account, and so does a name saved without a password.
INSTANTIATE_TEST_SUITE_P(
    Cases, DlvBuiltInAccount,
    testing::Values(AccountCase{"noneSaved", "", "", true},
                    AccountCase{"theSharedOne", "shlsep5jcyzeea4aiaj84", "sharedpass", true},
                    AccountCase{"sharedUserOtherPassword", "shlsep5jcyzeea4aiaj84", "other", false},
                    AccountCase{"ownAccount", "alice", "pw", false},
                    AccountCase{"nameWithoutPassword", "alice", "", false}),
    [](const testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The controller's own custom event drains the same queue; the lock events act in the dispatcher
// itself, and events whose handlers come later are taken and freed without a trace.
TEST(Dlv, drainsItsQueueOnItsOwnWakeAndSetsTheSessionLockThere)
{
    Dlv& dlv = clientApplication().controller();
    SessionCommunicator& session = dlv.sessionCommunicator();
    // Starts from a known value, so that the true seen later can only come from the lock event.
    session.sessionLocked = false;
    const char chat[] = "chat text";
    // The queue gets a heap copy, not the local array; the 9 bytes are the text without its
    // terminator.
    dlv.postEvent(EVENT_CHAT_MESSAGE, ControllerEvent::fromPointer(ControllerEvent::copyBytes(chat, 9)), 9);
    dlv.postEvent(EVENT_SESSION_LOCKED);
    dlv.postEvent(EVENT_REMOTE_KEY_COMBINATION, 0x41, 4);
    dlv.postEvent(200);
    // Join records nobody takes yet; the leak check of the sanitizer build sees them freed.
    dlv.postEvent(EVENT_PARTICIPANT_ACTIVE, 1, ControllerEvent::fromPointer(new ParticipantInfo(7, "Bob")));
    dlv.postEvent(EVENT_VIEWER_JOINED, 0, ControllerEvent::fromPointer(new ParticipantInfo(8, "Eve")));
    QEvent wake{QEvent::Type(ControllerEventQueue::WAKE_EVENT)};
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack
    // and be sent again below. This single wake has to empty the queue of all six events posted
    // above.
    QCoreApplication::sendEvent(&dlv, &wake);
    EXPECT_TRUE(session.sessionLocked.load());
    EXPECT_EQ(0, dlv.eventQueue().pendingCount());

    dlv.postEvent(EVENT_SESSION_UNLOCKED);
    QCoreApplication::sendEvent(&dlv, &wake);
    EXPECT_FALSE(session.sessionLocked.load());
    QCoreApplication::processEvents();
}

} // namespace
