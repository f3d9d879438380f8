/*
 * Feeds small hand-made pictures through the provider listener's frame filter and checks both the
 * pixels it leaves and the list of changed areas it reports. The fixture's sources are callbacks
 * that read its own members, so a test alters what the next call paints by assigning a member. The
 * listener remembers state between calls: a change in what is painted marks the picture once,
 * which makes the order of calls part of each test. A second group checks which part of the
 * whiteboard drawing belongs to the captured monitors. The last test goes through the Dlv
 * singleton and compares curtain timer pictures with outgoing ones.
 */
#include "controller/Dlv.h"
#include "controller/ProviderEventListener.h"

#include "codec/ImageOps.h"
#include "config/WelcomeInfo.h"
#include "screenshare/CaptureStruct.h"
#include "screenshare/CurtainManager.h"
#include "ui/panels/ParticipantList.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class ProviderEventListenerFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProviderEventListener::FrameSources sources;
        sources.pictureQuality = [this] { return quality.load(); };
        sources.presenterInSession = [this] { return inSession.load(); };
        sources.whiteboardOverlay = [this] { return overlay; };
        sources.sameDesktop = [] { return true; };
        listener.setFrameSources(sources);
    }
    static void fill(VideoFrame& frame, int width, int height, int colour)
    {
        frame.pixels.setSize(width * height);
        frame.width = width;
        frame.height = height;
        frame.fill(colour);
    }
    // Runs one outgoing picture through the listener. The list starts with a stale entry, so an
    // empty result also proves that the listener cleared it.
    std::vector<QRect> filter(VideoFrame& frame)
    {
        Array<QRect> changed;
        changed.add(QRect(5, 5, 1, 1)); // left from an earlier picture
        listener.onFilterScreen(&frame, &changed);
        return std::vector<QRect>(changed.data(), changed.data() + changed.size());
    }

    ProviderEventListener listener;
    // 4 means full colour, so a test that leaves it alone sees the painting without any reduction.
    std::atomic<int> quality{4};
    std::atomic<bool> inSession{false};
    QImage overlay;
};

TEST_F(ProviderEventListenerFilter, reducesColoursByThePictureQuality)
{
    using Reduction = void (*)(int*, int, int);
    struct Case {
        int quality;
        // Null where the pixels have to come out untouched, as for 4 and the negative value.
        Reduction reduction;
    } cases[] = {
        {0, ImageOps::toGray},       {1, ImageOps::reduceTo9Bit}, {2, ImageOps::reduceTo12Bit},
        {3, ImageOps::reduceTo15Bit}, {4, nullptr},               {-3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        quality = c.quality;
        VideoFrame frame;
        fill(frame, 3, 2, 0x00123456);
        // Row 1, column 1 differs from the rest, so the comparison also covers the second row.
        frame.pixels[4] = 0x00FEDCBA;
        // Copied before the filter changes the frame in place. The same ImageOps function then
        // makes the expectation, so the loop checks which reduction is chosen, not its arithmetic.
        std::vector<int> expected(frame.pixels.data(), frame.pixels.data() + 6);
        if (c.reduction)
            c.reduction(expected.data(), 3, 2);
        filter(frame);
        EXPECT_EQ(expected, std::vector<int>(frame.pixels.data(), frame.pixels.data() + 6));
    }
    // A literal result checks the grey conversion itself. 0x22 is not the plain mean of 0x10, 0x20
    // and 0x30, which would be 0x20.
    quality = 0;
    VideoFrame grey;
    fill(grey, 1, 1, 0x00102030);
    filter(grey);
    EXPECT_EQ(0x00222222, grey.pixels[0]);
}

TEST_F(ProviderEventListenerFilter, marksTheWholePictureWheneverWhatItPaintsChanges)
{
    // Right and bottom edges inclusive, one short of the last column and row.
    const QRect whole(QPoint(0, 0), QPoint(1279, 1023));
    VideoFrame frame;
    fill(frame, 1281, 1025, 0);
    quality = 2;
    // The calls come in pairs: the first must report the change, the second, with the same inputs,
    // nothing. The second also shows that the next mark comes from the next change alone.
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));
    // Returning to full colour reduces nothing, yet it marks the picture too, because the reduced
    // colours shown so far are out of date.
    quality = 4;
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));
    // Presenting alone changes nothing of what is painted.
    inSession = true;
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));

    // A whiteboard drawing that comes, changes and goes.
    overlay = QImage(4, 4, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it is filled before use.
    overlay.fill(QColor(255, 0, 0));
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));
    overlay = overlay.copy();
    // Size and format stay the same and a single pixel differs, so the content of the drawing has
    // to be noticed.
    overlay.setPixel(1, 1, qRgb(0, 0, 255));
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));
    overlay = QImage();
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));

    // The welcome screen, while it shows and once after.
    WelcomeInfo welcome;
    int64_t now = 1000;
    welcome.setClock([&now] { return now; });
    welcome.setDuration(5);
    ProviderEventListener::FrameSources sources;
    sources.pictureQuality = [this] { return quality.load(); };
    sources.presenterInSession = [this] { return inSession.load(); };
    sources.welcome = &welcome;
    // These sources have no whiteboard. The overlay is already null by now, so the swap itself
    // must not mark anything.
    listener.setFrameSources(sources);
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));
    welcome.start();
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    // Unlike the other changes, an active welcome screen marks every picture, not just the first.
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    // With another participant listed the countdown runs out.
    ParticipantList::instance()->clear();
    ParticipantList::instance()->add(new ParticipantInfo);
    ParticipantList::instance()->add(new ParticipantInfo);
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    now += 10;
    // The clock jumps from 1000 to 1010, past the duration of 5. This call still marks the picture
    // so that the welcome screen gets replaced; the next one reports nothing.
    EXPECT_EQ(std::vector<QRect>{whole}, filter(frame));
    EXPECT_FALSE(welcome.isActive());
    EXPECT_EQ(std::vector<QRect>{}, filter(frame));
    // The list is shared by the whole process and would carry these entries into later tests.
    ParticipantList::instance()->clear();
}

