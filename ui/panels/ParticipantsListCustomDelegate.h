// Paints the participant tree's cells as the style does, then light grey lines that frame every
// row as a strip: a line under each cell, the left edge on column 0 and the right edge on column 4.
#pragma once

#include <QStyledItemDelegate>

class ParticipantsListCustomDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static const QColor LINE_COLOUR;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
