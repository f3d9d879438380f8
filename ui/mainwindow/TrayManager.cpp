// The tray's view of the running controller, the instance, and the icon, entries and menus as
// built with their texts in the user's language. The other TrayManager*.cpp files hold the
// states shown, the role submenus with remote control, and the panel entries. GUI thread only.
#include "ui/mainwindow/TrayManager.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/BackMonitorDialog.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/TrayManagerShared.h"
#include "ui/mainwindow/WaitingDialog.h"
#include "ui/panels/SessionInformationWidget.h"

#include "config/SessionSettings.h"
#include "config/SettingsKeys.h"

#include <QAction>
#include <QMenu>

#include <atomic>

using namespace TrayManagerShared;

namespace {

// Atomic, so the pointer can be read from another thread without a data race; what it points to is
// still for the GUI thread.
std::atomic<TrayManager*> s_instance{nullptr};

}  // namespace

// The tray's view of the running controller.
class DlvTrayController : public TrayManager::Controller {
public:
    // Looked up anew on each call and not tested, so a Dlv instance has to exist whenever one of
    // the methods below uses it.
    Dlv& d() { return *Dlv::instance(); }

    bool presenterRole() override { return d().m_presenterRole; }
    bool viewerRole() override { return d().m_viewerRole; }
    int sessionState() override { return d().m_sessionCommunicator.state(); }
    bool organizer() override { return d().m_sessionCommunicator.organizer.load(); }
    int sessionMode() override
    {
        // Unlike Dlv, the application object may be absent; that counts as no session.
        Application* app = Application::instance();
        return app ? app->sessionMode() : NO_SESSION;
    }
    const SessionSettings& sessionSettings() override { return d().m_sessionSettings; }
    bool awaitingPresenter() override { return d().m_awaitingPresenter; }
    bool paused() override { return d().m_providerCommunicator.isPaused(); }
    bool sessionLocked() override { return d().m_sessionCommunicator.sessionLocked.load(); }
    int recorderState() override { return d().m_sessionRecorder.state(); }
    int remoteControlHolder() override { return d().m_providerCommunicator.controlChannel.remoteControlHolder(); }
    int pendingSwitchTarget() override { return d().m_sessionCommunicator.pendingSwitchTarget.load(); }
    QString sessionKey() override { return d().m_sessionKey; }
    QString screenName() override { return d().m_screenName; }
    QString sessionPassword() override { return d().m_sessionPassword; }
    int64_t expiryTime() override { return d().m_sessionInfo.expiryTime(); }
    int64_t now() override { return d().m_sessionInfo.now(); }
    bool profilesLoaded() override { return d().m_configurationManager.profilesLoaded(); }
    bool exiting() override { return d().isExitingFlag(); }
    // Dlv::readAutoCreateSessionTime and readAutoJoinSessionTime take these over with the
    // controller's settings.
    int autoCreateTime() override
    {
        return d().m_configurationManager.readInt(SettingsKeys::TIME, 0, SettingsKeys::AUTO_CREATE_SESSION);
    }
    int autoJoinTime() override
    {
        return d().m_configurationManager.readInt(SettingsKeys::TIME, 0, SettingsKeys::AUTO_JOIN_SESSION);
    }

