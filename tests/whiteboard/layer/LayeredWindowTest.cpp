/*
 * Drives a drawing layer with synthetic mouse and key events and checks three results: the pixels
 * it holds, the overlay images it hands to its host and the messages it sends. The same gestures
 * run against both roles, since a presenter's finished stroke stays on the layer and becomes the
 * overlay, while a viewer's is sent to the presenter and leaves the layer. Each fixture test gets
 * a fresh rig that records this traffic; records are cleared just before the step whose output is
 * counted. The last test needs no window and checks the text box resizing arithmetic on plain
 * points.
 */
#include "LayerRig.h"

#include "whiteboard/GFreeHand.h"
#include "whiteboard/GShapes.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

namespace {

void press(QWidget* w, const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, p, b, b);
}

void drag(QWidget* w, const QPoint& p)
{
    // A move is caused by no button, so the button argument is empty and the left button appears
    // just in the held set, as Qt reports a real drag.
    mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
}

void release(QWidget* w, const QPoint& p)
{
    // The held set describes the state after the event, so it is already empty on release.
    mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

// Two moves make it a real drag: from (100, 100) to (300, 100) the pointer passes (200, 100)
// before it reaches the end.
void stroke(QWidget* w, const QPoint& from, const QPoint& to)
{
    press(w, from);
    drag(w, (from + to) / 2);
    drag(w, to);
    release(w, to);
}

class LayeredWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body does not run, so m_rig stays null.
        // TearDown copes with that, as resetting an empty unique_ptr does nothing.
        if (!layerApplication())
            GTEST_SKIP() << guiDisplay().error();
        m_rig = std::make_unique<LayerRig>();
    }
    void TearDown() override { m_rig.reset(); }

    std::unique_ptr<LayerRig> m_rig;
};

TEST_F(LayeredWindowTest, presenterLayerCoversTheVirtualDesktopTransparently)
{
    LayerRig& rig = *m_rig;
    LayeredWindow* layer = rig.makeLayer(true);
    EXPECT_EQ(QGuiApplication::primaryScreen()->virtualGeometry(), layer->geometry());
    EXPECT_EQ(Qt::ToolTip | Qt::FramelessWindowHint, layer->windowFlags() & (Qt::WindowType_Mask | Qt::FramelessWindowHint));
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TranslucentBackground));
    const QImage image = layerOf(layer);
    ASSERT_EQ(QImage::Format_ARGB32, image.format());
    EXPECT_EQ(layer->size(), image.size());
    // The whole value is compared, not just the alpha: an untouched pixel is fully transparent but
    // has 0x13 in its blue byte.
    EXPECT_EQ(0x00000013u, image.pixel(0, 0));
    EXPECT_EQ(0x00000013u, image.pixel(image.width() - 1, image.height() - 1));
    EXPECT_EQ(11, layer->penWidth());
    EXPECT_DOUBLE_EQ(0.05, layer->veilOpacity());
    // The panel is open: shown, with the pencil.
    EXPECT_TRUE(layer->isVisible());
    EXPECT_EQ(ToolFreeHand, layer->tool());

    rig.panelOpen = false;
    // This call destroys the first layer, so the pointer above must not be used from here on. The
    // panel state is changed first because the layer picks its visibility and tool when it is
    // made.
    LayeredWindow* closed = rig.makeLayer(true);
    EXPECT_FALSE(closed->isVisible());
    EXPECT_EQ(ToolNone, closed->tool());
}

