#include "player/Tapeloom.h"

#include "player/ControlBar.h"
#include "player/IndexBuilder.h"
#include "player/DrawingScene.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/XSession.h"
#include "tests/player/PlayerHarness.h"
#include "tests/player/Recordings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <cmath>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace Recordings;

namespace {

// A real window on a private X server with openbox managing it. The application can be made
// once per process and ctest runs each test in its own, so these tests run only when selected
// alone.
class TapeloomWindow : public ::testing::Test {
protected:
    // A skip here, unlike one in start(), ends the test before its body.
    void SetUp() override
    {
        if (QCoreApplication::instance() || ::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
            GTEST_SKIP() << "needs a process of its own (ctest gives it one)";
    }
    // beforeEvents runs right after the window is shown, before any event is processed, as
    // main opens the command line's recording. Called through ASSERT_NO_FATAL_FAILURE: the test
    // cannot go on without the window.
    void start(const std::string& screen, const std::function<void()>& beforeEvents = {}, bool tray = false)
    {
        // The harness's display: openbox gets a HOME of its own and the server never resets, so a
        // loaded machine cannot leave the application a display that is going away.
        TestDisplay::Options options;
        ASSERT_EQ(std::sscanf(screen.c_str(), "%dx%dx%d", &options.width, &options.height, &options.depth), 3);
        options.windowManager = true;
        options.tray = tray;
        options.trayReservesItsStrip = tray;
        ASSERT_TRUE(xdisplay.start(options)) << xdisplay.error();
        display = xdisplay.name();
        qputenv("DISPLAY", display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
        testApplication();
        QCoreApplication::setOrganizationName("Delvarosquinta");
        QCoreApplication::setApplicationName("Tapeloom");
        window = new Tapeloom();
        window->show();
        if (beforeEvents)
            beforeEvents();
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
        // The window's tests compare no picture with the truth.
        EXPECT_TRUE(write(p, options, false));
        return p;
    }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    void drop(const std::string& path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->viewport(), &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->viewport(), &event);
    }

    TestDisplay xdisplay;
    std::string display;
    TemporaryDirectory dir;
    Tapeloom* window = nullptr;
    BoxAnswerer* boxes = nullptr;
};

TEST_F(TapeloomWindow, startsEmptyCentredWithTheDesktopAspect)
{
    ASSERT_NO_FATAL_FAILURE(start("1280x800x24"));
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
    ASSERT_NO_FATAL_FAILURE(start(GetParam().screen));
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

class TapeloomOnADesktop : public TapeloomWindow, public ::testing::WithParamInterface<FitCase> {};

// A desktop with a panel (the tray) along its top: the whole window, frame included, lies within
// the area the panel leaves, from the first picture on and after leaving full screen.
TEST_P(TapeloomOnADesktop, keepsTheWholeWindowInTheAvailableArea)
{
    std::unique_ptr<BoxAnswerer> answer;
    const std::string p = recording({"--width", std::to_string(GetParam().width), "--height",
                                     std::to_string(GetParam().height), "--updates", "30", "--chunks", "1"});
    // Opened as main opens it: before the window manager has framed the window.
    ASSERT_NO_FATAL_FAILURE(start(GetParam().screen, [&] {
        answer = std::make_unique<BoxAnswerer>();
        answer->queue(QMessageBox::Cancel);
        window->openCommandLineFile({"Tapeloom", QString::fromStdString(p)});
    }, true));
    ASSERT_TRUE(waitFor([&] { return available().top() == 24; })) << "the tray reserves no strip";
    const QRect a = available();
    auto inside = [&] {
        const QRect frame = window->frameGeometry();
        return frame.width() > window->width() && a.contains(frame);
    };
    ASSERT_TRUE(waitFor([&] { return window->isStretched() == GetParam().stretched && inside(); }))
        << "frame " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " in " << a.x() << ","
        << a.y() << " " << a.width() << "x" << a.height();
    screenshot(std::string("desktop-") + GetParam().name);
    // The bar's bottom row is on the screen.
    ControlBar* bar = window->controlBar();
    const QPoint timeBottom = window->viewport()->mapToGlobal(window->mapFromScene(
        window->scene()->controlBarProxy()->mapToScene(bar->ui.m_lblTime->geometry().bottomRight())));
    EXPECT_TRUE(a.contains(timeBottom)) << timeBottom.x() << "," << timeBottom.y();
    window->onBtnFullScreenClicked();
    ASSERT_TRUE(waitFor([&] { return window->isFullScreen(); }));
    window->onBtnFullScreenClicked();
    EXPECT_TRUE(waitFor([&] { return !window->isFullScreen() && inside(); }))
        << "frame " << window->frameGeometry().y() << " " << window->frameGeometry().height();
    screenshot(std::string("desktop-") + GetParam().name + "-after-full-screen");
}

INSTANTIATE_TEST_SUITE_P(Screens, TapeloomOnADesktop,
                         ::testing::Values(FitCase{"pictureOfTheScreensSize", "1920x1080x24", 1920, 1080, true},
                                           FitCase{"widePicture", "1920x1080x24", 2400, 900, true},
                                           FitCase{"tallPicture", "1920x1080x24", 800, 1200, true},
                                           FitCase{"pictureThatFits", "1920x1080x24", 1280, 720, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TapeloomWindow, refusesBrokenFilesWithAClearBoxAndStaysUsable)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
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
    EXPECT_TRUE(answer.sawText("Unable to open the file:\n" + QString::fromStdString(missing) +
                               "\nNo such file or directory"));
    // Cut short in the middle of a record: says so at once, then plays up to the cut and stops
    // there as it said, with nothing more to say.
    answer.queue(QMessageBox::Cancel);
    const std::string cut = recording({"--updates", "8", "--cut", "30"}, "cut.vq4");
    window->openCommandLineFile({"Tapeloom", QString::fromStdString(cut)});
    EXPECT_TRUE(answer.sawText("The recording ends early, at 00:00:07 of its 00:00:07: the rest of the file is "
                               "missing or damaged, so playback stops there.\n" +
                               QString::fromStdString(cut)));
    const size_t seen = answer.boxes.size();
    ASSERT_TRUE(waitFor([&] {
        return window->player().status() == PLAYER_IDLE && window->scene()->overlayText() == "The End";
    })) << window->player().status() << " " << window->scene()->overlayText().toStdString();
    EXPECT_EQ(answer.boxes.size(), seen) << answer.boxes.back().text.toStdString();
    EXPECT_EQ(window->windowTitle(), "Tapeloom - cut.vq4");
    screenshot("broken-file-after");
}

// Cut short and indexed at the question: one message, the useful one, even while the index is
// built behind it; the index holds what comes before the cut, and playback stops there.
TEST_F(TapeloomWindow, aCutRecordingIndexedSaysSoOnceAndStopsAtTheCut)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
    BoxAnswerer answer;
    answer.queue(QMessageBox::Yes);
    answer.beforeAnswer = [&](QMessageBox* box) {
        if (!box->text().startsWith("The recording ends early"))
            return true;
        // Once the build behind the box has ended (a failed one would put its own box over this
        // one) and the box is on the screen (painted as its exposure was handled), its picture.
        if (window->player().status() == PLAYER_INDEXING || !box->windowHandle() ||
            !box->windowHandle()->isExposed())
            return false;
        std::filesystem::create_directories("screenshots");
        QGuiApplication::primaryScreen()->grabWindow(0).save("screenshots/cut-recording-message.png");
        return true;
    };
    const std::string cut = recording({"--updates", "25", "--cut", "30"}, "cut.vq4");
    window->openCommandLineFile({"Tapeloom", QString::fromStdString(cut)});
    ASSERT_TRUE(waitFor([&] { return window->player().status() != PLAYER_INDEXING; }));
    EXPECT_TRUE(window->player().indexLoaded());
    // On to the last seconds before the cut, playing or not (the command line's play may have
    // come while the index was being built).
    window->seekTo(22);
    ASSERT_TRUE(waitFor([&] {
        return window->player().status() == PLAYER_IDLE && window->scene()->overlayText() == "The End";
    })) << window->player().status() << " " << window->scene()->overlayText().toStdString();
    ASSERT_EQ(answer.boxes.size(), 2u) << answer.boxes.back().text.toStdString();
    EXPECT_EQ(answer.boxes[0].title, "Index missing");
    EXPECT_TRUE(answer.boxes[1].text.startsWith("The recording ends early, at "))
        << answer.boxes[1].text.toStdString();
    screenshot("cut-recording-after");
}

// Records that stop short of the length the header names: the user is told at opening, and the
// total shown is what the records reach. A whole recording says nothing of the kind.
TEST_F(TapeloomWindow, aRecordingThatEndsEarlySaysSoAndShowsWhatItHolds)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
    BoxAnswerer answer;
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* total;
        bool early;
    } cases[] = {
        {"cut after a whole record", {"--updates", "16", "--duration", "46000"}, "00:00:15", true},
        {"whole", {"--updates", "16"}, "00:00:15", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer.boxes.clear();
        answer.queue(QMessageBox::Cancel);
        const std::string p = recording(c.options, std::string(c.early ? "early" : "whole") + ".vq4");
        window->openCommandLineFile({"Tapeloom", QString::fromStdString(p)});
        EXPECT_TRUE(window->controlBar()->ui.m_lblTime->text().endsWith(QString(" / ") + c.total))
            << window->controlBar()->ui.m_lblTime->text().toStdString();
        EXPECT_EQ(window->controlBar()->ui.m_progressBar->maximum(), 15);
        EXPECT_EQ(answer.sawText("The recording ends early, at 00:00:15 of its 00:00:46: the rest of the file is "
                                 "missing or damaged, so playback stops there.\n" +
                                 QString::fromStdString(p)),
                  c.early);
        EXPECT_EQ(answer.boxes.size(), c.early ? 2u : 1u);
        if (c.early)
            screenshot("ends-early");
        window->player().stop();
    }
}

TEST_F(TapeloomWindow, dropWithAnIndexPlaysAtOnceAndWithoutOneAsks)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
    BoxAnswerer answer;
    const std::string p = recording({"--updates", "25"});
    {
        IndexBuilder builder;
        ASSERT_TRUE(builder.build(QString::fromStdString(p), 10000));
    }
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

bool showsIcon(QPushButton* button, const char* resource)
{
    const QSize size = button->iconSize();
    return button->icon().pixmap(size).toImage() == QIcon(resource).pixmap(size).toImage();
}

// The bar's look: its enabled buttons, then the play button's picture.
std::string look(ControlBar* bar)
{
    const ControlBarForm& ui = bar->ui;
    const std::pair<QPushButton*, const char*> buttons[] = {
        {ui.m_btnOpen, "open"},       {ui.m_btnStop, "stop"},      {ui.m_btnPlay, "play"},
        {ui.m_bntDecSpeed, "slower"}, {ui.m_btnIncSpeed, "faster"}, {ui.m_btnBackword, "back"},
        {ui.m_btnForward, "forward"}, {ui.m_btnZoom, "zoom"},       {ui.m_btnFullScreen, "full"}};
    std::string text;
    for (const auto& [button, name] : buttons)
        if (button->isEnabled())
            text += std::string(name) + " ";
    const bool pause = showsIcon(ui.m_btnPlay, ":/images/btn_pause.png");
    const bool play = showsIcon(ui.m_btnPlay, ":/images/btn_play.png");
    return text + "| " + (pause ? "pause" : play ? "play" : "other");
}

const char* const kAllShowingPlay = "open stop play slower faster back forward zoom full | play";
const char* const kAllShowingPause = "open stop play slower faster back forward zoom full | pause";

// The bar through the engine's states, each reached by the window's own buttons.
TEST_F(TapeloomWindow, controlBarEnablesTheButtonsOfEachStateAndShowsPlayOrPause)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
    ControlBar* bar = window->controlBar();
    EXPECT_NE(QIcon(":/images/btn_pause.png").pixmap(16).toImage(), QIcon(":/images/btn_play.png").pixmap(16).toImage());
    EXPECT_EQ(look(bar), "open zoom full | play");
    BoxAnswerer answer;
    answer.queue(QMessageBox::No);
    drop(recording({"--updates", "40"}));
    ASSERT_EQ(window->player().status(), PLAYER_IDLE);
    // Idle before anything played: nothing to stop yet.
    EXPECT_EQ(look(bar), "open play slower faster back forward zoom full | play");
    const struct {
        const char* name;
        std::function<void()> act;
        int status;
        const char* look;
    } steps[] = {
        {"play", [&] { window->onBtnPlayClicked(); }, PLAYER_PLAYING, kAllShowingPause},
        {"pause", [&] { window->onBtnPlayClicked(); }, PLAYER_PAUSED, kAllShowingPlay},
        {"seek while paused", [&] { window->seekTo(20); }, PLAYER_PAUSED, kAllShowingPlay},
        {"resume", [&] { window->onBtnPlayClicked(); }, PLAYER_PLAYING, kAllShowingPause},
        // Idle after playing: the position is not 0, so stop stays enabled.
        {"stop", [&] { window->onBtnStopClicked(); }, PLAYER_IDLE, kAllShowingPlay},
        {"play again", [&] { window->onBtnPlayClicked(); }, PLAYER_PLAYING, kAllShowingPause},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_TRUE(waitFor([&] { return window->player().status() == step.status && look(bar) == step.look; }))
            << window->player().status() << " " << look(bar);
        if (step.status == PLAYER_PLAYING)
            screenshot(std::string("bar-") + step.name);
    }
}

enum OpenPath { FROM_THE_COMMAND_LINE, BY_DROP, AFTER_INDEXING };

class TapeloomPlayButton : public TapeloomWindow, public ::testing::WithParamInterface<OpenPath> {};

// However a recording came to play, the play button shows pause while it plays, also once the
// reports that the playback thread sent before have arrived.
TEST_P(TapeloomPlayButton, showsPauseWhilePlaying)
{
    const std::string p = dir.path() + "/r.vq4";
    ASSERT_TRUE(write(p, {"--updates", "40"}));
    if (GetParam() != AFTER_INDEXING) {
        IndexBuilder builder;
        ASSERT_TRUE(builder.build(QString::fromStdString(p), 10000));
    }
    if (GetParam() == FROM_THE_COMMAND_LINE)
        ASSERT_NO_FATAL_FAILURE(start("1024x768x24", [&] { window->openCommandLineFile({"Tapeloom", QString::fromStdString(p)}); }));
    else
        ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
    ControlBar* bar = window->controlBar();
    // The bar as the window left it on the report of indexing (the window's slot runs first).
    std::string whileIndexing;
    QObject::connect(&window->player(), &FilePlayer::playerStatusChanged, window, [&](int status) {
        if (status == PLAYER_INDEXING)
            whileIndexing = look(bar) + " " + bar->ui.m_lblTimeText->text().toStdString();
    });
    BoxAnswerer answer;
    if (GetParam() != FROM_THE_COMMAND_LINE)
        drop(p);
    if (GetParam() == AFTER_INDEXING) {
        ASSERT_EQ(answer.boxes.size(), 1u);
        EXPECT_EQ(whileIndexing, "stop zoom full | play Now indexing:");
    } else {
        EXPECT_TRUE(answer.boxes.empty());
    }
    // Two seconds played since the bar left indexing mode: every earlier report of the playback
    // thread has been delivered.
    ASSERT_TRUE(waitFor([&] {
        return window->player().status() == PLAYER_PLAYING && bar->ui.m_lblTimeText->text() == "Time:" &&
               bar->ui.m_progressBar->value() >= 2;
    }));
    EXPECT_TRUE(window->player().indexLoaded());
    EXPECT_EQ(look(bar), kAllShowingPause);
}

std::string pathName(const ::testing::TestParamInfo<OpenPath>& info)
{
    const char* const names[] = {"fromTheCommandLine", "byDrop", "afterIndexing"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Paths, TapeloomPlayButton, ::testing::Values(FROM_THE_COMMAND_LINE, BY_DROP, AFTER_INDEXING),
                         pathName);

double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The bar's texts read at least 4.5:1 against what lies behind them on the screen (their lightest
// and darkest pixels), and the played part of the progress bar stands out from the rest by 3:1.
TEST_F(TapeloomWindow, controlBarTextsAndProgressHaveContrast)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
    // The program's own style sheet, as main sets it.
    QFile sheet(":/Tapeloom/style.qss");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    ControlBar* bar = window->controlBar();
    bar->setSessionId("123-456-789");
    bar->setDuration(10);
    bar->setTime("00:00:05 / 00:00:10", 5);
    screenshot("bar-contrast");
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QGraphicsProxyWidget* proxy = window->scene()->controlBarProxy();
    auto onScreen = [&](QPoint p) { return window->viewport()->mapToGlobal(window->mapFromScene(proxy->mapToScene(p))); };
    for (QLabel* label : {bar->ui.m_lblSpeed, bar->ui.m_lblSessionID, bar->ui.m_lblTimeText, bar->ui.m_lblTime}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QRect r(onScreen(label->geometry().topLeft()), label->size());
        double darkest = 1, lightest = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const double l = luminance(screen.pixel(x, y));
                darkest = std::min(darkest, l);
                lightest = std::max(lightest, l);
            }
        EXPECT_GE(contrast(darkest, lightest), 4.5);
    }
    const QRect progress = bar->ui.m_progressBar->geometry();
    const QPoint y(0, progress.height() / 2);
    const QRgb played = screen.pixel(onScreen(progress.topLeft() + y + QPoint(progress.width() / 4, 0)));
    const QRgb unplayed = screen.pixel(onScreen(progress.topLeft() + y + QPoint(progress.width() * 3 / 4, 0)));
    EXPECT_GE(contrast(luminance(played), luminance(unplayed)), 3.0)
        << std::hex << played << " " << unplayed;
}

