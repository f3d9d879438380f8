// The controller's session starts and joins, and the handlers that finish or fail them.
// GUI thread throughout; the listeners post the events these handlers take.
#include "controller/Dlv.h"

#include "controller/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/mainwindow/SessionPasswordRequestDialog.h"
#include "ui/mainwindow/WaitingLoungeDialog.h"
#include "ui/panels/JoinSessionPanel.h"
#include "ui/panels/JoinSessionWidget.h"
#include "ui/panels/ParticipantList.h"
#include "ui/settings/StartSessionPanel.h"

#include "config/SettingsKeys.h"
#include "config/TextHelpers.h"
#include "screenshare/DesktopMonitor.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace SettingsKeys;

namespace {

// Reads the stored time afresh on every call instead of using m_autoJoinTime; a missing entry or 0
// means no automatic join. While one is set, joinSession and onViewingStarted leave the join
// panel's mode alone.
bool isAutoJoinSet(ConfigurationManager& store)
{
    return store.readInt(TIME, 0, AUTO_JOIN_SESSION) != 0;
}

void closePanelIfAny(Dlv& dlv, int id)
{
    if (Panel* found = dlv.panel(id))
        found->close();
}

} // namespace

// ---- Starting ----

void Dlv::startSessionWithProfile(bool standard)
{
    // The standard profile is taken on request, otherwise the one selected in the configuration.
    // An id that matches no profile is no error here: the selection stays as it is and
    // startSession looks for a profile by its own fallbacks.
    const int id = standard ? m_configurationManager.standardProfileId() : m_configurationManager.selectedProfileId();
    if (Profile* profile = m_configurationManager.findProfile(id)) {
        m_configurationManager.setSelectedProfileId(id);
        if (profile->profileConfigurationPreferences().sessionPassword() && panel(START_SESSION_PANEL)) {
            // The password page starts the session with its password.
            showStartPage(START_PAGE_SET_PASSWORD, true);
            // Nothing has been started at this point. Going on would start a session without the
            // password that the page is about to ask for.
            return;
        }
    }
    // The texts start out empty, and key and password stay so unless their options are switched
    // on. The screen name is filled in either way.
    QString key, password, screenName;
    sessionStartParameters(key, password, screenName);
    startSession(key, password, screenName, false);
}

// Prepares the state of a new session, then either hands over to the viewing-direction page or
// goes straight on to createSession. A call while the communicator is not idle changes nothing but
// m_ended.
void Dlv::startSession(QString key, QString password, QString screenName, bool scheduled)
{
    m_ended = false;
    if (m_sessionCommunicator.state() != CS_IDLE)
        return;
    // This has to stay behind the idle test, or a second start would clear the session that is
    // running. It comes before the assignments below so that they describe the new session.
    clearSession(false, nullptr);
    log("-------- START SESSION: %s", key.toLocal8Bit().constData());
    m_presenterRole = true;
    m_viewerRole = false;
    m_switchMode = 0;
    m_presentingAccepted = false;
    m_remoteControlGrantTarget = 0;

    // Three places are tried in turn: the current profile, the default one and the standard one.
    // When none of them exists, the account panel opens instead of a session.
    Profile* profile = m_configurationManager.currentProfile();
    if (!profile)
        profile = m_configurationManager.defaultProfile();
    if (!profile)
        profile = m_configurationManager.standardProfile();
    if (!profile) {
        // No session is being set up: a presenter role left on would keep the tray from ever
        // starting the automatic session.
        m_presenterRole = false;
        closePanelIfAny(*this, START_SESSION_PANEL);
        openPanel(ACCOUNT_INFORMATION_PANEL);
        return;
    }
    m_configurationManager.setSelectedProfileId(profile->id());
    // The profile's values are copied now because createSession no longer looks at the profile:
    // applyAccountFeatures and applySessionSettings both work on m_sessionSettings.
    m_sessionSettings.setFromProfile(*profile);
    m_pictureQuality = profile->pictureQuality();
    m_initialViewingDirection = profile->initialViewingDirection();

    // Direction 3 means that the user is asked. Without the start panel there is nobody to ask and
    // the 3 is passed on; createSession treats every value but 0 as the viewer's side.
    if (m_initialViewingDirection == 3 && panel(START_SESSION_PANEL)) {
        // The viewing-direction page takes the three texts and calls createSession with the
        // chosen direction.
        askViewingDirection(key, password, screenName);
        return;
    }
    createSession(key, password, screenName, scheduled, m_initialViewingDirection);
}

