// Handing the presenter role to another participant, and the presenter's side of remote
// control: the asking side, the asked side, the role change on both, watch requests, and the
// presenter's answer to a viewer who asks for keyboard and mouse control.
#include "controller/Dlv.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "screenshare/DesktopMonitor.h"
#include "ui/mainwindow/AskWithoutLoop.h"
#include "ui/mainwindow/BecomePresenterRequestDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PresenterSwitchProgressDialog.h"
#include "ui/mainwindow/RemoteControlRequestDialog.h"
#include "ui/panels/ApplicationSelectionPanel.h"
#include "ui/panels/ApplicationSelectionWidget.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationWidget.h"

#include <QList>
#include <QVariant>

namespace {

// Module sub-types of the switch and of watch requests.
constexpr uint8_t SESSION_LOCKED_NOTICE = 77;
constexpr uint8_t SESSION_UNLOCKED_NOTICE = 78;
constexpr uint8_t WATCH_CONFIRMED = 4;
constexpr uint8_t WATCH_ALREADY_CONFIRMED = 7;

// Properties of a request question on show: whom it asks about, and who waits for theirs.
const char* const REQUESTER = "requester";
const char* const WAITING = "waiting";

void closePanelIfOpen(Dlv& dlv, int id)
{
    if (Panel* found = dlv.panel(id))
        found->close();
}

} // namespace

// ---- Asking side ----

void Dlv::requestSwitchPresenter(int participantId)
{
    ParticipantList* list = ParticipantList::instance();
    const ParticipantInfo* entry = list->findById(participantId);
    if (!entry)
        return;
    list->switchTarget = ParticipantInfo(entry->id, entry->name);
    m_sessionCommunicator.sendBecomePresenterRequest(participantId, false);
    m_trayManager.updateState();
}

void Dlv::cancelSwitchPresenter()
{
    m_sessionCommunicator.cancelBecomePresenterRequest();
    m_trayManager.updateState();
    if (SessionInformationWidget* w = sessionInformationWidget())
        w->updatePresenterName();
}

void Dlv::onBecomePresenterDeclined()
{
    log("OnBecomePresenterDeclined");
    ParticipantList* list = ParticipantList::instance();
    const QString text =
        tr("<screen_name> refused to become the presenter.").replace("<screen_name>", list->switchTarget.name);
    if (SessionInformationWidget* w = sessionInformationWidget())
        w->updatePresenterName();
    list->switchTarget = ParticipantInfo();
    m_trayManager.updateState();
    m_trayManager.showMessage(text);
}

void Dlv::onBecomePresenterAccepted()
{
    log("OnBecomePresenterAccepted");
    closePanelIfOpen(*this, WHITEBOARD_PANEL);
    clearDrawingRight();
    closeSwitchProgress();
    allowGroupChat();
    if (const int holder = m_trayManager.remoteControlParticipantId())
        m_trayManager.onMenuStopRemoteControl(holder);
    m_sessionCommunicator.sendReleasePresenter();
    if (m_screenProducer)
        m_screenProducer->stopCapturing();
    const int target = ParticipantList::instance()->switchTarget.id;
    if (target != 0)
        sendExtendedControl(m_sessionCommunicator.sessionLocked.load() ? SESSION_LOCKED_NOTICE : SESSION_UNLOCKED_NOTICE,
                            target, nullptr, 0);
}

void Dlv::onSwitchRoleReleased()
{
    log("OnSwitchRoleReleased");
    const int target = ParticipantList::instance()->switchTarget.id;
    if (target != 0)
        m_sessionCommunicator.sendSetPresenter(target);
    m_trayManager.updateState();
}

void Dlv::onSwitchCompleted()
{
    log("OnSwitchCompleted");
    ParticipantList::instance()->switchTarget = ParticipantInfo();
    m_trayManager.updateState();
    m_initialViewingDirection = 0;
    closeSwitchProgress();
}

void Dlv::onSwitchAborted()
{
    log("OnSwitchAborted");
    m_presentingAccepted = false;
    ParticipantList::instance()->switchTarget = ParticipantInfo();
    m_trayManager.updateState();
}

// ---- Asked side ----

