// The start panel in a main window of the test's own, without a web service: who switches its
// pages, what each page shows and hands on, the start page's profile part and its list of
// today's sessions. Every page is looked at once in a screenshot.
#include "ClientApplication.h"
#include "RunningController.h"
#include "TestPanel.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "base/MD5.h"
#include "config/SettingsKeys.h"
#include "scheduler/SchedulerPanel.h"
#include "scheduler/SchedulerSessionsList.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/SSProfileWidget.h"
#include "ui/settings/SSStartWidget.h"
#include "ui/settings/SSTodayWidget.h"
#include "ui/settings/StartSessionAuthenticationFailedWidget.h"
#include "ui/settings/StartSessionInstantSessionsWidget.h"
#include "ui/settings/StartSessionLoadingWidget.h"
#include "ui/settings/StartSessionPanel.h"
#include "ui/settings/StartSessionSetPasswordWidget.h"
#include "ui/settings/StartSessionStartingWidget.h"
#include "ui/settings/StartSessionViewingDirectionWidget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace SettingsKeys;

namespace {

// A local profile with an id of its own (local ones all start with 0).
Profile* addProfile(const QString& name, int id, bool standard = false)
{
    store().addProfile(name, standard);
    for (int i = 0; i < store().profileCount(); ++i)
        if (store().profileAt(i)->id() == 0 && store().profileAt(i)->name() == name) {
            store().profileAt(i)->setId(id);
            return store().profileAt(i);
        }
    return nullptr;
}

class StartPanelRig : public testing::Test {
protected:
    void SetUp() override
    {
        logToFile();
        before = static_cast<MainWindow*>(controller().mainWindow());
        window = std::make_unique<MainWindow>();
        window->createPanels();
        controller().setMainWindow(window.get());
        panel = StartSessionPanel::find(&controller());
        ASSERT_NE(nullptr, panel);
        window->move(700, 100);
        window->show();
        ASSERT_TRUE(processEventsUntil([&] { return window->isVisible(); }));
    }

    void TearDown() override
    {
        controller().setMainWindow(before);
        window.reset();
    }

    // The open page's widget once the window shows it.
    IPanelWidget* shown()
    {
        IPanelWidget* page = panel->widget();
        if (!page || !processEventsUntil([&] { return page->isVisible(); }))
            return nullptr;
        return page;
    }

