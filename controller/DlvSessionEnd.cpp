// Leaving, ending and clearing sessions, the organizer's commands on the whole session, and the
// handlers of the connection's reports (lost, restored, given up, unreachable, tested).
// GUI thread throughout.
#include "controller/Dlv.h"

#include "controller/Application.h"
#include "ui/mainwindow/BackMonitorDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ConnectionFailureNotificationDialog.h"
#include "ui/mainwindow/OrganizerSwitchRequestDialog.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/mainwindow/SessionEndNotificationDialog.h"
#include "ui/panels/JoinSessionPanel.h"
#include "ui/settings/StartSessionPanel.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionToolbarPanel.h"

#include "config/SettingsKeys.h"
#include "config/TextHelpers.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QMessageBox>

#include <memory>

using namespace SettingsKeys;

namespace {

bool isConnected(int state)
{
    return state == CS_RELAY || state == CS_LEAVING_SESSION;
}

} // namespace

// ---- The user leaves or ends ----

void Dlv::leaveOnPurpose()
{
    // A leave while connecting or reconnecting ends the connect as cancelled. The state it left
    // from is the one the leave acted on, not one read before: the connection may be lost between
    // the two, and the reconnect the leave then cancels is no failure either.
    const int from = m_sessionCommunicator.leaveSession();
    if (from == CS_CREATING || from == CS_JOINING || from == CS_RECONNECTING)
        m_joinCancelIsFailure = false;
}

