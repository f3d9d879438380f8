#include "PresenterRig.h"

#include "screenshare/ColorManager.h"
#include "screenshare/ViewerClickPointer.h"

#include "tests/base/WaitUntil.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <set>

// Xlib's macros break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace {

using namespace presenter_rig;

constexpr int kArrowWidth = 12;
constexpr int kArrowHeight = 19;
// The presenter's time scale of the tests whose click pointers must not expire: twenty seconds a
// pointer, a sweep every four.
constexpr double kPointerTimeScale = 4.0;

// A white arrow on transparent ground, as the controller's picture would be.
QPixmap arrowPixmap()
{
    QImage image(kArrowWidth, kArrowHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < kArrowHeight; ++y)
        for (int x = 0; x <= std::min(y, kArrowWidth - 1) * kArrowWidth / kArrowHeight; ++x)
            image.setPixel(x, y, qRgba(255, 255, 255, 255));
    return QPixmap::fromImage(image);
}

struct Shown {
    unsigned long window;
    QRect rect;
};

class ProviderControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(kWidth, kHeight))) << guiDisplay().error();
        scene.reset(new XSession);
        ASSERT_TRUE(scene->open(guiDisplay().name()));
        background = scene->show(0, 0, kWidth, kHeight, XSession::flat(kWidth, kHeight, 0x00406080u));
        scene->sync();
        rig.reset(new Rig);
        ASSERT_FALSE(rig->key.empty()) << rig->log.text();
        rig->presenter.controlChannel.clicks.setPointerPixmap(arrowPixmap());
        rig->presenter.controlChannel.clicks.setColorManager(&colours);
        rig->handGuiEventsToGuiThread();
        ASSERT_TRUE(rig->attach());
        me = rig->session.partyId;
    }
    void TearDown() override
    {
        rig.reset();
        XDestroyWindow(scene->display(), background);
        scene->sync();
    }

    // Viewable top-level windows other than the test's own, as a second client sees them.
    std::vector<Shown> pointerWindows()
    {
        std::vector<Shown> out;
        for (const XSession::TopLevel& top : scene->viewableTopLevels())
            if (top.window != background)
                out.push_back({top.window, top.rect});
        return out;
    }
    bool waitForWindows(size_t count)
    {
        return processEventsUntil([&] { return pointerWindows().size() == count; });
    }
    void push(int party, const std::string& payload, const std::string& channel = "control")
    {
        rig->fixture.request("/push?party=" + std::to_string(party) + "&channel=" + channel
                             + "&payload=" + toHex(payload));
    }
    // The answer to one mouse information request.
    std::string mouseInfo(ScriptedViewer& viewer)
    {
        viewer.send("control", std::string("\x0A\x01", 2));
        std::vector<std::string> got = viewer.control(0x0B);
        return got.empty() ? "none" : toHex(got[0]);
    }
    std::string idText(int id) { return std::to_string(id) + std::string(1, '\0'); }

    std::unique_ptr<XSession> scene;
    unsigned long background = 0;
    ColorManager colours;
    std::unique_ptr<Rig> rig;
    int me = 0;
};

class ProviderControlChannelZoom : public ProviderControlChannelTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProviderControlChannelZoom, mouseInformationIsInPictureCoordinatesWithItsCursorAndInputFlag)
{
    const int zoom = GetParam();
    ASSERT_TRUE(rig->presenter.setZoomPercent(zoom));
    auto viewer = rig->viewer();
    auto other = rig->viewer("Ian");

    // A cursor of its own on the window under the pointer: a new serial.
    scene->moveTo(200, 80);
    Cursor cross = XCreateFontCursor(scene->display(), XC_crosshair);
    XDefineCursor(scene->display(), background, cross);
    scene->sync();

    std::string expected = zoom == 100 ? "0B00C80050" : "0B00640028";
    std::string answer = mouseInfo(*viewer);
    ASSERT_EQ(answer.size(), 20u) << answer;
    EXPECT_EQ(answer.substr(0, 10), expected);
    EXPECT_EQ(answer.substr(18), "00");
    const std::string id = fromHex(answer.substr(10, 8));
    EXPECT_NE(answer.substr(10, 8), "00000000");
    // Only the asker got an answer.
    EXPECT_TRUE(other->takeNow("control", 0x0B).empty());

