#include "config/WelcomeInfo.h"

#include "codec/BoxStream.h"
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/codec/ScreenFixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

const int CAPTURED = 0x00123456;

int at(const VideoFrame& f, int x, int y)
{
    return f.pixels[y * f.width + x];
}

// A picture whose every pixel tells where it came from: red = x, green = y, blue 0x40, opaque.
QImage positions(int w, int h)
{
    QImage picture(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgba(x, y, 0x40, 255));
    return picture;
}

class WelcomeInfoTest : public testing::Test {
protected:
    void SetUp() override { welcome.setClock([this] { return now.load(); }); }

    void usePicture(const QImage& picture)
    {
        const std::string path = dir.path() + "/welcomescreen.bin";
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        welcome.setImageFile(QString::fromStdString(path));
    }
    // A captured frame of one colour, then the welcome screen's processing of it.
    VideoFrame& frame(int w, int h, bool countdown)
    {
        screens::sizeFrame(captured, w, h);
        captured.fill(CAPTURED);
        welcome.processFrame(&captured, countdown);
        return captured;
    }
    // The number of countdown dots: dot centres at x = 5 + 6i, y = 5 in the dot colour.
    int dots(const VideoFrame& f)
    {
        int n = 0;
        while (5 + 6 * n < f.width && at(f, 5 + 6 * n, 5) == WelcomeInfo::DOT)
            ++n;
        return n;
    }

    TemporaryDirectory dir;
    WelcomeInfo welcome;
    std::atomic<int64_t> now{1000000};
    VideoFrame captured;
};

TEST_F(WelcomeInfoTest, paintsTheCentredPictureOnWhiteWithoutAlphaAndNoDotsBeforeTheCountdown)
{
    QImage picture = positions(20, 10);
    picture.setPixel(3, 2, qRgba(0, 0, 0, 0));       // transparent: the white shows
    picture.setPixel(4, 2, qRgba(0, 0, 0, 255));     // opaque black stays black
    usePicture(picture);
    welcome.start();
    const VideoFrame& f = frame(64, 48, false);
    const int left = (64 - 20) / 2, top = (48 - 10) / 2;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            int want = WelcomeInfo::BACKGROUND;
            if (x >= left && x < left + 20 && y >= top && y < top + 10)
                want = ((x - left) << 16) | ((y - top) << 8) | 0x40;
            if (x == left + 3 && y == top + 2)
                want = 0x00FFFFFF;
            if (x == left + 4 && y == top + 2)
                want = 0;
            ASSERT_EQ(at(f, x, y), want) << x << "," << y;
        }
    EXPECT_EQ(dots(f), 0);
}

TEST_F(WelcomeInfoTest, aLargerPictureIsClippedOnAllSidesWithTheDotsOverIt)
{
    usePicture(positions(100, 80));
    welcome.setDuration(3);
    welcome.start();
    const VideoFrame& f = frame(64, 48, true);
    // Offsets (64 - 100) / 2 = -18 and (48 - 80) / 2 = -16.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (y <= 8 && x <= 20)
                continue; // the dots
            ASSERT_EQ(at(f, x, y), ((x + 18) << 16) | ((y + 16) << 8) | 0x40) << x << "," << y;
        }
    EXPECT_EQ(dots(f), 3);
    EXPECT_EQ(at(f, 5, 5), 0x000168A9);
    EXPECT_EQ(at(f, 5 + 3, 5), WelcomeInfo::DOT_RIM) << "a white rim of radius 3";
}

struct CountdownCase {
    int duration;
    // Seconds after the countdown's first frame, and the dots expected then (-1: the real screen).
    std::vector<std::pair<int, int>> steps;
};

void PrintTo(const CountdownCase& c, std::ostream* out)
{
    *out << c.duration << " s";
}

class WelcomeInfoCountdown : public WelcomeInfoTest, public testing::WithParamInterface<CountdownCase> {};

TEST_P(WelcomeInfoCountdown, countsDownOnTheClockThenFreesThePicture)
{
    usePicture(positions(30, 30));
    welcome.setDuration(GetParam().duration);
    welcome.start();
    // Alone: the picture without dots and without a time limit.
    now += 5000;
    EXPECT_EQ(at(frame(640, 60, false), 0, 0), WelcomeInfo::BACKGROUND);
    const int64_t first = now;
    for (auto [seconds, expected] : GetParam().steps) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        now = first + seconds;
        const VideoFrame& f = frame(640, 60, true);
        if (expected < 0) {
            EXPECT_EQ(at(f, 0, 0), CAPTURED);
            EXPECT_EQ(at(f, 320, 30), CAPTURED);
            EXPECT_FALSE(welcome.isActive());
        } else {
            EXPECT_EQ(dots(f), expected);
            EXPECT_EQ(at(f, 639, 59), WelcomeInfo::BACKGROUND);
        }
    }
    // Freed: frames without the countdown stay as captured too.
    EXPECT_EQ(at(frame(640, 60, false), 0, 0), CAPTURED);
}

