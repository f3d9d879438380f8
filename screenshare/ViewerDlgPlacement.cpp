// ViewerDlg's placement and window events: the window placed beside the main window (its anchor)
// at the size of the presenter's screen, the normal geometry kept for the way back from full
// screen, full screen with its header and the header's buttons, the resize that keeps the
// stretched view's aspect, the notices to an overlay window that follows this one (the
// whiteboard), the close request and the leave when the window is destroyed.
// GUI thread only. The presenter's screen size comes from the frame's atomic copies, which the
// picture hand-over (ViewerDlgPicture.cpp) writes; the view switches through setStretchMode
// (ViewerDlgViews.cpp). The leave on destruction waits, polling, until the session is left.

#include "screenshare/ViewerDlg.h"

#include "screenshare/IViewerCommunicator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include <chrono>
#include <thread>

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
        if (m_repaintTimer == -1)
            m_repaintTimer = startTimer(TICK_MS);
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
