// The viewer window joined to the real viewer communicator. The end-to-end cases put a real
// presenter on display A (its capture, cursor and input clients open $DISPLAY, pointed at A once
// Qt is up) and the window on the test's Qt display B, so the window sees A only through the
// session of the service fixture.
#include "PresenterRig.h"
#include "ViewerSupport.h"
#include "ViewerTools.h"
#include "WindowViewer.h"

#include "screenshare/SessionRecorder.h"
#include "screenshare/ViewerDlg.h"
#include "tests/session/SessionTools.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/ImageDifference.h"
#include "tests/screenshare/RecorderTools.h"

#include <QImage>
#include <QPainter>

#include <atomic>
#include <cstdlib>
#include <string>

// Xlib's macros break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>

namespace {

using namespace presenter_rig;

bool startDisplayB()
{
    std::string error;
    return startViewerApplication(TestDisplay::Options::ofSize(1600, 1200), error);
}

// The viewer on a session that is never connected: the test hands it packets.
struct UnconnectedViewer {
    UnconnectedViewer()
    {
        scaleRealTime(session, 0.02);
        session.partyId = 7;
        session.controlChannel.takeWaitMillis = 10;
        session.screenChannel.takeWaitMillis = 10;
    }
    ~UnconnectedViewer() { viewer.stopThreads(true); }
    void start()
    {
        viewer.startThreads();
        viewer.attachSession(&session);
    }
    void toScreen(const std::string& packet)
    {
        session.screenChannel.pushIncoming(new QueuedPacket(packet.data(), (int)packet.size()));
    }