void Dlv::startScheduledSession(const QString& key, const QString& password, const QString& screenName,
                                const QString& callInText)
{
    // The call-in text is set after startSession, because that call begins by clearing the
    // previous session.
    startSession(key, password, screenName, true);
    setCallInfo(callInText);
}

// Fills the session's fields, attaches the communicator for the chosen role and sends the request.
// Direction 0 makes this side the presenter, and any other value makes it a viewer. The outcome
// arrives later through the handlers below, so nothing here may assume that the session exists.
void Dlv::createSession(const QString& key, const QString& password, const QString& screenName, bool scheduled,
                        int direction)
{
    m_initialViewingDirection = direction;
    // The options fill what the caller left empty; a key or password it gave (a scheduled
    // session's, the password page's) is the one to start with.
    QString sessionKey = key, sessionPassword = password, name = screenName;
    // This call overwrites key and password whenever their options are on, so the two tests below
    // put the caller's values back. With a scheduled key 123 and a preferred key 456, sessionKey
    // becomes 456 here and 123 again afterwards; with an empty caller's key it stays 456.
    sessionStartParameters(sessionKey, sessionPassword, name);
    if (!key.isEmpty())
        sessionKey = key;
    if (!password.isEmpty())
        sessionPassword = password;
    // A start as presenter counts as already announced, while a start as viewer leaves both flags
    // false.
    m_createdAsPresenter = direction == 0;
    m_presenterAnnounced = m_createdAsPresenter;

    if (m_connectionConfigurations.hasEntries())
        log("Need connection test");
    if (!m_automaticSession)
        showStartPage(START_PAGE_STARTING, true);

    // The order matters from here to applySessionSettings. The account's restrictions are worked
    // into m_sessionSettings first, and applySessionSettings then passes the result on to the
    // provider communicator. The other way round, the communicator would get the unrestricted
    // values.
    m_applicationSettings.reload(m_configurationManager);
    applyAccountFeatures();
    applyProxySettingsToCommunicators();
    applySessionSettings();

    // The key is provisional: onSessionCreated replaces it with the id that comes with its event.
    m_sessionKey = sessionKey;
    m_sessionPassword = sessionPassword;
    m_screenName = name;
    m_sessionCommunicator.showParticipants = m_configurationManager.readBool(SHOW_PARTICIPANTS, true);
    m_sessionCommunicator.screenName = name;
    m_providerCommunicator.setPaused(false);

    // One communicator is attached, matching the role, and this happens before the request goes
    // out. The roles set by startSession are overwritten here, since the direction may have been
    // chosen after it ran.
    if (direction == 0) {
        m_presenterRole = true;
        m_viewerRole = false;
        m_providerCommunicator.attachSession(&m_sessionCommunicator);
    } else {
        m_presenterRole = false;
        m_viewerRole = true;
        m_viewerCommunicator.attachSession(&m_sessionCommunicator);
    }
    m_sessionInfo.reset();
    log("Starting");

    // The request carries the digest of the password and not its text. For the built-in account
    // both values come from the top-level configuration entries and go into these locals, so the
    // account members keep what they hold.
    QString user = m_accountUserName;
    QString digest = m_accountPasswordDigest;
    if (usesBuiltInAccount()) {
        user = m_configurationManager.topLevelString(DEFAULT_ACCOUNT_USER, QString());
        digest = passwordDigest(m_configurationManager.topLevelString(DEFAULT_ACCOUNT_PASSWORD, QString()));
    }
    m_sessionCommunicator.createSession(user, digest, sessionKey, sessionPassword, scheduled);
    m_trayManager.updateState();
}

