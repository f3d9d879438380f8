#include "PresenterRig.h"
#include "ViewerPicture.h"

#include "codec/BoxStream.h"
#include "codec/GridDecoder.h"
#include "tests/codec/ScreenFixtures.h"

#include <QPalette>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>

#include "tests/base/WaitUntil.h"

// Xlib's macros break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>

namespace {

using namespace presenter_rig;
using screens::Code;
using screens::ScreenListener;
using screens::walkCodes;

std::string types(const std::vector<std::string>& answer)
{
    std::string out;
    for (const std::string& packet : answer)
        out += toHex(packet.substr(0, 1)) + " ";
    return out;
}

// A piece as the encoder cuts it: whole codes, the last of them begun below 20000 bytes, and
// (unless it ends the picture) at least 20000 bytes.
bool cutAsTheEncoderCuts(const std::string& packet, bool last)
{
    std::vector<uint8_t> stream(packet.begin() + 2, packet.end());
    std::vector<Code> codes;
    return walkCodes(stream, codes) && !codes.empty() && codes.back().offset < 20000
           && (last || stream.size() >= 20000);
}

// The answer as the wire must carry it, each picture as "P": one 0xEB, or 0xEA, any number of
// 0xEC and 0xED, all with the picture's request id and cut as the encoder cuts; other messages
// by their type. Pieces out of that order, of another request or cut elsewhere read "?".
std::string shape(const std::vector<std::string>& answer)
{
    std::string out;
    for (size_t i = 0; i < answer.size(); ++i) {
        const uint8_t type = (uint8_t)answer[i][0];
        if (type == 0xEB) {
            out += cutAsTheEncoderCuts(answer[i], true) ? "P " : "? ";
            continue;
        }
        if (type < 0xEA || type > 0xED) {
            out += toHex(answer[i].substr(0, 1)) + " ";
            continue;
        }
        bool whole = type == 0xEA;
        size_t end = i;
        while (whole && end < answer.size() && (uint8_t)answer[end][0] != 0xED) {
            whole = answer[end][1] == answer[i][1] && (end == i || (uint8_t)answer[end][0] == 0xEC)
                    && cutAsTheEncoderCuts(answer[end], false);
            ++end;
        }
        whole = whole && end < answer.size() && answer[end][1] == answer[i][1] && cutAsTheEncoderCuts(answer[end], true);
        out += whole ? "P " : "? ";
        i = whole ? end : i;
    }
    return out;
}

// Counts what the presenter hands the recorder. The session's own keep-alive (0xE0 pings after a
// quiet spell, 0xE1 pongs) comes and goes with the machine's load and is left out.
struct ScreenRecorder : NullSessionRecorder {
    std::mutex mutex;
    std::vector<std::string> screenPackets;
    bool onScreenData(const char* data, int length, uint16_t) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        // Keep-alive pings and pongs come and go with the clock, not with the requests.
        if (length > 0 && (uint8_t)data[0] != 0xE0 && (uint8_t)data[0] != 0xE1)
            screenPackets.emplace_back(data, (size_t)length);
        return true;
    }
    std::string shown()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return shape(screenPackets);
    }
};

class ProviderScreenChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(kWidth, kHeight))) << guiDisplay().error();
        scene.reset(new XSession);
        ASSERT_TRUE(scene->open(guiDisplay().name()));
        paintDesktop(1);
        rig.reset(new Rig);
        ASSERT_FALSE(rig->key.empty()) << rig->log.text();
    }
    void TearDown() override { rig.reset(); }

    void paintDesktop(int seed)
    {
        for (unsigned long window : windows)
            XDestroyWindow(scene->display(), window);
        windows.clear();
        windows.push_back(scene->show(0, 0, kWidth, kHeight, XSession::flat(kWidth, kHeight, 0x00204060u + seed)));
        windows.push_back(scene->show(40, 30, 500, 300, XSession::stripes(500, 300, 0x00F0F0F0, 0x00101010, seed)));
        windows.push_back(scene->show(700, 500, 200, 150, XSession::noise(200, 150, seed)));
        scene->sync();
    }
    std::vector<uint32_t> desktop(int width = kWidth, int height = kHeight)
    {
        scene->sync();
        return scene->rootPixels(QRect(0, 0, width, height));
    }

    std::unique_ptr<XSession> scene;
    std::vector<unsigned long> windows;
    // Outlives the rig, whose session thread may still offer it packets while it stops.
    ScreenRecorder recorder;
    std::unique_ptr<Rig> rig;
};

