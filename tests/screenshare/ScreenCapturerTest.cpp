#include "screenshare/ScreenCapturer.h"

#include "screenshare/XErrorRecorder.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>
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

// No display, or a depth below 24: no capture, the frame comes back as it was.
TEST(ScreenCapturer, unsupportedDisplayKeepsTheFrame)
{
    TestDisplay server;
    ASSERT_TRUE(server.start(TestDisplay::Options::ofSize(800, 600, 16))) << server.error();
    const std::string shallow = server.name();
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
    EXPECT_EQ(image, nullptr);
    XSync(failing.display(), False);
    EXPECT_EQ(XErrorRecorder::last(failing.display()).code, BadMatch);
    EXPECT_EQ(XErrorRecorder::last(failing.display()).requestCode, 73); // X_GetImage
    EXPECT_EQ(XErrorRecorder::last(quiet.display()).code, 0);
    XErrorRecorder::clear(failing.display());
    EXPECT_EQ(XErrorRecorder::last(failing.display()).code, 0);
}

} // namespace