void Dlv::leaveSession()
{
    log("leaveSession");
    if (m_mainWindow && m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    // Only a connected organizer can hand the role over; one still connecting or reconnecting
    // would otherwise be stuck in a session it cannot leave, so it leaves like anybody else.
    if (m_sessionCommunicator.organizer.load() && isConnected(m_sessionCommunicator.state())) {
        OrganizerSwitchRequestDialog dialog(this, nullptr);
        dialog.exec();
    } else {
        if (beforeLeaveForTests)
            beforeLeaveForTests();
        leaveOnPurpose();
        Application::setCurrentSessionMode(NO_SESSION);
    }
    m_viewerCommunicator.detachSession();
}

void Dlv::endSession()
{
    log("endSession");
    const int state = m_sessionCommunicator.state();
    if (isConnected(state) && m_sessionCommunicator.organizer.load()) {
        log("organizerSendEndSession");
        // The end for everybody, then this client's own leave; the server tells only the others.
        m_sessionCommunicator.closeSession();
        leaveOnPurpose();
        m_trayManager.updateState();
    } else if (state != CS_IDLE) {
        leaveOnPurpose();
    }
    Application::setCurrentSessionMode(NO_SESSION);
}

// ---- Back to no session ----

// Runs more than once for one session (a failure handler, then event 4): every step is safe to
// repeat.
void Dlv::clearSession(bool showEndNotification, const QString* endText)
{
    log("clearSession");
    m_firstPictureWait.stop();
    m_settingsAwaitingOrganizer.clear();
    Application::setCurrentSessionMode(NO_SESSION);
    m_viewerDlg.hide();
    if (m_presenterRole)
        showStartPage(START_PAGE_INSTANT_SESSIONS, true);
    if (JoinSessionPanel* join = JoinSessionPanel::find(this)) {
        if (m_presenterRole)
            join->setMode(JoinSessionPanel::FORM, false);
        else if (m_viewerRole)
            join->setMode(JoinSessionPanel::FORM, true);
    }
    clearSessionInformationRoles();
    leaveAwaitingPresenter();
    if (m_becomePresenterDialog)
        m_becomePresenterDialog->done(0);
    // A switch that cannot finish any more leaves no progress window behind.
    closeSwitchProgress();
    cancelFileTransfers(-1);
    m_providerCommunicator.stopRemoteControl();
    ParticipantList* list = ParticipantList::instance();
    list->switchTarget = ParticipantInfo();
    list->clear();
    // The caller may pass the end text itself, which is emptied below.
    const QString text = endText ? *endText : QString();
    if (!text.isEmpty())
        m_trayManager.showMessage(text);
    if (showEndNotification && m_configurationManager.readInt(TIME, 0, AUTO_JOIN_SESSION) == 0) {
        SessionEndNotificationDialog dialog(m_mainWindow);
        dialog.exec();
    }
    setCallInfo(QString());
    m_endText.clear();
    m_presenterRole = false;
    m_viewerRole = false;
    m_sessionPassword.clear();
    m_trayManager.updateState();
    hideBackMonitor();
    clearSessionInformationRows();
    // The participants submenus exist with the tray icon only.
    if (m_trayManager.trayIcon()) {
        m_trayManager.updateSwitchPresenterMenu();
        m_trayManager.updateGiveControlMenu();
    }
}

void Dlv::hideBackMonitor()
{
    if (!m_backMonitor || !m_backMonitor->isShown())
        return;
    m_backMonitor->hide();
    m_curtainManager.removeListener(m_backMonitor);
}

// ---- The organizer's and presenter's commands ----

void Dlv::disconnectViewer(int participantId)
{
    log("disconnectViewer: %d", participantId);
    m_sessionCommunicator.disconnectViewer(participantId);
    m_trayManager.updateState();
}

void Dlv::passOrganizerRole(int participantId)
{
    m_sessionCommunicator.sendSetOrganizer(participantId);
}

void Dlv::toggleSessionLock()
{
    if (m_sessionCommunicator.sessionLocked.load())
        m_sessionCommunicator.sendUnlockSession();
    else
        m_sessionCommunicator.sendLockSession();
    m_trayManager.updateLockState();
}

void Dlv::OnMenuPauseSession()
{
    log("OnMenuPauseSession");
    const bool pause = !m_providerCommunicator.isPaused();
    // The screen thread reads the position once it sees the flag: the position goes first.
    if (pause)
        m_providerCommunicator.setPausePosition(QCursor::pos());
    m_providerCommunicator.setPaused(pause);
    m_trayManager.updateState();
    if (auto* toolbar = static_cast<SessionToolbarPanel*>(panel(SESSION_TOOLBAR_PANEL)))
        toolbar->setPaused(pause);
    if (pause)
        repaintPauseSigns();
}

// ---- Handlers of the session's end ----

void Dlv::onSessionEnded()
{
    log("OnSessionEnded");
    m_endText = tr("Session ended.");
    cancelFileTransfers(-1);
    m_ended = true;
    m_reloadSessionSettings = true;
    if (m_mainWindow) {
        if (m_mainWindow->isMinimized())
            m_mainWindow->showNormal();
        m_mainWindow->setMinimizeMode(false);
    }
}

void Dlv::onSessionLeft(ControllerEvent& event)
{
    // The session the report is about (0: not said). One asked for since, in the moment between
    // the close of the left one and its report, was cleared for when it started: of the left one
    // only what the new one does not use goes.
    const int left = (int)event.argument1;
    const bool newer = left > 0 && left < m_sessionCommunicator.requestedSessions();
    log(newer ? "OnSessionLeft: of the session before the one under way" : "OnSessionLeft");
    const bool organizer = m_sessionCommunicator.organizer.load();
    if (newer) {
        if (m_presenterRole)
            m_viewerCommunicator.detachSession();
        else
            m_providerCommunicator.detachSession();
    } else {
        const int recorderState = m_sessionRecorder.state();
        if (recorderState == 1 || recorderState == 2 || recorderState == 4)
            stopRecording();
        const QString text = m_endText;
        if (m_viewerRole && !organizer) {
            if (!text.isEmpty())
                clearSession(true, &text);
            else
                clearSession(false, nullptr);
        } else {
            clearSession(false, &text);
        }
        m_automaticSession = false;
        m_providerCommunicator.detachSession();
        m_viewerCommunicator.detachSession();
    }
    clearChat();
    clearDrawingRight();
    m_hideWallpaper = true;
    // An organizer's logo is the session's own.
    if (!organizer)
        restoreOwnLogo();
    m_trayManager.customizeMenu();
    // Told after the clearing, which lays the join form out anew.
    if (!m_firstPictureFailure.isEmpty()) {
        QString failure;
        failure.swap(m_firstPictureFailure);
        m_trayManager.showMessage(failure);
        showErrorInJoinForm(failure);
    }
}

void Dlv::onDisconnectedByPresenter()
{
    log("OnDisconnectedByPresenter");
    m_endText = tr("Session ended.\nYou have been disconnected by the presenter.");
    m_trayManager.showMessage(m_endText);
}

void Dlv::onQuitRequested()
{
    log("OnQuitRequested");
    if (m_sessionCommunicator.organizer.load()) {
        OrganizerSwitchRequestDialog dialog(this, nullptr);
        dialog.exec();
        return;
    }
    QMessageBox box(m_mainWindow);
    box.setWindowFlags(Qt::Window | Qt::WindowTitleHint);
    box.setWindowTitle(productName());
    box.setText(tr("Are you sure you want to quit the session?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setIcon(QMessageBox::Information);
    box.setWindowOpacity(0.99);
    centerWidget(&box, true, true);
    if (box.exec() == QMessageBox::Yes)
        leaveSession();
}

void Dlv::onJoinCancelledByUser()
{
    log("OnJoinCancelledByUser");
    m_sessionCommunicator.leaveSession();
    // The cancelled join's password must not go with the next join.
    m_sessionPassword.clear();
    if (JoinSessionPanel* join = JoinSessionPanel::find(this))
        join->setMode(JoinSessionPanel::FORM, false);
    m_viewerCommunicator.detachSession();
}

void Dlv::onStartCancelledByUser()
{
    log("OnStartCancelledByUser");
    // The user's own cancel is no connection failure to offer the proxy settings for.
    leaveOnPurpose();
    // The start is over: the communicator's report of it must not open the start page again.
    m_presenterRole = false;
    showStartPage(START_PAGE_INSTANT_SESSIONS, false);
}

// ---- Handlers of the connection ----

void Dlv::onConnectionLostPresenter()
{
    log("OnConnectionLost Presenter");
    // The tray's icon and tooltip say it; no notice while the communicator reconnects.
    m_trayManager.updateState();
    m_createdAsPresenter = false;
}

void Dlv::onConnectionLostViewer()
{
    log("OnConnectionLost Viewer");
    m_trayManager.updateState();
    m_createdAsPresenter = false;
}

void Dlv::onSessionReconnected()
{
    log("OnSessionReconnected: %s", m_sessionKey.toLocal8Bit().constData());
    m_trayManager.updateState();
    if (m_sessionCommunicator.organizer.load())
        m_sessionCommunicator.sendOrganizerHello();
    if (m_presenterRole)
        m_sessionCommunicator.sendSetPresenter(m_sessionCommunicator.partyId.load());
}

void Dlv::onSessionReconnectFailed(ControllerEvent& event)
{
    std::unique_ptr<char[]> serverText(event.takeBytes());
    showJoinError(ControllerEvent::lowWord(event.argument1), serverText.get());
    serverText.reset();
    log("OnSessionReconnectFailed: %s", m_sessionKey.toLocal8Bit().constData());
    QString text;
    text.swap(m_joinErrorText);
    if (!text.isEmpty())
        m_trayManager.showMessage(text);
    clearSession(false, nullptr);
    m_trayManager.updateState();
}

void Dlv::onServerUnreachable()
{
    log("OnServerUnreachable");
    clearSession(false, nullptr);
    QString text = tr("Unable to connect to the <app_name> server.");
    text.replace("<app_name>", productName());
    m_trayManager.showMessage(text);
}

void Dlv::onTestingConnection()
{
    log("OnTestingConnection");
}

void Dlv::onTestingConnectionCompleted()
{
    log("OnTestingConnectionCompleted");
}

void Dlv::onTestingConnectionFailed()
{
    log("OnTestingConnectionFailed");
    clearSession(false, nullptr);
    // Clearing without a word would leave the user waiting for a session that never comes.
    QString text = tr("Unable to connect to the <app_name> server.");
    text.replace("<app_name>", productName());
    m_trayManager.showMessage(text);
}

bool Dlv::showConnectionFailureDialog()
{
    if (isPlaceholderAddress(m_configurationManager.topLevelString(ADDRESS_OF_WEB_DB, DEFAULT_WEB_DB_ADDRESS))) {
        // Nothing to troubleshoot: there is no service to reach.
        log("showConnectionFailureDialog: no service is configured");
        QString text = tr("No meeting service is configured for <app_name>.\n\nTo meet on this computer or "
                          "network, start the local service and <app_name> together with scripts/run.sh from "
                          "<app_name>'s source folder; to use a service of your own, set its address as "
                          "AddressOfWebDb and AddressOfWebDb2 in:\n<config_file>");
        text.replace("<app_name>", productName());
        text.replace("<config_file>",
                     QDir::toNativeSeparators(m_configurationManager.applicationDirectory() + "/config.ini"));
        QMessageBox box(QMessageBox::Information, productName(), text, QMessageBox::Ok, m_mainWindow,
                        Qt::Window | Qt::WindowTitleHint);
        box.setObjectName(QStringLiteral("NoServiceMessage"));
        box.exec();
        return false;
    }
    log("showConnectionFailureDialog");
    ConnectionFailureNotificationDialog dialog(nullptr);
    dialog.setWindowTitle(productName());
    dialog.m_editProxyAddress->setText(m_configurationManager.readString(WEB_PROXY_HOST, QString(), LAST_CONFIG_SETTINGS));
    dialog.m_editProxyPort->setText(m_configurationManager.readString(WEB_PROXY_PORT, QString(), LAST_CONFIG_SETTINGS));
    const int storedType = m_configurationManager.readInt(WEB_PROXY_TYPE, 0, LAST_CONFIG_SETTINGS);
    const int shownRow = ConnectionFailureNotificationDialog::rowOfType(storedType);
    dialog.m_comboProxyType->setCurrentIndex(shownRow);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A type without a row of its own (automatic detection) is shown as "No Proxy"; unless the
    // user chose another row it stays what it was.
    const int type = dialog.m_comboProxyType->currentIndex() == shownRow ? storedType : dialog.proxyType();
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_proxyChanged = true;
    m_configurationManager.writeString(WEB_PROXY_HOST, dialog.m_editProxyAddress->text(), LAST_CONFIG_SETTINGS);
    m_configurationManager.writeString(WEB_PROXY_PORT, dialog.m_editProxyPort->text(), LAST_CONFIG_SETTINGS);
    m_configurationManager.writeInt(WEB_PROXY_TYPE, type, LAST_CONFIG_SETTINGS);
    return true;
}
