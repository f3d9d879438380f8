// The viewer window's arithmetic, free of widgets: the stretched copy's size, the rectangle the
// picture covers, the 1:1 view offsets, the mappings between window and presenter pixels, the
// placement beside the main window and the aspect-keeping resize. The window fills a ViewGeometry
// from its state on the GUI thread and asks it; nothing here locks or keeps state.
//
// Without a picture (a zero frame dimension) there is no mapping: the mapping operations return
// false and leave their outputs alone, so a caller never divides by a zero size.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

struct ViewGeometry {
    int windowWidth = 0;  // client area W x H
    int windowHeight = 0;
    int frameWidth = 0;  // presenter screen fw x fh
    int frameHeight = 0;
    int pixmapWidth = 0;  // the 1:1 picture (the frame's size at its last conversion)
    int pixmapHeight = 0;
    bool stretch = true;
    bool keepAspect = false;
    bool fullScreen = false;
    bool horizontalBarVisible = false;
    bool verticalBarVisible = false;
    int horizontalBarValue = 0;
    int verticalBarValue = 0;

    bool hasPicture() const { return frameWidth > 0 && frameHeight > 0; }

    // The size of the stretched copy for this window; false (scaled unchanged) when the window or
    // the frame has no height.
    bool computeScaledSize(int& scaledWidth, int& scaledHeight) const;
    // 1:1 view: the presenter pixel at the window's left and top edge, negative when centred.
    void viewOffsets(int& offsetX, int& offsetY) const;
    QRect pictureRect() const;
    bool widgetToScreen(int x, int y, int& sx, int& sy) const;
    bool screenToWidget(int x, int y, int& wx, int& wy) const;
    bool scaleToWidget(int w, int h, int& ww, int& wh) const;

    // Scroll-bar values that keep window point (x, y) (-1: the centre) over the same relative
    // picture point when switching to 1:1.
    QPoint oneToOneBars(int x, int y) const;

private:
    void scales(long double& sx, long double& sy) const;
};

// Where the viewer window goes when viewing starts.
struct ViewerPlacement {
    enum Mode { MODE_UNCHANGED, MODE_ONE_TO_ONE, MODE_STRETCHED };
    bool moveAnchor = false;
    QPoint anchorPosition;  // frame position of the anchor when moveAnchor
    QPoint windowPosition;  // frame position of the viewer
    QSize clientSize;
    Mode mode = MODE_UNCHANGED;

    // available: the screen area without panels; anchor: the anchor's frame rectangle (null for
    // none); decorations: frame minus client size; presenter: fw x fh (0 x 0 before the first
    // picture: an empty client area at the centre, mode unchanged).
    static ViewerPlacement place(const QRect& available, const QRect& anchor, const QSize& decorations,
                                 const QSize& presenter);
};

// The corrected size of a drag from oldSize to newSize that keeps the presenter's aspect; false
// when nothing changed or there is no picture.
bool adjustSizeToAspect(const QSize& newSize, const QSize& oldSize, const QSize& presenter, QSize& out);

// The restore button places the window again only when its client aspect, in whole percent,
// differs from the presenter's.
bool aspectDiffersForRestore(const QSize& client, const QSize& presenter);
