// Objects painted onto ARGB images without render hints, so every pixel is predictable.
#include "ObjectTools.h"

#include "whiteboard/GFrame.h"
#include "whiteboard/GShapes.h"
#include "whiteboard/ObjectPainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <climits>
#include <functional>
#include <memory>

namespace {

QImage blankImage(int w = 240, int h = 200)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The smallest rectangle holding every pixel that is not fully transparent; null when none is.
QRect paintedBounds(const QImage& image)
{
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

// Works on its own copy of the image, so a caller that wants the result on its image assigns it
// back. The painter has to end before the image is returned.
QImage painted(GObject& object, bool flag, QImage image = blankImage())
{
    QPainter painter(&image);
    paintObject(&painter, &object, flag);
    painter.end();
    return image;
}

// Writes the fields directly and in the order given, so the corners may be swapped. A free-hand
// stroke also needs setStartPoint and setEndPoint, because it draws the points collected there.
template <class T>
void place(T& o, QPoint start, QPoint end, int pen, QColor color = Qt::red)
{
    o.start = start;
    o.end = end;
    o.penWidth = pen;
    o.color = color;
}

TEST(GArrow, polygonsFollowTheBox)
{
    GLeftArrow left;
    place(left, {120, 50}, {0, 0}, 1);
    left.buildPolygon();
    // The corners are given in reverse, yet the tip is at the left. For a box 50 high the head is
    // 50 long and the shaft runs from 15 to 35, leaving 15 free on both sides.
    EXPECT_EQ(QVector<QPoint>({{0, 25}, {50, 0}, {50, 15}, {120, 15}, {120, 35}, {50, 35}, {50, 50}}), left.points);
    EXPECT_EQ(120, left.box.right);
    GRightArrow right;
    place(right, {0, 0}, {120, 50}, 1);
    right.buildPolygon();
    EXPECT_EQ(QVector<QPoint>({{0, 15}, {70, 15}, {70, 0}, {120, 25}, {70, 50}, {70, 35}, {0, 35}}), right.points);

    // Each draw rebuilds the polygon instead of appending to it.
    GFRightArrow filled;
    place(filled, {0, 0}, {120, 50}, 1);
    painted(filled, false);
    painted(filled, false);
    EXPECT_EQ(right.points, filled.points);
    // Hostile corners: spans past the int range stay in it.
    GLeftArrow wide;
    place(wide, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, 1);
    wide.buildPolygon();
    // The tip's y is the top plus half the height, rounded down: the height is 4294967295, its
    // half 2147483647, and added to INT_MIN that gives -1. The height alone does not fit an int.
    EXPECT_EQ(QPoint(INT_MIN, -1), wide.points[0]);
}

TEST(GArrow, filledArrowFillsItsShaftAndHead)
{
    GFLeftArrow arrow;
    // The pen of 40 must not show: the filled arrow stays within its box.
    place(arrow, {10, 10}, {130, 60}, 40);
    QImage image = painted(arrow, false);
    // Aliased filling leaves out the bottom edge.
    EXPECT_EQ(QRect(QPoint(10, 10), QPoint(130, 59)), paintedBounds(image));
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(100, 35));
    // Inside the head: its upper edge runs from the tip (10, 35) to (60, 10) and is at y 12.5
    // here. The shaft covers only y 25 to 45, so (100, 15) stays empty.
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(55, 15));
    EXPECT_EQ(0u, image.pixel(100, 15)) << "beside the shaft";
}

