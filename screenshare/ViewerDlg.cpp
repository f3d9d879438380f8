#include "screenshare/ViewerDlg.h"

#include "base/Exception.h"
#include "base/Log.h"
#include "base/MonotonicClock.h"
#include "base/Thread.h"
#include "codec/ImageOps.h"
#include "screenshare/ControlEvent.h"
#include "screenshare/IViewerCommunicator.h"
#include "screenshare/ViewerCommunicator.h"

#include <QApplication>
#include <QBackingStore>
#include <QPaintEngine>
#include <QByteArray>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

namespace {

const int BACKGROUND_PIXEL = 0xFFFFFF;
// How often a screen thread in the size hand-over looks at the screen channel's state.
const auto HANDOVER_POLL = std::chrono::milliseconds(20);

}  // namespace

ViewerDlg::ViewerDlg()
{
    m_statusText = "Windows UAC is active.\nPlease wait...";
    m_overlayFont = QFont("Verdana");
    m_overlayFont.setPixelSize(70);

    m_vBar = new QScrollBar(Qt::Vertical, this);
    m_hBar = new QScrollBar(Qt::Horizontal, this);
    m_vBar->hide();
    m_hBar->hide();

    m_header = new FullScreenHeader(this);
    m_header->setEventListener(this);
    m_header->addButton(-3, QImage(":/images/fullscreen_header/zoom_small.png"),
                        QImage(":/images/fullscreen_header/zoom_big.png"));
    m_header->addButton(-5, QImage(":/images/fullscreen_header/panel_small.png"),
                        QImage(":/images/fullscreen_header/panel_big.png"));
    m_header->setCursor(Qt::ArrowCursor);

    connect(this, &ViewerDlg::toggleZoom, this, &ViewerDlg::onToggleZoom);
    connect(this, &ViewerDlg::updateBitmap, this, &ViewerDlg::onUpdateBitmap);
    connect(this, &ViewerDlg::redrawMouse, this, &ViewerDlg::onRedrawMouse);
    connect(this, &ViewerDlg::repositionViewerWindow, this, &ViewerDlg::onRepositionViewerWindow);
    connect(this, &ViewerDlg::adjustScrollbars, this, &ViewerDlg::onAdjustScrollbars);
    connect(this, &ViewerDlg::setWndMouseCursor, this, &ViewerDlg::onSetWndMouseCursor);
    connect(m_hBar, &QScrollBar::valueChanged, this, &ViewerDlg::onHScrollValueChanged);
    connect(m_vBar, &QScrollBar::valueChanged, this, &ViewerDlg::onVScrollValueChanged);
    connect(this, &ViewerDlg::fullscreen, this, &ViewerDlg::onFullscreen, Qt::QueuedConnection);
    connect(this, &ViewerDlg::updateScreen, this, &ViewerDlg::onUpdateScreen, Qt::QueuedConnection);
    connect(this, &ViewerDlg::updateStretchedBitmap, this, &ViewerDlg::onUpdateStretchedBitmap,
            Qt::QueuedConnection);
    connect(this, &ViewerDlg::screenDimensionChanged, this, &ViewerDlg::onScreenDimensionChanged,
            Qt::QueuedConnection);

    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

ViewerDlg::~ViewerDlg()
{
    m_destroying = true;
    // Wake a screen thread still in the size hand-over: nobody will resize the frame now.
    {
        std::lock_guard<std::mutex> hold(m_sizeMutex);
        ++m_sizeGeneration;
    }
    m_sizeDone.notify_all();
    // Run here rather than from destroyed(): by then this object's members are gone.
    onDestroy();
    // The viewer's threads must not call a window that is gone.
    if (IViewerView::communicator && IViewerView::communicator->view() == this)
        IViewerView::communicator->setViewerView(nullptr);
}

void ViewerDlg::linkCommunicator(ViewerCommunicator* linked)
{
    IViewerView::linkCommunicator(linked);
    m_communicator = linked;
}

int64_t ViewerDlg::nowMs() const
{
    return m_clockMs ? m_clockMs() : MonotonicClock::micros() / 1000;
}

bool ViewerDlg::inSession() const
{
    return m_communicator && m_communicator->isInSession();
}

bool ViewerDlg::remoteControl() const
{
    return m_communicator && m_communicator->isRemoteControlActive();
}

bool ViewerDlg::screenPaused() const
{
    return m_communicator && m_communicator->isScreenPaused();
}

void ViewerDlg::setWindowIcons(const QPixmap& large, const QPixmap& small)
{
    if (!large.isNull())
        m_largeIcon = large;
    if (!small.isNull())
        m_smallIcon = small;
}

void ViewerDlg::screenSize(int& width, int& height)
{
    width = m_frameWidth;
    height = m_frameHeight;
}

void ViewerDlg::copyFrame(VideoFrame& out)
{
    ScopedLock<Lock> hold(m_pictureLock);
    out.setPixels(m_frame.pixels.data(), m_frame.width, m_frame.height);
}

QPixmap ViewerDlg::screenPixmap()
{
    ScopedLock<Lock> hold(m_pictureLock);
    if (m_shownWidth <= 0 || m_shownHeight <= 0 || m_frame.width <= 0 || m_frame.height <= 0)
        return QPixmap();
    return QPixmap::fromImage(frameView());
}

ViewGeometry ViewerDlg::geometryNow()
{
    ViewGeometry g;
    g.windowWidth = width();
    g.windowHeight = height();
    g.frameWidth = m_frameWidth;
    g.frameHeight = m_frameHeight;
    g.pixmapWidth = m_shownWidth;
    g.pixmapHeight = m_shownHeight;
    g.stretch = m_stretchMode;
    g.keepAspect = m_keepAspect;
    g.fullScreen = isFullScreen();
    g.horizontalBarVisible = m_hBar->isVisibleTo(this);
    g.verticalBarVisible = m_vBar->isVisibleTo(this);
    g.horizontalBarValue = m_hBar->value();
    g.verticalBarValue = m_vBar->value();
    return g;
}

// ---- picture hand-over -------------------------------------------------------------------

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

void ViewerDlg::paintStretched(QPainter& painter, const QRegion& area, const QRect& picture)
{
    ScopedLock<Lock> hold(m_pictureLock);
    if (m_frame.width <= 0 || m_frame.height <= 0) {
        for (const QRect& r : area)
            painter.fillRect(r & picture, m_background);
        return;
    }
    m_scaler.setSizes(m_frame.width, m_frame.height, m_scaledWidth, m_scaledHeight);
    const uint32_t* source = reinterpret_cast<const uint32_t*>(m_frame.pixels.data());
    // Scaled straight into the window's backing image where this paint goes into it unmoved;
    // otherwise (a grab, a scaled or moved paint, an image of another kind) through a piece of
    // picture of our own.
    QImage* direct = nullptr;
    QPaintEngine* engine = painter.paintEngine();
    QBackingStore* store = scaleIntoBackingStore ? backingStore() : nullptr;
    if (engine && store && engine->paintDevice() == store->paintDevice() &&
        engine->paintDevice()->devType() == QInternal::Image && painter.deviceTransform().type() == QTransform::TxNone) {
        QImage* image = static_cast<QImage*>(engine->paintDevice());
        const QImage::Format f = image->format();
        if (image->devicePixelRatio() == 1.0 &&
            (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied))
            direct = image;
    }
    for (const QRect& r : area) {
        const QRect part = r & picture;
        if (part.isEmpty())
            continue;
        const QRect target = part.translated(-picture.topLeft());
        if (direct && direct->rect().contains(part)) {
            // Opaque pixels (top byte 0xFF) in each of these formats; constBits, so that nothing
            // detaches the image Qt flushes.
            const int stride = (int)(direct->bytesPerLine() / 4);
            uint32_t* at = reinterpret_cast<uint32_t*>(const_cast<uchar*>(direct->constBits())) +
                           (size_t)part.y() * stride + part.x();
            m_scaler.scale(source, m_frame.width, target, at, stride);
        } else {
            QImage piece(target.size(), QImage::Format_RGB32);
            m_scaler.scale(source, m_frame.width, target, reinterpret_cast<uint32_t*>(piece.bits()),
                           (int)(piece.bytesPerLine() / 4));
            painter.drawImage(part.topLeft(), piece);
        }
    }
}

void ViewerDlg::computeScaledSize()
{
    int w = m_scaledWidth, h = m_scaledHeight;
    if (geometryNow().computeScaledSize(w, h)) {
        m_scaledWidth = w;
        m_scaledHeight = h;
    }
}

// ---- changed parts of the picture --------------------------------------------------------------

void ViewerDlg::DirtyBoxes::reset(int width, int height)
{
    m_columns = (std::max(width, 0) + BOX - 1) / BOX;
    m_rows = (std::max(height, 0) + BOX - 1) / BOX;
    m_width = width;
    m_height = height;
    m_cells.assign((size_t)m_columns * m_rows, 0);
    m_count = 0;
    m_all = true;
}

void ViewerDlg::DirtyBoxes::mark(int x, int y, int width, int height)
{
    if (m_all || width <= 0 || height <= 0)
        return;
    const int c0 = std::max(x, 0) / BOX, r0 = std::max(y, 0) / BOX;
    const int c1 = std::min(x + width, m_width) - 1, r1 = std::min(y + height, m_height) - 1;
    if (c1 < 0 || r1 < 0)
        return;
    for (int r = r0; r <= r1 / BOX; ++r)
        for (int c = c0; c <= c1 / BOX; ++c) {
            uint8_t& cell = m_cells[(size_t)r * m_columns + c];
            m_count += cell == 0;
            cell = 1;
        }
    // Most of the picture: one conversion of the whole costs less than many of its parts.
    if (m_count * 2 > (int)m_cells.size())
        m_all = true;
}

void ViewerDlg::DirtyBoxes::rectangles(std::vector<QRect>& out) const
{
    out.clear();
    if (m_count == 0)
        return;
    // Runs of marked boxes per row of boxes, a run joined with the one above it of the same span.
    std::vector<size_t> open;
    for (int r = 0; r < m_rows; ++r) {
        std::vector<size_t> next;
        for (int c = 0; c < m_columns;) {
            if (!m_cells[(size_t)r * m_columns + c]) {
                ++c;
                continue;
            }
            int end = c;
            while (end < m_columns && m_cells[(size_t)r * m_columns + end])
                ++end;
            const QRect run(c * BOX, r * BOX, (end - c) * BOX, BOX);
            bool joined = false;
            for (size_t k : open)
                if (out[k].left() == run.left() && out[k].right() == run.right() && out[k].bottom() + 1 == run.top()) {
                    out[k].setBottom(run.bottom());
                    next.push_back(k);
                    joined = true;
                    break;
                }
            if (!joined) {
                next.push_back(out.size());
                out.push_back(run);
            }
            c = end;
        }
        open.swap(next);
    }
    const QRect picture(0, 0, m_width, m_height);
    for (QRect& r : out)
        r &= picture;
}

void ViewerDlg::DirtyBoxes::clear()
{
    std::fill(m_cells.begin(), m_cells.end(), 0);
    m_count = 0;
    m_all = false;
}

// ---- views and scroll bars ----------------------------------------------------------------

void ViewerDlg::setStretchMode(bool stretch, int x, int y)
{
    stretched = stretch;
    if (m_shownWidth <= 0 || m_shownHeight <= 0)
        return;
    m_keepAspect = true;
    m_stretchMode = stretch;
    onAdjustScrollbars();
    if (!stretch) {
        const QPoint bars = geometryNow().oneToOneBars(x, y);
        m_hBar->setValue(bars.x());
        m_vBar->setValue(bars.y());
    } else if (!isFullScreen()) {
        fitHeightToWidth();
    }
    emit updateStretchedBitmap();
    updateView();
    if (stretch)
        m_header->setButtonImages(-3, QImage(":/images/fullscreen_header/zoom_on_small.png"),
                                  QImage(":/images/fullscreen_header/zoom_on_big.png"));
    else
        m_header->setButtonImages(-3, QImage(":/images/fullscreen_header/zoom_off_small.png"),
                                  QImage(":/images/fullscreen_header/zoom_off_big.png"));
    emit zoomChanged(stretch);
}

void ViewerDlg::fitHeightToWidth()
{
    const int fw = m_frameWidth, fh = m_frameHeight;
    if (fw <= 0 || fh <= 0)
        return;
    const int percent = fw * 100 / fh;
    if (percent == 0)
        return;
    resize(width(), width() * 100 / percent);
}

void ViewerDlg::onToggleZoom()
{
    setStretchMode(!m_stretchMode, -1, -1);
}

void ViewerDlg::layoutScrollbars()
{
    const int w = width(), h = height();
    m_vBar->setGeometry(w - SCROLLBAR_SIZE, 0, SCROLLBAR_SIZE, h - SCROLLBAR_SIZE);
    m_hBar->setGeometry(0, h - SCROLLBAR_SIZE, w - SCROLLBAR_SIZE, SCROLLBAR_SIZE);
}

void ViewerDlg::onAdjustScrollbars()
{
    const int w = width(), h = height();
    const int fw = m_frameWidth, fh = m_frameHeight;
    if (m_stretchMode || (fw <= w && fh <= h)) {
        m_hBar->hide();
        m_vBar->hide();
    } else {
        layoutScrollbars();
        m_hBar->show();
        m_vBar->show();
        const int vPage = h - SCROLLBAR_SIZE;
        const int hPage = w - SCROLLBAR_SIZE;
        m_vBar->setPageStep(vPage);
        m_hBar->setPageStep(hPage);
        m_vBar->setRange(0, std::max(0, fh - vPage));
        m_hBar->setRange(0, std::max(0, fw - hPage));
    }
    m_firstShow = false;
}

void ViewerDlg::onHScrollValueChanged(int)
{
    updateView();
}

void ViewerDlg::onVScrollValueChanged(int)
{
    updateView();
}

// ---- painting -----------------------------------------------------------------------------

void ViewerDlg::paintEvent(QPaintEvent* e)
{
    bool stale;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        stale = m_bitmapStale;
    }
    if (stale)
        onUpdateBitmap();
    {
        // What a conversion changed outside this paint's area is painted next.
        const QRegion rest = m_converted - e->region();
        m_converted = QRegion();
        if (!rest.isEmpty())
            update(rest);
    }
    QPainter painter(this);
    const QRect area = e->rect();
    if (!area.isEmpty()) {
        const ViewGeometry g = geometryNow();
        QPoint origin;  // window position of the picture's top left
        QSize size;
        if (!m_stretchMode) {
            g.viewOffsets(m_offsetX, m_offsetY);
            origin = QPoint(-m_offsetX, -m_offsetY);
            size = QSize(m_shownWidth, m_shownHeight);
        } else {
            const QRect r = g.pictureRect();
            origin = QPoint(std::abs(r.x()), std::abs(r.y()));
            if (m_scaledWidth > 0 && m_scaledHeight > 0)
                size = QSize(m_scaledWidth, m_scaledHeight);
        }
        const QRect drawn = size.isEmpty() ? QRect() : QRect(origin, size);
        QRegion margins(area);
        margins -= drawn;
        for (const QRect& band : margins)
            painter.fillRect(band, m_background);
        const QRect target = area & drawn;
        if (!target.isEmpty()) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (m_stretchMode) {
                paintStretched(painter, e->region() & target, drawn);
            } else {
                // The screen thread waits for the frame meanwhile; a frame emptied by a reset since
                // the last conversion shows the background until the next one.
                ScopedLock<Lock> hold(m_pictureLock);
                const QRect source = target.translated(-origin) & QRect(0, 0, m_frame.width, m_frame.height);
                if (source.isEmpty())
                    painter.fillRect(target, m_background);
                else
                    painter.drawImage(source.topLeft() + origin, frameView(), source);
            }
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        drawPointer(painter, e->region());
    }
    drawPausedOverlay(painter);
    m_repaintPending = false;
}

