// The small copies of the outgoing picture that the application-selection panel and the
// shared-screen preview window show, and the hand-over of those copies to the GUI thread.
//
// Both run on whatever thread hands the frame to the curtain manager (the GUI thread on its timer,
// or the presenter's screen channel), under the manager's lock, so one holder is never scaled on
// two threads at once.
#pragma once

#include "codec/VideoFrame.h"

#include <QImage>

#include <atomic>

class PreviewPicture {
public:
    // Halves the frame with 2 x 2 averages while half of it is still larger than the target in
    // either direction, then scales it to exactly width x height. Null for an empty frame or
    // target.
    QImage scale(const VideoFrame& frame, int width, int height);

    // At most one copy waits for the GUI thread: a producer faster than the GUI would otherwise
    // fill the queue with pictures nobody sees. claim is false while one is on its way; the GUI
    // side calls release once it has taken it.
    bool claim() { return !m_pending.exchange(true); }
    void release() { m_pending = false; }
    bool isPending() const { return m_pending.load(); }

private:
    VideoFrame m_work;
    std::atomic<bool> m_pending{false};
};
