// Draws a row of the scheduler's list as five lines of text from the row's item data: the day
// and the time with the duration, the topic in bold, the organizer, the session key; a light
// grey rule under each row. GUI thread only.
#pragma once

#include <QStyledItemDelegate>

class SchedulerListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SchedulerListItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
