// The tray on a private display, with a controller double that holds the session state and
// records what the menus and the tick ask for: the menus and tooltips of each state read off the
// QSystemTrayIcon and QMenu objects, the submenus keyed by participant, the expiry warnings and
// the automatic sessions of the one-second tick (ticked by hand, on a hand-set clock), the blink
// cycle, the notification popup, and, with trayer running, the icon embedded and the popup shown.
#include "tests/ui/UiTest.h"

#include "tests/harness/XSession.h"

#include "config/SessionSettings.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/mainwindow/WaitingDialog.h"
#include "ui/panels/ParticipantList.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTextDocument>
#include <QTranslator>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the tray against a fake controller: a test sets the fake's fields, TrayManager reads them
// through the Controller interface, and the results show in the icon, the menus and the popup.
// What a menu entry or a tick asks for comes back in calls, in order, and popup texts collect in
// the rig's notices. The fields are plain data that notify nobody, so a test calls customizeMenu,
// updateState or tick after changing them. The participant list and the waiting count and overlay
// are shared by the whole process and have to be reset by the tests.
struct FakeController : TrayManager::Controller {
    bool presenter = false;
    bool viewer = false;
    // The cases use 0 without a session, 1 inside one, 2 while a presenter creates it, 3 while a
    // viewer connects and 4 while a presenter reconnects.
    int state = 0;
    bool isOrganizer = false;
    // Held apart from the two roles, so a test that needs it sets it as well: 1 goes with
    // presenting and 2 with viewing.
    int mode = 0;
    SessionSettings settings;
    bool awaiting = false;
    bool isPaused = false;
    bool locked = false;
    int recorder = 0;
    int holder = 0;
    int switchTarget = 0;
    QString key = "123456789";
    QString name = "Bob";
    QString password;
    // In seconds on the same scale as clock. With 0 there is no limit, and the tick passes on 0 as
    // the time left.
    int64_t expiry = 0;
    // A fixed start in seconds that moves when a test moves it, so expiry and automatic sessions
    // do not depend on the real time.
    int64_t clock = 1'700'000'000;
    bool profiles = true;
    bool isExiting = false;
    // Like joinTime an absolute time in seconds, with 0 for none.
    int createTime = 0;
    int joinTime = 0;
    bool hasPreview = false;
    bool previewShown = false;
    std::vector<std::string> calls;

    void call(const std::string& what) { calls.push_back(what); }

    bool presenterRole() override { return presenter; }
    bool viewerRole() override { return viewer; }
    int sessionState() override { return state; }
    bool organizer() override { return isOrganizer; }
    int sessionMode() override { return mode; }
    const SessionSettings& sessionSettings() override { return settings; }
    bool awaitingPresenter() override { return awaiting; }
    bool paused() override { return isPaused; }
    bool sessionLocked() override { return locked; }
    int recorderState() override { return recorder; }
    int remoteControlHolder() override { return holder; }
    int pendingSwitchTarget() override { return switchTarget; }
    QString sessionKey() override { return key; }
    QString screenName() override { return name; }
    QString sessionPassword() override { return password; }
    int64_t expiryTime() override { return expiry; }
    int64_t now() override { return clock; }
    bool profilesLoaded() override { return profiles; }
    bool exiting() override { return isExiting; }
    int autoCreateTime() override { return createTime; }
    int autoJoinTime() override { return joinTime; }

    void log(const QString&) override {}
    void exitApplication() override { call("exit"); }
    void leaveSession() override { call("leave"); }
    void endSession() override { call("end"); }
    void startStandardSession() override { call("start"); }
    // Changes the role without an entry in calls, as pauseSession does for the pause; tests that
    // compare the whole list do not see either of them.
    void clearPresenterRole() override { presenter = false; }
    void clearJoinCancelIsFailure() override { call("joinCancelIsNoFailure"); }
    void pauseSession() override { isPaused = !isPaused; }
    void toggleSessionLock() override { call("lock"); }
    void startRecording() override { call("startRecording"); }
    void stopRecording() override { call("stopRecording"); }
    void toggleBackMonitor() override
    {
        call("backMonitor");
        // Without a preview the toggle leaves the window hidden, which lets a test check that the
        // menu entry does not claim otherwise.
        previewShown = hasPreview && !previewShown;
    }
    bool hasBackMonitor() override { return hasPreview; }
    bool backMonitorShown() override { return previewShown; }
    void hideBackMonitor() override
    {
        call("hideBackMonitor");
        previewShown = false;
    }
    void requestSwitchPresenter(int id) override { call("switch " + std::to_string(id)); }
    void cancelSwitchPresenter() override { call("cancelSwitch"); }
    void grantRemoteControl(int id) override
    {
        // The new holder is in place as soon as the call returns, so the tray can no longer ask
        // the controller who held control before.
        holder = id;
        call("grant " + std::to_string(id));
    }
    void stopRemoteControl(bool byPresenter) override
    {
        holder = 0;
        call(byPresenter ? "stopControl presenter" : "stopControl viewer");
    }
    void sendRemoteControlRequest(int id) override { call("askControl " + std::to_string(id)); }
    void sendRemoteControlNotice(int receiver, int id, bool start) override
    {
        // The receiver comes first and the holder last: "notice 1 start 3" tells participant 1
        // that participant 3 has control.
        call("notice " + std::to_string(receiver) + (start ? " start " : " stop ") + std::to_string(id));
    }
    void setRemoteControlIcon(int, bool) override {}
    void setAutomaticSession() override { call("automatic"); }
    void startAutomaticCreate() override { call("create"); }
    void startAutomaticJoin() override { call("join"); }
};

// The participant starts active and with both rights, so a test takes away just what it is about.
// It is made with new because the list takes pointers.
ParticipantInfo* person(int id, const char* name, bool isPresenter = false)
{
    auto* p = new ParticipantInfo(id, name);
    p->isPresenter = isPresenter;
    p->active = true;
    p->canPresenter = true;
    p->canRemoteControl = true;
    return p;
}

// A tray manager on the double, its notices recorded as they are shown.
struct Rig {
    // Declared before tray and so destroyed after it: the tray works with a pointer to this
    // object.
    FakeController c;
    std::unique_ptr<TrayManager> tray;
    std::vector<std::string> notices;

    Rig()
    {
        // The list is one instance for the whole process, and the target of a pending switch is a
        // separate field of it, so both are put back before the tray looks at them.
        ParticipantList::instance()->clear();
        ParticipantList::instance()->switchTarget = ParticipantInfo();
        // Remote control, presenter switching and notices for both roles are on from the start; a
        // test about one of them being off has to turn it off.
        c.settings.userFeatures().setRemoteControlEnabled(true);
        c.settings.userFeatures().setSwitchPresenterEnabled(true);
        c.settings.presenterFeatures().setNotifications(true);
        c.settings.viewerFeatures().setNotifications(true);
        tray = std::make_unique<TrayManager>(&c);
        tray->createTrayIcon();
        PopupFrame* popup = tray->popup();
        // hideTimed is the signal that shows a notice for a given time. The label is read while
        // the signal is delivered, so this records the text that the popup has at that moment.
        QObject::connect(popup, &PopupFrame::hideTimed, popup,
                         [this, popup] { notices.push_back(popup->messageLabel()->text().toStdString()); });
    }
    ~Rig() { ParticipantList::instance()->clear(); }

