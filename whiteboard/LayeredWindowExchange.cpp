// The layer's side of the exchange: a viewer maps and sends, the presenter receives and paints,
// and the laser pointer goes one position per acknowledgement.
#include "LayeredWindow.h"

#include "GPointer.h"
#include "ObjectPainter.h"
#include "ObjectWire.h"

#include <QPainter>
#include <QPixmap>

#include <memory>

namespace {

const char POINTER_ON[] = ":/images/whiteboard/cursor_pointer_on.png";
const char POINTER_OFF[] = ":/images/whiteboard/cursor_pointer_off.png";

// s shrunk by the presenter's percent q, as in the shared picture.
int shrunk(int s, int q)
{
    // The added 0.5 rounds to the nearest whole number: a width of 11 at 50 percent gives 11 - 5.5
    // + 0.5 = 6. Small values can reach 0, so callers set their own minimum of 1.
    return (int)(s - (100 - q) * s / 100.0 + 0.5);
}

// Before the first screen header a viewer knows no percent: full size until then.
int knownPercent(int q)
{
    return q > 0 ? q : 100;
}

} // namespace

// An id of -1 stands for an unknown presenter. It is looked up once more, and if it is still
// unknown the object is dropped without a message.
void LayeredWindow::sendObject(int subType, const char* data, int length)
{
    if (m_presenterId == -1)
        updatePresenterId();
    if (m_presenterId == -1)
        return;
    m_host->sendExtendedControl((uint8_t)subType, m_presenterId, data, length);
}

void LayeredWindow::sendToParticipant(int subType, int participantId, const char* data, int length)
{
    m_host->sendExtendedControl((uint8_t)subType, participantId, data, length);
}

void LayeredWindow::viewScale(double& sx, double& sy, int& dx, int& dy) const
{
    QWidget* viewer = m_host->viewerWindow();
    const QSize picture = m_host->viewerPictureSize();
    const long long W = viewer ? viewer->width() : 0, H = viewer ? viewer->height() : 0;
    sx = sy = 1.0;
    dx = dy = 0;
    // A window or picture without a size maps nothing.
    if (W <= 0 || H <= 0 || picture.width() <= 0 || picture.height() <= 0)
        return;
    // Factors are cut to thousandths: a picture 1920 wide in a window of 1280 gives 1.5. With the
    // aspect kept, the larger factor serves both directions so that the whole picture fits. 1920 x
    // 1080 in 1280 x 1000 gives 1.5 and 1.08, so 1.5 is used, the picture is 720 high, and dy
    // becomes (1000 - 720) / 2 = 140.
    const double rx = (double)((long long)picture.width() * 1000 / W) / 1000.0;
    const double ry = (double)((long long)picture.height() * 1000 / H) / 1000.0;
    if (m_host->viewerKeepAspect())
        sx = sy = rx > ry ? rx : ry;
    else
        sx = rx, sy = ry;
    // A window over a thousand times the picture's size cuts a factor to 0, and callers divide by
    // these.
    if (sx <= 0 || sy <= 0) {
        sx = sy = 1.0;
        return;
    }
    if (viewer->isFullScreen() || !m_host->viewerStretchMode()) {
        const long long u = (long long)(picture.width() / sx), v = (long long)(picture.height() / sy);
        if (u < W)
            dx = (int)((W - u) / 2);
        if (v < H)
            dy = (int)((H - v) / 2);
    }
}

// Changes the object itself, so it may run only once for each set of layer coordinates. The press
// and movePointer set fresh points before the next mapping. Unstretched, only the scroll offset
// separates layer and picture.
void LayeredWindow::mapToPicture(GObject* object) const
{
    if (!m_host->viewerStretchMode()) {
        object->translate(m_host->viewerScrollOffset());
        return;
    }
    double sx, sy;
    int dx, dy;
    viewScale(sx, sy, dx, dy);
    object->scale(sx, sy, dx, dy);
}

