/*
 * Owns the client's communicators, worker threads and helper windows, and connects them with the
 * event queue, the settings store and the GUI. The constructor links the objects, and init then
 * starts the threads and creates the windows. Workers report through postEvent or
 * relayModuleMessage, and handleControllerEvent passes the events on to the session handlers on
 * the GUI thread. To end the program, exitApplication leaves the stopping to m_appExitThread,
 * whose signal brings onQuitApplication to end the event loop. The destructor stops the workers
 * before it takes apart what they use.
 */
#include "controller/Dlv.h"

#include "controller/Application.h"
#include "controller/ProviderEventListener.h"
#include "controller/StartUpText.h"
#include "controller/ViewerEventListener.h"
#include "ui/mainwindow/BackMonitorDialog.h"
#include "ui/mainwindow/BalloonEventFilter.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ProxyAuthenticationRequestDialog.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/mainwindow/WaitingDialog.h"
#include "ui/mainwindow/WaitingLoungeDialog.h"
#include "ui/panels/CompanyLogoWidget.h"
#include "ui/panels/JoinSessionPanel.h"
#include "ui/settings/StartSessionPanel.h"
#include "ui/panels/ParticipantInfo.h"
#include "ui/panels/ParticipantList.h"

#include "config/DataDirectory.h"
#include "screenshare/DesktopDetector.h"
#include "config/SettingsKeys.h"
#include "screenshare/DesktopMonitor.h"
#include "screenshare/PresenterMessages.h"
#include "screenshare/ViewerClickPointer.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstring>

#include <cstdarg>
#include <memory>

using namespace SettingsKeys;

namespace {

// Atomic, so that instance() may be called from other threads while a controller comes or goes.
std::atomic<Dlv*> s_instance{nullptr};
QString s_dataDirectoryOverride;

QString dataDirectory()
{
    // The constructor passes this directory to the configuration manager, so an override has to be
    // set before the controller is created.
    if (!s_dataDirectoryOverride.isEmpty())
        return s_dataDirectoryOverride;
    return DataDirectory::resolve(QCoreApplication::applicationDirPath());
}

const char VERSION_TEXT[] = "4.5";
const char PLATFORM_CODE[] = "LIN";

} // namespace

Dlv::InstanceMark::InstanceMark(Dlv* controller) : m_controller(controller)
{
    // The mark is a member, so the pointer is published before the constructor's body runs.
    s_instance.store(controller);
}

Dlv::InstanceMark::~InstanceMark()
{
    Dlv* expected = m_controller;
    // Clears the pointer if it still names this controller; one created later that has registered
    // itself stays registered.
    s_instance.compare_exchange_strong(expected, nullptr);
}

void Dlv::setDataDirectoryForTests(const QString& directory)
{
    s_dataDirectoryOverride = directory;
}

namespace {

// Program-wide, outliving the controller: the communicators may still call them while it stops.
ProviderEventListener& presenterListener()
{
    static ProviderEventListener listener;
    return listener;
}

ViewerEventListener& viewerListener()
{
    static ViewerEventListener listener;
    return listener;
}

} // namespace

Dlv::Dlv()
    : m_instanceMark(this),
      m_eventQueue(*this),
      m_credentials(m_eventQueue),
      m_colorManager(),
      m_configurationManager(dataDirectory()),
      m_curtainManager(this, this, &m_providerCommunicator),
      m_commThread(m_configurationManager, m_connectionConfigurations),
      m_autoUpdate(m_commThread),
      m_downloadManager(m_commThread, m_configurationManager),
      m_appExitThread(*this)
{
    // Everything the settings store and the web-service thread ask goes to this controller from
    // now on; no worker but the file sender runs yet.
    IConfigHost::setInstance(this);
    // Given before init starts the web-service thread, so the thread finds its requester from the
    // beginning.
    m_commThread.setRequesters(this);
    m_sessionRecorder.setProviderCommunicator(&m_providerCommunicator);
    m_sessionRecorder.setViewerCommunicator(&m_viewerCommunicator);

    // Lounge, back monitor, balloon filter and busy overlay start out absent; the main window
    // is set by Application::init.
    m_mainWindow = nullptr;

    // Paired with releaseInstance in the destructor, which runs if this returned a producer.
    m_screenProducer = DesktopMonitor::instance(true);
    m_joinCancelIsFailure = true;
    m_awaitingPresenter = false;
    m_updateCheckDone = false;
    m_waitingCount = 0;
    // The dialog class keeps the address of this member, so the destructor has to withdraw it.
    WaitingDialog::setWaitingCount(&m_waitingCount);
    m_exiting = false;
    m_pendingLaunchJoin = false;
    m_providerCommunicator.setScreenProducer(m_screenProducer);
    m_providerCommunicator.controlChannel.clicks.setColorManager(&m_colorManager);

    m_providerCommunicator.controlChannel.clicks.setColors(QColor(46, 91, 148), QColor(80, 105, 138),
                                                           QColor(250, 252, 253), QColor(239, 243, 249));
    m_balloonFilter = new BalloonEventFilter;
    BalloonEventFilter::setInstance(m_balloonFilter);
    BalloonTooltip::setSettingsStore(&m_configurationManager);

    connect(&m_viewerDlg, &ViewerDlg::sendFileToPresenter, this, &Dlv::onSendFileToPresenter);
    connect(&m_viewerDlg, &ViewerDlg::sendAltF4ToPresenter, this, &Dlv::onSendAltF4);
    connect(&m_viewerDlg, &ViewerDlg::togglePanel, this, &Dlv::onTogglePanel);
    connect(&m_appExitThread, &AppExitThread::quitApplication, this, &Dlv::onQuitApplication);
    // One timeout per start: onFirstPictureWaitOver does not repeat until the timer is started
    // again.
    m_firstPictureWait.setSingleShot(true);
    connect(&m_firstPictureWait, &QTimer::timeout, this, &Dlv::onFirstPictureWaitOver);
}

