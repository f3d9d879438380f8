#include "screenshare/ScreenCapturerBase.h"

#include "screenshare/CaptureStruct.h"
#include "screenshare/ScreenCapturer.h"

#include "base/MonotonicClock.h"
#include "base/QueuedCall.h"
#include "base/Thread.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimerEvent>

#include <chrono>

namespace {
std::atomic<int> timerPeriod(30);
std::atomic<int> coalesceMillis(ScreenCapturerBase::COALESCE_MILLIS);
} // namespace

ScreenCapturerBase::ScreenCapturerBase(CaptureStruct* monitors)
    : m_platform(ScreenCapturer::instance(true)), m_lastFrame(nullptr),
      m_guiThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread()
                                               : QThread::currentThread()),
      m_monitors(monitors), m_screen(0), m_x(0), m_y(0), m_width(0), m_height(0), m_capturing(false),
      m_timerId(-1), m_lastTickMs(0), m_timerWanted(false), m_pendingRequests(0), m_wholeWanted(true),
      m_damageReports(false), m_changesWhole(true)
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    m_screen = m_monitors->layout.primary;
    computeRect();
    m_coalesce.setSingleShot(true);
    connect(&m_coalesce, &QTimer::timeout, this, &ScreenCapturerBase::onCoalesced);
}

ScreenCapturerBase::~ScreenCapturerBase()
{
    stopCapturing();
    m_notifier.reset();
    ScreenCapturer::releaseInstance();
}

void ScreenCapturerBase::setTimerPeriod(int ms)
{
    timerPeriod = ms;
}

void ScreenCapturerBase::setCoalesceMillis(int ms)
{
    coalesceMillis = ms;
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

VideoFrame* ScreenCapturerBase::capturePlatform()
{
    int x, y, w, h;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        x = m_x;
        y = m_y;
        w = m_width;
        h = m_height;
    }
    bool whole = m_wholeWanted.exchange(false);
    if (m_hook && m_hook->before())
        whole = true;
    // Whatever was reported so far, this capture reads; a report that comes during it is noticed
    // afterwards.
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        m_changeNoticed = false;
    }
    VideoFrame* frame;
    bool read;
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        if (whole) {
            m_read.setSize(0);
            frame = m_platform->capture(x, y, w, h, 0, 0);
        } else {
            frame = m_platform->captureChanged(x, y, w, h, m_read, whole);
        }
        if (m_hook)
            m_hook->after(frame, QRect(x, y, w, h), m_read, whole);
        // A long record is worth no more than the whole frame.
        if (whole || m_changes.size() + m_read.size() > ScreenCapturer::MAX_DAMAGE_RECTANGLES * 4) {
            m_changesWhole = true;
            m_changes.setSize(0);
        } else if (!m_changesWhole) {
            for (int i = 0; i < m_read.size(); ++i)
                m_changes.add(m_read[i]);
        }
        read = whole || m_read.size() > 0;
    }
    ++m_captures;
    m_lastFrame = frame;
    m_damageReports = m_platform->usesDamage();
    std::function<void()> served;
    if (read) {
        std::lock_guard<std::mutex> hold(m_waitLock);
        served.swap(m_watchServed);
    }
    if (served)
        served();
    watchConnection();
    return frame;
}

bool ScreenCapturerBase::takeChanges(Array<GridEncoder::ChangedRegion>& out)
{
    out.setSize(0);
    const bool whole = m_changesWhole;
    if (!whole)
        for (int i = 0; i < m_changes.size(); ++i)
            out.add(m_changes[i]);
    m_changes.setSize(0);
    m_changesWhole = false;
    return whole;
}

VideoFrame* ScreenCapturerBase::capture(int screen, Array<GridEncoder::ChangedRegion>* regions, int /*zoom*/)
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
    if (QThread::currentThread() == m_guiThread) {
        if (!regions)
            m_wholeWanted = true;
        return capturePlatform();
    }
    std::unique_lock<std::mutex> hold(m_waitLock);
    const Thread* self = Thread::current();
    if (m_ahead) {
        const bool fits = !moved && (regions || m_aheadWhole);
        const uint64_t tick = m_aheadTick;
        m_ahead = false;
        m_aheadServed = nullptr;
        if (fits) {
            // Counted when the request arrived: the frame of its tick is the answer.
            while (m_ticks < tick && m_capturing && !self->isStopRequested())
                m_served.wait_for(hold, std::chrono::milliseconds(100));
            return m_lastFrame;
        }
    }
    if (!regions)
        m_wholeWanted = true;
    if (!m_capturing)
        return m_lastFrame;
    ++m_pendingRequests;
    hold.unlock();
    wantTick();
    hold.lock();
    // The steps only bound the wait should a wake-up be missed; the timer wakes us. Each spare
    // wake-up costs a presenter with a still screen, so they are a few ticks long.
    while (m_pendingRequests > 0) {
        if (!m_capturing) {
            m_pendingRequests = 0;
            break;
        }
        // Whoever stops this worker may be the GUI thread itself, whose timer would never come.
        if (self->isStopRequested()) {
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
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        if (!m_capturing)
            return false;
        if (whole)
            m_wholeWanted = true;
        ++m_pendingRequests;
        m_ahead = true;
        m_aheadWhole = whole;
        m_aheadTick = m_ticks + 1;
        m_aheadServed = served;
    }
    wantTick();
    return true;
}