    SessionCommunicator session;
    ViewerCommunicator viewer;
};

TEST(ViewerWindowLink, oneCallLinksBothWaysAndADestroyedWindowIsCalledNoMore)
{
    ASSERT_TRUE(startDisplayB());
    UnconnectedViewer v;
    ViewerCommunicator& viewer = v.viewer;
    std::unique_ptr<ViewerDlg> first(new ViewerDlg), second(new ViewerDlg);

    viewer.setViewerView(first.get());
    EXPECT_EQ(first->communicator(), static_cast<IViewerCommunicator*>(&viewer));
    viewer.setViewerView(second.get());
    EXPECT_EQ(first->communicator(), nullptr);
    EXPECT_EQ(first->IViewerView::communicator, nullptr);
    EXPECT_EQ(second->communicator(), static_cast<IViewerCommunicator*>(&viewer));

    v.start();
    ASSERT_EQ(viewer.screenChannel().state(), RelayChannelThread::WORKING);
    EXPECT_FALSE(viewer.screenChannelStopping());
    EXPECT_FALSE(viewer.hasLeftSession());

    // Gone while both relays run: they stop, and the session thread's calls find no view.
    second.reset();
    EXPECT_EQ(viewer.view(), nullptr);
    EXPECT_EQ(viewer.screenChannel().state(), RelayChannelThread::IDLE);
    EXPECT_TRUE(viewer.screenChannelStopping());
    viewer.onPresenterInfo(5, false);
    const char request[4] = {0, 0, 0, 9};
    viewer.sendExtendedControl(0xE0, 5, request, 4);
    const char image[8] = {0, 0, 0, 9, 1, 2, 3, 4};
    viewer.onExtendedMessage(5, 0xE1, image, 8);

    viewer.detachSession();
    EXPECT_TRUE(viewer.hasLeftSession());
}

// The screen thread waits in the size hand-over for the GUI thread, which is busy with a call that
// waits for the screen thread: a detach, the threads' stop (the controller's end, or a test's end
// in the middle of a session), an attach while the relay runs (a join before a leave). The window
// must see the channel leave its relay and let go.
TEST(ViewerWindowLink, aCallWaitingForTheScreenThreadWhileItWaitsForTheWindowReturns)
{
    ASSERT_TRUE(startDisplayB());
    enum Call { DETACH, STOP_THREADS, ATTACH };
    for (const Call call : {DETACH, STOP_THREADS, ATTACH}) {
        SCOPED_TRACE(call == DETACH ? "detach" : call == STOP_THREADS ? "threads stopped" : "attach");
        UnconnectedViewer v;
        ViewerDlg window;
        std::atomic<int> handOvers{0};
        QObject::connect(&window, &ViewerDlg::screenDimensionChanged, [&](int, int) { ++handOvers; });
        v.viewer.setViewerView(&window);
        v.start();
        v.toScreen(bytes({0xE9, 1, 0x02, 0x80, 0x01, 0xE0, 26, 100}));
        // No events are turned here, so the hand-over cannot finish.
        ASSERT_TRUE(waitUntil([&] { return handOvers.load() == 1; }));
        switch (call) {
        case DETACH:
            v.viewer.detachSession();
            EXPECT_EQ(v.viewer.screenChannel().state(), RelayChannelThread::IDLE);
            EXPECT_TRUE(v.viewer.hasLeftSession());
            break;
        case STOP_THREADS:
            // As the controller's destruction does it: the window is unlinked first.
            window.setCommunicator(nullptr);
            v.viewer.stopThreads(true);
            EXPECT_EQ(v.viewer.screenChannel().getState(), THREAD_FINISHED);
            EXPECT_TRUE(v.viewer.hasLeftSession());
            break;
        case ATTACH:
            v.viewer.attachSession(&v.session);
            EXPECT_EQ(v.viewer.screenChannel().state(), RelayChannelThread::WORKING);
            EXPECT_FALSE(v.viewer.hasLeftSession());
            break;
        }
        QCoreApplication::processEvents();
    }
}

TEST(ViewerWindowLink, theRecorderAsksTheViewerItWasGivenForAFullScreen)
{
    TemporaryDirectory dir;
    TestRecorderClock clock;
    KeepingNotifier notifier;
    SessionRecorder recorder(&clock, &notifier);
    ViewerCommunicator viewer;
    recorder.setName("123");
    ASSERT_TRUE(recorder.setDirectory(QString::fromStdString(dir.path())));
    recorder.setViewerCommunicator(&viewer);
    ASSERT_FALSE(viewer.screenChannel().isFullPending());
    ASSERT_TRUE(recorder.start());
    // An update while the recording still waits for its first header.
    const std::string update = bytes({0xEB, 4});
    recorder.onScreenData(update.data(), (int)update.size(), 0);
    EXPECT_TRUE(viewer.screenChannel().isFullPending());
    recorder.stop(true);
}

class ViewerWindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startDisplayB());
        ASSERT_TRUE(displayA.start(TestDisplay::Options::ofSize(kWidth, kHeight))) << displayA.error();
        setenv("DISPLAY", displayA.name().c_str(), 1);
        ASSERT_TRUE(sceneA.open(displayA.name()));
        ASSERT_TRUE(sceneB.open(guiDisplay().name()));
        sceneA.show(0, 0, kWidth, kHeight, XSession::flat(kWidth, kHeight, 0x00204060u));
        sceneA.show(40, 30, 500, 300, XSession::stripes(500, 300, 0x00F0F0F0, 0x00101010, 3));
        moving = sceneA.show(700, 500, 200, 150, XSession::flat(200, 150, 0x00C08020u));
        sceneA.sync();
        rig.reset(new Rig);
        ASSERT_FALSE(rig->key.empty()) << rig->log.text();
        ASSERT_TRUE(rig->attach()) << rig->log.text();
        b.reset(new WindowViewer(rig->fixture.port("web"), rig->key));
        b->window.move(0, 0);
        b->window.setStretchMode(false, -1, -1);
        b->window.resize(kWidth, kHeight);
        b->window.show();
    }
    void TearDown() override
    {
        b.reset();
        rig.reset();
    }

    QImage desktopA()
    {
        sceneA.sync();
        return sceneA.grab(QRect(0, 0, kWidth, kHeight)).convertToFormat(QImage::Format_RGB32);
    }
    // The window's picture as display B shows it.
    QImage pictureOnB()
    {
        QCoreApplication::processEvents();
        const QRect picture = b->window.pictureRect();
        return sceneB.grab(QRect(b->window.mapToGlobal(picture.topLeft()), picture.size()))
            .convertToFormat(QImage::Format_RGB32);
    }
    // Where the window draws the presenter's pointer (A's own cursor image): left out of the
    // picture comparisons, and checked to differ from A's desktop, which has no pointer in it.
    QRect pointerBox(double scale)
    {
        const QPoint at = sceneA.pointer();
        return QRect(int((at.x() - 40) * scale), int((at.y() - 40) * scale), int(80 * scale), int(80 * scale));
    }
    static QImage masked(QImage image, const QRect& box)
    {
        QPainter painter(&image);
        painter.fillRect(box, Qt::black);
        return image;
    }
    bool showsAtOneToOne(const QImage& desktop)
    {
        const QRect box = pointerBox(1.0);
        return processEventsUntil(
            [&] {
                const QImage shown = pictureOnB();
                return masked(shown, box) == masked(desktop, box) && shown.copy(box) != desktop.copy(box);
            }, kWaitMs);
    }

    TestDisplay displayA;
    XSession sceneA, sceneB;
    unsigned long moving = 0;
    std::unique_ptr<Rig> rig;
    std::unique_ptr<WindowViewer> b;
};

