/*
 * Keeps the drawing in two images: m_layer holds what is finished, and m_working is a copy of it
 * that also takes the stroke in progress. setTool builds a fresh m_object for the chosen tool. A
 * press gives it a start, moves shift its end point, and the release paints it into m_layer, which
 * then goes to the host or, for a viewer, is sent as an object and wiped. m_tool, m_object and
 * m_drawing together decide what the mouse handlers and paintEvent do, so they have to change
 * together.
 */
#include "LayeredWindow.h"

#include "GFreeHand.h"
#include "GPointer.h"
#include "GShapes.h"
#include "GTextViewer.h"
#include "ObjectPainter.h"
#include "ObjectWire.h"
#include "ViewerTextEdit.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace {

struct ShapeTool {
    int tool;
    // File name only; setToolCursor puts the resource folder in front.
    const char* cursor;
};

// Tools 1 to 10: the cursor of each; the rectangle borrows the line's picture.
const ShapeTool SHAPE_TOOLS[] = {
    {ToolLine, "cursor_line.png"},
    {ToolFreeHand, "cursor_pencil.png"},
    {ToolRectangle, "cursor_line.png"},
    {ToolFilledRectangle, "cursor_rect.png"},
    {ToolEllipse, "cursor_ellipse.png"},
    {ToolFilledEllipse, "cursor_ellipseFill.png"},
    {ToolRightArrow, "cursor_rightarrow.png"},
    {ToolLeftArrow, "cursor_leftarrow.png"},
    {ToolFRightArrow, "cursor_rightarrowFill.png"},
    {ToolFLeftArrow, "cursor_leftarrowFill.png"},
};

bool isTransparent(const QColor& c)
{
    return c.isValid() && c.alpha() == 0;
}

} // namespace

LayeredWindow::LayeredWindow(bool presenterMode, LayerOwner* owner, LayerHost* host, const QColor& colour,
                             QWidget* parent)
    : QWidget(parent), m_penColor(colour), m_host(host), m_presenterMode(presenterMode), m_owner(owner)
{
    setFocusPolicy(Qt::WheelFocus);
    if (m_presenterMode)
        initPresenterMode();
    else
        initViewerMode();
    installEventFilter(this);
    if (QWidget* window = m_host->mainWindow())
        window->installEventFilter(this);
}

// The host outlives the layer, so the listener and the event filter are withdrawn first. The text
// edit and a GText were given this layer, so they are deleted here while it is still whole.
LayeredWindow::~LayeredWindow()
{
    if (!m_presenterMode)
        m_host->setViewerWindowListener(nullptr);
    if (QWidget* window = m_host->mainWindow())
        window->removeEventFilter(this);
    delete m_viewerTextEdit;
    delete m_textPicture;
    delete m_localPointer;
    delete m_object;
}

void LayeredWindow::initPresenterMode()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the window is 1 x 1, because an image made from an empty size() would be
    // null and could not be painted on. The geometry has to be set before the images below take
    // its size.
    setGeometry(screen ? screen->virtualGeometry() : QRect(0, 0, 1, 1));
    // Bypassing the window manager also for activation: one ignores requests to focus a window it
    // does not manage, and the text box would get no keys.
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_layer = QImage(size(), QImage::Format_ARGB32);
    m_layer.fill(EmptyPixel);
    m_working = m_layer.copy();
    if (m_host->isWhiteboardPanelOpen()) {
        showLayer();
        setTool(ToolFreeHand);
    } else {
        hide();
    }
}

void LayeredWindow::initViewerMode()
{
    QWidget* viewer = m_host->viewerWindow();
    // setParent resets the window flags, so the tool-window flags have to be set after it. As a
    // window with the viewer as parent, the layer keeps its own screen position.
    setParent(viewer);
    setAttribute(Qt::WA_Hover);
    m_host->setViewerWindowListener(this);
    if (viewer)
        setGeometry(viewer->geometry());
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_layer = QImage(size(), QImage::Format_ARGB32);
    m_layer.fill(EmptyPixel);
    m_working = m_layer.copy();
    updatePresenterId();
    if (viewer && viewer->isVisible() && !viewer->isMinimized() && m_host->isWhiteboardPanelOpen()) {
        showLayer();
        setTool(ToolFreeHand);
    } else {
        // m_shown keeps its initial true here, so onWindowShown can still bring the layer up once
        // the viewer appears and the panel is allowed.
        hide();
    }
}