    void log(const QString& line) override { d().log(line); }
    void exitApplication() override { d().exitApplication(); }
    void leaveSession() override { d().leaveSession(); }
    void endSession() override { d().endSession(); }
    void startStandardSession() override
    {
        // startSessionWithProfile is passed no profile, so the default one has to be selected
        // before the call.
        ConfigurationManager& settings = d().m_configurationManager;
        settings.setSelectedProfileId(settings.defaultProfileId());
        d().startSessionWithProfile(true);
    }
    void clearPresenterRole() override { d().m_presenterRole = false; }
    void clearJoinCancelIsFailure() override { d().m_joinCancelIsFailure = false; }
    void pauseSession() override { d().OnMenuPauseSession(); }
    void toggleSessionLock() override { d().toggleSessionLock(); }
    void startRecording() override { d().startRecording(d().m_configurationManager.recorderFolder()); }
    void stopRecording() override { d().stopRecording(); }
    void toggleBackMonitor() override { d().toggleBackMonitor(); }
    bool hasBackMonitor() override { return d().backMonitor() != nullptr; }
    bool backMonitorShown() override { return d().backMonitor() && d().backMonitor()->isShown(); }
    void hideBackMonitor() override { d().hideBackMonitor(); }
    void requestSwitchPresenter(int participantId) override { d().requestSwitchPresenter(participantId); }
    void cancelSwitchPresenter() override { d().cancelSwitchPresenter(); }
    void grantRemoteControl(int participantId) override { d().m_providerCommunicator.grantRemoteControl(participantId); }
    void stopRemoteControl(bool presenter) override
    {
        // The role picks the communicator that ends the control, the provider's for the presenter
        // and the viewer's otherwise; setPresenterPointerMode follows in both cases.
        if (presenter)
            d().m_providerCommunicator.stopRemoteControl();
        else
            d().m_viewerCommunicator.stopRemoteControl();
        d().m_viewerDlg.setPresenterPointerMode();
    }
    void sendRemoteControlRequest(int presenterId) override
    {
        // Module sub-type 67, no payload.
        d().m_viewerCommunicator.sendExtendedControl(67, presenterId, nullptr, 0);
    }
    void sendRemoteControlNotice(int receiverId, int holderId, bool start) override
    {
        d().sendRemoteControlNotice(receiverId, holderId, start);
    }
    void setRemoteControlIcon(int participantId, bool on) override
    {
        // Without a session information widget the change is dropped; nothing here keeps it for
        // later.
        if (SessionInformationWidget* w = d().sessionInformationWidget())
            w->setRemoteControlIcon(participantId, on);
    }
    void setAutomaticSession() override { d().m_automaticSession = true; }
    void startAutomaticCreate() override
    {
        // autoSession fills all four variables; false asks for the values to create a session,
        // true in startAutomaticJoin for those to join one. The time is there only to make the
        // call.
        int time = 0;
        QString key, password, name;
        d().autoSession(false, time, key, password, name);
        d().startSession(key, password, name, true);
    }
    void startAutomaticJoin() override
    {
        int time = 0;
        QString key, password, name;
        d().autoSession(true, time, key, password, name);
        d().joinSession(key, password, name);
    }
};

// A controller passed in stays the caller's and has to live as long as the manager uses it; for
// null the manager makes and owns one that works on the running Dlv. Icon, entries and menus are
// not built here but by createTrayIcon.
TrayManager::TrayManager(Controller* controller) : m_controller(controller)
{
    if (!m_controller) {
        m_ownController = std::make_unique<DlvTrayController>();
        m_controller = m_ownController.get();
    }
    m_popup = new PopupFrame(nullptr, Qt::ToolTip);
    // Asking for the id makes Qt create the native window now, before the popup is first shown.
    m_popupWindowId = m_popup->winId();
    // A mapper lets many entries share one slot, which gets the integer set for the entry that was
    // triggered.
    m_switchMapper = new QSignalMapper(this);
    connect(m_switchMapper, &QSignalMapper::mappedInt, this, &TrayManager::onMenuSwitchPresenter);
    m_giveControlMapper = new QSignalMapper(this);
    connect(m_giveControlMapper, &QSignalMapper::mappedInt, this, &TrayManager::onMenuRemoteControl);
    // Stored last, so that instance() does not hand out a manager whose members are still unset.
    s_instance.store(this);
}

TrayManager::~TrayManager()
{
    TrayManager* self = this;
    // Clears the pointer only if it is still this manager, leaving one created later in place. A
    // failed exchange writes the value it found into its first argument, hence the local copy.
    s_instance.compare_exchange_strong(self, nullptr);
    // The hooks capture this and would otherwise outlive the manager they call.
    if (WaitingDialog* overlay = WaitingDialog::instance())
        overlay->setTrayMenuHooks({}, {});
    // The icon goes first: it must not be left holding a deleted menu.
    delete m_tray;
    m_tray = nullptr;
    // makeMenu gives its menus no parent, so they are deleted by hand; those not built are null,
    // which delete accepts. The entries are children of the manager and go after this body has
    // run.
    delete m_idleMenu;
    delete m_viewerMenu;
    delete m_presenterMenu;
    delete m_waitingMenu;
    delete m_switchMenu;
    delete m_giveControlMenu;
    delete m_popup;
}