TEST_F(ViewerWindowEndToEnd, theWindowShowsThePresentersDesktopAtOneToOneAndStretched)
{
    ASSERT_TRUE(showsAtOneToOne(desktopA())) << b->log.text() << rig->log.text();
    XMoveWindow(sceneA.display(), moving, 760, 560);
    ASSERT_TRUE(showsAtOneToOne(desktopA())) << saveGrab(&b->window, "one-to-one");
    saveGrab(&b->window, "one-to-one");

    b->window.setStretchMode(true, -1, -1);
    b->window.resize(kWidth / 2, kHeight / 2);
    const QRect box = pointerBox(0.5);
    const QImage smooth = masked(
        desktopA().scaled(kWidth / 2, kHeight / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), box);
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const QImage shown = pictureOnB();
            return shown.size() == smooth.size() && meanChannelDifference(masked(shown, box), smooth) < 2.0;
        }, kWaitMs))
        << saveGrab(&b->window, "stretched");
    saveGrab(&b->window, "stretched");
}

TEST_F(ViewerWindowEndToEnd, theWindowsInputWorksThePresentersDesktopOnlyUnderControl)
{
    ASSERT_TRUE(showsAtOneToOne(desktopA())) << b->log.text();
    // Stretched to half, so that the window's input must be mapped to reach the right pixel.
    b->window.setStretchMode(true, -1, -1);
    b->window.resize(kWidth / 2, kHeight / 2);
    ASSERT_TRUE(processEventsUntil([&] { return b->window.pictureRect().size() == QSize(kWidth / 2, kHeight / 2); }));
    const unsigned long observer = sceneA.watch(250, 150, 200, 150);
    sceneA.sync();
    sceneA.forgetEvents();
    int wx = 0, wy = 0;
    ASSERT_TRUE(b->window.screenToWidget(300, 200, wx, wy));
    const QPoint onB = b->window.mapToGlobal(QPoint(wx, wy));
    auto pressesOnA = [&] {
        int presses = 0;
        for (const XEvent& e : sceneA.events())
            presses += (e.type == ButtonPress || e.type == ButtonRelease) && e.xbutton.window == observer;
        return presses;
    };

    // Without control a click is only a viewer click: it reaches the presenter as such, and no
    // button reaches A.
    sceneB.moveTo(onB.x(), onB.y());
    sceneB.click(1);
    ASSERT_TRUE(processEventsUntil([&] { return rig->listener.count("onGuiEvent(1)") >= 1; }))
        << rig->log.text();
    EXPECT_EQ(pressesOnA(), 0);
    EXPECT_NE(sceneA.pointer(), QPoint(300, 200));

    rig->presenter.controlChannel.startRemoteControl(b->viewer.ownParticipantId());
    ASSERT_TRUE(processEventsUntil([&] { return b->viewer.isRemoteControlActive(); })) << b->log.text();
    // Moves without a button come once the window's tick has turned mouse tracking on.
    ASSERT_TRUE(processEventsUntil([&] { return b->window.hasMouseTracking(); }));
    sceneB.moveTo(onB.x() + 40, onB.y() + 30);
    sceneB.sync();
    processEventsUntil([&] { return b->window.localTracker().x >= 0; });
    sceneB.moveTo(onB.x(), onB.y());
    sceneB.sync();
    ASSERT_TRUE(processEventsUntil([&] { return sceneA.pointer() == QPoint(300, 200); }))
        << rig->log.text();
    sceneB.click(1);
    bool pressed = false, released = false;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            for (const XEvent& e : sceneA.events()) {
                pressed |= e.type == ButtonPress && e.xbutton.button == 1 && e.xbutton.window == observer;
                released |= e.type == ButtonRelease && e.xbutton.button == 1 && e.xbutton.window == observer;
            }
            return pressed && released;
        }, kWaitMs));
}

} // namespace