bool Dlv::hasAccountCredentials() const
{
    // Both parts are needed; a user name without a password digest does not count as an account.
    return !m_accountUserName.isEmpty() && !m_accountPasswordDigest.isEmpty();
}

bool Dlv::hasAccountDisplayName() const
{
    return !m_accountUserName.isEmpty() && !m_accountDisplayName.isEmpty();
}

void Dlv::startWithBuiltInAccount()
{
    // Only the running program switches: the saved account stays in config.ini for the user to
    // correct, and an empty account is what makes the web-service clients take the built-in one.
    {
        // With both members empty, usesBuiltInAccount answers true and createSession takes the
        // built-in account. The lock must be released before the start below: usesBuiltInAccount
        // and applyProxySettingsToCommunicators take the same std::mutex, which is not recursive,
        // so holding it here would deadlock.
        std::lock_guard<std::mutex> hold(m_settingsLock);
        m_accountPasswordDigest.clear();
        m_accountUserName.clear();
    }
    m_configurationManager.loadProfiles();
    startSessionWithProfile(true);
}

// ---- Joining ----

void Dlv::joinSession(QString key, QString password, QString screenName)
{
    // The three texts are taken by value. joinStoredSession passes m_sessionKey, m_sessionPassword
    // and m_screenName themselves, and references to them would show whatever clearSession does to
    // those members before they are used.
    m_ended = false;
    if (m_sessionCommunicator.state() != CS_IDLE)
        return;
    clearSession(false, nullptr);
    // Drops the text that onFirstPictureWaitOver may have left from an earlier join, so that it
    // cannot be taken for this one's.
    m_firstPictureFailure.clear();
    log("-------- JOIN SESSION: %s", key.toLocal8Bit().constData());
    m_applicationSettings.reload(m_configurationManager);
    if (m_connectionConfigurations.hasEntries())
        log("Need connection test");

    // These fields are set after clearSession and before the communicator is attached, so the
    // events of the join meet a complete viewer state.
    m_presenterRole = false;
    m_viewerRole = true;
    m_switchMode = 0;
    m_presentingAccepted = false;
    m_remoteControlGrantTarget = 0;
    m_initialViewingDirection = 0;
    m_createdAsPresenter = false;
    m_presenterAnnounced = false;
    m_providerCommunicator.setPaused(false);
    applyProxySettingsToCommunicators();
    if (!isAutoJoinSet(m_configurationManager))
        if (JoinSessionPanel* join = JoinSessionPanel::find(this))
            join->setMode(JoinSessionPanel::CONNECTING, true);

    // Kept in the members as well as passed on: joinStoredSession repeats a join from them, and
    // the password dialog shows the session ID from m_sessionKey.
    m_sessionKey = key;
    m_sessionPassword = password;
    m_screenName = screenName;
    // Kept as the display name, so the join panel offers it again at the next start.
    m_configurationManager.setAccountDisplayName(screenName);
    m_trayManager.updateState();
    // The recorder's name is the key without its dashes, so 123-456-789 gives 123456789.
    // prepareRecorder also stops a recording that is still running before it sets the new name.
    QByteArray recorderKey = key.toLocal8Bit();
    recorderKey.replace("-", "");
    prepareRecorder(recorderKey);

    log("Joining");
    // The viewer communicator is attached first so that it is in place when the join begins.
    m_viewerCommunicator.attachSession(&m_sessionCommunicator);
    m_sessionCommunicator.joinSession(key, password, screenName);
    m_joinStartTime = (int64_t)time(nullptr);
}

void Dlv::joinStoredSession()
{
    // Joins with whatever the members hold. This is also the second half of a launch join:
    // readLaunchJoinParameters stores the texts, and applyAccountBranding calls this once the
    // branding is applied.
    m_presenterRole = false;
    m_viewerRole = true;
    joinSession(m_sessionKey, m_sessionPassword, m_screenName);
}

