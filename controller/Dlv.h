// The session controller: owns the session layer and is the one object worker threads reach the
// GUI through. GUI thread unless an operation says otherwise.
//
// Construction builds the members in declaration order; the only thread started then is the
// file-send manager's, from the session communicator's constructor, and Dlv::instance is set
// before any member is built, so that thread never finds it null. init (once, from
// Application::init) starts the other workers; the exit thread or the destructor stops them.
//
// Workers report through postEvent (any thread); customEvent drains the queue on the GUI thread.
// A worker that needs proxy credentials blocks in requestProxyCredentials until the handler of
// event 61 has asked the user; exitApplication answers every such worker empty at once.
#pragma once

#include "controller/AeroManager.h"
#include "controller/AppExitThread.h"
#include "controller/ControllerEventQueue.h"
#include "controller/IControllerEventHandler.h"
#include "controller/LanguageEntry.h"
#include "controller/ProxyCredentialsRequest.h"
#include "controller/SessionInfo.h"
#include "controller/SessionSettingsMessage.h"
#include "controller/StopperThread.h"
#include "controller/WhiteboardOverlay.h"
#include "ui/mainwindow/BlinkingManager.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/TrayManager.h"

#include "base/LogFile.h"
#include "base/String.h"
#include "config/ApplicationSettings.h"
#include "config/AutoUpdate.h"
#include "config/CommThread.h"
#include "config/ConfigurationManager.h"
#include "config/ConnectionConfigurationList.h"
#include "config/DownloadManager.h"
#include "config/IConfigHost.h"
#include "config/SessionSettings.h"
#include "config/WelcomeInfo.h"
#include "screenshare/ColorManager.h"
#include "screenshare/CurtainManager.h"
#include "screenshare/ProviderCommunicator.h"
#include "screenshare/SessionRecorder.h"
#include "screenshare/ViewerCommunicator.h"
#include "screenshare/ViewerDlg.h"
#include "session/FileReceive.h"
#include "session/FileSend.h"
#include "session/SessionCommunicator.h"
#include "whiteboard/LayerHost.h"

#include <QColor>
#include <QImage>
#include <QLocale>
#include <QObject>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BackMonitorDialog;
class WaitingLoungeDialog;
class CaptureStruct;
class DesktopMonitor;
class QDialog;
class QLabel;
class QPainter;
class MainWindow;
class SessionInformationWidget;
class QWidget;

