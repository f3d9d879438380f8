/*
 * Checks what a whiteboard layer puts on the wire as a viewer and what it paints and answers as
 * the presenter. Each test builds a LayerRig that plays the surrounding program: it supplies
 * window, picture, scroll and sharing settings, and records the sent messages and the overlays.
 * Viewer tests feed mouse events and read the bytes; presenter tests feed bytes and read the
 * pixels. One test joins two rigs to run the laser pointer's exchange of position and
 * acknowledgement from start to end.
 */
#include "LayerRig.h"

#include "whiteboard/GPointer.h"
#include "whiteboard/GShapes.h"
#include "whiteboard/GTextViewer.h"

#include <QMouseEvent>
#include <QPixmap>

namespace {

// Just ensures an application exists before a test creates its rig, since the rig holds widgets.
// The rigs are local to the tests, so no state passes from one to the next.
class LayerExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!layerApplication())
            GTEST_SKIP() << guiDisplay().error();
    }
};

// A line of the given pen and colour in its wire form.
std::string lineBytes(QPoint from, QPoint to, int pen = 3, QColor c = QColor(200, 0, 0))
{
    // Ten words of four bytes, 40 in total. Tests refer to them by index: 0 is the type, 1 to 4
    // the two points, 5 the pen width and 9 the alpha.
    return words({GObjectLine, from.x(), from.y(), to.x(), to.y(), pen, c.red(), c.green(), c.blue(), c.alpha()});
}

// One view configuration with a line in it. The same point fields serve both directions, so their
// meaning depends on presenter.
struct MappingCase {
    const char* name;
    bool presenter;
    // The viewer window and its picture.
    bool stretch, keepAspect, fullScreen;
    QSize window, picture;
    QPoint scroll;
    int percent;        // the presenter's, as each side knows it
    int monitor;        // -1: the whole desktop
    QPoint monitorShift;
    // Viewer: drawn on the layer, and expected on the wire; presenter: received, and painted.
    QPoint from, to, mappedFrom, mappedTo;
    int previewPen;     // viewer: the pen width shown while drawing (the layer's is 11)
};

void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayerMapping : public LayerExchangeTest, public ::testing::WithParamInterface<MappingCase> {};

// Runs the mapping in one of two directions. On the presenter a received line must be painted at
// the mapped points; on a viewer a line drawn with the mouse must be sent with them. The presenter
// branch returns early, as it sends no stroke.
TEST_P(LayerMapping, strokesLandWhereTheyWereDrawn)
{
    const MappingCase& c = GetParam();
    LayerRig rig;
    rig.stretch = c.stretch;
    rig.keepAspect = c.keepAspect;
    rig.viewer->resize(c.window);
    if (c.fullScreen)
        rig.viewer->setWindowState(Qt::WindowFullScreen);
    rig.pictureSize = c.picture;
    rig.scroll = c.scroll;
    rig.presenterPercent = rig.viewerPercent = c.percent;
    rig.monitor = c.monitor;
    rig.monitorShift = c.monitorShift;
    // Participant 9 is the one allowed to draw; objects from others would be dropped before any
    // mapping.
    rig.drawers = {9};
    LayeredWindow* layer = rig.makeLayer(c.presenter);
    layer->setTool(ToolLine);
    if (c.presenter) {
        const std::string bytes = lineBytes(c.from, c.to);
        layer->receiveObject(9, heapCopy(bytes), (int)bytes.size());
        const QImage image = layerOf(layer);
        const QPoint middle = (c.mappedFrom + c.mappedTo) / 2;
        EXPECT_EQ(qRgba(200, 0, 0, 255), image.pixel(c.mappedFrom)) << "start";
        EXPECT_EQ(qRgba(200, 0, 0, 255), image.pixel(middle)) << "middle";
        EXPECT_EQ(qRgba(200, 0, 0, 255), image.pixel(c.mappedTo)) << "end";
        // Not where it was drawn unmapped.
        if (c.from != c.mappedFrom) {
            EXPECT_EQ(0, qAlpha(image.pixel((c.from + c.to) / 2 + QPoint(0, 5)))) << "unmapped";
        }
        ASSERT_FALSE(rig.overlays.empty());
        // The presenter hands out its drawing as an overlay after each received object, and the
        // latest must match the layer pixel for pixel.
        EXPECT_EQ(image, rig.overlays.back());
        return;
    }
    mouse(layer, QEvent::MouseButtonPress, c.from, Qt::LeftButton, Qt::LeftButton);
    // The preview pen is scaled so that the stroke looks as thick as it will on the picture, hence
    // the value differs from the layer's 11 in scaled views.
    EXPECT_EQ(c.previewPen, layer->currentObject()->penWidth);
    mouse(layer, QEvent::MouseMove, c.to, Qt::NoButton, Qt::LeftButton);
    mouse(layer, QEvent::MouseButtonRelease, c.to, Qt::LeftButton, Qt::NoButton);
    // Press, move and release together make one message, not one for each event.
    ASSERT_EQ(1u, rig.sent.size());
    const std::string& sent = rig.sent[0].bytes;
    ASSERT_EQ(40u, sent.size());
    EXPECT_EQ(GObjectLine, wordAt(sent, 0));
    EXPECT_EQ(c.mappedFrom, QPoint(wordAt(sent, 1), wordAt(sent, 2)));
    EXPECT_EQ(c.mappedTo, QPoint(wordAt(sent, 3), wordAt(sent, 4)));
    // Sent at the layer's own width, whatever the preview showed.
    EXPECT_EQ(11, wordAt(sent, 5));
}

