// Paints the progress column of the file-transfer widget's transfers list: four thin bars per
// row, sending (current file, total) in green on top and receiving (current file, total) in red
// below, each with a grey remainder only while that direction has a total. GUI thread only.
#pragma once

#include <QStyledItemDelegate>

class TreeTransferItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The row values the file-transfer widget keeps in the progress column.
    enum Role {
        SEND_CURRENT = Qt::UserRole + 2,
        SEND_TOTAL = Qt::UserRole + 3,
        RECEIVE_CURRENT = Qt::UserRole + 4,
        RECEIVE_TOTAL = Qt::UserRole + 5,
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Filled length of a bar of length barLength at percent value (at least 1 when above 0).
    static int filledLength(int value, int barLength);
    // The four bars and their fills inside rect, as paint draws them after the standard cell.
    static void paintBars(QPainter* painter, const QRect& rect, int sendCurrent, int sendTotal, int receiveCurrent,
                          int receiveTotal);
};
