/*
 * Gives drawing objects their shared behaviour: a shape spanned by start and end, with a pen width
 * and a colour, that paints nothing by itself. Subclasses override what differs and call the pen
 * and erase helpers before they paint. serialize and deserialize have to agree byte for byte: type
 * word, start at 4, end at 12, pen width at 20, colour at 24.
 */
#include "GObject.h"

#include "ObjectWire.h"
#include "Saturate.h"

#include <QPainter>
#include <QPen>

GObject::GObject() : penWidth(0), type(0) {}

void GObject::draw(QPainter*, bool) {}

QRect GObject::boundingRect(bool)
{
    // Stored as dragged, so when end lies left of or above start its width or height is not
    // positive.
    cachedRect = QRect(start, end);
    // Half the pen lies on each side of the line, and one more pixel gives slack: a pen of 5 makes
    // the margin 3.
    int m = penWidth / 2 + 1;
    return grownRect(qMin(start.x(), end.x()), qMin(start.y(), end.y()), qMax(start.x(), end.x()),
                     qMax(start.y(), end.y()), m);
}

void GObject::serializeTwoPoint(ByteArray& out) const
{
    ByteArray word = writePointBE(start);
    out.append(word.data(), word.size());
    word = writePointBE(end);
    out.append(word.data(), word.size());
    word = writeUInt32BE(penWidth);
    out.append(word.data(), word.size());
    word = writeColorBE(color);
    out.append(word.data(), word.size());
}

void GObject::serialize(ByteArray& out)
{
    out.setSize(0);
    ByteArray word = writeUInt32BE(type);
    out.append(word.data(), word.size());
    serializeTwoPoint(out);
}

void GObject::deserialize(const unsigned char* data)
{
    start = readPointBE(data, 4);
    end = readPointBE(data, 12);
    penWidth = readUInt32BE(data, 20);
    color = readColorBE(data, 24);
}

void GObject::scale(double sx, double sy, int ox, int oy)
{
    start = scaledPoint(start, sx, sy, ox, oy, 0.5);
    end = scaledPoint(end, sx, sy, ox, oy, 0.0);
}

void GObject::translate(const QPoint& offset)
{
    start = movedPoint(start, offset);
    end = movedPoint(end, offset);
}

void GObject::unzoom(int percent)
{
    start = unzoomedPoint(start, percent);
    end = unzoomedPoint(end, percent);
}

void GObject::setStartPoint(const QPoint& p)
{
    start = p;
}

void GObject::setEndPoint(const QPoint& p)
{
    end = p;
}

bool GObject::isEraser() const
{
    // All four channels must be zero: a transparent red does not erase.
    return color.isValid() && color.red() == 0 && color.green() == 0 && color.blue() == 0 && color.alpha() == 0;
}

void GObject::setStandardPen(QPainter* painter) const
{
    painter->setPen(QPen(QBrush(color), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void GObject::applyEraseRule(QPainter* painter) const
{
    if (isEraser())
        painter->setCompositionMode(QPainter::CompositionMode_Clear);
}
