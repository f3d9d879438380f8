// The shared-screen preview window on real screens: its size and corner on the common screen
// sizes and on a second monitor, the preview it makes of a frame, the pause sign, dragging and
// drops.
#include "tests/ui/PreviewTestTools.h"
#include "tests/ui/UiTest.h"

#include "tests/harness/XSession.h"
#include "ui/mainwindow/BackMonitorDialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <memory>
#include <thread>

namespace {

struct Placement {
    int screenWidth, screenHeight;
    QRect window;
};

class BackMonitorPlacement : public testing::TestWithParam<Placement> {};

TEST_P(BackMonitorPlacement, sitsInTheBottomRightCornerWithTheScreensAspect)
{
    const Placement p = GetParam();
    REQUIRE_UI(TestDisplay::Options::ofSize(p.screenWidth, p.screenHeight));
    QWidget parent;
    BackMonitorDialog dialog(&parent);
    EXPECT_FALSE(dialog.isShown());
    EXPECT_EQ(dialog.geometry(), p.window);
    dialog.show();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    const unsigned long id = dialog.winId();
    EXPECT_TRUE(processEventsUntil([&] { return x.geometry(id) == p.window; })) << "X has it at "
        << x.geometry(id).x() << "," << x.geometry(id).y() << " " << x.geometry(id).width() << "x"
        << x.geometry(id).height();

    // A frame of the screen's own aspect keeps the window as it is.
    VideoFrame frame;
    fillBlocks(frame, p.screenWidth, p.screenHeight);
    dialog.showPreview(frame);
    ASSERT_TRUE(processEventsUntil([&] { return !dialog.preview().isNull(); }));
    EXPECT_EQ(dialog.geometry(), p.window);
    EXPECT_EQ(dialog.preview().size(), p.window.size() - QSize(2, 2));
    saveGrab(&dialog, "back_monitor");
}

INSTANTIATE_TEST_SUITE_P(Screens, BackMonitorPlacement,
                         testing::Values(Placement{1280, 1024, QRect(1079, 863, 200, 160)},
                                         Placement{1920, 1080, QRect(1619, 910, 300, 169)}),
                         [](const testing::TestParamInfo<Placement>& info) {
                             return std::to_string(info.param.screenWidth) + "x"
                                 + std::to_string(info.param.screenHeight);
                         });

TEST(BackMonitorDialog, adaptedSizeFollowsTheAspectAndKeepsAMatchingOne)
{
    struct {
        int w, h;
        QSize current, wanted;
    } cases[] = {
        {1280, 1024, QSize(200, 160), QSize(200, 160)},   // ratio 125 already
        {1920, 1080, QSize(200, 160), QSize(300, 169)},   // 30000 / 177
        {1920, 1080, QSize(300, 169), QSize(300, 169)},
        {1920, 1080, QSize(354, 200), QSize(354, 200)},   // ratio 177 already
        {1280, 1024, QSize(300, 169), QSize(200, 160)},
        {0, 1080, QSize(300, 169), QSize(300, 169)},
        {10, 5000, QSize(300, 169), QSize(300, 169)},     // ratio 0: nothing to divide by
    };
    for (auto& c : cases)
        EXPECT_EQ(BackMonitorDialog::adaptedSize(c.w, c.h, c.current), c.wanted) << c.w << "x" << c.h;
}

// The window lives on the second monitor, whose area starts at x 1280: a new aspect keeps it
// inside that monitor instead of placing it by the first monitor's width.
TEST(BackMonitorDialog, staysOnTheSecondMonitorWhenTheAspectChanges)
{
    REQUIRE_UI(uiDisplay(false, false, {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}));
    QScreen* second = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        for (QScreen* s : QGuiApplication::screens())
            if (s->geometry().x() == 1280)
                second = s;
        return second != nullptr;
    })) << "the display has no second monitor";
    QWidget parent;
    BackMonitorDialog dialog(&parent);
    const QRect area = second->availableGeometry();
    dialog.move(area.right() - dialog.width(), area.bottom() - dialog.height());
    dialog.show();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
    const QSize size = dialog.adaptSize(1920, 1080);
    EXPECT_EQ(size, QSize(300, 169));
    EXPECT_TRUE(area.contains(dialog.frameGeometry())) << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
    // The same corner as on the first monitor: one pixel short of the area's last column and row.
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(area.right() - 300, area.bottom() - 169));
}

