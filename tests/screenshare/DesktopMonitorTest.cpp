/*
 * Drives a DesktopMonitor against a live X display of 1920x480 and compares its frames, pixel by
 * pixel, with what a separate X session reads from the root window. The fixture paints known
 * windows, feeds the monitor a fixed layout of three screens and predicts the picture for a choice
 * of screens; the tests toggle screens or swap the layout and check against that prediction. The
 * worker tests call captureScreen() from a second thread, so whether the GUI thread turns its
 * event loop decides which answer they can get.
 */
#include "screenshare/DesktopMonitor.h"

#include "codec/VideoFrame.h"
#include "screenshare/ScreenCapturer.h"
#include "screenshare/ScreenLayout.h"

#include "tests/base/TestThread.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

const int kMonitorWidth = 640;
const int kHeight = 480;
// Top byte clear: the comparison covers all 32 bits, and the frame must hold the fill in this form
// although SetUp passes the colour with FF on top.
const uint32_t kFill = 0x00336699u;

// Monitors A, B and C side by side over one 1920x480 root.
ScreenLayout threeMonitors(int primary = 0)
{
    ScreenLayout layout;
    layout.primary = primary;
    for (int i = 0; i < 3; ++i)
        layout.screens.push_back(QRect(i * kMonitorWidth, 0, kMonitorWidth, kHeight));
    return layout;
}

// Takes a copy, so the result still shows the old picture after a later capture rewrites the
// frame.
std::vector<uint32_t> pixelsOf(const VideoFrame& frame)
{
    std::vector<uint32_t> out((size_t)frame.width * frame.height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (uint32_t)frame.pixels[(int)i];
    return out;
}

// Index of the first differing pixel as "x,y", or "" when equal.
std::string firstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                            int width)
{
    // Checked first because the loop below indexes both vectors by the size of one.
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    // Pixels are stored row by row: index 1300 at width 640 gives 1300 % 640 = 20 and 1300 / 640 =
    // 2, reported as "20,2".
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return std::to_string(i % width) + "," + std::to_string(i / width);
    return "";
}

class DesktopMonitorOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480))) << guiDisplay().error();
        m_scene.reset(new XSession);
        ASSERT_TRUE(m_scene->open(guiDisplay().name()));
        ASSERT_NE(m_scene->display(), nullptr);
        paintDesktop(1);
        m_source.reset(new FixedScreenLayoutSource(threeMonitors()));
        m_monitor.reset(new DesktopMonitor(m_source.get()));
        ASSERT_TRUE(m_monitor->initialize(true));
        m_monitor->setFillColor(0xFF000000u | kFill);
    }
    // gtest runs this even when an ASSERT in SetUp has failed, so the monitor may still be null
    // here.
    void TearDown() override
    {
        // The monitor was built on a bare pointer to m_source, so it goes while the source still
        // exists.
        m_monitor.reset();
        // The switch is static: the value set by the refused-capture tests would otherwise carry
        // over into later tests.
        ScreenCapturer::setSharedMemoryAllowed(true);
    }

    // Windows of known content on every monitor; a seed changes what they show.
    void paintDesktop(int seed)
    {
        // Only the background's window id is kept: the first call gets it from show(), and later
        // calls paint new noise into that same window.
        if (!m_background)
            m_background = m_scene->show(0, 0, 1920, kHeight, XSession::noise(1920, kHeight, seed));
        else
            m_scene->paint(m_background, 1920, kHeight, XSession::noise(1920, kHeight, seed));
        m_scene->show(20, 30, 300, 200, XSession::flat(300, 200, 0x00C0FFEEu + seed));
        // Covers x 600 to 999 and so crosses the border of A and B at 640: a fill that starts or
        // ends some columns off shows up as a difference.
        m_scene->show(600, 100, 400, 240, XSession::stripes(400, 240, 0xFFFFFF, 0x202020, seed));
        m_scene->show(1500, 300, 300, 150, XSession::flat(300, 150, 0x00884400u + seed));
    }

    // The picture that sharing these monitors (of threeMonitors()) must give, from the root.
    std::vector<uint32_t> expected(const std::set<int>& selected, QRect& area)
    {
        // The prediction uses the 640-pixel rectangles whatever the source holds, so it fits only
        // tests whose shared screens keep them.
        const ScreenLayout layout = threeMonitors();
        // One screen gives a picture of just that screen; several, or none, give the whole
        // 1920x480 desktop with the unshared parts filled.
        area = selected.size() == 1 ? layout.screens[*selected.begin()] : layout.desktop();
        std::vector<uint32_t> picture =
            m_scene->rootPixels(area);
        if (selected.size() == 1)
            return picture;
        // The desktop starts at 0,0, so root and picture coordinates agree. With B unselected, m =
        // 1 fills columns 640 to 1279 of each row, at index y * 1920 + x.
        for (int m = 0; m < 3; ++m) {
            if (selected.count(m))
                continue;
            for (int y = 0; y < kHeight; ++y)
                for (int x = m * kMonitorWidth; x < (m + 1) * kMonitorWidth; ++x)
                    picture[(size_t)y * area.width() + x] = kFill;
        }
        return picture;
    }

    // Reads the root only now, after the capture, so nothing may be painted between taking the
    // frame and calling this. A failed ASSERT leaves this helper only; the calling test goes on.
    void expectPicture(VideoFrame* frame, const std::set<int>& selected)
    {
        ASSERT_NE(frame, nullptr);
        QRect area;
        const std::vector<uint32_t> want = expected(selected, area);
        ASSERT_EQ(frame->width, area.width());
        ASSERT_EQ(frame->height, area.height());
        EXPECT_EQ(firstDifference(pixelsOf(*frame), want, area.width()), "");
    }

    std::unique_ptr<XSession> m_scene;
    Window m_background = 0;
    // Declared before the monitor that points to it, so it is also destroyed after it.
    std::unique_ptr<FixedScreenLayoutSource> m_source;
    std::unique_ptr<DesktopMonitor> m_monitor;
};

