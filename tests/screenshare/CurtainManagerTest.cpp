/*
 * Tests CurtainManager, which keeps the list of things that can be shown or hidden in a shared
 * screen, passes the choices to a screen producer and sends previews to its listeners. The first
 * fixture uses a recording producer, controller and listeners that share one log, so the order of
 * calls between different objects can be compared as a list of strings. Its timer is stopped and
 * the tests call onTimer() themselves. Later fixtures put the manager over a real DesktopMonitor
 * and compare pixels with what the X server holds, the last one also with what a viewer decodes.
 * In most places reset() has to come first, since it creates the fixed entries.
 */
#include "screenshare/CurtainManager.h"

#include "PresenterRig.h"
#include "ViewerPicture.h"

#include "codec/VideoFrame.h"
#include "screenshare/DesktopMonitor.h"
#include "screenshare/IScreenProducer.h"
#include "screenshare/ProviderCommunicator.h"
#include "screenshare/ScreenLayout.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"

#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Xlib's macros break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>

namespace {

using Log = std::vector<std::string>;

std::string flag(bool on)
{
    return on ? "1" : "0";
}

// A producer that writes what it is told into the shared log; its frame shows how many captures
// it took.
class RecordingProducer : public IScreenProducer {
public:
    explicit RecordingProducer(Log& log) : m_log(log) {}
    bool initialize(bool) override { return true; }
    void release() override {}
    bool resolutionChanged() override { return false; }
    // The argument says whether our own windows are shown, so it is the opposite of the manager's
    // ownWindowsHidden().
    void setCaptureOption(bool show) override { m_log.push_back("producer.setCaptureOption(" + flag(show) + ")"); }
    void setCurtainColor(int rgb) override { m_log.push_back("producer.setCurtainColor(" + std::to_string(rgb) + ")"); }
    int width() override { return m_frame.width; }
    int height() override { return m_frame.height; }
    VideoFrame* captureScreen(Array<GridEncoder::ChangedRegion>*, int) override
    {
        // The count doubles as the colour: the first capture is filled with 1, the second with 2.
        // A test can therefore tell from one pixel which capture a preview came from.
        ++captures;
        m_log.push_back("producer.captureScreen");
        const std::vector<int> pixels(16 * 8, captures);
        m_frame.setPixels(pixels.data(), 16, 8);
        m_taken = true;
        return &m_frame;
    }
    VideoFrame* lastFrame() override
    {
        m_log.push_back("producer.lastFrame");
        // Returns null until a capture has been taken, then the same frame object that
        // captureScreen() returned, not a copy.
        return m_taken ? &m_frame : nullptr;
    }

    int captures = 0;
    VideoFrame m_frame;

private:
    Log& m_log;
    bool m_taken = false;
};

// Writes every notification into the shared log under its name; may call back while notified.
class RecordingListener : public CurtainManager::EventListener {
public:
    RecordingListener(Log& log, const std::string& name) : m_log(log), m_name(name) {}
    // Decides about previews alone: a listener that is not active still hears about entries,
    // colours and list changes.
    bool isActive() override { return active; }
    void beginUpdate() override { note("beginUpdate"); }
    void endUpdate() override { note("endUpdate"); }
    void entryAdded(int id, const QString& name, const QString& description, const QIcon&, bool visible,
                    bool available) override
    {
        note("entryAdded(" + std::to_string(id) + "," + name.toStdString() + "," + description.toStdString() + ","
             + flag(visible) + "," + flag(available) + ")");
    }
    void entryRemoved(int index) override { note("entryRemoved(" + std::to_string(index) + ")"); }
    void entryChanged(int index, const QString& name, const QString&, const QIcon&) override
    {
        note("entryChanged(" + std::to_string(index) + "," + name.toStdString() + ")");
    }
    void entryVisibilityChanged(int index, bool visible) override
    {
        note("entryVisibilityChanged(" + std::to_string(index) + "," + flag(visible) + ")");
        // The notification is logged before the callback runs, so whatever the callback triggers
        // appears after it in the log.
        if (onVisibility)
            onVisibility(index, visible);
    }
    void clearEntries() override { note("clearEntries"); }
    void showPreview(const VideoFrame& frame) override
    {
        note("showPreview");
        // Keeps a copy of the pixels, so a test can look at the preview after the call that
        // delivered it has returned.
        preview.setPixels(frame.pixels.data(), frame.width, frame.height);
        ++previews;
    }
    void listChanged() override { note("listChanged"); }
    void setCurtainColor(int rgb) override { note("setCurtainColor(" + std::to_string(rgb) + ")"); }

    bool active = false;
    int previews = 0;
    VideoFrame preview;
    std::function<void(int, bool)> onVisibility;

private:
    void note(const std::string& what) { m_log.push_back(m_name + "." + what); }
    Log& m_log;
    std::string m_name;
};

// Plays two roles for the manager, which is why the fixtures pass the same object twice. Tests
// change the public fields to set the situation, and the manager asks for them through the
// overrides.
struct FakeController : CurtainManager::Controller, CurtainManager::ViewerCount {
    explicit FakeController(Log& log) : log(log) {}
    bool hidesOwnWindows() override { return hides; }
    bool isPresenter() override { return presenter; }
    int sessionState() override { return state; }
    bool isViewerScreenPaused() override { return viewerPaused; }
    void drawFrameOverlays(VideoFrame* frame, Array<QRect>* regions) override
    {
        log.push_back("controller.drawFrameOverlays(" + std::to_string(regions->size()) + ")");
        // A filter paints: this must land in the timer's copy only.
        if (paints)
            frame->pixels[0] = 0x00ABCDEF;
    }
    int countViewers() override { return viewers; }

