/*
 * Checks how whiteboard shapes change their coordinates when scaled, moved or unzoomed, and which
 * rectangle they report as their bounds. Each table row builds a shape, applies an operation and
 * returns the outcome as text, which one shared test body compares with the expected string. Most
 * shapes are just a start and an end point; a freehand stroke also keeps a list of points, and the
 * mapping operations change that list while its start and end stay put. Many rows sit at the
 * limits of int, where results must clamp instead of wrapping round. A separate test covers the
 * values that shapes are constructed with.
 */
#include "ObjectTools.h"

#include "whiteboard/GShapes.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// Prints the two stored corners rather than a width and height, since the width of a rectangle
// spanning the whole int range would itself overflow. The bottom-right corner is inclusive, as
// QRect keeps it.
std::string rectText(const QRect& r)
{
    return "(" + pairText(r.topLeft()) + ")-(" + pairText(r.bottomRight()) + ")";
}

// Joins the points with semicolons; a stroke without points gives an empty string.
std::string pointsText(const GFreeHand& s)
{
    std::string out;
    for (int i = 0; i < s.points.size(); ++i)
        out += (i ? ";" : "") + pairText(s.points[i]);
    return out;
}

std::string ends(const GObject& o)
{
    return pairText(o.start) + " " + pairText(o.end);
}

// Writes the fields directly, without the setters. The pen width is overwritten too, with 0 unless
// a row passes one.
void setEnds(GObject& o, QPoint a, QPoint b, int pen = 0)
{
    o.start = a;
    o.end = b;
    o.penWidth = pen;
}

// Draws a stroke as a user would. The first point is passed twice, because setStartPoint only
// clears the list and setEndPoint is what appends: {5,5}, {3,1} leaves two points, start 5,5 and
// end 3,1. The list must not be empty, as its first element is read unconditionally.
void feed(GFreeHand& s, std::initializer_list<QPoint> points, int pen = 0)
{
    s.setStartPoint(*points.begin());
    for (QPoint p : points)
        s.setEndPoint(p);
    s.penWidth = pen;
}

struct GeometryCase {
    // Describes the row for the reader only. Test names cannot hold spaces, so the tests are named
    // by row index, and a row inserted in the middle renumbers those after it.
    const char* name;
    // Runs inside the test body, so a shape is created when its test runs and not while the table
    // is built.
    std::function<std::string()> result;
    std::string expected;
};

class GObjectGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GObjectGeometry, followsTheMappingRules)
{
    EXPECT_EQ(GetParam().expected, GetParam().result());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GObjectGeometry,
    ::testing::Values(
        GeometryCase{"scale rounds the start and truncates the end",
                     [] {
                         GLine l;
                         setEnds(l, {5, 5}, {5, 5});
                         // 5 * 0.5 is 2.5, which becomes 3 for the start and 2 for the end.
                         l.scale(0.5, 0.5, 0, 0);
                         return ends(l);
                     },
                     "3,3 2,2"},
        GeometryCase{"scale subtracts the origin first",
                     [] {
                         GLine l;
                         setEnds(l, {11, 21}, {12, 23});
                         // The start is (11-10) * 2.5 = 2.5, rounded to 3, and (21-20) * 3 = 3;
                         // the end is 2 * 2.5 = 5 and 3 * 3 = 9.
                         l.scale(2.5, 3.0, 10, 20);
                         return ends(l);
                     },
                     "3,3 5,9"},
        GeometryCase{"scale truncates toward zero below zero",
                     [] {
                         GLine l;
                         setEnds(l, {-5, -3}, {-5, -3});
                         // Halves in the start go up, not away from zero, so -2.5 gives -2 and
                         // -1.5 gives -1. The end drops its fraction and arrives at the same
                         // values.
                         l.scale(0.5, 0.5, 0, 0);
                         return ends(l);
                     },
                     "-2,-1 -2,-1"},
        GeometryCase{"scale clamps at the int range",
                     [] {
                         GLine l;
                         setEnds(l, {INT_MAX, INT_MIN}, {0, 1});
                         // Subtracting the origin already leaves the int range here, INT_MAX + 10
                         // and INT_MIN - 10, so the clamp has to come after wider arithmetic. The
                         // end stays in range: 10 * 4 = 40 and -9 * 4 = -36.
                         l.scale(4.0, 4.0, -10, 10);
                         return ends(l);
                     },
                     "2147483647,-2147483648 40,-36"},
        GeometryCase{"stroke scale maps only its points, each rounded",
                     [] {
                         GFreeHand s;
                         feed(s, {{5, 5}, {3, 1}});
                         // The last point is rounded like the others, 1.5 to 2 and 0.5 to 1,
                         // unlike the end of a line, which is truncated.
                         s.scale(0.5, 0.5, 0, 0);
                         return pointsText(s) + " " + ends(s);
                     },
                     "3,3;2,1 5,5 3,1"},
        GeometryCase{"translate moves both points",
                     [] {
                         GLine l;
                         setEnds(l, {1, 2}, {3, 4});
                         l.translate({300, -200});
                         return ends(l);
                     },
                     "301,-198 303,-196"},
        GeometryCase{"stroke translate moves only its points",
                     [] {
                         GFreeHand s;
                         feed(s, {{1, 1}, {2, 2}});
                         s.translate({10, 20});
                         return pointsText(s) + " " + ends(s);
                     },
                     "11,21;12,22 1,1 2,2"},
        GeometryCase{"translate saturates",
                     [] {
                         GLine l;
                         setEnds(l, {INT_MAX - 1, INT_MIN + 1}, {0, 0});
                         // The start is one short of both limits and would pass them by four; it
                         // stops there, while the end moves normally.
                         l.translate({5, -5});
                         return ends(l);
                     },
                     "2147483647,-2147483648 5,-5"},
        GeometryCase{"unzoom 100 changes nothing",
                     [] {
                         GLine l;
                         setEnds(l, {-3, 7}, {INT_MAX, INT_MIN});
                         // The extreme values show that 100 percent loses nothing, not even at the
                         // edges of the range.
                         l.unzoom(100);
                         return ends(l);
                     },
                     "-3,7 2147483647,-2147483648"},
        GeometryCase{"unzoom 50 doubles",
                     [] {
                         GLine l;
                         setEnds(l, {-3, 7}, {1000, 0});
                         l.unzoom(50);
                         return ends(l);
                     },
                     "-6,14 2000,0"},
        GeometryCase{"unzoom 200 halves toward zero",
                     [] {
                         GLine l;
                         setEnds(l, {-3, 7}, {3, -7});
                         // Fractions are dropped on both sides of zero: -1.5 becomes -1 and 3.5
                         // becomes 3.
                         l.unzoom(200);
                         return ends(l);
                     },
                     "-1,3 1,-3"},
        GeometryCase{"unzoom of large coordinates does not wrap",
                     [] {
                         GLine l;
                         setEnds(l, {INT_MAX, INT_MIN}, {21474837, -21474837});
                         // 21474837 is the smallest value whose product with 100 no longer fits an
                         // int, so multiplying before dividing needs a wider type. Half of it is
                         // 10737418.5, cut to 10737418.
                         l.unzoom(200);
                         return ends(l);
                     },
                     "1073741823,-1073741824 10737418,-10737418"},
        GeometryCase{"unzoom clamps at the int range",
                     [] {
                         GLine l;
                         setEnds(l, {INT_MAX, INT_MIN}, {1073741824, 0});
                         // Ten percent multiplies by ten, which pushes all but the zero past the
                         // range.
                         l.unzoom(10);
                         return ends(l);
                     },
                     "2147483647,-2147483648 2147483647,0"},
        GeometryCase{"unzoom with percent 0 or less counts as 100",
                     [] {
                         GLine l;
                         setEnds(l, {5, -5}, {INT_MAX, 1});
                         // A percentage of zero would divide by zero and a negative one would
                         // mirror the shape, so both leave the points alone. The calls follow one
                         // another, and a change made by any of them would show in the result.
                         l.unzoom(0);
                         l.unzoom(-50);
                         l.unzoom(INT_MIN);
                         return ends(l);
                     },
                     "5,-5 2147483647,1"},
        GeometryCase{"pointer unzoom maps its start only",
                     [] {
                         GPointer p;
                         p.start = QPoint(100, -40);
                         p.end = QPoint(10, 10);
                         p.unzoom(50);
                         return ends(p);
                     },
                     "200,-80 10,10"},
        GeometryCase{"stroke unzoom maps only its points",
                     [] {
                         GFreeHand s;
                         feed(s, {{4, 4}, {-3, 9}});
                         s.unzoom(200);
                         return pointsText(s) + " " + ends(s);
                     },
                     "2,2;-1,4 4,4 -3,9"},
        GeometryCase{"line bounds grow by pen/2 + 1; cached rect as given",
                     [] {
                         GLine l;
                         setEnds(l, {10, 10}, {0, 0}, 4);
                         // The corners are put in order and then grown by 4/2 + 1 = 3, giving -3
                         // to 13. The cached rectangle keeps the raw start and end, neither
                         // ordered nor grown.
                         QRect r = l.boundingRect(false);
                         return rectText(r) + " " + rectText(l.cachedRect);
                     },
                     "(-3,-3)-(13,13) (10,10)-(0,0)"},
        GeometryCase{"bounds saturate at the int range",
                     [] {
                         GRectangle r;
                         r.start = QPoint(INT_MIN, 0);
                         r.end = QPoint(INT_MAX, 1);
                         r.penWidth = INT_MAX;
                         // The margin is INT_MAX/2 + 1 = 1073741824. The left and right edges are
                         // at the limits already and stay there; the top and bottom move by the
                         // full margin.
                         return rectText(r.boundingRect(true));
                     },
                     "(-2147483648,-1073741824)-(2147483647,1073741825)"},
        GeometryCase{"flat ellipse grows by 10 more",
                     [] {
                         GEllipse e;
                         e.end = QPoint(100, 5);
                         // The ellipse is only 5 high, so 10 is added to the usual margin of 1: 0
                         // - 11 = -11 and 100 + 11 = 111. The start was never set and counts as
                         // 0,0.
                         return rectText(e.boundingRect(false));
                     },
                     "(-11,-11)-(111,16)"},
        GeometryCase{"narrow filled ellipse grows by 10 more",
                     [] {
                         GFilledEllipse e;
                         e.start = QPoint(59, 0);
                         e.end = QPoint(50, 100);
                         // It is 9 wide, measured without regard to which point lies further left.
                         // Its own pen width of 1 halves to 0, so the margin is 0 + 1 + 10 = 11,
                         // from 50 - 11 = 39 to 59 + 11 = 70.
                         return rectText(e.boundingRect(false));
                     },
                     "(39,-11)-(70,111)"},
        GeometryCase{"ellipse 10 across each way grows by pen only",
                     [] {
                         GEllipse e;
                         e.end = QPoint(-10, 10);
                         e.penWidth = 2;
                         // Exactly 10 across is no longer narrow, so only the pen margin of 2/2 +
                         // 1 = 2 applies.
                         return rectText(e.boundingRect(true));
                     },
                     "(-12,-2)-(2,12)"},
        GeometryCase{"stroke bounds without flag are the newest segment",
                     [] {
                         GFreeHand s;
                         feed(s, {{0, 0}, {50, 50}, {40, 45}}, 2);
                         // Only the last two points count, 50,50 and 40,45, grown by 2; the first
                         // point at 0,0 lies outside the result.
                         return rectText(s.boundingRect(false));
                     },
                     "(38,43)-(52,52)"},
        GeometryCase{"stroke bounds with flag span all points; maxima start at 0",
                     [] {
                         GFreeHand s;
                         feed(s, {{-5, -7}, {-2, -3}}, 2);
                         QRect r = s.boundingRect(true);
                         // The search for the largest coordinates begins at 0, so a stroke lying
                         // wholly in the negative range still reaches to 0,0 before the margin of
                         // 2 is added.
                         return rectText(r) + " " + rectText(s.cachedRect);
                     },
                     "(-7,-9)-(2,2) (-5,-7)-(0,0)"},
        GeometryCase{"stroke without points",
                     [] {
                         GFreeHand s;
                         s.penWidth = 4;
                         // With no points the minima keep their starting value INT_MAX and the
                         // maxima 0. After the margin of 3 the rectangle is inside out, so a
                         // caller cannot take it for a real area.
                         return rectText(s.boundingRect(true));
                     },
                     "(2147483644,2147483644)-(3,3)"},
        GeometryCase{"stroke start begins anew, each end appends",
                     [] {
                         GFreeHand s;
                         feed(s, {{1, 1}, {2, 2}});
                         std::string out;
                         // Starting again empties the list and sets both start and end to the new
                         // point, but adds no point; the first setEndPoint does that, even at the
                         // same place.
                         s.setStartPoint({7, 8});
                         out += pointsText(s) + "|" + ends(s) + "|";
                         s.setEndPoint({7, 8});
                         out += pointsText(s) + "|" + ends(s) + "|";
                         s.setEndPoint({9, 10});
                         return out + pointsText(s) + "|" + ends(s);
                     },
                     "|7,8 7,8|7,8|7,8 7,8|7,8;9,10|7,8 9,10"},
        GeometryCase{"shape start and end are set as given",
                     [] {
                         GLeftArrow a;
                         a.setStartPoint({3, 4});
                         a.setEndPoint({-1, -2});
                         // A plain shape keeps only its latest end, where a stroke would have
                         // collected both.
                         a.setEndPoint({5, 6});
                         return ends(a);
                     },
                     "3,4 5,6"}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return "case" + std::to_string(info.index); });

// Rows in the table that set only some of the fields depend on these starting values.
TEST(GObject, constructionValues)
{
    GFreeHand s;
    GPointer p;
    GClear c;
    EXPECT_FALSE(s.color.isValid());
    EXPECT_TRUE(s.cachedRect.isNull());
    EXPECT_EQ(0, s.penWidth);
    EXPECT_EQ(0u, p.ownerId);
    EXPECT_EQ(GObjectPointer, p.type);
    EXPECT_EQ(QPoint(0, 0), c.start);
    EXPECT_EQ(0, c.type);
    // The filled ellipse starts with a pen of 1, unlike the stroke's 0, which enters its bounds
    // unless a test overwrites it.
    EXPECT_EQ(1, GFilledEllipse().penWidth);
}

} // namespace