// Each case toggles monitors (button ids 1..3 = A, B, C: A is primary and starts selected) and
// then checks the picture and the mapping; cases with several steps check every step.
struct SelectionCase {
    // Becomes part of the gtest test name: letters, digits and underscores only, and unique within
    // the suite.
    const char* name;
    // Each inner list holds the button ids toggled before one check; an id is the screen's index
    // plus one.
    std::vector<std::vector<int>> steps;
};

// gtest picks this overload to print the parameter, which would otherwise appear as raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture already derives from Test, so the parameter comes in through the interface class;
// TestWithParam would bring in a second Test base.
class DesktopMonitorSelection : public DesktopMonitorOnXvfb,
                                public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(DesktopMonitorSelection, sharesSelectedMonitorsAndFillsTheOthers)
{
    // Mirrors the choice inside the monitor, which starts with the primary, index 0.
    std::set<int> selected = {0};
    expectPicture(m_monitor->captureScreen(nullptr, 100), selected);
    for (const std::vector<int>& step : GetParam().steps) {
        for (int id : step) {
            m_monitor->onCapturingChanged(id);
            // erase() returns 0 for a screen that was not selected, and it is then added: the same
            // toggle as the button. In "bAndCThenBAlone", ids 1, 2, 3 turn {0} into {1, 2}, and id
            // 3 then leaves {1}.
            if (!selected.erase(id - 1))
                selected.insert(id - 1);
        }
        SCOPED_TRACE("selected " + std::to_string(selected.size()));
        expectPicture(m_monitor->captureScreen(nullptr, 100), selected);
        EXPECT_FALSE(m_monitor->hasNoPicture());
        // The capture above has already taken the size of the new choice, so no change is left to
        // report.
        EXPECT_FALSE(m_monitor->resolutionChanged());

        // A point on B, and back: relative to the shared area's corner.
        const int left = selected.size() == 1 ? *selected.begin() * kMonitorWidth : 0;
        // The point need not lie in the shared area: with C alone, left is 1280 and x becomes 700
        // - 1280 = -580. The mapping neither clamps nor rejects it, which lets the way back
        // restore 700.
        int x = 700, y = 10;
        DesktopMonitor::desktopToCaptured(x, y);
        EXPECT_EQ(x, 700 - left);
        EXPECT_EQ(y, 10);
        DesktopMonitor::capturedToDesktop(x, y);
        EXPECT_EQ(x, 700);
        EXPECT_EQ(y, 10);
        // -1 stands both for no screen and for several.
        EXPECT_EQ(m_monitor->capturedMonitor(), selected.size() == 1 ? *selected.begin() : -1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DesktopMonitorSelection,
    ::testing::Values(SelectionCase{"none", {{1}}}, SelectionCase{"bAlone", {{1, 2}}},
                      SelectionCase{"cAlone", {{1, 3}}},
                      SelectionCase{"bAndCThenBAlone", {{1, 2, 3}, {3}}},
                      SelectionCase{"aAndCThenCAlone", {{3}, {1}}},
                      SelectionCase{"allThenNone", {{2, 3}, {1, 2, 3}}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST_F(DesktopMonitorOnXvfb, idsOutsideTheMonitorsChangeNothing)
{
    // Adds B to A, so the -1 expected below means two screens and not an empty choice.
    m_monitor->onCapturingChanged(2);
    // Values on both sides of the valid range 1 to 3, including its direct neighbours 0 and 4.
    for (int id : {0, -1, 4, 5, 100})
        m_monitor->onCapturingChanged(id);
    EXPECT_EQ(m_monitor->capturedMonitor(), -1);
    expectPicture(m_monitor->captureScreen(nullptr, 100), {0, 1});
}

struct LayoutChange {
    const char* name;
    ScreenLayout layout;
};

void PrintTo(const LayoutChange& c, std::ostream* out)
{
    *out << c.name;
}

class DesktopMonitorLayoutChange : public DesktopMonitorOnXvfb,
                                   public ::testing::WithParamInterface<LayoutChange> {};

TEST_P(DesktopMonitorLayoutChange, screenAddedOrRemovedSharesThePrimaryAlone)
{
    // The same number of screens with another primary; the cases below then change the number to
    // two or four.
    m_source->setLayout(threeMonitors(1));
    m_monitor->onCapturingChanged(2);
    m_monitor->onCapturingChanged(3);
    // Starts from a choice that is not a single screen, so the index expected after the change can
    // only come from the reset.
    ASSERT_EQ(m_monitor->capturedMonitor(), -1);
    m_source->setLayout(GetParam().layout);
    const int primary = GetParam().layout.primary;
    // No capture runs between the layout change and this query, so the new choice must already be
    // in force.
    EXPECT_EQ(m_monitor->capturedMonitor(), primary);
    expectPicture(m_monitor->captureScreen(nullptr, 100), {primary});
    // Button 1 is the primary: with it off nothing is shared.
    m_monitor->onCapturingChanged(1);
    EXPECT_EQ(m_monitor->capturedMonitor(), -1);
}

// Keeps the rectangles of A and B; primary must be 0 or 1 to name a screen that is left.
ScreenLayout withoutC(int primary)
{
    ScreenLayout layout = threeMonitors(primary);
    layout.screens.pop_back();
    return layout;
}

ScreenLayout withD(int primary)
{
    ScreenLayout layout = threeMonitors(primary);
    // D lies inside A, so the desktop stays 1920x480 and only the number of screens changes.
    layout.screens.push_back(QRect(0, 0, 320, 240));
    return layout;
}

INSTANTIATE_TEST_SUITE_P(Screens, DesktopMonitorLayoutChange,
                         ::testing::Values(LayoutChange{"removedPrimaryB", withoutC(1)},
                                           LayoutChange{"addedPrimaryC", withD(2)},
                                           LayoutChange{"removedPrimaryA", withoutC(0)}),
                         [](const ::testing::TestParamInfo<LayoutChange>& info) {
                             return info.param.name;
                         });

TEST_F(DesktopMonitorOnXvfb, resolutionChangedTakesTheNewSizeAndKeepsTheChoice)
{
    // The first call reports a change without any captureScreen() before it; the second shows that
    // a change is reported once.
    EXPECT_TRUE(m_monitor->resolutionChanged()) << "no frame yet";
    EXPECT_FALSE(m_monitor->resolutionChanged());
    // Still three screens filling the root, 800 + 560 + 560 = 1920, so only the sizes differ and
    // the choice of A must survive.
    ScreenLayout wider = threeMonitors();
    wider.screens[0] = QRect(0, 0, 800, kHeight);
    wider.screens[1] = QRect(800, 0, 560, kHeight);
    wider.screens[2] = QRect(1360, 0, 560, kHeight);
    m_source->setLayout(wider);
    EXPECT_TRUE(m_monitor->resolutionChanged());
    // The test never calls captureScreen(): resolutionChanged() itself has to leave a frame of the
    // new size.
    ASSERT_NE(m_monitor->lastFrame(), nullptr);
    EXPECT_EQ(m_monitor->width(), 800);
    EXPECT_EQ(m_monitor->capturedMonitor(), 0);
    // Compared with the root directly, since expected() knows only the 640-pixel layout.
    EXPECT_EQ(firstDifference(pixelsOf(*m_monitor->lastFrame()), m_scene->rootPixels(QRect(0, 0, 800, kHeight)),
                              800),
              "");
}

TEST_F(DesktopMonitorOnXvfb, workerGetsAFreshFrameFromTheTimer)
{
    m_monitor->onCapturingChanged(3);
    m_monitor->startCapturing();
    for (int seed : {2, 3}) {
        // New content in each round, so a frame kept from before would not match.
        paintDesktop(seed);
        std::future<VideoFrame*> asked = std::async(std::launch::async, [this] {
            return m_monitor->captureScreen(nullptr, 100);
        });
        // Polls without waiting, which keeps this thread turning the event loop that runs the
        // timer; blocking in get() would keep the tick from the worker.
        ASSERT_TRUE(processEventsUntil([&] {
            return asked.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        }, kWaitMs));
        expectPicture(asked.get(), {0, 2});
    }
    m_monitor->stopCapturing();
}

TEST_F(DesktopMonitorOnXvfb, workerWithTheTimerStoppedGetsThePreviousFrameAtOnce)
{
    auto askFromWorker = [this] {
        std::future<VideoFrame*> asked = std::async(std::launch::async, [this] {
            return m_monitor->captureScreen(nullptr, 100);
        });
        // Nobody turns the event loop here: only an answer at once passes.
        EXPECT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return asked.get();
    };
    EXPECT_EQ(askFromWorker(), nullptr) << "no capture yet";
    VideoFrame* first = m_monitor->captureScreen(nullptr, 100);
    ASSERT_NE(first, nullptr);
    const std::vector<uint32_t> before = pixelsOf(*first);
    // The screen now differs from the first frame, so a fresh capture would be noticed.
    paintDesktop(4);
    VideoFrame* again = askFromWorker();
    // The same pointer does not prove the same content, hence the second comparison with the
    // pixels saved earlier.
    EXPECT_EQ(again, first);
    EXPECT_EQ(pixelsOf(*again), before);
}

// A capture counted as the request arrives: the tick that serves it wakes the requester once,
// and the worker's next capture is that tick's frame, taken without waiting for another; the
// capture after it waits for the timer again. Stopping the timer releases one still counted.
TEST_F(DesktopMonitorOnXvfb, aCaptureAskedAheadIsServedByTheNextTickAndTakenAtOnce)
{
    m_monitor->onCapturingChanged(3);
    m_monitor->startCapturing();
    paintDesktop(5);
    std::atomic<int> served{0};
    const auto wake = [&] { ++served; };
    // The choice of monitors changed since the last capture: that request goes the usual way.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return m_monitor->captureAhead(true, wake); }).get());
    // A capture on this thread settles the changed choice; the request after it is accepted.
    m_monitor->captureScreen(nullptr, 100);
    ASSERT_TRUE(std::async(std::launch::async, [&] { return m_monitor->captureAhead(true, wake); }).get());
    ASSERT_TRUE(processEventsUntil([&] { return served == 1; }, kWaitMs));
    std::future<VideoFrame*> taken = std::async(std::launch::async, [this] {
        return m_monitor->captureScreen(nullptr, 100);
    });
    // Nobody turns the event loop here: only the frame of the tick that served the request passes.
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    expectPicture(taken.get(), {0, 2});

    // Repainted after the ahead frame was taken: handing out that frame twice would fail the
    // comparison below.
    paintDesktop(6);
    std::future<VideoFrame*> next = std::async(std::launch::async, [this] {
        return m_monitor->captureScreen(nullptr, 100);
    });
    ASSERT_TRUE(processEventsUntil([&] {
        return next.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }, kWaitMs));
    expectPicture(next.get(), {0, 2});
    // The ordinary capture was served by a tick as well, but the request made ahead was already
    // used up, so wake did not run again.
    EXPECT_EQ(served, 1);

    ASSERT_TRUE(std::async(std::launch::async, [&] { return m_monitor->captureAhead(false, wake); }).get());
    m_monitor->stopCapturing();
    // The count rises from 1 to 2 with no event loop turning in between, so the stop itself calls
    // wake.
    EXPECT_EQ(served, 2);
    EXPECT_FALSE(m_monitor->captureAhead(false, wake)) << "nothing serves it while the timer is stopped";
}

// The GUI thread stopping a worker that waits for the timer would otherwise wait for itself.
TEST_F(DesktopMonitorOnXvfb, workerStoppedWhileWaitingForTheTimerGivesUp)
{
    m_monitor->onCapturingChanged(3);
    // Taken before the timer starts, as the frame the worker is expected to fall back on.
    VideoFrame* previous = m_monitor->captureScreen(nullptr, 100);
    m_monitor->startCapturing();
    std::atomic<bool> asking{false};
    VideoFrame* answer = nullptr;
    TestThread worker([&](TestThread&) {
        asking = true;
        answer = m_monitor->captureScreen(nullptr, 100);
    });
    worker.initialize();
    worker.start();
    while (!asking)
        std::this_thread::yield();
    // The flag only says that the worker is about to ask; the pause gives it time to get into the
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nobody turns the event loop while the stop waits.
    std::future<void> stopped = std::async(std::launch::async, [&] { worker.stop(true); });
    const bool gaveUp = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(gaveUp);
    // On failure the worker is still waiting for a tick: turning the event loop lets it finish, so
    // that get() below does not hang the test run.
    if (!gaveUp)
        processEventsUntil([&] { return stopped.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, kWaitMs);
    stopped.get();
    // Read only after the stop has completed, because answer is a plain pointer written by the
    // worker.
    EXPECT_EQ(answer, previous);
    m_monitor->stopCapturing();
}

// A layout wider than the root: the X server refuses the capture with BadMatch.
class DesktopMonitorRefused : public DesktopMonitorOnXvfb,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(DesktopMonitorRefused, captureRefusedByTheServerGivesNoPictureAndOneWarning)
{
    ScreenCapturer::setSharedMemoryAllowed(GetParam());
    m_monitor->onCapturingChanged(2);
    // A good capture first, so the null that follows is due to the new layout and not to the
    // capture path.
    expectPicture(m_monitor->captureScreen(nullptr, 100), {0, 1});
    ScreenLayout tooWide = threeMonitors();
    // C now reaches from 1280 to 2560, past the root's right edge at 1920.
    tooWide.screens[2] = QRect(1280, 0, 1280, kHeight);
    m_source->setLayout(tooWide);
    WarningCollector warnings;
    EXPECT_EQ(m_monitor->captureScreen(nullptr, 100), nullptr);
    EXPECT_TRUE(m_monitor->hasNoPicture());
    EXPECT_EQ(m_monitor->lastFrame(), nullptr);
    // A second refusal of the same kind: the count below shows that it adds no further warning.
    EXPECT_EQ(m_monitor->captureScreen(nullptr, 100), nullptr);
    EXPECT_EQ(warnings.count("refused"), 1);

    m_source->setLayout(threeMonitors());
    // Recovery needs no restart: once the layout fits again, this call clears the failed state,
    // and the choice of A and B is still there.
    EXPECT_TRUE(m_monitor->resolutionChanged());
    EXPECT_FALSE(m_monitor->hasNoPicture());
    expectPicture(m_monitor->captureScreen(nullptr, 100), {0, 1});
}

INSTANTIATE_TEST_SUITE_P(Paths, DesktopMonitorRefused, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "sharedMemory" : "getImage";
                         });

TEST(DesktopMonitor, instanceIsSharedAndFollowsTheToolkitsScreens)
{
    ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480)));
    int x = 5, y = 6;
    DesktopMonitor::capturedToDesktop(x, y);
    EXPECT_EQ(x, 5) << "no monitor list yet";
    DesktopMonitor::setScreenLayoutSource(nullptr);
    DesktopMonitor* first = DesktopMonitor::instance(true);
    DesktopMonitor* second = DesktopMonitor::instance(true);
    EXPECT_EQ(first, second);
    DesktopMonitor::releaseInstance();
    EXPECT_EQ(DesktopMonitor::instance(true), first);
    EXPECT_EQ(first->capturedMonitor(), 0);
    VideoFrame* frame = first->captureScreen(nullptr, 100);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 1920);
    EXPECT_EQ(frame->height, kHeight);
    // Three instance() calls and one release leave two uses open; these two calls end them.
    DesktopMonitor::releaseInstance();
    DesktopMonitor::releaseInstance();
    x = 5;
    DesktopMonitor::capturedToDesktop(x, y);
    EXPECT_EQ(x, 5) << "the list went with the monitor";
}

} // namespace

namespace {

// A timer capture rewrites the shared frame; the frame and the copy a worker takes must still
// hide the monitors not shared.
TEST_F(DesktopMonitorOnXvfb, aCopyIsBlankedEvenAfterACaptureRewroteTheFrame)
{
    m_monitor->onCapturingChanged(3);
    ASSERT_EQ(m_monitor->capturedMonitor(), -1);
    VideoFrame* frame = m_monitor->captureScreen(nullptr, 0);
    expectPicture(frame, {0, 2});
    // Captures through the inner capturer, as the timer does, and gets the same frame object back
    // with its content rewritten.
    ASSERT_EQ(m_monitor->capturer().capture(-1, nullptr, 0), frame);
    expectPicture(frame, {0, 2});

    VideoFrame copy;
    ASSERT_TRUE(m_monitor->copyFrame(frame, copy));
    expectPicture(&copy, {0, 2});
    // The copy has a buffer of its own, so later captures into the shared frame cannot alter it.
    EXPECT_NE(copy.pixels.data(), frame->pixels.data());
    EXPECT_FALSE(m_monitor->copyFrame(nullptr, copy));
}

} // namespace