    Log& log;
    bool hides = true;
    bool presenter = false;
    int state = 0;
    bool viewerPaused = false;
    int viewers = 0;
    bool paints = true;
};

// Keeps the lines that start with the prefix, in their original order. The prefix "A." picks out
// what listener A heard.
Log only(const Log& log, const std::string& prefix)
{
    Log out;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// Counts whole lines, so arguments have to match too.
int countOf(const Log& log, const std::string& line)
{
    return (int)std::count(log.begin(), log.end(), line);
}

// The manager over the recording producer and controller, its own timer stopped: ticks come
// from the test.
class CurtainManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication()) << guiDisplay().error();
        producer.reset(new RecordingProducer(log));
        presenter.reset(new ProviderCommunicator);
        manager.reset(new CurtainManager(producer.get(), &controller, &controller, presenter.get()));
        manager->setTimerPeriod(0);
    }
    void TearDown() override
    {
        // The manager was given bare pointers to the producer and the presenter, so it has to go
        // before them.
        manager.reset();
        producer.reset();
        presenter.reset();
    }

    // The log comes first because the controller and the producer keep references to it and must
    // not outlive it.
    Log log;
    FakeController controller{log};
    std::unique_ptr<ProviderCommunicator> presenter;
    std::unique_ptr<RecordingProducer> producer;
    std::unique_ptr<CurtainManager> manager;
};

TEST_F(CurtainManagerTest, listenerAddedAfterResetGetsTheFixedEntriesThenApplicationsInTheOrderAdded)
{
    manager->reset();
    manager->addEntry(101, "Editor", "editor", QIcon(), false);
    manager->addEntry(102, "Browser", "browser", QIcon(), true);
    // Five fixed entries plus the two applications just added.
    ASSERT_EQ(manager->entryCount(), 7);
    EXPECT_EQ(manager->entry(5).id, 102) << "application entries run newest first";
    log.clear();

    RecordingListener a(log, "A");
    manager->addListener(&a);
    // The last two numbers of an entry are its visible and available flags. Applications are
    // replayed oldest first, the reverse of their index order: Browser stands at index 5 but is
    // announced after Editor. The colour is -1 as long as none has been set.
    const Log want = {
        "A.beginUpdate",
        "A.entryAdded(0,New Applications,New Applications,0,0)",
        "A.entryAdded(0,Desktop,Desktop,0,0)",
        "A.entryAdded(0,Taskbar & System Windows,Taskbar and System windows,0,0)",
        "A.entryAdded(0,Wallpaper,Wallpaper,0,0)",
        "A.entryAdded(0,Orvane,Orvane,0,1)",
        "A.entryAdded(101,Editor,editor,0,0)",
        "A.entryAdded(102,Browser,browser,1,0)",
        "A.setCurtainColor(-1)",
        "A.endUpdate",
    };
    EXPECT_EQ(log, want);

    const char* icons[] = {":/images/app_sel/new_apps.png", ":/images/app_sel/desktop.png",
                           ":/images/app_sel/taskbar.png", ":/images/app_sel/wallpaper.png",
                           ":/images/tray/ti_viewers.png"};
    for (int i = 0; i < CurtainManager::FIXED_ENTRIES; ++i) {
        const QImage want = QImage(QString::fromLatin1(icons[i])).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A resource that failed to load would be a null image and could compare equal to an
        // entry's missing icon.
        ASSERT_FALSE(want.isNull()) << icons[i];
        // The pixmap is asked for at the size of the source image, so no scaling alters it, and
        // both sides are brought to one format before the comparison.
        const QImage got = manager->entry(i).icon.pixmap(want.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(got, want) << icons[i];
    }
}

TEST_F(CurtainManagerTest, aListenerIsRegisteredOnceAndRemovedListenersHearNothing)
{
    manager->reset();
    RecordingListener a(log, "A"), b(log, "B");
    manager->addListener(&a);
    // Neither the second registration nor the null pointer may start another replay, so
    // beginUpdate is counted once after all three calls.
    manager->addListener(&a);
    manager->addListener(nullptr);
    EXPECT_EQ(countOf(log, "A.beginUpdate"), 1);
    manager->addListener(&b);
    log.clear();

    manager->setEntryVisible(1, true);
    // The whole log is compared, so this also shows that entry 1 does not involve the producer: it
    // hears about entry 4 alone.
    EXPECT_EQ(log, (Log{"A.entryVisibilityChanged(1,1)", "B.entryVisibilityChanged(1,1)"}));

    manager->removeListener(&a);
    log.clear();
    manager->notifyDesktopChanged();
    EXPECT_EQ(log, (Log{"B.listChanged"}));
}

TEST_F(CurtainManagerTest, ownWindowsReachTheProducerBeforeAnyListener)
{
    manager->reset();
    RecordingListener a(log, "A"), b(log, "B");
    manager->addListener(&a);
    manager->addListener(&b);

    log.clear();
    manager->setEntryVisible(CurtainManager::OWN_WINDOWS, true);
    EXPECT_FALSE(manager->ownWindowsHidden());
    // Since producer and listeners write to one log, the comparison fixes the order between them:
    // by the time a listener hears of the change, the producer already works with it.
    EXPECT_EQ(log, (Log{"producer.setCaptureOption(1)", "A.entryVisibilityChanged(4,1)",
                        "B.entryVisibilityChanged(4,1)"}));

    log.clear();
    manager->setEntryVisible(CurtainManager::OWN_WINDOWS, false);
    EXPECT_TRUE(manager->ownWindowsHidden());
    EXPECT_EQ(log, (Log{"producer.setCaptureOption(0)", "A.entryVisibilityChanged(4,0)",
                        "B.entryVisibilityChanged(4,0)"}));

    log.clear();
    manager->setCurtainColor(0x336699);
    // 0x336699 is 3368601 in decimal, the form in which the log writes it.
    EXPECT_EQ(log, (Log{"producer.setCurtainColor(3368601)", "A.setCurtainColor(3368601)",
                        "B.setCurtainColor(3368601)"}));
}

TEST_F(CurtainManagerTest, indexesOutsideTheListChangeNothing)
{
    manager->reset();
    RecordingListener a(log, "A");
    manager->addListener(&a);
    log.clear();
    // With five entries the valid indexes are 0 to 4, so 5 is the first one past the end. Setting
    // such an index notifies nobody, and reading it gives an entry with an empty name.
    for (int index : {5, 6, -1}) {
        manager->setEntryVisible(index, true);
        EXPECT_EQ(manager->entry(index).name, QString());
    }
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(manager->entryCount(), 5) << "no enumerator on X11: the list stays at the five fixed entries";
}

// The reset follows the controller's option for our own windows, and entry 4 says the same as
// what the producer was told.
class CurtainManagerReset : public CurtainManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CurtainManagerReset, entryFourAgreesWithWhatTheProducerDoes)
{
    const bool hides = GetParam();
    controller.hides = hides;
    RecordingListener a(log, "A");
    // The first reset creates the entries before anyone listens. The second one is the one
    // examined, because the listener is registered by then and hears the list being cleared and
    // rebuilt.
    manager->reset();
    manager->addListener(&a);
    log.clear();
    manager->reset();

