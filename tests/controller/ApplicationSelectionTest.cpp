// The application-selection panel in the real main window with the controller's curtain manager:
// who gets it, the preview's size and pixels, the pause sign, and the hand-over of the manager's
// notifications to the GUI thread.
#include "ClientApplication.h"
#include "RecordingEventHandler.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/ControllerEventQueue.h"
#include "controller/Dlv.h"
#include "controller/ProviderEventListener.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/session/ServiceFixture.h"
#include "tests/ui/PreviewTestTools.h"
#include "ui/mainwindow/BackMonitorDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/panels/ApplicationSelectionPanel.h"
#include "ui/panels/ApplicationSelectionWidget.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <memory>
#include <thread>

namespace {

Dlv& dlv()
{
    return clientApplication().controller();
}

// Every test gets a main window of its own, but the controller, its curtain manager and the
// application object are shared by the whole process. Whatever SetUp or a test changes in them has
// to be put back in TearDown, or the next test starts from the wrong role, mode or settings.
class ApplicationSelection : public testing::Test {
protected:
    void SetUp() override
    {
        // Remembered before the swap, so that TearDown can hand the controller its former window
        // again.
        before = static_cast<MainWindow*>(dlv().mainWindow());
        window = std::make_unique<MainWindow>();
        window->createPanels();
        dlv().setMainWindow(window.get());
        window->show();
        // Looked up only after createPanels has run and the controller knows the new window.
        panel = ApplicationSelectionPanel::find();
        ASSERT_NE(nullptr, panel);
        saved = dlv().sessionSettings();
        // Only the test's frames: the manager's timer would hand over captures of its own.
        dlv().curtainManager().setTimerPeriod(0);
    }

    void TearDown() override
    {
        dlv().curtainManager().setTimerPeriod(CurtainManager::TIMER_MS);
        // The panel is null if SetUp stopped at its assertion; TearDown runs even then.
        if (panel)
            panel->close();
        Application::instance()->setSessionMode(NO_SESSION);
        dlv().setRolesForTests(false, false);
        dlv().providerCommunicator().setPaused(false);
        dlv().sessionSettings() = saved;
        // The controller must let go of the test's window before reset destroys it, or it would
        // keep a dangling pointer.
        dlv().setMainWindow(before);
        window.reset();
    }

    // Sets up the three conditions the panel depends on: the feature, the presenter role and a
    // running session. The first argument of setRolesForTests is the presenter, the second the
    // viewer.
    void presentWithFeature(bool feature)
    {
        dlv().sessionSettings().userFeatures().setApplicationSelection(feature);
        dlv().setRolesForTests(true, false);
        Application::instance()->setSessionMode(PRESENTING);
    }

    // Returns null if the panel has no widget after opening, so callers assert on the result
    // before using it. The wait for visibility does not itself fail the test.
    ApplicationSelectionWidget* openWidget()
    {
        presentWithFeature(true);
        panel->open();
        ApplicationSelectionWidget* widget = panel->selectionWidget();
        if (widget)
            processEventsUntil([&] { return widget->isVisible(); });
        return widget;
    }

