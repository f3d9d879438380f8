/*
 * Turns mouse positions into window positions with a pull towards stored x and y coordinates.
 * startMove keeps the distance from the window's top-left corner to the mouse; snap places the
 * rectangle from that distance and the present mouse position, then shifts it. Earlier pulls
 * therefore do not add up, and moving on past the margin frees the window.
 */
#include "ui/mainwindow/SnappingWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

int SnappingWidget::m_margin = 0;
Array<int> SnappingWidget::m_xAxes;
Array<int> SnappingWidget::m_yAxes;
QRect SnappingWidget::m_windowRect;
QPoint SnappingWidget::m_currentPos;
int SnappingWidget::m_dX = 0;
int SnappingWidget::m_dY = 0;
QRect SnappingWidget::m_workingArea;

namespace {

int addOnce(Array<int>& axes, int value)
{
    for (int i = 0; i < axes.size(); ++i)
        if (axes[i] == value)
            return i;
    // add answers the new count, hence the minus one.
    return axes.add(value) - 1;
}

// How far to move so that the low or the high edge lies on the first axis either is near; the
// low edge is tried first on each axis.
int snapOffset(const Array<int>& axes, int low, int high)
{
    // With a margin of 10 and axes 0 and 1919, edges 5 and 304 give -5, edges 1616 and 1915 give
    // 4. The first match in the order of adding wins, even if a later axis is nearer.
    for (int i = 0; i < axes.size(); ++i) {
        if (SnappingWidget::isNear(low, axes[i]))
            return axes[i] - low;
        if (SnappingWidget::isNear(high, axes[i]))
            return axes[i] - high;
    }
    return 0;
}

}  // namespace

SnappingWidget::~SnappingWidget() = default;

void SnappingWidget::setMargin(int margin)
{
    m_margin = margin;
}

void SnappingWidget::addScreenEdges()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        QRect area = screen->availableGeometry();
        addXAxis(area.left());
        addXAxis(area.right());
        addYAxis(area.top());
        addYAxis(area.bottom());
    }
}

int SnappingWidget::addXAxis(int x)
{
    return addOnce(m_xAxes, x);
}

int SnappingWidget::addYAxis(int y)
{
    return addOnce(m_yAxes, y);
}

void SnappingWidget::startMove(QWidget* window, const QPoint& pos)
{
    if (!window)
        return;
    m_windowRect = window->frameGeometry();
    m_currentPos = pos;
    m_dX = pos.x() - m_windowRect.left();
    m_dY = pos.y() - m_windowRect.top();
}

void SnappingWidget::snap(QRect& rect, const QPoint& pos)
{
    m_windowRect = QRect();
    m_currentPos = pos;
    rect.moveTopLeft(QPoint(pos.x() - m_dX, pos.y() - m_dY));
    rect.translate(snapOffset(m_xAxes, rect.left(), rect.right()), snapOffset(m_yAxes, rect.top(), rect.bottom()));
}

// With the initial margin of 0 this is false even for equal values, so nothing snaps until a
// positive margin is set.
bool SnappingWidget::isNear(int a, int b)
{
    return std::abs(a - b) < m_margin;
}