int LayeredWindow::previewPenWidth() const
{
    int w = shrunk(m_penWidth, knownPercent(m_host->viewerPicturePercent()));
    if (m_host->viewerStretchMode()) {
        double sx, sy;
        int dx, dy;
        viewScale(sx, sy, dx, dy);
        // Pen 11 at 50 percent is 6; with a factor of 1.5 that gives 6 / 1.5 + 0.5, cut to 4.
        w = (int)(w / sx + 0.5);
    }
    return w < 1 ? 1 : w;
}

void LayeredWindow::sendFinishedObject()
{
    if (!m_object)
        return;
    if (m_object->color == QColor::fromRgba(ViewerEraserColor))
        m_object->color = Qt::transparent;
    mapToPicture(m_object);
    // The preview width was meant for this window only; the presenter gets the width that was
    // chosen.
    m_object->penWidth = m_penWidth;
    ByteArray bytes;
    m_object->serialize(bytes);
    sendObject(WhiteboardObject, bytes.data(), bytes.size());
}

// A viewer's cursor is first shrunk by the percent and then divided by the stretch factors, to
// match the pointer in the shared picture. A 32 pixel picture at 50 percent with a factor of 2
// becomes 16, then 8.
void LayeredWindow::setPointerCursor(bool pressed)
{
    QPixmap on(POINTER_ON), off(POINTER_OFF);
    if (!m_presenterMode) {
        const int q = knownPercent(m_host->viewerPicturePercent());
        const bool stretched = m_host->viewerStretchMode();
        for (QPixmap* picture : {&on, &off}) {
            if (picture->isNull())
                continue;
            int w = picture->width(), h = picture->height();
            if (q != 100) {
                w = shrunk(w, q);
                h = shrunk(h, q);
            }
            if (stretched) {
                double sx, sy;
                int dx, dy;
                viewScale(sx, sy, dx, dy);
                w = (int)(w / sx);
                h = (int)(h / sy);
            }
            if (stretched || q != 100)
                *picture = picture->scaled(w > 0 ? w : 1, h > 0 ? h : 1, Qt::IgnoreAspectRatio,
                                           stretched ? Qt::SmoothTransformation : Qt::FastTransformation);
        }
    }
    const QPixmap& used = pressed ? on : off;
    // Taken from the scaled picture, or the hot spot would drift away from its centre.
    const QPoint hot = pointerHotSpot(used.width(), used.height());
    setCursor(QCursor(used, hot.x(), hot.y()));
}

void LayeredWindow::movePointer(const QPoint& point)
{
    // Outside the layer the last position inside it stays and is what gets sent.
    if (!m_localPointer || !rect().contains(point))
        return;
    m_localPointer->setStartPoint(point);
    mapToPicture(m_localPointer);
}

void LayeredWindow::sendPointerState()
{
    // Each acknowledgement is answered with the current position even if the mouse has not moved;
    // an unanswered one would end the exchange.
    if (m_localPointer) {
        ByteArray bytes;
        m_localPointer->serialize(bytes);
        sendObject(WhiteboardObject, bytes.data(), bytes.size());
        return;
    }
    // Pointer off once after the release; a stray acknowledgement later gets no answer.
    if (m_pointerOffSent)
        return;
    m_pointerOffSent = true;
    GPointer off;
    off.type = GObjectPointerOff;
    ByteArray bytes;
    off.serialize(bytes);
    sendObject(WhiteboardObject, bytes.data(), bytes.size());
}

