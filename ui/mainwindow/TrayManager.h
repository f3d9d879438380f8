// Everything the user sees in the system tray: the icon (DLVTray) with its icon and tooltip for the
// session state, four context menus of which one is installed at a time (idle, viewer, presenter,
// waiting), the "Switch Presenter" and "Give Control" submenus built from the participant list,
// and the notification popup. Its menu slots forward the user's choices to the controller and to
// the main window's panels.
//
// A member of the controller; createTrayIcon (from the controller's init) builds the icon, the
// entries and the menus. GUI thread only: other threads reach it through controller events.
// What it reads of the session and what it asks the controller to do goes through Controller;
// without one it serves the running controller (Dlv::instance).
#pragma once

#include <QObject>
#include <QPointer>
#include <QSignalMapper>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>

class DLVTray;
class PopupFrame;
class ParticipantInfo;
class QAction;
class QMenu;
class SessionSettings;

class TrayManager : public QObject {
    Q_OBJECT
public:
    static constexpr int POPUP_MS = 4000;

    // The session state the tray shows and the operations its menus and tick start.
    class Controller {
    public:
        virtual ~Controller() = default;
        virtual bool presenterRole() = 0;
        virtual bool viewerRole() = 0;
        // The session communicator's state: 1 or 6 in session, 2 to 5 connecting.
        virtual int sessionState() = 0;
        virtual bool organizer() = 0;
        // The application's session mode: 0 none, 1 presenting, 2 viewing.
        virtual int sessionMode() = 0;
        virtual const SessionSettings& sessionSettings() = 0;
        virtual bool awaitingPresenter() = 0;
        virtual bool paused() = 0;
        virtual bool sessionLocked() = 0;
        virtual int recorderState() = 0;
        // The presenter's control channel: who holds remote control, 0 for nobody.
        virtual int remoteControlHolder() = 0;
        // The participant asked to become presenter, 0 for none.
        virtual int pendingSwitchTarget() = 0;
        virtual QString sessionKey() = 0;
        virtual QString screenName() = 0;
        virtual QString sessionPassword() = 0;
        // Seconds since the epoch; 0 or less for no limit.
        virtual int64_t expiryTime() = 0;
        virtual int64_t now() = 0;
        virtual bool profilesLoaded() = 0;
        // The program is ending: its threads are being stopped.
        virtual bool exiting() = 0;
        // The TIME of the automatic create or join, read again; 0 or less for none.
        virtual int autoCreateTime() = 0;
        virtual int autoJoinTime() = 0;

        virtual void log(const QString& line) = 0;
        virtual void exitApplication() = 0;
        virtual void leaveSession() = 0;
        virtual void endSession() = 0;
        // The default profile made the selected one, then a session with the standard profile.
        virtual void startStandardSession() = 0;
        virtual void clearPresenterRole() = 0;
        virtual void clearJoinCancelIsFailure() = 0;
        virtual void pauseSession() = 0;
        virtual void toggleSessionLock() = 0;
        virtual void startRecording() = 0;
        virtual void stopRecording() = 0;
        virtual void toggleBackMonitor() = 0;
        // The presenter's preview window: whether there is one, whether it shows; hiding it.
        virtual bool hasBackMonitor() = 0;
        virtual bool backMonitorShown() = 0;
        virtual void hideBackMonitor() = 0;
        virtual void requestSwitchPresenter(int participantId) = 0;
        virtual void cancelSwitchPresenter() = 0;
        virtual void grantRemoteControl(int participantId) = 0;
        // By the role: the presenter's control channel or the viewer's side stops it.
        virtual void stopRemoteControl(bool presenter) = 0;
        // An organizer who is not presenting asks the presenter to give control.
        virtual void sendRemoteControlRequest(int presenterId) = 0;
        virtual void sendRemoteControlNotice(int receiverId, int holderId, bool start) = 0;
        virtual void setRemoteControlIcon(int participantId, bool on) = 0;
        virtual void setAutomaticSession() = 0;
        virtual void startAutomaticCreate() = 0;
        virtual void startAutomaticJoin() = 0;
    };

    explicit TrayManager(Controller* controller = nullptr);
    ~TrayManager() override;

    // The one tray manager while it exists (the main window reaches it so); null when none.
    static TrayManager* instance();
    Controller& controller() { return *m_controller; }

