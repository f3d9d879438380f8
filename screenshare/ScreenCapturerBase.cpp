/*
 * Turns capture requests from several threads into reads made on the GUI thread. Calls on that
 * thread go straight through capturePlatform(); other threads raise m_pendingRequests and sleep on
 * m_served until timerEvent() has made one capture that answers them together. The monitor-list
 * lock guards the rectangle, m_frameLock the pixels and the change record, m_waitLock the requests
 * and the tick count; this code takes them one after another, never nested. stopCapturing() also
 * ends the waits, so the destructor calls it before releasing the capturer.
 */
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
      m_pendingRequests(0), m_wholeWanted(true), m_changesWhole(true)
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
    (void)regions;
    (void)zoom;
    int x, y, w, h;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        x = m_x;
        y = m_y;
        w = m_width;
        h = m_height;
    }
    // Cleared before the read, so a whole request that arrives during the capture stays set for
    // the next one.
    bool whole = m_wholeWanted.exchange(false);
    if (m_hook && m_hook->before())
        whole = true;
    std::lock_guard<std::mutex> hold(m_frameLock);
    VideoFrame* frame;
    if (whole) {
        // A whole read reports no rectangles, and those of the previous capture must not reach the
        // hook.
        m_read.setSize(0);
        frame = m_platform->capture(x, y, w, h, 0, 0);
    } else {
        frame = m_platform->captureChanged(x, y, w, h, m_read, whole);
    }
    if (m_hook)
        m_hook->after(frame, QRect(x, y, w, h), m_read, whole);
    // A long record is worth no more than the whole frame.
    if (whole || m_changes.size() + m_read.size() > ScreenCapturer::MAX_DAMAGE_RECTANGLES * 4) {
        // The limit is 64 * 4 = 256: 250 kept rectangles and 6 new ones stay a list, a 7th turns
        // the record into whole until takeChanges() resets it.
        m_changesWhole = true;
        m_changes.setSize(0);
    } else if (!m_changesWhole) {
        for (int i = 0; i < m_read.size(); ++i)
            m_changes.add(m_read[i]);
    }
    return frame;
}

bool ScreenCapturerBase::takeChanges(Array<GridEncoder::ChangedRegion>& out)
{
    out.setSize(0);
    // A true result comes with an empty out; otherwise rectangles of several captures may overlap
    // or repeat in it.
    const bool whole = m_changesWhole;
    if (!whole)
        for (int i = 0; i < m_changes.size(); ++i)
            out.add(m_changes[i]);
    m_changes.setSize(0);
    m_changesWhole = false;
    return whole;
}

VideoFrame* ScreenCapturerBase::capture(int screen, Array<GridEncoder::ChangedRegion>* regions,
                                        int zoom)
{
    bool moved = false;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        if (screen != m_screen) {
            m_screen = screen;
            computeRect();
            moved = true;
        }
    }
    // Waiting here would block the very thread whose timer ends the wait.
    if (QThread::currentThread() == m_guiThread) {
        if (!regions)
            m_wholeWanted = true;
        VideoFrame* frame = capturePlatform(regions, zoom);
        m_lastFrame = frame;
        return frame;
    }
    std::unique_lock<std::mutex> hold(m_waitLock);
    const Thread* self = Thread::current();
    if (m_ahead) {
        const bool fits = !moved && (regions || m_aheadWhole);
        // Copied because the wait below releases m_waitLock, and another captureAhead() may then
        // replace the request.
        const uint64_t tick = m_aheadTick;
        m_ahead = false;
        m_aheadServed = nullptr;
        if (fits) {
            // Counted when the request arrived: the frame of its tick is the answer.
            while (m_ticks < tick && m_timerId != -1 && !self->isStopRequested())
                m_served.wait_for(hold, std::chrono::milliseconds(100));
            return m_lastFrame;
        }
    }
    if (!regions)
        m_wholeWanted = true;
    if (m_timerId == -1)
        return m_lastFrame;
    ++m_pendingRequests;
    // The steps only bound the wait should a wake-up be missed; the timer wakes us. Each spare
    // wake-up costs a presenter with a still screen, so they are a few ticks long.
    while (m_pendingRequests > 0) {
        if (m_timerId == -1) {
            m_pendingRequests = 0;
            break;
        }
        // Whoever stops this worker may be the GUI thread itself, whose timer would never come.
        if (self->isStopRequested()) {
            // Withdrawn so that no tick captures for this caller alone; the count is still above
            // 0, as timerEvent() clears it under the same lock.
            --m_pendingRequests;
            break;
        }
        m_served.wait_for(hold, std::chrono::milliseconds(100));
    }
    return m_lastFrame;
}

bool ScreenCapturerBase::captureAhead(int screen, bool whole, const std::function<void()>& served)
{
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        if (screen != m_screen)
            return false;
    }
    std::lock_guard<std::mutex> hold(m_waitLock);
    // stopCapturing() sets the id to -1 before it takes this lock, so a request accepted here is
    // still found there and its callback run.
    if (m_timerId == -1)
        return false;
    if (whole)
        m_wholeWanted = true;
    ++m_pendingRequests;
    m_ahead = true;
    m_aheadWhole = whole;
    // With m_ticks at 7 this is tick 8: capture() waits until m_ticks is 8, or returns at once if
    // it already is.
    m_aheadTick = m_ticks + 1;
    m_aheadServed = served;
    return true;
}

void ScreenCapturerBase::dropAhead()
{
    std::lock_guard<std::mutex> hold(m_waitLock);
    m_ahead = false;
    m_aheadServed = nullptr;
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
    std::function<void()> served;
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        m_pendingRequests = 0;
        // Taken out under the lock but run after it, since m_waitLock is not recursive and the
        // callback may call back into this class.
        served.swap(m_aheadServed);
    }
    m_served.notify_all();
    if (served)
        served();
}

void ScreenCapturerBase::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId || m_pendingRequests == 0)
        return;
    // The null list does not ask for a whole read: capturePlatform() ignores it and goes by
    // m_wholeWanted and the hook.
    VideoFrame* frame = capturePlatform(nullptr, 0);
    std::function<void()> served;
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        m_lastFrame = frame;
        m_pendingRequests = 0;
        ++m_ticks;
        served.swap(m_aheadServed);
    }
    m_served.notify_all();
    if (served)
        served();
}
