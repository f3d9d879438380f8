/*
 * Compares what ScreenCapturer reads from virtual X displays with the root window's pixels as a
 * separate XSession sees them. Both fixtures run with shared memory allowed and forbidden, one for
 * full captures and one for captures of changes, where catchUp() asks until the frame matches the
 * screen and sums up what was reported. The capturer is given no display name but follows DISPLAY,
 * so a DisplayEnvironment has to be in place before initialize(). Unusable displays and the error
 * record kept for each connection are covered as well.
 */
#include "screenshare/ScreenCapturer.h"

#include "screenshare/XErrorRecorder.h"

#include "tests/base/WaitUntil.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/harness/XvfbServer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace {

std::vector<uint32_t> pixelsOf(const VideoFrame& frame)
{
    const int* pixels = frame.pixels.data();
    return std::vector<uint32_t>(pixels, pixels + frame.width * frame.height);
}

// DISPLAY set for the life of the object.
class DisplayEnvironment {
public:
    explicit DisplayEnvironment(const std::string& name)
    {
        // The old value is copied, as setenv() may invalidate what getenv() returned. m_had tells
        // an unset variable from one set to an empty string, so the destructor can restore either.
        const char* old = getenv("DISPLAY");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (name.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", name.c_str(), 1);
    }
    ~DisplayEnvironment()
    {
        if (m_had)
            setenv("DISPLAY", m_old.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    bool m_had;
    std::string m_old;
};

class ScreenCapturerPaths : public ::testing::TestWithParam<bool> {
protected:
    // The permission is static and would otherwise carry over into the tests that follow.
    void TearDown() override { ScreenCapturer::setSharedMemoryAllowed(true); }
};

// Both paths give the root's pixels exactly, on the first capture and on later ones (the
// XGetSubImage path reuses the first capture's image), and after a change of size and place.
TEST_P(ScreenCapturerPaths, givesTheRootsPixels)
{
    TestDisplay server;
    ASSERT_TRUE(server.start(TestDisplay::Options::ofSize(1024, 768))) << server.error();
    DisplayEnvironment environment(server.name());
    XSession scene;
    ASSERT_TRUE(scene.open(server.name()));
    scene.show(0, 0, 1024, 768, XSession::noise(1024, 768, 7));
    Window text = scene.show(100, 50, 500, 300, XSession::stripes(500, 300, 0xF0F0F0, 0x101010, 3));
    scene.show(700, 400, 200, 200, XSession::flat(200, 200, 0x00FF8800u));

    // The permission is set before initialize(), and usesSharedMemory() is asked again after later
    // captures, so a silent switch to the other path would fail the test.
    ScreenCapturer::setSharedMemoryAllowed(GetParam());
    ScreenCapturer capturer;
    ASSERT_TRUE(capturer.initialize(true));
    EXPECT_EQ(capturer.usesSharedMemory(), GetParam());
    VideoFrame* frame = capturer.capture(0, 0, 1024, 768, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pixelsOf(*frame), scene.rootPixels(QRect(0, 0, 1024, 768)));
    scene.paint(text, 500, 300, XSession::stripes(500, 300, 0x0000FF, 0xFFFF00, 4));
    frame = capturer.capture(0, 0, 1024, 768, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pixelsOf(*frame), scene.rootPixels(QRect(0, 0, 1024, 768)));
    EXPECT_EQ(capturer.usesSharedMemory(), GetParam());

    // An odd width and height away from the origin: columns 333 to 845 and rows 222 to 522 lie
    // inside the root and cut across both windows and the noise.
    frame = capturer.capture(333, 222, 513, 301, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 513);
    EXPECT_EQ(frame->height, 301);
    EXPECT_EQ(pixelsOf(*frame), scene.rootPixels(QRect(333, 222, 513, 301)));
    EXPECT_EQ(capturer.usesSharedMemory(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Paths, ScreenCapturerPaths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "sharedMemory" : "getImage";
                         });

// Captures of what changed: the rectangles X reports as drawn, read into the kept frame, and the
// whole area whenever the reports cannot be trusted.
class ScreenCapturerDamage : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start(TestDisplay::Options::ofSize(640, 480))) << server.error();
        environment.reset(new DisplayEnvironment(server.name()));
        ASSERT_TRUE(scene.open(server.name()));
        scene.show(0, 0, 640, 480, XSession::noise(640, 480, 2));
        text = scene.show(100, 50, 300, 200, XSession::stripes(300, 200, 0xF0F0F0, 0x101010, 3));
        scene.sync();
        ScreenCapturer::setSharedMemoryAllowed(GetParam());
        ASSERT_TRUE(capturer.initialize(true));
        ASSERT_TRUE(capturer.usesDamage());
        // Gives captureChanged() a kept frame of the same area to update, so that the first
        // catchUp() of a test need not read the whole.
        ASSERT_NE(capturer.capture(0, 0, 640, 480, 0, 0), nullptr);
    }
    void TearDown() override { ScreenCapturer::setSharedMemoryAllowed(true); }

    // Captures of changes until the frame shows the screen; what they reported, whole or the
    // rectangles' bounding box.
    bool catchUp(bool& whole, QRect& bounds, int x = 0, int y = 0)
    {
        whole = false;
        bounds = QRect();
        // The expected pixels are read once, so nothing may be drawn while the loop below polls.
        // The area runs from x,y to the lower right corner: 16,16 gives 624 by 464.
        const std::vector<uint32_t> want = scene.rootPixels(QRect(x, y, 640 - x, 480 - y));
        return waitUntil([&] {
            // Reports of drawing arrive in their own time, so catching up can take several rounds.
            // whole and bounds gather over them: one whole capture in any round makes whole true.
            bool w = false;
            VideoFrame* frame = capturer.captureChanged(x, y, 640 - x, 480 - y, changed, w);
            whole = whole || w;
            for (int i = 0; i < changed.size(); ++i)
                bounds |= QRect(changed[i].x, changed[i].y, changed[i].width, changed[i].height);
            return frame && pixelsOf(*frame) == want;
        });
    }

    // Declared first and so destroyed last: the scene and the capturer are gone before the server
    // is.
    TestDisplay server;
    std::unique_ptr<DisplayEnvironment> environment;
    XSession scene;
    Window text = 0;
    ScreenCapturer capturer;
    Array<GridEncoder::ChangedRegion> changed;
};

TEST_P(ScreenCapturerDamage, readsWhatWasDrawnAndTheWholeAreaWhenReportsCannotServe)
{
    bool whole = true;
    QRect bounds;
    // Nothing drawn: nothing read.
    ASSERT_TRUE(catchUp(whole, bounds));
    EXPECT_FALSE(whole);
    VideoFrame* frame = capturer.captureChanged(0, 0, 640, 480, changed, whole);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(whole);
    EXPECT_EQ(changed.size(), 0);

    // A window repainted: its rectangle only.
    scene.paint(text, 300, 200, XSession::stripes(300, 200, 0x0000FF, 0xFFFF00, 4));
    ASSERT_TRUE(catchUp(whole, bounds));
    EXPECT_FALSE(whole);
    // QRect::contains() is false for a null rectangle, so this also demands that something was
    // reported, not just that nothing outside the window was.
    EXPECT_TRUE(QRect(100, 50, 300, 200).contains(bounds)) << bounds.x() << "," << bounds.y() << " "
                                                           << bounds.width() << "x" << bounds.height();

    // More small pieces than are worth reading one by one, spread over the screen: the whole.
    std::vector<Window> dots;
    // Ten rows of ten windows: number 37 sits at 10 + 7 * 62 = 444 and 10 + 3 * 46 = 148. Together
    // they cover 100 * 16 = 1600 of 307200 pixels, so it is their number and spread, not their
    // area, that calls for a whole read.
    for (int i = 0; i < 100; ++i)
        dots.push_back(scene.show(10 + (i % 10) * 62, 10 + (i / 10) * 46, 4, 4, XSession::flat(4, 4, 0x00FF0000u + i)));
    scene.sync();
    ASSERT_TRUE(catchUp(whole, bounds));
    EXPECT_TRUE(whole);

    // Another area, and a rebuilt connection: the whole, once.
    ASSERT_TRUE(catchUp(whole, bounds, 16, 16));
    EXPECT_TRUE(whole);
    // Reports from the earlier connection say nothing about the new one, so one whole read has to
    // come first; the repaint below is then read by rectangles again.
    capturer.initialize(true);
    ASSERT_TRUE(catchUp(whole, bounds));
    EXPECT_TRUE(whole);
    scene.paint(text, 300, 200, XSession::stripes(300, 200, 0x00FF00, 0x0000FF, 5));
    ASSERT_TRUE(catchUp(whole, bounds));
    EXPECT_FALSE(whole);
}

TEST_P(ScreenCapturerDamage, damageTheServerLostIsNoticedAndRenewed)
{
    bool whole = true;
    QRect bounds;
    ASSERT_TRUE(catchUp(whole, bounds));
    // Another client frees the damage: no report tells of drawing any more.
    const unsigned long lost = capturer.damageResource();
    // X lets any client free a resource by its id. The sync makes sure the damage is gone before
    // the repaint, which therefore goes unreported.
    XDamageDestroy(scene.display(), lost);
    scene.sync();
    scene.paint(text, 300, 200, XSession::stripes(300, 200, 0x0000FF, 0xFFFF00, 6));
    // Were the loss not noticed, the kept frame would stay stale and this would time out.
    ASSERT_TRUE(catchUp(whole, bounds));
    EXPECT_TRUE(whole);
    EXPECT_TRUE(capturer.usesDamage());
    EXPECT_NE(capturer.damageResource(), lost);
    scene.paint(text, 300, 200, XSession::stripes(300, 200, 0x00FF00, 0xFF0000, 7));
    ASSERT_TRUE(catchUp(whole, bounds));
    EXPECT_FALSE(whole);
}

INSTANTIATE_TEST_SUITE_P(Paths, ScreenCapturerDamage, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "sharedMemory" : "getImage";
                         });

