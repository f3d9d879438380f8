#include "screenshare/StretchScaler.h"
#include "screenshare/ViewerDlg.h"
#include "tests/base/TestDeadline.h"

#include "ViewerSupport.h"
#include "base/Log.h"
#include "codec/BoxStream.h"
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/codec/ScreenFixtures.h"
#include "tests/harness/ImageDifference.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QImage frameImage(const VideoFrame& f)
{
    return QImage(reinterpret_cast<const uchar*>(f.pixels.data()), f.width, f.height, f.width * 4,
                  QImage::Format_RGB32)
        .copy();
}

}  // namespace

TEST_F(ViewerDlgOnXvfb, showsADecodedBoxStreamAtOneToOneAndStretched)
{
    const int w = 640, h = 480;
    VideoFrame source;
    screens::makeDesktop(source, w, h, 7);
    GridEncoder encoder;
    encoder.setSize(w, h);
    encoder.encode(source, 0, 0, w, h);
    unsigned char header[6];
    BoxStream::writeScreenHeader({w, h, 26, 100}, header);

    // What any viewer must show: the same stream decoded into a plain picture.
    GridDecoder referenceDecoder;
    screens::ScreenListener reference;
    referenceDecoder.listener = &reference;
    referenceDecoder.setScreenInfo(header);
    referenceDecoder.decode(reinterpret_cast<const unsigned char*>(encoder.output.data()), encoder.output.size());

    // No picture yet: nothing for the whiteboard to save.
    EXPECT_TRUE(window->screenPixmap().isNull());
    GridDecoder decoder;
    decoder.listener = window.get();
    window->beginFrame();
    decoder.setScreenInfo(header);
    decoder.decode(reinterpret_cast<const unsigned char*>(encoder.output.data()), encoder.output.size());
    window->refresh();
    settle();

    // The picture fits the screen: placed at 1:1.
    EXPECT_FALSE(window->stretchMode());
    resizeClient(800, 600);
    const QImage expected = frameImage(reference.screen);
    QImage grab;
    ASSERT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        return grab.size() == QSize(800, 600) && grab.copy(80, 60, w, h) == expected;
    })) << saveGrab(window.get(), "one-to-one");
    saveGrab(window.get(), "one-to-one");
    EXPECT_TRUE(allPixels(grab, QRect(0, 0, 800, 60), 0xFFFFFF));
    EXPECT_TRUE(allPixels(grab, QRect(0, 540, 800, 60), 0xFFFFFF));
    EXPECT_TRUE(allPixels(grab, QRect(0, 0, 80, 600), 0xFFFFFF));
    EXPECT_TRUE(allPixels(grab, QRect(720, 0, 80, 600), 0xFFFFFF));
    // The whole picture at full size, whatever the view shows of it.
    EXPECT_EQ(window->screenPixmap().toImage().convertToFormat(QImage::Format_RGB32), expected);

    window->setStretchMode(true, -1, -1);
    settle();
    ASSERT_TRUE(window->stretchMode());
    const QSize scaled = window->scaledSize();
    ASSERT_GT(scaled.width(), 700);
    const QImage smooth = expected.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        return grab.width() >= scaled.width() && grab.height() >= scaled.height();
    }));
    saveGrab(window.get(), "stretched");
    EXPECT_LT(meanChannelDifference(grab.copy(QRect(QPoint(0, 0), scaled)), smooth), 2.0);
    if (grab.width() > scaled.width()) {
        EXPECT_TRUE(allPixels(grab, QRect(scaled.width(), 0, grab.width() - scaled.width(), grab.height()), 0xFFFFFF));
    }
}