TEST(GEllipse, oddAndEvenSpansDrawTheSameEllipse)
{
    GEllipse even, odd;
    place(even, {20, 20}, {30, 30}, 1);
    // The span of 11 is drawn like the span of 10 above, from 20 to 29, and the swapped corners
    // make no difference.
    place(odd, {31, 31}, {20, 20}, 1);
    QImage reference = blankImage();
    QPainter painter(&reference);
    painter.setPen(QPen(QBrush(Qt::red), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawEllipse(QRect(QPoint(20, 20), QPoint(29, 29)));
    painter.end();
    EXPECT_EQ(reference, painted(even, false));
    EXPECT_EQ(reference, painted(odd, false));
}

TEST(GEllipse, selectionMarksSitOnTheGrownCorners)
{
    GEllipse e;
    // A pen of 5 moves the corners out by 2, to (18, 18) and (62, 42). Each mark is 11 pixels
    // long, so along the top it covers x 18 to 28 and leaves 29 free.
    place(e, {20, 20}, {60, 40}, 5);
    QImage marks = blankImage();
    QPainter painter(&marks);
    e.drawSelectionMarks(&painter);
    painter.end();
    EXPECT_EQ(QRect(QPoint(18, 18), QPoint(62, 42)), paintedBounds(marks));
    for (int x = 18; x <= 28; ++x)
        EXPECT_EQ(qRgb(0, 0, 0), marks.pixel(x, 18)) << x;
    for (int y = 32; y <= 42; ++y)
        EXPECT_EQ(qRgb(0, 0, 0), marks.pixel(62, y)) << y;
    EXPECT_EQ(0u, marks.pixel(29, 18));
    EXPECT_EQ(0u, marks.pixel(62, 31));
    EXPECT_EQ(0u, marks.pixel(40, 18)) << "marks, not a frame";

    // With the flag the selected ellipse carries the same marks over its own pixels.
    QImage selected = painted(e, true);
    EXPECT_EQ(qRgb(0, 0, 0), selected.pixel(18, 18));
    EXPECT_EQ(painted(e, false).pixel(40, 20), selected.pixel(40, 20));
    GFilledEllipse filled;
    place(filled, {20, 20}, {60, 40}, 5);
    QImage filledSelected = painted(filled, true);
    EXPECT_EQ(qRgb(0, 0, 0), filledSelected.pixel(62, 42));
    EXPECT_EQ(qRgb(255, 0, 0), filledSelected.pixel(40, 30)) << "filled inside";
}

TEST(GFreeHand, onePointIsADotOfThePenWidth)
{
    GFreeHand s;
    s.setStartPoint({50, 40});
    s.setEndPoint({50, 40});
    s.penWidth = 9;
    s.color = Qt::blue;
    QImage reference = blankImage();
    QPainter painter(&reference);
    painter.setPen(QPen(QBrush(Qt::blue), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QBrush(Qt::blue));
    // The dot is 9 wide, from 50 - 4 to 50 + 4, and filled; its outline is drawn with a pen of 1,
    // not with the stroke's own width.
    painter.drawEllipse(QRect(QPoint(46, 36), QPoint(54, 44)));
    painter.end();
    EXPECT_EQ(reference, painted(s, false));
    EXPECT_EQ(reference, painted(s, true)) << "newest segment of no length";

    // Without a point there is nothing to draw, even though pen and colour are set.
    GFreeHand none;
    none.penWidth = 9;
    none.color = Qt::blue;
    EXPECT_TRUE(paintedBounds(painted(none, false)).isNull());
}

TEST(GFreeHand, wholeStrokeAndNewestSegment)
{
    GFreeHand s;
    s.setStartPoint({10, 10});
    for (QPoint p : {QPoint(10, 10), QPoint(100, 10), QPoint(100, 80)})
        s.setEndPoint(p);
    s.penWidth = 3;
    s.color = Qt::green;
    QImage whole = painted(s, false);
    QImage newest = painted(s, true);
    EXPECT_EQ(QRect(QPoint(9, 9), QPoint(101, 80)), paintedBounds(whole));
    // The newest segment is the vertical one from (100, 10) to (100, 80); a pen of 3 covers x 99
    // to 101.
    EXPECT_EQ(QRect(QPoint(99, 9), QPoint(101, 80)), paintedBounds(newest));
    // The flag has opposite senses here: painting with false draws the whole stroke, while it is
    // boundingRect with true that must hold it.
    EXPECT_TRUE(s.boundingRect(true).contains(paintedBounds(whole)));
    EXPECT_TRUE(s.boundingRect(false).contains(paintedBounds(newest)));
}

TEST(GFrame, framesAndHandles)
{
    GFrame f;
    f.start = QPoint(200, 150);
    f.end = QPoint(100, 100);
    QImage image = painted(f, false);
    // The frame's lines run 3 pixels outside the box, at 97 and 203, and the handles on them are 5
    // x 5, so the painting reaches 5 pixels out on each side.
    EXPECT_EQ(QRect(QPoint(95, 95), QPoint(205, 155)), paintedBounds(image));
    // Both lines of the frame at its corners and sides, nothing inside it.
    for (QPoint p : {QPoint(97, 97), QPoint(203, 153), QPoint(97, 110), QPoint(203, 110), QPoint(150, 97)})
        EXPECT_EQ(255, qAlpha(image.pixel(p))) << pairText(p);
    for (QPoint p : {QPoint(98, 110), QPoint(202, 110), QPoint(120, 98), QPoint(150, 125)})
        EXPECT_EQ(0, qAlpha(image.pixel(p))) << pairText(p);
    auto solidBlack = [&](QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixel(x, y) != qRgb(0, 0, 0))
                    return false;
        return true;
    };
    EXPECT_TRUE(solidBlack(QRect(QPoint(147, 95), QPoint(151, 99))));
    EXPECT_TRUE(solidBlack(QRect(QPoint(95, 122), QPoint(99, 126))));
    EXPECT_TRUE(solidBlack(QRect(QPoint(201, 151), QPoint(205, 155))));
    EXPECT_EQ(0, qAlpha(image.pixel(146, 95)));
    EXPECT_EQ(0, qAlpha(image.pixel(152, 95)));
    EXPECT_EQ(0, qAlpha(image.pixel(95, 121)));
    // White under black dashes: both inks along a side.
    bool white = false, black = false;
    // These columns lie between the corner handle, which ends at 99, and the middle one, which
    // starts at 147, so only the dashed line is sampled.
    for (int x = 100; x < 140; ++x) {
        white |= image.pixel(x, 97) == qRgb(255, 255, 255);
        black |= image.pixel(x, 97) == qRgb(0, 0, 0);
    }
    EXPECT_TRUE(white && black);
}

TEST(GFrame, hitTestFindsHandlesWithinTwoPixels)
{
    GFrame f;
    f.start = QPoint(100, 100);
    f.end = QPoint(200, 150);
    struct Hit {
        QPoint at;
        int result;
        int handle;
    };
    // The points probe the limits of the handles: on the left x 95 hits and 94 does not, on the
    // right 206 hits and 207 does not. That is one pixel more than the handle painted there, which
    // ends at 205. A point near the frame that misses the handles, such as (94, 125), still gives
    // result 1.
    for (Hit h : {Hit{{150, 97}, 2, FrameHandleTopMiddle}, Hit{{204, 154}, 2, FrameHandleBottomRight},
                  Hit{{150, 125}, 1, FrameHandleNone}, Hit{{97, 97}, 2, FrameHandleTopLeft},
                  Hit{{95, 127}, 2, FrameHandleMiddleLeft}, Hit{{94, 125}, 1, FrameHandleNone},
                  Hit{{99, 156}, 2, FrameHandleBottomLeft}, Hit{{202, 99}, 2, FrameHandleTopRight},
                  Hit{{206, 123}, 2, FrameHandleMiddleRight}, Hit{{148, 152}, 2, FrameHandleBottomMiddle},
                  Hit{{207, 154}, 1, FrameHandleNone}, Hit{{150, 100}, 1, FrameHandleNone}}) {
        // No handle has this value, so the comparison below shows that hitTest writes its output
        // even when it finds none.
        int handle = 99;
        EXPECT_EQ(h.result, f.hitTest(h.at, &handle)) << pairText(h.at);
        EXPECT_EQ(h.handle, handle) << pairText(h.at);
    }
}

TEST(ObjectPainter, eraserClearsAndTheNextObjectPaintsAgain)
{
    QImage image = blankImage();
    image.fill(Qt::blue);
    QPainter painter(&image);
    GLine eraser, red;
    place(eraser, {10, 10}, {100, 10}, 5, Qt::transparent);
    place(red, {10, 40}, {100, 40}, 5, Qt::red);
    paintObject(&painter, &eraser, false);
    EXPECT_EQ(QPainter::CompositionMode_SourceOver, painter.compositionMode());
    paintObject(&painter, &red, false);
    painter.end();
    EXPECT_EQ(0u, image.pixel(50, 10));
    EXPECT_EQ(0u, image.pixel(50, 12));
    // A pen of 5 around y 10 clears rows 8 to 12, so row 13 is the first one left blue.
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(50, 13));
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(50, 40));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(50, 30));

    // Drawn directly, the eraser leaves the painter clearing.
    QImage direct = blankImage();
    QPainter raw(&direct);
    // Sets the clear mode and leaves it on. Restoring it is the work of paintObject, which is why
    // objects sharing a painter go through that function.
    eraser.draw(&raw, false);
    EXPECT_EQ(QPainter::CompositionMode_Clear, raw.compositionMode());
}