TEST_F(LayeredWindowTest, viewerLayerFollowsTheViewerWindowAndLetsGoOfIt)
{
    LayerRig& rig = *m_rig;
    rig.viewer->show();
    ASSERT_TRUE(processEventsUntil([&] { return rig.viewer->isVisible(); }));
    LayeredWindow* layer = rig.makeLayer(false);
    EXPECT_EQ(rig.viewer, layer->parentWidget());
    EXPECT_EQ(static_cast<ViewerDlg::IWindowEventsListener*>(layer), rig.listener);
    EXPECT_EQ(rig.viewer->geometry(), layer->geometry());
    EXPECT_EQ(Qt::Tool, layer->windowFlags() & Qt::WindowType_Mask);
    EXPECT_DOUBLE_EQ(0.05, layer->veilOpacity());
    EXPECT_EQ(rig.presenterId, layer->presenterId());
    EXPECT_TRUE(layer->isVisible());

    // A resize of the viewer window scales the layer, aspect ignored.
    EXPECT_EQ(QSize(640, 480), layerOf(layer).size());
    // The handler is called directly while the viewer window keeps its 640 x 480, so the new size
    // can come just from the arguments.
    layer->onWindowResized(320, 480);
    EXPECT_EQ(QSize(320, 480), layerOf(layer).size());
    EXPECT_EQ(QSize(320, 480), layer->size());

    rig.viewer->move(150, 90);
    // The arguments are (0, 0) although the window was moved to (150, 90). The layer must
    // therefore read the position from the viewer window and not from the call.
    layer->onWindowMoved(0, 0);
    EXPECT_EQ(rig.viewer->geometry().topLeft(), layer->pos());
    layer->onWindowHidden();
    EXPECT_FALSE(layer->isVisible());
    layer->onWindowShown();
    EXPECT_TRUE(layer->isVisible());
    // With the panel not allowed, the shown event must leave the layer hidden. It is hidden first
    // so that the check below cannot pass or fail on the old state.
    rig.panelAllowed = false;
    layer->onWindowHidden();
    layer->onWindowShown();
    EXPECT_FALSE(layer->isVisible());

    rig.layer.reset();
    // The layer has to unregister itself when destroyed; otherwise the viewer window would keep a
    // listener that no longer exists.
    EXPECT_EQ(nullptr, rig.listener);
}

TEST_F(LayeredWindowTest, presenterStrokeLandsWhereDrawnAndBecomesTheOverlay)
{
    LayerRig& rig = *m_rig;
    LayeredWindow* layer = rig.makeLayer(true, QColor(0, 0, 255));
    layer->setTool(ToolLine);
    // Whatever was handed over while the layer was made and the tool chosen must not count, so
    // that exactly one overlay belongs to the stroke.
    rig.overlays.clear();
    stroke(layer, QPoint(100, 100), QPoint(300, 100));
    const QImage image = layerOf(layer);
    // (200, 100) is the middle of the line. (200, 130) lies 30 pixels below it, well outside a pen
    // of width 11, which reaches about 5 pixels to each side.
    EXPECT_EQ(qRgba(0, 0, 255, 255), image.pixel(200, 100));
    EXPECT_EQ(0u, (unsigned)qAlpha(image.pixel(200, 130)));
    ASSERT_EQ(1u, rig.overlays.size());
    EXPECT_EQ(image, rig.overlays.back());
    // The tool and its object stay for the next stroke.
    EXPECT_EQ(ToolLine, layer->tool());
    EXPECT_NE(nullptr, dynamic_cast<GLine*>(layer->currentObject()));
    EXPECT_FALSE(saveGrab(layer, "presenter_line").empty());
}

TEST_F(LayeredWindowTest, eraserIsAPencilThatClearsUntilTheNextWidthOrColour)
{
    LayerRig& rig = *m_rig;
    LayeredWindow* layer = rig.makeLayer(true, QColor(0, 128, 0));
    layer->setTool(ToolRectangle);
    layer->onPenWidthChanged(30);
    // With a pen of 30 the outline covers about 15 pixels on each side of its edges. (50, 150) is
    // on the left edge and (250, 150) on the right one, which the eraser stroke further down must
    // not touch.
    stroke(layer, QPoint(50, 50), QPoint(250, 250));
    ASSERT_EQ(255, qAlpha(layerOf(layer).pixel(50, 150)));

    layer->setTool(ToolEraser);
    // There is no separate eraser object: the tool reads back as the pencil, and what makes it
    // erase is a colour with alpha 0. The pen width of 30 is carried over.
    EXPECT_EQ(ToolFreeHand, layer->tool());
    auto* eraser = dynamic_cast<GFreeHand*>(layer->currentObject());
    ASSERT_NE(nullptr, eraser);
    EXPECT_EQ(0, eraser->color.alpha());
    EXPECT_EQ(30, eraser->penWidth);
    EXPECT_EQ(QPoint(9, 19), layer->cursor().hotSpot());
    stroke(layer, QPoint(50, 100), QPoint(50, 200));
    EXPECT_EQ(0, qAlpha(layerOf(layer).pixel(50, 150)));
    EXPECT_EQ(255, qAlpha(layerOf(layer).pixel(250, 150)));

    // Changing the width ends the erasing, so the new pencil must get back the colour the layer
    // was made with.
    layer->onPenWidthChanged(4);
    auto* pencil = dynamic_cast<GFreeHand*>(layer->currentObject());
    ASSERT_NE(nullptr, pencil);
    EXPECT_EQ(QColor(0, 128, 0), pencil->color);
    EXPECT_EQ(4, pencil->penWidth);

    // A viewer's eraser shows in the pale colour while drawing.
    LayerRig viewerRig;
    LayeredWindow* viewer = viewerRig.makeLayer(false);
    viewer->setTool(ToolEraser);
    EXPECT_EQ(QColor::fromRgba(LayeredWindow::ViewerEraserColor), viewer->currentObject()->color);
}