// ---- presenter pointer ------------------------------------------------------------------------

ViewerDlg::MouseTracker ViewerDlg::presenterTracker()
{
    ScopedLock<Lock> hold(m_pictureLock);
    return m_presenterTracker;
}

ViewerDlg::MouseTracker ViewerDlg::localTracker()
{
    ScopedLock<Lock> hold(m_pictureLock);
    return m_localTracker;
}

void ViewerDlg::setShowPresenterPointer(bool show)
{
    {
        ScopedLock<Lock> hold(m_pictureLock);
        m_showPresenterPointer = show;
        setCurrentCursor(m_cursors.currentCursorId());
    }
    emit setWndMouseCursor();
}

bool ViewerDlg::showsPresenterPointer()
{
    ScopedLock<Lock> hold(m_pictureLock);
    return m_showPresenterPointer;
}

// With the picture lock held; the caller emits setWndMouseCursor() once it has let go, since on
// the GUI thread that signal runs a slot that takes the lock itself.
void ViewerDlg::setCurrentCursor(int id)
{
    m_cursors.setCurrentCursorId(id);
    m_cursors.lock();
    m_localTracker.cursorId = id;
    if (const DlvCursor* c = m_cursors.findCursor(id)) {
        m_presenterTracker.hotX = c->hotX;
        m_presenterTracker.hotY = c->hotY;
    }
    m_cursors.unlock();
}

