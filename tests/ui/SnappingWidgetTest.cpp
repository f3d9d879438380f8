// Snapping a dragged window's rectangle to screen edges: the margin, which edge and which axis
// win, and a drag without edges.
#include "tests/ui/UiTest.h"

#include "ui/mainwindow/SnappingWidget.h"

namespace {

// Drives the snapping code through its static state: the margin, the X and Y axes, the grab
// offset, the window rectangle and the last mouse position. That state outlives a test, so each
// test sets what it relies on, and setAxes empties both lists before filling them in the given
// order, which decides between two near edges. A snap case first calls startMove, which records
// where the mouse holds the window, and then snap, which changes the rectangle passed to it.
void setAxes(std::vector<int> x, std::vector<int> y)
{
    SnappingWidget::m_xAxes.removeAll();
    SnappingWidget::m_yAxes.removeAll();
    for (int v : x)
        SnappingWidget::addXAxis(v);
    for (int v : y)
        SnappingWidget::addYAxis(v);
}

TEST(SnappingWidget, isNearOnlyStrictlyInsideTheMargin)
{
    SnappingWidget::setMargin(10);
    // Near means a distance below the margin: 109 and 100 are 9 apart and near, 110 and 100 are 10
    // apart and not. The pairs with -5 show the same limit across zero.
    struct {
        int a, b;
        bool near;
    } cases[] = {{100, 100, true}, {109, 100, true}, {91, 100, true}, {110, 100, false}, {90, 100, false}, {-5, 4, true}, {-5, 5, false}};
    for (auto& c : cases)
        EXPECT_EQ(SnappingWidget::isNear(c.a, c.b), c.near) << c.a << " " << c.b;
    SnappingWidget::setMargin(0);
    // With a margin of 0 even equal coordinates are not near, so nothing snaps.
    EXPECT_FALSE(SnappingWidget::isNear(3, 3));
}

TEST(SnappingWidget, addsEachCoordinateOnceAndAnswersItsPosition)
{
    setAxes({}, {});
    EXPECT_EQ(SnappingWidget::addXAxis(0), 0);
    EXPECT_EQ(SnappingWidget::addXAxis(639), 1);
    // Adding a known coordinate returns its old position and leaves the list as it is, hence three
    // entries after five calls.
    EXPECT_EQ(SnappingWidget::addXAxis(0), 0);
    EXPECT_EQ(SnappingWidget::addXAxis(640), 2);
    EXPECT_EQ(SnappingWidget::addXAxis(639), 1);
    EXPECT_EQ(SnappingWidget::m_xAxes.size(), 3);
    EXPECT_EQ(SnappingWidget::addYAxis(1023), 0);
    EXPECT_EQ(SnappingWidget::m_yAxes.size(), 1);
}

struct SnapCase {
    const char* name;
    std::vector<int> xAxes;
    std::vector<int> yAxes;
    QPoint mouse;  // where the drag moved to
    QPoint wantedTopLeft;
    int width = 100;
};

void PrintTo(const SnapCase& c, std::ostream* out)
{
    *out << c.name;
}

class SnappingWidgetSnap : public testing::TestWithParam<SnapCase> {};

// The window is 100 (or the case's width) by 60 at (40, 40); the mouse grabbed it at (50, 50),
// 10 and 10 inside.
TEST_P(SnappingWidgetSnap, movesWithTheMouseThenOntoTheFirstNearEdge)
{
    REQUIRE_UI(uiDisplay());
    const SnapCase& c = GetParam();
    SnappingWidget::setMargin(10);
    setAxes(c.xAxes, c.yAxes);
    QWidget window;
    window.setGeometry(40, 40, c.width, 60);
    SnappingWidget::startMove(&window, QPoint(50, 50));
    EXPECT_EQ(SnappingWidget::m_dX, 10);
    EXPECT_EQ(SnappingWidget::m_dY, 10);
    EXPECT_EQ(SnappingWidget::m_windowRect, window.frameGeometry());
    QRect rect = window.frameGeometry();
    SnappingWidget::snap(rect, c.mouse);
    EXPECT_EQ(rect.topLeft(), c.wantedTopLeft);
    // Snapping moves the rectangle without resizing it, so a right or bottom edge on an axis
    // shifts the top left. Mouse x 555 gives left 545 and right 644; 644 is near 639, so left
    // becomes 639 - 99 = 540.
    EXPECT_EQ(rect.size(), QSize(c.width, 60));
    EXPECT_EQ(SnappingWidget::m_currentPos, c.mouse);
    // This is Qt's null rectangle: snap clears the one startMove recorded.
    EXPECT_EQ(SnappingWidget::m_windowRect, QRect(QPoint(0, 0), QPoint(-1, -1)));
}

// Moved by the mouse alone the window's left is mouse.x - 10 and its right left + 99.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnappingWidgetSnap,
    testing::Values(SnapCase{"noAxesFollowsTheMouse", {}, {}, QPoint(313, 217), QPoint(303, 207)},
                    SnapCase{"leftNinePixelsAwaySnaps", {300}, {}, QPoint(319, 500), QPoint(300, 490)},
                    SnapCase{"leftTenPixelsAwayStays", {300}, {}, QPoint(320, 500), QPoint(310, 490)},
                    SnapCase{"leftFromTheOtherSide", {300}, {}, QPoint(301, 500), QPoint(300, 490)},
                    SnapCase{"rightEdgeSnaps", {639}, {}, QPoint(555, 500), QPoint(540, 490)},
                    // Left 302 is near 300, right 401 near 400: the axis met first decides.
                    SnapCase{"theFirstAxisWinsWithTheRightEdge", {400, 300}, {}, QPoint(312, 500), QPoint(301, 490)},
                    SnapCase{"theFirstAxisWinsWithTheLeftEdge", {300, 400}, {}, QPoint(312, 500), QPoint(300, 490)},
                    // A 12 wide window: left 395 and right 406 are both near 400.
                    SnapCase{"theLeftEdgeWinsOnOneAxis", {400}, {}, QPoint(405, 500), QPoint(400, 490), 12},
                    SnapCase{"topAndBottom", {}, {0, 1023}, QPoint(500, 8), QPoint(490, 0)},
                    SnapCase{"bottomEdge", {}, {0, 1023}, QPoint(500, 970), QPoint(490, 964)},
                    SnapCase{"bothDirectionsAtOnce", {0, 639, 640, 1279}, {0, 1023}, QPoint(1190, 975), QPoint(1180, 964)}));

TEST(SnappingWidget, startMoveWithoutAWindowDoesNothing)
{
    // Values that a real start from (50, 50) would overwrite, so a change would show.
    SnappingWidget::m_dX = 3;
    SnappingWidget::m_currentPos = QPoint(1, 2);
    SnappingWidget::startMove(nullptr, QPoint(50, 50));
    EXPECT_EQ(SnappingWidget::m_dX, 3);
    EXPECT_EQ(SnappingWidget::m_currentPos, QPoint(1, 2));
}

}  // namespace
