// The picture side of a screen viewer: what receives decoded boxes (IDecoderListener) together
// with the presenter's cursor and the overlay notices. Implemented by the viewer window and the
// player's drawing scene; free of screen-sharing code so that both can include it.
//
// The decoding thread calls every operation; an implementation hands whatever touches widgets
// to its GUI thread itself. Operations 3 to 5 and 9 to 11 belong to the viewer window; the
// player leaves them empty, so they default to nothing here.
#pragma once

#include "codec/IDecoder.h"

class IViewerView : public IDecoderListener {
public:
    virtual ~IViewerView() {}

    // 1: a new series of pictures begins: overlay and cursor images dropped.
    virtual void resetView() = 0;
    // 2: schedules a repaint.
    virtual void updateView() = 0;
    virtual void viewerOperation3() {}
    virtual void viewerOperation4() {}
    virtual void viewerOperation5() {}
    // 6: the presenter paused or resumed sharing.
    virtual void showPaused(bool paused) = 0;
    // 7: the presenter's pointer is at (x, y) with the cursor image of that id.
    virtual void moveCursor(int x, int y, int cursorId, int extra) = 0;
    // 8: the image of a cursor id, in the byte form of CursorsEngine::addCursor.
    virtual void setCursorImage(int cursorId, const char* bytes, int length) = 0;
    virtual void viewerOperation9() {}
    virtual void viewerOperation10() {}
    virtual void viewerOperation11() {}
};