// The Clear mode zeroes colour and alpha whatever the brush, so the white has no effect. Filling
// with a transparent brush in the default mode would leave the old pixels as they are.
void LayeredWindow::clearImage(QImage& image)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(image.rect(), Qt::white);
}

bool LayeredWindow::penIsTransparent() const
{
    return isTransparent(m_penColor);
}

void LayeredWindow::setToolCursor(const char* name, int hotX, int hotY)
{
    setCursor(QCursor(QPixmap(QString(":/images/whiteboard/") + name), hotX, hotY));
}

// Five percent white is an alpha of about 13 in 255. Windows passes clicks through fully
// transparent pixels of a translucent window, so the veil is what lets the presenter draw on empty
// areas. A viewer's opacity is left at its initial 0.05 by this method and by hideVeil.
void LayeredWindow::showVeil()
{
    if (!m_presenterMode)
        return;
    m_veilOpacity = 0.05;
    repaint();
}

void LayeredWindow::hideVeil()
{
    if (!m_presenterMode)
        return;
    m_veilOpacity = 0;
    repaint();
}

void LayeredWindow::showLayer()
{
    QWidget* viewer = m_presenterMode ? nullptr : m_host->viewerWindow();
    // Only the showing is skipped for a minimized viewer. The focus is requested so that key
    // presses, Escape among them, arrive here.
    if (!viewer || !viewer->isMinimized())
        setVisible(true);
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// Replaces the current object instead of changing it. The colour and pen width slots rely on this:
// they store the new value and call setTool again with the same tool, and the fresh object picks
// the value up.
void LayeredWindow::setTool(int tool)
{
    // What was typed into an open box would go with the replaced text object: keep it first.
    if (m_presenterMode && m_tool == ToolText && m_drawing && m_object && !textOfObject()->idle)
        commitTextBox();
    if (!m_presenterMode)
        m_shown = true;
    showLayer();
    const int oldTool = m_tool;
    m_tool = tool;
    // Erase-all is an action rather than a tool to draw with. The object survives it, so a viewer,
    // whose old tool is restored below, can draw on at once.
    if (tool != ToolEraseAll) {
        delete m_object;
        m_object = nullptr;
    }
    switch (tool) {
    case ToolEraser: {
        auto* eraser = new GFreeHand;
        m_object = eraser;
        // From here on the eraser is a free-hand stroke in another colour, so the mouse and paint
        // code need no case for it.
        m_tool = ToolFreeHand;
        // The presenter's layer holds the whole drawing, so there is something for a transparent
        // stroke to remove. A viewer's layer is wiped after each object, and its eraser has to be
        // an opaque stroke to be seen at all.
        eraser->color = m_presenterMode ? QColor(Qt::transparent) : QColor::fromRgba(ViewerEraserColor);
        eraser->penWidth = m_penWidth;
        setToolCursor("cursor_eraser.png", 9, 19);
        showVeil();
        break;
    }
    case ToolEraseAll:
        // A viewer wipes its own layer only while the owner's reset flag is set; otherwise it asks
        // the presenter to erase.
        if (m_presenterMode || (m_owner && m_owner->resetFlag())) {
            clearImage(m_layer);
            update();
            m_host->setWhiteboardOverlay(QImage());
        } else {
            m_shown = false;
            // The type alone, as a big-endian 32-bit number, is the whole message. receiveObject
            // reads it back with readUInt32BE, and four bytes are the least it accepts.
            static const char eraseAll[4] = {0, 0, 0, GObjectEraseAll};
            sendObject(WhiteboardObject, eraseAll, 4);
            m_tool = oldTool;
        }
        break;
    case ToolText:
        if (m_presenterMode) {
            auto* text = new GText(this);
            text->color = m_penColor;
            text->penWidth = m_penWidth;
            m_object = text;
            setToolCursor("cursor_text.png");
            showVeil();
        } else {
            // Created once and then reused, with the connection made in the same branch;
            // connecting on each choice of the tool would deliver every colour change several
            // times.
            if (!m_viewerTextEdit) {
                m_viewerTextEdit = new ViewerTextEdit(this, nullptr);
                connect(this, &LayeredWindow::colorChanged, m_viewerTextEdit, &ViewerTextEdit::onColorChanged);
            }
            setCursor(Qt::ArrowCursor);
            // Listeners are told that no tool is active, but m_tool stays ToolText: the mouse
            // handlers and paintEvent test for it when the confirmed text picture is to be moved
            // and placed. m_object stays null meanwhile, so a press without a picture draws
            // nothing.
            emit usedTool(ToolNone);
            m_viewerTextEdit->show();
        }
        break;
    case ToolLaserPointer:
        // This tool has no m_object. A viewer's pointer lives in m_localPointer, from the press to
        // the release.
        setPointerCursor(false);
        showVeil();
        break;
    default:
        createShape();
        break;
    }
}

void LayeredWindow::createShape()
{
    const char* cursor = nullptr;
    for (const ShapeTool& shape : SHAPE_TOOLS)
        if (shape.tool == m_tool)
            cursor = shape.cursor;
    // A tool outside the table, such as ToolNone, leaves m_object null, and the mouse handlers
    // then ignore the left button.
    if (!cursor)
        return;
    // The tool number is passed as the object type, the same number receiveObject reads from the
    // wire. Renumbering one without the other would build the wrong object.
    m_object = createObject(m_tool);
    m_object->color = penIsTransparent() && !m_presenterMode ? QColor::fromRgba(ViewerEraserColor) : m_penColor;
    m_object->penWidth = m_penWidth;
    setToolCursor(cursor);
    showVeil();
}

void LayeredWindow::onColorChanged(QColor color)
{
    m_penColor = color;
    setTool(m_tool);
    emit usedTool(m_tool);
    emit colorChanged(m_penColor);
}

void LayeredWindow::onPenWidthChanged(int width)
{
    m_penWidth = width;
    setTool(m_tool);
    emit usedTool(m_tool);
}

void LayeredWindow::copyLayer(QImage& out) const
{
    out = m_layer.copy();
}

void LayeredWindow::repaintEmpty()
{
    QImage kept = m_layer.copy();
    clearImage(m_layer);
    // repaint() runs paintEvent before it returns. With update() the painting would come after the
    // drawing is back in m_layer, and nothing would be blanked.
    repaint();
    m_layer = kept;
}

void LayeredWindow::hideTextEdit()
{
    if (m_viewerTextEdit)
        m_viewerTextEdit->hide();
}

void LayeredWindow::updatePresenterId()
{
    m_presenterId = m_host->presenterParticipantId();
}

void LayeredWindow::textFormat(QString& family, double& size, bool& bold, bool& italic, bool& underline) const
{
    family = m_textFormat.family;
    size = m_textFormat.size;
    bold = m_textFormat.bold;
    italic = m_textFormat.italic;
    underline = m_textFormat.underline;
}

void LayeredWindow::setTextFormat(const QString& family, double size, bool bold, bool italic, bool underline)
{
    m_textFormat.family = family;
    m_textFormat.size = size;
    m_textFormat.bold = bold;
    m_textFormat.italic = italic;
    m_textFormat.underline = underline;
}

TextFormat LayeredWindow::textFormat() const
{
    return m_textFormat;
}

void LayeredWindow::setTextFormat(const TextFormat& format)
{
    m_textFormat = format;
}

void LayeredWindow::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    const QPoint pos = e->position().toPoint();
    // Tested before the buttons are told apart, because the right button has its own meaning for a
    // text picture and must not reach cancelTool.
    if (!m_presenterMode && m_textPicture && m_tool == ToolText) {
        dropTextPicture(e);
        return;
    }
    if (m_tool == ToolLaserPointer && e->button() == Qt::LeftButton) {
        if (m_presenterMode) {
            setPointerCursor(true);
            return;
        }
        setPointerCursor(true);
        delete m_localPointer;
        m_localPointer = new GPointer;
        // Arms the single pointer-off that sendPointerState sends after the release.
        m_pointerOffSent = false;
        movePointer(pos);
        // Set before serializing: the presenter drops a pointer whose owner is not its sender.
        // This first position goes out unasked, and its acknowledgement starts the exchange that
        // sendPointerState carries on.
        m_localPointer->ownerId = (uint32_t)m_host->ownParticipantId();
        ByteArray bytes;
        m_localPointer->serialize(bytes);
        sendObject(WhiteboardObject, bytes.data(), bytes.size());
        return;
    }
    if (e->button() == Qt::RightButton) {
        cancelTool();
        return;
    }
    if (e->button() != Qt::LeftButton || !m_object)
        return;
    // The object is reused for the next stroke, and sendFinishedObject has left it with the full
    // pen width and perhaps the transparent colour. So the preview width is set again at each
    // press, and the eraser colour further down.
    if (!m_presenterMode)
        m_object->penWidth = previewPenWidth();
    if (m_tool == ToolText) {
        pressText(e);
        return;
    }
    m_drawing = true;
    m_object->setStartPoint(pos);
    m_object->setEndPoint(pos);
    if (m_tool == ToolFreeHand || penIsTransparent()) {
        m_working = m_layer.copy();
        if (!m_presenterMode && m_object->isEraser())
            m_object->color = QColor::fromRgba(ViewerEraserColor);
        QPainter painter(&m_working);
        paintObject(&painter, m_object, true);
    }
    update(m_object->boundingRect(false));
    // update() only queues the painting, so paintEvent already sees this colour.
    if (!m_presenterMode && penIsTransparent())
        m_object->color = QColor::fromRgba(ViewerEraserColor);
}