TEST_F(LayeredWindowTest, eraseAllClearsThePresenterAndIsSentByAViewer)
{
    LayerRig& rig = *m_rig;
    LayeredWindow* layer = rig.makeLayer(true);
    layer->setTool(ToolEllipse);
    // Kept to show by pointer that erasing all leaves this very object in place instead of making
    // an equal one.
    GObject* ellipse = layer->currentObject();
    stroke(layer, QPoint(100, 100), QPoint(200, 160));
    ASSERT_GT(paintedPixels(layerOf(layer)), 0);
    rig.overlays.clear();
    // For a presenter this clears the layer and hands over a null image, so the host has nothing
    // left to overlay.
    layer->setTool(ToolEraseAll);
    EXPECT_EQ(0, paintedPixels(layerOf(layer)));
    ASSERT_EQ(1u, rig.overlays.size());
    EXPECT_TRUE(rig.overlays.back().isNull());
    // The presenter's tool now reads as erase-all while the current object is still the ellipse. A
    // viewer differs: its tool stays the one chosen before.
    EXPECT_EQ(ToolEraseAll, layer->tool());
    EXPECT_EQ(ellipse, layer->currentObject());
    EXPECT_TRUE(rig.sent.empty());

    LayerRig viewerRig;
    // Differs from the rig's default of 1, so the receiver checked below must come from the host's
    // answer.
    viewerRig.presenterId = 3;
    LayeredWindow* viewer = viewerRig.makeLayer(false);
    viewer->setTool(ToolRightArrow);
    viewer->setTool(ToolEraseAll);
    ASSERT_EQ(1u, viewerRig.sent.size());
    EXPECT_EQ(73, viewerRig.sent[0].subType);
    EXPECT_EQ(3, viewerRig.sent[0].receiver);
    EXPECT_EQ(words({13}), viewerRig.sent[0].bytes);
    EXPECT_EQ(ToolRightArrow, viewer->tool());
    EXPECT_FALSE(viewer->isShownFlag());

    // While the owner resets, a viewer clears its own layer instead.
    viewerRig.reset = true;
    viewer->setTool(ToolEraseAll);
    EXPECT_EQ(1u, viewerRig.sent.size());
    EXPECT_TRUE(viewerRig.overlays.back().isNull());
}