    void createTrayIcon();
    void retranslate();
    void updateState();
    void showMessage(const QString& text);
    void updateRecordingState();
    void updateLockState();
    void updateBackMonitorState();
    void updateGiveControlMenu();
    void updateSwitchPresenterMenu();
    // New menus holding the submenu's entries, parented to the main window's central widget; the
    // caller owns them.
    QMenu* createGiveControlMenu();
    QMenu* createSwitchPresenterMenu();
    int remoteControlParticipantId();
    void startRemoteControl(const ParticipantInfo& participant);
    WId popupWindowId() const { return m_popupWindowId; }
    void toggleMainWindow();

    // What the main window and the busy overlay switch.
    void setPanelChecked(bool checked);
    void installWaitingMenu();
    void installCurrentMenu();

    DLVTray* trayIcon() const { return m_tray; }
    PopupFrame* popup() const { return m_popup; }
    // Test hooks: the four menus and the two submenus (null until built).
    QMenu* idleMenu() const { return m_idleMenu; }
    QMenu* viewerMenu() const { return m_viewerMenu; }
    QMenu* presenterMenu() const { return m_presenterMenu; }
    QMenu* waitingMenu() const { return m_waitingMenu; }
    QMenu* switchPresenterMenu() const { return m_switchMenu; }
    QMenu* giveControlMenu() const { return m_giveControlMenu; }

public slots:
    void customizeMenu();
    void onMenuStopRemoteControl(int participantId);
    void callMenuStopRemoteControl();

private slots:
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void onPanelAction();
    void onMenuJoinSession();
    void onMenuCreateSession();
    void onMenuAccountInformation();
    void onMenuProfileManager();
    void onMenuScheduler();
    void onMenuSettings();
    void onMenuExit();
    void onMenuLeaveSession();
    void onMenuChat();
    void onMenuFileTransfer();
    void onMenuApplicationSelection();
    void onMenuSessionDetails();
    void onMenuEndSession();
    void onMenuPauseSession();
    void onMenuSwitchPresenter(int participantId);
    void onMenuCancelSwitchPresenter();
    void onMenuRemoteControl(int participantId);
    void onMenuLockSession();
    void onRecording();
    void onBackMonitor();

private:
    void createActions();
    QAction* makeEntry(bool checkable, void (TrayManager::*slot)());
    QMenu* makeMenu(bool translucent);
    void togglePanel(QAction* entry, int panelId, bool closesOthers);
    int settingsPanelId();
    void alignPanelEntry(QAction* entry, int panelId);
    void ensureGiveControlMenu();
    void sendRemoteControlNotices(int holderId, bool start);
    bool inSession();
    bool connecting();

    std::unique_ptr<Controller> m_ownController;
    Controller* m_controller;
    DLVTray* m_tray = nullptr;
    PopupFrame* m_popup;
    WId m_popupWindowId = 0;
    QMenu* m_idleMenu = nullptr;
    QMenu* m_viewerMenu = nullptr;
    QMenu* m_presenterMenu = nullptr;
    QMenu* m_waitingMenu = nullptr;
    QMenu* m_currentMenu = nullptr;
    QMenu* m_switchMenu = nullptr;
    QMenu* m_giveControlMenu = nullptr;
    // The presenter menu's bar after "Participant List" and the submenus.
    QAction* m_participantsBar = nullptr;
    QSignalMapper* m_switchMapper;
    QSignalMapper* m_giveControlMapper;

    QAction* m_panelAction = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_joinAction = nullptr;
    QAction* m_schedulerAction = nullptr;
    QAction* m_profileManagerAction = nullptr;
    QAction* m_accountAction = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_leaveAction = nullptr;
    QAction* m_participantsAction = nullptr;
    QAction* m_chatAction = nullptr;
    QAction* m_applicationSelectionAction = nullptr;
    QAction* m_fileTransferAction = nullptr;
    QAction* m_recordingAction = nullptr;
    QAction* m_backMonitorAction = nullptr;
    QAction* m_pauseAction = nullptr;
    QAction* m_lockAction = nullptr;
    QAction* m_endAction = nullptr;
    QAction* m_cancelSwitchAction = nullptr;
    QPointer<QAction> m_disableAction;
};
