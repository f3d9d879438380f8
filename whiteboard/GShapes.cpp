/*
 * Paints the shapes spanned by two points. The draw methods set up the painter, then paint, and
 * leave the changed pen, brush and composition mode behind. Ellipses share ellipseRect; arrows
 * share arrowFrame, from which buildPolygon lists seven corners that the outline classes stroke
 * and the filled classes fill. Geometry is worked out from start and end at each draw, so moving a
 * point needs no other update. Coordinate sums are made in 64 bits and clamped, so extreme points
 * cannot overflow an int.
 */
#include "GShapes.h"

#include "ObjectWire.h"
#include "Saturate.h"

#include <QPainter>
#include <QPen>

// The normalized rectangle of two points.
static QRect spannedRect(const QPoint& a, const QPoint& b)
{
    // QRect counts both corners as inside: (10, 40) and (30, 20) give left 10, top 20, right 30,
    // bottom 40, a width of 21.
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())), QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

GLine::GLine()
{
    type = GObjectLine;
}

void GLine::draw(QPainter* painter, bool)
{
    setStandardPen(painter);
    applyEraseRule(painter);
    painter->drawLine(start, end);
}

GRectangle::GRectangle()
{
    type = GObjectRectangle;
}

void GRectangle::draw(QPainter* painter, bool)
{
    // The sides are four separate lines, so no join is ever drawn; the square caps reach half a
    // pen past each end and fill the corners.
    painter->setPen(QPen(QBrush(color), penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    applyEraseRule(painter);
    QPoint a = start, b(start.x(), end.y()), c = end, d(end.x(), start.y());
    painter->drawLine(a, b);
    painter->drawLine(b, c);
    painter->drawLine(c, d);
    painter->drawLine(d, a);
}

GFilledRectangle::GFilledRectangle()
{
    type = GObjectFilledRectangle;
}

void GFilledRectangle::draw(QPainter* painter, bool)
{
    painter->setPen(Qt::NoPen);
    QRect r = spannedRect(start, end);
    applyEraseRule(painter);
    painter->fillRect(r, QBrush(color));
}

GEllipse::GEllipse()
{
    type = GObjectEllipse;
}

QRect GEllipse::ellipseRect() const
{
    QRect r = spannedRect(start, end);
    // Halving and doubling makes the span even. From left 10, right 20 and right 21 both give dx 5
    // and a right edge of 19, a width of 10; a span of 0 or 1 gives width 0.
    long long dx = ((long long)r.right() - r.left()) / 2;
    long long dy = ((long long)r.bottom() - r.top()) / 2;
    return QRect(r.topLeft(), QPoint(addClamped(r.left(), 2 * dx - 1), addClamped(r.top(), 2 * dy - 1)));
}

void GEllipse::draw(QPainter* painter, bool flag)
{
    setStandardPen(painter);
    QRect r = ellipseRect();
    applyEraseRule(painter);
    painter->drawEllipse(r);
    if (flag)
        drawSelectionMarks(painter);
}

QRect GEllipse::boundingRect(bool flag)
{
    QRect r = GObject::boundingRect(flag);
    // Selection marks are 10 long, so in a small box they can pass the opposite edge. With a pen
    // of 2 and x from 0 to 4, the mark from the left runs from -1 to 9, beyond the base margin of
    // 2. The test uses the raw points, not the grown rectangle.
    if (qAbs((long long)start.y() - end.y()) <= 9 || qAbs((long long)start.x() - end.x()) <= 9)
        r = grownRect(r.left(), r.top(), r.right(), r.bottom(), 10);
    return r;
}

void GEllipse::drawSelectionMarks(QPainter* painter)
{
    painter->setPen(QPen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The corners move out by half the pen, so the marks frame the outer edge of the stroke.
    int h = penWidth / 2;
    QRect r = spannedRect(start, end);
    int left = addClamped(r.left(), -(long long)h), top = addClamped(r.top(), -(long long)h);
    int right = addClamped(r.right(), h), bottom = addClamped(r.bottom(), h);
    auto mark = [painter](int x1, int y1, long long dx, long long dy) {
        painter->drawLine(QPoint(x1, y1), QPoint(addClamped(x1, dx), addClamped(y1, dy)));
    };
    mark(left, top, 10, 0);
    mark(right, top, -10, 0);
    mark(right, bottom, -10, 0);
    mark(left, bottom, 10, 0);
    mark(left, top, 0, 10);
    mark(right, top, 0, 10);
    mark(right, bottom, 0, -10);
    mark(left, bottom, 0, -10);
}

GFilledEllipse::GFilledEllipse()
{
    type = GObjectFilledEllipse;
    // A starting value only: deserialize replaces it with the width from the wire.
    penWidth = 1;
}

void GFilledEllipse::draw(QPainter* painter, bool flag)
{
    setStandardPen(painter);
    painter->setBrush(QBrush(color));
    QRect r = ellipseRect();
    applyEraseRule(painter);
    painter->drawEllipse(r);
    if (flag)
        drawSelectionMarks(painter);
}

// The arrow box and the parts of the polygon both directions share.
struct ArrowFrame {
    ArrowBox box;
    long long width;
    int middleY;
    int shaftTop;
    int shaftBottom;
};

static ArrowFrame arrowFrame(const QPoint& start, const QPoint& end)
{
    ArrowFrame f;
    f.box.left = qMin(start.x(), end.x());
    f.box.top = qMin(start.y(), end.y());
    f.box.right = qMax(start.x(), end.x());
    f.box.bottom = qMax(start.y(), end.y());
    f.width = (long long)f.box.right - f.box.left;
    // For (0, 0) to (120, 50): height 50, middle 25, q 10, so the shaft runs from 15 to 35, two
    // fifths of the height.
    long long height = (long long)f.box.bottom - f.box.top;
    long long ym = f.box.top + height / 2;
    long long q = height / 5;
    f.middleY = clampToInt(ym);
    f.shaftTop = clampToInt(ym - q);
    f.shaftBottom = clampToInt(ym + q);
    return f;
}

// Outline: six segments and the closing one.
static void drawArrowOutline(QPainter* painter, const QVector<QPoint>& points)
{
    for (int i = 1; i < points.size(); ++i)
        painter->drawLine(points[i - 1], points[i]);
    // Needs at least one point, because points[0] is read unconditionally; buildPolygon supplies
    // seven.
    painter->drawLine(points[0], points[points.size() - 1]);
}

static void fillArrow(QPainter* painter, const QColor& color, const QVector<QPoint>& points)
{
    QPen pen(color);
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transform, so filled arrows ignore
    // penWidth.
    pen.setWidth(0);
    painter->setPen(pen);
    painter->setBrush(QBrush(color));
    painter->drawPolygon(points.data(), points.size(), Qt::OddEvenFill);
}

GRightArrow::GRightArrow()
{
    type = GObjectRightArrow;
}

void GRightArrow::buildPolygon()
{
    ArrowFrame f = arrowFrame(start, end);
    box = f.box;
    // The head takes 5/12 of the width: with a box from 0 to 120, xm is 120 + 10 - 60 = 70 and the
    // tip is at 120.
    int xm = clampToInt(box.right + f.width / 12 - f.width / 2);
    points << QPoint(box.left, f.shaftTop) << QPoint(xm, f.shaftTop) << QPoint(xm, box.top)
           << QPoint(box.right, f.middleY) << QPoint(xm, box.bottom) << QPoint(xm, f.shaftBottom)
           << QPoint(box.left, f.shaftBottom);
}

void GRightArrow::draw(QPainter* painter, bool)
{
    // buildPolygon appends, so without this a second draw would hold fourteen points and trace the
    // arrow twice.
    points.clear();
    buildPolygon();
    setStandardPen(painter);
    applyEraseRule(painter);
    drawArrowOutline(painter, points);
}

GLeftArrow::GLeftArrow()
{
    type = GObjectLeftArrow;
}

void GLeftArrow::buildPolygon()
{
    ArrowFrame f = arrowFrame(start, end);
    box = f.box;
    // Mirror of the right arrow: a box from 0 to 120 gives 0 + 60 - 10 = 50, with the tip at 0.
    int xm = clampToInt(box.left + f.width / 2 - f.width / 12);
    points << QPoint(box.left, f.middleY) << QPoint(xm, box.top) << QPoint(xm, f.shaftTop)
           << QPoint(box.right, f.shaftTop) << QPoint(box.right, f.shaftBottom) << QPoint(xm, f.shaftBottom)
           << QPoint(xm, box.bottom);
}

void GLeftArrow::draw(QPainter* painter, bool)
{
    points.clear();
    buildPolygon();
    setStandardPen(painter);
    applyEraseRule(painter);
    drawArrowOutline(painter, points);
}

GFRightArrow::GFRightArrow()
{
    type = GObjectFRightArrow;
}

void GFRightArrow::draw(QPainter* painter, bool)
{
    points.clear();
    buildPolygon();
    applyEraseRule(painter);
    fillArrow(painter, color, points);
}

GFLeftArrow::GFLeftArrow()
{
    type = GObjectFLeftArrow;
}

void GFLeftArrow::draw(QPainter* painter, bool)
{
    points.clear();
    buildPolygon();
    applyEraseRule(painter);
    fillArrow(painter, color, points);
}

GClear::GClear() {}

void GClear::draw(QPainter* painter, bool)
{
    // In this mode the covered pixels become transparent; the white below only makes the fill
    // cover them.
    painter->setCompositionMode(QPainter::CompositionMode_Clear);
    painter->fillRect(QRect(start, end), Qt::white);
}