TEST_F(ProviderScreenChannelTest, fullScreenMatchesTheDesktopAndUpdatesBringOnlyChangedBoxes)
{
    rig->session.recorder = &recorder;
    ASSERT_TRUE(rig->attach()) << rig->log.text();
    auto viewer = rig->viewer();
    auto other = rig->viewer("Ian");

    viewer->request(0xE2, 7);
    std::vector<std::string> full = viewer->answer();
    ASSERT_FALSE(full.empty()) << rig->log.text();
    EXPECT_EQ(toHex(full[0]), "E9070500040" "01A64");
    EXPECT_EQ(shape(full), "E9 P ");
    for (const std::string& packet : full)
        EXPECT_EQ((uint8_t)packet[1], 7);
    ViewerPicture picture;
    EXPECT_EQ(picture.apply(full), 1);
    EXPECT_EQ(picture.differenceFrom(desktop(), kWidth, kHeight), "");
    // Every presenter answer reaches every viewer: one encoder's diff assumes each saw it.
    EXPECT_EQ(shape(other->answer()), "E9 P ");

    // A window moves: the update carries only the boxes it touched, no header.
    XMoveWindow(scene->display(), windows[2], 720, 520);
    scene->sync();
    viewer->request(0xE3, 8);
    std::vector<std::string> update = viewer->answer();
    ASSERT_EQ(shape(update), "P ");
    EXPECT_EQ((uint8_t)update[0][1], 8);
    const int rectsBefore = picture.screen.rects;
    EXPECT_EQ(picture.apply(update), 0);
    // The 220 x 170 area the window left and took touches at most 15 x 12 boxes.
    EXPECT_GT(picture.screen.rects - rectsBefore, 0);
    EXPECT_LE(picture.screen.rects - rectsBefore, 15 * 12);
    EXPECT_EQ(picture.differenceFrom(desktop(), kWidth, kHeight), "");

    // The recorder saw each request as it came and each answer before it was queued.
    EXPECT_EQ(recorder.shown(), "E2 E9 P E3 P ");
}

TEST_F(ProviderScreenChannelTest, aNewCapturedSizeBringsHeaderAndFullPicture)
{
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    viewer->request(0xE2, 1);
    ViewerPicture picture;
    picture.apply(viewer->answer());

    rig->source.setLayout(oneScreen(800, 600));
    viewer->request(0xE3, 2);
    std::vector<std::string> answer = viewer->answer();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(toHex(answer[0]), "E90203200258" "1A64");
    EXPECT_EQ(picture.apply(answer), 1);
    EXPECT_EQ(picture.differenceFrom(desktop(800, 600), 800, 600), "");
    EXPECT_NE(rig->log.text().find("Screen resolution has been changed"), std::string::npos);
}

TEST_F(ProviderScreenChannelTest, zoomScalesTheHeaderAndLaterUpdatesCarryChangedBoxesOnly)
{
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    viewer->request(0xE2, 1);
    viewer->answer();
    EXPECT_TRUE(rig->presenter.setZoomPercent(50));
    // A new zoom makes the next update a full screen.
    viewer->request(0xE3, 3);
    std::vector<std::string> answer = viewer->answer();
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(toHex(answer[0]), "E90302800200" "1A32");
    ViewerPicture picture;
    picture.apply(answer);
    EXPECT_EQ(picture.screen.screen.width, 640);

    paintDesktop(2);
    viewer->request(0xE3, 4);
    EXPECT_EQ(shape(viewer->answer()), "P ");
    // The same zoom again forces nothing.
    EXPECT_TRUE(rig->presenter.setZoomPercent(50));
    viewer->request(0xE3, 5);
    EXPECT_EQ(shape(viewer->answer()), "P ");
}

