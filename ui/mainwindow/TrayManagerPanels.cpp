// The menu entries that open and close the main window's panels, show the main window, or ask
// the controller to exit, leave, end, pause, lock, record or show the back monitor. GUI thread
// only.
#include "ui/mainwindow/TrayManager.h"

#include "controller/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/TrayManagerShared.h"
#include "ui/mainwindow/WaitingDialog.h"
#include "ui/panels/ParticipantList.h"

#include <QAction>

using namespace TrayManagerShared;

// Without a main window or a panel of that id nothing happens. Otherwise a closed panel opens, a
// rolled-up one unrolls and an open one closes. The other panels are closed first only when
// closesOthers is set and no session is running, so in a session the panels can stand side by
// side.
void TrayManager::togglePanel(QAction* entry, int panelId, bool closesOthers)
{
    MainWindow* window = MainWindow::instance();
    Panel* panel = window ? window->panelList().findById(panelId) : nullptr;
    if (!panel)
        return;
    // Read before closeAllPanels, so that the choice below rests on what the user saw when
    // clicking and not on what that call leaves behind.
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

// Hides the window only when the user can really see it. A visible but covered window is just
// raised, and a hidden or minimized one is shown, so a click never hides a window that was out of
// sight.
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
        // The waiting overlay goes away with the window. If the wait is still on when the window
        // returns, the branch below shows it again.
        if (overlay && overlay->isVisible())
            emit overlay->hideWaitingDialog();
        return;
    }
    setPanelChecked(true);
    window->bringToFront();
    if (overlay && WaitingDialog::isWaiting())
        overlay->setTextAndShow(QString());
}

// The reason is ignored: whatever kind of activation it is, the menu is chosen again and its
// entries are brought up to date.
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
    // The panel depends on mode and role. customizeMenu asks settingsPanelId too, so the check
    // mark and the click concern the same panel.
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
    // Turned off before the exit starts, so a second click cannot ask for it again. customizeMenu
    // keeps the entry off while exiting() holds.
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
    // For a minimized window toggleMainWindow takes its showing branch, so this restores the
    // window and cannot hide it.
    if (window && window->isMinimized())
        toggleMainWindow();
    ParticipantList::instance()->switchTarget = ParticipantInfo();
    m_controller->endSession();
}

void TrayManager::onMenuPauseSession()
{
    m_controller->pauseSession();
    // The mark follows paused() as it stands after the request, not the click.
    m_pauseAction->setChecked(m_controller->paused());
}

void TrayManager::onMenuLockSession()
{
    m_controller->toggleSessionLock();
}

void TrayManager::onRecording()
{
    // States 1, 2 and 4 count as recording and lead to a stop; in others, such as 0 or 3, the
    // click starts the recorder.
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
