// ViewerDlg's construction and teardown, its wiring to the viewer side, the state queries the
// other files ask (in session, remote control, paused) and the geometry as the window stands.
// The rest of the class is kept by concern: the picture's hand-over from the screen thread
// (ViewerDlgPicture.cpp) with its changed boxes (ViewerDlgDirtyBoxes.cpp), the views and scroll
// bars (ViewerDlgViews.cpp), painting (ViewerDlgPainting.cpp), the presenter's pointer
// (ViewerDlgPointer.cpp), the pause overlays (ViewerDlgOverlays.cpp), input (ViewerDlgInput.cpp),
// and placement with full screen and window events (ViewerDlgPlacement.cpp).
// The destructor wakes a screen thread still in the size hand-over, leaves the session
// (onDestroy) and unlinks the communicator, so that no worker calls a window that is gone.

#include "screenshare/ViewerDlg.h"

#include "base/MonotonicClock.h"
#include "screenshare/IViewerCommunicator.h"
#include "screenshare/ViewerCommunicator.h"

#include <QImage>
#include <QPixmap>
#include <QScrollBar>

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
    m_repaintTimer = startTimer(TICK_MS);
}

ViewerDlg::~ViewerDlg()
{
    if (m_repaintTimer != -1)
        killTimer(m_repaintTimer);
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