void LayeredWindow::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
    const QPoint pos = e->position().toPoint();
    // Only stores the position. However many moves arrive between two acknowledgements, the latest
    // one is sent.
    if (m_tool == ToolLaserPointer && m_localPointer)
        movePointer(pos);
    if (!m_presenterMode && m_textPicture && m_tool == ToolText) {
        moveTextPicture(pos);
        return;
    }
    if (!m_object || !m_drawing || m_tool == ToolLaserPointer)
        return;
    // For text, m_drawing means that a box is open, not that a button is held, so moves without a
    // button still count and adjust the cursor.
    if (m_tool == ToolText) {
        if (e->buttons() & Qt::LeftButton)
            dragText(e);
        else
            updateTextCursor(pos);
        return;
    }
    if (!(e->buttons() & Qt::LeftButton))
        return;
    // Taken before the end point moves. When a line is pulled back from (100, 100) to (50, 50),
    // the new rectangle alone would leave its outer half on the screen.
    const QRect oldRect = m_object->boundingRect(false);
    m_object->setEndPoint(pos);
    const QRect newRect = m_object->boundingRect(false);
    // A free-hand stroke only grows, so it is added to m_working and nothing has to be restored.
    if (m_tool == ToolFreeHand) {
        QPainter painter(&m_working);
        paintObject(&painter, m_object, true);
        update(newRect);
        return;
    }
    if (penIsTransparent()) {
        QPainter painter(&m_working);
        // Source copies transparent pixels too. Blending the empty layer over m_working would
        // leave the previous shape standing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(oldRect, m_layer, oldRect);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintObject(&painter, m_object, true);
    }
    update(newRect.united(oldRect));
}

