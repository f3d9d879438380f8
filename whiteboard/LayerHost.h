// What the drawing layer uses of the client around it. The controller implements LayerHost; the
// whiteboard widget that holds a layer implements LayerOwner. Tests hand in stand-ins that record.
// Every operation is called on the GUI thread.
#pragma once

#include "screenshare/ViewerDlg.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>

class QWidget;

class LayerHost {
public:
    virtual ~LayerHost() = default;

    // One extended control message; a null payload with length 0 sends none.
    virtual void sendExtendedControl(uint8_t subType, int receiverId, const char* data, int length) = 0;
    // The drawing painted into the presenter's captured frames; a null image removes it. The host
    // keeps its own copy.
    virtual void setWhiteboardOverlay(const QImage& image) = 0;
    virtual int ownParticipantId() = 0;
    // The participant list's presenter, -1 when it has none.
    virtual int presenterParticipantId() = 0;
    // The window whose key presses reach the layer too (an override-redirect layer gets no focus).
    virtual QWidget* mainWindow() = 0;
    virtual bool isWhiteboardPanelOpen() = 0;
    virtual bool isWhiteboardPanelAllowed() = 0;
    // The percent the presenter's screen is scaled to before encoding (100: full size).
    virtual int presenterPicturePercent() = 0;
    // The same percent as a viewer last read it from a screen header; 0 before the first.
    virtual int viewerPicturePercent() = 0;
    // The shared monitor, -1 when the whole desktop is shared, and a monitor's offset within it.
    virtual int capturedMonitor() = 0;
    virtual bool monitorOffset(int monitor, QPoint& out) = 0;

    // The viewer window a viewer's layer lies over and follows.
    virtual QWidget* viewerWindow() = 0;
    virtual void setViewerWindowListener(ViewerDlg::IWindowEventsListener* listener) = 0;
    virtual bool viewerStretchMode() = 0;
    virtual bool viewerKeepAspect() = 0;
    // The picture point at the window's top-left corner in 1:1 view.
    virtual QPoint viewerScrollOffset() = 0;
    virtual QSize viewerPictureSize() = 0;
};

class LayerOwner {
public:
    virtual ~LayerOwner() = default;
    // Set while the owner resets the drawing: a viewer's erase all then clears locally.
    virtual bool resetFlag() = 0;
    // Whether the participant holds the drawing right (its own entry or "All users" ticked).
    virtual bool mayDraw(int participantId) = 0;
};
