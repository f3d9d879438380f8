/*
 * Keeps a freehand stroke as a list of points and draws it as joined lines. While it grows,
 * setStartPoint() empties the list and each setEndPoint() appends a point and moves start and end
 * along, so these two hold the newest segment. draw() paints just that segment when flag is true,
 * and the whole list otherwise.
 */
#include "GFreeHand.h"

#include "ObjectPainter.h"
#include "ObjectWire.h"
#include "Saturate.h"

#include <QPainter>
#include <QPen>

GFreeHand::GFreeHand()
{
    type = GObjectFreeHand;
}

void GFreeHand::drawStrokeDot(QPainter* painter, const QPoint& at) const
{
    // The dot needs its own thin pen and filled brush; save and restore keep them from changing
    // what the caller draws next.
    painter->save();
    painter->setPen(QPen(QBrush(color), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(QBrush(color));
    drawDot(painter, at.x(), at.y(), penWidth);
    painter->restore();
}

void GFreeHand::draw(QPainter* painter, bool flag)
{
    applyEraseRule(painter);
    setStandardPen(painter);
    if (flag) {
        // A segment of no length is painted as a dot, as is a stroke of one point below.
        if (start != end)
            painter->drawLine(start, end);
        else
            drawStrokeDot(painter, start);
        return;
    }
    if (points.size() == 1) {
        drawStrokeDot(painter, points[0]);
        return;
    }
    for (int i = 1; i < points.size(); ++i)
        painter->drawLine(points[i - 1], points[i]);
}

QRect GFreeHand::boundingRect(bool flag)
{
    if (!flag)
        return GObject::boundingRect(flag);
    // Maxima start at 0, not at the smallest int: a stroke at negative coordinates reaches to 0.
    int minX = INT_MAX, minY = INT_MAX, maxX = 0, maxY = 0;
    for (const QPoint& p : points) {
        minX = qMin(minX, p.x());
        minY = qMin(minY, p.y());
        maxX = qMax(maxX, p.x());
        maxY = qMax(maxY, p.y());
    }
    // Kept without the margin; only the returned rectangle is grown. With penWidth 4 the margin is
    // 4 / 2 + 1 = 3.
    cachedRect = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    int m = penWidth / 2 + 1;
    return grownRect(minX, minY, maxX, maxY, m);
}

// Writes the type, the number of points, the points, the pen width and the colour, in that order.
// deserialize() reads by fixed offsets, so both must change together.
void GFreeHand::serialize(ByteArray& out)
{
    out.setSize(0);
    ByteArray word = writeUInt32BE(type);
    out.append(word.data(), word.size());
    word = writeUInt32BE(points.size());
    out.append(word.data(), word.size());
    for (const QPoint& p : points) {
        word = writePointBE(p);
        out.append(word.data(), word.size());
    }
    word = writeUInt32BE(penWidth);
    out.append(word.data(), word.size());
    word = writeColorBE(color);
    out.append(word.data(), word.size());
}

void GFreeHand::deserialize(const unsigned char* data)
{
    int n = readUInt32BE(data, 4);
    if (n < 0)
        n = 0;
    points.reserve(points.size() + n);
    for (int i = 0; i < n; ++i)
        points.append(readPointBE(data, 8 + 8 * i));
    // The points take 8 bytes each from offset 8, so with 2 points the pen width is at 24 and the
    // colour at 28.
    penWidth = readUInt32BE(data, 8 + 8 * n);
    color = readColorBE(data, 12 + 8 * n);
}

void GFreeHand::scale(double sx, double sy, int ox, int oy)
{
    // Changes only the list, as translate() and unzoom() do; start and end keep their values.
    for (QPoint& p : points)
        p = scaledPoint(p, sx, sy, ox, oy, 0.5);
}

void GFreeHand::translate(const QPoint& offset)
{
    for (QPoint& p : points)
        p = movedPoint(p, offset);
}

void GFreeHand::unzoom(int percent)
{
    for (QPoint& p : points)
        p = unzoomedPoint(p, percent);
}

void GFreeHand::setStartPoint(const QPoint& p)
{
    start = p;
    end = p;
    points.clear();
}

void GFreeHand::setEndPoint(const QPoint& p)
{
    // The old end must be saved before it is overwritten. After a start at (1, 1) and ends at (4,
    // 4) and (9, 9), start is (4, 4) and end is (9, 9).
    start = end;
    end = p;
    points.append(p);
}