    DLVTray& icon() { return *tray->trayIcon(); }
    // Sets role, state and mode together and fills the list, but does not refresh the tray; the
    // test does that next.
    void presentWith(std::initializer_list<ParticipantInfo*> people)
    {
        c.presenter = true;
        c.state = 1;
        c.mode = 1;
        for (ParticipantInfo* p : people)
            ParticipantList::instance()->add(p);
    }
    QAction* entry(QMenu* menu, const QString& text)
    {
        // Looks through hidden entries too and returns the first with this text, or null. The
        // texts change with the language, so after a translation the translated text has to be
        // asked for.
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

// The visible entries: "|" for a bar, "-" before a disabled one, "*" after a checked one, a
// submenu's entries in braces.
std::string layout(QMenu* menu)
{
    std::string out;
    for (QAction* a : menu->actions()) {
        if (!a->isVisible())
            continue;
        // A comma goes just between two entries, not next to a bar. A checked Panel, a bar and
        // Exit give "Panel*|Exit"; two bars with nothing visible between them give "||".
        if (!out.empty())
            out += a->isSeparator() || out.back() == '|' ? "" : ",";
        if (a->isSeparator()) {
            out += "|";
            continue;
        }
        if (!a->isEnabled())
            out += "-";
        out += a->text().toStdString();
        if (a->isChecked())
            out += "*";
        // A submenu is written by the same rules, so an empty one shows as "{}".
        if (a->menu())
            out += "{" + layout(a->menu()) + "}";
    }
    return out;
}

// What a tooltip shows, whether Qt reads it as plain or rich text.
std::string shown(const QString& tip)
{
    QTextDocument doc;
    // Qt makes the same guess for a tooltip. A name like <b>x</b> put unescaped into a rich text
    // would lose its tags here, and the comparison with the typed name would fail.
    if (Qt::mightBeRichText(tip))
        doc.setHtml(tip);
    else
        doc.setPlainText(tip);
    return doc.toPlainText().toStdString();
}

// ---- Menus ----

struct MenuCase {
    const char* name;
    bool presenter, viewer, organizer;
    int state;
    bool waiting;
    const char* menu;  // which menu is installed
    const char* layout;
};

void PrintTo(const MenuCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrayManagerMenus : public testing::TestWithParam<MenuCase> {};

TEST_P(TrayManagerMenus, installTheMenuOfTheStateWithItsEntries)
{
    REQUIRE_UI(uiDisplay());
    const MenuCase& m = GetParam();
    Rig rig;
    rig.c.presenter = m.presenter;
    rig.c.viewer = m.viewer;
    rig.c.isOrganizer = m.organizer;
    rig.c.state = m.state;
    // The mode follows from the roles, with presenting first: a case that had both would get 1.
    rig.c.mode = m.presenter ? 1 : m.viewer ? 2 : 0;
    // The optional features are all on, so an entry missing from an expected layout is missing
    // because of the role or state. The organizer who views, for example, gets no Pause
    // Transmission and no Lock Session.
    rig.c.settings.userFeatures().setPauseEnabled(true);
    rig.c.settings.userFeatures().setLockSessionEnabled(true);
    rig.c.settings.userFeatures().setRecording(true);
    rig.c.settings.presenterFeatures().setRecording(true);
    rig.c.settings.viewerFeatures().setRecording(true);
    ParticipantList::instance()->add(person(1, "Alice", true));
    ParticipantList::instance()->add(person(2, "Carol"));
    std::atomic<int> waits{m.waiting ? 1 : 0};
    // The count is what makes the tray see a running web request; at 1 the waiting menu is chosen
    // whatever the session state is.
    WaitingDialog::setWaitingCount(&waits);
    rig.tray->customizeMenu();
    // The count is a local variable, so the pointer is taken back before it goes. The menu chosen
    // above stays installed, and the checks below rely on that.
    WaitingDialog::setWaitingCount(nullptr);

    QMenu* installed = rig.icon().contextMenu();
    const std::map<std::string, QMenu*> menus = {{"idle", rig.tray->idleMenu()},
                                                 {"viewer", rig.tray->viewerMenu()},
                                                 {"presenter", rig.tray->presenterMenu()},
                                                 {"waiting", rig.tray->waitingMenu()}};
    EXPECT_EQ(installed, menus.at(m.menu));
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(layout(installed), m.layout);
    EXPECT_EQ(installed->title(), "Orvane");
}

// A presenter still connecting keeps the idle menu, with Start Session, Join Session and Exit
// disabled. Alice is the presenter and therefore not offered in the two submenus, while Carol is.
INSTANTIATE_TEST_SUITE_P(
    States, TrayManagerMenus,
    testing::Values(
        MenuCase{"idle", false, false, false, 0, false, "idle",
                 "Panel*|Start Session,Join Session|Scheduler,Profile Manager,Account Information,Settings|Exit"},
        MenuCase{"presenterConnecting", true, false, false, 2, false, "idle",
                 "Panel*|-Start Session,-Join Session|Scheduler,Profile Manager,Account Information,Settings|-Exit"},
        MenuCase{"viewerInSession", false, true, false, 1, false, "viewer",
                 "Panel*|Participant List,Chat,Back Monitor,File Transfer,Settings|Recording|Quit Session"},
        MenuCase{"viewerConnecting", false, true, false, 3, false, "viewer",
                 "Panel*|Participant List,Chat,Back Monitor,File Transfer,Settings|Recording|Quit Session"},
        MenuCase{"presenterInSession", true, false, false, 1, false, "presenter",
                 "Panel*,Back Monitor|Participant List,Switch Presenter{Carol},Give Control{Carol}|Chat,Back "
                 "Monitor,File Transfer,Settings|Pause Transmission,Recording,Lock Session|Scheduler|End Session"},
        // An organizer viewing gets the presenter menu without what needs the presenter role.
        MenuCase{"organizerViewing", false, true, true, 1, false, "presenter",
                 "Panel*|Participant List,Switch Presenter{Carol},Give Control{-Carol}|Chat,Back Monitor,File "
                 "Transfer,Settings|Recording|Scheduler|End Session"},
        MenuCase{"waitingOffersOnlyPanelAndExit", true, false, false, 1, true, "waiting", "Panel*,Exit"}),
    [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The presenter's preview entry is checked while the preview window shows; a viewer's window is
// hidden.
TEST(TrayManager, thePreviewEntryFollowsThePreviewWindow)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.presentWith({person(1, "Alice", true)});
    rig.tray->customizeMenu();
    // Two entries of the presenter menu read "Back Monitor". The lookup returns the first, which
    // is the preview's own entry next to Panel and not the panel entry further down.
    QAction* preview = rig.entry(rig.tray->presenterMenu(), "Back Monitor");
    ASSERT_NE(nullptr, preview);
    EXPECT_TRUE(preview->isVisible());
    // Triggering a checkable action flips its check mark by itself, so the tray has to set the
    // mark back from what the controller reports.
    preview->trigger();
    EXPECT_FALSE(preview->isChecked()) << "no window to show";

    rig.c.hasPreview = true;
    preview->trigger();
    EXPECT_TRUE(rig.c.previewShown);
    EXPECT_TRUE(preview->isChecked());
    preview->trigger();
    EXPECT_FALSE(rig.c.previewShown);
    EXPECT_FALSE(preview->isChecked());
    // Shown or hidden elsewhere, as at a session's end.
    for (bool shown : {true, false}) {
        rig.c.previewShown = shown;
        rig.tray->customizeMenu();
        EXPECT_EQ(shown, preview->isChecked());
    }

    // Starts from a shown preview with its entry checked and then swaps the role, so the refresh
    // has both a window to hide and a mark to clear.
    rig.c.previewShown = true;
    preview->setChecked(true);
    rig.c.presenter = false;
    rig.c.viewer = true;
    rig.tray->customizeMenu();
    EXPECT_FALSE(rig.c.previewShown);
    EXPECT_NE(std::find(rig.c.calls.begin(), rig.c.calls.end(), "hideBackMonitor"), rig.c.calls.end());
    EXPECT_FALSE(preview->isChecked());
    EXPECT_FALSE(preview->isVisible());
}

TEST(TrayManager, menusShowThePanelsAsTheyAreAndTheStatesOfPauseLockAndRecording)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    TestMainWindow window;
    window.createPanels();
    auto* chat = new TestPanel(CHAT_PANEL, "chat", 100);
    auto* transfer = new TestPanel(FILE_TRANSFER_PANEL, "file_transfer", 100);
    // A disabled panel is treated like a missing one: its entry is absent from the layout below.
    transfer->enabled = false;
    window.panelList().replace(chat);
    window.panelList().append(transfer);
    window.show();
    chat->open();
    rig.presentWith({person(1, "Alice", true)});
    rig.c.settings.userFeatures().setPauseEnabled(true);
    rig.c.settings.userFeatures().setLockSessionEnabled(true);
    rig.c.isPaused = true;
    rig.c.locked = true;
    rig.c.recorder = 2;
    rig.c.settings.userFeatures().setRecording(true);
    rig.c.settings.presenterFeatures().setRecording(true);
    rig.tray->customizeMenu();
    QMenu* menu = rig.tray->presenterMenu();
    // The chat panel is open, file transfer disabled, the scheduler not offered in a session, the
    // others missing; nobody to give control to. The session settings and application selection
    // panels ask the controller for the roles, and there is none here: they are not offered.
    EXPECT_EQ(layout(menu), "Panel*,Back Monitor|Participant List,Switch Presenter{-Alice},Give Control{}|Chat*|"
                            "Pause Transmission*,Recording,Lock Session*||End Session");
    EXPECT_FALSE(rig.entry(menu, "Recording")->icon().isNull());
    // Set back by hand, as the fake does not follow the recorder calls. The trigger alone then
    // removes the icon: the handler refreshes the entry without another customizeMenu.
    rig.c.recorder = 0;
    rig.entry(menu, "Recording")->trigger();
    EXPECT_EQ(rig.c.calls.back(), "startRecording");
    EXPECT_TRUE(rig.entry(menu, "Recording")->icon().isNull());
    // The chat entry closes its open panel and opens it again.
    rig.entry(menu, "Chat")->trigger();
    EXPECT_FALSE(chat->isOpen());
    EXPECT_FALSE(rig.entry(menu, "Chat")->isChecked());
    rig.entry(menu, "Chat")->trigger();
    EXPECT_TRUE(chat->isOpen());
    // The fake flips isPaused from true to false on this call, and the entry's mark has to follow
    // it.
    rig.entry(menu, "Pause Transmission")->trigger();
    EXPECT_FALSE(rig.entry(menu, "Pause Transmission")->isChecked());
}

TEST(TrayManager, exitAndSessionEntriesReachTheController)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.tray->customizeMenu();
    QAction* exit = rig.entry(rig.tray->idleMenu(), "Exit");
    exit->trigger();
    // Exit is disabled by its first use, so the controller is not asked to exit a second time from
    // this entry.
    EXPECT_FALSE(exit->isEnabled());
    rig.entry(rig.tray->idleMenu(), "Start Session")->trigger();
    // The viewer and presenter menus exist while the idle one is installed, so their entries can
    // be triggered without changing the state.
    rig.entry(rig.tray->viewerMenu(), "Quit Session")->trigger();
    // A pending switch belongs to the session, so End Session must clear it; otherwise the next
    // session would start with an old target.
    ParticipantList::instance()->switchTarget = ParticipantInfo(4, "Dan");
    rig.entry(rig.tray->presenterMenu(), "End Session")->trigger();
    EXPECT_EQ(ParticipantList::instance()->switchTarget.id, 0);
    // The order matters for Quit Session: joinCancelIsNoFailure comes before leave, so that flag
    // is already cleared when the session is left.
    EXPECT_EQ(rig.c.calls, (std::vector<std::string>{"exit", "start", "joinCancelIsNoFailure", "leave", "end"}));
}

// Every entry and submenu title in the language the main window changes to.
TEST(TrayManager, mainWindowsLanguageChangeRetranslatesTheEntries)
{
    REQUIRE_UI(uiDisplay());
    struct Marking : QTranslator {
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            // The mark is added to the tray's own texts alone. Participant names are not
            // translated, so Carol appears without it in the expected layout.
            return QByteArray(context) == "TrayManager" ? "~" + QString::fromUtf8(source) : QString();
        }
    } marking;
    Rig rig;
    TestMainWindow window;
    window.createPanels();
    rig.presentWith({person(1, "Alice", true), person(2, "Carol")});
    rig.c.holder = 2;
    rig.tray->customizeMenu();
    QCoreApplication::installTranslator(&marking);
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers at once, so the entries are translated while the translator is still
    // installed. No event loop runs before the layout is read, so they are not turned back in
    // between.
    QCoreApplication::sendEvent(&window, &change);
    QCoreApplication::removeTranslator(&marking);
    // Without a controller neither the session settings, the chat, the application selection nor
    // the file-transfer panel is offered (their entries stay hidden).
    EXPECT_EQ(layout(rig.tray->presenterMenu()),
              "~Panel*,~Back Monitor|~Participant List,~Switch Presenter{Carol},~Give Control{~Disable "
              "(Ctrl+F12)|Carol*}||||~End Session");
    // The scheduler's entry is not offered in a session; it is translated all the same.
    EXPECT_NE(rig.entry(rig.tray->idleMenu(), "~Scheduler"), nullptr);
    EXPECT_NE(rig.entry(rig.tray->idleMenu(), "~Exit"), nullptr);
    EXPECT_NE(rig.entry(rig.tray->viewerMenu(), "~Quit Session"), nullptr);
}

// ---- Submenus ----

TEST(TrayManager, switchPresenterOffersThePresenterOrNobodyWhenThereIsNoOneElse)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.presentWith({});
    rig.tray->customizeMenu();
    // With an empty list the submenu holds one disabled entry in place of a name, so it does not
    // open empty.
    EXPECT_EQ(layout(rig.tray->switchPresenterMenu()), "-«no viewers»");
    ParticipantList::instance()->add(person(1, "Alice", true));
    rig.tray->customizeMenu();
    EXPECT_EQ(layout(rig.tray->switchPresenterMenu()), "-Alice");
    EXPECT_EQ(layout(rig.tray->giveControlMenu()), "");
    // Nameless participants get no entry; those without the right or not yet active are disabled.
    ParticipantList::instance()->add(person(2, ""));
    ParticipantInfo* idle = person(3, "Carol");
    idle->active = false;
    ParticipantList::instance()->add(idle);
    ParticipantInfo* organizer = person(4, "Dan");
    // Dan loses both rights here, yet his entries are expected enabled: being an organizer is
    // enough. Carol has the rights but is not active, and stays disabled.
    organizer->isOrganizer = true;
    organizer->canPresenter = false;
    organizer->canRemoteControl = false;
    ParticipantList::instance()->add(organizer);
    rig.tray->customizeMenu();
    EXPECT_EQ(layout(rig.tray->switchPresenterMenu()), "-Carol,Dan");
    EXPECT_EQ(layout(rig.tray->giveControlMenu()), "-Carol,Dan");
}

