// The dashed frame with eight handles around a text box being edited. Lives only inside a text
// object, never travels. GUI thread only.
#pragma once

#include "GObject.h"

// The handles of a frame; FrameHandleNone when a point is on none.
enum FrameHandle {
    FrameHandleNone = -1,
    FrameHandleTopLeft = 0,
    FrameHandleTopMiddle = 1,
    FrameHandleTopRight = 2,
    FrameHandleMiddleLeft = 3,
    FrameHandleMiddleRight = 4,
    FrameHandleBottomLeft = 5,
    FrameHandleBottomMiddle = 6,
    FrameHandleBottomRight = 7,
};

class GFrame : public GObject {
public:
    GFrame();
    void draw(QPainter* painter, bool flag) override;
    // 2 with the handle under point, else 1 with FrameHandleNone; handle may not be null.
    int hitTest(const QPoint& point, int* handle) const;
};
