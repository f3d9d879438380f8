#include "screenshare/ScreenCapturerBase.h"

#include "screenshare/CaptureStruct.h"
#include "screenshare/ScreenCapturer.h"

#include "base/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimerEvent>

#include <chrono>

namespace {
std::atomic<int> timerPeriod(30);
}

ScreenCapturerBase::ScreenCapturerBase(CaptureStruct* monitors)
    : m_platform(ScreenCapturer::instance(true)), m_lastFrame(nullptr),
      m_guiThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                               : QThread::currentThread()),
      m_monitors(monitors), m_screen(0), m_x(0), m_y(0), m_width(0), m_height(0), m_timerId(-1),
      m_pendingRequests(0)
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    m_screen = m_monitors->layout.primary;
    computeRect();
}

ScreenCapturerBase::~ScreenCapturerBase()
{
    stopCapturing();
    ScreenCapturer::releaseInstance();
}

void ScreenCapturerBase::setTimerPeriod(int ms)
{
    timerPeriod = ms;
}

void ScreenCapturerBase::computeRect()
{
    const QRect area = m_monitors->area(m_screen);
    m_x = area.left();
    m_y = area.top();
    m_width = area.width();
    m_height = area.height();
}

void ScreenCapturerBase::onResolutionChanged()
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    computeRect();
}

VideoFrame* ScreenCapturerBase::capturePlatform(Array<GridEncoder::ChangedRegion>* regions,
                                                int zoom)
{
    int x, y, w, h;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        x = m_x;
        y = m_y;
        w = m_width;
        h = m_height;
    }
    (void)regions;
    if (m_hook)
        m_hook->before();
    std::lock_guard<std::mutex> hold(m_frameLock);
    VideoFrame* frame = m_platform->capture(x, y, w, h, 0, zoom);
    if (m_hook)
        m_hook->after(frame, QRect(x, y, w, h));
    return frame;
}

VideoFrame* ScreenCapturerBase::capture(int screen, Array<GridEncoder::ChangedRegion>* regions,
                                        int zoom)
{
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        if (screen != m_screen) {
            m_screen = screen;
            computeRect();
        }
    }
    if (QThread::currentThread() == m_guiThread) {
        VideoFrame* frame = capturePlatform(regions, zoom);
        m_lastFrame = frame;
        return frame;
    }
    std::unique_lock<std::mutex> hold(m_waitLock);
    if (m_timerId == -1)
        return m_lastFrame;
    ++m_pendingRequests;
    const Thread* self = Thread::current();
    // The 20 ms steps only bound the wait should a wake-up be missed; the timer wakes us.
    while (m_pendingRequests > 0) {
        if (m_timerId == -1) {
            m_pendingRequests = 0;
            break;
        }
        // Whoever stops this worker may be the GUI thread itself, whose timer would never come.
        if (self->isStopRequested()) {
            --m_pendingRequests;
            break;
        }
        m_served.wait_for(hold, std::chrono::milliseconds(20));
    }
    return m_lastFrame;
}

void ScreenCapturerBase::startCapturing()
{
    if (m_timerId == -1)
        m_timerId = QObject::startTimer(timerPeriod);
}

void ScreenCapturerBase::stopCapturing()
{
    const int id = m_timerId.exchange(-1);
    if (id != -1)
        killTimer(id);
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        m_pendingRequests = 0;
    }
    m_served.notify_all();
}

void ScreenCapturerBase::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || m_pendingRequests == 0)
        return;
    VideoFrame* frame = capturePlatform(nullptr, 0);
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        m_lastFrame = frame;
        m_pendingRequests = 0;
    }
    m_served.notify_all();
}
