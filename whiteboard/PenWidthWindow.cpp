/*
 * Shows the pen widths as stacked images and passes the one pressed to the toolbar, closing on a
 * press or when it loses activation.
 */
#include "whiteboard/PenWidthWindow.h"

#include "whiteboard/HighlightToolbar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>

PenWidthWindow::PenWidthWindow(HighlightToolbar* toolbar) : QFrame(nullptr), m_toolbar(toolbar)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    resize(31, 155);
}

void PenWidthWindow::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // A popup also receives presses outside its area; these close it and choose nothing.
    if (!rect().contains(at)) {
        hide();
        QFrame::mousePressEvent(event);
        return;
    }
    // The check above keeps y within 0 to 154, so the row is 0 to 4: y 70 is row 2, width 11.
    m_toolbar->setPenWidth(widthAt(at.y()));
    update();
    hide();
}

void PenWidthWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setOpacity(0.99);
    painter.fillRect(event->rect(), Qt::white);
    painter.setOpacity(1.0);
    for (int row = 0; row < 5; ++row)
        painter.drawPixmap(0, row * ROW, QPixmap(QString(":/images/whiteboard/") + QString("btn_width_%1.png").arg(row + 1)));
}

void PenWidthWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        hide();
    QFrame::changeEvent(event);
}