void LayeredWindow::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    if (m_tool == ToolLaserPointer && e->button() == Qt::LeftButton) {
        setPointerCursor(false);
        delete m_localPointer;
        m_localPointer = nullptr;
        return;
    }
    // After Escape has ended a stroke, m_drawing is false, and letting go of the button adds
    // nothing.
    if (!m_object || !m_drawing || e->button() != Qt::LeftButton)
        return;
    if (m_tool == ToolText) {
        releaseText();
        return;
    }
    m_drawing = false;
    {
        // The block ends this painter before m_layer is handed on or cleared, since an image takes
        // only one active painter at a time.
        QPainter painter(&m_layer);
        paintObject(&painter, m_object, false);
    }
    update(m_object->boundingRect(false));
    if (m_presenterMode) {
        m_host->setWhiteboardOverlay(m_layer);
    } else {
        // Maps the object to picture coordinates in place, so the update above has to use its
        // rectangle first.
        sendFinishedObject();
        clearImage(m_layer);
        update();
    }
}

void LayeredWindow::paintEvent(QPaintEvent* e)
{
    const QRect r = e->rect();
    QPainter painter(this);
    painter.save();
    painter.setOpacity(m_veilOpacity);
    painter.fillRect(r, Qt::white);
    painter.restore();
    painter.setOpacity(0.85);
    // The snapshot already contains the drawing with the pointer on top, so nothing else is
    // painted over it.
    if (!m_pointerSnapshot.isNull()) {
        painter.drawImage(r, m_pointerSnapshot, r);
        return;
    }
    if (m_tool == ToolFreeHand && m_drawing) {
        painter.drawImage(r, m_working, r);
        return;
    }
    if (m_tool == ToolText && !m_presenterMode && m_textPicture) {
        painter.drawImage(r, m_layer, r);
        if (underMouse()) {
            const int percent = m_host->viewerPicturePercent();
            // An unknown percent of 0 counts as unscaled: without stretching, 0 and 100 give false
            // and 50 gives true.
            const bool scaled = m_host->viewerStretchMode() || (percent > 0 && percent != 100);
            paintObject(&painter, m_textPicture, scaled);
        }
        return;
    }
    painter.drawImage(r, m_layer, r);
    // A shape in progress is painted afresh over the finished layer each time and enters m_layer
    // only on release, so dragging leaves no trail.
    if (m_drawing && m_object)
        paintObject(&painter, m_object, true);
}