TEST(TrayManager, pendingSwitchShowsCancelAndBlinksTheSwitchingIcon)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.presentWith({person(1, "Alice", true), person(2, "Carol")});
    // A pending switch is kept in two places, the controller's target id and the participant
    // list's switchTarget, and the test sets both to the same person.
    rig.c.switchTarget = 2;
    ParticipantList::instance()->switchTarget = ParticipantInfo(2, "Carol");
    rig.tray->customizeMenu();
    rig.tray->updateState();
    // While a switch is pending, one cancel entry stands in for the submenu, and Give Control is
    // disabled as a whole although Carol inside it is not.
    EXPECT_EQ(layout(rig.tray->presenterMenu()), "Panel*,Back Monitor|Participant List,Cancel Switch Presenter,-Give "
                                                 "Control{Carol}|Chat,Back Monitor,File Transfer,Settings||Scheduler|End "
                                                 "Session");
    EXPECT_TRUE(rig.icon().isBlinking());
    EXPECT_EQ(rig.icon().iconFile(), ":/images/tray/ti_switching_presenter.png");
    EXPECT_EQ(rig.icon().toolTip(), "Switching presenter to Carol.");
    // This call returns a menu of its own that the caller has to delete, unlike
    // switchPresenterMenu(), which returns the tray's.
    std::unique_ptr<QMenu> own(rig.tray->createSwitchPresenterMenu());
    EXPECT_EQ(layout(own.get()), "Cancel Switch Presenter");
    rig.entry(rig.tray->presenterMenu(), "Cancel Switch Presenter")->trigger();
    EXPECT_EQ(rig.c.calls.back(), "cancelSwitch");
    // The entry clears the list's target itself. The fake's cancel just records the call, so its
    // own target is reset by hand below.
    EXPECT_EQ(ParticipantList::instance()->switchTarget.id, 0);
    // Withdrawn, the submenu returns in its place.
    rig.c.switchTarget = 0;
    rig.tray->customizeMenu();
    EXPECT_EQ(layout(rig.tray->presenterMenu()).find("Cancel"), std::string::npos);
    EXPECT_NE(layout(rig.tray->presenterMenu()).find("Switch Presenter{Carol},Give Control{Carol}"), std::string::npos);
}