// Scrolling adds up: (10, 10) + (300, 200) = (310, 210). Full screen: (1680 - 240) * 1.111 =
// 1599.84, cut to 1599, and the pen 11 / 1.111 = 9.9 becomes 10. Stretched, 1600 / 800 = 2 doubles
// the points, and 5.5 becomes pen 6. At 50 % the viewer sends its points unscaled, because the
// presenter divides by the percentage: 100 becomes 200. Sharing one monitor adds its shift: (100,
// 50) + (300, 40) = (400, 90).
INSTANTIATE_TEST_SUITE_P(
    Views, LayerMapping,
    ::testing::Values(
        MappingCase{"oneToOneScrolled", false, false, false, false, {640, 480}, {1600, 1200}, {300, 200}, 100, -1, {},
                    {10, 10}, {60, 40}, {310, 210}, {360, 240}, 11},
        // sx = sy = 1.111: the picture is shown 1440 wide, 240 from the left.
        MappingCase{"fullScreenKeepingAspect", false, true, true, true, {1920, 1080}, {1600, 1200}, {}, 100, -1, {},
                    {240, 0}, {1680, 1080}, {0, 0}, {1599, 1199}, 10},
        MappingCase{"stretchedToTheWindow", false, true, false, false, {800, 600}, {1600, 1200}, {}, 100, -1, {},
                    {100, 100}, {400, 300}, {200, 200}, {800, 600}, 6},
        // At 50 % the preview shows half the pen, at least 1 pixel.
        MappingCase{"halfSizePicture", false, false, false, false, {640, 480}, {640, 480}, {}, 50, -1, {},
                    {10, 10}, {60, 40}, {10, 10}, {60, 40}, 6},
        MappingCase{"presenterAtHalfSize", true, false, false, false, {640, 480}, {640, 480}, {}, 50, -1, {},
                    {100, 50}, {200, 150}, {200, 100}, {400, 300}, 0},
        MappingCase{"presenterSharingOneMonitor", true, false, false, false, {640, 480}, {640, 480}, {}, 100, 1,
                    {300, 40}, {100, 50}, {200, 150}, {400, 90}, {500, 190}, 0}));