Dlv::~Dlv()
{
    // Detached first, so the viewer window no longer uses the communicator whose threads are
    // stopped below.
    m_viewerDlg.setCommunicator(nullptr);
    // A worker still waiting for the user would hold up its stop.
    m_credentials.cancelAll();
    closeSwitchProgress();
    // Questions still on show have no parent to take them along.
    delete m_becomePresenterDialog;
    delete m_remoteControlDialog;
    // The exit thread works on the same workers and holds a reference to this controller, so it
    // must have finished before they are stopped here and the members go.
    if (m_appExitThread.isRunning())
        m_appExitThread.wait();
    // After a normal exit the workers have been stopped once already, so their stop methods must
    // accept a second call.
    stopWorkerThreads();
    m_stopperThread.wait();
    // The connection log goes before the communicators, whose destructors still write to it,
    // and the listeners outlive the controller.
    m_sessionCommunicator.logger = nullptr;
    m_providerCommunicator.setLog(nullptr);
    m_viewerCommunicator.log = nullptr;
    viewerListener().setLog(nullptr);
    presenterListener().setLog(nullptr);
    WaitingDialog::setWaitingCount(nullptr);
    delete m_waitingLounge;
    m_waitingLounge = nullptr;
    // Taken off the curtain manager's list while the pointer is still good; deleting the parent
    // below takes the dialog along.
    m_curtainManager.removeListener(m_backMonitor);
    delete m_backMonitorParent;
    m_backMonitor = nullptr;
    m_backMonitorParent = nullptr;
    BalloonTooltip::setSettingsStore(nullptr);
    delete m_balloonFilter;
    m_balloonFilter = nullptr;
    // The communicator lets go of the producer before the shared instance is released.
    m_providerCommunicator.setScreenProducer(nullptr);
    if (m_screenProducer)
        DesktopMonitor::releaseInstance();
    m_screenProducer = nullptr;
    m_commThread.setRequesters(nullptr);
    // Another controller may have made itself the host since; its registration is left alone.
    if (&IConfigHost::instance() == static_cast<IConfigHost*>(this))
        IConfigHost::setInstance(nullptr);
}

Dlv* Dlv::instance()
{
    // Null before the first controller is built and after the registered one is gone, so callers
    // have to check.
    return s_instance.load();
}

void Dlv::stopWorkerThreads()
{
    m_sessionCommunicator.stop(true);
    m_providerCommunicator.controlChannel.stop(true);
    m_providerCommunicator.screenChannel.stop(true);
    m_viewerCommunicator.stopThreads(true);
    m_commThread.stop(true);
}

void Dlv::init()
{
    loadAutoSessionSettings();
    initCommunicators();

    m_commThread.initialize();
    m_downloadManager.loadSettings();
    m_configurationManager.loadUserDefaults();
    m_connectionConfigurations.setDefaultFilePath(
        QDir::fromNativeSeparators(m_configurationManager.applicationDirectory()).toLocal8Bit().constData());
    reloadAccountCache();

    // The controller can run without a main window. There is then no waiting dialog, and the logo
    // connection further down is skipped.
    if (m_mainWindow) {
        m_waitingDialog = new WaitingDialog(m_mainWindow->centralWidget());
        WaitingDialog::setInstance(m_waitingDialog);
    }
    // Started after reloadAccountCache has filled the account copies that the web-service thread
    // fetches through currentAccount.
    m_commThread.start();

    m_trayManager.createTrayIcon();
    m_trayManager.trayIcon()->show();
    m_waitingLounge = new WaitingLoungeDialog(nullptr);
    m_waitingLounge->hide();
    // A parentless holder for the dialog; the destructor deletes this widget and clears both
    // pointers.
    m_backMonitorParent = new QWidget;
    m_backMonitor = new BackMonitorDialog(m_backMonitorParent);
    m_backMonitor->hide();
    createAccountRegistrationDialog();

    readConnectionLogSetting();
    loadLanguages();
    applyCurrentLanguage();

    m_providerCommunicator.setPauseText(m_configurationManager.pauseText());
    if (m_mainWindow)
        m_mainWindow->setMinimizeMode(false);

    // Connects when the window, the panel and a widget of the expected class all exist, and
    // otherwise goes on without the logo. The queued connection delivers the picture from the
    // event loop and not from inside the download manager's emit.
    if (m_mainWindow)
        if (Panel* logo = panel(COMPANY_LOGO_PANEL))
            if (auto* widget = qobject_cast<CompanyLogoWidget*>(logo->createWidget(m_mainWindow->centralWidget())))
                connect(&m_downloadManager, &DownloadManager::companyLogoReady, widget,
                        &CompanyLogoWidget::onCompanyLogoReady, Qt::QueuedConnection);

    m_connectionConfigurations.load();
    m_configurationManager.loadProfiles();

    m_reloadSessionSettings = true;
    m_viewerRole = false;
    m_presenterRole = false;
    m_switchMode = 0;
    m_presentingAccepted = false;
    m_remoteControlGrantTarget = 0;
    m_ended = false;
    m_initialViewingDirection = 0;
    m_createdAsPresenter = false;
    m_connectionDelay = 500;
    m_pictureQuality = 2;
    m_appliedPictureQuality = 0;
    m_joinStartTime = 0;
    m_groupChatAllowed = true;
    m_callInText.clear();

    // Also resets the curtain manager, so hide flags, curtain colour and manager start from the
    // same state.
    resetApplicationSelection();
    m_stopperThread.start();

    createAccountWidget();

    readLaunchJoinParameters();
    checkForUpdates();
}