void ViewerDlg::requestCursor(int id)
{
    if (!m_presenterKnown) {
        // Before the presenter is known a request would go to participant 0.
        if (std::find(m_heldRequests.begin(), m_heldRequests.end(), id) == m_heldRequests.end())
            m_heldRequests.push_back(id);
        return;
    }
    if (!m_communicator)
        return;
    const char data[4] = {char((uint32_t)id >> 24), char((uint32_t)id >> 16), char((uint32_t)id >> 8), char(id)};
    m_communicator->sendExtendedControl(CURSOR_REQUEST, m_presenterId, data, 4);
}

void ViewerDlg::moveCursor(int x, int y, int cursorId, int localMove)
{
    std::vector<int> requests;
    bool redraw = false;
    bool cursorChanged = false;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        MouseTracker& t = m_presenterTracker;
        const int oldX = t.x, oldY = t.y;
        t.cursorId = cursorId;
        t.prevX = t.x;
        t.prevY = t.y;
        t.prevHotX = t.hotX;
        t.prevHotY = t.hotY;
        t.prevWidth = t.width;
        t.prevHeight = t.height;
        t.x = x;
        t.y = y;
        if (cursorId != m_cursors.currentCursorId()) {
            setCurrentCursor(cursorId);
            cursorChanged = true;
            if (cursorId == 0) {
                redraw = true;
            } else {
                const int nowSeconds = (int)(nowMs() / 1000);
                m_cursors.lock();
                DlvCursor* known = m_cursors.findCursor(cursorId);
                if (known) {
                    t.hotX = known->hotX;
                    t.hotY = known->hotY;
                    t.width = known->width;
                    t.height = known->height;
                    if (known->requestTime && known->requestTime <= nowSeconds) {
                        requests.push_back(cursorId);
                        known->requestTime = nowSeconds + CURSOR_RETRY_MS / 1000;
                    }
                    m_cursors.unlock();
                } else {
                    m_cursors.unlock();
                    DlvCursor substitute(m_defaultCursorImage, 2, 2);
                    QByteArray bytes;
                    substitute.serialize(bytes);
                    m_cursors.addCursor(cursorId, bytes, true);
                    m_cursors.lock();
                    if (DlvCursor* stored = m_cursors.findCursor(cursorId)) {
                        // The retry runs on the window's clock, which tests drive.
                        stored->requestTime = nowSeconds + CURSOR_RETRY_MS / 1000;
                        t.hotX = stored->hotX;
                        t.hotY = stored->hotY;
                        t.width = stored->width;
                        t.height = stored->height;
                    }
                    m_cursors.unlock();
                    requests.push_back(cursorId);
                }
            }
        }
        if (!redraw && (x != oldX || y != oldY)) {
            m_showPresenterPointer = remoteControl() ? !localMove : true;
            redraw = true;
        }
        for (int id : requests)
            requestCursor(id);
    }
    if (cursorChanged)
        emit setWndMouseCursor();
    if (redraw)
        emit redrawMouse(&m_presenterTracker);
}