void Dlv::readLaunchJoinParameters()
{
    readLaunchJoinParameters(QCoreApplication::arguments());
}

void Dlv::readLaunchJoinParameters(const QStringList& arguments)
{
    // Takes the join data from a file name whose parts are separated by underscores. For
    // x_123_Ann_pw.exe the extension is cut off, part 1 (123) is the key, part 2 (Ann) the screen
    // name and part 3 (pw) the password, each passed through decodeLaunchText. Part 0 is ignored.
    if (arguments.isEmpty())
        return;
    // The first argument is normally the program's own path, so a renamed program can carry the
    // data itself. The first argument that hasFileExtension accepts takes precedence over it.
    QString chosen = arguments.first();
    for (const QString& argument : arguments)
        if (hasFileExtension(argument)) {
            chosen = argument;
            break;
        }
    QString name = QFileInfo(chosen).fileName();
    // The name is cut at its first dot, not its last: x_123.copy.exe is read as x_123. A dot
    // inside a part therefore ends the data there.
    const int dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    const QStringList items = name.split('_');
    // A part that is not there reads as empty, so x_123 gives a key with an empty screen name and
    // password.
    auto item = [&items](int index) {
        return index < items.size() ? decodeLaunchText(String(items[index].toLocal8Bit().constData())) : QString();
    };
    const QString key = item(1);
    const QString screenName = item(2);
    const QString password = items.size() > 3 ? item(3) : QString();
    // Without a key there is nothing to join, and the members, the stored display name and the
    // pending flag stay untouched.
    if (key.isEmpty())
        return;
    m_sessionKey = key;
    m_sessionPassword = password;
    m_screenName = screenName;
    m_configurationManager.setAccountDisplayName(screenName);
    // The join itself waits: applyAccountBranding sees this flag, clears it and calls
    // joinStoredSession.
    m_pendingLaunchJoin = true;
    // The password first: the communicator's thread reads it once it sees the flag.
    m_sessionCommunicator.supplySessionPassword(password);
}

// ---- Failure texts ----

void Dlv::showJoinError(int code, const char* serverText)
{
    // Turns the code into a text in m_joinErrorText and shows nothing itself. The callers,
    // onSessionNotCreated and onViewerJoinFailed, fetch the text after they have cleared the
    // session.
    switch (code) {
    case 6:
    case 107:
        m_joinErrorText = tr("Authentication failed (incorrect username or password).");
        break;
    case 7:
        m_joinErrorText = tr("Account disabled.");
        break;
    case 8:
        m_joinErrorText = tr("The maximum number of concurrent sessions has been reached.");
        break;
    case 9:
        m_joinErrorText = tr("Session ID is not available.");
        break;
    case 52:
        m_joinErrorText = tr("The name you have used is too long.");
        break;
    case 101:
        m_joinErrorText = tr("Unsupported protocol version. Please use the latest version.");
        break;
    case 103:
        m_joinErrorText = tr("Session has not yet started.");
        break;
    case 104:
        m_joinErrorText = tr("The maximum number of participants has been reached.");
        break;
    case 106:
        m_joinErrorText = tr("Session has been locked.");
        break;
    case 151:
        m_joinErrorText = tr("<app_name> is unable to reconnect to the session. Please verify that you are connected "
                             "to the Internet and join the meeting again.");
        // The name is put in after the translation, because the translation is looked up by the
        // source text with the placeholder still in it.
        m_joinErrorText.replace("<app_name>", productName());
        break;
    default:
        // A code without a text of its own shows what the server sent, read as UTF-8. Null gives
        // an empty text, which onViewerJoinFailed recognises and leaves out.
        m_joinErrorText = QString::fromUtf8(serverText ? serverText : "");
        break;
    }
}