void Dlv::initCommunicators()
{
    m_versionText = version();
    m_buildNumber = buildNumber();
    // Gives product, version, platform and build in one line. With an untranslated name and build
    // number N it reads "Orvane 4.5 LIN [N]".
    m_clientDescription = productName() + " " + m_versionText + " " + PLATFORM_CODE + " [" + m_buildNumber + "]";

    m_sessionCommunicator.initialize();
    m_sessionCommunicator.applicationId = String(m_clientDescription.toLocal8Bit().constData());
    m_sessionCommunicator.setFileSendListener(&m_fileSend);
    m_sessionCommunicator.setFileReceiveListener(&m_fileReceive);
    m_sessionCommunicator.logger = &m_connectionLog;
    m_sessionCommunicator.tunnelUrl =
        String(m_configurationManager.readString(TCP_HTTP_URL, QString()).toLocal8Bit().constData());
    // Without a primary screen the rectangle is null and both sizes come out as 0.
    m_sessionCommunicator.screenSize = [](int& width, int& height) {
        QScreen* screen = QGuiApplication::primaryScreen();
        QRect area = screen ? screen->geometry() : QRect();
        width = area.width();
        height = area.height();
    };
    // Started after its identity, listeners, log and screen-size callback are set, so that the
    // thread does not meet them half filled.
    m_sessionCommunicator.start();

    m_providerCommunicator.setLog(&m_connectionLog);

    m_viewerDlg.setWindowIcons(QPixmap(":/images/viewer_48x48.png"), QPixmap(":/images/viewer_16x16.png"));
    m_viewerDlg.setDefaultCursor(QImage(":/images/default_cursor.png"));
    m_viewerDlg.setDisconnectedPixmap(QPixmap(":/images/disconnected.png"));
    m_viewerDlg.hide();

    m_viewerCommunicator.log = &m_connectionLog;
    viewerListener().setLog(&m_connectionLog);
    m_viewerCommunicator.setEventListener(&viewerListener());
    m_viewerCommunicator.setViewerView(&m_viewerDlg);
    // The log, listener and view are in place before the viewer threads start and may call them.
    m_viewerCommunicator.startThreads();

    log("applySessionSettings");
    m_providerCommunicator.setViewerPointerAllowed(m_sessionSettings.viewerFeatures().pointer());
    ProviderEventListener& presenter = presenterListener();
    presenter.setCommunicator(&m_providerCommunicator);
    presenter.setLog(&m_connectionLog);
    // These callbacks capture the controller, while the listener is a static object that outlives
    // it. The provider channels must therefore be stopped before the controller goes, as the
    // destructor does.
    ProviderEventListener::FrameSources sources;
    sources.curtain = &m_curtainManager;
    sources.welcome = &m_welcomeInfo;
    sources.presenterInSession = [this] { return isPresenterInSession(); };
    sources.whiteboardOverlay = [this] {
        QImage copy;
        whiteboardOverlay(copy);
        return copy;
    };
    sources.overlayArea = [] { return capturedOverlayArea(); };
    sources.pictureQuality = [this] { return m_pictureQuality.load(); };
    sources.sameDesktop = [] { return DesktopDetector::isUsingSameDesktop(); };
    presenter.setFrameSources(sources);
    // Set before both provider channels start below, so their first callbacks already find a
    // listener with its frame sources.
    m_providerCommunicator.setEventListener(&presenter);

    m_providerCommunicator.controlChannel.initialize();
    m_providerCommunicator.controlChannel.start();
    m_providerCommunicator.screenChannel.initialize();
    m_providerCommunicator.screenChannel.start();

    m_providerCommunicator.controlChannel.clicks.setPointerPixmap(QPixmap(":/images/viewer_arrow.png"));
}

// ---- Queue ----

void Dlv::postEvent(int32_t type, int64_t argument1, int64_t argument2)
{
    // While a tap is set, events go to that queue and not to the controller's own, so they do not
    // reach handleControllerEvent through m_eventQueue.
    ControllerEventQueue* tap = m_eventTap.load();
    (tap ? *tap : m_eventQueue).postEvent(type, argument1, argument2);
}

bool Dlv::relayModuleMessage(int subType, int senderId, const char* data, int length)
{
    // Follows the same tap as postEvent, so relayed messages and posted events end up in one queue
    // and keep their order.
    ControllerEventQueue* tap = m_eventTap.load();
    return (tap ? *tap : m_eventQueue).relayModuleMessage(subType, senderId, data, length);
}

ControllerEvent* Dlv::takeEvent()
{
    // Reads the controller's own queue even while a tap is set, unlike the two posting methods.
    return m_eventQueue.takeEvent();
}