// A join and a leave between building the submenus and choosing in them must not hand the role or
// control to someone else.
TEST(TrayManager, submenuEntriesStayWithTheirParticipantWhenTheListChanges)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    ParticipantInfo* bob = person(2, "Bob");
    rig.presentWith({person(1, "Alice", true), bob, person(3, "Carol")});
    rig.tray->customizeMenu();
    // The actions are fetched before the list changes and there is no refresh in between, so they
    // are the entries of the old list.
    QAction* switchToCarol = rig.entry(rig.tray->switchPresenterMenu(), "Carol");
    QAction* controlToCarol = rig.entry(rig.tray->giveControlMenu(), "Carol");
    QAction* switchToBob = rig.entry(rig.tray->switchPresenterMenu(), "Bob");
    ASSERT_TRUE(switchToCarol && controlToCarol && switchToBob);
    // The list goes from Alice, Bob, Carol to Alice, Carol, Dan. An entry that remembered Carol's
    // place, index 2, would now pick Dan.
    ParticipantList::instance()->remove(bob);
    ParticipantList::instance()->add(person(4, "Dan"));
    switchToCarol->trigger();
    controlToCarol->trigger();
    switchToBob->trigger();
    // Bob's entry adds nothing, as no participant 2 is left. The notices go to the participants
    // now in the list, 1, 3 and 4, and that includes the new holder.
    EXPECT_EQ(rig.c.calls, (std::vector<std::string>{"switch 3", "grant 3", "notice 1 start 3", "notice 3 start 3",
                                                     "notice 4 start 3"}));
    EXPECT_EQ(rig.notices, (std::vector<std::string>{
                               "Carol\nhas remote control.\nPress Ctrl + F12 to regain keyboard and mouse control."}));
    EXPECT_TRUE(ParticipantList::instance()->findById(3)->hasRemoteControl);
}