void Dlv::showStartError(int code)
{
    log("showStartError: %d", code);
    // A join refused by the directory is told where the user typed the ID, as a refused handshake is.
    JoinSessionPanel* join = JoinSessionPanel::find(this);
    // This must be worked out before clearSession, so that nothing reset there can change the
    // answer. It decides at the end whether the join form shows the error too.
    const bool joining = m_viewerRole && join && join->mode() == JoinSessionPanel::CONNECTING;
    clearSession(false, nullptr);
    QString text;
    switch (code) {
    case 1:
        text = tr("Incorrect server request.");
        break;
    case 2:
        text = tr("Unsupported protocol version. Please use the latest version.");
        break;
    case 3:
        text = tr("Incorrect session ID. Please check and try again.");
        m_viewerCommunicator.detachSession();
        break;
    case 6:
        // This code leads to a question instead of a notice, so the return skips both the tray
        // message and the join form.
        askForBuiltInAccount();
        return;
    case 7:
        text = tr("Account disabled.");
        break;
    case 8:
        text = tr("The maximum number of concurrent sessions has been reached.");
        break;
    case 9:
        text = tr("Session ID is not available.");
        break;
    case 10:
        text = tr("Cannot start a session right now. Please try again later.");
        break;
    case 14:
        if (!panel(SCHEDULER_PANEL))
            return;
        text = tr("The session has already started.");
        forceSchedulerRefresh();
        openPanel(SCHEDULER_PANEL);
        closePanelIfAny(*this, START_SESSION_PANEL);
        break;
    default:
        // Silence would leave the user waiting for a session that never comes.
        text = tr("Cannot start session.");
        break;
    }
    // The tray message appears for starts and joins alike. The form is added when the join panel
    // was still connecting as the error came in.
    m_trayManager.showMessage(text);
    if (joining)
        showErrorInJoinForm(tr("Failed to join the session.") + "\n" + text);
}

void Dlv::showErrorInJoinForm(const QString& text)
{
    // The panel, or the form in it, may not exist; the error is then left to the tray message that
    // the callers show.
    if (JoinSessionPanel* join = JoinSessionPanel::find(this))
        if (JoinSessionWidget* form = join->form())
            form->showError(1, text);
}

// ---- Handlers ----

void Dlv::onSessionCreated(ControllerEvent& event)
{
    // takeBytes hands the buffer over, and the unique_ptr frees it. An event without bytes gives
    // an empty key.
    std::unique_ptr<char[]> id(event.takeBytes());
    m_sessionKey = QString::fromUtf8(id ? id.get() : "");
    id.reset();
    Application::setCurrentSessionMode(PRESENTING);
    log("OnSessionCreated: %s", m_sessionKey.toLocal8Bit().constData());

    // Null stands for the communicator's current configuration. It is saved here because a created
    // session shows that the connection works with it.
    saveProxySettings(nullptr);
    announcePresenterIdentity();
    if (m_mainWindow)
        m_mainWindow->setMinimizeMode(true);

    // Only the presenter's side announces its own party id and starts capturing. A session created
    // with another direction waits for somebody else's picture.
    if (m_initialViewingDirection == 0) {
        m_sessionCommunicator.sendSetPresenter(m_sessionCommunicator.partyId.load());
        if (m_screenProducer)
            m_screenProducer->startCapturing();
    }
    m_trayManager.updateState();
    QString notice = tr("Session started.");
    QByteArray recorderKey = m_sessionKey.toLocal8Bit();
    recorderKey.replace("-", "");
    prepareRecorder(recorderKey);

    Profile* profile = m_configurationManager.currentProfile();
    // The profile may be missing here, hence the tests before both of its uses. Applying its
    // application selection also resets the curtain manager's entries, which is done for an
    // organizer who presents.
    if (m_initialViewingDirection == 0 && m_sessionCommunicator.organizer.load()) {
        if (profile)
            applyApplicationSelection(profile->applicationSelectionPreferences());
        m_reloadSessionSettings = true;
        m_welcomeInfo.setImageFile(m_configurationManager.readString(WELCOME_SCREEN_IMAGE_FILE, QString()));
        m_welcomeInfo.setDuration(m_configurationManager.readInt(WELCOME_SCREEN_TIME_TO_SHOW, 0));
        m_welcomeInfo.start();
    }
    // prepareRecorder has already run, so the recorder has its name and communicators before it
    // starts. If neither the configuration nor the recorder has a folder, startRecording asks the
    // user for one.
    if (profile && profile->profileConfigurationPreferences().automaticallyStartRecording()) {
        startRecording(m_configurationManager.recorderFolder());
        notice = tr("Session started.\nCurrently recording the session.");
    }
    m_trayManager.showMessage(notice);
    // An automatic session opens neither the session information nor the start page.
    if (!m_automaticSession)
        showSessionInformation(0);
    if (!m_automaticSession)
        showStartPage(START_PAGE_INSTANT_SESSIONS, false);
    applyChatPermissions(true, true);
    // The whiteboard's in-session mark comes with its panel.
    openPanel(SESSION_TOOLBAR_PANEL);
    updateWhiteboardParticipants();
    m_trayManager.customizeMenu();
}

