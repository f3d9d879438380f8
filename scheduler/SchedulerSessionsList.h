// The scheduler panel's widget: the sessions the account has reserved on the web service, one
// row each, with New, Delete, Edit and the invitation menu; a double click starts the current
// row's session. Requests go to the controller's CommThread (types 0 list, 1 new, 2 update,
// 3 delete); the controller hands every reply back through onServerReply, a failed request
// through onServerUnreachable. GUI thread only.
//
// Records are shared. A row holds its record as item data Qt::UserRole (the meta-type
// QSharedPointer<ReservationData>), the editor's record is held while the editor may use it,
// and every new, update or delete request holds the record it carries until its reply has been
// handed to every requester. Emptying the list (an account change, a list reply) while a request
// is out therefore frees nothing that request or a later requester still reads.
//
// The list is asked for at most once per REFRESH_SECONDS (the throttle); forceRefresh, Retry
// after a failed request and an account change clear it.
#pragma once

#include "scheduler/ISchedulerList.h"
#include "scheduler/SchedulerErrorDialog.h"
#include "scheduler/SchedulerLoadingDialog.h"
#include "ui/mainwindow/IPanelWidget.h"

#include "base/XMLItem.h"
#include "config/ReservationData.h"

#include <QDateTime>
#include <QModelIndex>
#include <QSharedPointer>
#include <QSignalMapper>
#include <QStringList>

#include <functional>

class BalloonTooltip;
class Panel;
class PanelTitle;
class QFrame;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class ScheduledSessionEdit;
struct InvitationContext;

class SchedulerSessionsList : public IPanelWidget, public ISchedulerList {
    Q_OBJECT
public:
    static constexpr qint64 REFRESH_SECONDS = 600;
    static constexpr int ROW_HEIGHT = 68;
    // Item data of column 0 beside the record (Qt::UserRole).
    enum Role {
        RecordRole = Qt::UserRole,
        DayRole,
        TimeRole,
        TopicRole,
        OrganizerRole,
        KeyRole,
        PasswordRole,
    };

    SchedulerSessionsList(Panel* panel, QWidget* parent);
    ~SchedulerSessionsList() override;

    // Asks for the list unless the throttle forbids it.
    void refresh();
    void forceRefresh();
    // The account changed: no rows, not shown, the throttle cleared.
    void clearList();
    void onServerReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record);
    void onServerUnreachable();

    // ISchedulerList: the editor's Save.
    void createReservation(ReservationData* record) override;
    void updateReservation(ReservationData* edited) override;
    void showListFrame() override;
    void showEditorTitle();

    // -1 when no row's record has that key.
    int findRowByKey(const QString& key) const;
    // Null when the row does not exist.
    QSharedPointer<ReservationData> reservationAt(int row) const;
    // Puts the record into the row of its key, or a new last row; returns the row.
    int addOrReplace(const QSharedPointer<ReservationData>& record);
    void updateRow(int row);
    // Stable bubble sort by the next start; weekly reservations count from this week.
    void sortList();
    // 123456789 gives 123-456-789, 12345 gives 123-45.
    static QString formatSessionKey(const QString& key);
    QString buildInvitation(const ReservationData& record) const;
    void emailInvitation();
    void copyInvitation();

    QString balloonKey() const override;
    QString balloonText() const override;

    // Test hooks: seconds since the epoch for the throttle, and the local date and time the rows
    // and the sort compare with.
    void setClock(std::function<qint64()> secondsNow, std::function<QDateTime()> localNow);
    bool isShownFlag() const { return m_shown; }
    qint64 nextRefreshTime() const { return m_nextRefresh; }
    SchedulerLoadingDialog& loadingDialog() { return m_loadingDialog; }
    SchedulerErrorDialog& errorDialog() { return m_errorDialog; }
    ScheduledSessionEdit* editor() const { return m_editor; }
    QMenu* invitationMenu() const { return m_menu; }

    // The form.
    PanelTitle* m_frTitle;
    QFrame* m_frameScheduler;
    QTreeWidget* m_ScheduledSessions;
    QToolButton* m_btnNew;
    QToolButton* m_btnDelete;
    QToolButton* m_btnEdit;
    QToolButton* m_btnInvitation;

public slots:
    void enableButtons() override;
    void startSelectedSession(const QModelIndex& index);
    void createNewReservation();
    void editCurrentReservation();
    void deleteSelectedReservation();
    void onClose();
    void onMenuInvitationChange(int menuIndex);
    void onBtnInvitation();
    void onShowMessage(const QString& message);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm();
    void translateWords();
    void retranslate();
    void rebuildBalloon();
    void createEditor();
    int currentRow() const;
    void setRecord(QTreeWidgetItem* item, const QSharedPointer<ReservationData>& record);
    void makeRowCurrent(const QString& key);
    void showLoadingDialog();
    void showErrorDialog();
    void placeOver(QFrame& frame);
    InvitationContext invitationContext() const;
    // A warning or other box over the main window, product name as title; the button pressed.
    int messageBox(int icon, const QString& text, int buttons, int defaultButton);
    void notify(const QString& text);

    Panel* m_panel;
    ScheduledSessionEdit* m_editor = nullptr;
    // The record the editor was started with, kept while the editor may read it.
    QSharedPointer<ReservationData> m_editorRecord;
    SchedulerLoadingDialog m_loadingDialog;
    SchedulerErrorDialog m_errorDialog;
    QString m_minutesWord, m_hourWord, m_hoursWord, m_dailyWord, m_oneTimeWord, m_weeklyWord;
    QStringList m_weekdays;
    QMenu* m_menu = nullptr;
    QAction* m_emailAction = nullptr;
    QAction* m_copyAction = nullptr;
    QSignalMapper m_mapper;
    BalloonTooltip* m_balloon = nullptr;
    bool m_shown = false;
    qint64 m_nextRefresh = 0;
    std::function<qint64()> m_secondsNow;
    std::function<QDateTime()> m_localNow;
};