TEST_F(LayerExchangeTest, fullScreenViewScaleKeepsTheAspect)
{
    LayerRig rig;
    rig.stretch = rig.keepAspect = true;
    rig.viewer->resize(1920, 1080);
    rig.viewer->setWindowState(Qt::WindowFullScreen);
    rig.pictureSize = QSize(1600, 1200);
    LayeredWindow* layer = rig.makeLayer(false);
    // Started at values the call must replace, so that a result of 0 for dy shows it was really
    // written.
    double sx = 0, sy = 0;
    int dx = -1, dy = -1;
    layer->viewScale(sx, sy, dx, dy);
    // The larger ratio wins so that the whole picture fits: 1600 / 1920 = 0.833 against 1200 /
    // 1080 = 1.111, kept to three decimals. The width left over, 1920 - 1440 = 480, is split
    // evenly, which gives the 240 checked below.
    EXPECT_DOUBLE_EQ(1.111, sx);
    EXPECT_DOUBLE_EQ(1.111, sy);
    EXPECT_EQ(1440, (int)(1600 / sx));
    EXPECT_EQ(240, dx);
    EXPECT_EQ(0, dy);

    // A picture not yet known, or a window without a size, maps nothing (no division by zero).
    rig.pictureSize = QSize();
    layer->viewScale(sx, sy, dx, dy);
    // The variables still held 1.111 and 240 from the first call, so the neutral values must be
    // written and not just left alone.
    EXPECT_EQ(1.0, sx);
    EXPECT_EQ(0, dx);
}