void Dlv::releaseEvent(ControllerEvent* event)
{
    m_eventQueue.releaseEvent(event);
}

void Dlv::customEvent(QEvent* event)
{
    // A wake posted to the controller itself drains the same queue.
    QCoreApplication::sendEvent(&m_eventQueue, event);
}

// Runs on the GUI thread for one event at a time. Handlers that receive the event may take its
// payload; what they leave is freed by the queue after this returns or throws.
void Dlv::handleControllerEvent(ControllerEvent& event)
{
    switch (event.type) {
    case EVENT_PROXY_CREDENTIALS_REQUESTED:
        onProxyCredentialsRequested();
        break;
    case EVENT_SESSION_SETTINGS_CHANGED:
        onSessionSettingsChanged(event);
        break;
    case EVENT_PRESENTER_GUI_WORK:
        // takeObject empties the event's slot, so the queue will not pass the same object to
        // discardPayload afterwards. The communicator has to dispose of it.
        m_providerCommunicator.handleGuiEvent((int)event.argument1, event.takeObject());
        break;
    case EVENT_WEB_SERVICE_RESULT:
        // Ownership of the request passes to the web-service code here; the event's slot is zero
        // from now on.
        m_commThread.dispatchResponse(static_cast<WebServiceRequest*>(event.takeObject()), (int)event.argument2);
        break;
    case EVENT_SESSION_LOCKED:
        m_sessionCommunicator.sessionLocked = true;
        break;
    case EVENT_SESSION_UNLOCKED:
        m_sessionCommunicator.sessionLocked = false;
        break;
    case EVENT_SESSION_TIME_LIMIT:
        m_sessionInfo.setTimeLimit((int)event.argument1, (int)event.argument2);
        break;
    case EVENT_SESSION_CREATED: onSessionCreated(event); break;
    case EVENT_SESSION_NOT_CREATED: onSessionNotCreated(event); break;
    case EVENT_VIEWER_ASK_PASSWORD: onViewerAskPassword(); break;
    case EVENT_VIEWER_JOIN_FAILED: onViewerJoinFailed(event); break;
    case EVENT_VIEWER_JOIN_SUCCESS: onViewerJoinSuccess(); break;
    case EVENT_JOIN_COMMUNICATION_FAILED: onJoinCommunicationFailed(); break;
    case EVENT_WAITING_FOR_PRESENTER: onSessionDescription(event); break;
    case EVENT_JOIN_CANCELLED: onJoinCancelled(); break;
    case EVENT_VIEWING_STARTED: onViewingStarted(); break;
    // The code sits in the low word of the 64-bit argument.
    case EVENT_START_ERROR: showStartError(ControllerEvent::lowWord(event.argument1)); break;
    case EVENT_PARTICIPANT_INACTIVE: onParticipantInactive(event); break;
    case EVENT_PARTICIPANT_ACTIVE: onParticipantActive(event); break;
    case EVENT_VIEWER_JOINED: onViewerJoined(event); break;
    case EVENT_VIEWER_LEFT: onViewerLeft(event); break;
    case EVENT_PRESENTER_INFO: onPresenterInfo(event); break;
    case EVENT_BECOME_ORGANIZER: onBecomeOrganizer(); break;
    case EVENT_ORGANIZER_INFO: onOrganizerInfo(event); break;
    case EVENT_PARTICIPANT_RENAMED: onParticipantRenamed(event); break;
    case EVENT_STATUS_MESSAGE: onStatusMessage(event); break;
    case EVENT_CHAT_MESSAGE: onChatMessage(event); break;
    case EVENT_GROUP_CHAT_ALLOWED: applyGroupChatPermission(true); break;
    case EVENT_GROUP_CHAT_NOT_ALLOWED: applyGroupChatPermission(false); break;
    case EVENT_GROUP_CHAT_QUERY: answerGroupChatQuery(int(event.argument1)); break;
    case EVENT_CALL_INFO: onCallInfoReceived(event); break;
    case EVENT_PARTICIPANT_COLOR: onParticipantColor(event); break;
    case EVENT_PARTICIPANT_COLOR_REQUEST: onParticipantColorRequest(event); break;
    case EVENT_COMPANY_LOGO: onCompanyLogo(event); break;
    case EVENT_URL_PUSHED: onUrlPushed(event); break;
    case EVENT_REMOTE_CONTROL_NOTICE: onRemoteControlNotice(event); break;
    case EVENT_REMOTE_CONTROL_GIVEN: onRemoteControlGiven(); break;
    case EVENT_REMOTE_CONTROL_TAKEN: onRemoteControlTaken(); break;
    case EVENT_REMOTE_CONTROL_REFUSED: onRemoteControlRefused(); break;
    case EVENT_REMOTE_CONTROL_STOPPED: onRemoteControlStopped(); break;
    case EVENT_REMOTE_CONTROL_REQUEST: onRemoteControlRequest(event); break;
    case EVENT_BECOME_VIEWER: becomeViewer(false, false); break;
    case EVENT_BECOME_PRESENTER: becomePresenter(); break;
    case EVENT_SWITCH_ROLE_RELEASED: onSwitchRoleReleased(); break;
    case EVENT_SWITCH_COMPLETED: onSwitchCompleted(); break;
    case EVENT_SWITCH_ABORTED: onSwitchAborted(); break;
    case EVENT_REQUEST_SWITCH_PROVIDER: onRequestSwitchProvider(event); break;
    case EVENT_REQUEST_CANCEL_SWITCH_PROVIDER: onRequestCancelSwitchProvider(); break;
    case EVENT_BECOME_PRESENTER_ACCEPTED: onBecomePresenterAccepted(); break;
    case EVENT_BECOME_PRESENTER_DECLINED: onBecomePresenterDeclined(); break;
    case EVENT_WATCH_OR_WATCH_CONTROL: onWatchOrWatchControl(event); break;
    case EVENT_DRAWING_ALLOWED: onDrawingAllowed(); break;
    case EVENT_DRAWING_REVOKED: onDrawingRevoked(); break;
    case EVENT_WHITEBOARD_OBJECT: onWhiteboardObject(event); break;
    case EVENT_WHITEBOARD_POINTER_ACK: onWhiteboardPointerAck(); break;
    case EVENT_SESSION_ENDED: onSessionEnded(); break;
    case EVENT_SESSION_LEFT: onSessionLeft(event); break;
    case EVENT_DISCONNECTED_BY_PRESENTER: onDisconnectedByPresenter(); break;
    case EVENT_QUIT_REQUESTED: onQuitRequested(); break;
    case EVENT_JOIN_CANCELLED_BY_USER: onJoinCancelledByUser(); break;
    case EVENT_START_CANCELLED_BY_USER: onStartCancelledByUser(); break;
    case EVENT_SESSION_RECONNECTED: onSessionReconnected(); break;
    case EVENT_SERVER_UNREACHABLE: onServerUnreachable(); break;
    case EVENT_CONNECTION_LOST_PRESENTER: onConnectionLostPresenter(); break;
    case EVENT_CONNECTION_LOST_VIEWER: onConnectionLostViewer(); break;
    case EVENT_SESSION_RECONNECT_FAILED: onSessionReconnectFailed(event); break;
    case EVENT_TESTING_CONNECTION: onTestingConnection(); break;
    case EVENT_TESTING_CONNECTION_COMPLETED: onTestingConnectionCompleted(); break;
    case EVENT_TESTING_CONNECTION_FAILED: onTestingConnectionFailed(); break;
    case EVENT_PREVIEW_FRAME: onPreviewFrame(event); break;
    default:
        // The session handlers come with their own work; the queue frees the payload.
        break;
    }
}