TEST(TrayManager, choosingTheHolderOfControlTakesItBack)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.presentWith({person(1, "Alice", true), person(2, "Carol"), person(3, "Dan")});
    rig.c.holder = 2;
    // The holder is known to the controller and also flagged on the participant; the test sets
    // both so that they agree.
    ParticipantList::instance()->setRemoteControl(2, true);
    rig.tray->customizeMenu();
    EXPECT_EQ(layout(rig.tray->giveControlMenu()), "Disable (Ctrl+F12)|Carol*,Dan");
    rig.entry(rig.tray->giveControlMenu(), "Carol")->trigger();
    // Choosing the checked entry stops control instead of granting it again, and each participant
    // is told, the former holder too.
    EXPECT_EQ(rig.c.calls, (std::vector<std::string>{"stopControl presenter", "notice 1 stop 2", "notice 2 stop 2",
                                                     "notice 3 stop 2"}));
    EXPECT_EQ(rig.notices, (std::vector<std::string>{"Remote keyboard and mouse control disabled."}));
    EXPECT_FALSE(ParticipantList::instance()->findById(2)->hasRemoteControl);
    // Handing control from one viewer to another takes it from the first.
    rig.c.calls.clear();
    // The stop above cleared the holder and the flag, so both are set up again for the handover.
    rig.c.holder = 2;
    ParticipantList::instance()->setRemoteControl(2, true);
    rig.tray->customizeMenu();
    rig.entry(rig.tray->giveControlMenu(), "Dan")->trigger();
    // The grant comes first and the stop notices for 2 follow, although the fake has already
    // replaced its holder by 3. The previous holder must therefore be found before the grant or
    // from the list.
    EXPECT_EQ(rig.c.calls,
              (std::vector<std::string>{"grant 3", "notice 1 stop 2", "notice 2 stop 2", "notice 3 stop 2",
                                        "notice 1 start 3", "notice 2 start 3", "notice 3 start 3"}));
    EXPECT_FALSE(ParticipantList::instance()->findById(2)->hasRemoteControl);
    EXPECT_TRUE(ParticipantList::instance()->findById(3)->hasRemoteControl);
    // An organizer who is not presenting asks the presenter.
    rig.c.calls.clear();
    rig.c.presenter = false;
    rig.c.viewer = true;
    rig.c.isOrganizer = true;
    ParticipantList::instance()->setRemoteControl(3, false);
    ParticipantList::instance()->findById(2)->isOrganizer = true;
    rig.tray->customizeMenu();
    rig.entry(rig.tray->giveControlMenu(), "Carol")->trigger();
    // The one call is a request to participant 1, the presenter. Nothing is granted and no notices
    // are sent until the presenter answers.
    EXPECT_EQ(rig.c.calls, (std::vector<std::string>{"askControl 1"}));
}

// ---- Icon and tooltip ----

struct TipCase {
    const char* name;
    bool presenter, viewer;
    int state;
    const char* password;
    int holder;
    bool paused;
    std::vector<ParticipantInfo> people;
    const char* icon;
    bool blinks;
    const char* tooltip;  // as shown
};

void PrintTo(const TipCase& c, std::ostream* out)
{
    *out << c.name;
}

class TrayManagerTooltips : public testing::TestWithParam<TipCase> {};

TEST_P(TrayManagerTooltips, showTheStateWithNamesAsTyped)
{
    REQUIRE_UI(uiDisplay());
    const TipCase& t = GetParam();
    Rig rig;
    rig.c.presenter = t.presenter;
    rig.c.viewer = t.viewer;
    rig.c.state = t.state;
    rig.c.password = t.password;
    rig.c.holder = t.holder;
    rig.c.isPaused = t.paused;
    for (const ParticipantInfo& p : t.people)
        ParticipantList::instance()->add(new ParticipantInfo(p));
    rig.tray->updateState();
    EXPECT_EQ(rig.icon().iconFile(), t.icon);
    EXPECT_EQ(rig.icon().isBlinking(), t.blinks);
    EXPECT_EQ(shown(rig.icon().toolTip()), t.tooltip);
}

// The counterpart of person() for the tooltip cases: it returns a value and leaves activity and
// rights at their defaults.
ParticipantInfo with(int id, const char* name, bool isPresenter)
{
    ParticipantInfo p(id, name);
    p.isPresenter = isPresenter;
    return p;
}

// The key 123456789 is shown as 123-456-789. The participant count leaves out the presenter, so
// Alice and Carol give 1. Without a password a blank remains before the line break, and the
// expected texts contain it.
INSTANTIATE_TEST_SUITE_P(
    States, TrayManagerTooltips,
    testing::Values(
        TipCase{"idle", false, false, 0, "", 0, false, {}, ":/images/tray/dlv_icon.png", false, "Orvane"},
        TipCase{"viewerConnecting", false, true, 3, "", 0, false, {}, ":/images/tray/ti_viewer.png", false, "Orvane"},
        TipCase{"viewer", false, true, 1, "", 0, false, {with(1, "Alice", true), with(2, "Bob", false)},
                ":/images/tray/ti_viewer.png", false, "Presenter Name: Alice\nYour Name: Bob\nSession ID: 123-456-789"},
        TipCase{"viewerSeesMarkupInANameAsTyped", false, true, 1, "", 0, false, {with(1, "<b>x</b>", true)},
                ":/images/tray/ti_viewer.png", false,
                "Presenter Name: <b>x</b>\nYour Name: Bob\nSession ID: 123-456-789"},
        TipCase{"presenterCreating", true, false, 2, "", 0, false, {}, ":/images/tray/ti_connecting.png", true,
                "Orvane is creating a session."},
        TipCase{"presenterReconnecting", true, false, 4, "", 0, false, {}, ":/images/tray/ti_connecting.png", true,
                "Orvane is reconnecting."},
        TipCase{"presenterAloneWithoutPassword", true, false, 1, "", 0, false, {with(1, "Alice", true)},
                ":/images/tray/ti_active.png", false, "Session ID: 123-456-789 \nParticipants: 0"},
        TipCase{"presenterWithViewerAndPassword", true, false, 6, "s3cret", 0, false,
                {with(1, "Alice", true), with(2, "Carol", false)}, ":/images/tray/ti_viewers.png", false,
                "Session ID: 123-456-789 Password: s3cret\nParticipants: 1"},
        TipCase{"remoteControlHeld", true, false, 1, "", 2, false, {with(1, "Alice", true), with(2, "<i>Carol", false)},
                ":/images/tray/ti_remote_control.png", false,
                "Remote keyboard and mouse control by <i>Carol.\nPress Ctrl + F12 to regain keyboard and mouse control."},
        TipCase{"pausedBlinksTheIconItHas", true, false, 1, "", 0, true, {with(1, "Alice", true)},
                ":/images/tray/ti_active.png", true, "Session ID: 123-456-789 \nParticipants: 0"},
        TipCase{"roleWithoutSessionIsIdle", true, false, 0, "", 0, false, {}, ":/images/tray/dlv_icon.png", false,
                "Orvane"}),
    [](const testing::TestParamInfo<TipCase>& info) { return std::string(info.param.name); });

