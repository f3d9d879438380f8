// ViewerDlg's painting: a paint converts a stale picture first (ViewerDlgPicture.cpp), fills the
// margins, copies the 1:1 view straight from the frame or scales the stretched one where it
// paints (into the window's backing image itself when the paint goes there), then draws the
// pointer (ViewerDlgPointer.cpp) and the pause overlays (ViewerDlgOverlays.cpp).
// GUI thread; the picture lock is held while pixels are copied or scaled out of the frame, the
// screen thread's decoding waiting meanwhile, and let go before the pointer and the overlays,
// which take it themselves.

#include "screenshare/ViewerDlg.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cstdlib>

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