void Dlv::onSessionNotCreated(ControllerEvent& event)
{
    std::unique_ptr<char[]> text(event.takeBytes());
    showJoinError(ControllerEvent::lowWord(event.argument1), text.get());
    text.reset();
    log("OnSessionNotCreated");
    clearSession(false, nullptr);
    m_trayManager.updateState();
    QString error;
    // The swap takes the text and leaves the member empty, so a later failure cannot show this
    // one's reason again.
    error.swap(m_joinErrorText);
    m_trayManager.showMessage(tr("Cannot start session.") + error);
}

void Dlv::onViewerAskPassword()
{
    log("OnViewerAskPassword");
    QString id = m_sessionKey;
    SessionPasswordRequestDialog dialog(formatSessionId(id), m_mainWindow);
    dialog.setWindowOpacity(0.99);
    centerWidget(&dialog, true, true);
    // exec runs an event loop of its own, so other events can be handled while the dialog is open.
    // The join is waiting for the password all this time.
    if (dialog.exec() == QDialog::Accepted) {
        // The password is stored as well as supplied, so that joinStoredSession can use it without
        // asking again.
        m_sessionPassword = dialog.password();
        // Sets the password, then the flag the waiting join polls.
        m_sessionCommunicator.supplySessionPassword(m_sessionPassword);
    } else {
        m_sessionCommunicator.leaveSession();
        // Tells onJoinCancelled that the user gave up on purpose, which keeps it from showing the
        // connection failure dialog. That handler sets the flag back to true.
        m_joinCancelIsFailure = false;
        clearSession(false, nullptr);
    }
    // Reached after both outcomes, so the typed password does not stay in the field.
    dialog.m_txtPassword->clear();
}

void Dlv::onViewerJoinFailed(ControllerEvent& event)
{
    std::unique_ptr<char[]> serverText(event.takeBytes());
    showJoinError(ControllerEvent::lowWord(event.argument1), serverText.get());
    serverText.reset();
    log("OnViewerJoinFailed");
    // The session is cleared before the user is told; m_joinErrorText is fetched after it.
    clearSession(false, nullptr);
    QString text = tr("Failed to join the session.");
    QString error;
    error.swap(m_joinErrorText);
    if (!error.isEmpty())
        text += "\n" + error;
    m_trayManager.showMessage(text);
    showErrorInJoinForm(text);
}

void Dlv::onViewerJoinSuccess()
{
    log("OnViewerJoinSuccess");
    saveProxySettings(nullptr);
    m_viewerRole = true;
    if (Application::instance() && Application::instance()->sessionMode() != VIEWING) {
        // As long as the session layer gives a connection to be made.
        const int seconds = std::max(1, m_sessionCommunicator.establishmentTimeout);
        // Starts the wait for a first picture. A timeout of 30 seconds with a time scale of 1.0
        // gives 30000 ms; a timeout of 0 counts as one second, and a very small scale still leaves
        // 1 ms. onViewingStarted stops the wait, and onFirstPictureWaitOver deals with its end.
        m_firstPictureWait.start((int)std::max(1.0, seconds * 1000.0 * m_sessionCommunicator.timeScale.load()));
    }
    leaveAwaitingPresenter();
    m_trayManager.updateState();
}

