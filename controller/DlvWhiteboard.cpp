// What the drawing layer reads of the controller, the participant list and the viewer window.
#include "controller/Dlv.h"

#include "screenshare/DesktopMonitor.h"
#include "ui/panels/ParticipantList.h"

int Dlv::ownParticipantId()
{
    return m_sessionCommunicator.partyId.load();
}

// The id comes from the participant list, not from the session. With no presenter there the answer
// is -1, which callers must test for.
int Dlv::presenterParticipantId()
{
    const ParticipantInfo* presenter = ParticipantList::instance()->presenter();
    return presenter ? presenter->id : -1;
}

bool Dlv::isWhiteboardPanelOpen()
{
    Panel* whiteboard = panel(WHITEBOARD_PANEL);
    // A panel the controller does not have counts as closed, so callers need no null check of
    // their own.
    return whiteboard && whiteboard->isOpen();
}

bool Dlv::isWhiteboardPanelAllowed()
{
    Panel* whiteboard = panel(WHITEBOARD_PANEL);
    return whiteboard && whiteboard->isAllowed();
}

int Dlv::presenterPicturePercent()
{
    return m_providerCommunicator.getZoomPercent();
}

int Dlv::viewerPicturePercent()
{
    return m_viewerCommunicator.screenChannel().decoder.presenterScale.load();
}

int Dlv::capturedMonitor()
{
    // Without a producer there is no monitor to report, and -1 says so.
    return m_screenProducer ? m_screenProducer->capturedMonitor() : -1;
}

QWidget* Dlv::viewerWindow()
{
    return &m_viewerDlg;
}

void Dlv::setViewerWindowListener(ViewerDlg::IWindowEventsListener* listener)
{
    m_viewerDlg.setWindowEventsListener(listener);
}

QSize Dlv::viewerPictureSize()
{
    // Zero to start with, so that a size screenSize leaves unset reads as an empty picture.
    int width = 0, height = 0;
    m_viewerDlg.screenSize(width, height);
    return QSize(width, height);
}
