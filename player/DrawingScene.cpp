/*
 * Turns decoded rectangles into the painted view. Rectangles are blitted into m_picture under
 * m_frameLock, the end of a frame marks the pixmap stale, and the next drawBackground() converts
 * the picture, rescales it where needed and paints cursor and text on top. m_pictureChanged and
 * m_pixmapStale carry the news from the decoding side to the painting side, so decoding does not
 * wait for a repaint. While seeking is set, repaint requests and cursor moves are dropped, but the
 * picture keeps being updated.
 */
#include "player/DrawingScene.h"

#include "base/QueuedCall.h"

#include "codec/DlvCursor.h"
#include "codec/ImageOps.h"
#include "player/IPlayerWindow.h"

#include <QByteArray>
#include <QGraphicsProxyWidget>
#include <QPainter>
#include <QThread>
#include <QWidget>

#include <cmath>

DrawingScene::DrawingScene(IPlayerWindow* window, QObject* parent)
    : QGraphicsScene(parent), fitWindowOnNextSize(true), stretch(true), seeking(false), m_controlBar(nullptr),
      m_controlBarProxy(nullptr), m_font("Verdana", 60), m_window(window), m_pictureChanged(false),
      m_pixmapStale(false), m_scaledPixmapStale(false), m_cursorX(-1), m_cursorY(-1), m_cursorId(-1),
      m_previousX(-1), m_previousY(-1), m_previousId(-1), m_defaultCursor(":/images/cursor_pointer.png"),
      m_scaledWidth(0), m_scaledHeight(0)
{
    connect(this, &DrawingScene::redrawMouse, this, &DrawingScene::onRedrawMouse);
}

DrawingScene::~DrawingScene() {}

// A call made on the GUI thread runs at once and so overtakes calls that another thread has queued
// but that have not run yet.
void DrawingScene::onGuiThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        call();
    else
        postQueuedCall(this, std::move(call));
}

void DrawingScene::onFrameSizeChanged(int width, int height)
{
    {
        ScopedLock<Lock> hold(m_frameLock);
        // A negative size keeps the old picture. An unchanged size skips the reallocation, but the
        // fill below still wipes the old content.
        if (width >= 0 && height >= 0 && (width != m_picture.width || height != m_picture.height)) {
            m_picture.pixels.setSize(width * height);
            m_picture.width = width;
            m_picture.height = height;
        }
        m_picture.fill(0);
    }
    // Posted after the lock is released: on the GUI thread the layout work runs right here and
    // should not hold up or re-enter the frame lock.
    onGuiThread([this, width, height] {
        updateView();
        if (!m_window)
            return;
        if (m_window->isFullScreenView()) {
            if (m_window->isStretched())
                m_window->calcFullscreenStretched();
            else
                m_window->showFullScreenFrame(width, height);
        } else if (fitWindowOnNextSize) {
            // Used up by the first size change outside full screen. In full screen the flag stays
            // set, so the fit is still due afterwards.
            fitWindowOnNextSize = false;
            m_window->fitWindowToFrame(width, height);
        } else if (m_window->isStretched()) {
            m_window->stretchToWindow();
        } else {
            m_window->showActualSize();
        }
    });
}

void DrawingScene::onRectDecoded(const VideoFrame& box, int x, int y, int width, int height)
{
    ScopedLock<Lock> hold(m_frameLock);
    // Set under the same lock under which frameToPixmap() clears it. A box is therefore either
    // part of the conversion or leaves the flag set for the next one.
    m_pictureChanged = true;
    ImageOps::blit(m_picture.pixels.data(), m_picture.width, m_picture.height, box.pixels.data(), box.width,
                   box.height, x, y, width, height, 0, 0);
}

// Marks the pixmap without asking for a repaint; refresh() does both. During a seek neither marks
// it, but m_pictureChanged stays set, so the first refresh after the seek picks up the result.
void DrawingScene::onFrameDecoded()
{
    if (!seeking && m_pictureChanged)
        m_pixmapStale = true;
}

void DrawingScene::refresh()
{
    if (seeking || !m_pictureChanged)
        return;
    m_pixmapStale = true;
    onGuiThread([this] { update(); });
}

void DrawingScene::resetView()
{
    m_cursors.clear();
    onGuiThread([this] { m_text.clear(); });
    updateView();
}

void DrawingScene::updateView()
{
    // seeking is tested when the queued call runs, not when it is posted, so a seek begun in
    // between still suppresses the repaint.
    onGuiThread([this] {
        if (!seeking)
            update();
    });
}

void DrawingScene::showPaused(bool)
{
    showText(tr("PAUSE"));
}