void ViewerDlg::setCursorImage(int cursorId, const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return;
    if (!m_cursors.addCursor(cursorId, QByteArray(bytes, length), false))
        return;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        // Images come on the session thread, moves on the control thread: an answer may come
        // after the pointer has moved on to another cursor, which must stay the one shown.
        if (m_presenterTracker.cursorId != cursorId)
            return;
        setCurrentCursor(cursorId);
    }
    emit setWndMouseCursor();
}

void ViewerDlg::setPresenterId(int id, bool)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_presenterId = id;
    m_presenterKnown = true;
    std::vector<int> held;
    held.swap(m_heldRequests);
    for (int cursor : held)
        requestCursor(cursor);
}

void ViewerDlg::clearCursors()
{
    m_cursors.clear();
}

void ViewerDlg::onRedrawMouse(MouseTracker* tracker)
{
    if (!tracker)
        return;
    MouseTracker t;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        t = *tracker;
    }
    const int left = std::min(t.x - t.hotX, t.prevX - t.prevHotX);
    const int top = std::min(t.y - t.hotY, t.prevY - t.prevHotY);
    const int right = std::max(t.x + t.width - t.hotX, t.prevX + t.prevWidth - t.prevHotX);
    const int bottom = std::max(t.y + t.height - t.hotY, t.prevY + t.prevHeight - t.prevHotY);
    const ViewGeometry g = geometryNow();
    int x0, y0, x1, y1;
    if (!g.screenToWidget(left, top, x0, y0) || !g.screenToWidget(right, bottom, x1, y1)) {
        update();
        return;
    }
    update(QRect(QPoint(x0 - 10, y0 - 10), QPoint(x1 + 1, y1 + 1)));
}