// Called by the queue's releaseEvent for the two payload kinds whose concrete types the queue does
// not know. The switch picks the type so that the right destructor runs.
void Dlv::discardPayload(ControllerEvent& event)
{
    switch (ControllerEvent::payloadKind(event.type)) {
    case ControllerEvent::PAYLOAD_PRESENTER: {
        // Argument 1 tells which object argument 2 points to; the pointer itself comes back
        // untyped.
        const int type = (int)event.argument1;
        void* object = event.takeObject();
        if (type == ProviderCommunicator::GUI_VIEWER_CLICK)
            delete static_cast<ProviderCommunicator::ViewerClick*>(object);
        else if (type == ProviderCommunicator::GUI_DELETE_POINTER)
            delete static_cast<ViewerClickPointer*>(object);
        break;
    }
    case ControllerEvent::PAYLOAD_PARTICIPANT:
        // Events 13 and 14 arrive as soon as a session runs, handled or not.
        delete static_cast<ParticipantInfo*>(event.takeObject());
        break;
    default:
        break;
    }
}

void Dlv::afterControllerEvent()
{
    m_curtainManager.onControllerEvent();
}

// ---- Proxy credentials ----

void Dlv::requestProxyCredentials(const char* host, int port, int type, char* user, int userCapacity,
                                  char* password, int passwordCapacity, char* domain, int domainCapacity)
{
    // Called from a worker, which is held in ask until the GUI thread has answered or cancelAll
    // withdraws the question. The answer is written into the caller's buffers within the given
    // capacities.
    m_credentials.ask(host, port, type, user, userCapacity, password, passwordCapacity, domain, domainCapacity);
}

void Dlv::requestProxyCredentials(const QString& host, int port, int type, QString& user, QString& password,
                                  QString* domain)
{
    // The last argument says whether a domain is wanted, so the dialog can leave it out for
    // callers that pass no domain pointer.
    ProxyCredentialsRequest::Answer answer = m_credentials.ask(host, port, type, domain != nullptr);
    user = QString::fromUtf8(answer.user.c_str());
    password = QString::fromUtf8(answer.password.c_str());
    if (domain)
        *domain = QString::fromUtf8(answer.domain.c_str());
    // Wiped once the strings are converted, so that this copy of the password does not linger in
    // memory; the caller's strings remain.
    answer.wipe();
}

void Dlv::onProxyCredentialsRequested()
{
    ProxyCredentialsRequest::Question question;
    // The question may have been withdrawn between the post and this call; there is then nobody to
    // answer.
    if (!m_credentials.currentQuestion(question))
        return;
    const QString proxyLine = QStringLiteral("%1 : %2").arg(question.host).arg(question.port);
    ProxyAuthenticationRequestDialog dialog(nullptr, proxyLine, question.type, question.withDomain);
    dialog.setWindowOpacity(0.99);
    centerWidget(&dialog, true, true);
    // Published while exec runs its nested event loop, so that exitApplication can reject the
    // dialog from inside that loop.
    m_proxyDialog = &dialog;
    // Once the exit has begun the dialog is not shown and the question counts as refused.
    const int result = m_exiting ? QDialog::Rejected : dialog.exec();
    m_proxyDialog = nullptr;
    if (result != QDialog::Accepted && m_mainWindow)
        m_mainWindow->closeAllPanels();
    // Sent after a refusal too, because the worker waits until its question is settled. The ticket
    // ties the answer to the question that was shown.
    m_credentials.answer(question.ticket, dialog.m_editProxyUsername->text(), dialog.m_editProxyPassword->text(),
                         dialog.m_editDomain->text());
    dialog.m_editProxyPassword->clear();
}

