// The presenter's text box on the layer: dragged open, moved and resized with the mouse,
// committed into the drawing by a press outside it.
#include "LayeredWindow.h"

#include "GFrame.h"
#include "GTextViewer.h"
#include "ObjectPainter.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// Unchecked downcast: the caller must know that m_object is a GText at that moment.
GText* textOf(GObject* object)
{
    return static_cast<GText*>(object);
}

// Moves one edge by d; a low edge stops on the high one and the other way round, and the anchor's
// coordinate takes the stopped value. True when it stopped.
bool moveEdge(int& edge, int other, int d, bool low, int& anchor)
{
    // Summed in long long, so an edge near the int limits does not overflow before it is compared.
    // A low edge at 10 with d 60 and the high edge at 50 gives 70, so the edge and the anchor both
    // become 50 and the result is true.
    const long long moved = (long long)edge + d;
    const bool stop = low ? moved > other : moved < other;
    edge = stop ? other : (int)moved;
    if (stop)
        anchor = other;
    return stop;
}

} // namespace

// The first press opens an empty box at the mouse, with start and end on the same point. While
// m_drawing is set, a press inside the box picks what the following drag does, and a press outside
// commits the box without opening a new one; that takes another press.
void LayeredWindow::pressText(QMouseEvent* e)
{
    GText* text = textOf(m_object);
    const QPoint pos = e->position().toPoint();
    if (!m_drawing) {
        m_drawing = true;
        // From here until commitTextBox, moves arrive with no button held as well.
        setMouseTracking(true);
        text->finishEditing();
        text->setStartPoint(pos);
        text->setEndPoint(pos);
        return;
    }
    if (text->boundingRect(false).contains(pos)) {
        // dragText measures its first step from pressPoint and reads the hitResult and handle that
        // hitTestFrame leaves behind.
        text->pressPoint = pos;
        text->hitTestFrame(pos);
        return;
    }
    commitTextBox();
}

void LayeredWindow::commitTextBox()
{
    GText* text = textOf(m_object);
    m_drawing = false;
    {
        // The inner block ends the painter before m_layer is handed to the host; the text has to
        // be in the layer by then.
        QPainter painter(&m_layer);
        paintObject(&painter, text, false);
    }
    update(text->boundingRect(false));
    m_host->setWhiteboardOverlay(m_layer);
    setMouseTracking(false);
}

void LayeredWindow::updateTextCursor(const QPoint& point)
{
    GText* text = textOf(m_object);
    if (!text->boundingRect(false).contains(point)) {
        setToolCursor("cursor_text.png");
        return;
    }
    // Hovering runs the same hit test as a press, so it overwrites hitResult and handle.
    text->hitTestFrame(point);
    if (text->hitResult == 1) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    // With any other result the cursor stays as it was.
    if (text->hitResult != 2)
        return;
    switch (text->handle) {
    case FrameHandleTopLeft: case FrameHandleBottomRight: setCursor(Qt::SizeFDiagCursor); break;
    case FrameHandleTopMiddle: case FrameHandleBottomMiddle: setCursor(Qt::SizeVerCursor); break;
    case FrameHandleTopRight: case FrameHandleBottomLeft: setCursor(Qt::SizeBDiagCursor); break;
    case FrameHandleMiddleLeft: case FrameHandleMiddleRight: setCursor(Qt::SizeHorCursor); break;
    default: break;
    }
}

// While idle is set the box is still being dragged open and its end point follows the mouse. After
// releaseText clears idle, the hit found by the press decides between moving and resizing.
void LayeredWindow::dragText(QMouseEvent* e)
{
    GText* text = textOf(m_object);
    const QPoint pos = e->position().toPoint();
    // Taken before the box changes, so the repaint at the end also covers the area it leaves.
    const QRect old = text->boundingRect(false);
    if (text->idle) {
        text->setEndPoint(pos);
    } else {
        const QPoint d = pos - text->pressPoint;
        if (text->hitResult == 1) {
            const QPoint start = text->start + d, end = text->end + d;
            text->setStartPoint(start);
            text->setEndPoint(end);
            text->placeEditor();
            // Each step starts from the last one: a press at x 100 and moves to 105 and 107 shift
            // the box by 5, then by 2.
            text->pressPoint = pos;
        } else if (text->hitResult == 2) {
            // The anchor stays at the mouse unless an edge stops; then it stays with the edge, so
            // the box does not follow until the mouse comes back.
            QPoint start = text->start, end = text->end, anchor = pos;
            resizeTextBox(text->handle, d.x(), d.y(), start, end, anchor);
            text->pressPoint = anchor;
            text->setStartPoint(start);
            text->setEndPoint(end);
            text->placeEditor();
        }
    }
    update(text->boundingRect(false).united(old));
}