void ViewerDlg::drawPointer(QPainter& painter, const QRegion& area)
{
    ScopedLock<Lock> hold(m_pictureLock);
    MouseTracker& t = m_showPresenterPointer ? m_presenterTracker : m_localTracker;
    if (t.x < 0 || t.y < 0 || t.x > m_shownWidth || t.y > m_shownHeight)
        return;
    const ViewGeometry g = geometryNow();
    int wx, wy, ww, wh;
    if (!g.screenToWidget(t.x, t.y, wx, wy))
        return;
    m_cursors.lock();
    const DlvCursor* c = m_cursors.findCursor(m_cursors.currentCursorId());
    if (c) {
        // A paint that does not reach the pointer leaves it alone: scaling its image costs more
        // than a small box's whole repaint.
        if (m_stretchMode && g.scaleToWidget(c->width, c->height, ww, wh)) {
            if (c->width > 0 && c->height > 0 &&
                area.intersects(QRect(wx - c->hotX * ww / c->width, wy - c->hotY * wh / c->height, ww, wh)))
                c->drawScaled(&painter, wx, wy, ww, wh);
        } else if (area.intersects(QRect(wx - c->hotX, wy - c->hotY, c->width, c->height))) {
            c->draw(&painter, wx, wy);
        }
        t.cursorId = m_cursors.currentCursorId();
        t.width = c->width;
        t.height = c->height;
        t.hotX = c->hotX;
        t.hotY = c->hotY;
    }
    m_cursors.unlock();
}

// ---- overlays ---------------------------------------------------------------------------------

void ViewerDlg::setPausedText(const QString& text)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_pausedText = text;
}

void ViewerDlg::setStatusText(const QString& text)
{
    ScopedLock<Lock> hold(m_pictureLock);
    m_statusText = text;
}

void ViewerDlg::showPaused(bool unavailable)
{
    {
        ScopedLock<Lock> hold(m_pictureLock);
        m_screenUnavailable = unavailable;
    }
    // The pause's picture shows at once, and again with each status while it lasts.
    updateView();
}

void ViewerDlg::drawShade(QPainter& painter, const QRect& rect, const QColor& colour, double opacity)
{
    painter.save();
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRect(rect);
    painter.restore();
}

std::vector<ViewerDlg::OverlayLine> ViewerDlg::unavailableLayout(int width, int height)
{
    QString text;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        text = m_statusText;
    }
    QStringList parts = text.split('\n');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    while (parts.size() < 4)
        parts.append(QString());
    QFont small("Verdana");
    small.setPixelSize(20);
    const QFontMetrics big(m_overlayFont), little(small);
    int widest = 0;
    for (int i = 0; i < parts.size(); ++i)
        widest = std::max(widest, (i == 0 ? big : little).horizontalAdvance(parts[i]));
    const int total = big.height() + 25 + 3 * little.height();
    const int top = height / 2 - total / 2;
    std::vector<OverlayLine> lines;
    int baseline = top + 5 + big.ascent();
    lines.push_back({parts[0], m_overlayFont, QPoint(width / 2 - big.horizontalAdvance(parts[0]) / 2, baseline)});
    baseline += 5 + big.descent() + little.ascent();
    for (int i = 1; i < parts.size(); ++i) {
        lines.push_back({parts[i], small, QPoint(width / 2 - widest / 2, baseline)});
        baseline += 5 + little.height();
    }
    return lines;
}