void Dlv::onRequestSwitchProvider(ControllerEvent& event)
{
    const int requester = (int)event.argument1;
    const bool withControl = ControllerEvent::lowWord(event.argument2) != 0;
    log("OnRequestSwitchProvider: %d", requester);
    // The session holds one pending request, the latest: the same requester again is answered by
    // the question on show; another one withdraws that question, which nobody could answer now.
    if (m_becomePresenterDialog) {
        if (m_becomePresenterDialog->property(REQUESTER).toInt() == requester)
            return;
        m_becomePresenterDialog->setProperty(REQUESTER, 0);
        m_becomePresenterDialog->done(0);
    }
    auto* dialog = new BecomePresenterRequestDialog(withControl);
    dialog->setProperty(REQUESTER, requester);
    m_becomePresenterDialog = dialog;
    askWithoutLoop(dialog, this, [this, dialog, withControl](int result) {
        if (m_becomePresenterDialog == dialog)
            m_becomePresenterDialog = nullptr;
        const int asked = dialog->property(REQUESTER).toInt();
        if (asked != 0 && result == QDialog::Accepted) {
            if (!m_sessionCommunicator.organizer.load() && m_switchMode == 0)
                m_switchMode = withControl ? 2 : 1;
            if (withControl)
                m_remoteControlGrantTarget = asked;
            m_presentingAccepted = true;
            m_sessionCommunicator.sendBecomePresenterOK();
            showSwitchProgress();
            closePanelIfOpen(*this, WHITEBOARD_PANEL);
            clearDrawingRight();
        } else if (asked != 0) {
            m_sessionCommunicator.sendBecomePresenterDenied(2, "Deny");
            if (!ParticipantList::instance()->presenter())
                onWaitingForPresenter();
        }
        if (ApplicationSelectionPanel* selection = ApplicationSelectionPanel::find())
            if (ApplicationSelectionWidget* widget = selection->selectionWidget(); widget && m_mainWindow)
                widget->attachTo(m_mainWindow->centralWidget(), true);
    });
}

void Dlv::onRequestCancelSwitchProvider()
{
    log("OnRequestCancelSwitchProvider");
    if (m_becomePresenterDialog)
        m_becomePresenterDialog->done(0);
}

void Dlv::showSwitchProgress()
{
    if (!m_switchProgressDialog) {
        QObject* owner = m_mainWindow ? m_mainWindow->parent() : nullptr;
        // A top-level window whatever the main window's parent is.
        m_switchProgressDialog = new PresenterSwitchProgressDialog(qobject_cast<QWidget*>(owner));
    }
    m_switchProgressDialog->showNormal();
    m_switchProgressDialog->activateWindow();
    centerWidget(m_switchProgressDialog, true, true);
}

void Dlv::closeSwitchProgress()
{
    if (!m_switchProgressDialog)
        return;
    m_switchProgressDialog->hide();
    delete m_switchProgressDialog;
    m_switchProgressDialog = nullptr;
}

// ---- Role change ----

void Dlv::becomeViewer(bool silent, bool quiet)
{
    log("BecomeViewer");
    m_presenterRole = false;
    m_viewerRole = true;
    if (m_screenProducer)
        m_screenProducer->stopCapturing();
    m_providerCommunicator.detachSession();
    m_viewerCommunicator.attachSession(&m_sessionCommunicator);
    if (!silent && !quiet)
        m_sessionCommunicator.sendPresenterReleased();
    applyChatPermissions(true, false);
    m_trayManager.updateState();
    m_trayManager.customizeMenu();
    if (m_mainWindow)
        m_mainWindow->setMinimizeMode(false);
    hideBackMonitor();
}

void Dlv::becomePresenter()
{
    // Nothing on the wire tells the server's 0x4C from one that another participant had it route,
    // or that it injected: a viewer shares its desktop only after accepting to.
    if (!m_presenterRole && !m_presentingAccepted) {
        log("BecomePresenter refused: this client did not accept to present");
        return;
    }
    m_presentingAccepted = false;
    log("BecomePresenter, control to: %d", m_remoteControlGrantTarget);
    m_presenterRole = true;
    m_viewerRole = false;
    if (m_screenProducer)
        m_screenProducer->startCapturing();
    m_viewerCommunicator.detachSession();
    m_providerCommunicator.attachSession(&m_sessionCommunicator);
    m_viewerDlg.hide();
    m_sessionCommunicator.sendPresenterStarted();
    announcePresenterIdentity();
    if (SessionInformationWidget* w = sessionInformationWidget()) {
        w->setSessionId(m_sessionKey);
        w->setSessionPassword(m_sessionPassword);
    }
    if (m_remoteControlGrantTarget != 0) {
        grantRemoteControl(m_remoteControlGrantTarget);
        m_remoteControlGrantTarget = 0;
    }
    m_trayManager.updateState();
    if (Application* app = Application::instance())
        app->setSessionMode(PRESENTING);
    if (m_sessionCommunicator.organizer.load())
        showSessionInformation(0);
    closeSwitchProgress();
    m_groupChatAllowed = true;
    applyChatPermissions(true, true);
    m_reloadSessionSettings = true;
    openPanel(SESSION_TOOLBAR_PANEL);
    updateWhiteboardParticipants();
    m_trayManager.customizeMenu();
    m_trayManager.updateRecordingState();
    m_trayManager.updateLockState();
    if (m_mainWindow)
        m_mainWindow->setMinimizeMode(true);
}

