// What the viewer-window tests share: the viewer side as a recording double, a controllable clock,
// and a display whose X connection is checked before Qt is started on it.
#pragma once

#include "base/Log.h"
#include "codec/VideoFrame.h"
#include "screenshare/ControlEvent.h"
#include "screenshare/ViewerDlg.h"
#include "tests/codec/ScreenFixtures.h"
#include "screenshare/IViewerCommunicator.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"

#include <QImage>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Records what the window hands to the viewer side; the flags stand for the session's state.
class RecordingViewerSide : public IViewerCommunicator {
public:
    struct Input {
        uint32_t message, position, value;
        int x() const { return position & 0xFFFF; }
        int y() const { return position >> 16; }
    };
    struct Extended {
        int subType, receiver;
        std::vector<uint8_t> data;
    };

    std::atomic<bool> inSession{true}, paused{false}, control{false}, stopping{false}, left{false};
    std::atomic<int> leaves{0}, closeRequests{0};

    bool isInSession() const override { return inSession && !left; }
    bool isScreenPaused() const override { return paused; }
    bool isRemoteControlActive() const override { return control; }
    bool screenChannelStopping() const override { return stopping; }
    bool hasLeftSession() const override { return left; }
    // Everything handed over is kept, so that a test sees input the window passes without control.
    void queueInputEvent(const ControlEvent& e) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_inputs.push_back({e.message, e.position, e.value});
    }
    void sendViewerClick(int x, int y) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_clicks.push_back(QPoint(x, y));
    }
    void sendExtendedControl(int subType, int receiver, const char* data, int length) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_extended.push_back({subType, receiver, std::vector<uint8_t>(data, data + length)});
    }
    void sendLeaveSession() override
    {
        ++leaves;
        left = true;
    }
    void onCloseRequest() override { ++closeRequests; }
    void onFilesDropped(const QStringList& paths) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_drops.push_back(paths);
    }

    std::vector<Input> inputs()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_inputs;
    }
    std::vector<QPoint> clicks()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_clicks;
    }
    std::vector<Extended> extended()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_extended;
    }
    std::vector<QStringList> drops()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_drops;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_inputs.clear();
        m_clicks.clear();
        m_extended.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<Input> m_inputs;
    std::vector<QPoint> m_clicks;
    std::vector<Extended> m_extended;
    std::vector<QStringList> m_drops;
};

// Milliseconds that move only when the test says so.
struct ManualClock {
    std::atomic<int64_t> now{100000};
};

// The test's display and application; the X server must answer a client of our own before Qt is
// started on it, since on a loaded machine a fresh server may not take connections yet.
inline bool startViewerApplication(const TestDisplay::Options& options, std::string& error)
{
    if (qApp)
        return true;
    if (guiDisplay().name().empty() && !guiDisplay().start(options)) {
        error = guiDisplay().error();
        return false;
    }
    XSession probe;
    if (!waitUntil([&] { return probe.open(guiDisplay().name()); }, 5000)) {
        error = "no X connection to " + guiDisplay().name();
        return false;
    }
    if (!guiApplication(options)) {
        error = guiDisplay().error();
        return false;
    }
    return true;
}

// Whether every pixel of the rectangle of the picture has the colour.
inline bool allPixels(const QImage& image, const QRect& rect, QRgb colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                return false;
    return true;
}

// Keeps the lines written to it.
class RecordingLog : public Log {
public:
    void output(const String& line) override
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_lines.push_back(line.c_str());
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

inline void settle()
{
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A shown viewer window on a plain Xvfb (no window manager), in a session, on the manual clock.
class ViewerDlgOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(startViewerApplication(TestDisplay::Options::ofSize(1280, 800), error)) << error;
        window.reset(new ViewerDlg);
        window->setCommunicator(&side);
        window->setLog(&log);
        window->setClock([this] { return clock.now.load(); });
        window->setDefaultCursor(QImage(":/images/default_cursor.png"));
        window->show();
        ASSERT_TRUE(processEventsUntil(
            [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }
    void TearDown() override
    {
        side.inSession = false;
        window.reset();
    }

    // A picture of the size, given on the GUI thread, flat or from a real box stream.
    void flatPicture(int width, int height, int colour)
    {
        window->onFrameSizeChanged(width, height);
        VideoFrame flat;
        screens::sizeFrame(flat, width, height);
        flat.fill(colour);
        window->onRectDecoded(flat, 0, 0, width, height);
        window->refresh();
        settle();
    }

    // Places the window at a client size of our own (there is no window manager here).
    void resizeClient(int width, int height)
    {
        window->resize(width, height);
        ASSERT_TRUE(processEventsUntil([&] { return window->size() == QSize(width, height); }));
        settle();
    }

    QImage screenPixels()
    {
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    RecordingViewerSide side;
    RecordingLog log;
    ManualClock clock;
    std::unique_ptr<ViewerDlg> window;
};

