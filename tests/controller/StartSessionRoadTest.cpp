// The start road end to end against the service fixture, in the application's own main window:
// Start Session and its pages through creation, the session-password and viewing-direction
// profiles, the user's cancel, a refused account, a session that already runs, and the start
// page's list of today's sessions beside the scheduler's.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "config/SettingsKeys.h"
#include "scheduler/SchedulerPanel.h"
#include "scheduler/SchedulerSessionsList.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/ConnectionFailureNotificationDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/SSProfileWidget.h"
#include "ui/settings/SSStartWidget.h"
#include "ui/settings/SSTodayWidget.h"
#include "ui/settings/StartFreeAccountSessionDialog.h"
#include "ui/settings/StartSessionInstantSessionsWidget.h"
#include "ui/settings/StartSessionPanel.h"
#include "ui/settings/StartSessionSetPasswordWidget.h"
#include "ui/settings/StartSessionStartingWidget.h"
#include "ui/settings/StartSessionViewingDirectionWidget.h"
#include "OnModal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <set>
#include <utility>

using namespace SettingsKeys;

namespace {

// Looked up afresh at each call rather than cached. The result can be null early on, so PageTrail
// and openStartPage test it; the tests use it unchecked only once openStartPage has succeeded.
StartSessionPanel* startPanel()
{
    return StartSessionPanel::find(&controller());
}

// The cast is unchecked, so this relies on the application's main window being a MainWindow. A
// null pointer stays null, which is what the first wait in openStartPage tests for.
MainWindow* window()
{
    return static_cast<MainWindow*>(controller().mainWindow());
}

// The search moves on by one character after a match, so overlapping matches count too: "aa"
// occurs twice in "aaa". The tests compare counts taken before and after a step to tell a new
// request from earlier ones.
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Every page the panel showed open, in order, sampled at each turn of the event loop.
class PageTrail : public QObject {
public:
    // A zero-interval timer fires whenever the event loop has handled what was waiting, so
    // sampling goes on only while a test processes events. A page that comes and goes between two
    // samples is not recorded.
    PageTrail()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            StartSessionPanel* panel = startPanel();
            // Each pointer is tested before use because sampling may run while there is no panel
            // or widget yet. A closed or hidden panel adds nothing, even if its current page
            // changes.
            if (panel && panel->isOpen() && panel->widget() && panel->widget()->isVisible())
                if (opened.empty() || opened.back() != panel->currentPage())
                    opened.push_back(panel->currentPage());
        });
        m_timer.start(0);
    }
    // Neighbouring entries always differ, as repeated samples of one page collapse, but a page
    // that is returned to is recorded again: samples 1, 1, 2, 1 give 1, 2, 1.
    std::vector<int> opened;

private:
    QTimer m_timer;
};

// The application's start page open from its tool button, its button usable; or none.
StartSessionInstantSessionsWidget* openStartPage()
{
    StartSessionPanel* panel = nullptr;
    // The tool buttons are disabled while a web request's wait shows; a click then does nothing.
    if (!processEventsUntil([&] {
            // The main window is tested first, so no panel is looked up without one. The
            // assignment inside the condition leaves the panel in the outer variable once the wait
            // succeeds.
            return window() && (panel = startPanel()) != nullptr && (panel->isOpen() || panel->toolButton()->isEnabled());
        }))
        return nullptr;
    // A panel that is already open is not clicked, so it is simply reused. A test that wants the
    // page shown anew has to close the panel first.
    if (!panel->isOpen())
        panel->toolButton()->click();
    // The page is made once the panel has its profiles, which may come after the click.
    StartSessionInstantSessionsWidget* page = nullptr;
    if (!processEventsUntil([&] { return (page = panel->instantSessionsWidget()) != nullptr && page->isVisible(); }))
        return nullptr;
    // A visible page may still have its start button disabled, and a click on a disabled button
    // does nothing. Callers can therefore click as soon as they get a non-null page.
    if (!processEventsUntil([&] { return page->startWidget()->m_btnStartSession->isEnabled(); }))
        return nullptr;
    return page;
}

