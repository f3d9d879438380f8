/*
 * Fits the presenter's picture into the viewer window and converts points and lengths between the
 * two. The point mappings first choose between the 1:1 view, where viewOffsets supplies a shift,
 * and the stretched view, where pictureRect gives the origin and scales derives the factors from
 * that same rectangle. Both directions therefore agree on where the picture lies. The free
 * functions and ViewerPlacement work on plain sizes, for opening, resizing and restoring the
 * window.
 */
#include "screenshare/ViewGeometry.h"

#include <cmath>
#include <cstdint>

namespace {

// The cast drops the fraction, so adding a half first rounds non-negative sizes to the nearest
// pixel: 563.625 becomes 564.
int nearest(long double v)
{
    return (int)(v + 0.5L);
}

}  // namespace

bool ViewGeometry::computeScaledSize(int& scaledWidth, int& scaledHeight) const
{
    if (windowHeight == 0 || frameHeight == 0 || windowWidth == 0)
        return false;
    // Aspects are compared in whole percent, so a window that nearly matches is filled completely.
    // A 1000x563 window and a 1920x1080 frame both give 177.
    if (windowWidth * 100 / windowHeight == frameWidth * 100 / frameHeight) {
        scaledWidth = windowWidth;
        scaledHeight = windowHeight;
        return true;
    }
    if (!keepAspect) {
        scaledWidth = frameWidth;
        scaledHeight = frameHeight;
        return true;
    }
    const long double aspect = (long double)frameWidth / frameHeight;
    const long double rx = (long double)frameWidth / windowWidth;
    const long double ry = (long double)frameHeight / windowHeight;
    // The axis with the larger frame-to-window ratio limits the size. For 1920x1080 in 800x600 the
    // ratios are 2.4 and 1.8, so the width stays 800 and the height becomes 450.
    if (rx > ry) {
        scaledWidth = windowWidth;
        scaledHeight = nearest(windowWidth / aspect);
    } else if (rx < ry) {
        scaledWidth = nearest(aspect * windowHeight);
        scaledHeight = windowHeight;
    } else {
        scaledWidth = windowWidth;
        scaledHeight = windowHeight;
    }
    return true;
}

void ViewGeometry::viewOffsets(int& offsetX, int& offsetY) const
{
    offsetX = horizontalBarVisible ? horizontalBarValue : 0;
    offsetY = verticalBarVisible ? verticalBarValue : 0;
    // A picture narrower than the window is centred by a negative offset: 800 pixels in a
    // 1000-pixel window give -100. A visible bar with a non-zero value takes precedence.
    if ((!horizontalBarVisible || horizontalBarValue == 0) && pixmapWidth < windowWidth)
        offsetX = -((windowWidth - pixmapWidth) / 2);
    if ((!verticalBarVisible || verticalBarValue == 0) && pixmapHeight < windowHeight)
        offsetY = -((windowHeight - pixmapHeight) / 2);
}

QRect ViewGeometry::pictureRect() const
{
    if (!stretch) {
        int ox, oy;
        viewOffsets(ox, oy);
        return QRect(std::abs(ox), std::abs(oy), frameWidth, frameHeight);
    }
    // Besides choosing the full window, this keeps zero sizes away from the divisions below.
    if (!keepAspect || !hasPicture() || windowWidth <= 0 || windowHeight <= 0)
        return QRect(0, 0, windowWidth, windowHeight);
    const long double aspect = (long double)frameWidth / frameHeight;
    const long double rx = (long double)frameWidth / windowWidth;
    const long double ry = (long double)frameHeight / windowHeight;
    // Sizes are truncated here, while computeScaledSize rounds. A 1920x1080 frame in a 1002x600
    // window gives a height of 563 here and 564 there.
    int tw = windowWidth, th = windowHeight;
    if (rx > ry)
        th = (int)(windowWidth / aspect);
    else if (rx < ry)
        tw = (int)(aspect * windowHeight);
    int x = 0, y = 0;
    if (fullScreen) {
        x = tw < windowWidth ? (windowWidth - tw) / 2 : 0;
        y = th < windowHeight ? (windowHeight - th) / 2 : 0;
    }
    return QRect(x, y, tw, th);
}

