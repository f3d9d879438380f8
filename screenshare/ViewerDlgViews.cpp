// ViewerDlg's views: stretched or 1:1 with scroll bars, the switch between them (by the zoom
// keys, the header's button or a right click, ViewerDlgInput.cpp and ViewerDlgPlacement.cpp), the
// stretched picture's size and the bars' layout. GUI thread only; the presenter's screen size
// comes from the frame's atomic copies, which the picture hand-over (ViewerDlgPicture.cpp) writes,
// so nothing here takes the picture lock.

#include "screenshare/ViewerDlg.h"

#include <QImage>
#include <QPoint>
#include <QScrollBar>

#include <algorithm>

void ViewerDlg::computeScaledSize()
{
    int w = m_scaledWidth, h = m_scaledHeight;
    if (geometryNow().computeScaledSize(w, h)) {
        m_scaledWidth = w;
        m_scaledHeight = h;
    }
}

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
    if (m_repaintTimer == -1)
        m_repaintTimer = startTimer(TICK_MS);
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