// Emits the list's click signal directly, without opening the popup. The row found by profile id
// in the combo box is used as the row in its list widget, so the two must be in the same order. A
// failed assertion here leaves only this helper: the calling test is marked failed but runs on.
void pickProfile(StartSessionInstantSessionsWidget* page, int id)
{
    QCustomComboBox* combo = page->profileWidget()->m_comboProfile;
    const int row = combo->findData(id);
    ASSERT_GE(row, 0);
    emit combo->listWidget()->itemClicked(combo->listWidget()->item(row));
}

// Keys sent through the X display go to whichever window has the focus, so the tests call this
// before typing. Each pass takes one step, first activating the window and then focusing the
// field, and tries again because the window system may grant activation late. Returns false if
// both do not hold within kWaitMs.
bool activeWithFocus(QWidget* field)
{
    return processEventsUntil(
        [&] {
            if (!window()->isActiveWindow())
                window()->activateWindow();
            else if (!field->hasFocus())
                field->setFocus(Qt::OtherFocusReason);
            return window()->isActiveWindow() && field->hasFocus();
        }, kWaitMs);
}

bool sessionCreated()
{
    return logHolds("OnSessionCreated");
}

TEST(StartSessionRoad, returnOnTheStartPageGoesThroughStartingAndClosesOnTheStartPage)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_TRUE(activeWithFocus(page->startWidget()->m_btnStartSession));
    // Made before the key press, so that sampling covers the whole way from the start page to the
    // running session.
    PageTrail trail;
    x.key("Return");
    ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == PRESENTING; }))
        << service.log() << connectionLog().constData();
    StartSessionPanel* panel = startPanel();
    EXPECT_EQ(START_PAGE_INSTANT_SESSIONS, panel->currentPage());
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(panel->isAllowed());
    // Must hold before the next check, since back() on an empty vector is undefined.
    ASSERT_FALSE(trail.opened.empty());
    // By now the panel's current page is the start page again, yet the last page seen open is the
    // starting page. Together these show that the panel closed before it was switched back, so the
    // user saw no flash of the start page.
    EXPECT_EQ(START_PAGE_STARTING, trail.opened.back());
    // Exactly one, so a single Return did not set off two starts.
    EXPECT_EQ(1, count(connectionLog(), "-------- START SESSION"));
    EXPECT_TRUE(service.waitForLog("web: CREATE_SESSION")) << service.log();
}

TEST(StartSessionRoad, passwordProfileStartsWithTheTypedPasswordAndClearsTheField)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    // Set before initAt so that the profiles are in place when the application connects; the count
    // of three below confirms it.
    service.set("profile_list", "three");
    initAt(service);
    ASSERT_EQ(3, store().profileCount());
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(page->profileWidget()->m_comboProfile->isVisible());
    pickProfile(page, 31);
    EXPECT_EQ(31, store().selectedProfileId());
    page->startWidget()->m_btnStartSession->click();
    StartSessionPanel* panel = startPanel();
    StartSessionSetPasswordWidget* password = panel->setPasswordWidget();
    ASSERT_NE(nullptr, password);
    ASSERT_TRUE(processEventsUntil([&] { return password->isVisible(); }));
    EXPECT_EQ(START_PAGE_SET_PASSWORD, panel->currentPage());
    // Choosing this profile puts the password page in between, and nothing may start until that
    // page is confirmed.
    EXPECT_FALSE(connectionLog().contains("-------- START SESSION"));
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_TRUE(activeWithFocus(password->m_editPassword));
    for (const char* k : {"k", "q", "7", "z"})
        x.key(k);
    ASSERT_TRUE(processEventsUntil([&] { return password->m_editPassword->text() == "kq7z"; }));
    // The service masks session passwords in its log unless asked to keep them.
    service.set("log_passwords", "yes");
    x.key("Return");
    ASSERT_TRUE(logHolds("-------- START SESSION"));
    // Gone from the field as soon as it was handed on.
    EXPECT_TRUE(password->m_editPassword->text().isEmpty());
    ASSERT_TRUE(sessionCreated()) << service.log();
    // The session's password travels as hex-Unicode.
    const std::string log = service.log();
    // The password is searched for from the create command onwards, so a match earlier in the log
    // cannot satisfy the check.
    const size_t create = log.find("cmd=\"CREATE_SESSION\"");
    ASSERT_NE(std::string::npos, create) << log;
    // Four hex digits for each character: k is 006B, q is 0071, 7 is 0037 and z is 007A.
    EXPECT_NE(std::string::npos, log.find("session_password=\"006B00710037007A\"", create)) << log;
    EXPECT_EQ("kq7z", controller().sessionPassword().toStdString());
    // The typed password must not show up in clear text in the client's own log or in the notice.
    EXPECT_FALSE(connectionLog().contains("kq7z"));
    EXPECT_FALSE(notice().contains("kq7z"));
}

