// The start page's list of the account's reservations that fall on today, earliest first, at
// most eight rows high before it scrolls; a double click starts a row's session. Every row owns
// a copy of its record (item data Qt::UserRole, meta-type "ReservationData*"), freed with the
// row; a record that gets no row is freed at once. Reservations replies arrive after the
// scheduler's list has had them (onServerReply); showing the list asks for it again at most every
// REFRESH_SECONDS. GUI thread only.
#pragma once

#include "base/XMLItem.h"
#include "config/ReservationData.h"

#include <QDateTime>
#include <QModelIndex>
#include <QSharedPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class StartSessionInstantSessionsWidget;

class SSTodayWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 REFRESH_SECONDS = 600;
    static constexpr int MAX_VISIBLE_ROWS = 8;

    explicit SSTodayWidget(StartSessionInstantSessionsWidget* page);
    ~SSTodayWidget() override;

    void onServerReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record);
    void onRequestFailed();
    void clear();
    void collapse();
    // Takes the record: a row owns it, or it is freed.
    void addRow(ReservationData* record);
    void sortRows();
    void resize();

    int rowCount() const;
    // Null outside the rows.
    const ReservationData* recordAt(int row) const;
    qint64 nextRequestTime() const { return m_nextRequest; }
    // Test hook: seconds since the epoch for the throttle and the local date and time that
    // decide today and the order.
    void setClock(std::function<qint64()> secondsNow, std::function<QDateTime()> localNow);

    QLabel* m_lblTodaySessions;
    QTreeWidget* m_lstSessions;

public slots:
    void onTodaySessionClicked(const QModelIndex& index);
    void onShowMessage(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    int findRowByKey(const QString& key) const;
    void removeRow(int row);
    void writeRow(int row);

    StartSessionInstantSessionsWidget* m_page;
    qint64 m_nextRequest = 0;
    std::function<qint64()> m_secondsNow;
    std::function<QDateTime()> m_localNow;
};
