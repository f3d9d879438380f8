/*
 * Keeps one row for each reservation that falls on today, told apart by the record's key. Replies
 * enter through onServerReply(), which rebuilds, adds, replaces or removes rows with addRow() and
 * removeRow() and then calls sortRows(); that sizes the widget, orders the records and rewrites
 * the texts. Showing the widget sorts again and, once m_nextRequest has passed, asks for a fresh
 * list, whose reply comes back the same way. The two clock functions decide what counts as now:
 * one for the throttle, one for today and the order.
 */
#include "ui/settings/SSTodayWidget.h"

#include "controller/Dlv.h"
#include "scheduler/SchedulerPanel.h"
#include "scheduler/SchedulerSessionsList.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/settings/SSProfileWidget.h"
#include "ui/settings/StartSessionInstantSessionsWidget.h"
#include "ui/settings/StartSessionPanel.h"

#include "config/CommThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QTreeWidget>

#include <ctime>
#include <memory>
#include <utility>

namespace {

// A row and the record it owns.
class TodayRow : public QTreeWidgetItem {
public:
    explicit TodayRow(ReservationData* record) { setRecord(record); }
    // The item data holds a bare pointer that QVariant does not free, so the row has to. A null
    // record is fine for delete.
    ~TodayRow() override { delete record(); }

    ReservationData* record() const { return data(0, Qt::UserRole).value<ReservationData*>(); }
    // The previous record is not freed here, which is what lets sortRows() exchange the records of
    // two rows.
    void setRecord(ReservationData* record) { setData(0, Qt::UserRole, QVariant::fromValue(record)); }
};

// Null for a negative row and, through topLevelItem(), for one past the end. The cast relies on
// addRow() putting nothing but TodayRow items into the list.
TodayRow* rowAt(const QTreeWidget* list, int row)
{
    return row >= 0 ? static_cast<TodayRow*>(list->topLevelItem(row)) : nullptr;
}

} // namespace

SSTodayWidget::SSTodayWidget(StartSessionInstantSessionsWidget* page)
    : QWidget(page), m_page(page), m_secondsNow([] { return qint64(std::time(nullptr)); }),
      m_localNow([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("SsTodayWidget"));
    setFixedWidth(250);
    m_lblTodaySessions = formChild<QLabel>(this, "m_lblTodaySessions", QRect(2, 0, 245, 21));
    m_lblTodaySessions->setProperty("class", QStringLiteral("subtitle label"));
    m_lstSessions = formChild<QTreeWidget>(this, "m_lstSessions", QRect(0, 20, 250, 0));
    m_lstSessions->setProperty("class", QStringLiteral("sessions list"));
    m_lstSessions->setStyleSheet(QStringLiteral("QTreeWidget\n{\n\tborder: none;\n\tbackground: #ffffff;\n}"));
    m_lstSessions->setColumnCount(4);
    m_lstSessions->setHeaderHidden(true);
    m_lstSessions->setRootIsDecorated(false);
    m_lstSessions->setIconSize(QSize(20, 20));
    m_lstSessions->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_lstSessions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lstSessions->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    const int width = m_lstSessions->width();
    // A width of 250 gives columns of 62, 100 and 87 pixels.
    m_lstSessions->setColumnWidth(0, width / 4);
    m_lstSessions->setColumnWidth(1, width * 40 / 100);
    m_lstSessions->setColumnWidth(2, width * 35 / 100);
    connect(m_lstSessions, &QTreeWidget::doubleClicked, this, &SSTodayWidget::onTodaySessionClicked);
    m_lblTodaySessions->hide();
    // The widget takes no room until resize() finds a row.
    setFixedHeight(0);
    retranslate();
}

SSTodayWidget::~SSTodayWidget() = default;

// Both functions must be callable, since they are called without a test and an empty std::function
// throws.
void SSTodayWidget::setClock(std::function<qint64()> secondsNow, std::function<QDateTime()> localNow)
{
    m_secondsNow = std::move(secondsNow);
    m_localNow = std::move(localNow);
}

void SSTodayWidget::retranslate()
{
    setWindowTitle(QString());
    m_lblTodaySessions->setText(QCoreApplication::translate("SsTodayWidget", "Today's Scheduled Sessions"));
}

int SSTodayWidget::rowCount() const
{
    return m_lstSessions->topLevelItemCount();
}