TEST(StartSessionRoad, askingProfileMakesThisClientTheViewerWithView)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    service.set("profile_list", "three");
    initAt(service);
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    pickProfile(page, 32);
    page->startWidget()->m_btnStartSession->click();
    StartSessionPanel* panel = startPanel();
    StartSessionViewingDirectionWidget* direction = panel->viewingDirectionWidget();
    ASSERT_NE(nullptr, direction);
    ASSERT_TRUE(processEventsUntil([&] { return direction->isVisible(); }));
    EXPECT_TRUE(direction->m_rbShow->isChecked());
    QString key, password, name;
    // Fills its three arguments by reference; only the name matters here, and it has to be set
    // before the user has chosen anything.
    direction->sessionParameters(key, password, name);
    EXPECT_FALSE(name.isEmpty());
    // The page only asks at this point: no session is created until OK is clicked.
    EXPECT_EQ(std::string::npos, service.log().find("CREATE_SESSION")) << service.log();
    direction->m_rbView->click();
    direction->m_btnOK->click();
    ASSERT_TRUE(sessionCreated()) << service.log() << connectionLog().constData();
    Dlv& dlv = controller();
    // View gives direction 1, and this client becomes the viewer although it created the session
    // itself.
    EXPECT_EQ(1, dlv.initialViewingDirection());
    EXPECT_TRUE(dlv.isViewerRole());
    EXPECT_FALSE(dlv.isPresenterRole());
    EXPECT_FALSE(dlv.isCreatedAsPresenter());
    EXPECT_EQ(START_PAGE_INSTANT_SESSIONS, panel->currentPage());
    EXPECT_FALSE(panel->isOpen());
    // Kept for the next start.
    EXPECT_TRUE(direction->m_rbView->isChecked());
}

// Looks through the application's top-level windows, so the dialog is found without a pointer to
// it. Returns false when it does not exist or is hidden.
bool connectionFailureShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ConnectionFailureNotificationDialog*>(widget) && widget->isVisible())
            return true;
    return false;
}

TEST(StartSessionRoad, cancelOnTheStartingPageLeavesQuietlyAndStoresTheStartPage)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    // The handshake waits at the challenge, so the start is still under way at the cancel.
    service.set("delay_challenge", "3000");
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    page->startWidget()->m_btnStartSession->click();
    StartSessionPanel* panel = startPanel();
    StartSessionStartingWidget* starting = panel->startingWidget();
    ASSERT_NE(nullptr, starting);
    ASSERT_TRUE(processEventsUntil([&] { return starting->isVisible(); }));
    EXPECT_EQ(QString("Starting session..."), starting->m_lblStartingSession->text());
    ASSERT_TRUE(service.waitForLog("web: CREATE_SESSION")) << service.log();
    // Once set, the flag stays set, so a dialog that opens and closes again during the waits below
    // still counts. Sampling every 5 ms starts before the cancel so that its whole aftermath is
    // covered.
    bool dialogSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { dialogSeen = dialogSeen || connectionFailureShown(); });
    watch.start(5);
    starting->m_frTitle->closeButton()->click();
    ASSERT_TRUE(logHolds("OnStartCancelledByUser"));
    // The waits go from the communicator being idle, to the session being cleared, to an empty
    // event queue. Checking for the dialog any earlier could pass merely because the report that
    // might raise it had not been handled.
    ASSERT_TRUE(processEventsUntil([] { return controller().sessionCommunicator().state() == CS_IDLE; }))
        << connectionLog().constData();
    // The communicator's own report of the ended start has been handled too.
    ASSERT_TRUE(logHolds("clearSession"));
    ASSERT_TRUE(processEventsUntil([] { return controller().eventQueue().pendingCount() == 0; }));
    // The condition is never true, so this just runs the event loop for 300 ms, giving a late
    // dialog time to appear. The result is ignored because a timeout is expected.
    processEventsUntil([] { return false; }, 300);
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(START_PAGE_INSTANT_SESSIONS, panel->currentPage());
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
}

