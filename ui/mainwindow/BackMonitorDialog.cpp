/*
 * Frames enter through showPreview, are scaled on the calling thread and travel by a queued call
 * to takePicture, which fits the window, stores the picture as a pixmap and asks for a repaint.
 * The claim taken on m_picture must be released on both the failed and the delivered path, or
 * later frames stay shut out. The scaling side reads atomic copies of size and visibility, so
 * resizing, showing and hiding have to refresh them. Mouse events drag the window, and dropped
 * local files go to a sink or to the controller.
 */
#include "ui/mainwindow/BackMonitorDialog.h"

#include "base/QueuedCall.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/SnappingWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

namespace {

QScreen* screenHolding(const QWidget* window)
{
    // Null when the centre lies on no screen, for instance after a drag past an edge; the window's
    // own screen and then the primary one stand in.
    QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}


} // namespace

BackMonitorDialog::BackMonitorDialog(QWidget* parent)
    : QFrame(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("BackMonitorDialog");
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setWindowOpacity(0.99);
    setMouseTracking(true);
    setAcceptDrops(true);
    resize(200, 160);
    rememberSize();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect screen = primary->geometry();
    // Until a frame arrives, the primary screen's own shape stands in for the picture's.
    const QSize size = adaptSize(screen.width(), screen.height());
    // The corner of the area that holds the window, wherever that area starts.
    const QRect area = screenHolding(this)->availableGeometry();
    move(area.right() - size.width(), area.bottom() - size.height());
}

// Aspects are compared as whole percentages. For 1920 x 1080 and a 200 x 160 window, ratio is 177
// against 125, so the width becomes 192000 / 640 = 300 and the height 30000 / 177 = 169. That size
// gives 177 again, so the next such frame changes nothing, and neither does one of 1280 x 720.
QSize BackMonitorDialog::adaptedSize(int width, int height, const QSize& current)
{
    if (width <= 0 || height <= 0 || current.height() <= 0)
        return current;
    const int ratio = width * 100 / height;
    // A picture over a hundred times taller than wide gives ratio 0, which would be a division by
    // zero below.
    if (current.width() * 100 / current.height() == ratio || ratio == 0)
        return current;
    const int newWidth = width * 100 / 640;
    return QSize(newWidth, newWidth * 100 / ratio);
}

QSize BackMonitorDialog::adaptSize(int width, int height)
{
    const QSize current = size();
    const QSize wanted = adaptedSize(width, height, current);
    if (wanted == current)
        return current;
    // Within the screen that holds the window: its available area need not start at (0, 0).
    const QRect area = screenHolding(this)->availableGeometry();
    const QRect frame = frameGeometry();
    int x = frame.left();
    int y = frame.top();
    // The top left corner stays put while the size changes, so the right and bottom edges are the
    // ones tested. With right() at 1919 and a new width of 300, a window at x 1700 moves to 1619.
    if (frame.left() + wanted.width() > area.right())
        x = area.right() - wanted.width();
    if (frame.top() + wanted.height() > area.bottom())
        y = area.bottom() - wanted.height();
    if (x != frame.left() || y != frame.top())
        move(x, y);
    resize(wanted);
    rememberSize();
    return wanted;
}

void BackMonitorDialog::showPreview(const VideoFrame& frame)
{
    // The claim comes last in the condition, so a frame without a size never takes it. While a
    // picture is still waiting, the new frame is simply skipped.
    if (frame.width <= 0 || frame.height <= 0 || !m_picture.claim())
        return;
    const QSize window = adaptedSize(frame.width, frame.height, QSize(m_width.load(), m_height.load()));
    // Two pixels less each way leave room for the one-pixel border on either side.
    QImage image = m_picture.scale(frame, window.width() - 2, window.height() - 2);
    if (image.isNull()) {
        m_picture.release();
        return;
    }
    // The queued call runs after this function has returned, so it carries the dimensions by value
    // and does not refer to the frame.
    const int w = frame.width, h = frame.height;
    postQueuedCall(this, [this, image, w, h] { takePicture(image, w, h); });
}

void BackMonitorDialog::takePicture(QImage image, int frameWidth, int frameHeight)
{
    // Released first, so that the next frame can be scaled while this one is being put in place.
    m_picture.release();
    const QSize window = adaptSize(frameWidth, frameHeight);
    const QSize inner(window.width() - 2, window.height() - 2);
    // The window may have changed since the picture was scaled for it.
    if (image.size() != inner && inner.width() > 0 && inner.height() > 0)
        image = image.scaled(inner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_preview = QPixmap::fromImage(image);
    Dlv* controller = Dlv::instance();
    const bool paused = controller && controller->isPreviewPaused();
    if (paused) {
        QPainter painter(&m_preview);
        Dlv::drawPauseSign(&painter, m_preview.width(), m_preview.height());
    }
    // The new pixmap replaced any sign drawn earlier, so the flag is set afresh for each picture.
    m_pauseSignShown = paused;
    update();
}

// Draws into the stored pixmap itself, so the sign lasts until takePicture brings the next
// picture. The flag keeps repeated calls from drawing it over itself.
void BackMonitorDialog::paintPauseSign()
{
    if (m_pauseSignShown || m_preview.isNull())
        return;
    {
        QPainter painter(&m_preview);
        Dlv::drawPauseSign(&painter, m_preview.width(), m_preview.height());
    }
    m_pauseSignShown = true;
    update();
}

void BackMonitorDialog::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_preview.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(1, 1, m_preview);
}

void BackMonitorDialog::showEvent(QShowEvent* event)
{
    // isActive reads this flag instead of isVisible, which belongs to the GUI thread.
    m_listening = true;
    QFrame::showEvent(event);
}

void BackMonitorDialog::hideEvent(QHideEvent* event)
{
    m_listening = false;
    QFrame::hideEvent(event);
}

void BackMonitorDialog::resizeEvent(QResizeEvent* event)
{
    rememberSize();
    QFrame::resizeEvent(event);
}

void BackMonitorDialog::rememberSize()
{
    // A hidden window gets no resize events: taken after every resize of its own too.
    m_width = width();
    m_height = height();
}

void BackMonitorDialog::mousePressEvent(QMouseEvent* event)
{
    setWindowOpacity(0.5);
    m_dragging = true;
    SnappingWidget::startMove(this, event->globalPosition().toPoint());
    event->accept();
}

void BackMonitorDialog::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking is on, so moves arrive with no button held too; those must not shift the
    // window.
    if (!m_dragging) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    QRect rect = frameGeometry();
    SnappingWidget::snap(rect, event->globalPosition().toPoint());
    // Only the corner of the snapped rectangle is used, so dragging never resizes the window.
    move(rect.topLeft());
    event->accept();
}

void BackMonitorDialog::mouseReleaseEvent(QMouseEvent* event)
{
    setWindowOpacity(0.99);
    m_dragging = false;
    QFrame::mouseReleaseEvent(event);
}

void BackMonitorDialog::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void BackMonitorDialog::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void BackMonitorDialog::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void BackMonitorDialog::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QStringList paths;
    // Web links are passed over: a drop holding nothing else is accepted but hands over no files.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
    if (!paths.isEmpty())
        handOverFiles(paths);
}

void BackMonitorDialog::handOverFiles(const QStringList& paths)
{
    // A sink that is set replaces the controller entirely.
    if (m_fileSink) {
        m_fileSink(paths);
        return;
    }
    if (Dlv* controller = Dlv::instance())
        controller->addFilesToSend(paths);
}