const ReservationData* SSTodayWidget::recordAt(int row) const
{
    TodayRow* item = rowAt(m_lstSessions, row);
    return item ? item->record() : nullptr;
}

int SSTodayWidget::findRowByKey(const QString& key) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const ReservationData* record = recordAt(row);
        if (record && record->key == key)
            return row;
    }
    return -1;
}

void SSTodayWidget::removeRow(int row)
{
    // takeTopLevelItem() hands the item over to the caller; deleting it also frees its record
    // through ~TodayRow().
    delete m_lstSessions->takeTopLevelItem(row);
}

void SSTodayWidget::onServerReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record)
{
    const String& code = reply.child("err_code").text;
    // Success is the code -1. A missing or empty code counts as a failure, so toInt() is not asked
    // about an empty text.
    const bool succeeded = !code.isEmpty() && code.toInt() == -1;
    switch (type) {
    case WS_LIST_RESERVATIONS: {
        // The old rows and their records go even when the reply reports an error.
        m_lstSessions->clear();
        if (succeeded) {
            const XMLItem& list = reply.child("list");
            for (int i = 0; i < list.children.size(); ++i) {
                if (!list.children[i])
                    continue;
                // Held by a unique_ptr while it is parsed; addRow() then takes it over and drops
                // it if it is not due today.
                auto listed = std::make_unique<ReservationData>();
                listed->fromXml(*list.children[i]);
                addRow(listed.release());
            }
        }
        sortRows();
        // Set after a failed reply too. A reply at second 1000 means that showing the list asks
        // again from second 1600 on.
        m_nextRequest = m_secondsNow() + REFRESH_SECONDS;
        m_page->panel()->enableStart();
        break;
    }
    case WS_NEW_RESERVATION:
        if (succeeded && record) {
            // The key assigned by the server is written into the shared record, so its other
            // holders see it as well; the row gets its own copy.
            record->key = QString::fromLatin1(reply.child("session").child("key").text.c_str());
            if (findRowByKey(record->key) == -1) {
                addRow(new ReservationData(*record));
                sortRows();
            }
        }
        break;
    case WS_UPDATE_RESERVATION:
        if (succeeded && record) {
            // The old row has to go first, because addRow() refuses a key that is already listed.
            // If the reservation was moved to another day, addRow() drops the copy and the row is
            // gone.
            const int row = findRowByKey(record->key);
            if (row != -1)
                removeRow(row);
            addRow(new ReservationData(*record));
            sortRows();
        }
        break;
    case WS_DELETE_RESERVATION:
        if (succeeded && record) {
            const int row = findRowByKey(record->key);
            if (row != -1)
                removeRow(row);
            // Removing a row keeps the order; the call is needed for the new height.
            sortRows();
        }
        break;
    default:
        break;
    }
}

void SSTodayWidget::onRequestFailed()
{
    // m_nextRequest stays as it is, so a failed request does not put off the next one.
    m_page->panel()->enableStart();
}

void SSTodayWidget::clear()
{
    m_lstSessions->clear();
    // Zero lies before any current time, so the next show asks for the list again.
    m_nextRequest = 0;
}

void SSTodayWidget::collapse()
{
    // The rows are kept, and the next resize() gives the widget its height back.
    setFixedHeight(0);
}

void SSTodayWidget::addRow(ReservationData* record)
{
    // Owns the record from the first line on, so each early return frees it: a null record, a key
    // already listed or a reservation not due today.
    std::unique_ptr<ReservationData> owned(record);
    if (!owned || findRowByKey(owned->key) != -1 || !owned->occursToday(m_localNow()))
        return;
    auto* item = new TodayRow(owned.release());
    item->setSizeHint(0, QSize(0, 24));
    item->setIcon(0, QIcon(QStringLiteral(":/images/scheduler/today_session.png")));
    m_lstSessions->addTopLevelItem(item);
    // The row goes to the end; callers put it in its place with sortRows() once they have finished
    // adding.
    writeRow(rowCount() - 1);
}

void SSTodayWidget::writeRow(int row)
{
    TodayRow* item = rowAt(m_lstSessions, row);
    const ReservationData* record = item ? item->record() : nullptr;
    if (!record)
        return;
    QString date, time;
    record->startTexts(date, time);
    item->setText(0, time.left(5));
    item->setText(1, record->topic.isEmpty() ? QStringLiteral(" ") : record->topic);
    item->setText(2, QStringLiteral("(%1)").arg(record->formattedSessionId()));
}