INSTANTIATE_TEST_SUITE_P(Durations, WelcomeInfoCountdown,
                         testing::Values(CountdownCase{0, {{0, -1}}},
                                         CountdownCase{15, {{0, 15}, {1, 14}, {14, 1}, {15, -1}}},
                                         CountdownCase{300, {{0, 100}, {200, 100}, {201, 99}, {299, 1}, {300, -1}}}),
                         [](const testing::TestParamInfo<CountdownCase>& info) {
                             return "seconds" + std::to_string(info.param.duration);
                         });

TEST_F(WelcomeInfoTest, aNewStartLoadsThePictureAgainAndCountsAnew)
{
    usePicture(positions(30, 30));
    welcome.setDuration(2);
    welcome.start();
    frame(64, 48, true);
    now += 2;
    EXPECT_EQ(at(frame(64, 48, true), 0, 0), CAPTURED);
    // Everyone but the organizer left.
    welcome.start();
    now += 100;
    EXPECT_EQ(dots(frame(64, 48, false)), 0);
    EXPECT_EQ(at(captured, 63, 47), WelcomeInfo::BACKGROUND);
    EXPECT_EQ(dots(frame(64, 48, true)), 2);
}

TEST_F(WelcomeInfoTest, aMissingOrUnreadablePictureLeavesFramesAsCapturedWhileTheCountdownRuns)
{
    for (const char* content : {"", "not a picture"}) {
        SCOPED_TRACE(content);
        WelcomeInfo welcome;
        welcome.setClock([this] { return now.load(); });
        const std::string path = dir.path() + "/welcomescreen.bin";
        if (*content)
            std::ofstream(path) << content;
        welcome.setImageFile(QString::fromStdString(path));
        welcome.setDuration(1);
        welcome.start();
        screens::sizeFrame(captured, 32, 32);
        captured.fill(CAPTURED);
        welcome.processFrame(&captured, true);
        EXPECT_EQ(at(captured, 5, 5), CAPTURED);
        EXPECT_TRUE(welcome.isActive());
        now += 1;
        welcome.processFrame(&captured, true);
        EXPECT_FALSE(welcome.isActive());
    }
}

// The encoder stamps every box 0xFF000000 before a full screen; a welcome picture with opaque
// black in whole boxes must still reach a viewer that shows something else there.
TEST_F(WelcomeInfoTest, aViewerGetsEveryBoxOfTheWelcomeScreenAfterTheFullScreenStamp)
{
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 0, 255));
    for (int y = 32; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y, qRgba(0xC0, 0x20, 0x20, 255));
    usePicture(picture);
    welcome.start();
    GridEncoder encoder;
    encoder.setSize(80, 48);
    GridDecoder decoder;
    screens::ScreenListener viewer;
    decoder.listener = &viewer;
    unsigned char header[6];
    BoxStream::writeScreenHeader({80, 48, 26, 100}, header);
    decoder.setScreenInfo(header);
    auto send = [&](const VideoFrame& picture) {
        encoder.encode(picture, 0, 0, 80, 48);
        decoder.decode((const unsigned char*)encoder.output.data(), encoder.output.size());
    };
    // The viewer shows the presenter's screen when the welcome screen starts.
    VideoFrame before;
    screens::sizeFrame(before, 80, 48);
    before.fill(0x00AA5500);
    send(before);
    // At (16, 0): six whole boxes of black.
    const VideoFrame& f = frame(80, 48, false);
    encoder.boxGrid().fill((int)0xFF000000);
    send(f);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(screens::rgb(at(viewer.screen, x, y)), screens::rgb(at(f, x, y))) << x << "," << y;
}

// Run under ThreadSanitizer by hand: the GUI thread restarts and reconfigures while the screen
// thread paints.
TEST_F(WelcomeInfoTest, theGuiAndScreenThreadsShareItUnderItsLock)
{
    usePicture(positions(40, 30));
    welcome.setDuration(1000);
    welcome.start();
    std::atomic<bool> done{false};
    std::thread screen([&] {
        VideoFrame f;
        screens::sizeFrame(f, 64, 48);
        for (int i = 0; i < 2000; ++i)
            welcome.processFrame(&f, i % 3 == 0);
        done = true;
    });
    for (int i = 0; !done; ++i) {
        welcome.setDuration(i % 50);
        welcome.start();
        now += 1;
    }
    screen.join();
}

} // namespace