// Null before a manager is built and after it is destroyed.
TrayManager* TrayManager::instance()
{
    return s_instance.load();
}

// ---- Building ----

void TrayManager::createTrayIcon()
{
    if (m_tray)
        return;
    m_tray = new DLVTray(this);
    connect(m_tray, &QSystemTrayIcon::activated, this, &TrayManager::trayIconActivated);
    m_tray->setIconFile(IDLE_ICON);
    // Has to come before the menus, which take the entries as pointers.
    createActions();

    // The menus share entries: m_panelAction and m_settingsAction, for example, are the same
    // objects in several of them, so a text, check mark or enabled state set once shows in each.
    m_idleMenu = makeMenu(true);
    m_idleMenu->addAction(m_panelAction);
    m_idleMenu->addSeparator();
    m_idleMenu->addAction(m_startAction);
    m_idleMenu->addAction(m_joinAction);
    m_idleMenu->addSeparator();
    m_idleMenu->addAction(m_schedulerAction);
    m_idleMenu->addAction(m_profileManagerAction);
    m_idleMenu->addAction(m_accountAction);
    m_idleMenu->addAction(m_settingsAction);
    m_idleMenu->addSeparator();
    m_idleMenu->addAction(m_exitAction);

    m_viewerMenu = makeMenu(true);
    m_viewerMenu->addAction(m_panelAction);
    m_viewerMenu->addSeparator();
    m_viewerMenu->addAction(m_participantsAction);
    m_viewerMenu->addAction(m_chatAction);
    m_viewerMenu->addAction(m_applicationSelectionAction);
    m_viewerMenu->addAction(m_fileTransferAction);
    m_viewerMenu->addAction(m_settingsAction);
    m_viewerMenu->addSeparator();
    m_viewerMenu->addAction(m_recordingAction);
    m_viewerMenu->addSeparator();
    m_viewerMenu->addAction(m_leaveAction);

    // The submenus join it, after "Participant List", when they are first built.
    m_presenterMenu = makeMenu(true);
    m_presenterMenu->addAction(m_panelAction);
    m_presenterMenu->addAction(m_backMonitorAction);
    m_presenterMenu->addSeparator();
    m_presenterMenu->addAction(m_participantsAction);
    // Kept because a submenu is inserted into a QMenu in front of a given action, and this
    // separator stands right behind the participant list.
    m_participantsBar = m_presenterMenu->addSeparator();
    m_presenterMenu->addAction(m_chatAction);
    m_presenterMenu->addAction(m_applicationSelectionAction);
    m_presenterMenu->addAction(m_fileTransferAction);
    m_presenterMenu->addAction(m_settingsAction);
    m_presenterMenu->addSeparator();
    m_presenterMenu->addAction(m_pauseAction);
    m_presenterMenu->addAction(m_recordingAction);
    m_presenterMenu->addAction(m_lockAction);
    m_presenterMenu->addSeparator();
    m_presenterMenu->addAction(m_schedulerAction);
    m_presenterMenu->addSeparator();
    m_presenterMenu->addAction(m_endAction);

    // Put up through the first hook below in place of the current menu: no session entries, just
    // the panel and the way out.
    m_waitingMenu = makeMenu(false);
    m_waitingMenu->addAction(m_panelAction);
    m_waitingMenu->addAction(m_exitAction);

    // Set before the hooks are handed out, since installCurrentMenu may be called from then on.
    m_currentMenu = m_idleMenu;
    m_tray->setContextMenu(m_idleMenu);

    // The first hook installs the waiting menu, the second the current one again. An overlay made
    // after this call gets no hooks here, so it has to exist by now; the destructor takes them
    // back.
    if (WaitingDialog* overlay = WaitingDialog::instance())
        overlay->setTrayMenuHooks([this] { installWaitingMenu(); }, [this] { installCurrentMenu(); });
}

// Without a parent the menu belongs to the caller, which has to see to its deletion; the
// destructor does so for the menus built in createTrayIcon.
QMenu* TrayManager::makeMenu(bool translucent)
{
    auto* menu = new QMenu;
    menu->setTitle(productName());
    if (translucent)
        menu->setWindowOpacity(0.99999);
    return menu;
}

