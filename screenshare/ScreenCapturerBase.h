// Hands capture requests of any thread to the GUI thread, the only one that captures through X.
//
// A request may also be counted ahead, by the thread that receives it (captureAhead), so that the
// requester sleeps until the tick has captured for it instead of waking once to ask.
//
// Created on the GUI thread, which owns it. capture() on the GUI thread captures at once; on any
// other thread it counts a pending request and waits until a tick of the 30 ms capture timer
// (timerEvent, GUI thread) has stored a new frame, or returns the last frame at once while
// capturing is stopped (null before the first capture). The timer stores the frame before it
// clears the count and then wakes the waiters, so a woken waiter always finds the new frame. The
// capture rectangle follows the screen asked for and is read and written under the monitor-list
// mutex. A capture the X server refused gives a null frame. The platform writes the frame only
// while holding frameLock(); readers of other threads copy it under the same lock.
//
// The timer ticks only while requests are counted: the first request after a quiet spell is
// captured at once when the last tick is a period old, else at the next tick, and a tick that
// finds nothing counted stops the timer. So captures stay at least a period apart, and a
// presenter whose requests are held (watchChanges) wakes nobody for the timer.
//
// Captures read only what the server reports as drawn, unless a caller asked for the whole area
// (capture() without a region list) or the hook wants it; the platform then reads it whole. What
// every capture changed, whoever asked for it, is kept under frameLock() until takeChanges().
//
// Watching: while a worker holds requests for a change (watchChanges), the GUI thread watches
// the capture connection for the server's damage reports; a report, or a change noted by the
// producer (noteChange: what it paints itself), starts a capture after the coalescing delay, so
// that drawings a few milliseconds apart make one picture. A capture of the GUI thread that
// read anything, whoever asked for it, ends the watch: served runs on the GUI thread, and the
// worker takes that capture with lastFrame() and takeChanges().
#pragma once

#include "codec/GridEncoder.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CaptureStruct;
class QSocketNotifier;
class QThread;
class ScreenCapturer;
class VideoFrame;

class ScreenCapturerBase : public QObject {
    Q_OBJECT
public:
    static constexpr int COALESCE_MILLIS = 4;

    // Work around each platform capture, on the GUI thread. before() answers whether the whole
    // area must be read this time. after() runs under frameLock, so what it paints is in the frame
    // before any other thread can copy it; the frame may be null. It gets the rectangles the
    // capture read (in the frame's coordinates; whole: all of it) and paints within them.
    class CaptureHook {
    public:
        virtual ~CaptureHook() {}
        virtual bool before() = 0;
        virtual void after(VideoFrame* frame, const QRect& area, const Array<GridEncoder::ChangedRegion>& changed,
                           bool whole) = 0;
    };

    // The geometry comes from the monitor list it is given; the first screen captured is the
    // primary.
    explicit ScreenCapturerBase(CaptureStruct* monitors);
    ~ScreenCapturerBase() override;