    // Within the window after a played batch the input flag is up, and it falls once the window
    // has passed: a window no answer can miss first, then one that closes at once.
    rig->presenter.inputWindowScale = 1000;
    rig->presenter.grantRemoteControl(viewer->party);
    ASSERT_EQ(viewer->control(0x16).size(), 1u);
    const std::string move = "move:" + std::to_string(200 * zoom / 100) + ":" + std::to_string(80 * zoom / 100);
    viewer->batch(move);
    ASSERT_EQ(viewer->control(0x19).size(), 1u);
    answer = mouseInfo(*viewer);
    EXPECT_EQ(answer, expected + toHex(id) + "01");
    rig->presenter.inputWindowScale = 0.001;
    viewer->batch(move);
    ASSERT_EQ(viewer->control(0x19).size(), 1u);
    EXPECT_TRUE(processEventsUntil([&] { return (answer = mouseInfo(*viewer)) == expected + toHex(id) + "00"; }))
        << answer;

    // The cursor of that id goes to the asker alone, with its header and pixels; an unknown id
    // gets nothing.
    rig->presenter.onExtendedMessage(other->party, 0xE0, "\x7F\x00\x00\x01", 4);
    rig->presenter.onExtendedMessage(viewer->party, 0xE0, id.data(), 4);
    std::vector<std::string> cursor = viewer->control(0x28);
    ASSERT_EQ(cursor.size(), 1u);
    const std::string head = std::string("\x28\xE1", 2) + idText(me) + idText(viewer->party) + '\0';
    ASSERT_EQ(cursor[0].substr(0, head.size()), head);
    const std::string image = cursor[0].substr(head.size());
    ASSERT_GE(image.size(), 4u + 11u);
    EXPECT_EQ(image.substr(0, 4), id);
    EXPECT_EQ((uint8_t)image[4], 2);
    const int w = (uint8_t)image[5] << 8 | (uint8_t)image[6], h = (uint8_t)image[7] << 8 | (uint8_t)image[8];
    EXPECT_GT(w * h, 0);
    EXPECT_EQ(image.size(), 4u + 11u + (size_t)w * h * 4);
    EXPECT_TRUE(other->takeNow("control", 0x28).empty());
    XFreeCursor(scene->display(), cross);
}

INSTANTIATE_TEST_SUITE_P(Zooms, ProviderControlChannelZoom, ::testing::Values(100, 50));

TEST_F(ProviderControlChannelTest, pausedMouseInformationReportsThePositionSavedAtPause)
{
    auto viewer = rig->viewer();
    scene->moveTo(500, 400);
    rig->presenter.controlChannel.pausePointerX = 300;
    rig->presenter.controlChannel.pausePointerY = 200;
    rig->presenter.setPaused(true);
    EXPECT_EQ(mouseInfo(*viewer).substr(0, 10), "0B012C00C8");
    rig->presenter.setPaused(false);
    EXPECT_EQ(mouseInfo(*viewer).substr(0, 10), "0B01F40190");
}

TEST_F(ProviderControlChannelTest, grantingAnotherViewerRevokesTheHolderFirst)
{
    auto first = rig->viewer("Ana");
    auto second = rig->viewer("Ben");
    rig->presenter.grantRemoteControl(first->party);
    EXPECT_EQ(first->control(0x16).at(0), "\x16" + idText(first->party));
    rig->presenter.grantRemoteControl(second->party);
    EXPECT_EQ(first->control(0x17).at(0), "\x17");
    EXPECT_EQ(second->control(0x16).at(0), "\x16" + idText(second->party));
    EXPECT_EQ(rig->presenter.controlChannel.remoteControlHolder(), second->party);
    // Nobody got what was meant for the other.
    EXPECT_TRUE(first->takeNow("control", 0x16).empty());
    EXPECT_TRUE(second->takeNow("control", 0x17).empty());

    rig->presenter.denyRemoteControl(first->party);
    EXPECT_EQ(first->control(0x1B).at(0), "\x1B" + idText(first->party));
}

struct BatchCase {
    const char* name;
    bool holder;
    bool paused;
    bool plays;
};

class ProviderControlChannelBatch : public ProviderControlChannelTest,
                                    public ::testing::WithParamInterface<BatchCase> {};