// The slot takes no argument, so the checked value of triggered is dropped. Qt flips a checkable
// entry before it sends the signal: a slot that does not carry out the action has to see that the
// mark is set back.
QAction* TrayManager::makeEntry(bool checkable, void (TrayManager::*slot)())
{
    auto* action = new QAction(this);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// Builds the whole set at once, including m_cancelSwitchAction, which createTrayIcon puts in none
// of its menus. retranslate comes last because it tests only m_panelAction and then uses the other
// entries made here unchecked.
void TrayManager::createActions()
{
    m_panelAction = makeEntry(true, &TrayManager::onPanelAction);
    // setChecked sends toggled but not triggered, so onPanelAction does not run here.
    m_panelAction->setChecked(true);
    m_startAction = makeEntry(false, &TrayManager::onMenuCreateSession);
    m_joinAction = makeEntry(true, &TrayManager::onMenuJoinSession);
    m_schedulerAction = makeEntry(true, &TrayManager::onMenuScheduler);
    m_profileManagerAction = makeEntry(true, &TrayManager::onMenuProfileManager);
    m_accountAction = makeEntry(true, &TrayManager::onMenuAccountInformation);
    m_settingsAction = makeEntry(true, &TrayManager::onMenuSettings);
    m_exitAction = makeEntry(false, &TrayManager::onMenuExit);
    m_leaveAction = makeEntry(false, &TrayManager::onMenuLeaveSession);
    m_participantsAction = makeEntry(true, &TrayManager::onMenuSessionDetails);
    m_chatAction = makeEntry(true, &TrayManager::onMenuChat);
    m_applicationSelectionAction = makeEntry(true, &TrayManager::onMenuApplicationSelection);
    m_fileTransferAction = makeEntry(true, &TrayManager::onMenuFileTransfer);
    m_recordingAction = makeEntry(false, &TrayManager::onRecording);
    m_backMonitorAction = makeEntry(true, &TrayManager::onBackMonitor);
    m_pauseAction = makeEntry(true, &TrayManager::onMenuPauseSession);
    m_lockAction = makeEntry(true, &TrayManager::onMenuLockSession);
    m_endAction = makeEntry(false, &TrayManager::onMenuEndSession);
    m_cancelSwitchAction = makeEntry(false, &TrayManager::onMenuCancelSwitchPresenter);
    retranslate();
}

// Before createActions there is nothing to label; a language change at that time is made up for
// when createActions calls this.
void TrayManager::retranslate()
{
    if (!m_panelAction)
        return;
    m_panelAction->setText(tr("Panel"));
    m_startAction->setText(tr("Start Session"));
    m_joinAction->setText(tr("Join Session"));
    m_schedulerAction->setText(tr("Scheduler"));
    m_profileManagerAction->setText(tr("Profile Manager"));
    m_accountAction->setText(tr("Account Information"));
    m_settingsAction->setText(tr("Settings"));
    m_exitAction->setText(tr("Exit"));
    m_leaveAction->setText(tr("Quit Session"));
    m_participantsAction->setText(tr("Participant List"));
    m_chatAction->setText(tr("Chat"));
    m_applicationSelectionAction->setText(tr("Back Monitor"));
    m_fileTransferAction->setText(tr("File Transfer"));
    m_recordingAction->setText(tr("Recording"));
    m_backMonitorAction->setText(tr("Back Monitor"));
    m_pauseAction->setText(tr("Pause Transmission"));
    m_lockAction->setText(tr("Lock Session"));
    m_endAction->setText(tr("End Session"));
    m_cancelSwitchAction->setText(tr("Cancel Switch Presenter"));
    // The submenus and the Disable entry are not made by createActions, so each is tested on its
    // own.
    if (m_switchMenu)
        m_switchMenu->setTitle(tr("Switch Presenter"));
    if (m_giveControlMenu)
        m_giveControlMenu->setTitle(tr("Give Control"));
    if (m_disableAction)
        m_disableAction->setText(tr("Disable (Ctrl+F12)"));
    // Still null when createActions makes the first call; makeMenu then gives each menu its title.
    for (QMenu* menu : {m_idleMenu, m_viewerMenu, m_presenterMenu, m_waitingMenu})
        if (menu)
            menu->setTitle(productName());
}