TEST(DLVTray, blinksTheIconTwoStepsAndBlankOneAndStopsWhereItIs)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    DLVTray& icon = rig.icon();
    // An empty file name keeps the icon that is already set and blinks that one.
    icon.startBlinking("");
    EXPECT_EQ(icon.iconFile(), ":/images/tray/dlv_icon.png");
    EXPECT_TRUE(icon.blinkTimer()->isActive());
    EXPECT_EQ(icon.blinkTimer()->interval(), 300);
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        // The steps are taken by hand while the timer's own events are not processed. Six steps
        // make two rounds of on, on, blank; at 300 ms a step that is 600 ms with the icon and 300
        // ms without.
        icon.doBlink();
        seen.push_back(icon.iconFile().toStdString());
    }
    const std::string on = ":/images/tray/dlv_icon.png", off = ":/images/icon_blank.png";
    EXPECT_EQ(seen, (std::vector<std::string>{on, on, off, on, on, off}));
    icon.stopBlinking();
    EXPECT_FALSE(icon.blinkTimer()->isActive());
    icon.doBlink();
    // The last step before the stop was blank, and stopping does not bring the icon back, so
    // whoever stops the blinking has to set the icon anew.
    EXPECT_EQ(icon.iconFile().toStdString(), off);
    // The checks above compare file names as text; these two make sure that the pictures can be
    // loaded from the resources.
    EXPECT_FALSE(QIcon(":/images/icon_blank.png").isNull());
    EXPECT_FALSE(QIcon(":/images/tray/ti_switching_presenter.png").isNull());
}

// ---- The one-second tick ----

struct ExpiryCase {
    const char* name;
    bool presenter;
    std::vector<int64_t> secondsLeft;  // one tick each
    std::vector<std::string> notices;
};

void PrintTo(const ExpiryCase& c, std::ostream* out)
{
    *out << c.name;
}

class DLVTrayExpiry : public testing::TestWithParam<ExpiryCase> {};

TEST_P(DLVTrayExpiry, warnsOnceForEachThresholdItsTicksCross)
{
    REQUIRE_UI(uiDisplay());
    const ExpiryCase& e = GetParam();
    Rig rig;
    rig.c.presenter = e.presenter;
    rig.c.viewer = !e.presenter;
    rig.c.state = 1;
    // The limit is set once from the first value and then stays, and the loop moves the clock
    // towards it. A limit that moved would count as a new one and warn again.
    rig.c.expiry = rig.c.clock + e.secondsLeft.front();
    std::vector<int64_t> emitted;
    QObject::connect(&rig.icon(), &DLVTray::checkExpiredTime, [&](time_t left) { emitted.push_back(left); });
    for (int64_t left : e.secondsLeft) {
        // With a limit 601 seconds ahead, the value 599 puts the clock 2 seconds after its start.
        rig.c.clock = rig.c.expiry - left;
        rig.icon().tick();
    }
    EXPECT_EQ(rig.notices, e.notices);
    // A presenter's tick passes on the time left every time, also when it is 0 or negative; a
    // viewer's tick passes on nothing.
    EXPECT_EQ(emitted, e.presenter ? e.secondsLeft : std::vector<int64_t>{});
}

const std::string TEN = "Session will expire in\n10 minutes.";
const std::string FIVE = "Session will expire in\n5 minutes.";
const std::string ONE = "Session will expire in\none minute.";

// A warning comes when a tick reaches or passes 600, 300 or 60 seconds: 601 then 599 passes 600.
// Starting at 200, the first two are already behind and stay silent. From 601 to 120 both 600 and
// 300 are passed, and just the five-minute notice appears.
INSTANTIATE_TEST_SUITE_P(
    Ticks, DLVTrayExpiry,
    testing::Values(ExpiryCase{"presenterAtTenMinutes", true, {600, 600, 599}, {TEN}},
                    ExpiryCase{"viewerNever", false, {600, 300, 60}, {}},
                    ExpiryCase{"lateTicksStillWarn", true, {601, 599, 302, 298, 61, 58, 0, -3}, {TEN, FIVE, ONE}},
                    ExpiryCase{"exactThresholds", true, {600, 300, 60}, {TEN, FIVE, ONE}},
                    ExpiryCase{"thresholdsBehindWhenFirstSeenAreNotWarned", true, {200, 100, 60}, {ONE}},
                    ExpiryCase{"oneTickPastTwoThresholdsWarnsTheNearer", true, {601, 120}, {FIVE}}),
    [](const testing::TestParamInfo<ExpiryCase>& info) { return std::string(info.param.name); });

TEST(DLVTray, expiryWithoutLimitIsPassedOnAndALaterLimitWarnsAfresh)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.c.presenter = true;
    std::vector<int64_t> emitted;
    QObject::connect(&rig.icon(), &DLVTray::checkExpiredTime, [&](time_t left) { emitted.push_back(left); });
    // No limit is set yet: the tick emits 0 and shows no notice.
    rig.icon().tick();
    rig.c.expiry = rig.c.clock + 600;
    rig.icon().tick();
    rig.c.expiry = rig.c.clock + 900;
    // The new limit and the clock move by the same 300 seconds, so 600 are left again. The
    // ten-minute notice must come back because the limit is a different one; with the same limit a
    // second 600 stays silent.
    rig.c.clock += 300;
    rig.icon().tick();
    EXPECT_EQ(emitted, (std::vector<int64_t>{0, 600, 600}));
    EXPECT_EQ(rig.notices, (std::vector<std::string>{TEN, TEN}));
    // The tests tick by hand, so this is the check that the tray has started its own timer.
    EXPECT_NE(rig.icon().tickTimerId(), 0);
}

struct AutoCase {
    const char* name;
    bool profiles, presenter, viewer;
    int createTime, joinTime;  // relative to the clock; INT_MIN for none
    int ticks;
    std::vector<std::string> calls;
    bool exiting = false;
};

void PrintTo(const AutoCase& c, std::ostream* out)
{
    *out << c.name;
}

class DLVTrayAutomatic : public testing::TestWithParam<AutoCase> {};

TEST_P(DLVTrayAutomatic, startsTheDueSessionOnceFlaggedBeforeItStarts)
{
    REQUIRE_UI(uiDisplay());
    const AutoCase& a = GetParam();
    Rig rig;
    rig.c.profiles = a.profiles;
    rig.c.presenter = a.presenter;
    rig.c.viewer = a.viewer;
    rig.c.isExiting = a.exiting;
    // INT_MIN stands for no time and becomes the controller's 0. The sum fits an int, as the clock
    // starts at 1,700,000,000 and the offsets are a few seconds.
    rig.c.createTime = a.createTime == INT_MIN ? 0 : int(rig.c.clock) + a.createTime;
    rig.c.joinTime = a.joinTime == INT_MIN ? 0 : int(rig.c.clock) + a.joinTime;
    for (int i = 0; i < a.ticks; ++i) {
        rig.icon().tick();
        // One second passes after each tick, so a case with two ticks sees the clock at 0 and 1
        // seconds after its start.
        ++rig.c.clock;
    }
    EXPECT_EQ(rig.c.calls, a.calls);
}