TEST_P(ProviderControlChannelBatch, everyBatchIsAcknowledgedAndPlayedOnlyForAHolderWhileNotPaused)
{
    const BatchCase& c = GetParam();
    auto viewer = rig->viewer();
    scene->moveTo(10, 10);
    if (c.holder) {
        rig->presenter.grantRemoteControl(viewer->party);
        ASSERT_EQ(viewer->control(0x16).size(), 1u);
    } else {
        // The service passes a batch from a viewer without control only under its lenient switch.
        rig->fixture.set("lenient_roles", "yes");
    }
    rig->presenter.setPaused(c.paused);
    viewer->batch("moves:300:100:50");
    std::vector<std::string> acks = viewer->control(0x19);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(toHex(acks[0]), "1901");
    // The last of the 300 moves is (399, 349).
    EXPECT_EQ(scene->pointer(), c.plays ? QPoint(399, 349) : QPoint(10, 10));
}

const BatchCase kBatches[] = {
    {"holderPlays", true, false, true},
    {"pausedDoesNot", true, true, false},
    {"nobodyInControlDoesNot", false, false, false},
};

INSTANTIATE_TEST_SUITE_P(Batches, ProviderControlChannelBatch, ::testing::ValuesIn(kBatches),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

TEST_F(ProviderControlChannelTest, aBatchWhoseCountLiesPlaysOnlyTheEventsItHolds)
{
    auto viewer = rig->viewer();
    rig->presenter.grantRemoteControl(viewer->party);
    ASSERT_EQ(viewer->control(0x16).size(), 1u);
    viewer->batch("move:120:70,move:121:71", 9000);
    ASSERT_EQ(viewer->control(0x19).size(), 1u);
    EXPECT_EQ(scene->pointer(), QPoint(121, 71));
}

TEST_F(ProviderControlChannelTest, aReleaseEndsControlAndLetsGoOfHeldKeys)
{
    auto viewer = rig->viewer();
    rig->presenter.grantRemoteControl(viewer->party);
    ASSERT_EQ(viewer->control(0x16).size(), 1u);
    // VK 0x41 'A' held down.
    viewer->batch("down:65");
    ASSERT_EQ(viewer->control(0x19).size(), 1u);
    ASSERT_FALSE(scene->keysDown().empty());

    viewer->send("control", std::string("\x1C\x01", 2));
    EXPECT_TRUE(processEventsUntil([&] { return rig->listener.count("onRemoteControlStopped") == 1; }));
    EXPECT_EQ(rig->presenter.controlChannel.remoteControlHolder(), 0);
    EXPECT_TRUE(scene->keysDown().empty());
    // Nothing is sent back to the viewer.
    EXPECT_TRUE(viewer->takeNow("control", 0x17).empty());
}

class ProviderControlChannelEnd : public ProviderControlChannelTest, public ::testing::WithParamInterface<bool> {};

// Keys a viewer holds down must not outlive the session, nor the presenting.
TEST_P(ProviderControlChannelEnd, theEndLetsGoOfHeldKeys)
{
    const bool sessionEnded = GetParam();
    auto viewer = rig->viewer();
    rig->presenter.grantRemoteControl(viewer->party);
    ASSERT_EQ(viewer->control(0x16).size(), 1u);
    viewer->batch("down:16");
    ASSERT_EQ(viewer->control(0x19).size(), 1u);
    ASSERT_FALSE(scene->keysDown().empty());
    if (sessionEnded)
        rig->presenter.onSessionEnded();
    else
        rig->presenter.detachSession();
    EXPECT_TRUE(scene->keysDown().empty());
    EXPECT_EQ(rig->listener.count("onSessionEnded"), sessionEnded ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, ProviderControlChannelEnd, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "sessionEnded" : "presentingEnded");
                         });

TEST_F(ProviderControlChannelTest, theHotkeyTakesControlBackOnlyFromAHolder)
{
    auto viewer = rig->viewer();
    // Nobody in control: nothing happens.
    rig->presenter.onHotkeyPressed(Qt::ControlModifier, Qt::Key_F12);
    EXPECT_EQ(rig->listener.count("onRemoteControlStopped"), 0);

    rig->presenter.grantRemoteControl(viewer->party);
    ASSERT_EQ(viewer->control(0x16).size(), 1u);
    ASSERT_TRUE(processEventsUntil([&] { return rig->presenter.hotkeyHandler.isHandling(); }));
    scene->key("F12", "Control_L");
    EXPECT_TRUE(processEventsUntil([&] { return rig->listener.count("onRemoteControlStopped") == 1; }));
    EXPECT_EQ(viewer->control(0x17).size(), 1u);
    EXPECT_EQ(rig->presenter.controlChannel.remoteControlHolder(), 0);
    // Handling ends with control, so other programs get the combination back.
    EXPECT_TRUE(processEventsUntil([&] { return !rig->presenter.hotkeyHandler.isHandling(); }));
}