// Divides by the frame size, so callers check hasPicture first. With the aspect kept, both axes
// take the smaller factor, because truncating one side in pictureRect leaves the two slightly
// unequal.
void ViewGeometry::scales(long double& sx, long double& sy) const
{
    const QRect r = pictureRect();
    sx = (long double)r.width() / frameWidth;
    sy = (long double)r.height() / frameHeight;
    if (keepAspect)
        sx = sy = sx < sy ? sx : sy;
}

bool ViewGeometry::widgetToScreen(int x, int y, int& sx, int& sy) const
{
    if (!hasPicture())
        return false;
    if (!stretch) {
        int ox, oy;
        viewOffsets(ox, oy);
        sx = x + ox;
        sy = y + oy;
        return true;
    }
    long double kx, ky;
    scales(kx, ky);
    // A picture rectangle without width or height gives a zero factor, which the divisions below
    // can't take.
    if (kx <= 0 || ky <= 0)
        return false;
    const QRect r = pictureRect();
    // Nothing is clamped, so points beside the picture can map outside the frame. The cast
    // truncates toward zero: one pixel left of the picture at factor 2 is -0.5 and becomes 0.
    sx = (int)((x - r.x()) / kx);
    sy = (int)((y - r.y()) / ky);
    return true;
}

bool ViewGeometry::screenToWidget(int x, int y, int& wx, int& wy) const
{
    if (!hasPicture())
        return false;
    if (!stretch) {
        int ox, oy;
        viewOffsets(ox, oy);
        wx = x - ox;
        wy = y - oy;
        return true;
    }
    long double kx, ky;
    scales(kx, ky);
    const QRect r = pictureRect();
    // The factor multiplies here, so a zero factor needs no check: every point then lands on the
    // picture's origin.
    wx = r.x() + (int)(kx * x);
    wy = r.y() + (int)(ky * y);
    return true;
}

// Converts lengths, not positions, so neither the scroll offset nor the picture's origin is added.
bool ViewGeometry::scaleToWidget(int w, int h, int& ww, int& wh) const
{
    if (!hasPicture())
        return false;
    if (!stretch) {
        ww = w;
        wh = h;
        return true;
    }
    long double kx, ky;
    scales(kx, ky);
    ww = (int)(kx * w);
    wh = (int)(ky * h);
    return true;
}

QPoint ViewGeometry::oneToOneBars(int x, int y) const
{
    const int64_t pw = pixmapWidth, ph = pixmapHeight, w = windowWidth, h = windowHeight;
    if (x < 0)
        x = windowWidth / 2;
    if (y < 0)
        y = windowHeight / 2;
    // Finds the picture point at the same fraction of the picture, then scales it to the scroll
    // range. With a 1000-pixel window, a 3000-pixel picture and x = 500, cx is 1500 and the bar
    // 1500 * 2000 / 3000 = 1000. The products are 64-bit, and zero divisors become 1.
    const int64_t cx = x * pw / (w ? w : 1);
    const int64_t cy = y * ph / (h ? h : 1);
    return QPoint((int)(cx * (pw - w) / (pw ? pw : 1)), (int)(cy * (ph - h) / (ph ? ph : 1)));
}