// A session is due once its time is past: offset -1 starts, offset 0 does not yet. When both are
// due, one tick creates and the next one joins. The fake keeps its times and takes no role, so the
// tray itself must remember that a time has been used. "automatic" precedes each start.
INSTANTIATE_TEST_SUITE_P(
    Ticks, DLVTrayAutomatic,
    testing::Values(AutoCase{"bothDueOnlyCreates", true, false, false, -5, -5, 1, {"automatic", "create"}},
                    AutoCase{"createRunsOnce", true, false, false, -5, INT_MIN, 3, {"automatic", "create"}},
                    AutoCase{"joinWhenNoCreate", true, false, false, INT_MIN, -1, 2, {"automatic", "join"}},
                    AutoCase{"createThenJoinOnTheNextTick", true, false, false, -5, -5, 2,
                             {"automatic", "create", "automatic", "join"}},
                    AutoCase{"notBeforeItsTime", true, false, false, 2, INT_MIN, 2, {}},
                    AutoCase{"atItsTimeNotYet", true, false, false, 0, INT_MIN, 1, {}},
                    AutoCase{"profilesNotLoaded", false, false, false, -5, -5, 2, {}},
                    AutoCase{"presenting", true, true, false, -5, -5, 2, {}},
                    AutoCase{"viewing", true, false, true, -5, -5, 2, {}},
                    AutoCase{"exiting", true, false, false, -5, -5, 2, {}, true}),
    [](const testing::TestParamInfo<AutoCase>& info) { return std::string(info.param.name); });

// The time of the last run added to TIME must not wrap round to a time long past.
TEST(DLVTray, automaticSessionNearTheEndOfTimeRunsOnce)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    // Leaves room for the three steps of the clock below, which end at INT64_MAX - 7 without
    // overflowing.
    rig.c.clock = INT64_MAX - 10;
    rig.c.createTime = INT_MAX;
    for (int i = 0; i < 3; ++i) {
        rig.icon().tick();
        ++rig.c.clock;
    }
    EXPECT_EQ(rig.c.calls, (std::vector<std::string>{"automatic", "create"}));
}

// ---- Notices and the popup ----

TEST(TrayManager, noticesAreDroppedWhenTheRolesNotificationsAreOff)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    // An empty text shows nothing and is missing from the notices; the next one is shown although
    // there is no role yet, since the two settings belong to roles.
    rig.tray->showMessage("");
    rig.tray->showMessage("Session started.");
    rig.c.presenter = true;
    rig.c.settings.presenterFeatures().setNotifications(false);
    rig.tray->showMessage("not shown");
    rig.c.presenter = false;
    rig.c.viewer = true;
    rig.tray->showMessage("Viewer notice");
    rig.c.settings.viewerFeatures().setNotifications(false);
    rig.tray->showMessage("not shown either");
    EXPECT_EQ(rig.notices, (std::vector<std::string>{"Session started.", "Viewer notice"}));
    EXPECT_TRUE(rig.tray->popup()->isVisible());
    // A notice shown through showMessage stays for four seconds unless another replaces it.
    EXPECT_EQ(rig.tray->popup()->hideTimer()->interval(), 4000);
}

TEST(PopupFrame, isBuiltAsTheFormSaysInTheCornerOfTheScreen)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    PopupFrame& p = *rig.tray->popup();
    EXPECT_EQ(p.objectName(), "popupframeClass");
    EXPECT_TRUE(p.windowFlags() & Qt::ToolTip);
    EXPECT_FALSE(p.isVisible());
    QPixmap picture(":/images/decoration/notification.png");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(p.size(), picture.size());
    EXPECT_FALSE(p.mask().isEmpty());
    // The mask covers some of the popup but not all of it, so the window has the outline of its
    // picture and not a plain rectangle.
    EXPECT_NE(p.mask(), QRegion(p.rect()));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(p.pos(), QPoint(area.width() - p.width() - 1, area.height() - p.height() - 1));
    EXPECT_EQ(p.font().family(), "Arial");
    EXPECT_EQ(p.font().pointSize(), 8);
    QLabel* text = p.messageLabel();
    EXPECT_EQ(text->objectName(), "m_msgText");
    EXPECT_EQ(text->geometry(), QRect(5, 21, 190, 61));
    EXPECT_EQ(text->font().pointSize(), 9);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_EQ(text->text(), "Message");
    EXPECT_EQ(rig.tray->popupWindowId(), p.winId());

    // The product name twice on the title strip: its shadow, then white one pixel down and right.
    QImage drawn = p.grab().toImage();
    int shadow = 0, white = 0;
    for (int y = 2; y < 21; ++y)
        for (int x = 6; x < 80; ++x) {
            // Drops the alpha byte, so that the comparison is about colour alone.
            const QRgb c = drawn.pixel(x, y) & 0xffffff;
            shadow += c == (qRgb(98, 117, 142) & 0xffffff);
            white += c == 0xffffff;
        }
    EXPECT_GT(shadow, 0);
    // More than ten white pixels are asked for, so that a few stray ones do not pass for the
    // title.
    EXPECT_GT(white, 10);
    // Below the strip the picture itself shows, untouched by the title.
    EXPECT_EQ(drawn.pixel(100, 78) & 0xffffff, picture.toImage().pixel(100, 78) & 0xffffff);
}

// Names reach the popup's label: it shows them as typed.
TEST(PopupFrame, showsMarkupInANoticeAsTyped)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    rig.tray->showMessage("<b>x</b>\nhas joined the session.");
    QLabel* text = rig.tray->popup()->messageLabel();
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), "<b>x</b>\nhas joined the session.");
}

// A second notice keeps its full time: the first one's time does not hide it.
TEST(PopupFrame, aLaterNoticeRestartsTheHideTime)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    PopupFrame& p = *rig.tray->popup();
    // Asks for 5 ms and then at once for an hour. If the first time were still running, it would
    // hide the popup within the 100 ms waited below.
    emit p.hideTimed(5);
    emit p.hideTimed(3600 * 1000);
    EXPECT_TRUE(p.isVisible());
    QElapsedTimer settle;
    settle.start();
    processEventsUntil([&] { return !p.isVisible() || settle.elapsed() > 100; });
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.hideTimer()->isActive());
    // Restarting the timer with 0 makes the hour end on the next pass of the event loop.
    p.hideTimer()->start(0);
    EXPECT_TRUE(processEventsUntil([&] { return !p.isVisible(); }));
}

// ---- The main window and the busy overlay ----