TEST_F(TapeloomWindow, controlBarSeeksByClickFadesAndShowsSpeedsAndTimes)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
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

// The real pointer over a bar that has faded out brings it back, however long it was hidden; the
// hidden bar paints nothing over the picture. Every button names itself in its tool tip.
TEST_F(TapeloomWindow, controlBarComesBackUnderThePointerAndNamesItsButtons)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
    ControlBar* bar = window->controlBar();
    const ControlBarForm& ui = bar->ui;
    const std::pair<QPushButton*, const char*> names[] = {
        {ui.m_btnOpen, "Open"},           {ui.m_btnStop, "Stop"},       {ui.m_btnPlay, "Play"},
        {ui.m_bntDecSpeed, "Slower"},     {ui.m_btnIncSpeed, "Faster"}, {ui.m_btnBackword, "Step back"},
        {ui.m_btnForward, "Step forward"}, {ui.m_btnZoom, "Zoom"},      {ui.m_btnFullScreen, "Full screen"}};
    for (const auto& [button, name] : names)
        EXPECT_EQ(button->toolTip().toStdString(), name) << button->objectName().toStdString();

    BoxAnswerer answer;
    answer.queue(QMessageBox::No);
    const std::string p = recording({"--updates", "40", "--width", "640", "--height", "400"});
    ASSERT_TRUE(window->player().openFile(QString::fromStdString(p)));
    window->onBtnPlayClicked();
    ASSERT_TRUE(waitFor([&] { return ui.m_btnPlay->toolTip() == "Pause"; }));
    window->player().pause();
    ASSERT_TRUE(waitFor([&] { return ui.m_btnPlay->toolTip() == "Play"; }));

    QGraphicsProxyWidget* proxy = window->scene()->controlBarProxy();
    auto onScreen = [&](QPoint point) {
        return window->viewport()->mapToGlobal(window->mapFromScene(proxy->mapToScene(point)));
    };
    XSession x;
    ASSERT_TRUE(x.open(display));
    const QRect barOnScreen(onScreen(QPoint(0, 0)), bar->size());
    bar->setHideDelay(10);
    // In, then out to the picture above it: the bar fades out and stays out.
    x.moveTo(barOnScreen.center().x(), barOnScreen.center().y());
    ASSERT_TRUE(waitFor([&] { return bar->underMouse(); }));
    x.moveTo(barOnScreen.center().x(), barOnScreen.top() - 60);
    ASSERT_TRUE(waitFor([&] { return bar->opacity() == 0.0 && !bar->fading(); })) << bar->opacity();
    screenshot("bar-hidden-under-pointer-test");
    // The hidden bar paints nothing: the picture is the same as with no bar at all (paused, so
    // the picture stands still).
    const QImage hidden = x.grab(barOnScreen);
    proxy->setVisible(false);
    QImage without;
    EXPECT_TRUE(waitFor([&] {
        without = x.grab(barOnScreen);
        return without == hidden;
    })) << "the hidden bar shows";
    proxy->setVisible(true);
    // Back over it, as a user moves the mouse: it fades in.
    for (int step = 0; step <= 4; ++step)
        x.moveTo(barOnScreen.center().x() + step * 5, barOnScreen.top() + 10 + step * 10);
    ASSERT_TRUE(waitFor([&] { return bar->opacity() == 1.0; })) << bar->opacity();
    screenshot("bar-back-under-pointer");
}

TEST_F(TapeloomWindow, maximisingGoesToFullScreenAndStaysThere)
{
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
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
    ASSERT_NO_FATAL_FAILURE(start("1024x768x24"));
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