TEST_F(ViewerDlgOnXvfb, tenChunksWithinTheThrottleGiveTwoRepaints)
{
    flatPicture(320, 240, 0x203040);
    PaintCounter counter;
    window->installEventFilter(&counter);
    settle();
    counter.paints = 0;

    // The GUI thread runs between the chunks, as beside a decoding screen thread: the first chunk
    // repaints at once, the other nine wait for the update's end.
    VideoFrame box;
    screens::sizeFrame(box, 16, 16);
    box.fill(0x00FF00);
    window->beginFrame();
    for (int chunk = 0; chunk < 10; ++chunk) {
        window->onRectDecoded(box, chunk * 16, 0, 16, 16);
        window->onFrameDecoded();
        clock.now += 9;
        settle();
        EXPECT_EQ(counter.paints, 1) << "after chunk " << chunk;
    }
    window->refresh();
    ASSERT_TRUE(processEventsUntil([&] { return counter.paints >= 2; }));
    settle();
    EXPECT_EQ(counter.paints, 2);
    QImage grab;
    EXPECT_TRUE(processEventsUntil([&] {
        grab = screenPixels();
        return grab.width() >= 160 && allPixels(grab, QRect(0, 0, 160, 16), 0x00FF00);
    })) << saveGrab(window.get(), "ten-chunks");

    // Past the throttle the next chunk repaints at once; a refresh after that repaint adds nothing,
    // nor does one that comes before the GUI thread converted the chunk.
    for (bool convertedFirst : {true, false}) {
        clock.now += 200;
        counter.paints = 0;
        window->onRectDecoded(box, 0, convertedFirst ? 16 : 32, 16, 16);
        window->onFrameDecoded();
        if (convertedFirst)
            settle();
        window->refresh();
        settle();
        EXPECT_EQ(counter.paints, 1) << (convertedFirst ? "converted first" : "refreshed first");
    }
    window->removeEventFilter(&counter);
}

// A stream of small updates converts, scales and paints only the boxes it changed, and the
// window shows what a repaint of the whole frame would: exactly in the 1:1 view; in the
// stretched view exactly what the whole frame scaled once gives, which stays within a mean
// difference of 2 per channel of Qt's smooth scaling, whether scaled into the window's backing
// image or through pieces of its own.
struct SmallUpdatesCase {
    const char* name;
    bool stretch;
    int width, height;
    bool intoBackingStore;  // the stretched view scaled into the window's backing image
};

class ViewerSmallUpdates : public ViewerDlgOnXvfb, public ::testing::WithParamInterface<SmallUpdatesCase> {};