    EXPECT_TRUE(manager->isInitialized());
    EXPECT_EQ(manager->ownWindowsHidden(), hides);
    EXPECT_EQ(manager->entry(CurtainManager::OWN_WINDOWS).visible, !hides);
    ASSERT_GE(log.size(), 3u);
    // The producer is told first, with the opposite of the controller's option: hiding our windows
    // gives setCaptureOption(0).
    EXPECT_EQ(log[0], "producer.setCaptureOption(" + flag(!hides) + ")");
    EXPECT_EQ(log[1], "A.clearEntries");
    // Entries are first added with empty texts and named by the entryChanged calls that follow.
    // Four of them are unavailable; the fifth, our own windows, is available, and its visible flag
    // is 0 when the option hides them and 1 otherwise.
    EXPECT_EQ(countOf(log, "A.entryAdded(0,,,0,0)"), 4) << "texts come with the retranslation";
    EXPECT_EQ(countOf(log, "A.entryAdded(0,,," + flag(!hides) + ",1)"), 1);
    EXPECT_EQ(only(log, "A.entryChanged"),
              (Log{"A.entryChanged(0,New Applications)", "A.entryChanged(1,Desktop)",
                   "A.entryChanged(2,Taskbar & System Windows)", "A.entryChanged(3,Wallpaper)",
                   "A.entryChanged(4,Orvane)"}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(manager->entry(i).available) << i;
        EXPECT_FALSE(manager->entry(i).visible) << i;
    }
    EXPECT_TRUE(manager->entry(CurtainManager::OWN_WINDOWS).available);
}

INSTANTIATE_TEST_SUITE_P(Options, CurtainManagerReset, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // gtest makes this part of the test's name, so it has to be unique
                             // and free of spaces and punctuation.
                             return info.param ? "hidesOwnWindows" : "showsOwnWindows";
                         });

TEST_F(CurtainManagerTest, allVisibleFollowsWhatCanBeHidden)
{
    manager->updateCurtainState();
    EXPECT_FALSE(manager->allVisible()) << "nothing before the first reset";
    manager->reset();

    manager->hideAll();
    manager->updateCurtainState();
    EXPECT_FALSE(manager->allVisible());
    EXPECT_TRUE(manager->ownWindowsHidden());

    manager->showAll();
    // showAll() brings allVisible() up to date by itself. After hideAll() and setEntryVisible()
    // the test calls updateCurtainState() before it asks.
    EXPECT_TRUE(manager->allVisible());
    manager->updateCurtainState();
    EXPECT_TRUE(manager->allVisible());
    EXPECT_FALSE(manager->ownWindowsHidden());
    for (int i = 0; i < manager->entryCount(); ++i)
        EXPECT_TRUE(manager->entry(i).visible) << i;

    // Unticking what nothing hides is no curtain; unticking our windows is.
    manager->setEntryVisible(CurtainManager::DESKTOP, false);
    manager->updateCurtainState();
    EXPECT_TRUE(manager->allVisible());
    manager->setEntryVisible(CurtainManager::OWN_WINDOWS, false);
    manager->updateCurtainState();
    EXPECT_FALSE(manager->allVisible());
}

