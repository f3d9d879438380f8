/*
 * Renders a DrawingScene into an off-screen image and checks single pixels of it. showPicture()
 * feeds the scene one box that covers the whole picture, and render() paints the 320 by 200 view
 * into an image the tests can read. The scene works with a FakeWindow, which records the size it
 * was asked to fit. Pictures are drawn unscaled from the top left corner unless a test turns
 * stretch on.
 */
#include "player/DrawingScene.h"

#include "tests/player/PlayerHarness.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

class DrawingSceneTest : public ::testing::Test {
protected:
    DrawingSceneTest() : scene(&window, nullptr)
    {
        scene.setSceneRect(0, 0, 320, 200);
        // Without stretching, a picture pixel and the image pixel at the same coordinates are the
        // same, which the pixel checks rely on.
        scene.stretch = false;
    }
    void showPicture(int w, int h, int colour)
    {
        scene.onFrameSizeChanged(w, h);
        VideoFrame box;
        box.pixels.setSize(w * h);
        box.width = w;
        box.height = h;
        box.fill(colour);
        scene.onRectDecoded(box, 0, 0, w, h);
        scene.refresh();
        QCoreApplication::processEvents();
    }
    QImage render()
    {
        QCoreApplication::processEvents();
        QImage image(320, 200, QImage::Format_RGB32);
        // Red marks what the scene leaves unpainted, so a check for black proves that the
        // background was really drawn.
        image.fill(Qt::red);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 320, 200), QRectF(0, 0, 320, 200));
        return image;
    }

    // Declaration order matters: Qt needs the application object first, and the scene holds a
    // pointer to the window, so it is built last and destroyed first.
    TestApplication app;
    FakeWindow window;
    DrawingScene scene;
};

TEST_F(DrawingSceneTest, drawsThePictureAndFitsTheWindowToTheFirstSize)
{
    showPicture(40, 30, 0x0000FF);
    EXPECT_EQ(window.fitted, QSize(40, 30));
    QImage image = render();
    EXPECT_EQ(image.pixel(39, 29) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(image.pixel(41, 10) & 0xFFFFFF, 0u);
}

TEST_F(DrawingSceneTest, unknownCursorIdGetsTheDefaultPointerUntilTheViewIsReset)
{
    showPicture(64, 64, 0);
    scene.moveCursor(20, 20, 7, 0);
    // Registered under the id with hot spot (2, 2): the image's corner lands at (18, 18).
    QImage image = render();
    // (21, 24) is pixel (3, 6) of the cursor image whose corner is at (18, 18). After the reset
    // the same image pixel is looked for at (23, 26).
    EXPECT_EQ(image.pixel(21, 24) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(28, 24) & 0xFFFFFF, 0u);
    scene.resetView();
    // No image for the id any more: the default image with its corner at the position.
    image = render();
    EXPECT_EQ(scene.cursorPosition(), QPoint(20, 20));
    EXPECT_EQ(image.pixel(23, 26) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(21, 24) & 0xFFFFFF, 0u);
}

struct ScaleCase {
    int w, h;
    QSize expected;
};

class DrawingSceneScale : public DrawingSceneTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(DrawingSceneScale, fitsThePictureIntoTheWindow)
{
    scene.stretch = true;
    showPicture(GetParam().w, GetParam().h, 0x00FF00);
    scene.updateScaledSize();
    EXPECT_EQ(scene.scaledSize(), GetParam().expected);
}

// The tighter side decides: 64 by 48 grows by 200 / 48, which gives 266.7, rounded to 267 wide;
// 100 by 20 grows by 3.2 to 320 by 64.
INSTANTIATE_TEST_SUITE_P(Sizes, DrawingSceneScale,
                         ::testing::Values(ScaleCase{64, 40, QSize(320, 200)},   // same aspect
                                           ScaleCase{641, 401, QSize(320, 200)}, // same to the percent
                                           ScaleCase{64, 48, QSize(267, 200)}, ScaleCase{100, 20, QSize(320, 64)}));

TEST_F(DrawingSceneTest, overlayTextLiesOnAWhiteBandAcrossTheView)
{
    showPicture(320, 200, 0);
    QImage plain = render();
    EXPECT_EQ(plain.pixel(2, 100) & 0xFFFFFF, 0u);
    scene.showPaused(true);
    EXPECT_EQ(scene.overlayText(), "PAUSE");
    QImage image = render();
    const QRgb band = image.pixel(2, 100);
    // A grey between the bounds over a black picture means that the white band is translucent.
    EXPECT_GT(qGray(band), 150);
    EXPECT_LT(qGray(band), 200);
    EXPECT_EQ(image.pixel(2, 5) & 0xFFFFFF, 0u);
    scene.showText(QString());
    EXPECT_EQ(render().pixel(2, 100) & 0xFFFFFF, 0u);
}

TEST_F(DrawingSceneTest, repaintsNothingNewWhileSeeking)
{
    showPicture(32, 32, 0xFF0000);
    render();
    scene.seeking = true;
    VideoFrame box;
    box.pixels.setSize(32 * 32);
    box.width = box.height = 32;
    box.fill(0x00FF00);
    scene.onRectDecoded(box, 0, 0, 32, 32);
    scene.refresh();
    EXPECT_EQ(render().pixel(5, 5) & 0xFFFFFF, 0xFF0000u);
    // The box decoded during the seek was kept: a refresh alone now brings it into view.
    scene.seeking = false;
    scene.refresh();
    EXPECT_EQ(render().pixel(5, 5) & 0xFFFFFF, 0x00FF00u);
}

} // namespace