TEST_P(ViewerSmallUpdates, showWhatAWholeFrameRepaintWould)
{
    const SmallUpdatesCase& c = GetParam();
    window->scaleIntoBackingStore = c.intoBackingStore;
    resizeClient(800, 600);
    VideoFrame picture;
    screens::makeDesktop(picture, c.width, c.height, 3);
    window->onFrameSizeChanged(c.width, c.height);
    window->onRectDecoded(picture, 0, 0, c.width, c.height);
    window->refresh();
    window->setStretchMode(c.stretch, -1, -1);
    ASSERT_TRUE(processEventsUntil([&] { return window->stretchMode() == c.stretch; }));
    settle();

    PaintCounter counter;
    window->installEventFilter(&counter);
    VideoFrame box;
    screens::sizeFrame(box, 16, 16);
    uint32_t seed = 11;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (int update = 0; update < 40; ++update) {
        window->beginFrame();
        for (int k = 0; k < 3; ++k) {
            const int x = (int)(next() % (uint32_t)(c.width / 16)) * 16, y = (int)(next() % (uint32_t)(c.height / 16)) * 16;
            for (int i = 0; i < 256; ++i)
                box.pixels[i] = (int)((k == 0 ? next() : (next() & 0xF0F0F0)) & 0xFFFFFF);
            window->onRectDecoded(box, x, y, 16, 16);
            window->onFrameDecoded();
            clock.now += 40;
        }
        window->refresh();
        if (update % 4 == 0)
            QApplication::processEvents();
    }
    VideoFrame shown;
    QImage expected;
    auto expectedNow = [&] {
        window->copyFrame(shown);
        const QImage frame = frameImage(shown);
        if (!c.stretch)
            return frame;
        const QSize size = window->scaledSize();
        StretchScaler scaler;
        scaler.setSizes(frame.width(), frame.height(), size.width(), size.height());
        QImage out(size, QImage::Format_RGB32);
        scaler.scale(reinterpret_cast<const uint32_t*>(frame.constBits()), frame.width(), out.rect(),
                     reinterpret_cast<uint32_t*>(out.bits()), (int)(out.bytesPerLine() / 4));
        return out;
    };
    // Where the picture stands in the window: at the 1:1 view's offsets, or at the top left.
    const QPoint origin = c.stretch ? QPoint(0, 0) : QPoint(-window->offsetX(), -window->offsetY());
    // Compared where the window is on the display: a grab has no pixels for the part beyond it.
    auto shows = [&](const QImage& grab, const QImage& want) {
        const QRect onDisplay =
            window->screen()->geometry().translated(-window->mapToGlobal(QPoint(0, 0))).intersected(grab.rect());
        const QRect part = QRect(origin, want.size()).intersected(onDisplay);
        return !part.isEmpty() && grab.copy(part) == want.copy(part.translated(-origin));
    };
    QImage grab;
    const bool same = processEventsUntil([&] {
        expected = expectedNow();
        grab = screenPixels();
        return shows(grab, expected);
    });
    saveGrab(window.get(), c.name);
    // What the X server shows, painted by the window itself (a grab of the widget paints anew).
    saveScreenGrab(std::string(c.name) + "-display");
    EXPECT_TRUE(same) << "the window differs from a whole repaint";
    // At most the throttle's two repaints an update.
    EXPECT_GT(counter.paints, 0);
    EXPECT_LE(counter.paints, 2 * 40 + 2);
    window->removeEventFilter(&counter);
    if (c.stretch) {
        const QImage smooth = frameImage(shown).scaled(expected.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(meanChannelDifference(expected, smooth), 2.0);
    }
    // The window's own whole repaint shows the same.
    window->onUpdateStretchedBitmap();
    window->repaint();
    EXPECT_TRUE(shows(screenPixels(), expected));
    // And so does a grab of the window, which paints into a picture of its own.
    EXPECT_TRUE(shows(window->grab().toImage().convertToFormat(QImage::Format_RGB32), expected));
}

INSTANTIATE_TEST_SUITE_P(Views, ViewerSmallUpdates,
                         ::testing::Values(SmallUpdatesCase{"oneToOne", false, 640, 480, true},
                                           SmallUpdatesCase{"stretched", true, 1200, 900, true},
                                           SmallUpdatesCase{"stretchedThroughPieces", true, 1200, 900, false}),
                         [](const ::testing::TestParamInfo<SmallUpdatesCase>& info) { return std::string(info.param.name); });

// Each view's scaled rectangles match a whole scale exactly, for shrinking and enlarging.
TEST(StretchScaler, aRectangleScaledAloneEqualsTheSameRectangleOfAWholeScale)
{
    VideoFrame source;
    screens::makeDesktop(source, 300, 200, 5);
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(source.pixels.data());
    for (const QSize& size : {QSize(257, 171), QSize(100, 66), QSize(450, 333), QSize(300, 200)}) {
        StretchScaler scaler;
        scaler.setSizes(300, 200, size.width(), size.height());
        std::vector<uint32_t> whole((size_t)size.width() * size.height());
        scaler.scale(pixels, 300, QRect(QPoint(0, 0), size), whole.data(), size.width());
        for (const QRect& changed : {QRect(0, 0, 16, 16), QRect(144, 96, 16, 16), QRect(284, 184, 16, 16)}) {
            const QRect target = scaler.affected(changed);
            ASSERT_FALSE(target.isEmpty());
            // The target covers at least the changed rectangle's share of the destination.
            EXPECT_LE(target.left(), changed.left() * size.width() / 300);
            EXPECT_GE(target.right(), (changed.right() * size.width()) / 300 - 1);
            std::vector<uint32_t> part((size_t)target.width() * target.height());
            scaler.scale(pixels, 300, target, part.data(), target.width());
            for (int y = 0; y < target.height(); ++y)
                for (int x = 0; x < target.width(); ++x)
                    ASSERT_EQ(part[(size_t)y * target.width() + x],
                              whole[(size_t)(target.top() + y) * size.width() + target.left() + x])
                        << size.width() << "x" << size.height() << " at " << x << "," << y;
        }
    }
}

// The rows scaled four channels at a time hold exactly the tap-by-tap sums: whole pictures and
// rectangles at odd places and widths, shrinking by up to three (four taps) and enlarging, over
// pixels of every value (the top byte too, which the result sets to 0xFF).
TEST(StretchScaler, wideRowsGiveTheSumsOfOneTapAtATime)
{
    const int sw = 643, sh = 215;
    std::vector<uint32_t> source((size_t)sw * sh);
    uint32_t seed = 7;
    for (uint32_t& pixel : source) {
        seed = seed * 1103515245u + 12345u;
        pixel = seed ^ (seed >> 13);
    }
    for (const QSize& size : {QSize(557, 187), QSize(215, 72), QSize(1289, 431), QSize(643, 215), QSize(7, 5)}) {
        for (const QRect& wanted : {QRect(QPoint(0, 0), size), QRect(1, 3, 5, 4), QRect(size.width() / 3, 1, 13, 9),
                                    QRect(size.width() - 6, size.height() - 3, 6, 3)}) {
            std::vector<uint32_t> wide((size_t)size.width() * size.height()), taps(wide.size());
            StretchScaler scaler;
            scaler.setSizes(sw, sh, size.width(), size.height());
            const QRect target = wanted & QRect(QPoint(0, 0), size);
            scaler.scale(source.data(), sw, target, wide.data(), size.width());
            scaler.wideRows = false;
            scaler.scale(source.data(), sw, target, taps.data(), size.width());
            for (int y = 0; y < target.height(); ++y)
                for (int x = 0; x < target.width(); ++x)
                    ASSERT_EQ(wide[(size_t)y * size.width() + x], taps[(size_t)y * size.width() + x])
                        << size.width() << "x" << size.height() << ", rectangle at " << target.x() << ","
                        << target.y() << ", pixel " << x << "," << y;
        }
    }
}

TEST_F(ViewerDlgOnXvfb, sizeChangeBlocksTheScreenThreadUntilTheFrameIsResized)
{
    flatPicture(800, 600, 0x808080);
    struct Seen {
        int width = 0, height = 0;
        bool black = false;
    };
    auto changeOnScreenThread = [&](int w, int h) {
        Seen seen;
        std::atomic<bool> done{false};
        std::thread screen([&] {
            window->onFrameSizeChanged(w, h);
            // What the screen thread sees the moment it may go on.
            VideoFrame copy;
            window->copyFrame(copy);
            seen.width = copy.width;
            seen.height = copy.height;
            seen.black = copy.width > 0;
            for (int i = 0; i < copy.width * copy.height && seen.black; ++i)
                seen.black = (copy.pixels[i] & 0xFFFFFF) == 0;
            done = true;
        });
        const bool returned = processEventsUntil([&] { return done.load(); });
        screen.join();
        EXPECT_TRUE(returned);
        return seen;
    };

    Seen bigger = changeOnScreenThread(1024, 768);
    EXPECT_EQ(bigger.width, 1024);
    EXPECT_EQ(bigger.height, 768);
    EXPECT_TRUE(bigger.black);

    VideoFrame grey;
    screens::sizeFrame(grey, 1024, 768);
    grey.fill(0x808080);
    window->onRectDecoded(grey, 0, 0, 1024, 768);
    Seen same = changeOnScreenThread(1024, 768);
    EXPECT_EQ(same.width, 1024);
    EXPECT_TRUE(same.black) << "a change to the same size still clears the picture";
}

TEST_F(ViewerDlgOnXvfb, detachDuringTheSizeHandOverReturnsPromptly)
{
    flatPicture(320, 240, 0x808080);
    std::atomic<bool> done{false};
    std::thread screen([&] {
        window->onFrameSizeChanged(640, 480);
        done = true;
    });
    // The GUI thread stops the screen channel and waits for its thread without running events,
    // as detachSession does.
    side.stopping = true;
    const auto deadline = deadlineIn(10000);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done.load()) << "the screen thread still waits for the GUI thread";
    screen.join();
    settle();
}