// ---- Watch requests ----

void Dlv::onWatchOrWatchControl(ControllerEvent& event)
{
    log("OnWatchOrWatchControl");
    const int kind = ControllerEvent::lowWord(event.argument1);
    const bool directs = ControllerEvent::highWord(event.argument1) != 0;
    const int sender = (int)event.argument2;
    if (kind != 2 && kind != 3)
        return;
    if (m_switchMode != 0) {
        log("OnWatchOrWatchControl::MM_RESP_WATCH_CONTROL_ALREADY_CONFIRMED");
        m_viewerCommunicator.sendExtendedControl(WATCH_ALREADY_CONFIRMED, sender, nullptr, 0);
        // Only a sender the listener found directing watching moves the window.
        if (directs) {
            m_viewerDlg.leaveFullScreen();
            m_viewerDlg.activateWindow();
            m_viewerDlg.raise();
        }
        return;
    }
    log("OnWatchOrWatchControl::MM_RESP_WATCH_CONTROL_OK");
    m_viewerCommunicator.sendExtendedControl(WATCH_CONFIRMED, sender, nullptr, 0);
}

// ---- Remote control on the presenter ----

void Dlv::grantRemoteControl(int participantId)
{
    if (const ParticipantInfo* entry = ParticipantList::instance()->findById(participantId))
        m_trayManager.startRemoteControl(*entry);
    else
        log("grantRemoteControl: %d is not in the session", participantId);
}

void Dlv::denyRemoteControl(int viewerId)
{
    log("denyRemoteControl, viewer_id: %d", viewerId);
    m_providerCommunicator.denyRemoteControl(viewerId);
    // Nobody controls through this client's viewer window: it follows the presenter's pointer.
    m_viewerDlg.setPresenterPointerMode();
}

void Dlv::onRemoteControlRequest(ControllerEvent& event)
{
    const int viewerId = (int)event.argument1;
    log("OnRemoteControlRequest: %d", viewerId);
    ParticipantList* list = ParticipantList::instance();
    const ParticipantInfo* viewer = list->findById(viewerId);
    if (!viewer)
        return;
    // One question at a time: later viewers wait with the question on show, and a viewer that
    // asks again while asked or waiting is asked once.
    if (m_remoteControlDialog) {
        QList<QVariant> waiting = m_remoteControlDialog->property(WAITING).toList();
        if (m_remoteControlDialog->property(REQUESTER).toInt() != viewerId && !waiting.contains(viewerId)) {
            waiting.append(viewerId);
            m_remoteControlDialog->setProperty(WAITING, waiting);
        }
        return;
    }
    auto* dialog = new RemoteControlRequestDialog(viewer->name, nullptr);
    dialog->setProperty(REQUESTER, viewerId);
    m_remoteControlDialog = dialog;
    askWithoutLoop(dialog, this, [this, dialog, viewerId](int result) {
        if (m_remoteControlDialog == dialog)
            m_remoteControlDialog = nullptr;
        // The list may have changed while the question was open.
        const ParticipantInfo* still = ParticipantList::instance()->findById(viewerId);
        if (result != QDialog::Accepted) {
            denyRemoteControl(viewerId);
        } else if (still && m_presenterRole) {
            m_trayManager.startRemoteControl(*still);
        } else {
            denyRemoteControl(viewerId);
            m_trayManager.showMessage(tr("Remote keyboard and mouse control disabled."));
        }
        // The waiting viewers are asked in turn, each from the queue as a new request.
        for (const QVariant& waiting : dialog->property(WAITING).toList())
            postEvent(EVENT_REMOTE_CONTROL_REQUEST, waiting.toInt());
    });
}

void Dlv::onRemoteControlStopped()
{
    log("OnRemoteControlStopped");
    if (m_remoteControlDialog)
        m_remoteControlDialog->done(0);
    m_trayManager.showMessage(tr("Remote keyboard and mouse control disabled."));
    m_trayManager.updateState();
    if (const ParticipantInfo* holder = ParticipantList::instance()->remoteController())
        m_trayManager.onMenuStopRemoteControl(holder->id);
    if (SessionInformationWidget* w = sessionInformationWidget()) {
        // Control is back with the presenter, whom the box names, as after the tray's own stop.
        w->setRemoteControlIcon(0, false);
        if (!w->presenterEntry())
            w->setRemoteControlText(QString());
    }
}