void LayeredWindow::receiveObject(int senderId, char* data, int length)
{
    // Taken over before the first check, so each early return frees the data.
    std::unique_ptr<char[]> owned(data);
    if (!data || length <= 3 || !m_owner || !m_owner->mayDraw(senderId))
        return;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    // deserialize and receivePointer are given no length, so they depend on this check having
    // passed.
    if (!isCompleteObject(bytes, length))
        return;
    const int type = readUInt32BE(bytes, 0);
    const int percent = m_host->presenterPicturePercent();
    switch (type) {
    case GObjectEraseAll:
        clearImage(m_layer);
        if (m_drawing)
            clearImage(m_working);
        m_host->setWhiteboardOverlay(QImage());
        repaint();
        return;
    case GObjectPointer:
    case GObjectPointerOff:
        receivePointer(senderId, bytes);
        return;
    default:
        break;
    }
    std::unique_ptr<GObject> object(createObject(type));
    if (!object)
        return;
    object->deserialize(bytes);
    // The percent is undone before the shift: the monitor offset is in full-size desktop pixels,
    // and unzooming afterwards would scale it as well.
    object->unzoom(percent);
    const int monitor = m_host->capturedMonitor();
    QPoint offset;
    if (monitor != -1 && m_host->monitorOffset(monitor, offset))
        object->translate(offset);
    {
        QPainter painter(&m_layer);
        paintObject(&painter, object.get(), false);
    }
    // During a free-hand stroke paintEvent shows m_working alone, so without this the received
    // object would stay unseen until the release.
    if (m_drawing) {
        QPainter painter(&m_working);
        paintObject(&painter, object.get(), false);
    }
    m_host->setWhiteboardOverlay(m_layer);
    update(object->boundingRect(true));
}

void LayeredWindow::receivePointer(int senderId, const unsigned char* data)
{
    if (readUInt32BE(data, 0) == GObjectPointerOff) {
        dropPointerSnapshot();
        return;
    }
    GPointer pointer;
    pointer.deserialize(data);
    // The acknowledgement goes to the sender; a pointer claiming another owner would aim it at
    // someone else and show a pointer in that participant's name.
    if ((int)pointer.ownerId != senderId)
        return;
    pointer.unzoom(m_host->presenterPicturePercent());
    // The pointer is painted on a copy and never into m_layer, so dropping the snapshot is enough
    // to remove it. The choice of image matches paintEvent, which keeps a stroke in progress
    // visible.
    m_pointerSnapshot = m_tool == ToolFreeHand && m_drawing ? m_working.copy() : m_layer.copy();
    const QPixmap picture(POINTER_ON);
    const int w = picture.width(), h = picture.height();
    // Moves from the pointed spot to the picture's top left corner, the reverse of pointerHotSpot:
    // for 32 pixels both use 17.
    pointer.translate(QPoint(-(w / 2) - 1, -(h / 2) - 1));
    const int monitor = m_host->capturedMonitor();
    QPoint offset;
    if (monitor != -1 && m_host->monitorOffset(monitor, offset))
        pointer.translate(offset);
    {
        QPainter painter(&m_pointerSnapshot);
        painter.drawPixmap(pointer.start, picture);
    }
    m_host->setWhiteboardOverlay(m_pointerSnapshot);
    // The previous place is included so that the old pointer disappears from the window.
    update(QRect(pointer.start, QSize(w, h)).united(QRect(m_lastPointer, QSize(w, h))));
    m_lastPointer = pointer.start;
    m_pointerOwner = senderId;
    // Sent last, because it invites the next position: the sender goes no faster than pointers are
    // painted here.
    sendToParticipant(WhiteboardPointerAck, senderId, nullptr, 0);
}

void LayeredWindow::dropPointerSnapshot()
{
    m_pointerSnapshot = QImage();
    m_pointerOwner = 0;
    // In the middle of a stroke the overlay is left as it is; the presenter's release hands over
    // m_layer with the stroke in it.
    if (!m_drawing)
        m_host->setWhiteboardOverlay(m_layer);
    repaint();
}

void LayeredWindow::onParticipantLeft(int participantId)
{
    // Someone else leaving must not remove a pointer still in use, and 0 is the mark for no owner,
    // not a participant.
    if (!m_pointerSnapshot.isNull() && participantId != 0 && participantId == m_pointerOwner)
        dropPointerSnapshot();
}