// A bubble sort that exchanges records and leaves the items where they are. Starts of 11, 9 and 10
// o'clock become 9, 11, 10 and then 9, 10, 11 in the first pass. After each pass the latest
// remaining start is at the end, so the next pass is one comparison shorter.
void SSTodayWidget::sortRows()
{
    resize();
    // Read once, so that all comparisons use the same moment.
    const QDateTime now = m_localNow();
    const int n = rowCount();
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c <= n - 2 - i; ++c) {
            TodayRow* earlier = rowAt(m_lstSessions, c);
            TodayRow* later = rowAt(m_lstSessions, c + 1);
            // Strictly earlier only: equal starts keep the order they arrived in.
            if (later->record()->nextStart(now) < earlier->record()->nextStart(now)) {
                ReservationData* moved = earlier->record();
                earlier->setRecord(later->record());
                later->setRecord(moved);
            }
        }
    }
    // The exchange moved only the pointers; the texts still belong to the former records.
    for (int row = 0; row < n; ++row)
        writeRow(row);
}

void SSTodayWidget::resize()
{
    const int n = rowCount();
    if (n > 0) {
        m_lblTodaySessions->show();
        // The rectangle can be empty while the list is not laid out, and then the size hint of 24
        // is used. Three such rows and a label of 21 pixels make 93; ten rows stop at eight, 192
        // plus 21.
        const int rowHeight = m_lstSessions->visualItemRect(m_lstSessions->topLevelItem(0)).height();
        const int listHeight = qMin(n, MAX_VISIBLE_ROWS) * (rowHeight > 0 ? rowHeight : 24);
        m_lstSessions->setFixedHeight(listHeight);
        setFixedHeight(listHeight + m_lblTodaySessions->height());
    } else {
        m_lblTodaySessions->hide();
        m_lstSessions->setFixedHeight(0);
        setFixedHeight(0);
    }
    // Told in both cases, since the height may have changed either way.
    m_page->relayout();
}

void SSTodayWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // nextStart() depends on the current time, so the order may have changed since the last show.
    sortRows();
    if (m_secondsNow() < m_nextRequest)
        return;
    Dlv* controller = Dlv::instance();
    auto* scheduler = controller ? dynamic_cast<SchedulerPanel*>(controller->panel(SCHEDULER_PANEL)) : nullptr;
    if (!scheduler)
        return;
    // The scheduler's own list makes the request if it exists; otherwise it goes straight to the
    // communication thread.
    if (SchedulerSessionsList* list = scheduler->sessionsList())
        list->refresh();
    else
        controller->commThread().listReservations();
}

void SSTodayWidget::onTodaySessionClicked(const QModelIndex&)
{
    // Takes the current item and ignores the index passed in. Nothing is started for a record
    // already marked active.
    TodayRow* item = static_cast<TodayRow*>(m_lstSessions->currentItem());
    const ReservationData* record = item ? item->record() : nullptr;
    Dlv* controller = Dlv::instance();
    if (!record || record->active || !controller)
        return;
    if (!controller->hasAccountDisplayName()) {
        controller->trayManager().showMessage(tr("You do not have permission to create a session."));
        return;
    }
    // Copies: starting a session may empty this list.
    const QString key = record->key;
    const QString password = record->pass;
    const QString organizer = record->organizer;
    const bool callInfo = record->include_call_info;
    const QString callInText = record->call_info;
    // The profile shown on the page becomes the selected one before the session is started.
    controller->configurationManager().setSelectedProfileId(m_page->profileWidget()->currentProfileId());
    controller->clearSession(false, nullptr);
    if (callInfo)
        controller->startScheduledSession(key, password, organizer, callInText);
    else
        controller->startSession(key, password, organizer, false);
    Panel* scheduler = controller->panel(SCHEDULER_PANEL);
    if (scheduler && scheduler->isOpen())
        scheduler->close();
}

void SSTodayWidget::onShowMessage(const QString& message)
{
    QMessageBox box(QMessageBox::Information, tr("Orvane"), message, QMessageBox::Ok,
                    Dlv::instance() ? Dlv::instance()->mainWindow() : nullptr, Qt::Window | Qt::WindowTitleHint);
    // Blocks in its own event loop until the message is dismissed.
    box.exec();
}

void SSTodayWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}