// A frame that keeps the last picture's painting outside the fresh areas is painted within them only.
TEST_F(ProviderEventListenerFilter, paintsWithinTheFreshAreasOnly)
{
    overlay = QImage(8, 8, QImage::Format_ARGB32);
    overlay.fill(QColor(255, 0, 0));
    quality = 0;
    VideoFrame frame;
    fill(frame, 8, 8, 0x00102030);
    // Yields the painted colour for comparison and uses up the mark for the new drawing and
    // quality, so the call below has no change to report.
    filter(frame);
    const int painted = frame.pixels[0];
    fill(frame, 8, 8, 0x00102030);
    Array<QRect> areas, changed;
    // Covers columns 2 to 4 and rows 3 to 4, that is 6 of the 64 pixels.
    areas.add(QRect(2, 3, 3, 2));
    listener.onFilterScreenWithin(&frame, &changed, &areas);
    EXPECT_EQ(changed.size(), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(frame.pixels[y * 8 + x], areas[0].contains(x, y) ? painted : 0x00102030) << x << "," << y;
}

TEST_F(ProviderEventListenerFilter, paintsTheWhiteboardBeforeTheColourReduction)
{
    // Smaller than the 4 by 4 frame on purpose: all 16 pixels must come out alike, so the drawing
    // has to be stretched over the picture.
    overlay = QImage(2, 2, QImage::Format_ARGB32);
    overlay.fill(QColor(255, 0, 0));
    VideoFrame frame;
    fill(frame, 4, 4, 0x00000000);
    filter(frame);
    const int painted = frame.pixels[15];
    EXPECT_EQ(0, painted & 0xFF000000) << std::hex << painted;
    // Red at 85 percent over black: 0.85 * 255 = 216.75, with 1 allowed for rounding.
    EXPECT_NEAR(217, (painted >> 16) & 0xFF, 1);
    EXPECT_EQ(0, painted & 0xFFFF);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(painted, frame.pixels[i]) << i;

    quality = 0;
    int grey = painted;
    ImageOps::toGray(&grey, 1, 1);
    // Back to black, or the drawing would be blended over its own red. Reducing first would turn
    // black into black and leave the red unreduced, so a grey result proves the order.
    fill(frame, 4, 4, 0x00000000);
    filter(frame);
    EXPECT_EQ(grey, frame.pixels[0]);
}

TEST_F(ProviderEventListenerFilter, passesAPictureWithoutPixels)
{
    quality = 0;
    VideoFrame empty;
    EXPECT_EQ(std::vector<QRect>{}, filter(empty));
    // The size promises 64 pixels but none are allocated, so a check of width and height alone
    // would not be enough.
    VideoFrame sizedButBare;
    sizedButBare.width = 8;
    sizedButBare.height = 8;
    EXPECT_EQ(std::vector<QRect>{}, filter(sizedButBare));
    listener.onFilterScreen(nullptr, nullptr);
}

struct OverlayAreaCase {
    const char* name;
    std::vector<QRect> screens; // the first is the primary
    // Ids count from 1 in the order of screens: {1, 2} switches the primary off and the second
    // screen on.
    std::vector<int> toggled;   // monitor ids flipped after the primary alone was chosen
    QRect area;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes.
void PrintTo(const OverlayAreaCase& c, std::ostream* os)
{
    *os << c.name;
}

class DlvOverlayArea : public ::testing::TestWithParam<OverlayAreaCase> {};

// The drawing covers the desktop from its top-left corner, or from 0 where the desktop starts
// right of or below it; the part shown is the captured monitor's, or the desktop's when several
// or none are shared.
TEST_P(DlvOverlayArea, isTheCapturedRectangleInTheDrawingsCoordinates)
{
    const OverlayAreaCase& c = GetParam();
    ScreenLayout layout;
    layout.screens = c.screens;
    // Registers itself as the monitor list the source reads.
    CaptureStruct monitors(layout);
    for (int id : c.toggled)
        ASSERT_TRUE(monitors.toggle(id));
    // Takes no argument and reads the registered list, so monitors must still be alive here.
    EXPECT_EQ(c.area, Dlv::capturedOverlayArea());
}

// With a screen at -1280 the drawing starts there, so the primary's left edge becomes 0 + 1280 =
// 1280 and the whole desktop is 1280 + 1920 = 3200 wide. A screen above at -768 moves to 0 in the
// same way, keeping its x of 100.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DlvOverlayArea,
    ::testing::Values(
        OverlayAreaCase{"oneScreen", {QRect(0, 0, 1280, 1024)}, {}, QRect(0, 0, 1280, 1024)},
        OverlayAreaCase{"primaryRightOfALeftScreen", {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)}, {},
                        QRect(1280, 0, 1920, 1080)},
        OverlayAreaCase{"bothShared", {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)}, {2},
                        QRect(0, 0, 3200, 1080)},
        OverlayAreaCase{"noneShared", {QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)}, {1},
                        QRect(0, 0, 3200, 1080)},
        OverlayAreaCase{"onlyTheScreenAbove", {QRect(0, 0, 1920, 1080), QRect(100, -768, 1024, 768)}, {1, 2},
                        QRect(100, 0, 1024, 768)},
        OverlayAreaCase{"screensRightOfZeroKeepTheirPlace", {QRect(1920, 0, 1280, 1024), QRect(0, 0, 1920, 1080)},
                        {}, QRect(1920, 0, 1280, 1024)}),
    [](const testing::TestParamInfo<OverlayAreaCase>& info) { return std::string(info.param.name); });