// ---- Accessors and small operations ----

Panel* Dlv::panel(int id) const
{
    // Null without a main window or when no panel has this id, so callers have to test the result.
    return m_mainWindow ? m_mainWindow->panelList().findById(id) : nullptr;
}

void Dlv::openPanel(int id)
{
    if (Panel* found = panel(id))
        found->open();
}

bool Dlv::isPresenterInSession() const
{
    // Read once into a local: the session thread may change the state between the two comparisons.
    // The other three role tests do the same.
    const int s = m_sessionCommunicator.state();
    return m_presenterRole && (s == CS_RELAY || s == CS_LEAVING_SESSION);
}

bool Dlv::isPresenterConnecting() const
{
    const int s = m_sessionCommunicator.state();
    // Relies on the order of the state constants. A state added between CS_CREATING and CS_CLOSING
    // would count as connecting here and in isViewerConnecting.
    return m_presenterRole && s >= CS_CREATING && s <= CS_CLOSING;
}

bool Dlv::isViewerInSession() const
{
    const int s = m_sessionCommunicator.state();
    return m_viewerRole && (s == CS_RELAY || s == CS_LEAVING_SESSION);
}

bool Dlv::isViewerConnecting() const
{
    const int s = m_sessionCommunicator.state();
    return m_viewerRole && s >= CS_CREATING && s <= CS_CLOSING;
}

// The blinking manager's three operations are wired by the main window's work.
void Dlv::startPanelBlinking(int id)
{
    Panel* found = panel(id);
    // A panel without a tool button has nothing that could blink.
    if (!found || !found->toolButton())
        return;
    QPixmap active, normal;
    found->activeIcon(active);
    found->icon(normal);
    m_blinkingManager.startBlinking(found->toolButton(), active, normal, 10000);
}

void Dlv::stopPanelBlinking(int id)
{
    Panel* found = panel(id);
    if (found && found->toolButton())
        m_blinkingManager.stopBlinking(found->toolButton());
}

void Dlv::attendPanel(int id)
{
    // Draws the user's attention to a panel by one of three outcomes: alert and blinking when the
    // window is out of sight, nothing when the panel is already in view, and blinking alone
    // otherwise.
    Panel* found = panel(id);
    if (!found)
        return;
    // m_mainWindow needs no test of its own, since panel() returns null without it and the method
    // has then already returned.
    if (!m_mainWindow->isVisible() || m_mainWindow->isMinimized()) {
        // Asks the desktop to mark the window's entry for 10 seconds, as a blinking button in a
        // hidden window would go unnoticed.
        QApplication::alert(m_mainWindow, 10000);
        startPanelBlinking(id);
        return;
    }
    // An open panel that is not rolled up shows its content already.
    if (found->isOpen() && !found->isRolledUp())
        return;
    startPanelBlinking(id);
}

void Dlv::setBusyText(const QString& text)
{
    setThreadWaitingText(text);
}

void Dlv::centerWidget(QWidget* widget, bool horizontal, bool vertical)
{
    if (!widget)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // A dialog that has not been shown yet may not have its final size, so the layout's hint is
    // preferred; without a valid hint the current size serves.
    QSize size = widget->sizeHint();
    if (!size.isValid())
        size = widget->size();
    const QPoint position = centredPosition(area, size, widget->pos(), horizontal, vertical);
    // Changing the flags of a visible widget makes Qt hide it, so this method belongs before show
    // or exec. The stay-on-top flag remains set afterwards.
    widget->setWindowFlags(widget->windowFlags() | Qt::WindowStaysOnTopHint);
    widget->move(position);
}

QPoint Dlv::centredPosition(const QRect& area, const QSize& size, const QPoint& current, bool horizontal,
                            bool vertical)
{
    // The area's origin counts: a panel strut or a monitor left of or above the primary one moves it.
    const int x1 = area.left(), y1 = area.top(), x2 = area.right(), y2 = area.bottom();
    // QRect's right edge is left + width - 1, hence the + 1. An area from 100 to 2019 and a width
    // of 400 give 100 + (1919 + 1 - 400) / 2 = 860. A widget wider than the area starts left of
    // it.
    const int x = horizontal ? x1 + (x2 - x1 + 1 - size.width()) / 2 : current.x();
    const int y = vertical ? y1 + (y2 - y1 + 1 - size.height()) / 2 : current.y();
    return QPoint(x, y);
}

void Dlv::updateWindowTitles()
{
    const ParticipantInfo* presenter = ParticipantList::instance()->presenter();
    // The title is built without a name while no presenter is marked in the list.
    const QString presenterName = presenter ? presenter->name : QString();
    // A copy, because formatSessionId changes the string it is given and m_sessionKey must keep
    // its plain form.
    QString key = m_sessionKey;
    QString title = QObject::tr("Orvane") + " - <presenter_name> / <session_id>";
    title.replace("<presenter_name>", presenterName);
    title.replace("<session_id>", formatSessionId(key));
    m_viewerDlg.setTitle(title);
    m_viewerDlg.setHeaderColors(QColor(255, 255, 255), QColor(98, 117, 142), QColor(160, 183, 215),
                                QColor(103, 136, 178), QColor(174, 194, 220), QColor(80, 105, 138));
    m_viewerDlg.setHeaderTitle(presenterName);
}

