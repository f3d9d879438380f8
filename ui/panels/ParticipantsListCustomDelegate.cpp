/*
 * Paints a cell in two passes: the application style draws the content, then lines in one pen go
 * on top, chosen by column so that neighbouring cells join into one strip.
 */
#include "ui/panels/ParticipantsListCustomDelegate.h"

#include <QApplication>
#include <QPainter>

const QColor ParticipantsListCustomDelegate::LINE_COLOUR(230, 230, 230, 255);

void ParticipantsListCustomDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    // The option passed in is const, and initStyleOption() has to write the index's text, icon and
    // colours into it.
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, nullptr);

    // The view hands the same painter to the next cell, so the pen must not outlast this one.
    painter->save();
    painter->setPen(LINE_COLOUR);
    const QRect r = option.rect;
    switch (index.column()) {
    case 0:
        painter->drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        break;
    case 1:
    case 2:
    case 3:
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        break;
    case 4:
        painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        break;
    default:
        break;
    }
    painter->restore();
}