    // The frame goes through the controller's curtain manager, and its picture through event 117.
    bool deliver(ApplicationSelectionWidget* widget, VideoFrame& frame)
    {
        // The cache key identifies a pixmap's contents, so a changed key tells a new picture from
        // the one already on show, even if both look alike. This local hides the fixture's member
        // of the same name.
        const qint64 before = widget->previewLabel()->pixmap().cacheKey();
        dlv().curtainManager().applyToFrame(&frame);
        // Besides the new key the pending mark has to be gone: while a picture is still waiting,
        // the next frame would not produce another. The result is false if this does not happen in
        // time.
        return processEventsUntil([&] {
            const QPixmap shown = widget->previewLabel()->pixmap();
            return !shown.isNull() && shown.cacheKey() != before && !widget->isPreviewPending();
        });
    }

    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> window;
    ApplicationSelectionPanel* panel = nullptr;
    SessionSettings saved;
};

TEST_F(ApplicationSelection, onlyAPresenterWithTheFeatureGetsThePanel)
{
    // The role decides, not the mode: a presenter is allowed in PRESENTING and in VIEWING alike,
    // but not without a session or without the feature. A viewer is refused even with the feature
    // on.
    struct {
        int mode;
        bool presenter, viewer, feature, allowed;
    } cases[] = {
        {NO_SESSION, true, false, true, false},
        {PRESENTING, true, false, true, true},
        {VIEWING, true, false, true, true},
        {PRESENTING, true, false, false, false},
        {VIEWING, false, true, true, false},
    };
    for (auto& c : cases) {
        dlv().sessionSettings().userFeatures().setApplicationSelection(c.feature);
        dlv().setRolesForTests(c.presenter, c.viewer);
        Application::instance()->setSessionMode(c.mode);
        EXPECT_EQ(panel->isAllowed(), c.allowed) << c.mode << c.presenter << c.feature;
        EXPECT_EQ(panel->isEnabled(), c.allowed);
    }
    EXPECT_EQ(panel->panelId(), 11);
    EXPECT_EQ(panel->title(), "Back Monitor");
    // Not allowed: the opening is refused.
    dlv().setRolesForTests(false, true);
    EXPECT_FALSE(panel->prepareOpen());
    EXPECT_FALSE(panel->isOpen());
}

TEST_F(ApplicationSelection, previewKeepsThePrimaryScreensAspect)
{
    // The width stays at 230 and the height is 230 * h / w, rounded down: 1280 x 800 gives 143.75
    // and so 143, 1024 x 768 gives 172.5 and so 172. A width of 0 must yield height 0 instead of a
    // division by zero.
    struct {
        int w, h, previewHeight;
    } cases[] = {{1920, 1080, 129}, {1280, 1024, 184}, {1280, 800, 143}, {1024, 768, 172}, {0, 5, 0}};
    for (auto& c : cases)
        EXPECT_EQ(ApplicationSelectionWidget::fitPreviewRect(c.w, c.h), QSize(230, c.previewHeight)) << c.w;

    ApplicationSelectionWidget* widget = openWidget();
    ASSERT_NE(nullptr, widget);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const int height = ApplicationSelectionWidget::fitPreviewRect(screen.width(), screen.height()).height();
    EXPECT_EQ(widget->previewHeight(), height);
    // The label starts 29 pixels down and 6 remain below it, which makes the 35 added to the
    // preview's height.
    EXPECT_EQ(widget->height(), 35 + height);
    EXPECT_EQ(widget->previewLabel()->geometry(), QRect(10, 29, 230, height));
    EXPECT_TRUE(widget->titleBar()->isVisible());
    EXPECT_FALSE(widget->applicationList()->isVisible());
    EXPECT_FALSE(widget->colorButton()->isVisible());
}

TEST_F(ApplicationSelection, framesOfTheCapturedScreenFillThePreviewAndItsHeightFollows)
{
    ApplicationSelectionWidget* widget = openWidget();
    ASSERT_NE(nullptr, widget);
    XSession x;
    ASSERT_TRUE(x.open(qgetenv("DISPLAY").toStdString()));
    // The screen as captured, with a known picture on it so that the check sees real content.
    VideoFrame blocks;
    fillBlocks(blocks, 640, 400);
    // Copies the 640 x 400 picture into the pixel type that show takes.
    std::vector<uint32_t> pixels(blocks.pixels.data(), blocks.pixels.data() + 640 * 400);
    const unsigned long shownBlocks = x.show(0, 0, 640, 400, pixels);
    x.sync();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QImage grabbed = x.grab(QRect(QPoint(0, 0), screen)).convertToFormat(QImage::Format_RGB32);
    // The window with the blocks may go only after the grab, which is what carries its picture
    // into the frame.
    x.destroy(shownBlocks);
    VideoFrame frame;
    frame.pixels.setSize(screen.width() * screen.height());
    frame.width = screen.width();
    frame.height = screen.height();
    for (int y = 0; y < frame.height; ++y)
        for (int i = 0; i < frame.width; ++i)
            frame.pixels[y * frame.width + i] = int(grabbed.pixel(i, y) & 0xffffff);

    ASSERT_TRUE(deliver(widget, frame));
    const QSize target = ApplicationSelectionWidget::fitPreviewRect(screen.width(), screen.height());
    const QImage preview = widget->previewLabel()->pixmap().toImage();
    EXPECT_EQ(preview.size(), target);
    // The aspect ratio can be ignored here because the target already has the screen's
    // proportions, give or take the rounding. Up to a tenth of the picture may differ from this
    // reference.
    const QImage reference = grabbed.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(differingShare(preview, reference), 0.1);
    saveGrab(window.get(), "application_selection_panel");

    // A wider frame gives a lower preview: the widget and the main window shrink by the difference.
    const int widgetBefore = widget->height();
    const int windowBefore = window->height();
    VideoFrame wide;
    fillBlocks(wide, 1920, 1080);
    ASSERT_TRUE(deliver(widget, wide));
    // Negative when the preview gets lower: on a 1280 x 800 screen it is 129 - 143 = -14, so
    // widget and window must each lose 14 pixels. On a 16:9 screen it is 0 and the heights stay as
    // they were.
    const int difference = 129 - target.height();
    EXPECT_EQ(widget->previewHeight(), 129);
    EXPECT_EQ(widget->height(), widgetBefore + difference);
    // The widget has its new height as soon as the picture is in, but the main window follows
    // through the event loop and has to be waited for.
    EXPECT_TRUE(processEventsUntil([&] { return window->height() == windowBefore + difference; }))
        << window->height() << " instead of " << windowBefore + difference;
    const QImage wideReference =
        frameImage(wide).scaled(QSize(230, 129), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(differingShare(widget->previewLabel()->pixmap().toImage(), wideReference), 0.1);
}

TEST_F(ApplicationSelection, pauseSignIsPaintedOncePerPicture)
{
    ApplicationSelectionWidget* widget = openWidget();
    ASSERT_NE(nullptr, widget);
    VideoFrame frame;
    frame.pixels.setSize(1280 * 800);
    frame.width = 1280;
    frame.height = 800;
    // An all-white frame makes the sign detectable by one pixel: anything but opaque white at (3,
    // 3) must come from the sign.
    frame.fill(0xffffff);
    ASSERT_TRUE(deliver(widget, frame));
    EXPECT_FALSE(widget->isPausePainted());
    dlv().providerCommunicator().setPaused(true);
    // No new frame is delivered here, so the sign has to go onto the picture already on show.
    dlv().repaintPauseSigns();
    EXPECT_TRUE(widget->isPausePainted());
    const QImage once = widget->previewLabel()->pixmap().toImage();
    EXPECT_NE(once.pixel(3, 3), 0xffffffffu);
    // A second repaint must leave the image identical pixel by pixel. The painted mark belongs to
    // the current picture, and the next one delivered starts without it.
    dlv().repaintPauseSigns();
    EXPECT_EQ(widget->previewLabel()->pixmap().toImage(), once) << "the sign went on twice";
    // The next picture while paused carries it again; after the pause it comes clean.
    ASSERT_TRUE(deliver(widget, frame));
    EXPECT_TRUE(widget->isPausePainted());
    EXPECT_NE(widget->previewLabel()->pixmap().toImage().pixel(3, 3), 0xffffffffu);
    dlv().providerCommunicator().setPaused(false);
    ASSERT_TRUE(deliver(widget, frame));
    EXPECT_FALSE(widget->isPausePainted());
    EXPECT_EQ(widget->previewLabel()->pixmap().toImage().pixel(3, 3), 0xffffffffu);
}

TEST_F(ApplicationSelection, aFastProducerKeepsOnePictureWaiting)
{
    ApplicationSelectionWidget* widget = openWidget();
    ASSERT_NE(nullptr, widget);
    RecordingEventHandler recorder;
    ControllerEventQueue tap(recorder);
    // With the tap in place the controller's events collect in this local queue, so the test
    // decides when a picture reaches the widget.
    dlv().setEventTapForTests(&tap);
    VideoFrame frame;
    fillBlocks(frame, 640, 400);
    std::thread producer([&] {
        for (int i = 0; i < 40; ++i)
            dlv().curtainManager().applyToFrame(&frame);
    });
    // Joined before anything is taken from the queue, so all 40 frames arrive while the first
    // picture is still waiting. Only that first one may have made an event.
    producer.join();
    // The tap is a local object and has to be taken out of the controller before it goes out of
    // scope.
    dlv().setEventTapForTests(nullptr);
    int previews = 0;
    while (ControllerEvent* event = tap.takeEvent()) {
        if (event->type == EVENT_PREVIEW_FRAME) {
            ++previews;
            // takeObject passes the image to the caller, so the unique_ptr deletes it here, while
            // the event itself goes back through releaseEvent.
            std::unique_ptr<QImage> image(static_cast<QImage*>(event->takeObject()));
            // Handing the picture over is what ends the waiting state checked below; until then
            // further frames are passed over.
            widget->updatePreview(QPixmap::fromImage(*image));
        }
        tap.releaseEvent(event);
    }
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(widget->isPreviewPending());
}

TEST_F(ApplicationSelection, notificationsFromTheScreenThreadReachTheListOnTheGuiThread)
{
    ApplicationSelectionWidget* widget = openWidget();
    ASSERT_NE(nullptr, widget);
    QTreeWidget* list = widget->applicationList();
    // The rows also arrive through the event loop, so the count is stable only once it matches the
    // manager's entries.
    ASSERT_TRUE(processEventsUntil([&] { return list->topLevelItemCount() == dlv().curtainManager().entryCount(); }));
    const int fixed = list->topLevelItemCount();
    std::thread screenChannel([&] {
        // The later calls name the new entry by its index, which is the old row count because
        // counting starts at 0. They work only if the addition is carried out first, so the test
        // also proves that the order of the calls survives the change of thread.
        widget->entryAdded(77, "editor", "an editor", QIcon(), true, true);
        widget->entryVisibilityChanged(fixed, false);
        widget->entryChanged(fixed, "editor 2", "", QIcon());
        widget->setCurtainColor(0x123456);
    });
    screenChannel.join();
    // The join has finished but this thread has not run its event loop since, so any change seen
    // here would have been made directly by the other thread.
    EXPECT_EQ(list->topLevelItemCount(), fixed) << "the list was changed on the screen channel's thread";
    ASSERT_TRUE(processEventsUntil([&] { return list->topLevelItemCount() == fixed + 1; }));
    // The new row is expected after at most five others: with three rows before it, it is at index
    // 3, with seven at index 5.
    QTreeWidgetItem* added = list->topLevelItem(fixed > 4 ? 5 : fixed);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(added->text(1), "editor 2");
    EXPECT_EQ(added->checkState(0), Qt::Unchecked);
    // The entry's id travels with the row in column 0, next to the tick, while the visible name is
    // in column 1.
    EXPECT_EQ(added->data(0, Qt::UserRole).toULongLong(), 77u);
    EXPECT_EQ(dlv().curtainColor(), QColor(0x12, 0x34, 0x56));

    // Rows the manager cannot hide carry no tick, only the reason.
    for (int i = 0; i < fixed; ++i) {
        const CurtainManager::Entry entry = dlv().curtainManager().entry(i);
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (entry.available)
            continue;
        EXPECT_FALSE(row->flags() & Qt::ItemIsUserCheckable) << i;
        EXPECT_FALSE(row->flags() & Qt::ItemIsEnabled) << i;
        // An unchecked state would still draw an empty box. Only the absence of a value leaves the
        // box out.
        EXPECT_FALSE(row->data(0, Qt::CheckStateRole).isValid()) << i;
        EXPECT_TRUE(row->text(1).contains(CurtainManager::unavailableReason())) << i;
    }
    // Out of range: nothing.
    widget->entryRemoved(99);
    widget->entryVisibilityChanged(-1, true);
    // Nothing is supposed to happen, so there is no condition to wait for. Delivering the widget's
    // posted events makes sure both calls have had their chance to change the list.
    QCoreApplication::sendPostedEvents(widget);
    EXPECT_EQ(list->topLevelItemCount(), fixed + 1);
}

TEST_F(ApplicationSelection, showingAgainKeepsTheChosenCurtainColour)
{
    ApplicationSelectionWidget* widget = openWidget();
    ASSERT_NE(nullptr, widget);
    dlv().curtainManager().setCurtainColor(0x336699);
    // The colour is set in the manager and reaches the controller through the widget's
    // notification, so it has to arrive before the panel is closed.
    ASSERT_TRUE(processEventsUntil([&] { return dlv().curtainColor() == QColor(0x33, 0x66, 0x99); }));
    panel->close();
    ASSERT_TRUE(processEventsUntil([&] { return !widget->isVisible(); }));
    panel->open();
    ASSERT_TRUE(processEventsUntil([&] { return widget->isVisible(); }));
    // Lets the notifications caused by the reopening come through before the colour is compared;
    // without this the check could pass simply because they were still queued.
    QCoreApplication::sendPostedEvents(widget);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlv().curtainColor(), QColor(0x33, 0x66, 0x99)) << "the replay's -1 took over";
    EXPECT_TRUE(widget->colorButton()->styleSheet().contains("#336699")) << widget->colorButton()->styleSheet().toStdString();
    // Showing twice registers once: one frame gives one picture.
    widget->show();
    RecordingEventHandler recorder;
    ControllerEventQueue tap(recorder);
    dlv().setEventTapForTests(&tap);
    VideoFrame frame;
    fillBlocks(frame, 64, 40);
    dlv().curtainManager().applyToFrame(&frame);
    dlv().setEventTapForTests(nullptr);
    int previews = 0;
    while (ControllerEvent* event = tap.takeEvent()) {
        // The comparison counts as 0 or 1. Other kinds of event may be in the queue too and only
        // have to be released.
        previews += event->type == EVENT_PREVIEW_FRAME;
        tap.releaseEvent(event);
    }
    EXPECT_EQ(previews, 1);
}

// The preview window listens to the controller's curtain manager exactly while the toggle shows
// it, and the end of the session hides it.
TEST_F(ApplicationSelection, backMonitorTakesTheCurtainManagersFramesOnlyWhileShown)
{
    // The controller makes the window in init.
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    BackMonitorDialog* monitor = dlv().backMonitor();
    ASSERT_NE(nullptr, monitor);
    ASSERT_FALSE(monitor->isShown());
    dlv().setRolesForTests(true, false);
    VideoFrame frame;
    fillBlocks(frame, 1280, 800);
    dlv().curtainManager().applyToFrame(&frame);
    // Gives a wrongly posted picture the chance to arrive, so that the empty preview means the
    // window was not listening.
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitor->preview().isNull()) << "a hidden window got a picture";