void ViewerDlg::drawUnavailableOverlay(QPainter& painter)
{
    const int w = width(), h = height();
    drawShade(painter, rect(), Qt::black, 0.6);
    QString text;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        text = m_statusText;
    }
    if (text.isEmpty())
        return;
    const std::vector<OverlayLine> lines = unavailableLayout(w, h);
    QFont small("Verdana");
    small.setPixelSize(20);
    const QFontMetrics big(m_overlayFont), little(small);
    const int total = big.height() + 25 + 3 * little.height();
    const int top = h / 2 - total / 2;
    drawShade(painter, QRect(QPoint(0, top - 5), QPoint(w, top + total + 5)), Qt::white, 0.7);
    painter.save();
    painter.setPen(m_statusTextColor);
    for (const OverlayLine& line : lines) {
        painter.setFont(line.font);
        painter.drawText(line.baseline, line.text);
    }
    painter.restore();
}

void ViewerDlg::drawPausedOverlay(QPainter& painter)
{
    if (!screenPaused())
        return;
    bool unavailable;
    QString paused;
    {
        ScopedLock<Lock> hold(m_pictureLock);
        unavailable = m_screenUnavailable;
        paused = m_pausedText;
    }
    if (unavailable) {
        drawUnavailableOverlay(painter);
        return;
    }
    if (paused.isEmpty())
        return;
    const int w = width(), h = height();
    drawShade(painter, rect(), Qt::black, 0.6);
    const QFontMetrics metrics(m_overlayFont);
    const int tw = metrics.horizontalAdvance(paused), th = metrics.height();
    const int cy = (h + 1) / 2;
    drawShade(painter, QRect(QPoint(0, cy - th / 2 - th / 10), QPoint(w + 1, cy + th / 2 + th / 10)), Qt::white,
              0.7);
    painter.save();
    painter.setFont(m_overlayFont);
    painter.setPen(m_pauseTextColor);
    painter.drawText(QPoint((w + 1) / 2 - tw / 2, cy + metrics.ascent() / 2 - metrics.descent() / 2), paused);
    painter.restore();
}

// ---- input --------------------------------------------------------------------------------------

void ViewerDlg::updateLocalCursorShape(int x, int y)
{
    const ViewGeometry g = geometryNow();
    int wx, wy;
    const QRect r = g.pictureRect();
    const bool over = g.screenToWidget(x, y, wx, wy) && wx >= r.left() && wx <= r.right() + 1 &&
                      wy >= r.top() && wy <= r.bottom() + 1;
    setCursor(over ? Qt::BlankCursor : Qt::ArrowCursor);
}

void ViewerDlg::onSetWndMouseCursor()
{
    if (!remoteControl()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    const MouseTracker local = localTracker();
    updateLocalCursorShape(local.x, local.y);
}

bool ViewerDlg::forwardInput(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        QMouseEvent* me = static_cast<QMouseEvent*>(e);
        const QPoint at = me->position().toPoint();
        int x, y;
        // Without a picture there is nothing to map onto.
        if (!widgetToScreen(at.x(), at.y(), x, y))
            return false;
        if (e->type() == QEvent::MouseMove) {
            {
                ScopedLock<Lock> hold(m_pictureLock);
                m_localTracker.prevX = m_localTracker.x;
                m_localTracker.prevY = m_localTracker.y;
                m_localTracker.x = x;
                m_localTracker.y = y;
            }
            onRedrawMouse(&m_localTracker);
            updateLocalCursorShape(x, y);
        }
        if (x < 0 || y < 0 || x >= m_frameWidth || y >= m_frameHeight)
            return false;
        QMouseEvent mapped(e->type(), QPointF(x, y), me->globalPosition(), me->button(), me->buttons(),
                           me->modifiers());
        m_communicator->queueInputEvent(ControlEvent(&mapped));
        e->accept();
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        m_communicator->queueInputEvent(ControlEvent(e));
        e->accept();
        return false;
    default:
        return false;
    }
}

bool ViewerDlg::event(QEvent* e)
{
    const QEvent::Type type = e->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && inSession() && remoteControl()) {
        QKeyEvent* key = static_cast<QKeyEvent*>(e);
        // Alt+F4 is for the presenter's window, never this one.
        if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
            m_communicator->queueInputEvent(ControlEvent(e));
            e->accept();
            return true;
        }
    }
    if (type == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
        goFullScreen();
    }
    if (m_communicator && remoteControl())
        forwardInput(e);
    return IFrame::event(e);
}

void ViewerDlg::keyPressEvent(QKeyEvent* e)
{
    if (!inSession() || e->modifiers() != Qt::ControlModifier) {
        IFrame::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_F:
    case Qt::Key_F11:
        toggleFullScreen();
        e->ignore();
        break;
    case Qt::Key_G:
    case Qt::Key_F9:
        emit toggleZoom();
        e->ignore();
        break;
    default:
        IFrame::keyPressEvent(e);
    }
}