    // Any thread. Screen -1 is the whole desktop. Without a region list the whole area is read;
    // the viewers' zoom plays no part in what X gives.
    VideoFrame* capture(int screen, Array<GridEncoder::ChangedRegion>* regions, int zoom);
    // Any thread but the GUI thread: counts a request for the next tick now (whole: that tick
    // reads the whole area); served runs on the GUI thread once that tick has stored its frame,
    // or when capturing stops. The next capture() for the same screen (one without a region
    // list only after a whole one) then returns that frame, waiting for that tick if it has not
    // come yet, instead of asking for another. False, changing nothing, while capturing is
    // stopped or the screen differs from the one captured. One such request is kept at a time.
    bool captureAhead(int screen, bool whole, const std::function<void()>& served);
    // Forgets the request of captureAhead unless a capture() took it.
    void dropAhead();
    // Any thread but the GUI thread: served runs on the GUI thread after the next capture that
    // read something (see Watching), or when capturing stops; then the watch is over. False,
    // changing nothing, while capturing is stopped, when the platform gets no damage reports or
    // when the screen differs from the one captured. One watch at a time: a new one replaces it.
    bool watchChanges(int screen, const std::function<void()>& served);
    // Ends the watch; served does not run after this returns.
    void unwatchChanges();
    // Any thread: something the producer paints into every capture changed; a watch is served
    // by a capture of the whole area.
    void noteChange();
    // Under frameLock(): the rectangles the captures changed since the last call (frame
    // coordinates), or true when everything counts as changed; the record starts again.
    bool takeChanges(Array<GridEncoder::ChangedRegion>& out);
    // Any thread: the next capture reads the whole area and everything counts as changed.
    void invalidate() { m_wholeWanted = true; }
    // GUI thread: capturing on (the timer runs while requests are counted) / off, releasing every
    // waiter and the watch.
    void startCapturing();
    void stopCapturing();
    bool isCapturing() const { return m_capturing; }
    VideoFrame* lastFrame() const { return m_lastFrame; }
    ScreenCapturer* platform() const { return m_platform; }
    std::mutex& frameLock() { return m_frameLock; }
    // Set once before captures start; not owned.
    void setCaptureHook(CaptureHook* hook) { m_hook = hook; }
    // Test hooks: the period of the capture timer and the coalescing delay, in milliseconds.
    static void setTimerPeriod(int ms);
    static void setCoalesceMillis(int ms);
    // Test hooks (GUI thread): platform captures so far; whether the capture timer runs.
    uint64_t captureCount() const { return m_captures; }
    bool ticking() const { return m_timerId != -1; }

public slots:
    // Recomputes the capture rectangle for the stored screen from the monitor list.
    void onResolutionChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Under the monitor-list mutex.
    void computeRect();
    // GUI thread: one platform capture (whole when asked for or the hook wants it), with the
    // watch served when it read anything.
    VideoFrame* capturePlatform();
    // Records a reported change; whether a watch waits for it.
    bool noticeChange();
    // Runs work on the GUI thread: now when called there, else through a queued call.
    void onGuiThread(const std::function<void()>& work);
    // GUI thread: the capture of a tick, for the counted requests.
    void tick();
    // Any thread, after a request was counted: makes the timer tick for it.
    void wantTick();
    // GUI thread.
    void armTimer();
    void watchConnection();
    void onConnectionEvents();
    void startCoalescing();
    void onCoalesced();

    ScreenCapturer* m_platform;
    CaptureHook* m_hook = nullptr;
    std::atomic<VideoFrame*> m_lastFrame;
    QThread* m_guiThread;
    CaptureStruct* m_monitors;
    // The stored screen and the capture rectangle: under the monitor-list mutex.
    int m_screen;
    int m_x, m_y, m_width, m_height;
    std::atomic<bool> m_capturing;
    // GUI thread: the timer while it runs (-1 otherwise) and when it last captured.
    int m_timerId;
    int64_t m_lastTickMs;
    // The timer runs or is about to: a counted request needs no other word to the GUI thread.
    std::atomic<bool> m_timerWanted;
    std::atomic<int> m_pendingRequests;
    std::atomic<bool> m_wholeWanted;
    // Whether the platform gets damage reports (GUI thread writes it after each capture).
    std::atomic<bool> m_damageReports;
    std::mutex m_waitLock;
    std::mutex m_frameLock;
    // Under m_frameLock: what the captures changed since takeChanges().
    Array<GridEncoder::ChangedRegion> m_changes;
    bool m_changesWhole;
    Array<GridEncoder::ChangedRegion> m_read;
    std::condition_variable m_served;
    // Under m_waitLock: the ticks that stored a frame for waiters, and the request of
    // captureAhead (served by the tick numbered aheadTick).
    uint64_t m_ticks = 0;
    bool m_ahead = false;
    bool m_aheadWhole = false;
    uint64_t m_aheadTick = 0;
    std::function<void()> m_aheadServed;
    // Under m_waitLock: the watch, and a change reported that no capture has read yet.
    std::function<void()> m_watchServed;
    bool m_changeNoticed = false;
    // GUI thread: the coalescing delay runs; the notifier of the capture connection.
    QTimer m_coalesce;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_notifierFd = -1;
    uint64_t m_captures = 0;
};
