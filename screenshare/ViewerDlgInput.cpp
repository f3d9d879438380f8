// ViewerDlg's input. Under remote control: mouse, key and wheel events mapped onto the presenter's
// screen and queued on the communicator, whose control thread sends them; Alt+F4 goes to the
// presenter too; the modifiers held are released when the focus leaves; the local pointer's
// shape. Without control: the viewer's click on the presenter's screen, the zoom by a right
// click, the wheel scrolling the 1:1 view. In a session, the keys for full screen and zoom; files
// dropped on the window are offered to the presenter. The repaint tick switches mouse tracking
// with control and repaints a paused picture.
// GUI thread only. The local tracker is written under the picture lock, since the pointer's
// drawing (ViewerDlgPointer.cpp) reads it there.

#include "screenshare/ViewerDlg.h"

#include "screenshare/ControlEvent.h"
#include "screenshare/IViewerCommunicator.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStringList>
#include <QTimerEvent>
#include <QUrl>
#include <QWheelEvent>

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

void ViewerDlg::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_repaintTimer) {
        IFrame::timerEvent(e);
        return;
    }
    const bool control = remoteControl();
    if (hasMouseTracking() && !control)
        setMouseTracking(false);
    else if (!hasMouseTracking())
        setMouseTracking(control);
    if (screenPaused())
        updateView();
}