TEST_F(CurtainManagerTest, listenersMayCallBackAndRemoveListenersWhileNotified)
{
    manager->reset();
    RecordingListener a(log, "A"), b(log, "B"), late(log, "Late");
    // Runs inside the notification about entry 4. The nested setEntryVisible() notifies A and B
    // about entry 1 at once, and A's own callback for that returns at the index check, which keeps
    // it from recursing without end. Then B leaves, Late joins and gets its replay, and A removes
    // itself, all while the outer notification is still going through the listeners.
    a.onVisibility = [&](int index, bool visible) {
        if (index != CurtainManager::OWN_WINDOWS)
            return;
        // Back into the manager on the same thread, under its lock.
        manager->setEntryVisible(CurtainManager::DESKTOP, visible);
        manager->removeListener(&b);
        manager->addListener(&late);
        manager->removeListener(&a);
    };
    manager->addListener(&a);
    manager->addListener(&b);
    log.clear();

    manager->setEntryVisible(CurtainManager::OWN_WINDOWS, true);
    EXPECT_EQ(only(log, "A."), (Log{"A.entryVisibilityChanged(4,1)", "A.entryVisibilityChanged(1,1)"}));
    // B was still registered during the nested change, so it heard of entry 1. The outer round
    // reaches it only after its removal and must skip it.
    EXPECT_EQ(only(log, "B."), (Log{"B.entryVisibilityChanged(1,1)"})) << "removed before it heard of entry 4";
    EXPECT_EQ(countOf(log, "Late.beginUpdate"), 1);
    // The flag is stored before listeners are notified, so a listener that joins in the middle is
    // already shown entry 4 as visible.
    EXPECT_EQ(countOf(log, "Late.entryAdded(0,Orvane,Orvane,1,1)"), 1) << "the replay shows the stored flag";
    EXPECT_TRUE(manager->entry(CurtainManager::DESKTOP).visible);

    log.clear();
    manager->notifySelectionChanged();
    EXPECT_EQ(log, (Log{"Late.listChanged"}));
}

TEST_F(CurtainManagerTest, previewsFromAnotherThreadReachOnlyActiveListeners)
{
    manager->reset();
    RecordingListener active(log, "A"), idle(log, "I");
    active.active = true;
    manager->addListener(&active);
    manager->addListener(&idle);
    VideoFrame frame;
    const std::vector<int> pixels(32 * 4, 0x00123456);
    frame.setPixels(pixels.data(), 32, 4);
    log.clear();

    // Stands in for the thread that sends the screen: it works out the curtain state, then applies
    // it to a frame, which also delivers the preview. The null frame must pass without a preview.
    std::thread screenChannel([&] {
        manager->updateCurtainState();
        manager->applyToFrame(&frame);
        manager->applyToFrame(nullptr);
    });
    // The log has no lock of its own, so it is read after the other thread has ended.
    screenChannel.join();
    EXPECT_EQ(log, (Log{"A.showPreview"}));
    ASSERT_EQ(active.preview.width, 32);
    // 32 times 4 makes 128 pixels, so index 127 is the last one and shows that the whole frame
    // arrived.
    EXPECT_EQ(active.preview.pixels[127], 0x00123456);
}

// One timer tick in each situation: whether it captures, and where its frame goes.
struct TickCase {
    // The first five values describe the situation, the last one says whether a tick in it takes a
    // capture.
    const char* name;
    bool presenter;
    int state;
    int viewers;
    bool active;
    bool captures;
};

class CurtainManagerTick : public CurtainManagerTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(CurtainManagerTick, capturesOnlyWhenNoScreenChannelFeedsThePreview)
{
    const TickCase& c = GetParam();
    controller.presenter = c.presenter;
    controller.state = c.state;
    controller.viewers = c.viewers;
    manager->reset();
    // The manager fetches the number of viewers here and keeps it; a tick works with the kept
    // number and does not ask again.
    manager->updateViewerCount();
    RecordingListener listener(log, "A");
    listener.active = c.active;
    manager->addListener(&listener);
    log.clear();

    manager->onTimer();
    EXPECT_EQ(producer->captures, c.captures ? 1 : 0);
    // The overlays are drawn before the preview goes out, so listeners see them. The 0 is the size
    // of the region list, which is empty at that point.
    if (c.captures)
        EXPECT_EQ(log, (Log{"producer.captureScreen", "controller.drawFrameOverlays(0)", "A.showPreview"}));
    else
        EXPECT_EQ(log, Log{});
}

