// A real presenter and viewers in one session of the service fixture: the presenter captures a
// private Xvfb that the test paints as a second X client; the viewers have no window and see the
// desktop only through the session. The test's GUI thread turns the event loop while it waits,
// since every capture waits on the GUI timer.
#include "PresenterRig.h"
#include "ViewerTools.h"

// Xlib's macros break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>

namespace {

using namespace presenter_rig;

// Counts the first pieces of pictures the presenter sends.
struct PieceCounter : NullSessionRecorder {
    bool onScreenData(const char* data, int length, uint16_t) override
    {
        firstPieces += length > 0 && (uint8_t)data[0] == 0xEA;
        return true;
    }
    std::atomic<int> firstPieces{0};
};

class ViewerPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(kWidth, kHeight))) << guiDisplay().error();
        scene.reset(new XSession);
        ASSERT_TRUE(scene->open(guiDisplay().name()));
        paintDesktop(1);
        rig.reset(new Rig);
        ASSERT_FALSE(rig->key.empty()) << rig->log.text();
        ASSERT_TRUE(rig->attach()) << rig->log.text();
    }
    void TearDown() override
    {
        viewers.clear();
        rig.reset();
    }

    void paintDesktop(int seed) { presenter_rig::paintDesktop(*scene, windows, seed); }
    std::vector<uint32_t> desktop()
    {
        scene->sync();
        return scene->rootPixels(QRect(0, 0, kWidth, kHeight));
    }
    RemoteViewer& join(const char* name)
    {
        viewers.emplace_back(new RemoteViewer(rig->fixture.port("web"), rig->key, name));
        return *viewers.back();
    }
    bool shows(RemoteViewer& viewer, const std::vector<uint32_t>& pixels, int width = kWidth, int height = kHeight)
    {
        return processEventsUntil([&] { return viewer.view.equals(pixels, width, height); });
    }

    std::unique_ptr<XSession> scene;
    std::vector<unsigned long> windows;
    // Outlives the rig, whose session thread offers it every packet.
    PieceCounter pieces;
    std::unique_ptr<Rig> rig;
    std::vector<std::unique_ptr<RemoteViewer>> viewers;
};

TEST_F(ViewerPresenterTest, theViewerPictureEqualsThePresentersDesktop)
{
    RemoteViewer& a = join("Zo\xc3\xab");
    ASSERT_TRUE(shows(a, desktop())) << a.log.text() << rig->log.text();

    // About 5% of the screen.
    XMoveWindow(scene->display(), windows[2], 760, 560);
    ASSERT_TRUE(shows(a, desktop()));

    paintDesktop(2);
    ASSERT_TRUE(shows(a, desktop()));

    // A later viewer gets the whole picture; the first stays equal through its answers.
    RemoteViewer& b = join("Bo");
    ASSERT_TRUE(shows(b, desktop())) << b.log.text();
    EXPECT_TRUE(a.view.equals(desktop(), kWidth, kHeight));
    XMoveWindow(scene->display(), windows[1], 60, 50);
    const std::vector<uint32_t> moved = desktop();
    EXPECT_TRUE(shows(a, moved));
    EXPECT_TRUE(shows(b, moved));
    EXPECT_EQ(a.listener.count("screen(first)"), 1);
}

// A text-like desktop is several pieces a picture. The viewer shows each picture once its last
// piece is in, and piece by piece only with instant build-up.
TEST_F(ViewerPresenterTest, picturesInPiecesShowWholeUnlessInstantBuildUpIsOn)
{
    rig->session.recorder = &pieces;
    for (const bool instant : {false, true}) {
        SCOPED_TRACE(instant ? "instant build-up" : "whole pictures");
        rig->presenter.setInstantScreenBuildup(instant);
        windows.push_back(scene->show(0, 0, kWidth, kHeight,
                                      XSession::stripes(kWidth, kHeight, 0xF0F0F0, 0x101010, instant ? 8 : 7)));
        const int before = pieces.firstPieces;
        RemoteViewer& a = join(instant ? "Bo" : "Zo\xc3\xab");
        ASSERT_TRUE(shows(a, desktop())) << a.log.text();
        EXPECT_GT(pieces.firstPieces, before);
        if (instant)
            EXPECT_GT(a.view.read(&PictureView::framesDecoded), 0);
        else
            EXPECT_EQ(a.view.read(&PictureView::framesDecoded), 0);
    }
}