TEST_F(ProviderScreenChannelTest, zoomOutsideOneByteOrZeroIsRefused)
{
    for (int refused : {0, -5, 256, 1000}) {
        EXPECT_FALSE(rig->presenter.setZoomPercent(refused)) << refused;
        EXPECT_EQ(rig->presenter.getZoomPercent(), 100);
    }
    EXPECT_TRUE(rig->presenter.setZoomPercent(1));
    EXPECT_TRUE(rig->presenter.setZoomPercent(255));
}

struct StatusCase {
    const char* name;
    bool paused;
    const char* pauseText;
    const char* expected;
};

// A producer that never has a picture.
struct NoPicture : IScreenProducer {
    bool initialize(bool) override { return true; }
    void release() override {}
    bool resolutionChanged() override { return false; }
    void setCaptureOption(bool) override {}
    int width() override { return 0; }
    int height() override { return 0; }
    VideoFrame* captureScreen(Array<GridEncoder::ChangedRegion>*, int) override { return nullptr; }
    VideoFrame* lastFrame() override { return nullptr; }
    bool hasNoPicture() override { return true; }
};

class ProviderScreenChannelStatus : public ProviderScreenChannelTest,
                                    public ::testing::WithParamInterface<StatusCase> {
protected:
    // Outlives the rig (TearDown ends it first), whose screen thread may still ask it for a picture.
    NoPicture none;
};

TEST_P(ProviderScreenChannelStatus, answersBothRequestsWithTheStatusBytes)
{
    const StatusCase& c = GetParam();
    if (!c.paused)
        rig->presenter.setScreenProducer(&none);
    rig->presenter.setPaused(c.paused);
    rig->presenter.setPauseText(QString::fromUtf8(c.pauseText));
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    viewer->request(0xE2, 9);
    EXPECT_EQ(toHex(viewer->answer()[0]), std::string("EE09") + c.expected);
    viewer->request(0xE3, 10);
    EXPECT_EQ(toHex(viewer->answer()[0]), std::string("EE0A") + c.expected);
    // The channel tells of a paused answer once it is sent, so the viewer may have it first.
    const int told = c.paused ? 2 : 0;
    EXPECT_TRUE(waitUntil([&] { return rig->listener.count("onPausedScreenSent") >= told; }));
    EXPECT_EQ(rig->listener.count("onPausedScreenSent"), told);
}

const StatusCase kStatuses[] = {
    {"pausedWithText", true, "Hi", "30303034383030363900"},
    {"pausedWithoutText", true, "", "3000"},
    {"noPicture", false, "", "3100"},
};