// A tick leaves the capturing to the screen channel when we present, at least one viewer is there
// and the session state is 1 or 6. State 3, no viewers or not presenting each bring the timer's
// capture back, provided some listener is active.
const TickCase kTicks[] = {
    {"presentingToAViewer", true, 1, 1, true, false},
    {"leavingWithAViewer", true, 6, 1, true, false},
    {"presentingToNobody", true, 1, 0, true, true},
    {"presentingOutsideASession", true, 3, 1, true, true},
    {"viewing", false, 1, 1, true, true},
    {"noActiveListener", false, 0, 0, false, false},
};
INSTANTIATE_TEST_SUITE_P(Ticks, CurtainManagerTick, ::testing::ValuesIn(kTicks),
                         [](const ::testing::TestParamInfo<TickCase>& info) { return info.param.name; });

TEST_F(CurtainManagerTest, timerCapturesResumeOnTheNextTickOnceTheLastViewerLeft)
{
    controller.presenter = true;
    controller.state = 1;
    controller.viewers = 1;
    manager->reset();
    manager->updateViewerCount();
    RecordingListener listener(log, "A");
    listener.active = true;
    manager->addListener(&listener);

    manager->onTimer();
    manager->onTimer();
    EXPECT_EQ(producer->captures, 0);

    controller.viewers = 0;
    // The controller already reports no viewers, but the manager still holds the 1 from its last
    // updateViewerCount(), so this tick takes no capture.
    manager->onTimer();
    EXPECT_EQ(producer->captures, 0) << "the count changes only when the panel list says so";
    manager->updateViewerCount();
    manager->onTimer();
    EXPECT_EQ(producer->captures, 1);
    EXPECT_EQ(listener.previews, 1);

    // With nobody to show a preview to, the tick does not capture, although the viewers are gone.
    listener.active = false;
    manager->onTimer();
    EXPECT_EQ(producer->captures, 1);

    // The timer itself drives the same tick.
    listener.active = true;
    manager->setTimerPeriod(1);
    // One capture has been taken so far, so reaching two needs at least one tick from the timer
    // itself.
    EXPECT_TRUE(processEventsUntil([&] { return producer->captures >= 2; }));
}

// Paused, the preview is the last frame again, with the overlays painted into a copy only.
struct PauseCase {
    // There are two pause flags, one in the presenter object and one in the controller. Which of
    // them counts depends on whether we present.
    const char* name;
    bool presenter;
    bool presenterPaused;
    bool viewerPaused;
    bool paused;
};

class CurtainManagerPause : public CurtainManagerTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(CurtainManagerPause, aPausedTickShowsTheLastFrameAndCapturesNothing)
{
    const PauseCase& c = GetParam();
    controller.presenter = c.presenter;
    manager->reset();
    RecordingListener listener(log, "A");
    listener.active = true;
    manager->addListener(&listener);
    // Neither flag is set yet, so this tick takes capture 1 and gives the paused tick a last frame
    // to show.
    manager->onTimer();
    ASSERT_EQ(producer->captures, 1);

    presenter->setPaused(c.presenterPaused);
    controller.viewerPaused = c.viewerPaused;
    manager->onTimer();
    // A paused tick leaves the count at 1 and repeats the stored frame. One that is not paused
    // takes capture 2.
    EXPECT_EQ(producer->captures, c.paused ? 1 : 2);
    ASSERT_EQ(listener.previews, 2);
    // Pixel 1 is used because the controller paints over pixel 0. Its value is the number of the
    // capture: 1 for the repeated frame, 2 for a new one.
    EXPECT_EQ(listener.preview.pixels[1], c.paused ? 1 : 2) << "which capture the preview shows";
    EXPECT_EQ(listener.preview.pixels[0], 0x00ABCDEF) << "the frame filter painted the preview";
    // The producer's pixel 0 still holds the capture number. Had the overlay been painted into
    // this frame, a paused tick would paint over it again and again.
    EXPECT_EQ(producer->m_frame.pixels[0], c.paused ? 1 : 2) << "but not the producer's frame";
}

// The second and fourth rows set the flag of the other role, which must have no effect.
const PauseCase kPauses[] = {
    {"presenterPaused", true, true, false, true},
    {"viewerFlagIgnoredWhilePresenting", true, false, true, false},
    {"viewerPaused", false, false, true, true},
    {"presenterFlagIgnoredWhileViewing", false, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Pauses, CurtainManagerPause, ::testing::ValuesIn(kPauses),
                         [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });


// A listener as the preview window is: it copies each frame, from whichever thread sends it.
class CopyingListener : public CurtainManager::EventListener {
public:
    bool isActive() override { return true; }
    void showPreview(const VideoFrame& frame) override
    {
        // The lock covers pixels, width and count together, so a reader on another thread does not
        // get the size of one frame with the pixels of another.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_pixels.assign(frame.pixels.data(), frame.pixels.data() + (size_t)frame.width * frame.height);
        m_width = frame.width;
        ++m_count;
    }
    int count()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_count;
    }
    // Returns a copy made under the lock. The width is optional and belongs to the same frame as
    // the pixels.
    std::vector<uint32_t> pixels(int* width = nullptr)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (width)
            *width = m_width;
        return std::vector<uint32_t>(m_pixels.begin(), m_pixels.end());
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_pixels;
    int m_width = 0;
    int m_count = 0;
};

