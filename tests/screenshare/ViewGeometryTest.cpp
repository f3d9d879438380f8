/*
 * Checks the arithmetic that fits a shared screen into a viewer window and puts that window on the
 * desktop. A small factory fills a ViewGeometry by value, and the tests ask it for rectangles,
 * scaled sizes and point mappings without opening a window. The table-driven suites run rows of
 * input and expected result through one test body, so a new case there is a new row.
 */
#include "screenshare/ViewGeometry.h"

#include <gtest/gtest.h>

namespace {

ViewGeometry view(int w, int h, int fw, int fh, bool stretch, bool keepAspect = true, bool fullScreen = false)
{
    // The pixmap gets the size of the frame, so no test here sees the two differ.
    ViewGeometry g;
    g.windowWidth = w;
    g.windowHeight = h;
    g.frameWidth = g.pixmapWidth = fw;
    g.frameHeight = g.pixmapHeight = fh;
    g.stretch = stretch;
    g.keepAspect = keepAspect;
    g.fullScreen = fullScreen;
    return g;
}

}  // namespace

TEST(ViewGeometry, oneToOneCentresAScreenSmallerThanTheWindow)
{
    const ViewGeometry g = view(1280, 1024, 1024, 768, false);
    int ox, oy;
    // An offset is the screen coordinate at the window's top left corner, so it is negative when
    // the window is larger: (1024 - 1280) / 2 = -128.
    g.viewOffsets(ox, oy);
    EXPECT_EQ(ox, -128);
    EXPECT_EQ(oy, -128);
    EXPECT_EQ(g.pictureRect(), QRect(128, 128, 1024, 768));
    int x, y;
    ASSERT_TRUE(g.widgetToScreen(128, 128, x, y));
    EXPECT_EQ(QPoint(x, y), QPoint(0, 0));
    ASSERT_TRUE(g.screenToWidget(1023, 767, x, y));
    EXPECT_EQ(QPoint(x, y), QPoint(1151, 895));
}

TEST(ViewGeometry, oneToOneFollowsTheScrollBars)
{
    ViewGeometry g = view(800, 600, 1920, 1080, false);
    g.horizontalBarVisible = g.verticalBarVisible = true;
    g.horizontalBarValue = 300;
    g.verticalBarValue = 200;
    int x, y;
    ASSERT_TRUE(g.widgetToScreen(10, 20, x, y));
    EXPECT_EQ(QPoint(x, y), QPoint(310, 220));
}

struct StretchCase {
    const char* name;
    int w, h, fw, fh;
    bool fullScreen;
    QRect picture;
    QPoint windowPoint, screenPoint;
};

class ViewGeometryStretched : public ::testing::TestWithParam<StretchCase> {};

TEST_P(ViewGeometryStretched, keepsTheAspectAndMapsBothWays)
{
    const StretchCase& c = GetParam();
    const ViewGeometry g = view(c.w, c.h, c.fw, c.fh, true, true, c.fullScreen);
    EXPECT_EQ(g.pictureRect(), c.picture);
    int x, y;
    ASSERT_TRUE(g.widgetToScreen(c.windowPoint.x(), c.windowPoint.y(), x, y));
    EXPECT_EQ(QPoint(x, y), c.screenPoint);
    ASSERT_TRUE(g.screenToWidget(c.screenPoint.x(), c.screenPoint.y(), x, y));
    EXPECT_EQ(QPoint(x, y), c.windowPoint);
    int sw, sh;
    ASSERT_TRUE(g.scaleToWidget(32, 32, sw, sh));
    // Both expected sides use the width ratio and integer division: in the fullScreen row 32 *
    // 1280 / 1920 is 21.33 and becomes 21.
    EXPECT_EQ(QSize(sw, sh), QSize(32 * c.picture.width() / c.fw, 32 * c.picture.width() / c.fw));
}

// In a normal window the picture starts at the top left, leaving 600 - 540 = 60 rows free below
// it. In full screen it is centred: (1024 - 720) / 2 = 152 and (1280 - 768) / 2 = 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewGeometryStretched,
    ::testing::Values(StretchCase{"normalWindow", 960, 600, 1920, 1080, false, QRect(0, 0, 960, 540), {480, 270}, {960, 540}},
                      StretchCase{"fullScreen", 1280, 1024, 1920, 1080, true, QRect(0, 152, 1280, 720), {0, 152}, {0, 0}},
                      StretchCase{"tallScreenFullScreen", 1280, 1024, 768, 1024, true, QRect(256, 0, 768, 1024), {256, 0}, {0, 0}}),
    [](const ::testing::TestParamInfo<StretchCase>& info) { return std::string(info.param.name); });

