// What the engine and scene tests share: a headless application, a clock the tests drive, a
// window double that records what the engine tells it, and an answerer of message boxes.
#pragma once

#include "tests/base/TestDeadline.h"
#include "tests/base/WaitUntil.h"
#include "player/DrawingScene.h"
#include "player/FilePlayer.h"
#include "tests/base/TemporaryDirectory.h"
#include "player/IPlayerWindow.h"
#include "player/PlayerClock.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One application per test program; headless unless a test chose a platform first.
inline QApplication& testApplication()
{
    static int argc = 1;
    static char name[] = "player_tests";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings written by the engine land in a folder of this run only.
    static TemporaryDirectory config;
    qputenv("XDG_CONFIG_HOME", config.path().c_str());
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A first member for fixtures whose other members need the application.
struct TestApplication {
    TestApplication() { testApplication(); }
};

// Processes events until the condition holds; false when it did not within realMs.
inline bool waitFor(std::function<bool()> condition, int realMs = kWaitMs)
{
    auto deadline = deadlineIn(realMs);
    PollPause pause;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pause.sleep();
    }
    return true;
}

// Time moves by what the threads sleep (a yield counts as 1 ms); a sleep of ms costs ms / slowdown of real time so the
// other thread gets its turn. Actions fire once, on the thread that first reads a time at or
// past theirs.
class VirtualClock : public PlayerClock {
public:
    explicit VirtualClock(int slowdown = 20) : m_slowdown(slowdown) {}
    uint64_t now() override
    {
        while (gateClosed && std::this_thread::get_id() != freeThread)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint64_t t = m_now.load();
        std::function<void()> due;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
                if (it->first <= t) {
                    due = it->second;
                    m_actions.erase(it);
                    break;
                }
            }
        }
        if (due)
            due();
        return t;
    }
    bool sleep(uint64_t ms) override
    {
        if (std::this_thread::get_id() == freeThread)
            gateClosed = false;
        // A yield takes time too, or a wait of a few milliseconds would never end.
        m_now += ms ? ms : 1;
        std::this_thread::sleep_for(std::chrono::microseconds(100 + ms * 1000 / m_slowdown));
        now();
        return false;
    }
    // While closed, every thread but the free one stops at its next reading of the time; the
    // free thread's first sleep opens it.
    std::atomic<bool> gateClosed{false};
    std::atomic<std::thread::id> freeThread;
    void at(uint64_t time, std::function<void()> action)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_actions.push_back({time, action});
    }
    uint64_t peek() const { return m_now.load(); }

private:
    std::atomic<uint64_t> m_now{1000000};
    int m_slowdown;
    std::mutex m_mutex;
    std::vector<std::pair<uint64_t, std::function<void()>>> m_actions;
};

class FakeWindow : public QObject, public IPlayerWindow {
public:
    QObject* windowObject() override { return this; }
    void onPlayerStatus(int status) override { statuses.push_back(status); }
    void onPlayerPositionChanged(quint64 seconds) override { position = seconds; }
    void onInvalidFileFormat() override { ++invalidFormats; }
    void setTitleFile(const QString& t) override { title = t; }
    void showWindow() override { ++shown; }
    bool playAfterOpen() const override { return playAfterOpenFlag; }
    bool isFullScreenView() const override { return false; }
    bool isStretched() const override { return false; }
    void calcFullscreenStretched() override {}
    void showFullScreenFrame(int, int) override {}
    void fitWindowToFrame(int w, int h) override { fitted = QSize(w, h); }
    void stretchToWindow() override {}
    void showActualSize() override {}
    QSize viewSize() const override { return view; }
    QRectF visibleSceneRect() const override { return QRectF(QPointF(0, 0), QSizeF(view)); }

    std::vector<int> statuses;
    quint64 position = 0;
    int invalidFormats = 0;
    int shown = 0;
    QString title;
    QSize fitted;
    QSize view = QSize(320, 200);
    std::atomic<bool> playAfterOpenFlag{true};
};

// Answers every message box that comes up on the GUI thread with the next queued button (Ok,
// or Yes for questions, when none is queued) and keeps each box's title and text.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::answer);
        m_timer.start(5);
    }
    void queue(QMessageBox::StandardButton button) { m_answers.push_back(button); }
    // Asked with each box before it is answered (to take its picture, say): false leaves the box
    // up until the next turn asks again. It must not wait: a box opened meanwhile would stay.
    std::function<bool(QMessageBox*)> beforeAnswer;
    struct Box {
        QString title;
        QString text;
    };
    std::vector<Box> boxes;
    bool sawText(const QString& start) const
    {
        for (const Box& b : boxes)
            if (b.text.startsWith(start))
                return true;
        return false;
    }

private:
    void answer()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (beforeAnswer && !beforeAnswer(box))
            return;
        boxes.push_back({box->windowTitle(), box->text()});
        QMessageBox::StandardButton button = QMessageBox::Ok;
        if (!m_answers.empty()) {
            button = m_answers.front();
            m_answers.pop_front();
        } else if (box->button(QMessageBox::Yes)) {
            button = QMessageBox::Yes;
        }
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    }

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_answers;
};

// "" when a scene's picture shows expected; the colours alone count (the scene's are opaque).
inline std::string frameDifference(const VideoFrame& shown, const VideoFrame& expected)
{
    if (shown.width != expected.width || shown.height != expected.height)
        return "size " + std::to_string(shown.width) + "x" + std::to_string(shown.height);
    for (int i = 0; i < shown.width * shown.height; ++i)
        if ((shown.pixels[i] & 0xFFFFFF) != (expected.pixels[i] & 0xFFFFFF))
            return "pixel " + std::to_string(i);
    return "";
}

// The engine on a clock of the test's, showing into a scene of its own and a window double, its
// thread running and settled; the window is told not to play on opening.
struct PlayerRig {
    PlayerRig() : scene(new DrawingScene(&window, nullptr)), player(new FilePlayer(&clock))
    {
        player->attachWindow(&window);
        player->setScene(scene.get());
        window.playAfterOpenFlag = false;
        player->initialize();
        player->start();
        started = waitFor([&] { return !window.statuses.empty(); });
    }
    ~PlayerRig() { player->Thread::stop(true); }
    // Plays an opened recording through; true once it has ended.
    bool playToTheEnd()
    {
        player->play();
        return waitFor([&] { return player->status() == PLAYER_IDLE && scene->overlayText() == "The End"; });
    }

    VirtualClock clock;
    FakeWindow window;
    BoxAnswerer boxes;
    std::unique_ptr<DrawingScene> scene;
    std::unique_ptr<FilePlayer> player;
    bool started = false;
};
