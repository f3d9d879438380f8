// The viewer window under a real window manager (openbox): placement beside an anchor window,
// aspect-keeping resize, full screen from the maximise button, and the window notices.
#include "DockWindow.h"
#include "ViewerSupport.h"

#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct RecordingWindowEvents : ViewerDlg::IWindowEventsListener {
    std::vector<std::string> notices;
    void onWindowResized(int w, int h) override
    {
        notices.push_back("resized " + std::to_string(w) + "x" + std::to_string(h));
    }
    void onWindowMoved(int, int) override { notices.push_back("moved"); }
    void onWindowShown() override { notices.push_back("shown"); }
    void onWindowHidden() override { notices.push_back("hidden"); }
    bool has(const std::string& notice) const
    {
        return std::find(notices.begin(), notices.end(), notice) != notices.end();
    }
};

class ViewerUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestDisplay::Options options = TestDisplay::Options::ofSize(1920, 1080);
        options.windowManager = true;
        std::string error;
        ASSERT_TRUE(startViewerApplication(options, error)) << error;
        ASSERT_TRUE(dock.map(guiDisplay().name(), 1920, 1080, 40));
        ASSERT_TRUE(processEventsUntil(
            [] { return QGuiApplication::primaryScreen()->availableGeometry() == QRect(0, 0, 1920, 1040); }))
            << "work area " << QGuiApplication::primaryScreen()->availableGeometry().height();
        window.reset(new ViewerDlg);
        window->setCommunicator(&side);
        window->setWindowEventsListener(&notices);
        window->setTitle("Viewer under test");
    }
    void TearDown() override
    {
        side.inSession = false;
        window.reset();
    }

    // Shown, framed and settled by the window manager: its decorations can be measured, and the
    // server's geometry is Qt's (requests made while openbox is still taking the window over
    // may be lost).
    void showFramed(QWidget* w)
    {
        w->show();
        ASSERT_TRUE(processEventsUntil([&] {
            return w->windowHandle() && w->windowHandle()->isExposed() && w->frameGeometry() != w->geometry();
        })) << "no frame from the window manager";
        settledOnServer(w);
    }

    // Waits until the server has the geometry Qt has: a drag or a maximise starts from there.
    void settledOnServer(QWidget* w)
    {
        XSession x;
        ASSERT_TRUE(x.open(guiDisplay().name()));
        const unsigned long id = x.findWindow(w->windowTitle().toStdString());
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(processEventsUntil([&] { return x.geometry(id) == w->geometry(); }))
            << "the server and Qt disagree on the window's place";
        settle();
    }

    void picture(int width, int height)
    {
        window->onFrameSizeChanged(width, height);
        settle();
    }

    QSize decorations()
    {
        return window->frameGeometry().size() - window->size();
    }

    RecordingViewerSide side;
    RecordingWindowEvents notices;
    DockWindow dock;
    std::unique_ptr<ViewerDlg> window;
};

}  // namespace

TEST_F(ViewerUnderOpenbox, placesTheAnchorAtOneSideAndTheViewerBesideIt)
{
    QWidget anchor;
    anchor.setWindowTitle("Main window stand-in");
    anchor.resize(300, 500);
    anchor.move(400, 200);
    showFramed(&anchor);
    showFramed(window.get());
    const QRect anchorFrame = anchor.frameGeometry();
    const QSize measured = decorations();
    EXPECT_GT(measured.height(), 0) << "openbox puts a title bar on the window";

    picture(1024, 768);
    window->requestReposition(&anchor);
    const ViewerPlacement expected =
        ViewerPlacement::place(QRect(0, 0, 1920, 1040), anchorFrame, measured, QSize(1024, 768));
    ASSERT_TRUE(processEventsUntil([&] {
        return window->pos() == expected.windowPosition && window->size() == QSize(1024, 768) &&
               anchor.pos() == expected.anchorPosition;
    })) << "viewer at " << window->pos().x() << "," << window->pos().y() << " anchor at " << anchor.pos().x();
    EXPECT_EQ(anchor.pos().x(), 0);
    EXPECT_FALSE(window->stretchMode());
    saveScreenGrab("placed");

    // X agrees: the client area starts below the frame's top-left by the decorations.
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    const unsigned long id = x.findWindow("Viewer under test");
    ASSERT_NE(id, 0u);
    // Qt takes its own requests at once; the server follows once the window manager has agreed.
    QRect client;
    EXPECT_TRUE(processEventsUntil([&] {
        client = x.geometry(id);
        return client.size() == QSize(1024, 768) && client.topLeft() == window->geometry().topLeft();
    })) << client.width() << "x" << client.height() << " at " << client.x() << "," << client.y();
}

TEST_F(ViewerUnderOpenbox, beforeTheFirstPictureTheClientAreaIsEmptyAndTheModeStays)
{
    showFramed(window.get());
    const bool mode = window->stretchMode();
    window->requestReposition(nullptr);
    settle();
    EXPECT_EQ(window->stretchMode(), mode);
    // The first picture places it for real.
    picture(1024, 768);
    ASSERT_TRUE(processEventsUntil([&] { return window->size() == QSize(1024, 768); }));
    EXPECT_FALSE(window->stretchMode());
}