class Dlv : public QObject,
            public IControllerEventHandler,
            public IConfigHost,
            public IWebServiceRequesters,
            public CurtainManager::Controller,
            public CurtainManager::ViewerCount,
            public LayerHost {
    Q_OBJECT
public:
    // Sets Dlv::instance for the whole construction: the first member, so it is in place before
    // any member starts a thread, and the last one destroyed.
    class InstanceMark {
    public:
        explicit InstanceMark(Dlv* controller);
        ~InstanceMark();

    private:
        Dlv* m_controller;
    };

    Dlv();
    ~Dlv() override;

    // Any thread.
    static Dlv* instance();

    void init();
    void initCommunicators();
    // The exit thread's work, and the destructor's again: stops, with waiting, the session
    // communicator, both presenter channels, both viewer channels and the web-service thread, in
    // that order. Safe on threads already stopped or never started.
    void stopWorkerThreads();
    // Test hook, before construction: where the settings, connections and logs live instead of
    // the program's directory.
    static void setDataDirectoryForTests(const QString& directory);
    // Test hook: while set, postEvent and relayModuleMessage go to this queue instead, so that a
    // test reads what the listeners post before any handler acts on it.
    void setEventTapForTests(ControllerEventQueue* queue) { m_eventTap = queue; }

    void setMainWindow(MainWindow* window) { m_mainWindow = window; }
    MainWindow* mainWindow() const { return m_mainWindow; }
    Panel* panel(int id) const;
    void openPanel(int id) override;

    bool isPresenterInSession() const;
    bool isPresenterConnecting() const;
    bool isViewerInSession() const;
    bool isViewerConnecting() const;

    void startPanelBlinking(int id) override;
    void stopPanelBlinking(int id) override;
    void attendPanel(int id);
    static void centerWidget(QWidget* widget, bool horizontal, bool vertical);
    // Where centerWidget puts a widget of size, now at current, in the available area.
    static QPoint centredPosition(const QRect& area, const QSize& size, const QPoint& current, bool horizontal,
                                  bool vertical);
    // Session tools (DlvSessionTools.cpp).
    void startRecording(const QString& folder);
    // Finishes the recording; the connection log says where it went.
    void stopRecording();
    void toggleRecording();
    void prepareRecorder(const QByteArray& key);
    SessionRecorder& sessionRecorder() { return m_sessionRecorder; }
    // GUI thread sets (a null image removes the drawing); any thread copies (the presenter's
    // screen thread for every frame). The stored image shares nothing with the caller's.
    void setWhiteboardOverlay(const QImage& overlay) override;
    void whiteboardOverlay(QImage& out);
    static void drawPauseSign(QPainter* painter, int width, int height);
    // The text is shown as typed: markup in it is escaped.
    static void setBoldLabelText(QLabel* label, const QString& text);
    // False, and out (0, 0), for an index without a screen.
    static bool screenOffset(int index, QPoint& out);
    void updateWindowTitles();
    // The participant list panel (DlvSessionInformation.cpp): after a start (mode 0) or a join
    // (mode 1) it opens with the session's ID and password; clearing a session empties its role
    // boxes and its rows. Nothing without the panel.
    SessionInformationWidget* sessionInformationWidget() const;
    void showSessionInformation(int mode);
    void clearSessionInformationRoles();
    void clearSessionInformationRows();
    void showRemoteInputWaitMessage();

    // Starting and joining (DlvSessionStart.cpp). Start and join do nothing but clear the ended
    // flag while a session exists or is being set up. They take copies: clearing the previous
    // session empties the stored password a stored join would pass.
    void startSessionWithProfile(bool standard);
    void startSession(QString key, QString password, QString screenName, bool scheduled);
    // A key or password given wins over the stored options; empty ones are filled from them.
    void createSession(const QString& key, const QString& password, const QString& screenName, bool scheduled,
                       int direction);
    void startScheduledSession(const QString& key, const QString& password, const QString& screenName,
                               const QString& callInText);
    // The start panel's viewing-direction page with the start it is to complete.
    void askViewingDirection(const QString& key, const QString& password, const QString& screenName);
    void joinSession(QString key, QString password, QString screenName);
    void joinStoredSession();
    void readLaunchJoinParameters();
    // The same from the arguments given, argument 0 the program's own path.
    void readLaunchJoinParameters(const QStringList& arguments);
    bool hasAccountCredentials() const;
    bool hasAccountDisplayName() const;
    // Stores the text for a failure code as the join error text, which the failure handler takes.
    void showJoinError(int code, const char* serverText);
    void showStartError(int code);
    // A failed join's message under the join form's button, when the form exists.
    void showErrorInJoinForm(const QString& text);
    // The first-picture wait is over: a viewer still without a picture leaves with a failure.
    void onFirstPictureWaitOver();
    void startWithBuiltInAccount();
    // After a start refused for the account (code 6): offers the built-in account when one is
    // configured and starts with it on Yes (DlvAccount.cpp).
    void askForBuiltInAccount();
    // At start-up: the account panel's widget, whose account changes empty the session lists.
    void createAccountWidget();
    // The running program's account (DlvAccount.cpp). GUI thread; the web-service thread reads
    // it through currentAccount under the settings lock.
    QString accountUserName() const;
    QString accountPasswordDigest() const;
    QString accountDisplayName() const;
    void setAccountUserName(const QString& name);
    void setAccountPasswordDigest(const QString& digest);
    // Also the screen name of the next session.
    void setAccountDisplayName(const QString& name);
    // Back to no session; endText may be null.
    void clearSession(bool showEndNotification, const QString* endText);
    const QString& sessionKey() const { return m_sessionKey; }
    const QString& sessionPassword() const { return m_sessionPassword; }
    const QString& screenName() const { return m_screenName; }
    bool hasPendingLaunchJoin() const { return m_pendingLaunchJoin; }
    int initialViewingDirection() const { return m_initialViewingDirection; }
    bool isCreatedAsPresenter() const { return m_createdAsPresenter; }
    bool isAwaitingPresenter() const { return m_awaitingPresenter; }
    bool isAutomaticSession() const { return m_automaticSession; }
    ColorManager& colorManager() { return m_colorManager; }
    int pictureQuality() const { return m_pictureQuality.load(); }
    void setPictureQuality(int quality) { m_pictureQuality = quality; }

    // Participants and module messages (DlvParticipants.cpp).
    void announcePresenterIdentity();
    void changeScreenName(const QString& oldName, const QString& newName);
    void renameInChat(int participantId, const QString& name);
    void renameInFileTransfers(const QString& oldName, const QString& newName);
    // Any thread.
    void sendExtendedControl(uint8_t subType, int receiverId, const char* data, int length) override;
    // The item's compact text, without terminator.
    void sendExtendedControlXml(uint8_t subType, int receiverId, const XMLItem& item);
    void sendStatusSignal(int receiverId, int participantId, int status, int attention);
    // Module message 70 with the key combination's code to the presenter; none without one.
    void sendRemoteKey(int code);
    void sendParticipantName(int receiverId, int participantId, const QString& name, bool attention);
    void sendRemoteControlNotice(int receiverId, int controllerId, bool start);
    void sendParticipantColorTo(int receiverId, int participantId, const QColor& colour);
    // To every entry that is not an organizer; the participant itself only when included.
    void broadcastParticipantColor(int participantId, const QColor& colour, bool includeParticipant);
    void requestParticipantColor(const QColor& colour);
    void changeParticipantColor(const QColor& colour, int participantId);
    void sendCompanyLogo(int receiverId);
    void answerGroupChatQuery(int receiverId);
    // Whether viewers may chat with each other; the presenter answers queries with it.
    bool isGroupChatAllowed() const { return m_groupChatAllowed; }
    void setGroupChatAllowed(bool allowed) { m_groupChatAllowed = allowed; }
    // A received permission, handed to the chat widget when the chat panel can open (DlvChat.cpp).
    void applyGroupChatPermission(bool allowed);
    // A received line of module message 61, split and shown; an unsplittable one shown whole.
    void showChatLine(const QString& text);
    // The chat widget, when it exists: the own colour when id is the own one, emptied on leaving.
    void setChatOwnColor(int participantId, const QColor& colour);
    void clearChat();
    // When the chat widget exists: group chat allowed or not, and whether the organizer's
    // group-chat action may be used.
    void applyChatPermissions(bool allowed, bool actionEnabled);
    // The new presenter allows group chat and tells the chat's recipients.
    void allowGroupChat();
    // File transfer (DlvFileTransfer.cpp): cancels with one participant (-1: everyone) through the
    // file-transfer widget, which also drops the rows; the session layer alone without one.
    void cancelFileTransfers(int participantId);
    // The participant left: its transfers end, and the file-transfer panel says so.
    void participantLeftFileTransfers(int participantId);
    // Opens the file-transfer panel and lists the paths to send; nothing without the panel.
    void addFilesToSend(const QStringList& paths);
    // The last company logo an organizer sent; null before one.
    const QImage& sessionLogo() const { return m_sessionLogo; }
    // Forgets the session logo; the logo panel shows the own one again or closes.
    void restoreOwnLogo();
    SessionInfo& sessionInfo() { return m_sessionInfo; }

    // Presenter switching and the presenter's remote control (DlvPresenterSwitch.cpp).
    void requestSwitchPresenter(int participantId);
    void cancelSwitchPresenter();
    // The progress dialog is built on first show; closing deletes it, so each switch has a new one.
    void showSwitchProgress();
    void closeSwitchProgress();
    QDialog* switchProgressDialog() const { return m_switchProgressDialog; }
    // Quiet or silent: the release is not reported to the server.
    void becomeViewer(bool silent, bool quiet);
    void becomePresenter();
    void denyRemoteControl(int viewerId);
    // Only to a participant in the list.
    void grantRemoteControl(int participantId);
    // 0 none; 1 this client accepted to present; 2 with remote control for the requester.
    int switchMode() const { return m_switchMode; }
    // True from this client's acceptance to present until it presents, the switch is aborted or
    // another session starts: the server's 0x4C (event 35) makes a viewer present only meanwhile.
    bool presentingAccepted() const { return m_presentingAccepted; }
    int remoteControlGrantTarget() const { return m_remoteControlGrantTarget; }

    // Leaving and ending (DlvSessionEnd.cpp). They only send; the communicator's report of the
    // leave (event 4) clears the session.
    void leaveSession();
    void endSession();
    // A leave asked for (by the user, or when no presenter answers): a connect it cancels is no
    // connection failure to offer the proxy settings for, also one that a connection lost just
    // before the leave started.
    void leaveOnPurpose();
    // Test hook: called by leaveSession right before it leaves (not on the organizer's way).
    std::function<void()> beforeLeaveForTests;
    void disconnectViewer(int participantId);
    void passOrganizerRole(int participantId);
    void toggleSessionLock();
    void OnMenuPauseSession();
    void hideBackMonitor();
    // The shared-screen preview and the application-selection preview (DlvPreview.cpp). The
    // preview window listens to the curtain manager exactly while it is shown.
    void toggleBackMonitor();
    BackMonitorDialog* backMonitor() const { return m_backMonitor; }
    // After the pause state changed: both previews carry the pause sign from now on.
    void repaintPauseSigns();
    // What the previews show as paused: the own pause as presenter, else the presenter's.
    bool isPreviewPaused() const;
    QColor curtainColor() const { return m_curtainColor; }
    void setCurtainColor(const QColor& colour) { m_curtainColor = colour; }
    DesktopMonitor* screenProducer() const { return m_screenProducer; }
    // The waiting lounge (DlvLounge.cpp), built by init.
    WaitingLoungeDialog* waitingLounge() const { return m_waitingLounge; }
    // The join is no longer wanted: its cancel is then not reported as a failure.
    void clearJoinCancelIsFailure() { m_joinCancelIsFailure = false; }
    // The proxy settings after a failed connection (also IConfigHost's): true when the user
    // saved them.
    bool showConnectionFailureDialog() override;
    bool isEnded() const { return m_ended; }
    bool isProxyChanged() const { return m_proxyChanged; }
    // The settings panels' proxy edits: the next connection takes the stored proxy settings.
    void markProxySettingsChanged();
    const QString& endText() const { return m_endText; }
    void exitApplication();

    // Any thread; never blocks beyond the queue's short lock.
    void postEvent(int32_t type, int64_t argument1 = 0, int64_t argument2 = 0);
    // GUI thread: the oldest event or null; the caller frees it with releaseEvent.
    ControllerEvent* takeEvent();
    void releaseEvent(ControllerEvent* event);
    ControllerEventQueue& eventQueue() { return m_eventQueue; }
    // Session communicator thread (the listeners' onModuleMessage): the event of a received module
    // sub-type with a heap copy of its payload; false when the sub-type has no relay.
    bool relayModuleMessage(int subType, int senderId, const char* data, int length);

    // Worker thread (session listeners' proxy slots): blocks until the user answered, cancelled,
    // or the program exits. Each answer is cut to its capacity and followed by a zero, so each
    // buffer holds capacity + 1 bytes; a null domain asks for none.
    void requestProxyCredentials(const char* host, int port, int type, char* user, int userCapacity,
                                 char* password, int passwordCapacity, char* domain, int domainCapacity);

    // Any thread: one line to the connection log. Never given a secret.
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // "123456789" and "123-456-789" both give "123-456-789"; the argument takes the result too.
    static QString& formatSessionId(QString& text);
    static QString productName();
    static QString version();
    // Version, ".", build number.
    static QString fullVersion();
    // yymmdd of the date the build fixed.
    static QString buildNumber();
    // The client identification given to the session communicator: "Orvane 4.5 LIN [yymmdd]".
    QString clientDescription() const { return m_clientDescription; }

    static bool hasFileExtension(const QString& path);
    static QString decodeLaunchText(const String& item);

    void resetApplicationSelection();
    void cancelJoin();
    // The start panel's cancel on its starting page: no connection-failure notice follows.
    void cancelStart();
    // The start panel's page, when the panel exists (DlvStartPanel.cpp).
    void showStartPage(int page, bool activate);

    void openConnectionLog();
    void setConnectionLog(bool on);
    void readConnectionLogSetting();
    void checkForUpdates();
    // The settings panel's update button clears the done flag before it asks again.
    void clearUpdateCheckDone() { m_updateCheckDone = false; }
    void enableUpdateCheckButton() override;
    void reloadAccountCache();

    // Settings operations (DlvSettings.cpp).
    void sessionStartParameters(QString& key, QString& password, QString& screenName);
    // Documents (or home)/Records/.
    static QString defaultRecordingFolder();
    // The default folder, created when missing; its nearest existing parent when it cannot be.
    // made gets the folders it created, deepest first, for dropUnusedFolders.
    static QString proposedRecordingFolder(QStringList& made);
    // Removes the folders of made (deepest first) that stayed empty, up to the one chosen.
    static void dropUnusedFolders(const QStringList& made, const QString& chosen);
    void loadAutoSessionSettings();
    bool readAutoCreateSessionTime();
    bool readAutoJoinSessionTime();
    // The automatic create (join false) or join session as last read.
    void autoSession(bool join, int& time, QString& key, QString& password, QString& screenName) const;
    void setCallInfo(const QString& text) { m_callInText = text; }
    const QString& callInfo() const { return m_callInText; }
    void setPauseText(const QString& text);
    SessionSettings& sessionSettings() { return m_sessionSettings; }
    // Set at start-up, at a session's creation and end and when this client becomes presenter;
    // the presenter's session settings widget clears it when it reloads.
    bool isSessionSettingsChanged() const { return m_reloadSessionSettings; }
    void clearSessionSettingsChanged() { m_reloadSessionSettings = false; }
    void markSessionSettingsChanged() { m_reloadSessionSettings = true; }
    void applyAccountFeatures();
    // Any thread (also the web-service thread), under the settings lock. Null: the session
    // communicator's current configuration.
    void saveProxySettings(const ProxyInfo* configuration);
    void applyProxySettingsToCommunicators();
    void applySessionSettings();
    // A parsed 22 (changed settings) or 21 (a joining viewer's settings), on the GUI thread.
    void applyChangedSessionSettings();
    void applyViewerSessionSettings();
    // Into the controller's flags and the curtain manager's first five entries.
    void applyApplicationSelection(const ApplicationSelectionPreferences& shown);
    // From the resource list, or from a file given (tests); an unreadable one leaves none.
    void loadLanguages(const QString& path = QString());
    static Array<LanguageEntry, const LanguageEntry&> parseLanguages(const QByteArray& text);
    int languageCount() const { return m_languages.size(); }
    const LanguageEntry& language(int index) const { return m_languages[index]; }
    int defaultLanguageIndex() const;
    int currentLanguageIndex();
    int currentLanguage();
    void setLanguage(int index);
    void applyCurrentLanguage();
    // Test hook: the locale the default language follows instead of the system's.
    void setSystemLocaleForTests(const QLocale& locale) { m_systemLocale = locale; }

    bool isExitingFlag() const { return m_exiting.load(); }
    bool isPresenterRole() const { return m_presenterRole; }
    bool isViewerRole() const { return m_viewerRole; }
    // Test hook: the two role flags without a session.
    void setRolesForTests(bool presenter, bool viewer)
    {
        m_presenterRole = presenter;
        m_viewerRole = viewer;
    }

    SessionCommunicator& sessionCommunicator() { return m_sessionCommunicator; }
    ProviderCommunicator& providerCommunicator() { return m_providerCommunicator; }
    ViewerCommunicator& viewerCommunicator() { return m_viewerCommunicator; }
    ViewerDlg& viewerDlg() { return m_viewerDlg; }
    FileReceive& fileReceive() { return m_fileReceive; }
    FileSend& fileSend() { return m_fileSend; }
    CurtainManager& curtainManager() { return m_curtainManager; }
    BlinkingManager& blinkingManager() { return m_blinkingManager; }
    TrayManager& trayManager() { return m_trayManager; }
    CommThread& commThread() { return m_commThread; }
    AutoUpdate& autoUpdate() { return m_autoUpdate; }
    ConfigurationManager& configurationManager() { return m_configurationManager; }
    ConnectionConfigurationList& connectionConfigurations() { return m_connectionConfigurations; }
    AppExitThread& appExitThread() { return m_appExitThread; }
    LogFile& connectionLog() { return m_connectionLog; }
    // Null before init (DlvProfiles.cpp).
    class AccountRegistrationDialog* accountRegistrationDialog() const { return m_registrationDialog; }
    void createAccountRegistrationDialog();

    // IControllerEventHandler.
    void handleControllerEvent(ControllerEvent& event) override;
    void discardPayload(ControllerEvent& event) override;
    void afterControllerEvent() override;

    // IConfigHost.
    void log(const QString& line) override;
    void setOwnScreenName(const QString& name) override;
    void updateActionButtons() override;
    void notifySettingsChanged() override;
    void applyAccountBranding() override;
    bool isPanelOpen(int panelId) override;
    void closeAllPanels() override;
    void acceptLogin() override;
    void refuseLogin(bool answered) override;
    void reloadProfileManager() override;
    MessageAnswer askUser(MessageIcon icon, const QString& text, MessageButtons buttons) override;
    void queueProfileRequest(int type, int profileId, int64_t profileKey) override;
    void postWebServiceResult(WebServiceRequest* request, int result) override;
    bool isExiting() override { return m_exiting.load(); }
    void setBusyText(const QString& text) override;
    void currentAccount(QString& user, QString& digest) override;
    bool usesBuiltInAccount() override;
    void saveProxySettings(const ProxyInfo& configuration) override { saveProxySettings(&configuration); }
    void requestProxyCredentials(const QString& host, int port, int type, QString& user, QString& password,
                                 QString* domain) override;
    bool isMainWindowVisible() override;
    QString programVersion() override { return version(); }
    void quitApplication() override;
    QWidget* mainWindow() override;
    void closePanel(int panelId) override;
    QString loungePicturePath() override;
    void showLoungePicture() override;

    // IWebServiceRequesters.
    // The scheduler's list, then the start page's today list (DlvScheduler.cpp).
    void onReservationReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record) override;
    void onReservationFailed(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record,
                             int result) override;
    void enableStartAndJoin() override;
    void onDownload(int64_t tag, const ByteArray& bytes) override;
    void onDownloadFailed(int64_t tag, const ByteArray& bytes) override;
    void onRegistrationReply(const XMLItem& reply) override;
    void onRegistrationFailed() override;
    void onUpdateManifest(const XMLItem& manifest) override;
    void onUpdateCheckFailed(int result) override;

    // LayerHost, for the drawing layer (DlvWhiteboard.cpp); mainWindow, sendExtendedControl and
    // setWhiteboardOverlay serve it as they are.
    int ownParticipantId() override;
    int presenterParticipantId() override;
    bool isWhiteboardPanelOpen() override;
    bool isWhiteboardPanelAllowed() override;
    int presenterPicturePercent() override;
    int viewerPicturePercent() override;
    int capturedMonitor() override;
    bool monitorOffset(int monitor, QPoint& out) override { return screenOffset(monitor, out); }
    QWidget* viewerWindow() override;
    void setViewerWindowListener(ViewerDlg::IWindowEventsListener* listener) override;
    bool viewerStretchMode() override { return m_viewerDlg.stretchMode(); }
    bool viewerKeepAspect() override { return m_viewerDlg.keepAspect(); }
    QPoint viewerScrollOffset() override { return QPoint(m_viewerDlg.offsetX(), m_viewerDlg.offsetY()); }
    QSize viewerPictureSize() override;

    // CurtainManager::Controller and ViewerCount.
    bool hidesOwnWindows() override { return m_hideOwnWindows; }
    bool isPresenter() override { return m_presenterRole; }
    int sessionState() override { return m_sessionCommunicator.state(); }
    bool isViewerScreenPaused() override { return m_viewerCommunicator.isScreenPaused(); }
    // The curtain timer's pictures get the presenter's overlays as outgoing ones do, but leave
    // the curtain to the timer and the quality-change mark to the screen channel's pictures.
    void drawFrameOverlays(VideoFrame* frame, Array<QRect>* regions) override;
    // The part of the whiteboard drawing over the shared picture: the captured monitor's
    // rectangle (the desktop's when all are shared), in the drawing's coordinates. Under the
    // monitor-list lock; capturedOverlayArea takes it (any thread; empty without a monitor list).
    static QRect whiteboardOverlayArea(const CaptureStruct& monitors);
    static QRect capturedOverlayArea();
    int countViewers() override;