TEST(ObjectPainter, everyEraserClearsWhatItCovers)
{
    std::vector<std::unique_ptr<GObject>> erasers;
    for (int type = 1; type <= 10; ++type)
        erasers.emplace_back(createObject(type));
    for (auto& e : erasers) {
        // Sets pen and colour for every type; the two setters after it give the free-hand stroke
        // its points.
        place(*e, {40, 40}, {120, 100}, 6, Qt::transparent);
        e->setStartPoint({40, 40});
        e->setEndPoint({120, 100});
        QImage image = blankImage();
        image.fill(Qt::blue);
        image = painted(*e, false, image);
        QRect cleared;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 0)
                    cleared |= QRect(x, y, 1, 1);
        EXPECT_FALSE(cleared.isNull()) << e->type;
        EXPECT_TRUE(e->boundingRect(true).contains(cleared)) << e->type;
    }
}

TEST(GRectangle, cornersAreSquareAndFilledRectanglesIgnoreThePen)
{
    GRectangle outline;
    place(outline, {40, 40}, {120, 100}, 6);
    QImage image = painted(outline, false);
    // A pen of 6 around 40 covers 37 to 42, and the square join fills the corner pixel itself. At
    // the far end it reaches 120 + 2 and 100 + 2.
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(37, 37));
    EXPECT_EQ(qRgb(255, 0, 0), image.pixel(122, 102));
    EXPECT_EQ(0u, image.pixel(80, 70));
    GLine rounded;
    place(rounded, {40, 40}, {40, 100}, 6);
    EXPECT_EQ(0u, painted(rounded, false).pixel(37, 37)) << "a round cap leaves the corner";

    GFilledRectangle filled;
    place(filled, {40, 40}, {120, 100}, 50);
    EXPECT_EQ(QRect(QPoint(40, 40), QPoint(120, 100)), paintedBounds(painted(filled, false)));
}