TEST_F(ViewerPresenterTest, atZoom50TheViewerSeesTheDesktopScaled)
{
    RemoteViewer& a = join("Zo\xc3\xab");
    ASSERT_TRUE(shows(a, desktop()));
    ASSERT_TRUE(rig->presenter.setZoomPercent(50));
    std::vector<uint32_t> pixels = desktop();
    VideoFrame scaled;
    std::vector<int> words(pixels.begin(), pixels.end());
    for (int& word : words)
        word &= 0xFFFFFF;
    scaled.setPixels(words.data(), kWidth, kHeight);
    scaled.resize(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(processEventsUntil([&] { return a.view.equals(scaled); })) << a.log.text();
}

TEST_F(ViewerPresenterTest, pauseAndResumeShowInTheView)
{
    RemoteViewer& a = join("Zo\xc3\xab");
    ASSERT_TRUE(shows(a, desktop()));
    rig->presenter.setPauseText(QString::fromUtf8("Ad\xc3\xa4"));
    rig->presenter.setPaused(true);
    ASSERT_TRUE(processEventsUntil([&] { return a.viewer.isScreenPaused(); }));
    EXPECT_EQ(a.view.read(&PictureView::pausedText), QString::fromUtf8("Ad\xc3\xa4"));
    EXPECT_FALSE(a.view.read(&PictureView::unavailable));

    paintDesktop(3);
    rig->presenter.setPaused(false);
    ASSERT_TRUE(processEventsUntil([&] { return !a.viewer.isScreenPaused(); }));
    EXPECT_TRUE(shows(a, desktop()));
}

TEST_F(ViewerPresenterTest, remoteInputFromTheGrantedViewerReachesThePresentersDesktop)
{
    RemoteViewer& a = join("Zo\xc3\xab");
    RemoteViewer& b = join("Bo");
    ASSERT_TRUE(shows(a, desktop()));
    ASSERT_TRUE(shows(b, desktop()));
    const unsigned long observer = scene->watch(250, 150, 200, 150);
    scene->sync();
    scene->forgetEvents();

    rig->presenter.controlChannel.startRemoteControl(a.viewer.ownParticipantId());
    ASSERT_TRUE(processEventsUntil([&] { return a.viewer.isRemoteControlActive(); })) << a.log.text();
    const uint32_t at = 200u << 16 | 300u;
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, at, 0));
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::LEFT_BUTTON_DOWN, at, 0));
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::LEFT_BUTTON_UP, at, 0));
    ASSERT_TRUE(processEventsUntil([&] { return scene->pointer() == QPoint(300, 200); })) << rig->log.text();
    bool pressed = false, released = false;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            for (const XEvent& e : scene->events()) {
                pressed |= e.type == ButtonPress && e.xbutton.button == 1 && e.xbutton.window == observer;
                released |= e.type == ButtonRelease && e.xbutton.button == 1 && e.xbutton.window == observer;
            }
            return pressed && released;
        }, kWaitMs));
    // The other viewer saw no grant of its own.
    EXPECT_FALSE(b.viewer.isRemoteControlActive());
    EXPECT_EQ(b.listener.count("granted"), 0);

    rig->presenter.controlChannel.stopRemoteControl();
    ASSERT_TRUE(processEventsUntil([&] { return !a.viewer.isRemoteControlActive(); }));
    EXPECT_EQ(a.listener.count("disabled"), 1);
    a.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, 10u << 16 | 10u, 0));
    EXPECT_EQ(a.viewer.queuedInputEvents(), 0);
}

} // namespace