// "" when equal, else the first differing pixel.
std::string firstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int width)
{
    // Different sizes are reported first, which keeps the loop from reading past the shorter
    // vector.
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
    // Just the low 24 bits are compared, since the top byte is not part of the colour. The result
    // is "x,y": with a width of 1024, index 1030 gives 6,1.
    for (size_t i = 0; i < got.size(); ++i)
        if ((got[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF))
            return std::to_string(i % width) + "," + std::to_string(i / width);
    return "";
}

using presenter_rig::kHeight;
using presenter_rig::kWidth;

// The manager over the real desktop monitor, not presenting: its timer's previews are the screen.
class CurtainManagerOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(kWidth, kHeight))) << guiDisplay().error();
        ASSERT_TRUE(scene.open(guiDisplay().name()));
        monitor.reset(new DesktopMonitor(&source));
        ASSERT_TRUE(monitor->initialize(true));
        // The painted pixel 0 would make each preview differ from the screen.
        controller.paints = false;
        manager.reset(new CurtainManager(monitor.get(), &controller, &controller, nullptr));
        // Stops the manager's timer, so each preview counted below comes from an explicit tick.
        manager->setTimerPeriod(0);
        manager->reset();
        manager->addListener(&listener);
    }
    void paint(int seed)
    {
        // The windows of the previous picture are destroyed first, so they neither pile up nor
        // show through.
        for (unsigned long window : windows)
            XDestroyWindow(scene.display(), window);
        windows.clear();
        // The seed changes the background colour, the stripes and the noise, so two seeds give
        // different pictures. The first window covers the whole screen and the others lie on top
        // of it.
        windows.push_back(scene.show(0, 0, kWidth, kHeight, XSession::flat(kWidth, kHeight, 0x00204060u + seed)));
        windows.push_back(scene.show(40, 30, 500, 300, XSession::stripes(500, 300, 0x00F0F0F0, 0x00101010, seed)));
        windows.push_back(scene.show(700, 500, 200, 150, XSession::noise(200, 150, seed)));
        // Lets the server finish drawing before the caller reads the screen or captures it.
        scene.sync();
    }

    Log log;
    FakeController controller{log};
    XSession scene;
    std::vector<unsigned long> windows;
    // Members are destroyed in reverse order: the manager goes before the listener and the monitor
    // it points to, and the monitor before its layout source.
    FixedScreenLayoutSource source{presenter_rig::oneScreen(kWidth, kHeight)};
    std::unique_ptr<DesktopMonitor> monitor;
    CopyingListener listener;
    std::unique_ptr<CurtainManager> manager;
};

TEST_F(CurtainManagerOnXvfb, previewsAreTheScreenAndPausedOnesKeepTheLastPicture)
{
    paint(1);
    // The expected picture is read straight from the server's root window, independent of the
    // monitor under test.
    const std::vector<uint32_t> first = scene.rootPixels(QRect(0, 0, kWidth, kHeight));
    manager->onTimer();
    int width = 0;
    EXPECT_EQ(firstDifference(listener.pixels(&width), first, kWidth), "");
    EXPECT_EQ(width, kWidth);

    paint(2);
    const std::vector<uint32_t> second = scene.rootPixels(QRect(0, 0, kWidth, kHeight));
    // If both pictures were equal, the paused check below could not tell a kept picture from a new
    // capture.
    ASSERT_NE(firstDifference(second, first, kWidth), "");
    controller.viewerPaused = true;
    manager->onTimer();
    EXPECT_EQ(listener.count(), 2);
    EXPECT_EQ(firstDifference(listener.pixels(), first, kWidth), "") << "paused: the last picture again";

    controller.viewerPaused = false;
    // Once the pause is over, the next tick captures again and catches up with the second picture.
    manager->onTimer();
    EXPECT_EQ(firstDifference(listener.pixels(), second, kWidth), "");
}

