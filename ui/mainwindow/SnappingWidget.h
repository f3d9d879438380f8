// Lets a frameless window that the user drags stick to the edges of the screens' available areas:
// during a drag, a window edge that comes closer than the margin to a screen edge jumps onto it.
// Static state only, so one set of screen edges and one drag serve the whole program. The main
// window collects the edges once at start-up; a dragged window calls startMove on the press and
// snap on every move while the button is down, then moves itself to the rectangle's top-left.
// Rectangles have inclusive right and bottom edges. GUI thread only.
#pragma once

#include "base/Array.h"

#include <QPoint>
#include <QRect>

class QWidget;

class SnappingWidget {
public:
    virtual ~SnappingWidget();

    static void setMargin(int margin);
    // Left, right, top and bottom of every screen's available area, each coordinate once.
    static void addScreenEdges();
    // Adds the coordinate unless it is there already; answers its position.
    static int addXAxis(int x);
    static int addYAxis(int y);
    // Nothing without a window.
    static void startMove(QWidget* window, const QPoint& pos);
    // rect: the window's frame geometry in, the snapped one out; pos: the mouse, global.
    static void snap(QRect& rect, const QPoint& pos);
    // Strictly closer than the margin.
    static bool isNear(int a, int b);

    static int m_margin;
    static Array<int> m_xAxes;
    static Array<int> m_yAxes;
    static QRect m_windowRect;
    static QPoint m_currentPos;
    static int m_dX;
    static int m_dY;
    static QRect m_workingArea;
};
