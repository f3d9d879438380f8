// ViewerDlg's picture hand-over: the screen thread decodes into the frame (a size change, decoded
// rectangles, a frame's end under the repaint throttle, refreshes, resets), and the GUI thread
// turns what changed into the window areas to paint again (onUpdateBitmap), which the paint
// (ViewerDlgPainting.cpp) then paints.
// The picture lock guards the frame, the change flags and the changed boxes
// (ViewerDlgDirtyBoxes.cpp) on both threads; the size hand-over blocks the screen thread on the
// size mutex's generation, which the GUI thread's resize and the destructor (ViewerDlg.cpp) move
// on. The throttle's next repaint time is the screen thread's alone. A resize asks the views
// (ViewerDlgViews.cpp) for the scaled size and the scroll bars, and placement
// (ViewerDlgPlacement.cpp) for the window's place.

#include "screenshare/ViewerDlg.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/Thread.h"
#include "codec/ImageOps.h"
#include "screenshare/IViewerCommunicator.h"

#include <QImage>
#include <QMetaObject>
#include <QRegion>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

const int BACKGROUND_PIXEL = 0xFFFFFF;
// How often a screen thread in the size hand-over looks at the screen channel's state.
const auto HANDOVER_POLL = std::chrono::milliseconds(20);

}  // namespace

void ViewerDlg::onFrameSizeChanged(int width, int height)
{
    if (QThread::currentThread() == thread()) {
        onScreenDimensionChanged(width, height);
        return;
    }
    std::unique_lock<std::mutex> hold(m_sizeMutex);
    const uint64_t generation = m_sizeGeneration;
    emit screenDimensionChanged(width, height);
    // A plain wait would deadlock against a detach, an attach or this thread's own stop, whose
    // callers wait on the GUI thread for this thread: the slot would never run. The stop is seen
    // here too, since the controller's end unlinks the communicator first.
    Thread* self = Thread::current();
    while (m_sizeGeneration == generation && !m_destroying) {
        m_sizeDone.wait_for(hold, HANDOVER_POLL);
        if (self->isStopRequested() || (m_communicator && m_communicator->screenChannelStopping()))
            break;
    }
}

void ViewerDlg::onScreenDimensionChanged(int width, int height)
{
    {
        std::lock_guard<std::mutex> hold(m_sizeMutex);
        bool resized = true;
        {
            ScopedLock<Lock> picture(m_pictureLock);
            if ((width != m_frame.width || height != m_frame.height) && width >= 0 && height >= 0) {
                const long long pixels = (long long)width * height;
                try {
                    if (pixels * 4 > INT_MAX)
                        throw MemoryException();
                    m_frame.pixels.setSize((int)pixels);
                    m_frame.width = width;
                    m_frame.height = height;
                } catch (const MemoryException&) {
                    resized = false;
                    if (m_log)
                        m_log->write("VIEWER: screen size %dx%d refused, the picture stays %dx%d", width,
                                     height, m_frame.width, m_frame.height);
                }
                m_frameWidth = m_frame.width;
                m_frameHeight = m_frame.height;
            }
            m_frame.fill(0);
            m_dirty.reset(m_frame.width, m_frame.height);
        }
        if (resized) {
            computeScaledSize();
            onUpdateBitmap();
            onUpdateStretchedBitmap();
        }
        if (!m_stretchMode)
            emit adjustScrollbars();
        else if (!isFullScreen())
            emit repositionViewerWindow();
        update();
        ++m_sizeGeneration;
    }
    m_sizeDone.notify_all();
}

void ViewerDlg::onRectDecoded(const VideoFrame& box, int x, int y, int width, int height)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_pictureChanged = true;
    ImageOps::blit(m_frame.pixels.data(), m_frame.width, m_frame.height, box.pixels.data(), box.width, box.height,
                   x, y, width, height, 0, 0);
    m_dirty.mark(x, y, std::min(width, box.width), std::min(height, box.height));
}

void ViewerDlg::beginFrame()
{
    m_nextRepaintMs = 0;
}