// A server without the extension: every capture reads the whole area.
TEST(ScreenCapturer, withoutDamageEveryCaptureIsWhole)
{
    XvfbServer server;
    const std::string name = server.start("320x240x24", {"-extension", "DAMAGE"});
    ASSERT_FALSE(name.empty());
    DisplayEnvironment environment(name);
    XSession scene;
    ASSERT_TRUE(scene.open(name));
    const Window window = scene.show(0, 0, 320, 240, XSession::noise(320, 240, 1));
    scene.sync();
    ScreenCapturer capturer;
    ASSERT_TRUE(capturer.initialize(true));
    EXPECT_FALSE(capturer.usesDamage());
    Array<GridEncoder::ChangedRegion> changed;
    // The first round has no earlier capture to build on; the second, after a repaint, shows that
    // captures stay whole. The sync puts the drawing ahead of the capturer's read, which uses
    // another connection.
    for (int seed = 2; seed < 4; ++seed) {
        bool whole = false;
        VideoFrame* frame = capturer.captureChanged(0, 0, 320, 240, changed, whole);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(whole);
        EXPECT_EQ(pixelsOf(*frame), scene.rootPixels(QRect(0, 0, 320, 240)));
        scene.paint(window, 320, 240, XSession::noise(320, 240, seed));
        scene.sync();
    }
}