ViewerPlacement ViewerPlacement::place(const QRect& a, const QRect& anchor, const QSize& decorations,
                                       const QSize& presenter)
{
    ViewerPlacement p;
    // The right and bottom edges are exclusive, computed from the size because QRect::right() is
    // one less.
    int left = a.left(), right = a.left() + a.width();
    const int top = a.top(), bottom = a.top() + a.height();
    if (!anchor.isNull()) {
        const int aw = anchor.width();
        p.moveAnchor = true;
        // The anchor moves to the side its centre is nearer, and the viewer gets the rest. In a
        // 1920-wide area starting at 0, an anchor 300 wide at 100 moves to 0 and left becomes 300.
        if (anchor.left() + aw / 2 < a.left() + a.width() / 2) {
            p.anchorPosition = QPoint(a.left(), anchor.top());
            left = a.left() + aw;
        } else {
            p.anchorPosition = QPoint(right - aw, anchor.top());
            right = right - aw;
        }
    }
    const int availW = right - left, availH = bottom - top;
    const int64_t fw = presenter.width(), fh = presenter.height();
    const int dw = decorations.width(), dh = decorations.height();
    const int needW = (int)fw + dw, needH = (int)fh + dh;
    if (fw <= 0 || fh <= 0) {
        p.windowPosition = QPoint(left + (availW - dw) / 2, top + (availH - dh) / 2);
        p.clientSize = QSize(0, 0);
        return p;
    }
    if (needW <= availW && needH <= availH) {
        p.windowPosition = QPoint(left + (availW - needW) / 2, top + (availH - needH) / 2);
        p.clientSize = QSize((int)fw, (int)fh);
        p.mode = MODE_ONE_TO_ONE;
        return p;
    }
    // Cross-multiplied: fw/fh <= availW/availH without a division by a zero area height.
    if (fw * availH <= (int64_t)availW * fh) {
        // The height limits the size: a 1600x1200 presenter in a 1620x1040 area with 40 pixels of
        // decoration height gets a 1333x1000 client.
        const int h = availH - dh;
        const int w = (int)(h * fw / fh);
        p.windowPosition = QPoint(left + (availW - w) / 2, top);
        p.clientSize = QSize(w, h);
    } else {
        const int w = availW - dw;
        const int h = (int)(w * fh / fw);
        p.windowPosition = QPoint(left, top + (availH - h) / 2);
        p.clientSize = QSize(w, h);
    }
    p.mode = MODE_STRETCHED;
    return p;
}

bool adjustSizeToAspect(const QSize& n, const QSize& old, const QSize& presenter, QSize& out)
{
    const int w = n.width(), h = n.height();
    const int dw = w - old.width(), dh = h - old.height();
    if ((dw == 0 && dh == 0) || presenter.width() <= 0 || presenter.height() <= 0 || w <= 0 || h <= 0)
        return false;
    const float fw = (float)presenter.width(), fh = (float)presenter.height();
    const float aspect = fw / fh;
    auto nearestF = [](float v) { return (int)std::floor(v + 0.5f); };
    // A growing width decides even if the height shrank, and a growing height comes next. When
    // neither grew, the side with the larger ratio is kept and the other reduced, so the result
    // fits the dragged size: 960x540 dragged to 800x540 gives 800x450 for a 1920x1080 presenter.
    if (dw > 0) {
        out = QSize(w, nearestF(w / aspect));
    } else if (dh > 0) {
        out = QSize(nearestF(aspect * h), h);
    } else {
        const float rw = fw / w, rh = fh / h;
        if (rw > rh)
            out = QSize(w, nearestF(w / aspect));
        else if (rh > rw)
            out = QSize(nearestF(aspect * h), h);
        else
            out = QSize(nearestF(aspect * h), nearestF(w / aspect));
    }
    return true;
}

bool aspectDiffersForRestore(const QSize& client, const QSize& presenter)
{
    const int w = client.width(), h = client.height();
    if (w <= 1 || h <= 1 || presenter.height() <= 0)
        return false;
    // The client is measured one pixel smaller each way, which is why sizes of 1 are refused
    // above. 1281x721 gives 177, the same as 1920x1080, so nothing differs.
    return (int)(100.0 * (w - 1) / (h - 1)) != (int)(100.0 * presenter.width() / presenter.height());
}