// With one of two monitors shared, our window is curtained where it lies in that monitor, in the
// picture's coordinates, and nowhere else.
TEST(CurtainManagerSharedMonitor, ourWindowIsCurtainedInThePicturesCoordinatesClippedToTheSharedMonitor)
{
    ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(kWidth, kHeight))) << guiDisplay().error();
    XSession scene;
    ASSERT_TRUE(scene.open(guiDisplay().name()));
    scene.show(0, 0, kWidth, kHeight, XSession::stripes(kWidth, kHeight, 0x00F0F0F0, 0x00101010, 5));
    scene.sync();
    ScreenLayout layout;
    layout.primary = 0;
    // Splits one display into two logical monitors side by side, the left half and the right half.
    layout.screens = {QRect(0, 0, kWidth / 2, kHeight), QRect(kWidth / 2, 0, kWidth / 2, kHeight)};
    FixedScreenLayoutSource source(layout);
    DesktopMonitor monitor(&source);
    ASSERT_TRUE(monitor.initialize(true));
    monitor.onCapturingChanged(2);
    monitor.onCapturingChanged(1);
    // The index counts from zero, so 1 is the right half, the one the expected picture is cut
    // from.
    ASSERT_EQ(monitor.capturedMonitor(), 1);

    Log log;
    FakeController controller(log);
    CurtainManager manager(&monitor, &controller, &controller, nullptr);
    manager.setTimerPeriod(0);
    // The controller hides our own windows by default, so this reset tells the monitor to curtain
    // them, and the next call gives it the colour.
    manager.reset();
    manager.setCurtainColor(0x336699);

    QWidget own;
    QPalette palette = own.palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0xC0, 0x40));
    own.setPalette(palette);
    own.setAutoFillBackground(true);
    // The window straddles the border: 140 of its 300 columns lie in the left monitor and 160 in
    // the shared one.
    const QRect placed(kWidth / 2 - 140, 300, 300, 200);
    own.setGeometry(placed);
    own.show();
    // Showing a widget takes effect later, through events. Its own green at the centre of the
    // window proves that it is on the screen before the expected picture is read.
    ASSERT_TRUE(processEventsUntil([&] {
        scene.sync();
        const std::vector<uint32_t> centre = scene.rootPixels(QRect(placed.center(), QSize(1, 1)));
        return !centre.empty() && (centre[0] & 0xFFFFFF) == 0x20C040u;
    }));

    const QRect shared = layout.screens[1];
    std::vector<uint32_t> want = scene.rootPixels(shared);
    // Clips the window to the shared monitor and moves it into the picture's coordinates: the 160
    // columns that start at kWidth / 2 become columns 0 to 159, while the rows keep their numbers.
    const QRect hidden = placed.intersected(shared).translated(-shared.topLeft());
    for (int y = hidden.top(); y <= hidden.bottom(); ++y)
        for (int x = hidden.left(); x <= hidden.right(); ++x)
            want[(size_t)y * shared.width() + x] = 0x336699u;
    VideoFrame copy;
    // No tick and no applyToFrame() runs here. The curtain in this capture comes from the monitor
    // itself, acting on the option and colour the manager passed to it.
    ASSERT_TRUE(monitor.copyFrame(monitor.captureScreen(nullptr, 100), copy));
    ASSERT_EQ(copy.width, shared.width());
    std::vector<uint32_t> got(copy.pixels.data(), copy.pixels.data() + (size_t)copy.width * copy.height);
    EXPECT_EQ(firstDifference(got, want, shared.width()), "");
}

// A window of our own on a desktop with a window manager, shared to a viewer in the fixture: what
// the viewer decodes, and what the preview shows, has the curtain over it exactly while entry 4
// is unticked.
struct OwnWindowCase {
    const char* name;
    // The value -1 stands for no chosen colour and is painted black.
    int curtain;  // as the panel sets it
    uint32_t painted;
};

class CurtainManagerOwnWindows : public ::testing::TestWithParam<OwnWindowCase> {
protected:
    // The controller's frame filter: the curtain's part of it.
    class FilterListener : public presenter_rig::PresenterListener {
    public:
        void onFilterScreen(VideoFrame* frame, Array<QRect>*) override
        {
            // The state has to be worked out before it is applied, so that a change of entry 4
            // between two frames takes effect in the next one. applyToFrame() also feeds the
            // preview listener, which is how previews arrive with the timer stopped.
            manager->updateCurtainState();
            manager->applyToFrame(frame);
        }
        CurtainManager* manager = nullptr;
    };

    void SetUp() override
    {
        TestDisplay::Options options = TestDisplay::Options::ofSize(kWidth, kHeight);
        // A window manager puts a frame around our window, which the curtain has to cover as well.
        options.windowManager = true;
        ASSERT_TRUE(guiApplication(options)) << guiDisplay().error();
        ASSERT_TRUE(scene.open(guiDisplay().name()));
        stripes = scene.show(40, 30, 500, 300, XSession::stripes(500, 300, 0x00F0F0F0, 0x00101010, 3));
        scene.sync();
        rig.reset(new presenter_rig::Rig);
        ASSERT_FALSE(rig->key.empty()) << rig->log.text();
        manager.reset(new CurtainManager(&rig->monitor, &controller, &controller, &rig->presenter));
        manager->setTimerPeriod(0);
        manager->reset();
        manager->addListener(&preview);
        // The filter uses this pointer without checking it, so it is set before the presenter can
        // call the filter.
        filter.manager = manager.get();
        rig->presenter.setEventListener(&filter);

        own.reset(new QWidget);
        own->setWindowTitle("curtained");
        QPalette palette = own->palette();
        palette.setColor(QPalette::Window, QColor(0x20, 0xC0, 0x40));
        own->setPalette(palette);
        own->setAutoFillBackground(true);
        own->setGeometry(700, 420, 320, 240);
        own->show();
        const unsigned long window = scene.findWindow("curtained");
        ASSERT_NE(window, 0u);
        const QRect client = scene.geometry(window);
        const QRect extents = scene.frameExtents(window);
        // The extents are four border widths packed in a QRect, with the right and bottom ones in
        // width and height. A left border of 1 moves the client's left edge from 700 to a frame
        // edge of 699.
        frame = client.adjusted(-extents.left(), -extents.top(), extents.width(), extents.height());
        ASSERT_TRUE(processEventsUntil([&] {
            scene.sync();
            const std::vector<uint32_t> centre = scene.rootPixels(QRect(client.center(), QSize(1, 1)));
            return !centre.empty() && (centre[0] & 0xFFFFFF) == 0x20C040u;
        })) << "our window never showed";
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed assertion, and then there may be no
        // rig yet. The filter is taken out first because it calls into the manager.
        if (rig)
            rig->presenter.setEventListener(nullptr);
        own.reset();
        rig.reset();
        manager.reset();
    }
    // The screen as the server has it, with the curtain painted where our window and its frame are.
    std::vector<uint32_t> desktop(bool curtained)
    {
        scene.sync();
        std::vector<uint32_t> pixels = scene.rootPixels(QRect(0, 0, kWidth, kHeight));
        // Clipping to the screen keeps the loops inside the pixel vector even if the frame reaches
        // past an edge.
        const QRect hidden = frame.intersected(QRect(0, 0, kWidth, kHeight));
        if (curtained)
            for (int y = hidden.top(); y <= hidden.bottom(); ++y)
                for (int x = hidden.left(); x <= hidden.right(); ++x)
                    pixels[(size_t)y * kWidth + x] = GetParam().painted;
        return pixels;
    }
    // A full picture as the viewer decodes it.
    std::string viewerDifference(presenter_rig::ScriptedViewer& viewer, int rid, const std::vector<uint32_t>& want)
    {
        // Asks for a picture and decodes the answer. The result is empty when it matches;
        // otherwise it describes the difference, or gives the rig's log if no picture came, so the
        // failed comparison explains itself.
        viewer.request(0xE2, rid);
        presenter_rig::ViewerPicture picture;
        if (picture.apply(viewer.answer()) != 1)
            return "no picture: " + rig->log.text();
        return picture.differenceFrom(want, kWidth, kHeight);
    }