void Dlv::showRemoteInputWaitMessage()
{
    m_viewerDlg.setStatusText(tr("Please wait...\nYou are unable to view the remote computer's screen.\nThe remote "
                                 "computer may require local input in order to continue."));
}

void Dlv::exitApplication()
{
    log("exitApplication");
    // Set before the open questions are cancelled, so that a credentials event still in the queue
    // does not bring up a new dialog.
    m_exiting = true;
    // No worker may wait for an answer nobody will give; a question on show is withdrawn.
    m_credentials.cancelAll();
    // Ends the dialog's nested event loop, so that onProxyCredentialsRequested can finish.
    if (m_proxyDialog)
        m_proxyDialog->reject();
    if (m_mainWindow)
        m_mainWindow->closeAllPanels();
    // Returns at once. The GUI loop goes on handling events while the exit thread waits for the
    // workers.
    m_appExitThread.start(QThread::InheritPriority);
}

void Dlv::onQuitApplication()
{
    // The signal is emitted from inside the thread's run, so the thread may still be finishing.
    // Events are processed in slices of up to 20 ms meanwhile, so that it cannot get stuck on
    // something it needs from the GUI thread.
    while (m_appExitThread.isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    m_appExitThread.wait();
    log("onQuitApplication");
    // Not quit(): Qt first asks every window to close, and the main window refuses (closing hides
    // it), which would cancel the quit.
    QCoreApplication::exit(0);
}

void Dlv::log(const char* format, ...)
{
    // Checked first, so a disabled log costs no formatting.
    if (!m_connectionLog.isEnabled())
        return;
    va_list args;
    va_start(args, format);
    String line;
    line.format(format, args);
    va_end(args);
    // The finished line is passed as an argument and not as the format, since a percent sign in it
    // would otherwise be read as a conversion.
    m_connectionLog.write("%s", line.c_str());
}

void Dlv::log(const QString& line)
{
    if (m_connectionLog.isEnabled())
        m_connectionLog.write("%s", line.toLocal8Bit().constData());
}

// Changes the caller's string in place and returns a reference to it. Dashes already present are
// removed first, so formatting an ID twice gives the same text: "123456789" and "123-456-789" both
// end as "123-456-789".
QString& Dlv::formatSessionId(QString& text)
{
    text.remove('-');
    // Pads short IDs so that both dashes have their place: "1234" becomes "1234" and two spaces,
    // and finally "123-4  -".
    while (text.size() < 6)
        text.append(' ');
    // The later position goes first; a dash inserted at 3 before this would shift position 6 by
    // one.
    text.insert(6, '-');
    text.insert(3, '-');
    return text;
}

QString Dlv::productName()
{
    return tr("Orvane");
}

QString Dlv::version()
{
    return QString::fromLatin1(VERSION_TEXT);
}

QString Dlv::buildNumber()
{
    return StartUpText::buildNumber(StartUpText::buildDate());
}

QString Dlv::fullVersion()
{
    return version() + "." + buildNumber();
}

bool Dlv::hasFileExtension(const QString& path)
{
    return StartUpText::hasFileExtension(path);
}

QString Dlv::decodeLaunchText(const String& item)
{
    return StartUpText::decodeLaunchText(QByteArray(item.c_str(), item.length()));
}

void Dlv::resetApplicationSelection()
{
    m_hideDesktop = true;
    m_hideTaskbar = true;
    m_hideOwnWindows = true;
    m_hideWallpaper = true;
    m_showNewApplications = true;
    // Must come before the colour is read, so that m_curtainColor holds the reset background and
    // not the previous one.
    m_curtainManager.reset();
    const int rgb = m_curtainManager.backgroundColor();
    // QColor::fromRgb ignores the alpha byte, so the colour is opaque whatever the top eight bits
    // hold.
    m_curtainColor = QColor::fromRgb((QRgb)rgb);
}

void Dlv::cancelJoin()
{
    // Lowered before the post, so it is already false when the GUI thread handles the
    // cancellation.
    m_joinCancelIsFailure = false;
    postEvent(EVENT_JOIN_CANCELLED_BY_USER);
}

void Dlv::openConnectionLog()
{
    const QString directory = m_configurationManager.logDirectory();
    // The directory has to exist before the log file in it can be opened.
    ConfigurationManager::makeDirectory(directory);
    const QString name = directory + QDir::separator() + QCoreApplication::applicationName() + ".log";
    m_connectionLog.setFileName(name.toLocal8Bit().constData(), true);
}

void Dlv::setConnectionLog(bool on)
{
    // The file is named before logging is enabled, so the first line has somewhere to go.
    // Switching off leaves the name as it is.
    if (on)
        openConnectionLog();
    m_connectionLog.setEnabled(on);
}

void Dlv::readConnectionLogSetting()
{
    // Can switch the log on but not off: with the setting false or absent, the log stays as it
    // was.
    if (m_configurationManager.readBool(CREATE_CONN_LOG, false))
        setConnectionLog(true);
}

void Dlv::checkForUpdates()
{
    if (m_updateCheckDone)
        return;
    // Set before the request goes out, so a later call returns at once even when this check fails.
    m_updateCheckDone = true;
    m_autoUpdate.checkForUpdates();
}

void Dlv::reloadAccountCache()
{
    const QString user = m_configurationManager.accountUsername();
    const QString digest = m_configurationManager.accountPassword();
    // The cached copies let the web-service thread get the account through currentAccount; the
    // lock keeps it from seeing a half-changed set.
    std::lock_guard<std::mutex> hold(m_settingsLock);
    m_accountUserName = user;
    m_accountPasswordDigest = digest;
    m_accountDisplayName = m_configurationManager.accountDisplayName();
}

void Dlv::onTogglePanel()
{
    m_trayManager.toggleMainWindow();
}

// The scheduled-sessions lists come with the scheduler and start panels.

// ---- What the settings store and the web-service thread ask ----

void Dlv::setOwnScreenName(const QString& name)
{
    m_screenName = name;
}

void Dlv::updateActionButtons()
{
    if (m_mainWindow)
        m_mainWindow->updateActionButtons();
}

void Dlv::notifySettingsChanged()
{
    if (m_mainWindow)
        m_mainWindow->panelList().notifySettingsChanged();
}

bool Dlv::isPanelOpen(int panelId)
{
    Panel* found = panel(panelId);
    return found && found->isOpen();
}

void Dlv::closeAllPanels()
{
    if (m_mainWindow)
        m_mainWindow->closeAllPanels();
}

IConfigHost::MessageAnswer Dlv::askUser(MessageIcon icon, const QString& text, MessageButtons buttons)
{
    // Belongs on the GUI thread. exec below runs a nested event loop, so controller events are
    // still handled while the box is open and the caller's state may have changed when this
    // returns.
    QMessageBox box(m_mainWindow);
    box.setWindowTitle(QObject::tr("Orvane"));
    box.setText(text);
    box.setIcon(icon == WarningIcon ? QMessageBox::Warning
                                    : icon == InformationIcon ? QMessageBox::Information : QMessageBox::NoIcon);
    if (buttons == RetryCancelButtons) {
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setWindowOpacity(0.99);
    centerWidget(&box, true, true);
    const int answer = box.exec();
    // Anything but the Retry button, closing the box included, counts as Cancel.
    if (buttons == RetryCancelButtons)
        return answer == QMessageBox::Retry ? Retry : Cancel;
    return Ok;
}

void Dlv::queueProfileRequest(int type, int profileId, int64_t profileKey)
{
    // The profile id matters for saving and deleting and the key for saving alone; a type outside
    // these three is ignored.
    if (type == REQUEST_LOAD_PROFILES)
        m_commThread.loadProfiles();
    else if (type == REQUEST_SAVE_PROFILE)
        m_commThread.saveProfile(profileId, profileKey);
    else if (type == REQUEST_DELETE_PROFILE)
        m_commThread.deleteProfile(profileId);
}

void Dlv::postWebServiceResult(WebServiceRequest* request, int result)
{
    // Holds the request until it is queued. If posting throws, it is freed here; after a
    // successful post the event owns it, hence the release below.
    std::unique_ptr<WebServiceRequest> owned(request);
    postEvent(EVENT_WEB_SERVICE_RESULT, ControllerEvent::fromPointer(request), result);
    owned.release();
}

void Dlv::currentAccount(QString& user, QString& digest)
{
    // Both values are read under one lock, so the name and the digest belong to the same account
    // even while reloadAccountCache runs.
    std::lock_guard<std::mutex> hold(m_settingsLock);
    user = m_accountUserName;
    digest = m_accountPasswordDigest;
}

bool Dlv::isMainWindowVisible()
{
    return m_mainWindow && m_mainWindow->isVisible();
}

void Dlv::quitApplication()
{
    QCoreApplication::quit();
}

QWidget* Dlv::mainWindow()
{
    return m_mainWindow;
}

void Dlv::closePanel(int panelId)
{
    Panel* found = panel(panelId);
    if (found && found->isOpen())
        found->close();
}

// Start-page replies come with the start panels.
void Dlv::enableStartAndJoin()
{
    // Both panels are looked up at each call and may be absent; one that exists is enabled
    // regardless of the other.
    if (StartSessionPanel* start = StartSessionPanel::find(this))
        start->enableStart();
    if (JoinSessionPanel* join = JoinSessionPanel::find(this))
        join->enableJoin();
}

void Dlv::onDownload(int64_t tag, const ByteArray& bytes)
{
    m_downloadManager.onDownloadFinished(tag, bytes.data(), bytes.size());
}

void Dlv::onDownloadFailed(int64_t tag, const ByteArray&)
{
    // A failed lounge download is reported to the lounge as well, if it exists yet; the download
    // manager hears of the failure whatever the tag.
    if (tag == DOWNLOAD_WAITING_LOUNGE && m_waitingLounge)
        m_waitingLounge->downloadFailed();
    m_downloadManager.onDownloadFailed();
}

void Dlv::onUpdateManifest(const XMLItem& manifest)
{
    m_autoUpdate.onManifestReply(manifest);
}

void Dlv::onUpdateCheckFailed(int)
{
    m_autoUpdate.onManifestFailed();
}

int Dlv::countViewers()
{
    // The participant list comes with the participants.
    return 0;
}