TEST_F(LayeredWindowTest, escapeFromTheMainWindowEndsTheStrokeThenDropsTheTool)
{
    for (bool presenter : {true, false}) {
        SCOPED_TRACE(presenter ? "presenter" : "viewer");
        LayerRig local;
        local.viewer->show();
        LayeredWindow* layer = local.makeLayer(presenter);
        layer->setTool(ToolLine);
        // Made after setTool, so signals from choosing the tool are not counted.
        QSignalSpy used(layer, &LayeredWindow::usedTool);
        local.mainWindowWidget->show();
        local.mainWindowWidget->activateWindow();
        ASSERT_TRUE(processEventsUntil([&] { return local.mainWindowWidget->isActiveWindow(); }));

        press(layer, QPoint(20, 20));
        drag(layer, QPoint(120, 60));
        ASSERT_TRUE(layer->isDrawing());
        // Escape works in two steps. This first one ends the running stroke but keeps the tool and
        // its object, and usedTool is not emitted.
        QTest::keyClick(local.mainWindowWidget, Qt::Key_Escape);
        EXPECT_FALSE(layer->isDrawing());
        EXPECT_EQ(ToolLine, layer->tool());
        EXPECT_NE(nullptr, layer->currentObject());
        EXPECT_EQ(0, used.count());
        // The rest of the drag draws nothing.
        drag(layer, QPoint(140, 80));
        release(layer, QPoint(140, 80));
        EXPECT_EQ(0, paintedPixels(layerOf(layer)));

        // With no stroke running, the second Escape drops the tool and reports it. The roles then
        // part: the viewer's layer hides, while the presenter's stays visible with its veil
        // opacity down to 0.
        QTest::keyClick(local.mainWindowWidget, Qt::Key_Escape);
        ASSERT_EQ(1, used.count());
        EXPECT_EQ(0, used.at(0).at(0).toInt());
        EXPECT_EQ(nullptr, layer->currentObject());
        EXPECT_EQ(presenter, layer->isVisible());
        EXPECT_EQ(presenter, layer->isShownFlag());
        EXPECT_DOUBLE_EQ(presenter ? 0.0 : 0.05, layer->veilOpacity());
    }
}

TEST_F(LayeredWindowTest, rightButtonCancelsLikeEscapeAndAPressWithoutAToolDrawsNothing)
{
    LayerRig& rig = *m_rig;
    LayeredWindow* layer = rig.makeLayer(true);
    layer->setTool(ToolFilledRectangle);
    QSignalSpy used(layer, &LayeredWindow::usedTool);
    press(layer, QPoint(10, 10));
    drag(layer, QPoint(60, 60));
    // The first right press ends the stroke silently and the second drops the tool with one
    // signal. The third, at the end of the test, finds no tool and must not signal again.
    press(layer, QPoint(60, 60), Qt::RightButton);
    EXPECT_FALSE(layer->isDrawing());
    EXPECT_EQ(0, used.count());
    press(layer, QPoint(60, 60), Qt::RightButton);
    EXPECT_EQ(1, used.count());
    ASSERT_EQ(nullptr, layer->currentObject());
    stroke(layer, QPoint(10, 10), QPoint(60, 60));
    EXPECT_EQ(0, paintedPixels(layerOf(layer)));
    press(layer, QPoint(60, 60), Qt::RightButton);
    EXPECT_EQ(1, used.count());
}

TEST_F(LayeredWindowTest, viewerStrokeIsSentAndLeavesTheLayer)
{
    LayerRig& rig = *m_rig;
    rig.viewer->show();
    LayeredWindow* layer = rig.makeLayer(false, QColor(10, 20, 30));
    layer->setTool(ToolFreeHand);
    press(layer, QPoint(10, 10));
    drag(layer, QPoint(30, 10));
    // Shown while drawing...
    EXPECT_TRUE(layer->isDrawing());
    release(layer, QPoint(30, 10));
    // ...gone from the layer afterwards, to come back inside the shared picture.
    EXPECT_EQ(0, paintedPixels(layerOf(layer)));
    ASSERT_EQ(1u, rig.sent.size());
    EXPECT_EQ(73, rig.sent[0].subType);
    EXPECT_EQ(rig.presenterId, rig.sent[0].receiver);
    // The first word of the message is the object's type.
    EXPECT_EQ(GObjectFreeHand, wordAt(rig.sent[0].bytes, 0));

    // No presenter in the list: nothing goes out.
    rig.presenterId = -1;
    // A new layer is made with the id already at -1, and the old pointer is dead from here.
    // Clearing the record afterwards leaves the stroke as the one possible source of a message.
    LayeredWindow* lonely = rig.makeLayer(false);
    rig.sent.clear();
    lonely->setTool(ToolLine);
    stroke(lonely, QPoint(10, 10), QPoint(40, 40));
    EXPECT_TRUE(rig.sent.empty());
}

} // namespace