TEST_F(ProviderControlChannelTest, serverRequestsReachTheListenerAndFlushesAnswerOnScreen)
{
    auto viewer = rig->viewer();
    // Short ones first: without their id they are dropped.
    push(me, "\x1A");
    push(me, "\x51");
    push(me, std::string("\x1A", 1) + "12" + '\0');
    push(me, "\x51\x09");
    EXPECT_TRUE(processEventsUntil([&] { return rig->listener.count("onRemoteControlRequested(12)") == 1; }));
    // The answer is the server's: it reaches the server on SCREEN, and no viewer.
    const std::string answered = "session: flush answer f109 from " + std::to_string(me) + "\n";
    ASSERT_TRUE(processEventsUntil([&] { return rig->fixture.log().find(answered) != std::string::npos; }))
        << rig->fixture.log();
    EXPECT_TRUE(viewer->takeNow("screen", 0xF1).empty());
    for (const std::string& note : rig->listener.notes())
        EXPECT_NE(note, "onRemoteControlRequested(0)");
    EXPECT_NE(rig->log.text().find("REQ_FLUSH Received. Send RESP_FLUSH through SCREEN channel."), std::string::npos);
}

TEST_F(ProviderControlChannelTest, clicksShowOnePointerPerViewerInItsColour)
{
    auto ana = rig->viewer("Ana");
    auto ben = rig->viewer("Ben");
    // Pointers that outlive the steps below: at the rig's scale, and even for their real five
    // seconds on a loaded machine, they expired during the screen grabs, before the leave that
    // this test is about.
    rig->presenter.timeScale = kPointerTimeScale;
    ASSERT_TRUE(rig->presenter.setZoomPercent(50));
    ana->click(100, 40, ana->party, "Ana");
    ASSERT_TRUE(waitForWindows(1));
    EXPECT_EQ(pointerWindows()[0].rect.topLeft(), QPoint(200, 80));

    // A second click of the same viewer moves its one window.
    ana->click(150, 60, ana->party, "Ana");
    EXPECT_TRUE(processEventsUntil([&] {
        std::vector<Shown> shown = pointerWindows();
        return shown.size() == 1 && shown[0].rect.topLeft() == QPoint(300, 120);
    }));

    ben->click(300, 300, ben->party, "Ben");
    ASSERT_TRUE(waitForWindows(2));
    // The arrow's first column is white tinted halfway to the participant's colour.
    auto arrowColour = [&](QPoint at) { return scene->grab(QRect(at + QPoint(0, 5), QSize(1, 1))).pixel(0, 0); };
    const QColor blue = colours.color(ana->party), red = colours.color(ben->party);
    EXPECT_EQ(blue, QColor("blue"));
    EXPECT_EQ(red, QColor("red"));
    auto halfway = [](const QColor& c) { return qRgb((255 + c.red()) >> 1, (255 + c.green()) >> 1, (255 + c.blue()) >> 1); };
    // A window is mapped before its first paint reaches the screen.
    EXPECT_TRUE(processEventsUntil([&] { return arrowColour(QPoint(300, 120)) == halfway(blue); }))
        << std::hex << arrowColour(QPoint(300, 120));
    EXPECT_TRUE(processEventsUntil([&] { return arrowColour(QPoint(600, 600)) == halfway(red); }))
        << std::hex << arrowColour(QPoint(600, 600));
    saveScreenGrab("clickPointers");

    // A leaver's pointer goes at once, the other stays.
    ana->leave();
    EXPECT_TRUE(processEventsUntil([&] {
        std::vector<Shown> shown = pointerWindows();
        return shown.size() == 1 && shown[0].rect.topLeft() == QPoint(600, 600);
    }));
}