TEST(TrayManager, panelEntryShowsAndHidesTheMainWindowAndFollowsIt)
{
    REQUIRE_UI(uiDisplay());
    Rig rig;
    TestMainWindow window;
    window.createPanels();
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    QAction* panel = rig.entry(rig.tray->idleMenu(), "Panel");
    EXPECT_TRUE(panel->isChecked());
    // Without a tray host hiding minimises.
    auto away = [&] { return window.isMinimized() || !window.isVisible(); };
    panel->trigger();
    EXPECT_TRUE(away());
    EXPECT_FALSE(panel->isChecked());
    panel->trigger();
    EXPECT_FALSE(away());
    EXPECT_TRUE(panel->isChecked());
    // The window's own hide and show keep the entry in step.
    window.hideWindow();
    EXPECT_FALSE(panel->isChecked());
    window.hide();
    window.show();
    EXPECT_TRUE(processEventsUntil([&] { return panel->isChecked(); }));
}

TEST(TrayManager, webRequestLongerThanTheDelayShowsTheOverlayWhileTheTrayOffersPanelAndExit)
{
    REQUIRE_UI(uiDisplay());
    TestMainWindow window;
    window.createPanels();
    window.panelList().append(new TestPanel(START_SESSION_PANEL, "start_session", 121));
    window.updateActionButtons();
    window.show();
    std::atomic<int> waits{0};
    WaitingDialog::setWaitingCount(&waits);
    auto* overlay = new WaitingDialog(window.centralWidget());
    // An hour, so that the overlay does not appear by itself however slow the machine is; elapse()
    // below ends the delay when the test wants it.
    overlay->setDisplayDelay(3600 * 1000);
    WaitingDialog::setInstance(overlay);
    {
        // The rig lives in this inner block, so the tray is gone before the overlay and the count
        // are withdrawn below.
        Rig rig;
        rig.tray->customizeMenu();
        QMenu* idle = rig.tray->idleMenu();
        ASSERT_EQ(rig.icon().contextMenu(), idle);
        // A wait reports its start and end to the overlay through queued calls. This delivers just
        // those, without running timers or other events.
        auto deliver = [&] { QCoreApplication::sendPostedEvents(overlay, QEvent::MetaCall); };
        auto elapse = [&] {
            // Does nothing when no delay is running, so it can follow a request that is already
            // over.
            if (overlay->displayTimer()->isActive()) {
                overlay->displayTimer()->start(0);
                processEventsUntil([&] { return !overlay->displayTimer()->isActive(); });
            }
        };
        // Shorter than the delay: nothing shows.
        { WaitingDialogPrivate quick("Processing..."); }
        // The request has begun and ended before its calls are delivered, so no delay should be
        // left to run out.
        deliver();
        elapse();
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_EQ(rig.icon().contextMenu(), idle);
        // Longer: shown centred on the window, and the tray offers only Panel and Exit.
        auto slow = std::make_unique<WaitingDialogPrivate>("Processing...");
        deliver();
        elapse();
        EXPECT_TRUE(overlay->isVisible());
        const QRect area = window.geometry();
        // The overlay is 180 by 42. A window of 400 by 600 at (100, 50) would put it at x 100 +
        // 110 = 210 and y 50 + 279 = 329.
        const QRect centred(area.x() + (area.width() - 180) / 2, area.y() + (area.height() - 42) / 2, 180, 42);
        EXPECT_TRUE(processEventsUntil([&] { return overlay->geometry() == centred; }));
        EXPECT_EQ(layout(rig.icon().contextMenu()), "Panel*,Exit");
        // A refresh during the wait must not bring back the idle menu, although the session state
        // asks for it.
        rig.tray->customizeMenu();
        EXPECT_EQ(rig.icon().contextMenu(), rig.tray->waitingMenu());
        // Hidden with the main window through the tray, shown again with it.
        rig.entry(rig.tray->waitingMenu(), "Panel")->trigger();
        deliver();
        EXPECT_TRUE(window.isMinimized() || !window.isVisible());
        EXPECT_FALSE(overlay->isVisible());
        rig.entry(rig.tray->waitingMenu(), "Panel")->trigger();
        deliver();
        // Showing the window again starts the display delay anew, so it has to run out once more
        // before the overlay appears.
        elapse();
        EXPECT_TRUE(overlay->isVisible());
        // Ends the request; once its queued call is delivered, the overlay hides and the tray
        // returns to the menu of the current state.
        slow.reset();
        deliver();
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_EQ(rig.icon().contextMenu(), idle);

        // What changes during a wait shows after it: a session that ended meanwhile leaves the
        // idle menu, not the presenter's from before the wait.
        rig.c.presenter = true;
        rig.c.state = 1;
        rig.tray->customizeMenu();
        ASSERT_EQ(rig.icon().contextMenu(), rig.tray->presenterMenu());
        slow = std::make_unique<WaitingDialogPrivate>("Processing...");
        deliver();
        // elapse() is not called here: the tray changes its menu as soon as the start of the wait
        // is delivered, before the overlay's delay is over.
        ASSERT_EQ(rig.icon().contextMenu(), rig.tray->waitingMenu());
        rig.c.presenter = false;
        rig.c.state = 0;
        rig.tray->customizeMenu();
        slow.reset();
        deliver();
        EXPECT_EQ(rig.icon().contextMenu(), idle);
        EXPECT_TRUE(rig.entry(idle, "Exit")->isEnabled());
    }
    // The overlay is a child of the window's central widget and is deleted with it, and the count
    // is a local, so both pointers are withdrawn before they would dangle.
    WaitingDialog::setInstance(nullptr);
    WaitingDialog::setWaitingCount(nullptr);
}

// ---- With a tray host ----

TEST(TrayManager, iconEmbedsInATrayAndThePopupShowsInTheCorner)
{
    REQUIRE_UI(uiDisplay(false, true));
    // The tray host starts on its own time, and the icon cannot be embedded before it has
    // announced itself.
    ASSERT_TRUE(processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    Rig rig;
    rig.presentWith({person(1, "Alice", true), person(2, "Carol")});
    rig.tray->updateState();
    rig.icon().show();
    // The icon has a real size once the host has taken it in, so a valid geometry is the sign of
    // embedding.
    EXPECT_TRUE(processEventsUntil([&] { return rig.icon().geometry().isValid() && rig.icon().geometry().width() > 0; }, kWaitMs));
    rig.tray->showMessage("Carol\nhas joined the session.");
    PopupFrame& p = *rig.tray->popup();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    // The title strip, as the X server shows it: the product name painted in white.
    EXPECT_TRUE(processEventsUntil([&] {
        // Reads the pixels from the X server and not from the widget, so it proves that the popup
        // is on the screen and painted. A failed grab counts as not yet and is tried again.
        QImage shown = x.grab(QRect(p.pos(), p.size()));
        if (shown.isNull())
            return false;
        for (int y = 3; y < 21; ++y)
            for (int xx = 7; xx < 60; ++xx)
                if ((shown.pixel(xx, y) & 0xffffff) == 0xffffff)
                    return true;
        return false;
    }));
    EXPECT_NE(saveScreenGrab("tray-and-popup"), "");
    EXPECT_NE(saveGrab(&p, "popup"), "");
}

}  // namespace
