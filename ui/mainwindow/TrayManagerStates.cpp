// What the tray shows for the session's state: the menu installed for the user's role, the icon
// and its tooltip, the notification popup, and the entries of recording, lock and the back
// monitor. It reads the session through Controller and the participant list; the menus it
// installs are built in TrayManager.cpp. GUI thread only.
#include "ui/mainwindow/TrayManager.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/PopupFrame.h"
#include "ui/mainwindow/TrayManagerShared.h"
#include "ui/mainwindow/WaitingDialog.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionToolbarPanel.h"

#include "config/SessionSettings.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QTextDocument>

using namespace TrayManagerShared;

namespace {

// A tooltip is shown as rich text when it looks like it; names in it must show as typed.
QString plainTooltip(const QString& text)
{
    // A name such as "<b>Ann</b>" would otherwise appear as bold Ann. The conversion escapes the
    // tags, and WhiteSpacePre keeps the line breaks of the longer tooltips.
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
    // The cast is unchecked: it relies on the panel with this id being a SessionToolbarPanel. Null
    // passes through, so callers test for it.
    return static_cast<SessionToolbarPanel*>(findPanel(SESSION_TOOLBAR_PANEL));
}

}  // namespace

bool TrayManager::inSession()
{
    const int s = m_controller->sessionState();
    return s == 1 || s == 6;
}

// States outside 1 to 6, such as 0, are neither connecting nor in session, and customizeMenu then
// falls through to the idle menu.
bool TrayManager::connecting()
{
    const int s = m_controller->sessionState();
    return s >= 2 && s <= 5;
}

// Brings the entries in line with panels, features and role, then picks the menu and installs it.
// It changes nothing before the tray icon exists, and during a wait it only puts the waiting menu
// in place. The entries must have been created, as they are used without a test.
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
    // Both the user's features and those of the role must allow recording. Anyone who is not
    // presenter is judged by the viewer features, also outside a session.
    m_recordingAction->setVisible(user.recording() && (presenter ? settings.presenterFeatures().recording()
                                                                 : settings.viewerFeatures().recording()));
    updateRecordingState();
    updateBackMonitorState();
    m_pauseAction->setVisible(presenter && user.pauseEnabled());
    m_lockAction->setVisible(presenter && user.lockSessionEnabled());
    m_pauseAction->setChecked(c.paused());
    m_lockAction->setChecked(c.sessionLocked());

    // Tested before the viewer branch, so that an organizer who is viewing gets the presenter menu
    // with its two submenus. These are refilled here, just before they can be seen.
    if ((presenter || c.organizer()) && inSession()) {
        updateGiveControlMenu();
        updateSwitchPresenterMenu();
        m_currentMenu = m_presenterMenu;
    } else if (presenter && connecting()) {
        // While the session is being created or reconnected these three stay off; the last branch
        // turns them on again once no session is left.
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

// An entry without a panel, as when there is no main window, stays visible and unchecked. Only a
// panel that exists and is disabled hides its entry.
void TrayManager::alignPanelEntry(QAction* entry, int panelId)
{
    Panel* panel = findPanel(panelId);
    entry->setVisible(!panel || panel->isEnabled());
    entry->setChecked(panel && panel->isOpen());
}

// Outside a session there is one general panel. In a session a viewer has a separate one, and
// every other role gets the session settings.
int TrayManager::settingsPanelId()
{
    if (m_controller->sessionMode() == NO_SESSION)
        return SETTINGS_PANEL;
    return m_controller->viewerRole() ? SETTINGS_PANEL_VIEWER : SESSION_SETTINGS_PANEL;
}

// m_currentMenu is left alone, as the waiting menu is only a temporary replacement.
void TrayManager::installWaitingMenu()
{
    if (m_tray)
        m_tray->setContextMenu(m_waitingMenu);
}

// The wait must be over before this call; while isWaiting still holds, customizeMenu would install
// the waiting menu again.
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

// Works out icon and tooltip from scratch on each call, so it can be called after any change. For
// a presenter in session the later checks override the earlier ones: viewer count, then remote
// control, then a pending switch.
void TrayManager::updateState()
{
    if (!m_tray)
        return;
    Controller& c = *m_controller;
    c.log("setAppropriateIconAndTooltip");
    // Blinking is stopped first and started again only by the states that need it, so it cannot
    // outlast its cause.
    m_tray->stopBlinking();
    QString icon = IDLE_ICON;
    QString tip;
    QString sessionId = c.sessionKey();
    // Rewrites the string in place, so both tooltips that show the session id use the formatted
    // form.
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
        // States 4 and 5 mean reconnecting; the other connecting states, 2 and 3, belong to a
        // session being created.
        tip = s == 4 || s == 5 ? tr("<app_name> is reconnecting.") : tr("<app_name> is creating a session.");
        tip.replace("<app_name>", productName());
        m_tray->startBlinking(icon);
    } else if (!presenterInSession) {
        tip = productName();
    } else {
        const int viewers = list->countViewers();
        // One viewer is enough for the viewers icon; with 0 the session shows as active only.
        icon = viewers >= 1 ? ":/images/tray/ti_viewers.png" : ":/images/tray/ti_active.png";
        QString passwordText;
        // Without a password the text stays empty, and its placeholder simply vanishes from the
        // tooltip.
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
            // The icon changes for any holder other than 0, but the tooltip only if that id is in
            // the list. Otherwise the session tooltip from above remains.
            if (ParticipantInfo* holder = list->findById(remoteControlParticipantId())) {
                tip = tr("Remote keyboard and mouse control by <viewer_name>.\nPress Ctrl + F12 to regain keyboard and "
                         "mouse control.");
                tip.replace("<viewer_name>", holder->name);
            }
        }
        // A pending switch wins over a pause. A pause has no icon of its own: it blinks whichever
        // icon was chosen so far, for instance the remote control one.
        if (c.pendingSwitchTarget() != 0) {
            icon = ":/images/tray/ti_switching_presenter.png";
            m_tray->startBlinking(icon);
            tip = tr("Switching presenter to <viewer_name>.");
            tip.replace("<viewer_name>", list->switchTarget.name);
        } else if (c.paused()) {
            m_tray->startBlinking(icon);
        }
    }
    // Converted only now, when all the names have been filled in, so that markup in any of them is
    // caught.
    m_tray->setToolTip(plainTooltip(tip));
    m_tray->setIconFile(icon);
}

// Drops empty texts and respects the notification setting of the user's role. With neither role no
// setting is asked and the message appears.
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

// The tray entry and the toolbar are updated independently, since either may be absent. The entry
// shows recording by its icon, not by a check mark.
void TrayManager::updateRecordingState()
{
    const bool recording = isRecordingState(m_controller->recorderState());
    if (m_recordingAction)
        m_recordingAction->setIcon(recording ? QIcon(":/images/session_toolbar/recorder_on.png") : QIcon());
    if (SessionToolbarPanel* toolbar = sessionToolbar())
        toolbar->setRecording(recording);
}

// Touches the toolbar only; the tray's lock entry gets its mark in customizeMenu when the menu is
// next prepared.
void TrayManager::updateLockState()
{
    if (SessionToolbarPanel* toolbar = sessionToolbar())
        toolbar->setLocked(m_controller->sessionLocked());
}

// Does more than refresh the entry: for a user who is not presenting it also hides an existing
// preview window. As customizeMenu calls it, preparing the menu after losing the presenter role is
// enough to hide that window.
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