void Dlv::onJoinCommunicationFailed()
{
    log("OnJoinCommunicationFailed");
    clearSession(false, nullptr);
    m_trayManager.showMessage(tr("Failed to join the session.\nUnable to communicate with the server."));
}

void Dlv::onWaitingForPresenter()
{
    log("OnWaitingForPresenter");
    // The notice may come again while waiting. Acting on the first one alone keeps the disabling
    // here paired with the enabling in leaveAwaitingPresenter.
    if (m_awaitingPresenter)
        return;
    m_awaitingPresenter = true;
    if (m_mainWindow)
        m_mainWindow->disableToolbarActions();
    if (JoinSessionPanel* join = JoinSessionPanel::find(this))
        join->setConnectingText(true);
    m_trayManager.customizeMenu();
}

void Dlv::leaveAwaitingPresenter()
{
    // The lounge is hidden even when m_awaitingPresenter is false, which is why this stands before
    // the test. The rest undoes what onWaitingForPresenter did and is skipped if that never ran.
    if (m_waitingLounge)
        m_waitingLounge->hide();
    if (!m_awaitingPresenter)
        return;
    m_awaitingPresenter = false;
    if (m_mainWindow)
        m_mainWindow->enableToolbarActions();
    if (JoinSessionPanel* join = JoinSessionPanel::find(this))
        join->setConnectingText(false);
}

void Dlv::onJoinCancelled()
{
    log("OnJoinCancelled");
    clearSession(false, nullptr);
    leaveAwaitingPresenter();
    // A cancelled join counts as a connection failure unless onViewerAskPassword has cleared the
    // flag beforehand.
    if (m_joinCancelIsFailure && m_mainWindow) {
        m_mainWindow->closeAllPanels();
        showConnectionFailureDialog();
    }
    // The exception holds for one cancellation; the next one counts as a failure again.
    m_joinCancelIsFailure = true;
    m_trayManager.customizeMenu();
}

void Dlv::onFirstPictureWaitOver()
{
    // Things may have changed while the wait ran. The session is left if this side is still a pure
    // viewer on the relay and has not begun viewing; in every other case the end of the wait means
    // nothing.
    const int state = m_sessionCommunicator.state();
    if (!m_viewerRole || m_presenterRole || state != CS_RELAY ||
        (Application::instance() && Application::instance()->sessionMode() == VIEWING))
        return;
    log("OnFirstPictureWaitOver: nothing from a presenter");
    // The reason is put into a member before leaving, so that it outlasts this handler. The next
    // joinSession clears it.
    m_firstPictureFailure =
        tr("Failed to join the session.") + "\n" + tr("No presenter answers. The session may have ended.");
    leaveOnPurpose();
}

void Dlv::onViewingStarted()
{
    log("OnViewingStarted");
    // Without this, the wait would run on into a session that already shows a picture.
    m_firstPictureWait.stop();
    ParticipantList* list = ParticipantList::instance();
    const int ownId = m_sessionCommunicator.partyId.load();
    // The list may already hold this participant, and adding it again would show the user twice.
    if (!list->findById(ownId)) {
        auto* own = new ParticipantInfo(ownId, m_screenName);
        own->color = m_colorManager.color(ownId);
        list->add(own);
    }
    updateWindowTitles();
    m_viewerDlg.requestReposition(m_mainWindow);
    m_viewerDlg.leaveFullScreen();
    m_viewerDlg.activateWindow();
    m_viewerDlg.raise();
    // From here on onViewerJoinSuccess starts no new wait, and onFirstPictureWaitOver returns
    // without leaving.
    Application::setCurrentSessionMode(VIEWING);
    if (!isAutoJoinSet(m_configurationManager))
        if (JoinSessionPanel* join = JoinSessionPanel::find(this))
            join->setMode(JoinSessionPanel::FORM, false);
    showSessionInformation(1);
    openPanel(SESSION_TOOLBAR_PANEL);
}
