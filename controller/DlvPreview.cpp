// The controller's side of the two previews of the outgoing picture: the shared-screen preview
// window and the application-selection panel.
#include "controller/Dlv.h"

#include "ui/mainwindow/BackMonitorDialog.h"
#include "ui/panels/ApplicationSelectionPanel.h"
#include "ui/panels/ApplicationSelectionWidget.h"

#include <QImage>
#include <QPixmap>

#include <memory>

// Passes pause signs and frames on to whichever previews exist at that moment and drops them
// otherwise; toggling adds the back monitor as a curtain listener when it is shown and removes it
// when it is hidden, the same pairing hideBackMonitor keeps.
void Dlv::toggleBackMonitor()
{
    log("toggleBackMonitor");
    if (!m_backMonitor)
        return;
    if (m_backMonitor->isShown()) {
        m_backMonitor->hide();
        m_curtainManager.removeListener(m_backMonitor);
    } else {
        m_backMonitor->show();
        m_curtainManager.addListener(m_backMonitor);
    }
}

void Dlv::repaintPauseSigns()
{
    if (m_backMonitor)
        m_backMonitor->paintPauseSign();
    if (ApplicationSelectionPanel* selection = ApplicationSelectionPanel::find())
        if (ApplicationSelectionWidget* widget = selection->selectionWidget())
            widget->paintPauseSign();
}

bool Dlv::isPreviewPaused() const
{
    // Without the presenter role, even when no role is set, the viewer side answers.
    return m_presenterRole ? m_providerCommunicator.isPaused() : m_viewerCommunicator.isScreenPaused();
}

void Dlv::onPreviewFrame(ControllerEvent& event)
{
    // The event gives up the image here, so it is freed on every return, also when no widget takes
    // the frame.
    std::unique_ptr<QImage> image(static_cast<QImage*>(event.takeObject()));
    if (!image)
        return;
    if (ApplicationSelectionPanel* selection = ApplicationSelectionPanel::find())
        if (ApplicationSelectionWidget* widget = selection->selectionWidget())
            widget->updatePreview(QPixmap::fromImage(*image));
}