TEST_F(ProviderControlChannelTest, aNamelessPointerIsTheArrowWithAPixelMoreAcrossAndThreeDown)
{
    auto viewer = rig->viewer();
    viewer->click(50, 50, viewer->party, "");
    ASSERT_TRUE(waitForWindows(1));
    EXPECT_EQ(pointerWindows()[0].rect.size(), QSize(kArrowWidth + 1, kArrowHeight + 3));
}

TEST_F(ProviderControlChannelTest, aNamedPointerTakesItsLabelSizeFromTheFontMetrics)
{
    auto viewer = rig->viewer();
    viewer->click(50, 50, viewer->party, "Zoe");
    ASSERT_TRUE(waitForWindows(1));
    QFont font;
    font.setFamily("Arial");
    const QFontMetrics metrics(font);
    const int tw = metrics.horizontalAdvance("Zoe"), th = metrics.height();
    // Label (0, ah + 2) to (tw + 6, ah + th + 7); the canvas adds 2 across and 4 + ah down.
    EXPECT_EQ(pointerWindows()[0].rect.size(), QSize(std::max(tw + 8, kArrowWidth + 1), th + 9 + kArrowHeight));
}

TEST_F(ProviderControlChannelTest, pointersExpireAndNoneShowWhileNotAllowed)
{
    auto viewer = rig->viewer();
    rig->presenter.setViewerPointerAllowed(false);
    viewer->click(50, 50, viewer->party, "Zoe");
    // A click after it, once allowed, is the first to show: the earlier one was dropped.
    mouseInfo(*viewer);
    EXPECT_EQ(rig->listener.count("onGuiEvent(1)"), 0);
    rig->presenter.setViewerPointerAllowed(true);
    viewer->click(60, 60, viewer->party, "Zoe");
    ASSERT_TRUE(waitForWindows(1));
    // Scaled by the rig, the five seconds pass quickly.
    EXPECT_TRUE(waitForWindows(0));
}

TEST_F(ProviderControlChannelTest, madeUpIdsCannotFloodTheDesktop)
{
    auto viewer = rig->viewer();
    // The server drops a click naming another participant; a lenient one lets the flood through.
    rig->fixture.set("lenient_roles", "yes");
    rig->presenter.timeScale = 1.0;
    const int clicks = ViewerClicksThread::MAX_POINTERS + 8;
    for (int i = 0; i < clicks; ++i)
        viewer->click(10 + i * 20, 10, 1000 + i, std::string(300, 'A'));
    EXPECT_TRUE(processEventsUntil([&] { return rig->listener.count("onGuiEvent(1)") == clicks; }));
    // The oldest went first: the newest one is there, with the cap's number of windows.
    std::vector<Shown> shown;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            shown = pointerWindows();
            return shown.size() == (size_t)ViewerClicksThread::MAX_POINTERS
                   && std::any_of(shown.begin(), shown.end(),
                                  [&](const Shown& s) { return s.rect.left() == 10 + (clicks - 1) * 20; });
        }, kWaitMs))
        << shown.size();
    EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [&](const Shown& s) { return s.rect.left() == 10; }));
    // Names are cut, so a label stays narrow.
    for (const Shown& s : shown)
        EXPECT_LT(s.rect.width(), 64 * 20);
}

TEST_F(ProviderControlChannelTest, shortClicksAreDroppedAndZeroIdsMatchByName)
{
    auto viewer = rig->viewer();
    // The first pointer must still show when the second click comes: at the rig's scale it lived
    // a quarter second, and on a loaded machine the second click found none and its own pointer
    // was gone before the test looked.
    rig->presenter.timeScale = kPointerTimeScale;
    // Clicks without the sender's own id: the server drops them, a lenient one passes them on.
    rig->fixture.set("lenient_roles", "yes");
    viewer->send("control", std::string("\x42") + "100" + '\0' + "40");
    viewer->send("control", "\x42");
    // Id 0 finds the pointer by its name.
    viewer->click(10, 10, 0, "Zoe");
    ASSERT_TRUE(waitForWindows(1));
    viewer->click(400, 300, 0, "Zoe");
    EXPECT_TRUE(processEventsUntil([&] {
        std::vector<Shown> shown = pointerWindows();
        return shown.size() == 1 && shown[0].rect.topLeft() == QPoint(400, 300);
    }));
    EXPECT_EQ(rig->listener.count("onGuiEvent(1)"), 2);
}

} // namespace
