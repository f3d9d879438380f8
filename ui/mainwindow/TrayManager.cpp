#include "ui/mainwindow/TrayManager.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/BackMonitorDialog.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/WaitingDialog.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationWidget.h"
#include "ui/panels/SessionToolbarPanel.h"

#include "config/SessionSettings.h"
#include "config/SettingsKeys.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QTextDocument>

#include <atomic>
#include <ctime>

namespace {

std::atomic<TrayManager*> s_instance{nullptr};

const char IDLE_ICON[] = ":/images/tray/dlv_icon.png";

QString productName()
{
    return QCoreApplication::translate("QObject", "Orvane");
}

// A tooltip is shown as rich text when it looks like it; names in it must show as typed.
QString plainTooltip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

// The main window's panel of that id; none without a main window.
Panel* findPanel(int panelId)
{
    MainWindow* window = MainWindow::instance();
    return window ? window->panelList().findById(panelId) : nullptr;
}

SessionToolbarPanel* sessionToolbar()
{
    return static_cast<SessionToolbarPanel*>(findPanel(SESSION_TOOLBAR_PANEL));
}

bool isRecordingState(int state)
{
    return state == 1 || state == 2 || state == 4;
}

}  // namespace

// The tray's view of the running controller.
class DlvTrayController : public TrayManager::Controller {
public:
    Dlv& d() { return *Dlv::instance(); }