// No display, or a depth below 24: no capture, the frame comes back as it was.
TEST(ScreenCapturer, unsupportedDisplayKeepsTheFrame)
{
    TestDisplay server;
    ASSERT_TRUE(server.start(TestDisplay::Options::ofSize(800, 600, 16))) << server.error();
    const std::string shallow = server.name();
    // The depth 16 server keeps running in the second round, where the empty name unsets DISPLAY,
    // so the capturer finds no display although one exists. Only the first round gets as far as
    // the depth, hence one warning against none.
    for (const std::string& name : {shallow, std::string()}) {
        SCOPED_TRACE(name.empty() ? "no display" : "depth 16");
        DisplayEnvironment environment(name);
        WarningCollector warnings;
        ScreenCapturer capturer;
        EXPECT_FALSE(capturer.initialize(true));
        EXPECT_FALSE(capturer.hasDisplay());
        EXPECT_EQ(warnings.count("Display depth below 24 is not supported!"), name.empty() ? 0 : 1);
        VideoFrame* frame = capturer.capture(0, 0, 64, 32, 0, 0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 64);
        EXPECT_EQ(frame->height, 32);
        EXPECT_EQ(pixelsOf(*frame), std::vector<uint32_t>(64 * 32, 0));
        // The fill marks the frame: the next call must return the same object and leave its pixels
        // alone.
        frame->fill(0x123456);
        EXPECT_EQ(capturer.capture(0, 0, 64, 32, 0, 0), frame);
        EXPECT_EQ(pixelsOf(*frame), std::vector<uint32_t>(64 * 32, 0x123456));
    }
}

TEST(XErrorRecorder, recordsEachDisplaysLastErrorAndNeverEndsTheProgram)
{
    TestDisplay server;
    ASSERT_TRUE(server.start(TestDisplay::Options::ofSize(320, 240))) << server.error();
    DisplayEnvironment environment(server.name());
    XSession failing, quiet;
    ASSERT_TRUE(failing.open(server.name()));
    ASSERT_TRUE(quiet.open(server.name()));
    XErrorRecorder::install();
    XErrorRecorder::clear(failing.display());
    // Past the root: BadMatch, which Xlib's default handler answers by ending the process.
    XImage* image = XGetImage(failing.display(), failing.root(), 300, 200, 100, 100, AllPlanes,
                              ZPixmap);
    // The area asked for reaches 300 + 100 = 400 across and 200 + 100 = 300 down on a root of 320
    // by 240. The server answers with an error, so there is no image to free.
    EXPECT_EQ(image, nullptr);
    XSync(failing.display(), False);
    EXPECT_EQ(XErrorRecorder::last(failing.display()).code, BadMatch);
    EXPECT_EQ(XErrorRecorder::last(failing.display()).requestCode, 73); // X_GetImage
    EXPECT_EQ(XErrorRecorder::last(quiet.display()).code, 0);
    XErrorRecorder::clear(failing.display());
    EXPECT_EQ(XErrorRecorder::last(failing.display()).code, 0);
}

} // namespace