TEST(StartSessionRoad, refusedAccountOffersTheBuiltInAccountAndNoReturnsToTheStartPage)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    store().setTopLevelString(DEFAULT_ACCOUNT_USER, "guest");
    service.set("directory_error", "6");
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    // Set up before the click, because a modal dialog runs its own event loop and the click may
    // not return until it is answered. Rejecting the dialog stands for the user's No.
    auto answer = OnModal::of<StartFreeAccountSessionDialog>([](StartFreeAccountSessionDialog* d) { d->reject(); });
    page->startWidget()->m_btnStartSession->click();
    ASSERT_TRUE(processEventsUntil([&] { return answer->done; })) << service.log();
    StartSessionPanel* panel = startPanel();
    // Waits for the same page object to be visible again, not just for the page number, so the
    // user really is back on the start page.
    ASSERT_TRUE(processEventsUntil(
        [&] { return panel->isOpen() && panel->currentPage() == START_PAGE_INSTANT_SESSIONS && page->isVisible(); }))
        << panel->currentPage();
    EXPECT_TRUE(connectionLog().contains("askForBuiltInAccount: refused"));
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
}

TEST(StartSessionRoad, sessionAlreadyRunningSendsTheUserToTheScheduler)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    service.set("web_features", "scheduler=1");
    initAt(service);
    addScriptedSession(service, "444555666", "", "Carol");
    // With the preferred key stored and switched on, the start asks for 444555666, the session
    // that is already running under Carol.
    store().writeBool(USE_PREFERRED_SESSION_KEY, true);
    store().writeString(PREFERRED_SESSION_KEY, "444555666");
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    // Taken just before the start, so that only a list request made after it can satisfy the last
    // wait.
    const int lists = countOf(service.log(), "rcmd=\"list\"");
    page->startWidget()->m_btnStartSession->click();
    ASSERT_TRUE(processEventsUntil([] { return notice() == "The session has already started."; }))
        << notice().toStdString() << "\n" << service.log();
    EXPECT_NE(std::string::npos, service.log().find("web: directory error 14 session running")) << service.log();
    Panel* scheduler = controller().panel(SCHEDULER_PANEL);
    ASSERT_NE(nullptr, scheduler);
    EXPECT_TRUE(scheduler->isOpen());
    EXPECT_FALSE(startPanel()->isOpen());
    EXPECT_TRUE(processEventsUntil([&] { return countOf(service.log(), "rcmd=\"list\"") > lists; }))
        << service.log();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
}