// A corner handle moves two edges, a middle handle one, and the other delta is ignored. Edges
// never cross, given start at the top left and end at the bottom right. With the left edge at 10,
// the right at 50 and a drag from 10 to 70, the left edge and the anchor stop at 50; a move back
// to 45 then gives dx -5 and the edge 45.
void LayeredWindow::resizeTextBox(int handle, int dx, int dy, QPoint& start, QPoint& end, QPoint& anchor)
{
    const bool left = handle == FrameHandleTopLeft || handle == FrameHandleMiddleLeft || handle == FrameHandleBottomLeft;
    const bool right = handle == FrameHandleTopRight || handle == FrameHandleMiddleRight || handle == FrameHandleBottomRight;
    const bool top = handle == FrameHandleTopLeft || handle == FrameHandleTopMiddle || handle == FrameHandleTopRight;
    const bool bottom = handle == FrameHandleBottomLeft || handle == FrameHandleBottomMiddle || handle == FrameHandleBottomRight;
    int l = start.x(), t = start.y(), r = end.x(), b = end.y(), ax = anchor.x(), ay = anchor.y();
    bool stopped = false;
    if (left)
        stopped |= moveEdge(l, r, dx, true, ax);
    if (right)
        stopped |= moveEdge(r, l, dx, false, ax);
    if (top)
        stopped |= moveEdge(t, b, dy, true, ay);
    if (bottom)
        stopped |= moveEdge(b, t, dy, false, ay);
    start = QPoint(l, t);
    end = QPoint(r, b);
    anchor = QPoint(ax, ay);
    // At these two corners a stop on either axis puts the anchor on the corner itself, in both
    // coordinates.
    if (stopped && handle == FrameHandleTopLeft)
        anchor = start;
    if (stopped && handle == FrameHandleBottomRight)
        anchor = end;
}

void LayeredWindow::releaseText()
{
    GText* text = textOf(m_object);
    if (text->idle) {
        text->normalizePoints();
        if (text->fitNewBox()) {
            const QRect r = text->boundingRect(true);
            QPainter painter(&m_working);
            // Source mode replaces the pixels, alpha included; blending would let old content of
            // m_working show through transparent parts of the layer.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(r, m_layer, r);
        }
        text->placeToolBar();
        // Ends the opening phase: later drags move or resize the box.
        text->idle = false;
        text->placeEditor();
        update(text->boundingRect(false));
    } else if (text->hitResult == 2) {
        text->placeEditor();
        update(text->boundingRect(false));
    }
    m_strokeCancellable = false;
    text->focusEditor();
}

void LayeredWindow::placeTextPicture(const QPixmap& picture)
{
    // A picture still waiting to be dropped is discarded for the new one.
    delete m_textPicture;
    m_textPicture = new GTextViewer;
    m_textPicture->setImageFromPixmap(picture);
    double sx, sy;
    int dx, dy;
    viewScale(sx, sy, dx, dy);
    m_textPicture->picturePercent = m_host->viewerPicturePercent() > 0 ? m_host->viewerPicturePercent() : 100;
    m_textPicture->setScale(sx, sy);
    showLayer();
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
}

void LayeredWindow::moveTextPicture(const QPoint& point)
{
    const QRect old = m_textPicture->boundingRect(false);
    m_textPicture->setStartPoint(point);
    update(m_textPicture->boundingRect(false).united(old));
}

// Any button ends the placing, but only the left one sends the picture. Position, mapping and
// colour must be set before serialize, which writes the object as it stands then.
void LayeredWindow::dropTextPicture(QMouseEvent* e)
{
    m_textPicture->setStartPoint(e->position().toPoint());
    mapToPicture(m_textPicture);
    setMouseTracking(false);
    m_textPicture->color = m_penColor;
    ByteArray bytes;
    m_textPicture->serialize(bytes);
    if (e->button() == Qt::LeftButton)
        sendObject(WhiteboardObject, bytes.data(), bytes.size());
    delete m_textPicture;
    m_textPicture = nullptr;
    clearImage(m_layer);
    update();
    hide();
    m_shown = false;
}