namespace {

// Press and release at one point make a click, which opens a box of the default size. Returns null
// when the layer has no text object.
QTextEdit* openBox(LayeredWindow* layer, const QPoint& at)
{
    layer->setTool(ToolText);
    press(layer, at);
    release(layer, at);
    auto* text = dynamic_cast<GText*>(layer->currentObject());
    return text ? text->editor : nullptr;
}

int paintedIn(const QImage& image, const QRect& r)
{
    return paintedPixels(image.copy(r));
}

// What was typed in an open box is kept by a change of colour, width or tool; Escape and the
// right button still throw it away.
TEST_F(LayeredWindowTest, typedTextSurvivesChangesButNotCancelling)
{
    struct Change {
        const char* name;
        std::function<void(LayeredWindow*)> apply;
        bool kept;
    } changes[] = {
        {"colour", [](LayeredWindow* l) { l->onColorChanged(QColor(0, 0, 255)); }, true},
        {"width", [](LayeredWindow* l) { l->onPenWidthChanged(3); }, true},
        {"tool", [](LayeredWindow* l) { l->setTool(ToolLine); }, true},
        {"escape", [](LayeredWindow* l) { QTest::keyClick(l, Qt::Key_Escape); }, false},
        {"rightButton", [](LayeredWindow* l) { press(l, QPoint(900, 900), Qt::RightButton); }, false},
    };
    // Each case gets its own rig, so text or overlays from one change cannot satisfy the checks of
    // the next.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        LayerRig local;
        LayeredWindow* layer = local.makeLayer(true, QColor(200, 0, 0));
        QTextEdit* editor = openBox(layer, QPoint(100, 100));
        ASSERT_NE(nullptr, editor);
        // A click opens the default box, from the click to 200 and 50 pixels further.
        EXPECT_EQ(QRect(QPoint(100, 100), QPoint(300, 150)), editor->geometry());
        QTest::keyClicks(editor, "Hello there");
        ASSERT_EQ(QString("Hello there"), editor->toPlainText());
        if (std::string(c.name) == "colour") {
            EXPECT_FALSE(saveGrab(layer, "open_text_box").empty());
        }
        c.apply(layer);
        // Lets anything the change has queued run before the layer is examined.
        QApplication::processEvents();
        // The box's corners are inclusive: 100 to 300 is 201 pixels across and 100 to 150 is 51
        // down. Kept text must have been painted into that area and handed over as an overlay;
        // discarded text must leave neither.
        EXPECT_EQ(c.kept, paintedIn(layerOf(layer), QRect(100, 100, 201, 51)) > 0);
        EXPECT_EQ(c.kept, !local.overlays.empty());
    }
}

} // namespace

namespace {

TEST(LayeredWindowResize, edgesStopOnTheOppositeEdgeAndTheAnchorFollows)
{
    // The mouse is the new pointer position and the delta is its distance from the last anchor. In
    // "leftPastTheRight" the left edge would go to 100 + 250 = 350, but stops on the right edge at
    // 300, and the anchor becomes (300, 120). In "bottomLeftOnlyBottomStops" the left edge moves
    // freely to 90 while the bottom, at 150 - 110 = 40, stops at 100.
    struct Case {
        const char* name;
        int handle;
        QPoint mouse, delta;
        QPoint start, end, anchor;
    } cases[] = {
        // Past the top-left corner: zero size, the anchor on the stopped corner, so that the
        // next move grows the box at once.
        {"bottomRightPastTheCorner", 7, {0, 50}, {-300, -100}, {100, 100}, {100, 100}, {100, 100}},
        {"bottomRightGrows", 7, {310, 160}, {10, 10}, {100, 100}, {310, 160}, {310, 160}},
        {"top", 1, {200, 80}, {0, -20}, {100, 80}, {300, 150}, {200, 80}},
        {"leftPastTheRight", 3, {350, 120}, {250, 0}, {300, 100}, {300, 150}, {300, 120}},
        {"bottomLeftOnlyBottomStops", 5, {90, 40}, {-10, -110}, {90, 100}, {300, 100}, {90, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases start from the same box. These three are changed in place by the call, so they
        // are made anew for each case.
        QPoint start(100, 100), end(300, 150), anchor = c.mouse;
        LayeredWindow::resizeTextBox(c.handle, c.delta.x(), c.delta.y(), start, end, anchor);
        EXPECT_EQ(c.start, start);
        EXPECT_EQ(c.end, end);
        EXPECT_EQ(c.anchor, anchor);
    }
}

} // namespace