    StartSessionInstantSessionsWidget* openStartPage()
    {
        panel->showPage(START_PAGE_INSTANT_SESSIONS, true);
        return shown() ? panel->instantSessionsWidget() : nullptr;
    }

    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> window;
    StartSessionPanel* panel = nullptr;
};

TEST_F(StartPanelRig, showPageWithoutActivationOnlyStoresThePage)
{
    EXPECT_EQ(START_PAGE_INSTANT_SESSIONS, panel->currentPage());
    EXPECT_EQ(-1, panel->layoutIndex());
    EXPECT_EQ(nullptr, panel->widget());
    // Safe before the start page exists: only the flag changes.
    EXPECT_EQ(nullptr, panel->todayWidget());
    panel->enableStart();
    EXPECT_TRUE(panel->isReady());
    panel->disableStart();
    EXPECT_FALSE(panel->isReady());

    const int height = window->height();
    panel->showPage(START_PAGE_STARTING, false);
    EXPECT_EQ(START_PAGE_STARTING, panel->currentPage());
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(nullptr, panel->widget());
    EXPECT_EQ(height, window->height());
    // A settings change that follows no opening changes nothing.
    panel->onSettingsChanged();
    EXPECT_EQ(START_PAGE_STARTING, panel->currentPage());
    EXPECT_EQ(nullptr, panel->instantSessionsWidget());
}

// Activated on an open panel, the new page takes the old one's place and the window its height.
TEST_F(StartPanelRig, activatedPagesReplaceEachOtherInTheWindow)
{
    struct Shown {
        int page;
        QSize size;
        const char* picture;
    };
    const Shown pages[] = {{START_PAGE_LOADING, {250, 71}, "start_page0_loading"},
                           {START_PAGE_STARTING, {250, 71}, "start_page1_starting"},
                           {START_PAGE_SET_PASSWORD, {250, 110}, "start_page2_password"},
                           {START_PAGE_WRONG_PASSWORD, {250, 270}, "start_page4_wrong_password"},
                           {START_PAGE_WRONG_USERNAME, {250, 270}, "start_page5_wrong_username"},
                           {START_PAGE_VIEWING_DIRECTION, {250, 139}, "start_page6_direction"}};
    ASSERT_NE(nullptr, openStartPage());
    const int base = window->height() - panel->widget()->height();
    const int position = window->panelWidgetIndex(panel->widget());
    ASSERT_GE(position, 0);
    for (const Shown& expected : pages) {
        IPanelWidget* previous = panel->widget();
        panel->showPage(expected.page, true);
        IPanelWidget* page = shown();
        ASSERT_NE(nullptr, page) << expected.picture;
        EXPECT_TRUE(panel->isOpen());
        EXPECT_FALSE(previous->isVisible() && previous != page);
        EXPECT_EQ(expected.size, page->size()) << expected.picture;
        EXPECT_EQ(position, window->panelWidgetIndex(page)) << expected.picture;
        EXPECT_EQ(base + expected.size.height(), window->height()) << expected.picture;
        EXPECT_TRUE(panel->toolButton()->isChecked());
        EXPECT_EQ(QString("Start Session"), static_cast<StartSessionPageWidget*>(page)->m_frTitle->titleLabel()->text());
        saveGrab(window.get(), expected.picture);
    }
    // The doubled ampersand is no mnemonic: the button reads "View & Control".
    StartSessionViewingDirectionWidget* direction = panel->viewingDirectionWidget();
    ASSERT_NE(nullptr, direction);
    EXPECT_EQ(QString("View && Control"), direction->m_rbViewAndControl->text());
    EXPECT_TRUE(direction->m_rbShow->isChecked());
    // Pages 4 and 5 are one widget; 4 after 5 shows both fields red and the button again.
    StartSessionAuthenticationFailedWidget* failed = panel->authenticationFailedWidget();
    ASSERT_NE(nullptr, failed);
    panel->showPage(START_PAGE_WRONG_PASSWORD, true);
    ASSERT_EQ(failed, shown());
    EXPECT_EQ(QString("This password is incorrect."), failed->m_lblRow1->text());
    EXPECT_TRUE(failed->m_editUsername->styleSheet().contains("red"));
    EXPECT_TRUE(failed->m_editPassword->styleSheet().contains("red"));
    EXPECT_TRUE(failed->m_btnForgottenPass->isVisible());
    panel->showPage(START_PAGE_WRONG_USERNAME, true);
    ASSERT_EQ(failed, shown());
    EXPECT_EQ(QString("This username is incorrect."), failed->m_lblRow2->text());
    EXPECT_FALSE(failed->m_btnForgottenPass->isVisible());
    // Stored without activation, the mode follows the page all the same.
    panel->showPage(START_PAGE_WRONG_PASSWORD, false);
    EXPECT_EQ(StartSessionAuthenticationFailedWidget::PASSWORD_MODE, failed->mode());
}

// Who switches the pages, and whether the panel is open after.
struct SwitchCase {
    const char* name;
    std::function<void(StartSessionPanel*)> act;
    int page;
    bool open;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartPanelSwitches : public StartPanelRig, public testing::WithParamInterface<SwitchCase> {};

TEST_P(StartPanelSwitches, leaveThePageAndOpennessTheirCallerGives)
{
    const SwitchCase& c = GetParam();
    // From a different page, open, so that each switch shows.
    panel->showPage(START_PAGE_STARTING, true);
    ASSERT_NE(nullptr, shown());
    c.act(panel);
    ASSERT_TRUE(processEventsUntil([&] { return panel->currentPage() == c.page && panel->isOpen() == c.open; }))
        << panel->currentPage() << " open " << panel->isOpen();
    if (c.open) {
        EXPECT_NE(nullptr, shown());
    }
}

void pressClose(IPanelWidget* page)
{
    static_cast<StartSessionPageWidget*>(page)->m_frTitle->closeButton()->click();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartPanelSwitches,
    testing::Values(
        // No profile at all: the start stops at once and hands over to the account panel.
        SwitchCase{"startButtonWithoutProfiles",
                   [](StartSessionPanel* p) {
                       p->showPage(START_PAGE_INSTANT_SESSIONS, true);
                       p->enableStart();
                       p->instantSessionsWidget()->startWidget()->m_btnStartSession->click();
                   },
                   START_PAGE_LOADING, false},
        SwitchCase{"passwordProfile",
                   [](StartSessionPanel*) {
                       addProfile("Zeta", 31)->profileConfigurationPreferences().setSessionPassword(true);
                       store().setSelectedProfileId(31);
                       controller().startSessionWithProfile(false);
                   },
                   START_PAGE_SET_PASSWORD, true},
        SwitchCase{"askingProfile",
                   [](StartSessionPanel*) {
                       addProfile("Alpha", 32)->setInitialViewingDirection(3);
                       store().setSelectedProfileId(32);
                       controller().startSessionWithProfile(false);
                   },
                   START_PAGE_VIEWING_DIRECTION, true},
        SwitchCase{"startCancelled", [](StartSessionPanel*) { controller().cancelStart(); }, START_PAGE_INSTANT_SESSIONS,
                   false},
        SwitchCase{"clearedPresenter",
                   [](StartSessionPanel*) {
                       controller().setRolesForTests(true, false);
                       controller().clearSession(false, nullptr);
                   },
                   START_PAGE_INSTANT_SESSIONS, true},
        SwitchCase{"clearedViewerLeavesItAlone",
                   [](StartSessionPanel*) {
                       controller().setRolesForTests(false, true);
                       controller().clearSession(false, nullptr);
                   },
                   START_PAGE_STARTING, true},
        SwitchCase{"accountChanged", [](StartSessionPanel*) { controller().onClearScheduledSessionsList(); },
                   START_PAGE_INSTANT_SESSIONS, false},
        // Without a built-in account the refusal goes straight back to the start page.
        SwitchCase{"refusedAccount", [](StartSessionPanel*) { controller().postEvent(EVENT_START_ERROR, 6); },
                   START_PAGE_INSTANT_SESSIONS, true},
        SwitchCase{"loadingCheck",
                   [](StartSessionPanel* p) {
                       p->showPage(START_PAGE_LOADING, true);
                       p->loadingWidget()->checkProfiles();
                   },
                   START_PAGE_INSTANT_SESSIONS, true},
        SwitchCase{"passwordPageClose",
                   [](StartSessionPanel* p) {
                       p->showPage(START_PAGE_SET_PASSWORD, true);
                       pressClose(p->widget());
                   },
                   START_PAGE_INSTANT_SESSIONS, true},
        SwitchCase{"directionPageClose",
                   [](StartSessionPanel* p) {
                       p->showPage(START_PAGE_VIEWING_DIRECTION, true);
                       pressClose(p->widget());
                   },
                   START_PAGE_INSTANT_SESSIONS, true},
        SwitchCase{"failedPageClose",
                   [](StartSessionPanel* p) {
                       p->showPage(START_PAGE_WRONG_USERNAME, true);
                       pressClose(p->widget());
                   },
                   START_PAGE_INSTANT_SESSIONS, false},
        SwitchCase{"loadingPageClose",
                   [](StartSessionPanel* p) {
                       p->showPage(START_PAGE_LOADING, true);
                       pressClose(p->widget());
                   },
                   START_PAGE_LOADING, false}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The loading page's check makes a local standard profile only for an empty list.
TEST_F(StartPanelRig, loadingCheckAddsAStandardProfileOnlyToAnEmptyList)
{
    panel->showPage(START_PAGE_LOADING, true);
    ASSERT_NE(nullptr, shown());
    panel->loadingWidget()->checkProfiles();
    ASSERT_EQ(1, store().profileCount());
    EXPECT_TRUE(store().profileAt(0)->isStandard());
    EXPECT_EQ(Profile::standardProfileName(), store().profileAt(0)->name());
    panel->showPage(START_PAGE_LOADING, true);
    panel->loadingWidget()->checkProfiles();
    EXPECT_EQ(1, store().profileCount());
    // Opened on a list that is there, the panel waits for no reply.
    EXPECT_EQ(-1, store().panelToOpenOnLoad);
    EXPECT_TRUE(panel->isOpen());
}

// An opening waits for the profiles; the notification after it shows the refreshed start page.
TEST_F(StartPanelRig, openingRegistersForTheProfilesAndTheNextNotificationRefreshes)
{
    addProfile("Standard", 7, true);
    EXPECT_TRUE(panel->prepareOpen());
    EXPECT_TRUE(panel->isProfilesPending());
    // The list is there: no waiting registration is left.
    EXPECT_EQ(-1, store().panelToOpenOnLoad);
    panel->showPage(START_PAGE_STARTING, false);
    panel->onSettingsChanged();
    EXPECT_FALSE(panel->isProfilesPending());
    EXPECT_EQ(START_PAGE_INSTANT_SESSIONS, panel->currentPage());
    ASSERT_NE(nullptr, panel->instantSessionsWidget());
    EXPECT_TRUE(panel->instantSessionsWidget()->startWidget()->m_btnStartSession->isEnabled());
    // Consumed: the next notification does nothing.
    panel->showPage(START_PAGE_STARTING, false);
    panel->onSettingsChanged();
    EXPECT_EQ(START_PAGE_STARTING, panel->currentPage());
}

// Pages 4 and 5 hand on the account: names trimmed, the password as the digest of its UTF-8
// bytes, an empty one empty.
struct AccountCase {
    const char* name;
    QString password;
    QString digest;
};

void PrintTo(const AccountCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartPanelAccount : public StartPanelRig, public testing::WithParamInterface<AccountCase> {};

TEST_P(StartPanelAccount, storesTheAccountWithTheDigestAndReturnsToTheStartPage)
{
    const AccountCase& c = GetParam();
    store().setSaveAccountInfo(true);
    store().setTopLevelString(ADDRESS_OF_REGISTRATION, "http://site.example/");
    panel->showPage(START_PAGE_WRONG_PASSWORD, true);
    StartSessionAuthenticationFailedWidget* page = panel->authenticationFailedWidget();
    ASSERT_EQ(page, shown());
    EXPECT_TRUE(page->m_lblCreateAccount->text().contains("href=\"http://site.example/jump/register\""))
        << page->m_lblCreateAccount->text().toStdString();
    EXPECT_TRUE(page->m_lblForgotPass->text().contains("href=\"http://site.example/jump/forgotpassword\""));
    page->m_editUsername->setText("  bob ");
    page->m_editPassword->setText(c.password);
    page->m_editYourname->setText(" Bob B ");
    page->m_btnOk->click();
    EXPECT_EQ("bob", controller().accountUserName().toStdString());
    EXPECT_EQ(c.digest.toStdString(), controller().accountPasswordDigest().toStdString());
    EXPECT_EQ("Bob B", controller().accountDisplayName().toStdString());
    EXPECT_EQ("bob", store().accountUsername().toStdString());
    EXPECT_EQ(c.digest.toStdString(), store().accountPassword().toStdString());
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(START_PAGE_INSTANT_SESSIONS, panel->currentPage());
    if (!c.password.isEmpty()) {
        EXPECT_FALSE(connectionLog().contains(c.password.toUtf8()));
    }
}

QString upperMd5(const QByteArray& bytes)
{
    return QString::fromLatin1(
               MD5::digestText(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), true).c_str())
        .toUpper();
}

INSTANTIATE_TEST_SUITE_P(Cases, StartPanelAccount,
                         testing::Values(AccountCase{"ascii", " Pw9 secret ", upperMd5(" Pw9 secret ")},
                                         AccountCase{"utf8", QString::fromUtf8("Grüße€"), upperMd5("Grüße€")},
                                         AccountCase{"emptyStaysEmpty", "", ""}),
                         [](const testing::TestParamInfo<AccountCase>& info) { return std::string(info.param.name); });

// The profile part: sorted by name with the standard one first, the default one shown at every
// show, a pick stored at once; one profile shrinks it to the title bar without combo or balloon.
TEST_F(StartPanelRig, profilePartListsSortedProfilesAndShrinksForOne)
{
    store().writeBool(SHOW_HELP_BALLOONS, true);
    addProfile("Standard", 7, true);
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    SSProfileWidget* profiles = page->profileWidget();
    EXPECT_EQ(23, profiles->height());
    EXPECT_FALSE(profiles->m_comboProfile->isVisible());
    EXPECT_EQ(nullptr, page->balloon());
    EXPECT_EQ(23 + 1 + 40 + 1, page->height());
    saveGrab(window.get(), "start_page3_one_profile");

    addProfile("zeta", 31);
    addProfile("Alpha", 32);
    addProfile("beta", 33);
    store().setDefaultProfileId(33);
    const int before = window->height();
    panel->showPage(START_PAGE_STARTING, false);
    panel->showPage(START_PAGE_INSTANT_SESSIONS, true);
    ASSERT_EQ(page, shown());
    EXPECT_EQ(65, profiles->height());
    EXPECT_TRUE(profiles->m_comboProfile->isVisible());
    EXPECT_EQ(before + 42, window->height());
    ASSERT_EQ(4, profiles->m_comboProfile->count());
    QStringList names;
    for (int i = 0; i < 4; ++i)
        names << profiles->m_comboProfile->listWidget()->item(i)->text();
    EXPECT_EQ((QStringList{"Standard Profile", "Alpha", "beta", "zeta"}), names);
    EXPECT_EQ(33, profiles->currentProfileId());
    EXPECT_EQ(QString("beta"), profiles->currentProfileName());
    EXPECT_NE(nullptr, page->balloon());
    // A pick is stored when made; the next show brings the default one back.
    profiles->m_comboProfile->listWidget()->itemClicked(profiles->m_comboProfile->listWidget()->item(3));
    EXPECT_EQ(31, store().selectedProfileId());
    EXPECT_EQ(31, profiles->currentProfileId());
    saveGrab(window.get(), "start_page3_profiles");
    panel->close();
    panel->showPage(START_PAGE_INSTANT_SESSIONS, true);
    ASSERT_EQ(page, shown());
    EXPECT_EQ(33, profiles->currentProfileId());
}

// Return on the page starts like the button: the pick is stored and the password page comes.
TEST_F(StartPanelRig, returnOnTheStartPageStartsWithThePickedProfile)
{
    addProfile("Standard", 7, true);
    addProfile("Zeta", 31)->profileConfigurationPreferences().setSessionPassword(true);
    StartSessionInstantSessionsWidget* page = openStartPage();
    ASSERT_NE(nullptr, page);
    panel->enableStart();
    QCustomComboBox* combo = page->profileWidget()->m_comboProfile;
    combo->setCurrentIndex(combo->findData(31));
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (!window->isActiveWindow())
                window->activateWindow();
            else if (!page->startWidget()->m_btnStartSession->hasFocus())
                page->startWidget()->focusButton();
            return window->isActiveWindow() && page->startWidget()->m_btnStartSession->hasFocus();
        }, kWaitMs));
    x.key("Return");
    ASSERT_TRUE(processEventsUntil([&] { return panel->currentPage() == START_PAGE_SET_PASSWORD && panel->isOpen(); }));
    EXPECT_EQ(31, store().selectedProfileId());
    EXPECT_TRUE(controller().callInfo().isEmpty());
}

// ---- Today's sessions ----

ReservationData* reservation(const char* key, const QDateTime& start, bool active = false)
{
    auto* record = new ReservationData;
    record->key = key;
    record->start = start;
    record->topic = QString("Topic %1").arg(key);
    record->active = active;
    return record;
}

XMLItem parsed(const char* text)
{
    XMLItem item;
    item.parse(text);
    return item;
}

class TodayListRig : public StartPanelRig {
protected:
    void SetUp() override
    {
        StartPanelRig::SetUp();
        addProfile("Standard", 7, true);
        page = openStartPage();
        ASSERT_NE(nullptr, page);
        today = page->todayWidget();
        today->setClock([this] { return seconds; }, [this] { return now; });
    }