TEST_F(ViewerDlgOnXvfb, aSizeTheFrameCannotTakeKeepsTheOldFrameAndLogs)
{
    flatPicture(320, 240, 0x808080);
    window->onFrameSizeChanged(50000, 50000);
    int w = 0, h = 0;
    window->screenSize(w, h);
    EXPECT_EQ(QSize(w, h), QSize(320, 240));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("50000x50000"), std::string::npos) << lines[0];
    settle();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ViewerDlgOnXvfb, switchingViewsSetsBarsAspectAndTheZoomImages)
{
    flatPicture(1920, 1080, 0x808080);
    // Too large for the screen: placed stretched, keeping the aspect.
    EXPECT_TRUE(window->stretchMode());
    EXPECT_TRUE(window->keepAspect());
    EXPECT_FALSE(window->horizontalBar()->isVisible());
    const QSize client = window->size();
    EXPECT_EQ(client.width() * 100 / client.height(), 1920 * 100 / 1080);
    EXPECT_EQ(window->header()->button(-3)->normal, QImage(":/images/fullscreen_header/zoom_on_small.png"));

    std::vector<bool> zooms;
    QObject::connect(window.get(), &ViewerDlg::zoomChanged, [&](bool z) { zooms.push_back(z); });
    window->setStretchMode(false, -1, -1);
    settle();
    EXPECT_EQ(window->header()->button(-3)->normal, QImage(":/images/fullscreen_header/zoom_off_small.png"));
    const int w = window->width(), h = window->height();
    ASSERT_TRUE(window->horizontalBar()->isVisible());
    EXPECT_EQ(window->verticalBar()->geometry(), QRect(w - 16, 0, 16, h - 16));
    EXPECT_EQ(window->horizontalBar()->geometry(), QRect(0, h - 16, w - 16, 16));
    EXPECT_EQ(window->horizontalBar()->maximum(), 1920 - (w - 16));
    // The centre of the window still shows the centre of the picture.
    int x, y;
    ASSERT_TRUE(window->widgetToScreen(w / 2, h / 2, x, y));
    EXPECT_NEAR(x, 960, 2);
    EXPECT_NEAR(y, 540, 2);
    EXPECT_EQ(zooms, std::vector<bool>{false});
}