void DrawingScene::showText(const QString& text)
{
    onGuiThread([this, text] { m_text = text; });
    updateView();
}

void DrawingScene::moveCursor(int x, int y, int cursorId, int)
{
    if (cursorId != m_cursors.currentCursorId()) {
        m_cursors.lock();
        const bool known = m_cursors.findCursor((uint32_t)cursorId) != nullptr;
        m_cursors.unlock();
        // An id without an image gets the default pointer stored under it, so later lookups
        // succeed until setCursorImage() supplies the real one.
        if (!known && !m_defaultCursor.isNull()) {
            DlvCursor cursor(m_defaultCursor, 2, 2);
            QByteArray bytes;
            cursor.serialize(bytes);
            m_cursors.addCursor((uint32_t)cursorId, bytes, false);
        }
    }
    // The signal is emitted on the caller's thread and Qt queues it to the scene's thread, which
    // keeps the cursor position fields on the GUI thread.
    emit redrawMouse(x, y, cursorId);
}

void DrawingScene::setCursorImage(int cursorId, const char* bytes, int length)
{
    m_cursors.addCursor((uint32_t)cursorId, QByteArray(bytes, length), false);
}

void DrawingScene::onRedrawMouse(int x, int y, int cursorId)
{
    if (seeking)
        return;
    m_previousX = m_cursorX;
    m_previousY = m_cursorY;
    m_previousId = m_cursorId;
    m_cursorX = x;
    m_cursorY = y;
    m_cursorId = cursorId;
    update();
}

void DrawingScene::addControlBar(QWidget* controlBar)
{
    m_controlBar = controlBar;
    m_controlBarProxy = addWidget(controlBar);
    controlBar->show();
}

void DrawingScene::frameSize(int& width, int& height)
{
    ScopedLock<Lock> hold(m_frameLock);
    width = m_picture.width;
    height = m_picture.height;
}

void DrawingScene::copyFrame(VideoFrame& out)
{
    ScopedLock<Lock> hold(m_frameLock);
    out.setPixels(m_picture.pixels.data(), m_picture.width, m_picture.height);
    out.width = m_picture.width;
    out.height = m_picture.height;
}

// Shrinks the side that has room to spare. A 1600 x 900 picture in a 1000 x 1000 rectangle gives
// ratios 1.6 and 0.9, so the height becomes trunc(1000 * 900 / 1600) = 562. With an empty picture
// or rectangle the size stays and just the origin moves to (0, 0).
bool DrawingScene::fitRect(QRectF& rect)
{
    if (!stretch)
        return false;
    int w, h;
    frameSize(w, h);
    double W = rect.width(), H = rect.height();
    if (w > 0 && h > 0 && W > 0 && H > 0) {
        if ((double)w / W > (double)h / H)
            H = std::trunc(W * h / w);
        else if ((double)w / W < (double)h / H)
            W = std::trunc(w * H / h);
    }
    rect = QRectF(0, 0, W, H);
    return true;
}

void DrawingScene::updateScaledSize()
{
    if (!m_window)
        return;
    const QSize view = m_window->viewSize();
    const int W = view.width(), H = view.height();
    int w, h;
    frameSize(w, h);
    if (H == 0 || h == 0 || W == 0 || w == 0)
        return;
    // Ratios that agree to a whole percent fill the view exactly, avoiding a thin border. For 1920
    // x 1080 in 1366 x 768 both sides give 177. For 1024 x 768 in 1920 x 1080 it is 177 against
    // 133, and the last branch yields 1440 x 1080.
    if (W * 100 / H == w * 100 / h) {
        m_scaledWidth = W;
        m_scaledHeight = H;
    } else if ((double)w / W > (double)h / H) {
        m_scaledWidth = W;
        m_scaledHeight = (int)std::floor((double)W * h / w + 0.5);
    } else {
        m_scaledWidth = (int)std::floor((double)w / h * H + 0.5);
        m_scaledHeight = H;
    }
    m_scaledPixmapStale = true;
}

void DrawingScene::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, Qt::black);
    if (m_pixmapStale) {
        // Cleared before the conversion, so a frame that ends meanwhile sets it again and is
        // converted by the next paint. Clearing it afterwards would lose that frame.
        m_pixmapStale = false;
        frameToPixmap();
    }
    // A resize without a new frame needs this step alone. It comes second because the scaled
    // pixmap is made from m_pixmap.
    if (m_scaledPixmapStale) {
        rescalePixmap();
        m_scaledPixmapStale = false;
    }
    painter->drawPixmap(0, 0, stretch ? m_scaledPixmap : m_pixmap);
    drawCursor(painter);
    drawText(painter);
}