TEST(GClear, clearsItsBox)
{
    GClear c;
    // Both corners belong to the cleared box: (29, 39) is cleared, while x 30 and x 9 beside it
    // stay blue.
    c.start = QPoint(10, 20);
    c.end = QPoint(29, 39);
    QImage image = blankImage(60, 60);
    image.fill(Qt::blue);
    image = painted(c, false, image);
    EXPECT_EQ(0u, image.pixel(10, 20));
    EXPECT_EQ(0u, image.pixel(29, 39));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(30, 39));
    EXPECT_EQ(qRgb(0, 0, 255), image.pixel(9, 20));
}

struct ShapeCase {
    int type;
    QPoint start;
    QPoint end;
    QRect painted;
};

class ObjectDrawing : public ::testing::TestWithParam<ShapeCase> {};

// Every shape paints where its corners and pen say (pixels [c - pen/2, c + pen/2) of an aliased
// wide pen), and inside its bounding rectangle.
TEST_P(ObjectDrawing, paintsInsideItsBounds)
{
    const ShapeCase& c = GetParam();
    std::unique_ptr<GObject> o(createObject(c.type));
    place(*o, c.start, c.end, 6);
    o->setStartPoint(c.start);
    o->setEndPoint(c.end);
    QImage image = painted(*o, false);
    EXPECT_EQ(c.painted, paintedBounds(image));
    EXPECT_TRUE(o->boundingRect(true).contains(paintedBounds(image)));
}

// With a pen of 6, a line from x 40 to 120 at y 40 paints 40 - 3 = 37 to 120 + 2 = 122 across and
// 37 to 42 down. The filled rectangle and filled arrow ignore the pen and start at 40. Test names
// are built from the type number and must be unique, so a second case of the same type needs
// another naming rule.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectDrawing,
    ::testing::Values(ShapeCase{GObjectLine, {40, 40}, {120, 40}, QRect(QPoint(37, 37), QPoint(122, 42))},
                      ShapeCase{GObjectRectangle, {120, 100}, {40, 40}, QRect(QPoint(37, 37), QPoint(122, 102))},
                      ShapeCase{GObjectFilledRectangle, {120, 100}, {40, 40}, QRect(QPoint(40, 40), QPoint(120, 100))},
                      ShapeCase{GObjectEllipse, {40, 40}, {120, 100}, QRect(QPoint(37, 37), QPoint(122, 102))},
                      ShapeCase{GObjectFilledEllipse, {40, 40}, {120, 100}, QRect(QPoint(37, 37), QPoint(122, 102))},
                      ShapeCase{GObjectRightArrow, {40, 40}, {120, 100}, QRect(QPoint(37, 37), QPoint(122, 102))},
                      ShapeCase{GObjectFLeftArrow, {40, 40}, {120, 100}, QRect(QPoint(40, 40), QPoint(120, 99))},
                      // A new stroke and one end: a single dot at the end.
                      ShapeCase{GObjectFreeHand, {40, 40}, {120, 100}, QRect(QPoint(117, 97), QPoint(123, 103))}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return "type" + std::to_string(info.param.type); });

} // namespace