TEST_F(ViewerDlgOnXvfb, destroyingTheWindowLeavesTheSession)
{
    window.reset();
    EXPECT_EQ(side.leaves.load(), 1);
}

TEST_F(ViewerDlgOnXvfb, headerButtonsActAsTheirIdsSay)
{
    flatPicture(640, 480, 0x808080);
    int files = 0, panels = 0;
    QObject::connect(window.get(), &ViewerDlg::sendFileToPresenter, [&] { ++files; });
    QObject::connect(window.get(), &ViewerDlg::togglePanel, [&] { ++panels; });
    const bool pinned = window->header()->isPinned();
    window->onHeaderButton(-1);
    EXPECT_NE(window->header()->isPinned(), pinned);
    const bool stretch = window->stretchMode();
    window->onHeaderButton(-3);
    settle();
    EXPECT_NE(window->stretchMode(), stretch);
    window->onHeaderButton(-4);
    window->onHeaderButton(-5);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(panels, 1);
    window->onHeaderButton(1);  // close: asks the controller, stays
    settle();
    EXPECT_EQ(side.closeRequests.load(), 1);
    EXPECT_TRUE(window->isVisible());
    window->onHeaderButton(3);
    EXPECT_TRUE(processEventsUntil([&] { return window->isMinimized(); }));

    window->setTitle("Presenter - 123-456-789");
    window->setHeaderTitle("Presenter");
    window->setHeaderColors(Qt::black, Qt::gray, Qt::red, Qt::darkRed, Qt::yellow, Qt::blue);
    EXPECT_EQ(window->windowTitle(), "Presenter - 123-456-789");
    EXPECT_EQ(window->header()->title(), "Presenter");
}
