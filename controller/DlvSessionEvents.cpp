// The controller's handlers of what the session listeners hand to the GUI thread, and the frame
// overlays of the curtain manager's timer pictures.
#include "controller/Dlv.h"

#include "controller/ProviderEventListener.h"
#include "controller/SessionSettingsMessage.h"
#include "ui/mainwindow/MainWindow.h"

#include "screenshare/CaptureStruct.h"

#include <memory>

void Dlv::onSessionSettingsChanged(ControllerEvent& event)
{
    std::unique_ptr<SessionSettingsMessage> message(static_cast<SessionSettingsMessage*>(event.takeObject()));
    if (!message)
        return;
    // The organizer sends its settings as soon as it hears of the join, which may be before the
    // newcomer hears who the organizer is: they wait for that notice, to be judged by it.
    if (message->subType == SessionSettings::SUBTYPE_SETTINGS_ON_JOIN && message->roles.organizerId == 0) {
        log("onSessionSettingsChanged: sub-type 21 from %d held until the organizer is known", message->senderId);
        for (std::unique_ptr<SessionSettingsMessage>& held : m_settingsAwaitingOrganizer)
            if (held->senderId == message->senderId) {
                held = std::move(message);
                return;
            }
        m_settingsAwaitingOrganizer.push_back(std::move(message));
        return;
    }
    takeSessionSettings(std::move(message));
}

void Dlv::takeSessionSettings(std::unique_ptr<SessionSettingsMessage> message)
{
    log("onSessionSettingsChanged: sub-type %d from %d", message->subType, message->senderId);
    switch (receiveSessionSettings(m_sessionSettings, message->subType, message->payload.data(),
                                   (int)message->payload.size(), message->senderId, message->roles)) {
    case SettingsReceipt::Read:
        if (message->subType == SessionSettings::SUBTYPE_SETTINGS_ON_JOIN)
            applyViewerSessionSettings();
        else
            applyChangedSessionSettings();
        break;
    case SettingsReceipt::Unreadable:
        // Applying the unchanged record would still undo what changed since it was last read
        // (a watch request's picture quality).
        log("onSessionSettingsChanged: the settings do not parse; nothing changed");
        break;
    case SettingsReceipt::Dropped:
        log("onSessionSettingsChanged: dropped: not from the participant whose role sends them");
        break;
    }
}

void Dlv::applyChangedSessionSettings()
{
    log("applyChangedSessionSettings");
    updateActionButtons();
    if (m_mainWindow)
        m_mainWindow->panelList().notifyStateChanged();
    m_providerCommunicator.setViewerPointerAllowed(m_sessionSettings.viewerFeatures().pointer());
    m_pictureQuality = m_sessionSettings.pictureQuality();
    m_trayManager.customizeMenu();
}

void Dlv::applyViewerSessionSettings()
{
    // The organizer's own settings are its panel's, not the ones it hands to joining viewers.
    if (!m_viewerRole || m_sessionCommunicator.organizer.load())
        return;
    log("applyViewerSessionSettings");
    m_providerCommunicator.setViewerPointerAllowed(m_sessionSettings.viewerFeatures().pointer());
    m_providerCommunicator.setInstantScreenBuildup(
        m_sessionSettings.profileConfigurationPreferences().instantScreenBuildup());
    applyApplicationSelection(m_sessionSettings.applicationSelectionPreferences());
    m_pictureQuality = m_sessionSettings.pictureQuality();
    emit updateAllowedPanels();
}

void Dlv::applyApplicationSelection(const ApplicationSelectionPreferences& shown)
{
    m_showNewApplications = shown.newApplicationsAreVisible();
    m_hideDesktop = !shown.desktopIsVisible();
    m_hideTaskbar = !shown.taskbarAndSystemAreVisible();
    m_hideWallpaper = !shown.wallpaperIsVisible();
    m_hideOwnWindows = !shown.delvarosquintaIsVisible();
    m_curtainManager.reset();
    m_curtainManager.setEntryVisible(0, m_showNewApplications);
    m_curtainManager.setEntryVisible(1, !m_hideDesktop);
    m_curtainManager.setEntryVisible(2, !m_hideTaskbar);
    m_curtainManager.setEntryVisible(3, !m_hideWallpaper);
    m_curtainManager.setEntryVisible(4, !m_hideOwnWindows);
}

QRect Dlv::whiteboardOverlayArea(const CaptureStruct& monitors)
{
    const QRect desktop = monitors.area(-1);
    // The drawing starts at the desktop's top-left corner where that lies left of or above 0.
    return monitors.capturedArea().translated(desktop.left() < 0 ? -desktop.left() : 0,
                                              desktop.top() < 0 ? -desktop.top() : 0);
}

QRect Dlv::capturedOverlayArea()
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    const CaptureStruct* monitors = CaptureStruct::current();
    if (!monitors || monitors->monitors.empty())
        return QRect();
    return whiteboardOverlayArea(*monitors);
}

void Dlv::drawFrameOverlays(VideoFrame* frame, Array<QRect>* regions)
{
    if (auto* listener = dynamic_cast<ProviderEventListener*>(m_providerCommunicator.eventListener()))
        listener->filterTimerFrame(frame, regions);
    else if (regions)
        regions->removeAll();
}
