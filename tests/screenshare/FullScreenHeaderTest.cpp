/*
 * Checks the header bar of a full-screen viewer: its place and buttons, its fades, its autohide
 * and its painting. The fixture shows a 1600x900 viewer that owns the header and records the
 * button ids reported to a listener. Mouse and hover events are sent straight to the header and
 * fades are stepped by hand, so most checks do not depend on timing.
 */
#include "screenshare/FullScreenHeader.h"

#include "ViewerSupport.h"

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct RecordingHeaderListener : FullScreenHeader::EventListener {
    std::vector<int> ids;
    void onHeaderButton(int id) override { ids.push_back(id); }
};

class FullScreenHeaderOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(startViewerApplication(TestDisplay::Options::ofSize(1600, 900), error)) << error;
        viewer.reset(new QWidget);
        header = new FullScreenHeader(viewer.get());
        header->setEventListener(&listener);
        header->addButton(-3, QImage(":/images/fullscreen_header/zoom_small.png"),
                          QImage(":/images/fullscreen_header/zoom_big.png"));
        header->addButton(-5, QImage(":/images/fullscreen_header/panel_small.png"),
                          QImage(":/images/fullscreen_header/panel_big.png"));
        // No window manager here: the full-screen state is Qt's, the size our own.
        viewer->setGeometry(0, 0, 1600, 900);
        viewer->showFullScreen();
        // The full-screen state arrives through events, so they must run before the size is
        // checked.
        ASSERT_TRUE(processEventsUntil([&] { return viewer->isFullScreen() && viewer->isVisible(); }));
        ASSERT_EQ(viewer->width(), 1600);
    }

    // sendEvent() delivers before it returns, so the listener's list is up to date right after
    // each call.
    void press(const QPoint& at, QEvent::Type type = QEvent::MouseButtonPress)
    {
        QMouseEvent e(type, QPointF(at), QPointF(header->mapToGlobal(at)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(header, &e);
    }

    // Steps the animation itself and returns the number of steps; the limit of 100 ends the loop
    // when the state is never reached.
    int ticksUntil(int state)
    {
        int ticks = 0;
        while (header->state() != state && ticks < 100) {
            header->animationTick();
            ++ticks;
        }
        return ticks;
    }

    std::unique_ptr<QWidget> viewer;
    // Owned by the viewer as its child widget, so it is not deleted here.
    FullScreenHeader* header = nullptr;
    RecordingHeaderListener listener;
};

}  // namespace

TEST_F(FullScreenHeaderOnXvfb, staysAChildOfTheViewer)
{
    EXPECT_FALSE(header->isWindow());
    EXPECT_EQ(header->parentWidget(), viewer.get());
    EXPECT_TRUE(header->windowFlags() & Qt::FramelessWindowHint);
    QWidget other;
    header->setViewer(&other);
    EXPECT_FALSE(header->isWindow());
    EXPECT_EQ(header->parentWidget(), &other);
    // Needed before the test ends: other is a local widget and would delete the header as its
    // child, leaving the fixture with a dangling pointer.
    header->setViewer(viewer.get());
}

TEST_F(FullScreenHeaderOnXvfb, spansTheMiddleHalfWithButtonsAtBothEnds)
{
    header->reposition();
    // Half of 1600 is 800, centred at (1600 - 800) / 2 = 400.
    EXPECT_EQ(header->geometry(), QRect(400, 0, 800, 24));
    const struct {
        int id, x;
    } places[] = {{1, 756}, {2, 736}, {3, 716}, {-1, 24}, {-3, 64}, {-5, 104}};
    // On the right the buttons step inwards by 20 from 800 - 24 - 20 = 756; on the left they start
    // at 24 and stand 40 apart.
    for (const auto& p : places) {
        const FullScreenHeader::HeaderButton* b = header->button(p.id);
        ASSERT_NE(b, nullptr) << p.id;
        EXPECT_EQ(b->rect, QRect(p.x, 2, 20, 20)) << "button " << p.id;
    }
    EXPECT_EQ(header->titleRect(), QRect(200, 1, 400, 20));
}