void LayeredWindow::cancelTool()
{
    if (m_tool == ToolLaserPointer) {
        setCursor(Qt::ArrowCursor);
        if (m_presenterMode) {
            hideVeil();
        } else {
            hide();
            m_shown = false;
        }
        delete m_localPointer;
        m_localPointer = nullptr;
        m_tool = ToolNone;
        emit usedTool(ToolNone);
        return;
    }
    if (!m_object)
        return;
    // The first call ends just the stroke and keeps object and tool for another try; the next one,
    // with m_drawing false, goes on to drop the tool.
    if (m_drawing && m_strokeCancellable) {
        m_drawing = false;
        const QRect r = m_object->boundingRect(true);
        if (m_tool == ToolFreeHand || penIsTransparent()) {
            QPainter painter(&m_working);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(r, m_layer, r);
        }
        update(r);
        return;
    }
    const QRect r = m_object->boundingRect(false);
    // This can run from eventFilter, in the middle of delivering a key press, so the object is
    // destroyed only once control is back in the event loop.
    m_object->deleteLater();
    m_object = nullptr;
    if (m_tool == ToolText) {
        m_strokeCancellable = true;
        m_drawing = false;
        update(r);
    }
    setCursor(Qt::ArrowCursor);
    hideVeil();
    if (!m_presenterMode) {
        hide();
        // Keeps onWindowShown from bringing the layer back with no tool; the next setTool sets it
        // to true again.
        m_shown = false;
    }
    emit usedTool(ToolNone);
}

// Escape is acted on but not swallowed: the base class result lets the key go on to its target.
bool LayeredWindow::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelTool();
    return QWidget::eventFilter(object, event);
}

// The images get the new size before the widget does, because paintEvent copies the same rectangle
// from image to window.
void LayeredWindow::onWindowResized(int width, int height)
{
    m_layer = m_layer.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_working = m_layer.copy();
    if (m_textPicture) {
        double sx, sy;
        int dx, dy;
        viewScale(sx, sy, dx, dy);
        m_textPicture->picturePercent = m_host->viewerPicturePercent();
        m_textPicture->setScale(sx, sy);
    }
    resize(width, height);
}

void LayeredWindow::onWindowMoved(int, int)
{
    // geometry() leaves out the window frame, so the layer covers the viewer's content and not its
    // title bar.
    if (QWidget* viewer = m_host->viewerWindow())
        move(viewer->geometry().topLeft());
}

void LayeredWindow::onWindowShown()
{
    const bool allowed = m_host->isWhiteboardPanelAllowed();
    if (QWidget* viewer = m_host->viewerWindow())
        if (pos() != viewer->geometry().topLeft())
            move(viewer->geometry().topLeft());
    if (m_shown && allowed)
        showLayer();
}

// m_shown is left alone, so onWindowShown restores a layer that was in use.
void LayeredWindow::onWindowHidden()
{
    hide();
}