void DrawingScene::frameToPixmap()
{
    {
        ScopedLock<Lock> hold(m_frameLock);
        // This image wraps the picture's memory without copying it, so the lock has to be held
        // until the pixels are drawn into the pixmap.
        const QImage image((const uchar*)m_picture.pixels.data(), m_picture.width, m_picture.height,
                           m_picture.width * 4, QImage::Format_RGB32);
        if (m_pixmap.size() != image.size())
            m_pixmap = QPixmap(image.size());
        if (!image.isNull()) {
            QPainter p(&m_pixmap);
            p.drawImage(0, 0, image);
        }
        m_pictureChanged = false;
    }
    if (stretch)
        rescalePixmap();
}

void DrawingScene::rescalePixmap()
{
    // Before a scaled size is known the unscaled pixmap stands in, so stretched painting still has
    // something to show.
    if (m_pixmap.isNull() || m_scaledWidth <= 0 || m_scaledHeight <= 0)
        m_scaledPixmap = m_pixmap;
    else
        m_scaledPixmap = m_pixmap.scaled(m_scaledWidth, m_scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPointF DrawingScene::mapFramePoint(int x, int y) const
{
    if (!stretch)
        return QPointF(x, y);
    int w = m_picture.width, h = m_picture.height;
    const QRectF r = sceneRect();
    if (w <= 0 || h <= 0)
        return QPointF(x, y);
    // The smaller ratio keeps the whole picture inside the scene. For 1600 x 900 in an 800 x 600
    // scene at (0, 0) the scale is 0.5, and the point (101, 51) maps to (50, 25).
    const double s = std::min(r.width() / w, r.height() / h);
    return QPointF(std::trunc(std::trunc(x * s) + r.x()), std::trunc(std::trunc(y * s) + r.y()));
}

void DrawingScene::scaleCursorSize(int& width, int& height)
{
    if (!stretch)
        return;
    int w, h;
    frameSize(w, h);
    const QRectF scene = sceneRect();
    QRectF r(std::round(scene.x()), std::round(scene.y()), std::round(scene.width()), std::round(scene.height()));
    fitRect(r);
    if (w <= 0 || h <= 0)
        return;
    const double s = std::min(r.width() / w, r.height() / h);
    width = (int)std::trunc(width * s);
    height = (int)std::trunc(height * s);
}

void DrawingScene::drawCursor(QPainter* painter)
{
    if (m_cursorX < 0 || m_cursorY < 0)
        return;
    const QPointF at = mapFramePoint(m_cursorX, m_cursorY);
    DlvCursor copy;
    bool found = false;
    {
        // The playback thread may rewrite the stored cursor while this one is drawn.
        m_cursors.lock();
        if (DlvCursor* c = m_cursors.findCursor((uint32_t)m_cursorId)) {
            copy.copyFrom(*c);
            found = true;
        }
        m_cursors.unlock();
    }
    if (found) {
        int cw = copy.width, ch = copy.height;
        scaleCursorSize(cw, ch);
        if (stretch)
            copy.drawScaled(painter, (int)at.x(), (int)at.y(), cw, ch);
        else
            copy.draw(painter, (int)at.x(), (int)at.y());
        m_previousX = m_cursorX;
        m_previousY = m_cursorY;
        m_previousId = m_cursorId;
    } else {
        // Reached when the store has no image for the id, for example after resetView() emptied it
        // while the last position was kept.
        painter->drawImage(at, m_defaultCursor);
    }
}

void DrawingScene::drawText(QPainter* painter)
{
    if (m_text.isEmpty())
        return;
    // Centred in the part of the scene the window shows, so the text stays in sight when the
    // picture is larger than the window and scrolled.
    const QRectF v = m_window ? m_window->visibleSceneRect() : sceneRect();
    const QFontMetrics metrics(m_font);
    const int tw = metrics.horizontalAdvance(m_text);
    const int th = metrics.height();
    const QRect text((int)std::trunc((int)v.width() / 2 + v.x() - tw / 2),
                     (int)std::trunc((int)v.height() / 2 + v.y() - th / 2), tw, th);
    const QRect band((int)v.x(), text.top(), (int)v.width(), th);
    painter->save();
    painter->setOpacity(0.7);
    painter->fillRect(band, Qt::white);
    painter->setOpacity(1.0);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(QColor(132, 2, 4));
    painter->setFont(m_font);
    // Substituted fonts may measure differently on the painter's device: never clip the text.
    painter->drawText(text, Qt::AlignCenter | Qt::TextDontClip, m_text);
    painter->restore();
}