TEST_F(FullScreenHeaderOnXvfb, fadesInInTwentyTicksAndOutInThirtyOne)
{
    header->setPinned(false);
    header->setOpacity(0.0);
    header->startShow();
    EXPECT_EQ(header->state(), FullScreenHeader::FADING_IN);
    EXPECT_TRUE(header->animating());
    header->animationTick();
    EXPECT_DOUBLE_EQ(header->opacity(), 0.05);
    // The extra 1 is the tick made above: 20 steps of 0.05 reach 1.0.
    EXPECT_EQ(ticksUntil(FullScreenHeader::SHOWN) + 1, 20);
    EXPECT_DOUBLE_EQ(header->opacity(), 1.0);
    EXPECT_FALSE(header->animating());

    header->startHide();
    EXPECT_EQ(header->state(), FullScreenHeader::FADING_OUT);
    EXPECT_EQ(ticksUntil(FullScreenHeader::HIDDEN), 31);
    EXPECT_DOUBLE_EQ(header->opacity(), 0.0);
    // Transparent but still shown until the next hide.
    EXPECT_TRUE(header->isVisible());
    header->startHide();
    EXPECT_FALSE(header->isVisible());
}

TEST_F(FullScreenHeaderOnXvfb, pinningDuringAFadeOutMakesItOpaqueAtOnce)
{
    header->setPinned(false);
    header->setOpacity(1.0);
    header->startShow();
    header->startHide();
    // Two ticks out of the 31 of a full fade leave the header partly transparent, the state
    // pinning must end.
    header->animationTick();
    header->animationTick();
    ASSERT_LT(header->opacity(), 1.0);
    header->setPinned(true);
    EXPECT_DOUBLE_EQ(header->opacity(), 1.0);
    EXPECT_FALSE(header->animating());
}

TEST_F(FullScreenHeaderOnXvfb, leavingStartsTheAutohideAndOnlyAnUnpinnedHeaderHides)
{
    header->setOpacity(1.0);
    header->startShow();
    QEvent leave(QEvent::HoverLeave);
    QApplication::sendEvent(header, &leave);
    EXPECT_TRUE(header->autohidePending());
    QHoverEvent enter(QEvent::HoverEnter, QPointF(10, 10), QPointF(10, 10), QPointF(-1, -1));
    QApplication::sendEvent(header, &enter);
    EXPECT_FALSE(header->autohidePending());
    EXPECT_EQ(header->state(), FullScreenHeader::SHOWN);

    // Called directly, so the test does not wait for the autohide delay.
    header->autohide();  // pinned: stays
    EXPECT_EQ(header->state(), FullScreenHeader::SHOWN);
    header->setPinned(false);
    header->autohide();
    EXPECT_EQ(header->state(), FullScreenHeader::FADING_OUT);
}

TEST_F(FullScreenHeaderOnXvfb, reportsTheButtonPressedAndRestoreOnDoubleClick)
{
    header->reposition();
    press(QPoint(766, 12));  // close
    press(QPoint(34, 12));   // pin
    press(QPoint(300, 12));  // the title: no button
    press(QPoint(300, 12), QEvent::MouseButtonDblClick);
    // The single press on the title adds nothing; the double click there reports 2.
    EXPECT_EQ(listener.ids, (std::vector<int>{1, -1, 2}));
}

TEST_F(FullScreenHeaderOnXvfb, paintsTheGradientTitleAndButtons)
{
    header->setTitle("Presenter - 123-456-789");
    header->setOpacity(1.0);
    header->startShow();
    ASSERT_TRUE(processEventsUntil([&] { return header->isVisible(); }));
    saveGrab(viewer.get(), "header");
    const QImage image = header->grab().toImage();
    // The gradient between its two stops, left of the title and right of the buttons on the left.
    const QColor middle = image.pixelColor(160, 12);
    EXPECT_GT(middle.blue(), 0xB2 - 8);
    EXPECT_LT(middle.blue(), 0xD7 + 8);
    EXPECT_GT(middle.blue(), middle.red());
    // The close button's picture sits at (758, 4).
    const QImage close(":/images/fullscreen_header/close_small.png");
    ASSERT_FALSE(close.isNull());
    EXPECT_EQ(close.size(), QSize(16, 16));
    // The 16x16 picture is centred in its 20x20 button, 756 + 2 and 2 + 2; the sample is taken at
    // the picture's middle.
    const QColor drawn = image.pixelColor(758 + 8, 4 + 8);
    const QColor source = close.pixelColor(8, 8);
    // The tolerance leaves room for blending with the background.
    EXPECT_NEAR(drawn.red(), source.red(), 40);
    // White title text somewhere in the title's rectangle.
    bool white = false;
    // Stops at the first fully white pixel; the mask drops the alpha byte.
    for (int x = 200; x < 600 && !white; ++x)
        for (int y = 4; y < 20 && !white; ++y)
            white = (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_TRUE(white);
}
