/*
 * Paints transfer progress as plain rectangles over the standard cell. The four percentages come
 * from the model, paintBars lays out the bars from the cell's edges, and fillBar turns each
 * percentage into columns through filledLength. No state is kept between calls.
 */
#include "ui/panels/TreeTransferItemDelegate.h"

#include <QPainter>

namespace {

const QColor SEND_COLOUR(0, 180, 0);
const QColor RECEIVE_COLOUR(220, 0, 0);
const QColor REMAINDER_COLOUR(240, 240, 240);

// Rows top to bottom inclusive; x0 and length are the bar's columns.
void fillBar(QPainter* painter, int x0, int length, int top, int bottom, int value, bool remainder,
             const QColor& colour)
{
    if (bottom < top || length <= 0)
        return;
    const int filled = TreeTransferItemDelegate::filledLength(value, length);
    const int height = bottom - top + 1;
    if (remainder && filled < length)
        painter->fillRect(QRect(x0 + filled, top, length - filled, height), REMAINDER_COLOUR);
    if (filled > 0)
        painter->fillRect(QRect(x0, top, filled, height), colour);
}

} // namespace

int TreeTransferItemDelegate::filledLength(int value, int barLength)
{
    // The 64-bit product cannot overflow, and the division truncates: 37 percent of 94 columns
    // gives 34. One percent gives 0 and is raised to 1, so that a transfer just begun is visible;
    // 150 is cut to 94.
    int filled = int(qint64(value) * barLength / 100);
    if (filled == 0 && value > 0)
        filled = 1;
    if (filled > barLength)
        filled = barLength;
    return qMax(filled, 0);
}

void TreeTransferItemDelegate::paintBars(QPainter* painter, const QRect& rect, int sendCurrent, int sendTotal,
                                         int receiveCurrent, int receiveTotal)
{
    const int x1 = rect.left();
    const int y1 = rect.top();
    const int x2 = rect.right();
    const int y2 = rect.bottom();
    const int length = x2 - x1 - 5;
    const int x0 = x1 + 3;
    // With y1 = 0 and y2 = 25 each bar is 4 rows thick: 3 to 6, 8 to 11, 14 to 17 and 19 to 22.
    // The lower pair is placed from the bottom edge, so rows left over by the division widen the
    // middle gap. Below a cell height of 14 the thickness is 0 or less and fillBar draws nothing.
    const int thickness = (y2 - y1 - 9) / 4;
    const bool sending = sendTotal > 0;
    const bool receiving = receiveTotal > 0;
    painter->save();
    fillBar(painter, x0, length, y1 + 3, y1 + 2 + thickness, sendCurrent, sending, SEND_COLOUR);
    fillBar(painter, x0, length, y1 + 4 + thickness, y1 + 3 + 2 * thickness, sendTotal, sending, SEND_COLOUR);
    fillBar(painter, x0, length, y2 - 2 * thickness - 3, y2 - thickness - 4, receiveCurrent, receiving,
            RECEIVE_COLOUR);
    fillBar(painter, x0, length, y2 - thickness - 2, y2 - 3, receiveTotal, receiving, RECEIVE_COLOUR);
    painter->restore();
}

void TreeTransferItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    // The standard cell comes first, or its background would cover the bars. A role without data
    // reads as 0, which draws no bar.
    QStyledItemDelegate::paint(painter, option, index);
    paintBars(painter, option.rect, index.data(SEND_CURRENT).toInt(), index.data(SEND_TOTAL).toInt(),
              index.data(RECEIVE_CURRENT).toInt(), index.data(RECEIVE_TOTAL).toInt());
}
