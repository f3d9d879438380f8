// Hands capture requests of any thread to the GUI thread, the only one that captures through X.
//
// A request may also be counted ahead, by the thread that receives it (captureAhead), so that the
// requester sleeps until the tick has captured for it instead of waking once to ask.
//
// Created on the GUI thread, which owns it. capture() on the GUI thread captures at once; on any
// other thread it counts a pending request and waits until the 30 ms capture timer (timerEvent,
// GUI thread) has stored a new frame, or returns the last frame at once while the timer is
// stopped (null before the first capture). The timer stores the frame before it clears the count
// and then wakes the waiters, so a woken waiter always finds the new frame. The capture rectangle
// follows the screen asked for and is read and written under the monitor-list mutex.
// A capture the X server refused gives a null frame. The platform writes the frame only while
// holding frameLock(); readers of other threads copy it under the same lock.
//
// Captures read only what the server reports as drawn, unless a caller asked for the whole area
// (capture() without a region list) or the hook wants it; the platform then reads it whole. What
// every capture changed, whoever asked for it, is kept under frameLock() until takeChanges().
#pragma once

#include "codec/GridEncoder.h"

#include <QObject>
#include <QRect>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CaptureStruct;
class QThread;
class ScreenCapturer;
class VideoFrame;

class ScreenCapturerBase : public QObject {
    Q_OBJECT
public:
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
    // the zoom is passed on.
    VideoFrame* capture(int screen, Array<GridEncoder::ChangedRegion>* regions, int zoom);
    // Any thread but the GUI thread: counts a request for the next tick now (whole: that tick
    // reads the whole area); served runs on the GUI thread once that tick has stored its frame,
    // or when capturing stops. The next capture() for the same screen (one without a region
    // list only after a whole one) then returns that frame, waiting for that tick if it has not
    // come yet, instead of asking for another. False, changing nothing, while the timer is
    // stopped or the screen differs from the one captured. One such request is kept at a time.
    bool captureAhead(int screen, bool whole, const std::function<void()>& served);
    // Forgets the request of captureAhead unless a capture() took it.
    void dropAhead();
    // Under frameLock(): the rectangles the captures changed since the last call (frame
    // coordinates), or true when everything counts as changed; the record starts again.
    bool takeChanges(Array<GridEncoder::ChangedRegion>& out);
    // Any thread: the next capture reads the whole area and everything counts as changed.
    void invalidate() { m_wholeWanted = true; }
    // GUI thread: start the 30 ms timer unless it runs / stop it and release every waiter.
    void startCapturing();
    void stopCapturing();
    bool isCapturing() const { return m_timerId != -1; }
    VideoFrame* lastFrame() const { return m_lastFrame; }
    ScreenCapturer* platform() const { return m_platform; }
    std::mutex& frameLock() { return m_frameLock; }
    // Set once before captures start; not owned.
    void setCaptureHook(CaptureHook* hook) { m_hook = hook; }
    // Test hook: the period of the capture timer in milliseconds.
    static void setTimerPeriod(int ms);

public slots:
    // Recomputes the capture rectangle for the stored screen from the monitor list.
    void onResolutionChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Under the monitor-list mutex.
    void computeRect();
    VideoFrame* capturePlatform(Array<GridEncoder::ChangedRegion>* regions, int zoom);

    ScreenCapturer* m_platform;
    CaptureHook* m_hook = nullptr;
    std::atomic<VideoFrame*> m_lastFrame;
    QThread* m_guiThread;
    CaptureStruct* m_monitors;
    // The stored screen and the capture rectangle: under the monitor-list mutex.
    int m_screen;
    int m_x, m_y, m_width, m_height;
    std::atomic<int> m_timerId;
    std::atomic<int> m_pendingRequests;
    std::atomic<bool> m_wholeWanted;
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
};