signals:
    void updateAllowedPanels();

public slots:
    void onTogglePanel();
    void onSendFileToPresenter();
    void onSendAltF4();
    void onClearScheduledSessionsList();
    void onQuitApplication();

protected:
    void customEvent(QEvent* event) override;

private:
    // The tray reads the session state it shows.
    friend class DlvTrayController;

    void onProxyCredentialsRequested();
    // Event 29 (DlvSessionEvents.cpp).
    void onSessionSettingsChanged(ControllerEvent& event);
    void takeSessionSettings(std::unique_ptr<SessionSettingsMessage> message);
    void onSessionCreated(ControllerEvent& event);
    void onSessionNotCreated(ControllerEvent& event);
    void onViewerAskPassword();
    void onViewerJoinFailed(ControllerEvent& event);
    void onViewerJoinSuccess();
    void onJoinCommunicationFailed();
    void onWaitingForPresenter();
    void onJoinCancelled();
    void onViewingStarted();
    void leaveAwaitingPresenter();
    // DlvParticipants.cpp.
    void notifyPanelsOfState();
    void sendModuleText(uint8_t subType, int receiverId, const QString& text);
    void onParticipantInactive(ControllerEvent& event);
    void onParticipantActive(ControllerEvent& event);
    void onViewerJoined(ControllerEvent& event);
    void onViewerLeft(ControllerEvent& event);
    void onPresenterInfo(ControllerEvent& event);
    void onBecomeOrganizer();
    void onOrganizerInfo(ControllerEvent& event);
    void onParticipantRenamed(ControllerEvent& event);
    void onStatusMessage(ControllerEvent& event);
    void onRemoteControlNotice(ControllerEvent& event);
    // The viewer's control channel: control given (41), taken away (42), refused (43).
    void onRemoteControlGiven();
    void onRemoteControlTaken();
    void onRemoteControlRefused();
    void onChatMessage(ControllerEvent& event);
    void onCallInfoReceived(ControllerEvent& event);
    bool applyParticipantColor(ControllerEvent& event, int& id, QColor& colour);
    void onParticipantColor(ControllerEvent& event);
    void onParticipantColorRequest(ControllerEvent& event);
    void onCompanyLogo(ControllerEvent& event);
    void onUrlPushed(ControllerEvent& event);
    // DlvPresenterSwitch.cpp.
    void onBecomePresenterDeclined();
    void onBecomePresenterAccepted();
    void onSwitchRoleReleased();
    void onSwitchCompleted();
    void onSwitchAborted();
    void onRequestSwitchProvider(ControllerEvent& event);
    void onRequestCancelSwitchProvider();
    void onWatchOrWatchControl(ControllerEvent& event);
    void onRemoteControlRequest(ControllerEvent& event);
    void onRemoteControlStopped();
    // The whiteboard panel's rights, objects and pointer acknowledgements (DlvWhiteboardPanel.cpp).
    void onDrawingAllowed();
    void onDrawingRevoked();
    void onWhiteboardObject(ControllerEvent& event);
    void onWhiteboardPointerAck();
    void clearDrawingRight();
    void updateWhiteboardParticipants();
    // Leaving, ending and the connection's reports (DlvSessionEnd.cpp).
    void onSessionEnded();
    void onSessionLeft(ControllerEvent& event);
    void onDisconnectedByPresenter();
    void onQuitRequested();
    void onJoinCancelledByUser();
    void onStartCancelledByUser();
    void onSessionReconnected();
    void onServerUnreachable();
    void onConnectionLostPresenter();
    void onConnectionLostViewer();
    void onSessionReconnectFailed(ControllerEvent& event);
    void onTestingConnection();
    void onTestingConnectionCompleted();
    void onTestingConnectionFailed();
    // Event 22 (DlvLounge.cpp): the lounge takes the description, then the waiting state.
    void onSessionDescription(ControllerEvent& event);
    // Event 117 (DlvPreview.cpp).
    void onPreviewFrame(ControllerEvent& event);
    // The scheduler's list asks again at once, when it exists (DlvScheduler.cpp).
    void forceSchedulerRefresh();

    InstanceMark m_instanceMark;

    std::atomic<int> m_pictureQuality{2};
    std::atomic<int> m_appliedPictureQuality{0};
    bool m_groupChatAllowed = true;
    // Before the credentials exchange, which posts to it.
    ControllerEventQueue m_eventQueue;
    std::atomic<ControllerEventQueue*> m_eventTap{nullptr};
    ProxyCredentialsRequest m_credentials;
    FileReceive m_fileReceive;
    FileSend m_fileSend;
    SessionInfo m_sessionInfo;
    int64_t m_joinStartTime = 0;
    WaitingLoungeDialog* m_waitingLounge = nullptr;
    ConnectionConfigurationList m_connectionConfigurations;
    // Written on the GUI thread; the presenter's frame filter reads the role on its screen thread.
    std::atomic<bool> m_viewerRole{false};
    std::atomic<bool> m_presenterRole{false};
    int m_switchMode = 0;
    bool m_presentingAccepted = false;
    int m_remoteControlGrantTarget = 0;
    bool m_ended = false;
    // Set once a presenter was announced in this session: the first announcement is silent.
    bool m_presenterAnnounced = false;
    int m_initialViewingDirection = 0;
    bool m_createdAsPresenter = false;
    int m_connectionDelay = 500;
    QString m_joinErrorText;
    QString m_endText;
    QString m_clientDescription;
    QString m_versionText;
    QString m_buildNumber;
    QString m_sessionKey;
    QString m_screenName;
    QString m_sessionPassword;
    QString m_callInText;
    QString m_pendingText;
    WelcomeInfo m_welcomeInfo;
    int m_autoCreateTime = 0;
    QString m_autoCreateKey, m_autoCreatePassword, m_autoCreateScreenName;
    int m_autoJoinTime = 0;
    QString m_autoJoinKey, m_autoJoinPassword, m_autoJoinScreenName;
    bool m_automaticSession = false;
    bool m_proxyChanged = false;
    QString m_accountUserName;
    QString m_accountPasswordDigest;
    QString m_accountDisplayName;
    MainWindow* m_mainWindow = nullptr;
    ColorManager m_colorManager;
    QColor m_color;
    bool m_reloadSessionSettings = true;
    // Settings for a newcomer that came before the notice of who the organizer is, the last of each
    // sender: another participant's cannot push the organizer's out.
    std::vector<std::unique_ptr<SessionSettingsMessage>> m_settingsAwaitingOrganizer;
    SessionSettings m_sessionSettings;
    AeroManager m_aeroManager;
    ApplicationSettings m_applicationSettings;
    ConfigurationManager m_configurationManager;
    TrayManager m_trayManager;
    bool m_hideDesktop = true;
    bool m_hideTaskbar = true;
    bool m_hideOwnWindows = true;
    bool m_showNewApplications = true;
    bool m_hideWallpaper = true;
    QColor m_curtainColor;
    // Wallpaper
    SessionCommunicator m_sessionCommunicator;
    ProviderCommunicator m_providerCommunicator;
    ViewerCommunicator m_viewerCommunicator;
    ViewerDlg m_viewerDlg;
    SessionRecorder m_sessionRecorder;
    CurtainManager m_curtainManager;
    CommThread m_commThread;
    StopperThread m_stopperThread;
    DesktopMonitor* m_screenProducer = nullptr;
    AutoUpdate m_autoUpdate;
    Array<LanguageEntry, const LanguageEntry&> m_languages;
    QTranslator m_translator;
    QLocale m_systemLocale = QLocale::system();
    int m_currentLanguage = -1;
    // The connection configurations, the WEB_PROXY_* settings, the proxy-changed flag and the
    // account texts, shared with the web-service thread.
    mutable std::mutex m_settingsLock;
    // The store's count of WEB_PROXY_* writes when this controller last took the proxy settings.
    uint64_t m_seenProxyWrites = 0;
    LogFile m_connectionLog;
    // ServiceManager
    DownloadManager m_downloadManager;
    BlinkingManager m_blinkingManager{this};
    QImage m_sessionLogo;
    // The preview window and the never shown widget that is its Qt parent.
    BackMonitorDialog* m_backMonitor = nullptr;
    QWidget* m_backMonitorParent = nullptr;
    class BalloonEventFilter* m_balloonFilter = nullptr;
    bool m_awaitingPresenter = false;
    bool m_joinCancelIsFailure = true;
    // Runs from a viewer's join until the presenter's first picture: a session without a
    // presenter (ended, say) sends none, and the join would wait for ever. Its failure text is
    // shown once the leave it makes has been reported.
    QTimer m_firstPictureWait;
    QString m_firstPictureFailure;
    bool m_updateCheckDone = false;
    // The waiting flag, counted: overlapping waits keep it set until the last ends.
    std::atomic<int> m_waitingCount{0};
    // Owned by the main window's central widget.
    class WaitingDialog* m_waitingDialog = nullptr;
    WhiteboardOverlay m_whiteboardOverlay;
    AppExitThread m_appExitThread;
    std::atomic<bool> m_exiting{false};
    bool m_pendingLaunchJoin = false;
    // The proxy question on show, so that Exit can withdraw it.
    QDialog* m_proxyDialog = nullptr;
    // The questions on show, so that a withdrawn request can close them; the switch's progress.
    QDialog* m_becomePresenterDialog = nullptr;
    QDialog* m_remoteControlDialog = nullptr;
    QDialog* m_switchProgressDialog = nullptr;
    // The registration dialog under its parentless holder, from init to the end (DlvProfiles.cpp).
    std::unique_ptr<QWidget> m_registrationHolder;
    class AccountRegistrationDialog* m_registrationDialog = nullptr;
};