// Both lists hold the seeded reservation; a delete reply reaches the scheduler's list first,
// which lets its record go, and then the start page's, which reads the request's record.
TEST(StartSessionRoad, deleteReplyReachesTheSchedulerListAndTheTodayList)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    service.set("web_features", "scheduler=1");
    // The seeded reservation runs; a forced success deletes it all the same.
    service.set("web_code:delete", "-1");
    initAt(service);
    // Both widgets get clocks that capture this variable by reference, so changing it later moves
    // their time on without any real waiting.
    qint64 seconds = 1000000;
    const QDateTime day(QDate(2027, 1, 2), QTime(9, 0));
    auto* scheduler = qobject_cast<SchedulerPanel*>(controller().panel(SCHEDULER_PANEL));
    ASSERT_NE(nullptr, scheduler);
    auto* list = static_cast<SchedulerSessionsList*>(scheduler->createWidget(window()->centralWidget()));
    list->setClock([&] { return seconds; }, [&] { return day; });
    StartSessionPanel* panel = startPanel();
    panel->createWidget(window()->centralWidget());
    SSTodayWidget* today = panel->todayWidget();
    ASSERT_NE(nullptr, today);
    today->setClock([&] { return seconds; }, [&] { return day; });
    controller().commThread().listReservations();
    // One wait covers both lists, since a single reply has to fill the start page's list as well
    // as the scheduler's.
    ASSERT_TRUE(processEventsUntil([&] { return today->rowCount() == 1 && list->findRowByKey("123456789") == 0; }, kWaitMs))
        << service.log();
    // The next request is due 600 seconds after this one: 1000000 + 600 = 1000600.
    EXPECT_EQ(seconds + 600, today->nextRequestTime());

    {
        // A copy, so the request does not share the record that the scheduler's list lets go. The
        // inner scope drops the test's own reference straight after the call, so the test does not
        // keep the record alive while the reply is handled.
        auto record = QSharedPointer<ReservationData>::create(*list->reservationAt(0));
        controller().commThread().deleteReservation(record);
    }
    // A negative row means the key is no longer in the scheduler's list. Both lists must have
    // dropped the reservation before the wait ends.
    ASSERT_TRUE(processEventsUntil([&] { return today->rowCount() == 0 && list->findRowByKey("123456789") < 0; }, kWaitMs))
        << service.log();
    EXPECT_NE(std::string::npos, service.log().find("web: reservation delete key=123456789 code=-1")) << service.log();

    // Shown again within 600 seconds, the start page asks for nothing; after, through the
    // scheduler's list.
    const int lists = countOf(service.log(), "rcmd=\"list\"");
    ASSERT_NE(nullptr, openStartPage());
    // Gives an unwanted request 300 ms to reach the service's log before the counts are compared.
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(lists, countOf(service.log(), "rcmd=\"list\""));
    // Needed because openStartPage leaves an open panel alone, and the page has to be shown again
    // for it to consider a new request.
    panel->close();
    // Moves the clock to 1000601, one second past the due time of 1000600.
    seconds += 601;
    ASSERT_NE(nullptr, openStartPage());
    EXPECT_TRUE(processEventsUntil([&] { return countOf(service.log(), "rcmd=\"list\"") > lists; }))
        << service.log();
}

// A row that carries its call-in text starts as a scheduled session with it.
TEST(StartSessionRoad, todayRowWithCallInTextStartsTheScheduledSession)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    // Only an account with a display name may start one.
    controller().setAccountDisplayName("Bea");
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    SSTodayWidget* today = page->todayWidget();
    auto* record = new ReservationData;
    record->key = "777888999";
    record->pass = "Rz8pw";
    record->organizer = "Olga";
    // No clock is injected in this test, so the row is dated on the real current day.
    record->start = QDateTime(QDate::currentDate(), QTime(12, 0));
    record->include_call_info = true;
    record->call_info = "Dial 0800";
    today->addRow(record);
    today->sortRows();
    ASSERT_EQ(1, today->rowCount());
    // The slot below is called with an empty index, which names no row, so the row to start has to
    // be the list's current item.
    today->m_lstSessions->setCurrentItem(today->m_lstSessions->topLevelItem(0));
    today->onTodaySessionClicked(QModelIndex());
    // Checked before any events are processed, so the call-in text must be set within the click
    // itself and not by a later reply.
    EXPECT_EQ("Dial 0800", controller().callInfo().toStdString());
    ASSERT_TRUE(sessionCreated()) << service.log() << connectionLog().constData();
    EXPECT_TRUE(connectionLog().contains("-------- START SESSION: 777888999"));
    EXPECT_NE(std::string::npos, service.log().find("web: CREATE_SESSION session_key=777888999")) << service.log();
    // The reservation's password must stay out of the client's log, although the session's key is
    // written there.
    EXPECT_FALSE(connectionLog().contains("Rz8pw"));
}

} // namespace
