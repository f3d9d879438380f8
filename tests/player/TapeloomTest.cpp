#include "player/Tapeloom.h"

#include "player/ControlBar.h"
#include "player/IndexBuilder.h"
#include "player/DrawingScene.h"
#include "tests/harness/TestDisplay.h"
#include "tests/player/PlayerHarness.h"
#include "tests/player/Recordings.h"

#include <gtest/gtest.h>

#include <QGraphicsProxyWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <cstdio>

#include <filesystem>
#include <fstream>

using namespace Recordings;

namespace {

// A real window on a private X server with openbox managing it. The application can be made
// once per process and ctest runs each test in its own, so these tests run only when selected
// alone.
class TapeloomWindow : public ::testing::Test {
protected:
    void start(const std::string& screen)
    {
        if (QCoreApplication::instance() || ::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
            GTEST_SKIP() << "needs a process of its own (ctest gives it one)";
        // The harness's display: openbox gets a HOME of its own and the server never resets, so a
        // loaded machine cannot leave the application a display that is going away.
        TestDisplay::Options options;
        ASSERT_EQ(std::sscanf(screen.c_str(), "%dx%dx%d", &options.width, &options.height, &options.depth), 3);
        options.windowManager = true;
        ASSERT_TRUE(xdisplay.start(options)) << xdisplay.error();
        display = xdisplay.name();
        qputenv("DISPLAY", display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        testApplication();
        QCoreApplication::setOrganizationName("Delvarosquinta");
        QCoreApplication::setApplicationName("Tapeloom");
        window = new Tapeloom();
        window->show();
        // Exposure can lag under load; the tests wait for what they need themselves.
        waitFor([&] { return window->isVisible() && window->windowHandle()->isExposed(); });
    }
    void TearDown() override
    {
        if (window) {
            window->close();
            delete window;
        }
    }
    // Saved beside the test program for looking at.
    void screenshot(const std::string& name)
    {
        QCoreApplication::processEvents();
        waitFor([] { return false; }, 300);
        std::filesystem::create_directories("screenshots");
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString("screenshots/" + name + ".png"));
    }
    std::string recording(const std::vector<std::string>& options, const std::string& name = "r.vq4")
    {
        std::string p = dir.path() + "/" + name;
        EXPECT_TRUE(write(p, options));
        return p;
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    TestDisplay xdisplay;
    std::string display;
    TemporaryDirectory dir;
    Tapeloom* window = nullptr;
    BoxAnswerer* boxes = nullptr;
};

TEST_F(TapeloomWindow, startsEmptyCentredWithTheDesktopAspect)
{
    start("1280x800x24");
    const QRect a = available();
    EXPECT_EQ(window->windowTitle(), "Tapeloom");
    EXPECT_EQ(window->width(), 446);
    EXPECT_EQ(window->height(), a.height() * 446 / a.width());
    EXPECT_EQ(window->geometry().x(), (a.width() - 446) / 2);
    EXPECT_EQ(window->geometry().y(), (a.height() - window->height()) / 2);
    // A double click before any recording does nothing.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window->viewport(), &click);
    EXPECT_FALSE(window->isFullScreenView());
    screenshot("empty-window");
}

struct FitCase {
    const char* name;
    const char* screen;
    int width, height;
    bool stretched;
};

class TapeloomFit : public TapeloomWindow, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TapeloomFit, opensFromTheCommandLineAndFitsThePicture)
{
    start(GetParam().screen);
    BoxAnswerer answer;
    answer.queue(QMessageBox::Cancel);
    const std::string p = recording({"--width", std::to_string(GetParam().width), "--height",
                                     std::to_string(GetParam().height), "--updates", "6", "--chunks", "1"});
    window->openCommandLineFile({"Tapeloom", QString::fromStdString(p)});
    EXPECT_EQ(window->player().status(), PLAYER_PLAYING);
    EXPECT_EQ(window->windowTitle(), "Tapeloom - r.vq4");
    EXPECT_EQ(window->controlBar()->ui.m_lblSessionID->text(), "Session ID: 123-456-789");
    ASSERT_TRUE(waitFor([&] { return window->isStretched() == GetParam().stretched; }));
    const QRect a = available();
    const int dw = window->frameGeometry().width() - window->width();
    const int dh = window->frameGeometry().height() - window->height();
    if (!GetParam().stretched) {
        ASSERT_TRUE(waitFor([&] { return window->size() == QSize(GetParam().width, GetParam().height); }));
    } else if ((double)GetParam().width / GetParam().height > (double)a.width() / a.height()) {
        // The frame's size may not be known yet when the window is fitted.
        ASSERT_TRUE(waitFor([&] { return window->width() >= a.width() - dw && window->width() <= a.width(); }))
            << window->width();
        EXPECT_LT(window->height(), a.height() - dh);
    } else {
        ASSERT_TRUE(waitFor([&] { return window->height() >= a.height() - dh && window->height() <= a.height(); }))
            << window->height();
        EXPECT_LT(window->width(), a.width() - dw);
    }
    screenshot(std::string("fit-") + GetParam().name);
    EXPECT_TRUE(waitFor([&] { return window->player().status() == PLAYER_IDLE; }));
    screenshot(std::string("fit-") + GetParam().name + "-end");
    // "last_path" went to this run's configuration folder and nowhere else.
    std::ifstream conf(std::string(qgetenv("XDG_CONFIG_HOME").constData()) + "/Delvarosquinta/Tapeloom.conf");
    std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("last_path=" + dir.path() + "/"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Screens, TapeloomFit,
                         ::testing::Values(FitCase{"actualSize", "1280x800x24", 320, 200, false},
                                           FitCase{"stretchedToTheWidth", "800x600x24", 1200, 400, true},
                                           FitCase{"stretchedToTheHeight", "800x600x24", 400, 900, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TapeloomWindow, refusesBrokenFilesWithAClearBoxAndStaysUsable)
{
    start("1024x768x24");
    BoxAnswerer answer;
    const std::string wrong = dir.path() + "/a.txt";
    writeBytes(wrong, {1, 2, 3});
    window->openCommandLineFile({"Tapeloom", QString::fromStdString(wrong)});
    ASSERT_TRUE(waitFor([&] { return answer.sawText("This is invalid file."); }));
    const std::string unfinished = recording({"--magic", "0"}, "u.vq4");
    window->openCommandLineFile({"Tapeloom", QString::fromStdString(unfinished)});
    EXPECT_TRUE(answer.sawText("The file is in invalid format. This is not a valid recorded session:\n" +
                               QString::fromStdString(unfinished)));
    const std::string missing = dir.path() + "/gone.vq4";
    window->openCommandLineFile({"Tapeloom", QString::fromStdString(missing)});
    EXPECT_TRUE(answer.sawText("Unable to open the file:\n" + QString::fromStdString(missing)));
    // Cut short in the middle: plays, then says so and returns to Idle.
    answer.queue(QMessageBox::Cancel);
    const std::string cut = recording({"--updates", "8", "--cut", "30"}, "cut.vq4");
    window->openCommandLineFile({"Tapeloom", QString::fromStdString(cut)});
    ASSERT_TRUE(waitFor([&] { return answer.sawText("Error Reading file"); }));
    EXPECT_TRUE(waitFor([&] { return window->player().status() == PLAYER_IDLE; }));
    EXPECT_EQ(window->windowTitle(), "Tapeloom - cut.vq4");
    screenshot("broken-file-after");
}

TEST_F(TapeloomWindow, dropWithAnIndexPlaysAtOnceAndWithoutOneAsks)
{
    start("1024x768x24");
    BoxAnswerer answer;
    const std::string p = recording({"--updates", "25"});
    {
        IndexBuilder builder;
        ASSERT_TRUE(builder.build(QString::fromStdString(p), 10000));
    }
    auto drop = [&](const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->viewport(), &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->viewport(), &event);
    };
    drop(p);
    EXPECT_TRUE(answer.boxes.empty());
    ASSERT_TRUE(waitFor([&] { return window->player().status() == PLAYER_PLAYING; }))
        << window->player().status() << " " << window->player().indexLoaded() << " " << window->playAfterOpen() << " "
        << window->player().path().toStdString();
    const std::string other = recording({"--updates", "5"}, "other.vq4");
    answer.queue(QMessageBox::Cancel);
    drop(other);
    ASSERT_EQ(answer.boxes.size(), 1u);
    EXPECT_EQ(answer.boxes[0].title, "Index missing");
}

TEST_F(TapeloomWindow, controlBarSeeksByClickFadesAndShowsSpeedsAndTimes)
{
    start("1024x768x24");
    ControlBar* bar = window->controlBar();
    EXPECT_EQ(bar->geometry().size(), QSize(446, 94));
    EXPECT_EQ(bar->ui.m_progressBar->geometry(), QRect(60, 43, 328, 13));
    EXPECT_EQ(ControlBar::progressBarStyle(false).toStdString(),
              "QProgressBar {border: none;border-image: none;background: url(':/images/green_inactive.png') top left "
              "repeat-x;}QProgressBar::chunk {background: url(':/images/green_active.png') top left no-repeat;width: "
              "3px;}");
    EXPECT_EQ(ControlBar::progressBarStyle(true).toStdString(),
              "QProgressBar {border: none;border-image: none;background: url(':/images/red_inactive.png') top left "
              "repeat-x;}QProgressBar::chunk {background: url(':/images/red_active.png') top left no-repeat;width: "
              "3px;}");
    const char* speeds[] = {"2x", "3x", "4x", "5x", "6x", "7x", "8x", "9x", "10x", "11x", "12x",
                            "13x", "14x", "15x", "16x", "17x", "18x", "19x", "20x", "20x"};
    for (const char* s : speeds) {
        window->onBtnIncSpeedClicked();
        EXPECT_EQ(bar->ui.m_lblSpeed->text(), s);
    }
    for (int i = 0; i < 19; ++i)
        window->onBtnDecSpeedClicked();
    EXPECT_EQ(bar->ui.m_lblSpeed->text(), "1x");
    window->onBtnDecSpeedClicked();
    EXPECT_EQ(bar->ui.m_lblSpeed->text(), "1/2x");
    window->onBtnDecSpeedClicked();
    EXPECT_EQ(window->speed(), -2);
    window->onBtnIncSpeedClicked();
    EXPECT_EQ(bar->ui.m_lblSpeed->text(), "1x");

    EXPECT_EQ(Tapeloom::formatTime(360000).toStdString(), "100:00:00");
    EXPECT_EQ(Tapeloom::formatTime(3725).toStdString(), "01:02:05");
    EXPECT_EQ(Tapeloom::formatSessionId("123456789").toStdString(), "123-456-789");
    EXPECT_EQ(Tapeloom::formatSessionId("12345").toStdString(), "12345");

    // Clicks at both ends of the bar seek to 0 and to the maximum.
    BoxAnswerer answer;
    answer.queue(QMessageBox::No);
    const std::string p = recording({"--updates", "30"});
    ASSERT_TRUE(window->player().openFile(QString::fromStdString(p)));
    bar->setDuration(29);
    std::vector<qint64> targets;
    QObject::connect(&window->player(), &FilePlayer::playerStatusChanged, [&](int st) {
        if (st == PLAYER_SEEKING)
            targets.push_back(window->player().seekTarget());
    });
    for (int x : {0, bar->ui.m_progressBar->width() - 1}) {
        const size_t before = targets.size();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 5), QPointF(x, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(bar->ui.m_progressBar, &press);
        ASSERT_TRUE(waitFor([&] { return targets.size() > before; }));
        EXPECT_EQ(targets.back(), x == 0 ? 0 : 29000);
        window->player().stop();
        ASSERT_TRUE(waitFor([&] { return window->player().status() == PLAYER_IDLE; }));
    }

    // Leaving fades out after the (shortened) hide delay at 0.025 a tick, entering fades back in.
    bar->setHideDelay(10);
    QEvent leave(QEvent::HoverLeave);
    QCoreApplication::sendEvent(bar, &leave);
    ASSERT_TRUE(waitFor([&] { return bar->fading(); }));
    ASSERT_TRUE(waitFor([&] { return bar->opacity() < 0.6; }));
    screenshot("bar-fading-out");
    ASSERT_TRUE(waitFor([&] { return bar->opacity() == 0.0; }));
    screenshot("bar-hidden");
    QEvent enter(QEvent::HoverEnter);
    QCoreApplication::sendEvent(bar, &enter);
    ASSERT_TRUE(waitFor([&] { return bar->opacity() == 1.0 && !bar->fading(); }));
    screenshot("bar-shown");
}

TEST_F(TapeloomWindow, maximisingGoesToFullScreenAndStaysThere)
{
    start("1024x768x24");
    window->showMaximized();
    ASSERT_TRUE(waitFor([&] { return window->isFullScreenView() && window->isFullScreen(); }));
    waitFor([] { return false; }, 1000);
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), QGuiApplication::primaryScreen()->geometry());
    screenshot("maximised-full-screen");
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    EXPECT_FALSE(window->isFullScreenView());
}

TEST_F(TapeloomWindow, keysStepZoomAndSwitchFullScreenOnlyAsTheirModifiersSay)
{
    start("1024x768x24");
    BoxAnswerer answer;
    answer.queue(QMessageBox::No);
    const std::string p = recording({"--updates", "40", "--width", "320", "--height", "200"});
    ASSERT_TRUE(window->player().openFile(QString::fromStdString(p)));
    window->player().play();
    ASSERT_TRUE(waitFor([&] { return window->player().status() == PLAYER_PLAYING; }));
    window->player().pause();
    ASSERT_TRUE(waitFor([&] { return window->player().status() == PLAYER_PAUSED; }));
    window->player().requestSeek(20, SEEK_ABSOLUTE);
    ASSERT_TRUE(waitFor([&] { return window->player().status() == PLAYER_PAUSED; }));

    auto key = [&](int k, bool ctrl) {
        if (ctrl) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
            QCoreApplication::sendEvent(window, &press);
        }
        QKeyEvent press(QEvent::KeyPress, k, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        if (ctrl) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
            QCoreApplication::sendEvent(window, &release);
        }
    };
    const struct {
        int key;
        bool ctrl;
        int64_t step;
    } steps[] = {{Qt::Key_Left, false, -2000}, {Qt::Key_Right, false, 2000}, {Qt::Key_Left, true, -10000},
                 {Qt::Key_Right, true, 10000}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.key) + (s.ctrl ? " with Ctrl" : ""));
        const int64_t before = window->player().currentRecordTime();
        key(s.key, s.ctrl);
        EXPECT_EQ(window->player().seekTarget(), std::max<int64_t>(0, before + s.step));
        ASSERT_TRUE(waitFor([&] { return window->player().status() == PLAYER_PAUSED; }));
        EXPECT_FALSE(window->ctrlHeld());
    }

    const bool stretched = window->isStretched();
    key(Qt::Key_F11, false);
    EXPECT_EQ(window->isStretched(), stretched);
    key(Qt::Key_F11, true);
    EXPECT_NE(window->isStretched(), stretched);
    key(Qt::Key_F12, false);
    EXPECT_FALSE(window->isFullScreenView());
    key(Qt::Key_F12, true);
    EXPECT_TRUE(window->isFullScreenView());
    ASSERT_TRUE(waitFor([&] { return window->isFullScreen(); }));
    screenshot("keys-full-screen");
    // Escape leaves full screen first, and only then stops.
    key(Qt::Key_Escape, false);
    EXPECT_FALSE(window->isFullScreenView());
    EXPECT_EQ(window->player().status(), PLAYER_PAUSED);
    key(Qt::Key_Escape, false);
    EXPECT_EQ(window->player().status(), PLAYER_IDLE);
}

} // namespace