struct ScaledCase {
    const char* name;
    int w, h, fw, fh;
    bool keepAspect;
    QSize scaled;
};

class ViewGeometryScaledSize : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(ViewGeometryScaledSize, followsTheWindowAndTheAspect)
{
    const ScaledCase& c = GetParam();
    int sw = -1, sh = -1;
    ASSERT_TRUE(view(c.w, c.h, c.fw, c.fh, true, c.keepAspect).computeScaledSize(sw, sh));
    EXPECT_EQ(QSize(sw, sh), c.scaled);
}

// 1920 x 1080 is wider than the 960 x 600 window, so the width rules and the height is 960 * 1080
// / 1920 = 540. 1024 x 768 is narrower, so the height rules and the width is 600 * 1024 / 768 =
// 800. With keepAspect off the result is the frame size itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewGeometryScaledSize,
    ::testing::Values(ScaledCase{"widerScreen", 960, 600, 1920, 1080, true, QSize(960, 540)},
                      ScaledCase{"tallerScreen", 960, 600, 1024, 768, true, QSize(800, 600)},
                      ScaledCase{"sameAspectInWholePercent", 800, 450, 1920, 1080, true, QSize(800, 450)},
                      ScaledCase{"beforeAspectIsKept", 960, 600, 1920, 1080, false, QSize(1920, 1080)}),
    [](const ::testing::TestParamInfo<ScaledCase>& info) { return std::string(info.param.name); });

TEST(ViewGeometry, switchingToOneToOneKeepsTheClickedPointInPlace)
{
    const ViewGeometry g = view(960, 600, 1920, 1080, true);
    // The middle of the window puts the bars at (1920 - 960) / 2 = 480 and (1080 - 600) / 2 = 240,
    // and (-1, -1) must give the same.
    EXPECT_EQ(g.oneToOneBars(480, 300), QPoint(480, 240));
    EXPECT_EQ(g.oneToOneBars(-1, -1), QPoint(480, 240));
    EXPECT_EQ(g.oneToOneBars(0, 0), QPoint(0, 0));
}

TEST(ViewGeometry, withoutAPictureNothingIsMapped)
{
    // After resetView the frame is 0 x 0 while keepAspect stays true: no scale exists.
    const ViewGeometry g = view(960, 600, 0, 0, true, true);
    int x = 7, y = 7, w = 0, h = 0;
    EXPECT_FALSE(g.widgetToScreen(100, 100, x, y));
    EXPECT_FALSE(g.screenToWidget(100, 100, x, y));
    EXPECT_FALSE(g.scaleToWidget(10, 10, w, h));
    // A failed mapping must leave its output arguments as they were.
    EXPECT_EQ(QPoint(x, y), QPoint(7, 7));
    EXPECT_FALSE(g.computeScaledSize(w, h));
    EXPECT_EQ(g.pictureRect(), QRect(0, 0, 960, 600));
    EXPECT_FALSE(view(0, 0, 1024, 768, true).computeScaledSize(w, h));
}

struct PlacementCase {
    const char* name;
    QRect anchor;
    QSize presenter;
    bool moveAnchor;
    QPoint anchorAt;
    QPoint windowAt;
    QSize client;
    ViewerPlacement::Mode mode;
};

class ViewerPlacementCases : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(ViewerPlacementCases, putsAnchorAndViewerSideBySide)
{
    const PlacementCase& c = GetParam();
    const ViewerPlacement p = ViewerPlacement::place(QRect(0, 0, 1920, 1040), c.anchor, QSize(10, 30), c.presenter);
    EXPECT_EQ(p.moveAnchor, c.moveAnchor);
    if (c.moveAnchor) {
        EXPECT_EQ(p.anchorPosition, c.anchorAt);
    }
    EXPECT_EQ(p.windowPosition, c.windowAt);
    EXPECT_EQ(p.clientSize, c.client);
    EXPECT_EQ(p.mode, c.mode);
}

