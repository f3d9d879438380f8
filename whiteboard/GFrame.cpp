/*
 * Draws a frame with its handles around the rectangle between start and end, and tells which
 * handle a point is on. Both methods sort the two corners first, so the rectangle may have been
 * dragged in any direction.
 */
#include "GFrame.h"

#include "Saturate.h"

#include <QPainter>
#include <QPen>

GFrame::GFrame() {}

void GFrame::draw(QPainter* painter, bool)
{
    // Widened to long long so that the margins added below cannot overflow near the limits of int;
    // clampToInt() brings the results back into range.
    long long minX = qMin(start.x(), end.x()), minY = qMin(start.y(), end.y());
    long long maxX = qMax(start.x(), end.x()), maxY = qMax(start.y(), end.y());
    // The frame lies 3 pixels outside: from (10, 20) to (110, 60) it runs from (7, 17) to (113,
    // 63).
    QPoint lt(clampToInt(minX - 3), clampToInt(minY - 3)), rb(clampToInt(maxX + 3), clampToInt(maxY + 3));
    QPoint lb(lt.x(), rb.y()), rt(rb.x(), lt.y());
    // Black dashes over a white line, so the frame shows on any background.
    for (Qt::PenStyle style : {Qt::SolidLine, Qt::DashLine}) {
        QColor ink = style == Qt::SolidLine ? Qt::white : Qt::black;
        painter->setPen(QPen(QBrush(ink), 1.0, style, Qt::SquareCap, Qt::MiterJoin));
        painter->drawLine(lt, lb);
        painter->drawLine(lb, rb);
        painter->drawLine(rb, rt);
        painter->drawLine(rt, lt);
    }
    // Left and top edges of the middle handles. For x from 10 to 110, cx is 4 + 107 / 2 = 57, so
    // the handle covers 57 to 61.
    long long cx = minX - 6 + (maxX - minX + 7) / 2;
    long long cy = minY - 6 + (maxY - minY + 7) / 2;
    // Left and top corners of the eight 5 x 5 handles.
    const long long corners[8][2] = {
        {minX - 5, minY - 5}, {maxX + 1, minY - 5}, {minX - 5, maxY + 1}, {maxX + 1, maxY + 1},
        {cx, minY - 5},       {minX - 5, cy},       {maxX + 1, cy},       {cx, maxY + 1},
    };
    // QRect takes both corner points as inside, so adding 4 gives 5 pixels.
    for (const auto& c : corners)
        painter->fillRect(QRect(QPoint(clampToInt(c[0]), clampToInt(c[1])),
                                QPoint(clampToInt(c[0] + 4), clampToInt(c[1] + 4))),
                          QBrush(Qt::black));
}

int GFrame::hitTest(const QPoint& point, int* handle) const
{
    long long minX = qMin(start.x(), end.x()), minY = qMin(start.y(), end.y());
    long long maxX = qMax(start.x(), end.x()), maxY = qMax(start.y(), end.y());
    long long hx = minX - 5, hy = minY - 5;
    long long cw = (maxX + 5 - hx) / 2, ch = (maxY + 5 - hy) / 2;
    // Accepts two pixels on either side of the centre, five in all.
    auto near = [](long long v, long long centre) { return v - centre >= -2 && v - centre <= 2; };
    bool left = near(point.x(), hx + 2), middle = near(point.x(), hx + cw), right = near(point.x(), hx + 2 * cw - 1);
    bool top = near(point.y(), hy + 2), centre = near(point.y(), hy + ch), bottom = near(point.y(), hy + 2 * ch - 1);
    *handle = FrameHandleNone;
    if (left)
        *handle = top ? FrameHandleTopLeft : centre ? FrameHandleMiddleLeft : bottom ? FrameHandleBottomLeft : -1;
    // The columns are tried from left to right, and a later one only if the earlier gave no
    // handle. In a frame of zero width at x 10, the left band is 5 to 9 and the middle band 8 to
    // 12, so x 9 goes to the left if the row fits too. The middle column has no handle at centre
    // height.
    if (*handle == FrameHandleNone && middle)
        *handle = top ? FrameHandleTopMiddle : bottom ? FrameHandleBottomMiddle : -1;
    if (*handle == FrameHandleNone && right)
        *handle = top ? FrameHandleTopRight : centre ? FrameHandleMiddleRight : bottom ? FrameHandleBottomRight : -1;
    return *handle == FrameHandleNone ? 1 : 2;
}