INSTANTIATE_TEST_SUITE_P(Statuses, ProviderScreenChannelStatus, ::testing::ValuesIn(kStatuses),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(ProviderScreenChannelTest, aFullScreenAskedWhilePausedComesWithTheFirstUpdateAfter)
{
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    viewer->request(0xE2, 1);
    viewer->answer();

    // An update asked while paused leaves the next update a normal one...
    rig->presenter.setPaused(true);
    viewer->request(0xE3, 2);
    EXPECT_EQ(shape(viewer->answer()), "EE ");
    rig->presenter.setPaused(false);
    viewer->request(0xE3, 3);
    EXPECT_EQ(shape(viewer->answer()), "P ");

    // ...a full screen asked while paused makes it a full screen.
    rig->presenter.setPaused(true);
    viewer->request(0xE2, 4);
    EXPECT_EQ(shape(viewer->answer()), "EE ");
    rig->presenter.setPaused(false);
    viewer->request(0xE3, 5);
    EXPECT_EQ(shape(viewer->answer()), "E9 P ");
}

// What the presenter paints into the picture itself reaches the viewer whenever it changes,
// although the X server reports nothing drawn there, and what it covered comes back when it goes.
struct MovingSquare;
struct PaintingContext {
    Rig& rig;
    XSession& scene;
    std::vector<unsigned long>& windows;
    MovingSquare& square;
};

struct PaintingCase {
    const char* name;
    // Changes step k (1, 2, 3) of what the presenter paints; the desktop as the viewer must then
    // see it is made from the screen's pixels (nothing to see while paused).
    std::function<void(PaintingContext&, int)> change;
    std::function<void(std::vector<uint32_t>&, int)> expect;
};

const QRect kOwnWindow(300, 600, 200, 100);

void fillExpected(std::vector<uint32_t>& pixels, const QRect& rect, uint32_t colour)
{
    const QRect inside = rect & QRect(0, 0, kWidth, kHeight);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            pixels[(size_t)y * kWidth + x] = colour;
}

// The overlay of the filter case: a square that moves, painted within the fresh areas only.
struct MovingSquare {
    std::atomic<int> step{0};
    int shownStep = 0;
    static QRect at(int step) { return step == 0 ? QRect() : QRect(100 + 500 * (step - 1), 100 + 300 * (step - 1), 64, 64); }
    void paint(VideoFrame* frame, Array<QRect>* changed, const Array<QRect>* areas)
    {
        const int now = step;
        const QRect square = at(now);
        auto within = [&](const QRect& area) {
            const QRect r = square & area;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    frame->pixels[y * frame->width + x] = 0x0000FF00;
        };
        if (!areas)
            within(QRect(0, 0, frame->width, frame->height));
        else
            for (int i = 0; i < areas->size(); ++i)
                within((*areas)[i]);
        if (now != shownStep)
            changed->add(QRect(0, 0, frame->width, frame->height));
        shownStep = now;
    }
};

class PresenterPainting : public ProviderScreenChannelTest, public ::testing::WithParamInterface<PaintingCase> {};

TEST_P(PresenterPainting, reachesTheViewerWheneverItChanges)
{
    const PaintingCase& c = GetParam();
    MovingSquare square;
    rig->listener.filter = [&square](VideoFrame* f, Array<QRect>* changed, const Array<QRect>* areas) {
        square.paint(f, changed, areas);
    };
    QWidget own;
    own.setAttribute(Qt::WA_NoSystemBackground, false);
    own.setAutoFillBackground(true);
    QPalette palette = own.palette();
    palette.setColor(QPalette::Window, QColor(0x30, 0xA0, 0x70));
    own.setPalette(palette);
    own.setGeometry(300, 600, 200, 100);
    own.show();
    ASSERT_TRUE(processEventsUntil([&] { return scene->rootPixels(QRect(400, 650, 1, 1))[0] == 0x0030A070u; }, kWaitMs));
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    viewer->request(0xE2, 1);
    ViewerPicture picture;
    ASSERT_EQ(picture.apply(viewer->answer()), 1);
    int rid = 2;
    // Nothing drawn: an empty update.
    viewer->request(0xE3, rid++);
    const int before = picture.screen.rects;
    picture.apply(viewer->answer());
    EXPECT_EQ(picture.screen.rects, before);
    PaintingContext context{*rig, *scene, windows, square};
    for (int step = 1; step <= 3; ++step) {
        c.change(context, step);
        std::vector<uint32_t> expected = desktop();
        c.expect(expected, step);
        // Two updates: the change may come just after a capture, not before the next.
        for (int k = 0; k < 2; ++k) {
            viewer->request(0xE3, rid++);
            std::vector<std::string> answer = viewer->answer();
            ASSERT_FALSE(answer.empty()) << rig->log.text();
            if ((uint8_t)answer[0][0] != 0xEE)
                picture.apply(answer);
        }
        if (!rig->presenter.isPaused())
            EXPECT_EQ(picture.differenceFrom(expected, kWidth, kHeight), "") << c.name << " step " << step;
    }
}

const PaintingCase kPaintings[] = {
    {"curtainOverOwnWindows",
     [](PaintingContext& c, int step) {
         c.rig.monitor.setCurtainColor(step == 1 ? 0x123456 : 0x654321);
         c.rig.monitor.setCaptureOption(step == 3);
     },
     [](std::vector<uint32_t>& pixels, int step) {
         if (step < 3)
             fillExpected(pixels, kOwnWindow, step == 1 ? 0x123456 : 0x654321);
     }},
    {"blankedMonitorsAndTheirChoice",
     [](PaintingContext& c, int step) {
         if (step == 1 || step == 3)
             c.rig.monitor.onCapturingChanged(1);
         if (step == 2)
             c.rig.monitor.setFillColor(0xFFAA5500u);
     },
     [](std::vector<uint32_t>& pixels, int step) {
         if (step < 3)
             fillExpected(pixels, QRect(0, 0, kWidth, kHeight), step == 1 ? 0 : 0xAA5500);
     }},
    {"filterOverlay", [](PaintingContext& c, int step) { c.square.step = step; },
     [](std::vector<uint32_t>& pixels, int step) { fillExpected(pixels, MovingSquare::at(step), 0x0000FF00); }},
    {"changesWhilePaused",
     [](PaintingContext& c, int step) {
         c.rig.presenter.setPaused(step == 2);
         XMoveWindow(c.scene.display(), c.windows[2], 700 + 40 * step, 500 + 30 * step);
         c.scene.sync();
     },
     [](std::vector<uint32_t>&, int) {}},
};

INSTANTIATE_TEST_SUITE_P(Paintings, PresenterPainting, ::testing::ValuesIn(kPaintings),
                         [](const ::testing::TestParamInfo<PaintingCase>& info) { return std::string(info.param.name); });

// Large pictures leave in pieces as the encoder cuts them, with or without instant build-up;
// only the stream's progressive flag tells the viewer to show them as they come.
TEST_F(ProviderScreenChannelTest, largePicturesLeaveInPiecesOfTheirRequest)
{
    // Noise everywhere, so the picture is far above one piece.
    windows.push_back(scene->show(0, 0, kWidth, kHeight, XSession::noise(kWidth, kHeight, 5)));
    scene->sync();
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    for (const bool instant : {true, false}) {
        SCOPED_TRACE(instant ? "instant build-up" : "whole pictures");
        rig->presenter.setInstantScreenBuildup(instant);
        const uint8_t rid = instant ? 200 : 201;
        viewer->request(0xE2, rid);
        std::vector<std::string> answer = viewer->answer();
        ASSERT_GE(answer.size(), 4u) << types(answer);
        EXPECT_EQ(shape(answer), "E9 P ") << types(answer);
        EXPECT_EQ((uint8_t)answer[1][0], 0xEA);
        EXPECT_EQ((uint8_t)answer[1][1], rid);
        // The update's opening code and its flags: bit 0 is the progressive display.
        EXPECT_EQ(toHex(answer[1].substr(2, 2)), instant ? "C901" : "C900");
        ViewerPicture picture;
        picture.apply(answer);
        EXPECT_EQ(picture.differenceFrom(desktop(), kWidth, kHeight), "");
    }
}

TEST_F(ProviderScreenChannelTest, otherTypesAreDroppedWithoutAnAnswer)
{
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    viewer->send("screen", std::string("\x10\x05", 2));
    viewer->send("screen", std::string("\xE9\x06", 2));
    viewer->request(0xE2, 7);
    std::vector<std::string> answer = viewer->answer();
    ASSERT_FALSE(answer.empty());
    // The first answer is the one to rid 7: nothing came for the others.
    EXPECT_EQ(toHex(answer[0].substr(0, 2)), "E907");
}

TEST_F(ProviderScreenChannelTest, detachWithoutAttachOnlyLogsThatBothAreStopped)
{
    rig->presenter.detachSession();
    const std::string log = rig->log.text();
    EXPECT_NE(log.find("PRESENTER CONTROL: stopRelay"), std::string::npos);
    EXPECT_NE(log.find("PRESENTER CONTROL: Already stopped"), std::string::npos);
    EXPECT_NE(log.find("PRESENTER SCREEN:  stopRelay"), std::string::npos);
    EXPECT_NE(log.find("PRESENTER SCREEN:  Already stopped"), std::string::npos);
    EXPECT_EQ(log.find("stopRelay completed"), std::string::npos);
    EXPECT_EQ(rig->presenter.screenChannel.state(), ProviderScreenChannel::IDLE);
}

TEST_F(ProviderScreenChannelTest, anAttachArrivingWhileADetachWaitsIsIgnored)
{
    ASSERT_TRUE(rig->attach());
    // Runs inside the screen channel's stopRelay, which turns the event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { rig->presenter.attachSession(&rig->session); }, Qt::QueuedConnection);
    rig->presenter.detachSession();
    EXPECT_NE(rig->log.text().find("attachSession ignored"), std::string::npos) << rig->log.text();
    EXPECT_EQ(rig->presenter.screenChannel.state(), ProviderScreenChannel::IDLE);
    EXPECT_EQ(rig->presenter.controlChannel.state(), ProviderControlChannel::IDLE);
}

TEST_F(ProviderScreenChannelTest, sessionCallbacksDoTheirExtraWorkAndAreForwarded)
{
    ASSERT_TRUE(rig->attach());
    auto viewer = rig->viewer();
    viewer->request(0xE2, 1);
    viewer->answer();

    // A lost connection makes the next update a full screen.
    rig->presenter.onConnectionLost();
    viewer->request(0xE3, 2);
    EXPECT_EQ(shape(viewer->answer()), "E9 P ");

    // Becoming presenter sends "presenting started".
    rig->presenter.onSetPresenter();
    EXPECT_EQ(toHex(viewer->control(0x4D).at(0)), "4D01");

    // A request to become presenter, as a viewer sends it, is always declined, code 1. The server
    // takes it from the presenter or the organizer only; a lenient one passes this viewer's on.
    rig->fixture.set("lenient_roles", "yes");
    const std::string me = std::to_string(rig->session.partyId.load()), you = std::to_string(viewer->party);
    const std::string request = "<xml><sender id=\"" + you + "\" name=\"005A006F0065\"/><remote_control>yes"
                                "</remote_control></xml>";
    viewer->send("control", std::string("\x28\xE2", 2) + you + '\0' + me + '\0' + '\0' + request + '\0');
    std::vector<std::string> declined = viewer->control(0x28);
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0], std::string("\x28\xE5", 2) + me + '\0' + you + '\0' + '\0'
                               + "<xml><reason code=\"1\" descr=\"Already presenter\"/></xml>" + '\0');
    EXPECT_EQ(rig->session.pendingSwitchRequester, 0);

    // Leaving stops both channels.
    rig->presenter.onSessionLeft();
    EXPECT_EQ(rig->presenter.screenChannel.state(), ProviderScreenChannel::IDLE);
    EXPECT_TRUE(waitUntil([&] { return rig->presenter.controlChannel.state() == ProviderControlChannel::IDLE; }));

    EXPECT_EQ(rig->listener.notes(),
              (std::vector<std::string>{"onConnectionLost", "onSetPresenter", "onBecomePresenterRequest(" + you + ",Zoe,1)",
                                        "onExtendedMessage(" + you + ",226," + std::to_string(request.size() + 1) + ")",
                                        "onSessionLeft"}));
}

} // namespace