    Log log;
    FakeController controller{log};
    XSession scene;
    unsigned long stripes = 0;
    std::unique_ptr<presenter_rig::Rig> rig;
    std::unique_ptr<CurtainManager> manager;
    CopyingListener preview;
    FilterListener filter;
    std::unique_ptr<QWidget> own;
    QRect frame;
};

TEST_P(CurtainManagerOwnWindows, viewersGetTheCurtainOverOurWindowOnlyWhileItIsHidden)
{
    manager->setCurtainColor(GetParam().curtain);
    ASSERT_TRUE(rig->attach()) << rig->log.text();
    auto viewer = rig->viewer();

    // The controller's default hides our windows, so the first picture is expected with the
    // curtain.
    ASSERT_TRUE(manager->ownWindowsHidden());
    const std::vector<uint32_t> curtained = desktop(true);
    // The request makes the presenter run the filter, and that fills the preview. The preview
    // checks therefore have to come after the viewer's picture, here and below.
    EXPECT_EQ(viewerDifference(*viewer, 1, curtained), "");
    EXPECT_EQ(firstDifference(preview.pixels(), curtained, kWidth), "") << "the preview shows what leaves";
    saveScreenGrab("screen-with-our-window");
    // The QImage below uses this buffer without copying it, so the vector has to live until the
    // image is saved.
    std::vector<uint32_t> sent = preview.pixels();
    QImage((const uchar*)sent.data(), kWidth, kHeight, QImage::Format_RGB32)
        .save(QString::fromStdString(TestEnvironment::artefactFolder() + "/what-viewers-get.png"));

    manager->setEntryVisible(CurtainManager::OWN_WINDOWS, true);
    const std::vector<uint32_t> shown = desktop(false);
    EXPECT_EQ(viewerDifference(*viewer, 2, shown), "");
    EXPECT_EQ(firstDifference(preview.pixels(), shown, kWidth), "");

    // Moved while hidden: the curtain goes with it.
    manager->setEntryVisible(CurtainManager::OWN_WINDOWS, false);
    // Remembers the old place of the frame, because the loop below overwrites the member with the
    // new one that desktop() then reads.
    const QRect before = frame;
    own->move(200, 500);
    ASSERT_TRUE(processEventsUntil([&] {
        const unsigned long window = scene.findWindow("curtained");
        const QRect extents = scene.frameExtents(window);
        frame = scene.geometry(window).adjusted(-extents.left(), -extents.top(), extents.width(), extents.height());
        // The curtain covers where the server and where the toolkit put the window: until the
        // toolkit has seen the move too, the old place is covered as well. The frame's left edge
        // alone cannot tell: before the move it stands at 699, already left of the client's 700.
        return frame.right() < before.left() && own->windowHandle()->frameGeometry().right() < before.left();
    }));
    // The expected picture has the curtain at the new place alone, so a curtain left behind at the
    // old one would show as a difference.
    EXPECT_EQ(viewerDifference(*viewer, 3, desktop(true)), "");
}

// Each row runs the whole sequence: hidden, shown, then hidden again and moved.
const OwnWindowCase kOwnWindows[] = {
    {"defaultBlack", -1, 0x000000u},
    {"chosenColour", 0x336699, 0x336699u},
};
INSTANTIATE_TEST_SUITE_P(Colours, CurtainManagerOwnWindows, ::testing::ValuesIn(kOwnWindows),
                         [](const ::testing::TestParamInfo<OwnWindowCase>& info) { return info.param.name; });

} // namespace