TEST_F(ViewerUnderOpenbox, maximisingGivesFullScreenAndRestoreBringsTheNormalGeometryBack)
{
    showFramed(window.get());
    picture(1024, 768);
    ASSERT_TRUE(processEventsUntil([&] { return window->size() == QSize(1024, 768); }));
    settledOnServer(window.get());
    const QPoint normalPos = window->pos();
    const QSize normalSize = window->size();

    window->showMaximized();
    ASSERT_TRUE(processEventsUntil([&] { return window->isFullScreen() && window->width() == 1920; }));
    ASSERT_TRUE(processEventsUntil([&] { return window->header()->isVisible(); })) << "header 100 ms after entry";
    EXPECT_EQ(window->header()->geometry(), QRect(480, 0, 960, 24));
    ASSERT_TRUE(processEventsUntil([&] { return window->header()->state() == FullScreenHeader::SHOWN; }));
    settle();
    saveScreenGrab("full-screen");

    window->onHeaderButton(2);
    ASSERT_TRUE(processEventsUntil([&] {
        // openbox restores its own remembered place while ours is on the way and now and then
        // ends a few pixels off: the size must be exact, the place close.
        return !window->isFullScreen() && window->size() == normalSize &&
               (window->pos() - normalPos).manhattanLength() <= 12;
    })) << window->width() << "x" << window->height() << " at " << window->x() << "," << window->y() << ", not "
        << normalPos.x() << "," << normalPos.y();
    EXPECT_FALSE(window->header()->isVisible());
}

// The header's 100 ms timer can fire before the window manager's full-screen size arrives (a
// loaded machine): the header shown then must follow the resize that comes after.
TEST_F(ViewerUnderOpenbox, aHeaderShownBeforeTheFullScreenSizeArrivesFollowsIt)
{
    showFramed(window.get());
    picture(1024, 768);
    ASSERT_TRUE(processEventsUntil([&] { return window->size() == QSize(1024, 768); }));
    settledOnServer(window.get());

    window->showFullScreen();
    ASSERT_TRUE(window->isFullScreen());
    ASSERT_EQ(window->width(), 1024);
    window->header()->onShowHeader();
    ASSERT_TRUE(processEventsUntil([&] { return window->width() == 1920; }));
    EXPECT_EQ(window->header()->geometry(), QRect(480, 0, 960, 24));
}

TEST_F(ViewerUnderOpenbox, aStretchedViewKeepsItsAspectWhileResized)
{
    showFramed(window.get());
    picture(2560, 1440);
    ASSERT_TRUE(processEventsUntil([&] { return window->stretchMode() && window->width() > 1000; }));
    settledOnServer(window.get());
    const int w = window->width() - 200;
    window->resize(w, window->height());
    // Narrower: the shrink follows the larger ratio, so the height comes down with it.
    ASSERT_TRUE(processEventsUntil([&] {
        return std::abs(window->height() - (int)std::floor(window->width() * 1440.0f / 2560.0f + 0.5f)) <= 1 &&
               window->width() <= w + 1;
    })) << window->width() << "x" << window->height();
    saveScreenGrab("narrower");
}

TEST_F(ViewerUnderOpenbox, savingAndRestoringTheNormalGeometryKeepsTheSize)
{
    showFramed(window.get());
    picture(800, 600);
    ASSERT_TRUE(processEventsUntil([&] { return window->size() == QSize(800, 600); }));
    settle();
    const QPoint pos = window->pos();
    for (int i = 0; i < 5; ++i) {
        window->saveNormalGeometry();
        window->restoreNormalGeometry();
        settle();
    }
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_EQ(window->pos(), pos);
}

TEST_F(ViewerUnderOpenbox, windowEventsReachTheListener)
{
    showFramed(window.get());
    EXPECT_TRUE(notices.has("shown"));
    picture(800, 600);
    bool firstResize = false;
    for (const std::string& n : notices.notices)
        firstResize = firstResize || n.rfind("resized ", 0) == 0;
    EXPECT_TRUE(firstResize) << "the first resize from 0 x 0";

    notices.notices.clear();
    window->move(window->x() + 30, window->y() + 20);
    EXPECT_TRUE(processEventsUntil([&] { return notices.has("moved"); }));

    notices.notices.clear();
    window->showMinimized();
    ASSERT_TRUE(processEventsUntil([&] { return notices.has("hidden"); }));
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    window->showNormal();
    EXPECT_TRUE(processEventsUntil([&] { return notices.has("shown"); }));
}

TEST_F(ViewerUnderOpenbox, closingDuringASessionAsksAndTheWindowStays)
{
    showFramed(window.get());
    window->close();
    settle();
    EXPECT_EQ(side.closeRequests.load(), 1);
    EXPECT_TRUE(window->isVisible());

    side.inSession = false;
    window->close();
    settle();
    EXPECT_EQ(side.closeRequests.load(), 1);
    EXPECT_TRUE(window->isVisible()) << "only the controller hides the window";
}