    const QDateTime now{QDate(2027, 1, 2), QTime(9, 0)};
    qint64 seconds = 1000000;
    StartSessionInstantSessionsWidget* page = nullptr;
    SSTodayWidget* today = nullptr;
};

TEST_F(TodayListRig, listsOnlyTodaysUnknownKeysInStableOrderAndScrollsAfterEight)
{
    const int emptyHeight = window->height();
    today->addRow(reservation("111111111", QDateTime(QDate(2027, 1, 3), QTime(8, 0))));
    today->addRow(reservation("222222222", QDateTime(QDate(2027, 1, 2), QTime(15, 30))));
    today->addRow(reservation("222222222", QDateTime(QDate(2027, 1, 2), QTime(7, 0))));
    today->addRow(reservation("333333333", QDateTime(QDate(2027, 1, 2), QTime(10, 0))));
    today->addRow(reservation("444444444", QDateTime(QDate(2027, 1, 2), QTime(10, 0))));
    today->sortRows();
    ASSERT_EQ(3, today->rowCount());
    EXPECT_EQ("333333333", today->recordAt(0)->key.toStdString());
    EXPECT_EQ("444444444", today->recordAt(1)->key.toStdString());
    EXPECT_EQ("222222222", today->recordAt(2)->key.toStdString());
    EXPECT_EQ(QString("15:30"), today->m_lstSessions->topLevelItem(2)->text(0));
    EXPECT_EQ(QString("(222-222-222)"), today->m_lstSessions->topLevelItem(2)->text(2));
    const int rowHeight = today->m_lstSessions->visualItemRect(today->m_lstSessions->topLevelItem(0)).height();
    ASSERT_GT(rowHeight, 0);
    EXPECT_EQ(3 * rowHeight, today->m_lstSessions->height());
    EXPECT_TRUE(today->m_lblTodaySessions->isVisible());
    // The page grew and told the window.
    EXPECT_EQ(emptyHeight + today->height(), window->height());
    saveGrab(window.get(), "start_page3_today");

    for (int i = 0; i < 7; ++i)
        today->addRow(reservation(QString::number(500000000 + i).toLatin1().constData(),
                                  QDateTime(QDate(2027, 1, 2), QTime(12, i))));
    today->sortRows();
    ASSERT_EQ(10, today->rowCount());
    EXPECT_EQ(8 * rowHeight, today->m_lstSessions->height());
    EXPECT_EQ(emptyHeight + today->height(), window->height());

    today->clear();
    today->sortRows();
    EXPECT_EQ(0, today->rowCount());
    EXPECT_EQ(0, today->height());
    EXPECT_EQ(emptyHeight, window->height());
}

TEST_F(TodayListRig, replyOfEveryTypeChangesTheListOnlyOnSuccess)
{
    const XMLItem list = parsed(
        "<xml><err_code>-1</err_code><list>"
        "<r><key>111111111</key><start_local_time>20270102140000 (UTC)</start_local_time><topic>0054</topic></r>"
        "<r><key>222222222</key><start_local_time>20270105140000 (UTC)</start_local_time><topic>0054</topic></r>"
        "<r><key>333333333</key><start_local_time>20270102080000 (UTC)</start_local_time><topic>0054</topic></r>"
        "</list></xml>");
    today->onServerReply(WS_LIST_RESERVATIONS, list, {});
    ASSERT_EQ(2, today->rowCount());
    EXPECT_EQ("333333333", today->recordAt(0)->key.toStdString());
    EXPECT_EQ(seconds + 600, today->nextRequestTime());
    EXPECT_TRUE(panel->isReady());

    const XMLItem created = parsed("<xml><err_code>-1</err_code><session><key>444444444</key></session></xml>");
    auto record = QSharedPointer<ReservationData>(reservation("", QDateTime(QDate(2027, 1, 2), QTime(11, 0))));
    today->onServerReply(WS_NEW_RESERVATION, created, record);
    ASSERT_EQ(3, today->rowCount());
    EXPECT_EQ("444444444", today->recordAt(1)->key.toStdString());
    // A copy: the request's record is not the row's.
    EXPECT_NE(record.data(), today->recordAt(1));

    const XMLItem refused = parsed("<xml><err_code>3</err_code></xml>");
    today->onServerReply(WS_DELETE_RESERVATION, refused, record);
    EXPECT_EQ(3, today->rowCount());
    const XMLItem done = parsed("<xml><err_code>-1</err_code></xml>");
    today->onServerReply(WS_DELETE_RESERVATION, done, record);
    ASSERT_EQ(2, today->rowCount());
    record.reset();

    // A failed list leaves it empty, and still waits 600 seconds.
    seconds += 50;
    today->onServerReply(WS_LIST_RESERVATIONS, refused, {});
    EXPECT_EQ(0, today->rowCount());
    EXPECT_EQ(seconds + 600, today->nextRequestTime());
}

// An active row ignores a double click; without a display name only the tray speaks.
TEST_F(TodayListRig, doubleClicksStartNothingForAnActiveRowOrWithoutADisplayName)
{
    today->addRow(reservation("111111111", QDateTime(QDate(2027, 1, 2), QTime(10, 0)), true));
    today->addRow(reservation("222222222", QDateTime(QDate(2027, 1, 2), QTime(11, 0))));
    today->sortRows();
    ASSERT_EQ(2, today->rowCount());
    markNotice();
    today->m_lstSessions->setCurrentItem(today->m_lstSessions->topLevelItem(0));
    today->onTodaySessionClicked(QModelIndex());
    EXPECT_EQ("-- mark --", notice().toStdString());
    EXPECT_FALSE(connectionLog().contains("START SESSION"));

    controller().setAccountUserName("");
    today->m_lstSessions->setCurrentItem(today->m_lstSessions->topLevelItem(1));
    today->onTodaySessionClicked(QModelIndex());
    EXPECT_EQ("You do not have permission to create a session.", notice().toStdString());
    EXPECT_FALSE(connectionLog().contains("START SESSION"));
}

// Stands where the scheduler panel was: a panel of that id that is no scheduler.
class NoScheduler : public TestPanel {
public:
    PanelId panelId() const override { return SCHEDULER_PANEL; }
};

// Shown, the start page asks for the list once its time has come: through the scheduler's list
// (and its own throttle) when that exists, on its own when the scheduler panel has no list yet,
// and not at all without the scheduler panel.
TEST_F(TodayListRig, showingAsksForTheListOnlyWhenItsTimeHasComeAndThroughTheScheduler)
{
    CommThread& web = controller().commThread();
    auto reshow = [&] {
        panel->close();
        panel->showPage(START_PAGE_INSTANT_SESSIONS, true);
        return shown() == page;
    };
    today->onServerReply(WS_LIST_RESERVATIONS, parsed("<xml><err_code>-1</err_code><list/></xml>"), {});
    const int queued = web.queuedCount();
    ASSERT_TRUE(reshow());
    EXPECT_EQ(queued, web.queuedCount());
    seconds += 600;
    ASSERT_TRUE(reshow());
    EXPECT_EQ(queued + 1, web.queuedCount());

    auto* scheduler = dynamic_cast<SchedulerPanel*>(controller().panel(SCHEDULER_PANEL));
    ASSERT_NE(nullptr, scheduler);
    auto* list = static_cast<SchedulerSessionsList*>(scheduler->createWidget(window->centralWidget()));
    list->setClock([this] { return seconds; }, [this] { return now; });
    ASSERT_TRUE(reshow());
    EXPECT_EQ(queued + 2, web.queuedCount());
    EXPECT_EQ(seconds + SchedulerSessionsList::REFRESH_SECONDS, list->nextRefreshTime());
    // Still no reply: the start page asks again, the scheduler's throttle holds it back.
    ASSERT_TRUE(reshow());
    EXPECT_EQ(queued + 2, web.queuedCount());

    window->panelList().replace(new NoScheduler);
    seconds += 1200;
    ASSERT_TRUE(reshow());
    EXPECT_EQ(queued + 2, web.queuedCount());
}

} // namespace