void ViewerDlg::focusOutEvent(QFocusEvent* e)
{
    // The queue drops input without control as well; nothing leaves the window for it either.
    if (m_communicator && remoteControl()) {
        const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
        const struct {
            Qt::KeyboardModifier modifier;
            int key;
        } order[] = {{Qt::ControlModifier, Qt::Key_Control},
                     {Qt::ShiftModifier, Qt::Key_Shift},
                     {Qt::AltModifier, Qt::Key_Alt},
                     {Qt::MetaModifier, Qt::Key_Meta}};
        for (const auto& m : order) {
            if (held & m.modifier) {
                QKeyEvent release(QEvent::KeyRelease, m.key, m.modifier, QString(), false, 1);
                m_communicator->queueInputEvent(ControlEvent(&release));
            }
        }
    }
    IFrame::focusOutEvent(e);
}

void ViewerDlg::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && m_communicator && !remoteControl() && m_shownWidth > 0 && m_shownHeight > 0) {
        const QPoint at = e->position().toPoint();
        int x = 0, y = 0;
        bool mapped;
        if (!m_stretchMode) {
            x = at.x() + m_offsetX;
            y = at.y() + m_offsetY;
            mapped = true;
        } else {
            mapped = widgetToScreen(at.x(), at.y(), x, y);
        }
        // A click in a margin is no point of the presenter's screen.
        if (mapped && x >= 0 && y >= 0 && x < m_frameWidth && y < m_frameHeight)
            m_communicator->sendViewerClick(x, y);
    }
    IFrame::mousePressEvent(e);
}

void ViewerDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton && !remoteControl()) {
        const QPoint at = e->position().toPoint();
        setStretchMode(!m_stretchMode, at.x(), at.y());
    }
    IFrame::mouseReleaseEvent(e);
}

void ViewerDlg::wheelEvent(QWheelEvent* e)
{
    if (!m_stretchMode)
        m_vBar->setValue(m_vBar->value() - e->angleDelta().y() / 8);
    IFrame::wheelEvent(e);
}

void ViewerDlg::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData() && e->mimeData()->hasFormat("text/uri-list"))
        e->acceptProposedAction();
}

void ViewerDlg::dropEvent(QDropEvent* e)
{
    if (e->source() == this && (e->possibleActions() & Qt::MoveAction))
        return;
    const Qt::DropAction proposed = e->proposedAction();
    if (proposed != Qt::CopyAction && proposed != Qt::MoveAction)
        return;
    e->setDropAction(proposed);
    e->accept();
    QStringList files;
    for (const QUrl& url : e->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isFile())
            files.append(path);
    }
    if (!files.isEmpty() && m_communicator)
        m_communicator->onFilesDropped(files);
}

void ViewerDlg::remoteControlChanged(bool)
{
    if (m_destroying)
        return;
    // The state as it stands when the GUI thread gets to it: a later change sent its own call.
    QMetaObject::invokeMethod(
        this, [this] { setMouseTracking(remoteControl()); }, Qt::QueuedConnection);
}

// ---- placement, full screen, window events ---------------------------------------------------------

QPoint ViewerDlg::clientOrigin() const
{
    return mapToGlobal(QPoint(0, 0));
}

void ViewerDlg::requestReposition(QWidget* anchor)
{
    m_anchor = anchor;
    emit repositionViewerWindow();
}

void ViewerDlg::leaveFullScreen()
{
    m_header->hide();
    showNormal();
}

void ViewerDlg::setTitle(const QString& text)
{
    m_title = text;
    setWindowTitle(text);
}

void ViewerDlg::setHeaderTitle(const QString& text)
{
    m_header->setTitle(text);
}

void ViewerDlg::setHeaderColors(const QColor& text, const QColor& shadow, const QColor& top, const QColor& bottom,
                                const QColor& light, const QColor& dark)
{
    m_header->setTextColor(text);
    m_header->setShadowColor(shadow);
    m_header->setGradientColors(top, bottom);
    m_header->setEdgeColors(light, dark);
}

void ViewerDlg::onRepositionViewerWindow()
{
    if (isFullScreen())
        return;
    m_header->hide();
    QScreen* screen = m_anchor ? m_anchor->screen() : this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize decorations(frame.width() - width(), frame.height() - height());
    const QRect anchor = m_anchor ? m_anchor->frameGeometry() : QRect();
    const ViewerPlacement p =
        ViewerPlacement::place(available, anchor, decorations, QSize(m_frameWidth, m_frameHeight));
    if (m_anchor && p.moveAnchor)
        m_anchor->move(p.anchorPosition);
    // One request for place and size: openbox may answer a lone move with the old size after
    // the resize was asked, and Qt then keeps a size the window never got. An X window cannot be
    // empty: before the first picture the window keeps its size.
    if (p.clientSize.isEmpty()) {
        move(p.windowPosition);
    } else {
        const QPoint margin = geometry().topLeft() - frame.topLeft();
        setGeometry(QRect(p.windowPosition + margin, p.clientSize));
    }
    if (p.mode == ViewerPlacement::MODE_ONE_TO_ONE)
        setStretchMode(false, -1, -1);
    else if (p.mode == ViewerPlacement::MODE_STRETCHED)
        setStretchMode(true, -1, -1);
    if (p.mode != ViewerPlacement::MODE_UNCHANGED)
        emit adjustScrollbars();
    saveNormalGeometry();
}

