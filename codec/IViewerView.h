// The picture side of a screen viewer: what receives decoded boxes (IDecoderListener) together
// with the presenter's cursor and the overlay notices. Implemented by the viewer window and the
// player's drawing scene; free of screen-sharing code so that both can include it.
//
// The decoding thread calls every operation but moveCursor (the control thread), setPresenterId
// and setCursorImage (the session thread, which receives the images) and the resetView of an
// attach (the GUI thread); an implementation hands whatever touches widgets to its GUI thread
// itself. The operations the player has no use for default to nothing.
#pragma once

#include "codec/IDecoder.h"

#include <QString>

class ViewerCommunicator;

class IViewerView : public IDecoderListener {
public:
    IViewerView() : communicator(nullptr) {}
    virtual ~IViewerView() {}

    // A new series of pictures begins: the picture, overlay and cursor images are dropped.
    virtual void resetView() = 0;
    // Schedules a repaint.
    virtual void updateView() = 0;
    // The screen relay (re)started: a fresh picture, repainted.
    virtual void restartView()
    {
        resetView();
        updateView();
    }
    virtual void clearView() { resetView(); }
    // The presenter's name shown with a pause.
    virtual void setPausedText(const QString& /*text*/) {}
    // The presenter paused (false) or has no picture to show (true).
    virtual void showPaused(bool unavailable) = 0;
    // The presenter's pointer is at (x, y) with the cursor image of that id.
    virtual void moveCursor(int x, int y, int cursorId, int extra) = 0;
    // The image of a cursor id, in the byte form of CursorsEngine::addCursor.
    virtual void setCursorImage(int cursorId, const char* bytes, int length) = 0;
    virtual void setPresenterId(int /*participantId*/, bool /*flag*/) {}
    virtual void clearCursors() {}
    // A new update begins.
    virtual void beginFrame() {}

    // Called by ViewerCommunicator::setViewerView only (GUI thread), with null on unlinking; a
    // view that talks back to the communicator takes it here, so both links are made at once.
    virtual void linkCommunicator(ViewerCommunicator* linked) { communicator = linked; }

    // The viewer communicator that feeds this view.
    ViewerCommunicator* communicator;
};