void ViewerDlg::onFrameDecoded()
{
    const int64_t now = nowMs();
    if (now <= m_nextRepaintMs) {
        m_repaintDeferred = true;
        return;
    }
    bool changed;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        changed = m_pictureChanged;
        if (changed)
            m_bitmapStale = true;
    }
    if (changed) {
        m_repaintDeferred = false;
        emit updateScreen();
    }
    m_nextRepaintMs = now + REPAINT_THROTTLE_MS;
}

void ViewerDlg::refresh()
{
    bool changed;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        changed = m_pictureChanged;
    }
    if (changed || m_repaintDeferred) {
        m_repaintDeferred = false;
        {
            ScopedLock<Lock> hold(m_pictureLock);
            m_bitmapStale = true;
        }
        emit updateScreen();
    }
}

void ViewerDlg::resetView()
{
    {
        ScopedLock<Lock> hold(m_pictureLock);
        m_showPresenterPointer = true;
        if (m_frame.width || m_frame.height) {
            m_frame.width = 0;
            m_frame.height = 0;
            m_frameWidth = 0;
            m_frameHeight = 0;
        }
        m_dirty.reset(0, 0);
    }
    emit updateBitmap();
}

void ViewerDlg::updateView()
{
    if (m_destroying || m_repaintPending.exchange(true))
        return;
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void ViewerDlg::restartView()
{
    resetView();
    updateView();
}

void ViewerDlg::clearView()
{
    resetView();
}

void ViewerDlg::onUpdateScreen()
{
    bool stale;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        stale = m_bitmapStale;
    }
    // Converted here, so that only what changed is painted. A request that finds nothing converted
    // since the last paint has nothing to show: an update's last chunk asks again for what its
    // first already repainted, and a paint in between has asked for the rest of what it converted.
    if (stale)
        onUpdateBitmap();
    if (m_converted.isEmpty())
        return;
    const QRegion changed = m_converted;
    m_converted = QRegion();
    repaint(changed);
}

QImage ViewerDlg::frameView() const
{
    return QImage(reinterpret_cast<const uchar*>(m_frame.pixels.data()), m_frame.width, m_frame.height,
                  m_frame.width * 4, QImage::Format_RGB32);
}

void ViewerDlg::onUpdateBitmap()
{
    if (screenPaused())
        return;
    std::vector<QRect> changed;
    bool whole;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        const bool hasPicture = m_frame.width > 0 && m_frame.height > 0;
        if (!inSession() && hasPicture) {
            m_frame.fill(BACKGROUND_PIXEL);
            m_dirty.markAll();
        }
        whole = m_dirty.all() || m_shownWidth != m_frame.width || m_shownHeight != m_frame.height || !hasPicture;
        // The 1:1 view paints from the frame itself: nothing to copy, only what to repaint.
        if (whole) {
            m_shownWidth = hasPicture ? m_frame.width : 0;
            m_shownHeight = hasPicture ? m_frame.height : 0;
        } else {
            m_dirty.rectangles(changed);
        }
        m_dirty.clear();
        m_pictureChanged = false;
        // The stretched view is scaled where it is painted; here only the rectangles it must
        // paint again are worked out.
        if (m_stretchMode)
            m_scaler.setSizes(m_frame.width, m_frame.height, m_scaledWidth, m_scaledHeight);
    }
    // What the window must show again, in its coordinates.
    if (whole) {
        m_converted = QRegion(rect());
    } else if (!changed.empty()) {
        const ViewGeometry g = geometryNow();
        if (!m_stretchMode) {
            int ox, oy;
            g.viewOffsets(ox, oy);
            for (const QRect& r : changed)
                m_converted += r.translated(-ox, -oy);
        } else {
            const QRect p = g.pictureRect();
            const QPoint origin(std::abs(p.x()), std::abs(p.y()));
            for (const QRect& r : changed)
                m_converted += m_scaler.affected(r).translated(origin);
        }
    }
    emit adjustScrollbars();
    ScopedLock<Lock> hold(m_pictureLock);
    m_bitmapStale = false;
}

void ViewerDlg::onUpdateStretchedBitmap()
{
    if (m_scaledWidth == 0 && m_scaledHeight == 0)
        return;
    ScopedLock<Lock> hold(m_pictureLock);
    m_scaler.setSizes(m_frame.width, m_frame.height, m_scaledWidth, m_scaledHeight);
}