TEST(BackMonitorDialog, previewIsTheFrameHalvedAndScaledAndDrawnInsideTheBox)
{
    REQUIRE_UI(uiDisplay());
    QWidget parent;
    BackMonitorDialog dialog(&parent);
    dialog.show();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    // A frame of another aspect: the window takes 1920x1080's size, and the frame is halved
    // twice (1920 to 480) before it is scaled to 298 x 167.
    VideoFrame frame;
    fillBlocks(frame, 1920, 1080);
    dialog.showPreview(frame);
    ASSERT_TRUE(processEventsUntil([&] { return !dialog.preview().isNull(); }));
    // A shown window's new size reaches the toolkit with the server's answer, late on a loaded
    // machine.
    EXPECT_TRUE(processEventsUntil([&] { return dialog.size() == QSize(300, 169); }))
        << dialog.width() << "x" << dialog.height();
    const QImage reference =
        frameImage(frame).scaled(QSize(298, 167), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(differingShare(dialog.preview().toImage(), reference), 0.1);

    // On screen, at (1, 1) inside the one-pixel box (opacity 0.99 changes no pixel under Xvfb).
    const QRect onScreen = dialog.geometry();
    ASSERT_TRUE(processEventsUntil([&] {
        const QImage shown = x.grab(onScreen.adjusted(1, 1, -1, -1));
        return differingShare(shown.convertToFormat(QImage::Format_RGB32), reference) < 0.1;
    })) << saveScreenGrab("back_monitor_screen");
    saveGrab(&dialog, "back_monitor_preview");
}

TEST(BackMonitorDialog, aScalingThreadWaitsForTheGuiAndKeepsOnePictureInFlight)
{
    REQUIRE_UI(uiDisplay());
    QWidget parent;
    BackMonitorDialog dialog(&parent);
    dialog.show();
    VideoFrame frame;
    fillBlocks(frame, 1280, 1024);
    std::thread producer([&] {
        for (int i = 0; i < 50; ++i)
            dialog.showPreview(frame);
    });
    producer.join();
    // Nothing reached the window on the producer's thread, and one picture waits.
    EXPECT_TRUE(dialog.preview().isNull());
    EXPECT_TRUE(dialog.isPreviewPending());
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_FALSE(dialog.preview().isNull());
    EXPECT_FALSE(dialog.isPreviewPending());
    // Only the one was queued: nothing more is waiting.
    dialog.showPreview(frame);
    EXPECT_TRUE(dialog.isPreviewPending());
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_FALSE(dialog.isPreviewPending());
}

TEST(BackMonitorDialog, pauseSignIsPaintedOncePerPicture)
{
    REQUIRE_UI(uiDisplay());
    QWidget parent;
    BackMonitorDialog dialog(&parent);
    dialog.paintPauseSign();
    EXPECT_FALSE(dialog.isPauseSignShown()) << "nothing to paint on";
    VideoFrame frame;
    frame.pixels.setSize(1280 * 1024);
    frame.width = 1280;
    frame.height = 1024;
    frame.fill(0xffffff);
    dialog.showPreview(frame);
    QCoreApplication::sendPostedEvents(&dialog);
    ASSERT_FALSE(dialog.preview().isNull());
    dialog.paintPauseSign();
    EXPECT_TRUE(dialog.isPauseSignShown());
    const QImage once = dialog.preview().toImage();
    EXPECT_NE(once.pixel(2, 2), 0xffffffffu) << "the sign darkens the picture";
    dialog.paintPauseSign();
    EXPECT_EQ(dialog.preview().toImage(), once) << "a second notice changed the picture";
    // Without a pause the next picture comes clean.
    dialog.showPreview(frame);
    QCoreApplication::sendPostedEvents(&dialog);
    EXPECT_FALSE(dialog.isPauseSignShown());
    EXPECT_EQ(dialog.preview().toImage().pixel(2, 2), 0xffffffffu);
}

TEST(BackMonitorDialog, dropsHandOverLocalFilesAndRefuseText)
{
    REQUIRE_UI(uiDisplay());
    QWidget parent;
    BackMonitorDialog dialog(&parent);
    QStringList received;
    int handOvers = 0;
    dialog.setFileSinkForTests([&](const QStringList& paths) {
        received = paths;
        ++handOvers;
    });
    QTemporaryDir folder;
    const QString a = folder.filePath("a.txt"), b = folder.filePath("b b.bin");

    QMimeData text;
    text.setText("just text");
    QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &enterText);
    EXPECT_FALSE(enterText.isAccepted());
    QDropEvent dropText(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &dropText);
    EXPECT_EQ(handOvers, 0);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(a), QUrl("http://example.invalid/x"), QUrl::fromLocalFile(b)});
    QDragEnterEvent enterFiles(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &enterFiles);
    EXPECT_TRUE(enterFiles.isAccepted());
    QDropEvent dropFiles(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &dropFiles);
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(received, QStringList({a, b})) << "local files in the order given, the web address left out";

    // Without the seam and without a controller the files are ignored.
    dialog.setFileSinkForTests(nullptr);
    QCoreApplication::sendEvent(&dialog, &dropFiles);
    EXPECT_EQ(handOvers, 1);
}

TEST(BackMonitorDialog, dragsAtHalfOpacity)
{
    REQUIRE_UI(uiDisplay());
    QWidget parent;
    BackMonitorDialog dialog(&parent);
    dialog.show();
    ASSERT_TRUE(processEventsUntil([&] { return dialog.isVisible(); }));
    const QPoint start = dialog.geometry().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &press);
    EXPECT_TRUE(dialog.isDragging());
    EXPECT_NEAR(dialog.windowOpacity(), 0.5, 0.005);
    const QPoint to = start - QPoint(400, 300);
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), QPointF(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &move);
    EXPECT_LT(dialog.x(), 1079 - 300);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &release);
    EXPECT_FALSE(dialog.isDragging());
    EXPECT_NEAR(dialog.windowOpacity(), 0.99, 0.005);
}

} // namespace