    dlv().toggleBackMonitor();
    ASSERT_TRUE(processEventsUntil([&] { return monitor->isShown(); }));
    dlv().curtainManager().applyToFrame(&frame);
    ASSERT_TRUE(processEventsUntil([&] { return !monitor->preview().isNull(); }));
    // The preview fills the window except for one pixel on each side, hence 2 less in width and in
    // height.
    const QSize inner = monitor->size() - QSize(2, 2);
    EXPECT_EQ(monitor->preview().size(), inner);
    const QImage reference = frameImage(frame).scaled(inner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(differingShare(monitor->preview().toImage(), reference), 0.1);
    saveGrab(monitor, "back_monitor_from_curtain");

    dlv().toggleBackMonitor();
    EXPECT_FALSE(monitor->isShown());
    // Hiding keeps the last picture, so an unchanged cache key shows that the next frame did not
    // get in.
    const qint64 shown = monitor->preview().cacheKey();
    dlv().curtainManager().applyToFrame(&frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor->preview().cacheKey(), shown) << "still a listener after the toggle hid it";

    dlv().toggleBackMonitor();
    ASSERT_TRUE(processEventsUntil([&] { return monitor->isShown(); }));
    // The second way to hide the window. It has to stop the listening just as the toggle does, so
    // the same frame is tried again.
    dlv().hideBackMonitor();
    EXPECT_FALSE(monitor->isShown());
    dlv().curtainManager().applyToFrame(&frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor->preview().cacheKey(), shown);
}

// The screen channel's notice that a paused status went out repaints the preview's pause sign,
// on the GUI thread.
TEST_F(ApplicationSelection, aPausedStatusSentRepaintsThePreviewsPauseSign)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    BackMonitorDialog* monitor = dlv().backMonitor();
    ASSERT_NE(nullptr, monitor);
    // Only the notice may paint the sign: no timer picture comes in between.
    dlv().curtainManager().setTimerPeriod(0);
    dlv().setRolesForTests(true, false);
    dlv().toggleBackMonitor();
    ASSERT_TRUE(processEventsUntil([&] { return monitor->isShown(); }));
    VideoFrame frame;
    fillBlocks(frame, 1280, 800);
    dlv().curtainManager().applyToFrame(&frame);
    ASSERT_TRUE(processEventsUntil([&] { return !monitor->preview().isNull(); }));
    // Ensures that the sign seen at the end comes from the notice and was not already there with
    // the first picture.
    ASSERT_FALSE(monitor->isPauseSignShown());

    ProviderEventListener listener;
    // The notice is raised from a thread of its own, as the screen channel does it. The test does
    // not set the paused state, so the notice alone has to bring the sign.
    std::thread channel([&] { listener.onPausedScreenSent(); });
    channel.join();
    // The GUI thread has not processed events since the notice, so the sign may appear only in the
    // wait that follows.
    EXPECT_FALSE(monitor->isPauseSignShown()) << "painted on the channel's thread";
    EXPECT_TRUE(processEventsUntil([&] { return monitor->isPauseSignShown(); }));
    dlv().hideBackMonitor();
}

} // namespace