// A viewer sees a picture of the presenter's screen and cannot clear anything on it, so a fully
// transparent stroke would be invisible while drawing. The preview uses a visible colour, and the
// real one goes out on release.
TEST_F(LayerExchangeTest, viewerEraserIsSentTransparent)
{
    LayerRig rig;
    LayeredWindow* layer = rig.makeLayer(false, Qt::transparent);
    layer->setTool(ToolRectangle);
    // Pale while drawing...
    mouse(layer, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(QColor::fromRgba(LayeredWindow::ViewerEraserColor), layer->currentObject()->color);
    mouse(layer, QEvent::MouseMove, {50, 50}, Qt::NoButton, Qt::LeftButton);
    mouse(layer, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    // ...transparent on the wire.
    ASSERT_EQ(1u, rig.sent.size());
    // Word 9 is the alpha, and 0 is what makes the shape erase on the presenter's side.
    EXPECT_EQ(0, wordAt(rig.sent[0].bytes, 9));
    // The viewer keeps nothing of the shape once it is sent.
    EXPECT_EQ(0, paintedPixels(layerOf(layer)));
}

// A message that must be ignored. The bytes are a std::string because they contain zeros, which a
// plain C string would end at.
struct DropCase {
    const char* name;
    int sender;
    std::string bytes;
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}

class LayerReceiveDrop : public LayerExchangeTest, public ::testing::WithParamInterface<DropCase> {};

// Each is freed (the address sanitizer builds check that) and leaves no trace.
TEST_P(LayerReceiveDrop, dropsSilently)
{
    const DropCase& c = GetParam();
    LayerRig rig;
    rig.drawers = {9};
    LayeredWindow* layer = rig.makeLayer(true);
    // Forgets what creating the layer may have recorded, so an overlay found below can only come
    // from the received object.
    rig.overlays.clear();
    layer->receiveObject(c.sender, heapCopy(c.bytes), (int)c.bytes.size());
    EXPECT_EQ(0, paintedPixels(layerOf(layer)));
    EXPECT_TRUE(rig.overlays.empty());
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_TRUE(layer->pointerSnapshot().isNull());
}

// Sender 8 is not among the drawers; the other cases come from 9, who is, and fail on content.
// shortLine has 39 of 40 bytes. strokeCountPastTheEnd announces 3 points but carries 2. 0x7fffffff
// points of 8 bytes each overflow 32 bits, and 0x10000 * 0x10000 pixels is 2^32, which wraps to 0
// there, so a size check in 32 bits would let them pass. shortPointer lacks the fourth word, the
// participant's id.
INSTANTIATE_TEST_SUITE_P(
    Objects, LayerReceiveDrop,
    ::testing::Values(DropCase{"noRight", 8, lineBytes({1, 1}, {90, 90})},
                      DropCase{"threeBytes", 9, std::string("\0\0\0", 3)},
                      DropCase{"shortLine", 9, lineBytes({1, 1}, {90, 90}).substr(0, 39)},
                      DropCase{"strokeCountPastTheEnd", 9, words({2, 3, 1, 1, 50, 50, 3, 0, 0, 0, 255})},
                      DropCase{"hugeStrokeCount", 9, words({2, 0x7fffffff, 1, 1, 3, 0, 0, 0, 255})},
                      DropCase{"textImageTooLarge", 9, words({15, 0, 0, 0x10000, 0x10000, 0, 0, 0, 255})},
                      DropCase{"shortPointer", 9, words({11, 10, 10})},
                      DropCase{"typeZero", 9, words({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
                      DropCase{"eraserTool", 9, words({12, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
                      DropCase{"textBox", 9, words({14, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
                      DropCase{"unknownType", 9, words({17, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
                      // A pointer naming someone else: the answer would go to them.
                      DropCase{"pointerOfAnother", 9, words({11, 100, 100, 4})}));

TEST_F(LayerExchangeTest, receivedEraseAllClearsTheLayerAndTheOverlay)
{
    LayerRig rig;
    rig.drawers = {9};
    LayeredWindow* layer = rig.makeLayer(true);
    const std::string line = lineBytes({10, 10}, {200, 10});
    layer->receiveObject(9, heapCopy(line), (int)line.size());
    // Makes sure there is something to erase; on an empty layer the checks after it would prove
    // nothing.
    ASSERT_GT(paintedPixels(layerOf(layer)), 0);
    // Type 13 needs no fields, so the message is a single word of 4 bytes.
    const std::string eraseAll = words({13});
    layer->receiveObject(9, heapCopy(eraseAll), 4);
    EXPECT_EQ(0, paintedPixels(layerOf(layer)));
    EXPECT_TRUE(rig.overlays.back().isNull());
    // The presenter's own tool stays.
    EXPECT_EQ(ToolFreeHand, layer->tool());
}

TEST_F(LayerExchangeTest, presenterPaintsEachPointerAndAnswersItsSender)
{
    LayerRig rig;
    rig.drawers = {7, 8};
    LayeredWindow* layer = rig.makeLayer(true);
    const QPixmap picture(":/images/whiteboard/cursor_pointer_on.png");
    ASSERT_FALSE(picture.isNull());
    // A pointer message holds the type 11, the position and the id of the participant it belongs
    // to, here the same as the sender.
    const std::string at = words({11, 300, 200, 7});
    layer->receiveObject(7, heapCopy(at), (int)at.size());
    ASSERT_EQ(1u, rig.sent.size());
    // Subtype 74 is the acknowledgement. It goes to the sender alone and carries no bytes; its
    // arrival is what lets the viewer send its next position.
    EXPECT_EQ(74, rig.sent[0].subType);
    EXPECT_EQ(7, rig.sent[0].receiver);
    EXPECT_TRUE(rig.sent[0].bytes.empty());
    ASSERT_FALSE(layer->pointerSnapshot().isNull());
    // The picture is centred on the position, in the overlay and not in the layer.
    const QImage& overlay = rig.overlays.back();
    EXPECT_GT(qAlpha(overlay.pixel(300, 200)), 200);
    // A centred picture reaches half its width to each side, so a full width to the right must be
    // clear.
    EXPECT_EQ(0, qAlpha(overlay.pixel(300 + picture.width(), 200)));
    EXPECT_EQ(0, paintedPixels(layerOf(layer)));

    // Pointer off: the picture goes, nothing is answered.
    const std::string off = words({16, 0, 0, 0});
    // The off message has zeros in place of position and id, so the pointer to remove is found by
    // the sender passed in the call.
    layer->receiveObject(7, heapCopy(off), (int)off.size());
    EXPECT_TRUE(layer->pointerSnapshot().isNull());
    EXPECT_EQ(0, paintedPixels(rig.overlays.back()));
    EXPECT_EQ(1u, rig.sent.size());
}

TEST_F(LayerExchangeTest, aLeaversPointerLeavesWithIt)
{
    LayerRig rig;
    rig.drawers = {7, 8};
    LayeredWindow* layer = rig.makeLayer(true);
    const std::string at = words({11, 300, 200, 7});
    layer->receiveObject(7, heapCopy(at), (int)at.size());
    ASSERT_FALSE(layer->pointerSnapshot().isNull());
    // The leaving of another participant must not take away the pointer that belongs to 7.
    layer->onParticipantLeft(8);
    EXPECT_FALSE(layer->pointerSnapshot().isNull());
    layer->onParticipantLeft(7);
    EXPECT_TRUE(layer->pointerSnapshot().isNull());
    EXPECT_EQ(0, paintedPixels(rig.overlays.back()));
}

// The viewer is held to one unanswered position at a time, so fast mouse moves cannot flood the
// connection. Calling sendPointerState() plays the arrival of an acknowledgement.
TEST_F(LayerExchangeTest, viewerSendsOnePointerPositionPerAcknowledgement)
{
    LayerRig rig;
    rig.ownId = 6;
    rig.presenterId = 2;
    LayeredWindow* layer = rig.makeLayer(false);
    layer->setTool(ToolLaserPointer);
    mouse(layer, QEvent::MouseButtonPress, {40, 30}, Qt::LeftButton, Qt::LeftButton);
    // The press sends at once, to the presenter 2, and the viewer's own id 6 is the last word.
    ASSERT_EQ(1u, rig.sent.size());
    EXPECT_EQ(73, rig.sent[0].subType);
    EXPECT_EQ(2, rig.sent[0].receiver);
    EXPECT_EQ(words({11, 40, 30, 6}), rig.sent[0].bytes);
    // Moves only remember the position.
    mouse(layer, QEvent::MouseMove, {50, 35}, Qt::NoButton, Qt::LeftButton);
    mouse(layer, QEvent::MouseMove, {60, 45}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(1u, rig.sent.size());
    layer->sendPointerState();
    ASSERT_EQ(2u, rig.sent.size());
    // Of the two moves the later one is sent; (50, 35) is skipped, since just the newest position
    // matters.
    EXPECT_EQ(words({11, 60, 45, 6}), rig.sent[1].bytes);
    // A point outside the layer leaves the pointer where it was.
    mouse(layer, QEvent::MouseMove, {-5, 45}, Qt::NoButton, Qt::LeftButton);
    layer->sendPointerState();
    // The acknowledgement is answered even without a new position, by repeating the last valid
    // one, so the exchange keeps going while the button is held.
    EXPECT_EQ(words({11, 60, 45, 6}), rig.sent[2].bytes);

    // The release sends nothing itself. It changes what the next acknowledgement triggers: the off
    // message instead of a position.
    mouse(layer, QEvent::MouseButtonRelease, {60, 45}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(3u, rig.sent.size());
    layer->sendPointerState();
    ASSERT_EQ(4u, rig.sent.size());
    // Spelled out byte by byte to pin the wire order: 16 with the highest byte first, then three
    // zero words.
    EXPECT_EQ(std::string("\0\0\0\x10", 4) + std::string(12, '\0'), rig.sent[3].bytes);
    // After the off message a late acknowledgement stays unanswered, which ends the exchange.
    layer->sendPointerState();
    EXPECT_EQ(4u, rig.sent.size());
}

// Both sides in one process: the viewer's messages reach the presenter's layer and its answers
// come back, as the controller's events would carry them.
TEST_F(LayerExchangeTest, pointerExchangeEndsAfterPointerOff)
{
    LayerRig presenterRig, viewerRig;
    presenterRig.drawers = {6};
    viewerRig.ownId = 6;
    viewerRig.presenterId = 1;
    LayeredWindow* presenter = presenterRig.makeLayer(true);
    LayeredWindow* viewer = viewerRig.makeLayer(false);
    std::vector<std::string> pending;  // acknowledgements not yet delivered
    viewerRig.onSend = [&](const SentMessage& m) {
        presenter->receiveObject(6, heapCopy(m.bytes), (int)m.bytes.size());
    };
    // Acknowledgements are queued and not passed on directly. The viewer would answer each at
    // once, the presenter would acknowledge that again, and the calls would nest without end while
    // the pointer is on.
    presenterRig.onSend = [&](const SentMessage& m) {
        if (m.subType == 74 && m.receiver == 6)
            pending.push_back(m.bytes);
    };
    viewer->setTool(ToolLaserPointer);
    mouse(viewer, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(1u, pending.size());
    mouse(viewer, QEvent::MouseMove, {120, 110}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(1u, viewerRig.sent.size());
    // Emptying the queue and calling sendPointerState() together stand for delivering the one
    // waiting acknowledgement.
    pending.clear();
    viewer->sendPointerState();
    ASSERT_EQ(1u, pending.size());
    EXPECT_GT(qAlpha(presenterRig.overlays.back().pixel(120, 110)), 200);
    mouse(viewer, QEvent::MouseButtonRelease, {120, 110}, Qt::LeftButton, Qt::NoButton);
    pending.clear();
    viewer->sendPointerState();
    EXPECT_TRUE(pending.empty());
    EXPECT_TRUE(presenter->pointerSnapshot().isNull());
    // The three are the press, the moved position and the off message.
    EXPECT_EQ(3u, viewerRig.sent.size());
}

} // namespace

namespace {

// A transparent picture of 100 by 40 with one opaque blue row at y = 20, from x = 10 to 89. (10,
// 20) is its first painted pixel, which the test on the sent bytes looks up.
QPixmap textPicture()
{
    QImage image(100, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int x = 10; x < 90; ++x)
        image.setPixel(x, 20, qRgba(0, 0, 200, 255));
    return QPixmap::fromImage(image);
}

TEST_F(LayerExchangeTest, viewerTextPictureFollowsTheMouseUntilALeftClickSendsIt)
{
    LayerRig rig;
    rig.scroll = QPoint(300, 200);
    LayeredWindow* layer = rig.makeLayer(false, QColor(0, 0, 200));
    layer->setTool(ToolText);
    EXPECT_EQ(ToolText, layer->tool());
    layer->placeTextPicture(textPicture());
    ASSERT_NE(nullptr, layer->textPicture());
    // Tracking is needed for the picture to follow the mouse while no button is down, as Qt
    // otherwise reports moves only during a press.
    EXPECT_TRUE(layer->hasMouseTracking());
    mouse(layer, QEvent::MouseMove, {50, 60}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(QPoint(50, 60), layer->textPicture()->start);
    EXPECT_TRUE(rig.sent.empty());

    mouse(layer, QEvent::MouseButtonPress, {70, 80}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(1u, rig.sent.size());
    const std::string& bytes = rig.sent[0].bytes;
    // The header is nine words, 36 bytes, followed by four bytes for each of the 100 * 40 pixels,
    // 16036 in all.
    ASSERT_EQ(36u + 4 * 100 * 40, bytes.size());
    // The scroll offset is added on sending: (70, 80) + (300, 200) = (370, 280). While following
    // the mouse, the start above stayed in layer coordinates.
    EXPECT_EQ(words({15, 370, 280, 100, 40, 0, 0, 200, 255}), bytes.substr(0, 36));
    // The pixel (10, 20) as blue, green, red, alpha.
    EXPECT_EQ(std::string("\xc8\0\0\xff", 4), bytes.substr(36 + 4 * (20 * 100 + 10), 4));
    EXPECT_EQ(nullptr, layer->textPicture());
    // Placing the text ends the viewer's text mode: the layer hides itself and its shown flag goes
    // with it, so the two cannot disagree.
    EXPECT_FALSE(layer->isVisible());
    EXPECT_FALSE(layer->isShownFlag());
    EXPECT_FALSE(layer->hasMouseTracking());
}

TEST_F(LayerExchangeTest, viewerTextPictureIsDroppedUnsentByAnyOtherButton)
{
    LayerRig rig;
    LayeredWindow* layer = rig.makeLayer(false);
    layer->setTool(ToolText);
    layer->placeTextPicture(textPicture());
    // The position matches the sending test, so the button alone decides between sending and
    // dropping. The layer must still hide as it does after a sent text.
    mouse(layer, QEvent::MouseButtonPress, {70, 80}, Qt::RightButton, Qt::RightButton);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(nullptr, layer->textPicture());
    EXPECT_FALSE(layer->isVisible());
    EXPECT_FALSE(layer->isShownFlag());
}

} // namespace