// Counts the pictures the curtain manager hands on to its previews.
struct PreviewCounter : CurtainManager::EventListener {
    bool isActive() override { return true; }
    void showPreview(const VideoFrame&) override { ++previews; }
    int previews = 0;
};

// The curtain timer's pictures: painted and reduced like outgoing ones, but the curtain manager
// applies the curtain itself right after (one preview per picture), and the quality change stays
// marked for the next outgoing picture, which the encoder needs.
TEST_F(ProviderEventListenerFilter, timerPicturesLeaveTheCurtainAndTheQualityMark)
{
    Dlv& dlv = *Dlv::instance();
    PreviewCounter counter;
    dlv.curtainManager().addListener(&counter);
    ProviderEventListener::FrameSources sources;
    sources.curtain = &dlv.curtainManager();
    sources.pictureQuality = [this] { return quality.load(); };
    sources.whiteboardOverlay = [this] { return overlay; };
    sources.sameDesktop = [] { return true; };
    listener.setFrameSources(sources);
    dlv.providerCommunicator().setEventListener(&listener);
    overlay = QImage(2, 2, QImage::Format_ARGB32);
    overlay.fill(QColor(255, 0, 0));
    quality = 0;

    VideoFrame timer;
    fill(timer, 4, 4, 0);
    Array<QRect> regions;
    regions.add(QRect(5, 5, 1, 1));
    dlv.drawFrameOverlays(&timer, &regions);
    int expected = 0x00D90000;
    ImageOps::toGray(&expected, 1, 1);
    // The blended red may be 1 off 0xD9, which can end in a neighbouring grey, hence the wide
    // tolerance.
    EXPECT_NEAR(expected & 0xFF, timer.pixels[0] & 0xFF, 0x11);
    EXPECT_EQ(timer.pixels[0], timer.pixels[15]);
    EXPECT_EQ(0, regions.size());
    EXPECT_EQ(0, counter.previews);

    VideoFrame outgoing;
    fill(outgoing, 4, 4, 0);
    // The timer picture had the same quality and drawing, yet the mark is still due here. The far
    // corner is 4 - 2 = 2.
    EXPECT_EQ(std::vector<QRect>{QRect(QPoint(0, 0), QPoint(2, 2))}, filter(outgoing));
    EXPECT_EQ(timer.pixels[0], outgoing.pixels[0]);
    EXPECT_EQ(1, counter.previews);

    // Without the controller's listener the timer's picture passes unchanged.
    dlv.providerCommunicator().setEventListener(nullptr);
    fill(timer, 4, 4, 0x00123456);
    regions.add(QRect(5, 5, 1, 1));
    dlv.drawFrameOverlays(&timer, &regions);
    EXPECT_EQ(0x00123456, timer.pixels[5]);
    // The stale area goes even when no listener is set.
    EXPECT_EQ(0, regions.size());
    // The singleton outlives this test while counter and the fixture's listener do not, so both
    // are unregistered before the end.
    dlv.curtainManager().removeListener(&counter);
}

} // namespace
