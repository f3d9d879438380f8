/*
 * Paints one list row by hand over the standard item background, taking its texts from the item
 * roles UserRole + 1 to UserRole + 5.
 */
#include "scheduler/SchedulerListItemDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

void SchedulerListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QRect r = option.rect;
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    // The view uses the same painter for other rows, so pen and font changes must be undone at the
    // end.
    painter->save();
    painter->setPen(Qt::black);
    if (option.state & QStyle::State_Selected) {
        const QPalette palette = QApplication::palette();
        // Covers what the base class painted. The Active colours keep the selection looking the
        // same when the list loses focus.
        painter->fillRect(r, palette.color(QPalette::Active, QPalette::Highlight));
        painter->setPen(palette.color(QPalette::Active, QPalette::HighlightedText));
    }
    // Text is placed by its baseline: a row 64 high gives q = 16 and baselines 15, 30, 45 and 60
    // below the top.
    const int q = (y2 - y1 + 1) / 4;
    const QFont normal = painter->font();
    QFont bold = normal;
    bold.setWeight(QFont::Bold);
    auto text = [&](int role) { return index.data(role).toString(); };
    painter->drawText(QPoint(x1 + 10, y1 + q - 1), text(Qt::UserRole + 1));
    painter->drawText(QPoint(x1 + (x2 - x1 + 1) / 2 - 40, y1 + q - 1), text(Qt::UserRole + 2));
    painter->setFont(bold);
    painter->drawText(QPoint(x1 + 10, y1 + 2 * (q - 1)), text(Qt::UserRole + 3));
    painter->setFont(normal);
    painter->drawText(QPoint(x1 + 10, y1 + 3 * (q - 1)), text(Qt::UserRole + 4));
    painter->drawText(QPoint(x1 + 10, y1 + 4 * (q - 1)), text(Qt::UserRole + 5));
    painter->setPen(Qt::lightGray);
    painter->drawLine(x1, y2, x2, y2);
    painter->restore();
}