    bool presenterRole() override { return d().m_presenterRole; }
    bool viewerRole() override { return d().m_viewerRole; }
    int sessionState() override { return d().m_sessionCommunicator.state(); }
    bool organizer() override { return d().m_sessionCommunicator.organizer.load(); }
    int sessionMode() override
    {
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
        if (SessionInformationWidget* w = d().sessionInformationWidget())
            w->setRemoteControlIcon(participantId, on);
    }
    void setAutomaticSession() override { d().m_automaticSession = true; }
    void startAutomaticCreate() override
    {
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

TrayManager::TrayManager(Controller* controller) : m_controller(controller)
{
    if (!m_controller) {
        m_ownController = std::make_unique<DlvTrayController>();
        m_controller = m_ownController.get();
    }
    m_popup = new PopupFrame(nullptr, Qt::ToolTip);
    m_popupWindowId = m_popup->winId();
    m_switchMapper = new QSignalMapper(this);
    connect(m_switchMapper, &QSignalMapper::mappedInt, this, &TrayManager::onMenuSwitchPresenter);
    m_giveControlMapper = new QSignalMapper(this);
    connect(m_giveControlMapper, &QSignalMapper::mappedInt, this, &TrayManager::onMenuRemoteControl);
    s_instance.store(this);
}

TrayManager::~TrayManager()
{
    TrayManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
    if (WaitingDialog* overlay = WaitingDialog::instance())
        overlay->setTrayMenuHooks({}, {});
    // The icon goes first: it must not be left holding a deleted menu.
    delete m_tray;
    m_tray = nullptr;
    delete m_idleMenu;
    delete m_viewerMenu;
    delete m_presenterMenu;
    delete m_waitingMenu;
    delete m_switchMenu;
    delete m_giveControlMenu;
    delete m_popup;
}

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
    createActions();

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

    m_waitingMenu = makeMenu(false);
    m_waitingMenu->addAction(m_panelAction);
    m_waitingMenu->addAction(m_exitAction);

    m_currentMenu = m_idleMenu;
    m_tray->setContextMenu(m_idleMenu);

    if (WaitingDialog* overlay = WaitingDialog::instance())
        overlay->setTrayMenuHooks([this] { installWaitingMenu(); }, [this] { installCurrentMenu(); });
}

QMenu* TrayManager::makeMenu(bool translucent)
{
    auto* menu = new QMenu;
    menu->setTitle(productName());
    if (translucent)
        menu->setWindowOpacity(0.99999);
    return menu;
}

QAction* TrayManager::makeEntry(bool checkable, void (TrayManager::*slot)())
{
    auto* action = new QAction(this);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void TrayManager::createActions()
{
    m_panelAction = makeEntry(true, &TrayManager::onPanelAction);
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
    if (m_switchMenu)
        m_switchMenu->setTitle(tr("Switch Presenter"));
    if (m_giveControlMenu)
        m_giveControlMenu->setTitle(tr("Give Control"));
    if (m_disableAction)
        m_disableAction->setText(tr("Disable (Ctrl+F12)"));
    for (QMenu* menu : {m_idleMenu, m_viewerMenu, m_presenterMenu, m_waitingMenu})
        if (menu)
            menu->setTitle(productName());
}

// ---- States ----

bool TrayManager::inSession()
{
    const int s = m_controller->sessionState();
    return s == 1 || s == 6;
}

bool TrayManager::connecting()
{
    const int s = m_controller->sessionState();
    return s >= 2 && s <= 5;
}

void TrayManager::customizeMenu()
{
    if (!m_tray)
        return;
    if (WaitingDialog::isWaiting()) {
        installWaitingMenu();
        return;
    }
    Controller& c = *m_controller;
    const bool presenter = c.presenterRole();
    const bool viewer = c.viewerRole();
    m_currentMenu = m_idleMenu;

    alignPanelEntry(m_applicationSelectionAction, APPLICATION_SELECTION_PANEL);
    alignPanelEntry(m_chatAction, CHAT_PANEL);
    alignPanelEntry(m_fileTransferAction, FILE_TRANSFER_PANEL);
    alignPanelEntry(m_schedulerAction, SCHEDULER_PANEL);
    alignPanelEntry(m_participantsAction, SESSION_INFORMATION_PANEL);
    alignPanelEntry(m_profileManagerAction, PROFILE_MANAGER_PANEL);
    alignPanelEntry(m_accountAction, ACCOUNT_INFORMATION_PANEL);
    alignPanelEntry(m_joinAction, JOIN_SESSION_PANEL);
    alignPanelEntry(m_settingsAction, settingsPanelId());

    const SessionSettings& settings = c.sessionSettings();
    const UserFeatures& user = settings.userFeatures();
    m_recordingAction->setVisible(user.recording() && (presenter ? settings.presenterFeatures().recording()
                                                                 : settings.viewerFeatures().recording()));
    updateRecordingState();
    updateBackMonitorState();
    m_pauseAction->setVisible(presenter && user.pauseEnabled());
    m_lockAction->setVisible(presenter && user.lockSessionEnabled());
    m_pauseAction->setChecked(c.paused());
    m_lockAction->setChecked(c.sessionLocked());

    if ((presenter || c.organizer()) && inSession()) {
        updateGiveControlMenu();
        updateSwitchPresenterMenu();
        m_currentMenu = m_presenterMenu;
    } else if (presenter && connecting()) {
        m_startAction->setEnabled(false);
        m_joinAction->setEnabled(false);
        m_exitAction->setEnabled(false);
        m_currentMenu = m_idleMenu;
    } else if (viewer && (inSession() || connecting())) {
        m_recordingAction->setEnabled(!c.awaitingPresenter());
        m_currentMenu = m_viewerMenu;
    } else {
        m_startAction->setEnabled(true);
        m_joinAction->setEnabled(true);
        // A start-up request that ends during the exit rebuilds the menu: Exit stays off.
        m_exitAction->setEnabled(!c.exiting());
        m_currentMenu = m_idleMenu;
    }
    m_tray->setContextMenu(m_currentMenu);
}

void TrayManager::alignPanelEntry(QAction* entry, int panelId)
{
    Panel* panel = findPanel(panelId);
    entry->setVisible(!panel || panel->isEnabled());
    entry->setChecked(panel && panel->isOpen());
}

int TrayManager::settingsPanelId()
{
    if (m_controller->sessionMode() == NO_SESSION)
        return SETTINGS_PANEL;
    return m_controller->viewerRole() ? SETTINGS_PANEL_VIEWER : SESSION_SETTINGS_PANEL;
}

void TrayManager::installWaitingMenu()
{
    if (m_tray)
        m_tray->setContextMenu(m_waitingMenu);
}

void TrayManager::installCurrentMenu()
{
    // The state may have changed during the wait, when customizeMenu kept the waiting menu: the
    // menu is chosen again rather than the one from before the wait.
    customizeMenu();
}

void TrayManager::setPanelChecked(bool checked)
{
    if (m_panelAction)
        m_panelAction->setChecked(checked);
}

void TrayManager::updateState()
{
    if (!m_tray)
        return;
    Controller& c = *m_controller;
    c.log("setAppropriateIconAndTooltip");
    m_tray->stopBlinking();
    QString icon = IDLE_ICON;
    QString tip;
    QString sessionId = c.sessionKey();
    Dlv::formatSessionId(sessionId);
    ParticipantList* list = ParticipantList::instance();
    const bool presenter = c.presenterRole();
    const bool viewer = c.viewerRole();
    const bool presenterInSession = presenter && inSession();

    if (viewer && connecting()) {
        icon = ":/images/tray/ti_viewer.png";
        tip = productName();
    } else if (viewer) {
        icon = ":/images/tray/ti_viewer.png";
        ParticipantInfo* host = list->presenter();
        tip = tr("Presenter Name: <presenter_name>\nYour Name: <screen_name>\nSession ID: <session_id>");
        tip.replace("<presenter_name>", host ? host->name : QString());
        tip.replace("<screen_name>", c.screenName());
        tip.replace("<session_id>", sessionId);
    } else if (presenter && connecting()) {
        icon = ":/images/tray/ti_connecting.png";
        const int s = c.sessionState();
        tip = s == 4 || s == 5 ? tr("<app_name> is reconnecting.") : tr("<app_name> is creating a session.");
        tip.replace("<app_name>", productName());
        m_tray->startBlinking(icon);
    } else if (!presenterInSession) {
        tip = productName();
    } else {
        const int viewers = list->countViewers();
        icon = viewers >= 1 ? ":/images/tray/ti_viewers.png" : ":/images/tray/ti_active.png";
        QString passwordText;
        if (!c.sessionPassword().isEmpty()) {
            passwordText = tr("Password: <session_password>");
            passwordText.replace("<session_password>", c.sessionPassword());
        }
        tip = tr("Session ID: <session_key> <session_password_text>\nParticipants: <viewers_count>");
        tip.replace("<session_key>", sessionId);
        tip.replace("<session_password_text>", passwordText);
        tip.replace("<viewers_count>", QString::number(viewers));

        if (c.remoteControlHolder() != 0) {
            icon = ":/images/tray/ti_remote_control.png";
            if (ParticipantInfo* holder = list->findById(remoteControlParticipantId())) {
                tip = tr("Remote keyboard and mouse control by <viewer_name>.\nPress Ctrl + F12 to regain keyboard and "
                         "mouse control.");
                tip.replace("<viewer_name>", holder->name);
            }
        }
        if (c.pendingSwitchTarget() != 0) {
            icon = ":/images/tray/ti_switching_presenter.png";
            m_tray->startBlinking(icon);
            tip = tr("Switching presenter to <viewer_name>.");
            tip.replace("<viewer_name>", list->switchTarget.name);
        } else if (c.paused()) {
            m_tray->startBlinking(icon);
        }
    }
    m_tray->setToolTip(plainTooltip(tip));
    m_tray->setIconFile(icon);
}

void TrayManager::showMessage(const QString& text)
{
    if (text.isEmpty())
        return;
    Controller& c = *m_controller;
    const SessionSettings& settings = c.sessionSettings();
    if (c.presenterRole() && !settings.presenterFeatures().notifications())
        return;
    if (c.viewerRole() && !settings.viewerFeatures().notifications())
        return;
    m_popup->moveToCorner();
    m_popup->messageLabel()->setText(text);
    emit m_popup->hideTimed(POPUP_MS);
}

void TrayManager::updateRecordingState()
{
    const bool recording = isRecordingState(m_controller->recorderState());
    if (m_recordingAction)
        m_recordingAction->setIcon(recording ? QIcon(":/images/session_toolbar/recorder_on.png") : QIcon());
    if (SessionToolbarPanel* toolbar = sessionToolbar())
        toolbar->setRecording(recording);
}

void TrayManager::updateLockState()
{
    if (SessionToolbarPanel* toolbar = sessionToolbar())
        toolbar->setLocked(m_controller->sessionLocked());
}

void TrayManager::updateBackMonitorState()
{
    if (!m_backMonitorAction)
        return;
    const bool presenter = m_controller->presenterRole();
    m_backMonitorAction->setVisible(presenter);
    if (!m_controller->hasBackMonitor())
        return;
    if (presenter) {
        m_backMonitorAction->setChecked(m_controller->backMonitorShown());
    } else {
        m_backMonitorAction->setChecked(false);
        m_controller->hideBackMonitor();
    }
}

// ---- Submenus ----

void TrayManager::ensureGiveControlMenu()
{
    if (m_giveControlMenu)
        return;
    m_giveControlMenu = new QMenu;
    m_giveControlMenu->setTitle(tr("Give Control"));
    m_giveControlMenu->setWindowOpacity(0.99999);
    if (m_presenterMenu)
        m_presenterMenu->insertMenu(m_participantsBar, m_giveControlMenu);
}

int TrayManager::remoteControlParticipantId()
{
    if (m_controller->presenterRole())
        return m_controller->remoteControlHolder();
    ParticipantInfo* holder = ParticipantList::instance()->remoteController();
    return holder ? holder->id : 0;
}

void TrayManager::updateGiveControlMenu()
{
    ensureGiveControlMenu();
    ParticipantList* list = ParticipantList::instance();
    const int n = list->count();
    const bool rcAllowed = m_controller->sessionSettings().userFeatures().remoteControlEnabled();
    const bool presenter = m_controller->presenterRole();
    const bool organizer = m_controller->organizer();
    m_giveControlMenu->clear();
    m_disableAction = nullptr;

    const int holder = remoteControlParticipantId();
    if (holder == -1 || holder > 0) {
        m_disableAction = new QAction(tr("Disable (Ctrl+F12)"), m_giveControlMenu);
        connect(m_disableAction, &QAction::triggered, this, &TrayManager::callMenuStopRemoteControl);
        m_disableAction->setVisible(false);
        m_disableAction->setEnabled(true);
        m_giveControlMenu->addAction(m_disableAction);
        if (n > 0)
            m_giveControlMenu->addSeparator();
    }
    if (n <= 1)
        return;
    ParticipantInfo* host = list->presenter();
    for (int i = 0; i < n; ++i) {
        ParticipantInfo* p = list->at(i);
        if (!p || p == host)
            continue;
        auto* entry = new QAction(p->name, m_giveControlMenu);
        bool enabled = false;
        if (presenter)
            enabled = p->isOrganizer || (p->active && p->canRemoteControl && rcAllowed);
        else if (organizer)
            enabled = p->isOrganizer;
        entry->setEnabled(enabled);
        // Keyed by id: a join or leave before the choice must not move the choice to another.
        connect(entry, &QAction::triggered, m_giveControlMapper, qOverload<>(&QSignalMapper::map));
        m_giveControlMapper->setMapping(entry, p->id);
        entry->setData(p->id);
        if (p->id == holder) {
            entry->setCheckable(true);
            entry->setChecked(true);
            if (m_disableAction)
                m_disableAction->setVisible(enabled);
        }
        m_giveControlMenu->addAction(entry);
    }
}

void TrayManager::updateSwitchPresenterMenu()
{
    ensureGiveControlMenu();
    if (!m_switchMenu) {
        m_switchMenu = new QMenu;
        m_switchMenu->setTitle(tr("Switch Presenter"));
        m_switchMenu->setWindowOpacity(0.99999);
    }
    const UserFeatures& user = m_controller->sessionSettings().userFeatures();
    const bool switchAllowed = user.switchPresenterEnabled();
    m_giveControlMenu->menuAction()->setVisible(user.remoteControlEnabled());
    m_switchMenu->menuAction()->setVisible(switchAllowed);
    m_cancelSwitchAction->setVisible(switchAllowed);

    QAction* giveControl = m_giveControlMenu->menuAction();
    if (m_controller->pendingSwitchTarget() != 0) {
        if (m_presenterMenu) {
            m_presenterMenu->removeAction(m_switchMenu->menuAction());
            m_presenterMenu->insertAction(giveControl, m_cancelSwitchAction);
        }
        giveControl->setEnabled(false);
        return;
    }
    if (m_presenterMenu) {
        m_presenterMenu->removeAction(m_cancelSwitchAction);
        m_presenterMenu->insertAction(giveControl, m_switchMenu->menuAction());
    }
    giveControl->setEnabled(true);

    m_switchMenu->clear();
    ParticipantList* list = ParticipantList::instance();
    const int n = list->count();
    ParticipantInfo* host = list->presenter();
    bool added = false;
    for (int i = 0; i < n; ++i) {
        ParticipantInfo* p = list->at(i);
        if (!p || p == host || p->name.isEmpty())
            continue;
        auto* entry = new QAction(p->name, m_switchMenu);
        entry->setVisible(switchAllowed);
        entry->setEnabled(n > 1 && (p->isOrganizer || (p->canPresenter && p->active)));
        connect(entry, &QAction::triggered, m_switchMapper, qOverload<>(&QSignalMapper::map));
        m_switchMapper->setMapping(entry, p->id);
        entry->setData(p->id);
        m_switchMenu->addAction(entry);
        added = true;
    }
    if (!added) {
        QAction* none = m_switchMenu->addAction(host ? host->name : tr("«no viewers»"));
        none->setEnabled(false);
    }
}

QMenu* TrayManager::createGiveControlMenu()
{
    updateGiveControlMenu();
    MainWindow* window = MainWindow::instance();
    auto* menu = new QMenu(window ? window->centralWidget() : nullptr);
    menu->addActions(m_giveControlMenu->actions());
    return menu;
}

QMenu* TrayManager::createSwitchPresenterMenu()
{
    MainWindow* window = MainWindow::instance();
    auto* menu = new QMenu(window ? window->centralWidget() : nullptr);
    if (m_controller->pendingSwitchTarget() != 0) {
        menu->addAction(m_cancelSwitchAction);
        return menu;
    }
    updateSwitchPresenterMenu();
    menu->addActions(m_switchMenu->actions());
    return menu;
}

// ---- Remote control ----

void TrayManager::sendRemoteControlNotices(int holderId, bool start)
{
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        m_controller->sendRemoteControlNotice(list->at(i)->id, holderId, start);
}

void TrayManager::startRemoteControl(const ParticipantInfo& participant)
{
    const int id = participant.id;
    const QString name = participant.name;
    m_controller->log(QString("startRemoteControl, viewer_id: %1").arg(id));
    const int previous = remoteControlParticipantId();
    m_controller->grantRemoteControl(id);
    QString text = tr("<viewer_name>\nhas remote control.\nPress Ctrl + F12 to regain keyboard and mouse control.");
    text.replace("<viewer_name>", name);
    showMessage(text);
    ParticipantList* list = ParticipantList::instance();
    list->setRemoteControl(id, true);
    if (previous != 0) {
        list->setRemoteControl(previous, false);
        sendRemoteControlNotices(previous, false);
    }
    m_controller->setRemoteControlIcon(previous, false);
    m_controller->setRemoteControlIcon(id, true);
    sendRemoteControlNotices(id, true);
    updateState();
}

void TrayManager::onMenuStopRemoteControl(int participantId)
{
    m_controller->log("OnStopRemoteControl");
    m_controller->stopRemoteControl(m_controller->presenterRole());
    showMessage(tr("Remote keyboard and mouse control disabled."));
    updateState();
    ParticipantList::instance()->setRemoteControl(participantId, false);
    m_controller->setRemoteControlIcon(participantId, false);
    sendRemoteControlNotices(participantId, false);
}

void TrayManager::callMenuStopRemoteControl()
{
    const int holder = remoteControlParticipantId();
    if (holder != 0)
        onMenuStopRemoteControl(holder);
}

void TrayManager::onMenuRemoteControl(int participantId)
{
    const bool presenter = m_controller->presenterRole();
    if (!presenter && !m_controller->organizer())
        return;
    ParticipantList* list = ParticipantList::instance();
    ParticipantInfo* chosen = list->findById(participantId);
    if (!chosen)
        return;
    if (chosen->id == remoteControlParticipantId()) {
        onMenuStopRemoteControl(chosen->id);
        return;
    }
    ParticipantInfo* host = list->presenter();
    if (!host)
        return;
    if (presenter)
        startRemoteControl(*chosen);
    else if (chosen != host)
        m_controller->sendRemoteControlRequest(host->id);
}

void TrayManager::onMenuSwitchPresenter(int participantId)
{
    m_controller->log("OnSwitchPresenter");
    if (m_controller->viewerRole() && !m_controller->organizer())
        return;
    ParticipantList* list = ParticipantList::instance();
    ParticipantInfo* chosen = list->findById(participantId);
    if (!chosen || chosen == list->presenter())
        return;
    m_controller->requestSwitchPresenter(chosen->id);
}

void TrayManager::onMenuCancelSwitchPresenter()
{
    m_controller->log("OnCancelSwitchPresenter");
    ParticipantList::instance()->switchTarget = ParticipantInfo();
    m_controller->cancelSwitchPresenter();
}

// ---- Panels and the main window ----

void TrayManager::togglePanel(QAction* entry, int panelId, bool closesOthers)
{
    MainWindow* window = MainWindow::instance();
    Panel* panel = window ? window->panelList().findById(panelId) : nullptr;
    if (!panel)
        return;
    const bool wasOpen = panel->isOpen();
    entry->setChecked(!wasOpen);
    if (closesOthers && m_controller->sessionMode() == NO_SESSION)
        window->closeAllPanels();
    if (!wasOpen)
        panel->open();
    else if (panel->isRolledUp())
        panel->unroll();
    else
        panel->close();
}

void TrayManager::toggleMainWindow()
{
    MainWindow* window = MainWindow::instance();
    if (!window)
        return;
    WaitingDialog* overlay = WaitingDialog::instance();
    if (window->isVisible() && !window->isMinimized()) {
        if (window->isMainWindowObscured()) {
            window->bringToFront();
            return;
        }
        window->hideWindow();
        setPanelChecked(false);
        if (overlay && overlay->isVisible())
            emit overlay->hideWaitingDialog();
        return;
    }
    setPanelChecked(true);
    window->bringToFront();
    if (overlay && WaitingDialog::isWaiting())
        overlay->setTextAndShow(QString());
}

void TrayManager::trayIconActivated(QSystemTrayIcon::ActivationReason)
{
    customizeMenu();
}

void TrayManager::onPanelAction()
{
    toggleMainWindow();
}

void TrayManager::onMenuJoinSession()
{
    m_controller->log("OnMenuJoinSession");
    togglePanel(m_joinAction, JOIN_SESSION_PANEL, true);
    updateState();
    m_controller->clearPresenterRole();
}

void TrayManager::onMenuCreateSession()
{
    if (MainWindow* window = MainWindow::instance())
        window->closeAllPanels();
    m_controller->startStandardSession();
}

void TrayManager::onMenuAccountInformation()
{
    togglePanel(m_accountAction, ACCOUNT_INFORMATION_PANEL, true);
}

void TrayManager::onMenuProfileManager()
{
    togglePanel(m_profileManagerAction, PROFILE_MANAGER_PANEL, true);
}

void TrayManager::onMenuScheduler()
{
    togglePanel(m_schedulerAction, SCHEDULER_PANEL, true);
}

void TrayManager::onMenuSettings()
{
    togglePanel(m_settingsAction, settingsPanelId(), true);
}

void TrayManager::onMenuChat()
{
    togglePanel(m_chatAction, CHAT_PANEL, false);
}

void TrayManager::onMenuFileTransfer()
{
    togglePanel(m_fileTransferAction, FILE_TRANSFER_PANEL, false);
}

void TrayManager::onMenuApplicationSelection()
{
    togglePanel(m_applicationSelectionAction, APPLICATION_SELECTION_PANEL, false);
}

void TrayManager::onMenuSessionDetails()
{
    togglePanel(m_participantsAction, SESSION_INFORMATION_PANEL, false);
}

void TrayManager::onMenuExit()
{
    m_exitAction->setEnabled(false);
    m_controller->exitApplication();
}

void TrayManager::onMenuLeaveSession()
{
    m_controller->clearJoinCancelIsFailure();
    m_controller->leaveSession();
}

void TrayManager::onMenuEndSession()
{
    MainWindow* window = MainWindow::instance();
    if (window)
        window->closeAllPanels();
    if (window && window->isMinimized())
        toggleMainWindow();
    ParticipantList::instance()->switchTarget = ParticipantInfo();
    m_controller->endSession();
}

void TrayManager::onMenuPauseSession()
{
    m_controller->pauseSession();
    m_pauseAction->setChecked(m_controller->paused());
}

void TrayManager::onMenuLockSession()
{
    m_controller->toggleSessionLock();
}

void TrayManager::onRecording()
{
    if (isRecordingState(m_controller->recorderState()))
        m_controller->stopRecording();
    else
        m_controller->startRecording();
    updateRecordingState();
}

void TrayManager::onBackMonitor()
{
    m_controller->toggleBackMonitor();
    // The entry checked itself as it was clicked; the window decides.
    if (m_backMonitorAction)
        m_backMonitorAction->setChecked(m_controller->backMonitorShown());
}