void ScreenCapturerBase::dropAhead()
{
    std::lock_guard<std::mutex> hold(m_waitLock);
    m_ahead = false;
    m_aheadServed = nullptr;
}

bool ScreenCapturerBase::watchChanges(int screen, const std::function<void()>& served)
{
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        if (screen != m_screen)
            return false;
    }
    bool capture;
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        if (!m_capturing || !m_damageReports)
            return false;
        m_watchServed = served;
        capture = m_changeNoticed;
    }
    // A report came while nobody watched: its capture starts now.
    if (capture)
        postQueuedCall(this, [this] { startCoalescing(); });
    return true;
}

void ScreenCapturerBase::unwatchChanges()
{
    std::lock_guard<std::mutex> hold(m_waitLock);
    m_watchServed = nullptr;
}

void ScreenCapturerBase::noteChange()
{
    if (noticeChange())
        onGuiThread([this] { startCoalescing(); });
}

bool ScreenCapturerBase::noticeChange()
{
    std::lock_guard<std::mutex> hold(m_waitLock);
    m_changeNoticed = true;
    return m_watchServed != nullptr;
}

void ScreenCapturerBase::onGuiThread(const std::function<void()>& work)
{
    if (QThread::currentThread() == m_guiThread)
        work();
    else
        postQueuedCall(this, work);
}

void ScreenCapturerBase::startCapturing()
{
    m_capturing = true;
    m_damageReports = m_platform->usesDamage();
    watchConnection();
    if (m_pendingRequests > 0)
        wantTick();
}

void ScreenCapturerBase::stopCapturing()
{
    m_capturing = false;
    if (m_timerId != -1)
        killTimer(m_timerId);
    m_timerId = -1;
    m_timerWanted = false;
    m_coalesce.stop();
    std::function<void()> served, watch;
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        m_pendingRequests = 0;
        served.swap(m_aheadServed);
        watch.swap(m_watchServed);
    }
    m_served.notify_all();
    if (served)
        served();
    if (watch)
        watch();
}

void ScreenCapturerBase::wantTick()
{
    if (m_timerWanted.exchange(true))
        return;
    onGuiThread([this] { armTimer(); });
}

void ScreenCapturerBase::armTimer()
{
    if (!m_capturing) {
        m_timerWanted = false;
        return;
    }
    if (m_timerId != -1)
        return;
    const int period = timerPeriod;
    m_timerId = QObject::startTimer(period);
    // A request after a quiet spell is served now; one that follows a capture closely waits for
    // the period to end, as at a running timer.
    if (MonotonicClock::millis() - m_lastTickMs >= period && m_pendingRequests > 0)
        tick();
}

void ScreenCapturerBase::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId)
        return;
    if (m_pendingRequests > 0) {
        tick();
        return;
    }
    killTimer(m_timerId);
    m_timerId = -1;
    m_timerWanted = false;
    // A request counted while the timer went saw it wanted and said nothing.
    if (m_pendingRequests > 0)
        wantTick();
}

void ScreenCapturerBase::tick()
{
    m_lastTickMs = MonotonicClock::millis();
    VideoFrame* frame = capturePlatform();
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

void ScreenCapturerBase::watchConnection()
{
    const int fd = m_capturing ? m_platform->connection() : -1;
    if (fd != m_notifierFd) {
        m_notifier.reset();
        m_notifierFd = fd;
        if (fd >= 0) {
            m_notifier.reset(new QSocketNotifier(fd, QSocketNotifier::Read));
            connect(m_notifier.get(), &QSocketNotifier::activated, this, &ScreenCapturerBase::onConnectionEvents);
        }
    }
    // Reports read from the socket during the capture sit in the connection's queue, where the
    // notifier cannot see them.
    onConnectionEvents();
}

void ScreenCapturerBase::onConnectionEvents()
{
    if (m_capturing && m_platform->damagePending() && noticeChange())
        startCoalescing();
}

void ScreenCapturerBase::startCoalescing()
{
    if (!m_capturing || m_coalesce.isActive())
        return;
    m_coalesce.start(coalesceMillis);
}

void ScreenCapturerBase::onCoalesced()
{
    {
        std::lock_guard<std::mutex> hold(m_waitLock);
        if (!m_watchServed || !m_changeNoticed)
            return;
    }
    capturePlatform();
}
