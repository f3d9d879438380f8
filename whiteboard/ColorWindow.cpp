/*
 * Paints a grid of colours and turns a press into a choice for the toolbar. Painting and hit
 * testing both use PITCH and cellColor(), so the cell under the mouse and the colour handed over
 * stay in step.
 */
#include "whiteboard/ColorWindow.h"

#include "whiteboard/HighlightToolbar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

namespace {

// Row by row, six to a row, without alpha: index 7 is row 1, column 1.
const QRgb TABLE[36] = {
    0xA0A0A0, 0xC0B2FF, 0xB2CFFF, 0x74FF66, 0xFFCCCC, 0xFFF799,
    0xFFFFFF, 0x8E6DAD, 0x003B99, 0x10B200, 0xFF0000, 0xFFD800,
    0xEBEBEB, 0x662D91, 0x00FF00, 0x0B8000, 0x9E0B0F, 0xABA000,
    0xC2C2C2, 0xF49AC1, 0x7DDAFF, 0xC4DF9B, 0xFFA98F, 0xFDC689,
    0x949494, 0xEC008C, 0x00AEEF, 0x8DC63F, 0xDC8286, 0xF7941D,
    0x030303, 0x7B0046, 0x0076A3, 0x598527, 0xAF474C, 0x8C6239,
};

} // namespace

ColorWindow::ColorWindow(HighlightToolbar* toolbar) : QFrame(nullptr), m_toolbar(toolbar)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The added top byte makes each colour opaque; with alpha 0, QColor::fromRgba() would give a
    // fully transparent one.
    for (int i = 0; i < 36; ++i)
        m_colors[i] = 0xff000000 | TABLE[i];
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    resize(96, 96);
}

void ColorWindow::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && rect().contains(at)) {
        // The gap after a cell belongs to that cell: x 15 gives column 0 and x 16 gives column 1.
        // The limit of 5 keeps the index inside the table should the window grow.
        const int column = std::min(at.x() / PITCH, 5);
        const int row = std::min(at.y() / PITCH, 5);
        m_toolbar->setColor(row == 0 && column == 0 ? QColor(Qt::transparent) : QColor::fromRgba(cellColor(row, column)));
    }
    hide();
    QFrame::mousePressEvent(event);
}

void ColorWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setOpacity(0.99);
    painter.fillRect(event->rect(), Qt::white);
    // Reset before the cells, which would otherwise be blended too.
    painter.setOpacity(1.0);
    painter.setPen(QPen(Qt::black, 1));
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 6; ++column) {
            const QColor colour = QColor::fromRgba(cellColor(row, column));
            painter.setBrush(row == 0 && column == 0 ? QBrush(colour, Qt::Dense6Pattern) : QBrush(colour));
            // A one-pixel outline makes the drawn square CELL + 1 wide: the first covers 1 to 14,
            // the next starts at 17.
            painter.drawRect(1 + PITCH * column, 1 + PITCH * row, CELL, CELL);
        }
}

void ColorWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        hide();
    QFrame::changeEvent(event);
}