// The anchor moves to the edge nearer its own middle and keeps its y. The viewer, with 10 x 30 of
// frame added, is centred in the rest: 300 + (1620 - 1034) / 2 = 593. A presenter too large for
// the area is shrunk: 1010 * 2560 / 1440 gives 1795, and x is then centred from the client width
// alone, (1920 - 1795) / 2 = 62.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerPlacementCases,
    ::testing::Values(
        PlacementCase{"anchorLeftOfTheMiddle", QRect(400, 200, 300, 500), QSize(1024, 768), true, {0, 200}, {593, 121},
                      QSize(1024, 768), ViewerPlacement::MODE_ONE_TO_ONE},
        PlacementCase{"anchorRightOfTheMiddle", QRect(1500, 100, 300, 500), QSize(1024, 768), true, {1620, 100},
                      {293, 121}, QSize(1024, 768), ViewerPlacement::MODE_ONE_TO_ONE},
        PlacementCase{"heightLimits", QRect(), QSize(2560, 1440), false, {}, {62, 0}, QSize(1795, 1010),
                      ViewerPlacement::MODE_STRETCHED},
        PlacementCase{"widthLimits", QRect(), QSize(3840, 1080), false, {}, {0, 251}, QSize(1910, 537),
                      ViewerPlacement::MODE_STRETCHED},
        PlacementCase{"noPictureYet", QRect(), QSize(0, 0), false, {}, {955, 505}, QSize(0, 0),
                      ViewerPlacement::MODE_UNCHANGED}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

struct AspectCase {
    const char* name;
    QSize from, to;
    bool changed;
    QSize corrected;
};

class AdjustSizeToAspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(AdjustSizeToAspect, correctsTheDraggedSize)
{
    const AspectCase& c = GetParam();
    QSize out(-1, -1);
    // The dragged size comes first and the size before the drag second; swapping them would turn
    // growing into shrinking.
    EXPECT_EQ(adjustSizeToAspect(c.to, c.from, QSize(1600, 900), out), c.changed);
    if (c.changed) {
        EXPECT_EQ(out, c.corrected);
    }
}

// A wider window sets the height even if that was dragged smaller: 900 * 900 / 1600 = 506.25,
// rounded to 506. When neither side grew, the result fits the dragged size: 700 x 440 gives 700 x
// 394, and 790 x 300 gives 533 x 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdjustSizeToAspect,
    ::testing::Values(AspectCase{"unchanged", QSize(800, 450), QSize(800, 450), false, {}},
                      AspectCase{"widerSetsTheHeight", QSize(800, 450), QSize(900, 450), true, QSize(900, 506)},
                      AspectCase{"tallerSetsTheWidth", QSize(800, 450), QSize(800, 500), true, QSize(889, 500)},
                      AspectCase{"widerAndShorterSetsTheHeight", QSize(800, 450), QSize(900, 300), true, QSize(900, 506)},
                      AspectCase{"shrinkFollowsTheWidth", QSize(800, 450), QSize(700, 440), true, QSize(700, 394)},
                      AspectCase{"shrinkFollowsTheHeight", QSize(800, 450), QSize(790, 300), true, QSize(533, 300)},
                      AspectCase{"shrinkOnTheAspect", QSize(800, 450), QSize(400, 225), true, QSize(400, 225)}),
    [](const ::testing::TestParamInfo<AspectCase>& info) { return std::string(info.param.name); });

TEST(AdjustSizeToAspect, withoutAPictureNothingChanges)
{
    QSize out;
    EXPECT_FALSE(adjustSizeToAspect(QSize(900, 450), QSize(800, 450), QSize(0, 0), out));
}

TEST(AspectDiffersForRestore, comparesWholePercentsOfTheClientLessOne)
{
    // One is taken off each side of the first size before comparing: 1600 * 100 / 900 = 177 on
    // both sides here, while 1000 * 100 / 900 = 111 differs below.
    EXPECT_FALSE(aspectDiffersForRestore(QSize(1601, 901), QSize(1600, 900)));
    EXPECT_FALSE(aspectDiffersForRestore(QSize(1025, 769), QSize(1024, 768)));
    EXPECT_TRUE(aspectDiffersForRestore(QSize(1001, 901), QSize(1600, 900)));
    EXPECT_FALSE(aspectDiffersForRestore(QSize(800, 600), QSize(0, 0)));
}