void ViewerDlg::saveNormalGeometry()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    m_normalPos = pos();
    m_normalSize = size();
}

void ViewerDlg::restoreNormalGeometry()
{
    if (!m_normalSize.isValid())
        return;
    // One request (see onRepositionViewerWindow); a resize alone would also save the geometry
    // again with the position from before the move.
    const QPoint margin = geometry().topLeft() - frameGeometry().topLeft();
    setGeometry(QRect(m_normalPos + margin, m_normalSize));
}

void ViewerDlg::onFullscreen()
{
    saveNormalGeometry();
    showFullScreen();
    onAdjustScrollbars();
    updateView();
    setFocus();
    QTimer::singleShot(100, m_header, &FullScreenHeader::onShowHeader);
}

void ViewerDlg::goFullScreen()
{
    if (!isFullScreen())
        onFullscreen();
}

void ViewerDlg::exitFullScreen()
{
    m_header->setOpacity(0.0);
    m_header->hide();
    if (windowState() & (Qt::WindowFullScreen | Qt::WindowMinimized)) {
        showNormal();
        restoreNormalGeometry();
        raise();
        activateWindow();
        updateView();
    }
}

void ViewerDlg::toggleFullScreen()
{
    if (isFullScreen())
        exitFullScreen();
    else
        goFullScreen();
}

bool ViewerDlg::adjustSizeToAspect(const QSize& newSize, const QSize& oldSize, QSize& out)
{
    return ::adjustSizeToAspect(newSize, oldSize, QSize(m_frameWidth, m_frameHeight), out);
}

void ViewerDlg::onHeaderButton(int id)
{
    switch (id) {
    case 1:
        close();
        break;
    case 2:
        toggleFullScreen();
        exitFullScreen();
        if (aspectDiffersForRestore(size(), QSize(m_frameWidth, m_frameHeight)))
            emit repositionViewerWindow();
        break;
    case 3:
        showMinimized();
        break;
    case -1:
        m_header->setPinned(!m_header->isPinned());
        break;
    case -3:
        emit toggleZoom();
        break;
    case -4:
        emit sendFileToPresenter();
        break;
    case -5:
        emit togglePanel();
        break;
    default:
        break;
    }
}

void ViewerDlg::resizeEvent(QResizeEvent* e)
{
    const Qt::WindowStates state = windowState();
    if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        saveNormalGeometry();
    computeScaledSize();
    onUpdateBitmap();
    updateView();
    onAdjustScrollbars();
    // The header may have been shown before the window manager's full-screen size arrived.
    if (state & Qt::WindowFullScreen)
        m_header->reposition();
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && m_stretchMode) {
        const QSize now = e->size(), old = e->oldSize();
        if (old.width() <= 0 || old.height() <= 0) {
            if (m_windowEvents)
                m_windowEvents->onWindowResized(now.width(), now.height());
            if (size() != now)
                resize(now);
        } else {
            QSize corrected;
            if (adjustSizeToAspect(now, old, corrected) && corrected != now) {
                QCoreApplication::postEvent(this, new QResizeEvent(corrected, QSize(0, 0)));
                e->ignore();
                return;
            }
        }
    }
    IFrame::resizeEvent(e);
}

void ViewerDlg::moveEvent(QMoveEvent* e)
{
    // A window moved without a resize (by the user or the window manager) comes back there too.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        saveNormalGeometry();
    if (m_windowEvents)
        m_windowEvents->onWindowMoved(e->pos().x(), e->pos().y());
    IFrame::moveEvent(e);
}

void ViewerDlg::showEvent(QShowEvent* e)
{
    IFrame::showEvent(e);
    if (m_firstShow) {
        onRepositionViewerWindow();
        m_firstShow = false;
    }
    if (m_windowEvents)
        m_windowEvents->onWindowShown();
}

void ViewerDlg::changeEvent(QEvent* e)
{
    IFrame::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !m_windowEvents)
        return;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(e)->oldState();
    if (windowState() & Qt::WindowMinimized) {
        m_windowEvents->onWindowHidden();
        return;
    }
    if (old == Qt::WindowMinimized)
        m_windowEvents->onWindowShown();
    if (isActiveWindow() && old == Qt::WindowFullScreen) {
        const QPoint origin = clientOrigin();
        m_windowEvents->onWindowMoved(origin.x(), origin.y());
    }
}

void ViewerDlg::closeEvent(QCloseEvent* e)
{
    if (inSession())
        m_communicator->onCloseRequest();
    // Only the controller hides the window.
    e->ignore();
}

void ViewerDlg::onDestroy()
{
    if (!m_communicator || !inSession())
        return;
    m_communicator->sendLeaveSession();
    while (m_communicator->isInSession() && !m_communicator->hasLeftSession())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
