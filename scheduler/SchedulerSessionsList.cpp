/*
 * Shows the account's reservations as tree rows and turns button presses into requests to the
 * CommThread. Replies come back through onServerReply, which changes the rows; an edit or delete
 * does not touch its row before the service has accepted it. Each row's shared record is the
 * source of its displayed item data, so updateRow has to run after a record, its position or the
 * language changes. Rows are looked up again by key when a reply arrives, because the list may
 * have been refilled or sorted since the request. The editor is created on first use and takes
 * turns with the list frame inside this widget.
 */
#include "scheduler/SchedulerSessionsList.h"

#include "controller/Dlv.h"
#include "scheduler/Invitation.h"
#include "scheduler/ScheduledSessionEdit.h"
#include "scheduler/SchedulerListItemDelegate.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/Panel.h"
#include "ui/mainwindow/PanelTitle.h"

#include "config/CommThread.h"
#include "config/ConfigurationManager.h"
#include "config/Profile.h"

#include <QBrush>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Looks the text up in the context "SchedulerSessionsListClass", which is not the one tr() uses in
// this class. Moving a string between formText and tr therefore loses its existing translations.
QString formText(const char* text)
{
    return QCoreApplication::translate("SchedulerSessionsListClass", text);
}

QToolButton* toolButton(QWidget* parent, const char* name, int x, const char* icon)
{
    // The row of buttons starts at y 350, just below the tree, which ends at 6 + 341 = 347, and
    // ends at 372 inside the 375 high frame.
    QToolButton* button = formChild<QToolButton>(parent, name, QRect(x, 350, 22, 22));
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(22, 22));
    button->setStyleSheet(QStringLiteral("border:none"));
    return button;
}

QString latin1(const String& text)
{
    // Passing the length means the conversion does not depend on a terminating null.
    return QString::fromLatin1(text.c_str(), text.length());
}

} // namespace

// The order matters: buildForm creates the widgets that the connections use, and the menu actions
// must exist before retranslate sets their texts. The panel may be null; the title's roll button
// is then left unconnected.
SchedulerSessionsList::SchedulerSessionsList(Panel* panel, QWidget* parent)
    : IPanelWidget(parent),
      m_panel(panel),
      m_secondsNow([] { return QDateTime::currentSecsSinceEpoch(); }),
      m_localNow([] { return QDateTime::currentDateTime(); })
{
    buildForm();
    // A view does not take ownership of its delegate, so the tree is also made its parent and
    // deletes it.
    m_ScheduledSessions->setItemDelegate(new SchedulerListItemDelegate(m_ScheduledSessions));
    // Read after buildForm has fixed the size, so the expanded height is 400 and the title height
    // 23.
    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());

    connect(m_btnNew, &QToolButton::clicked, this, &SchedulerSessionsList::createNewReservation);
    connect(m_btnEdit, &QToolButton::clicked, this, &SchedulerSessionsList::editCurrentReservation);
    connect(m_btnDelete, &QToolButton::clicked, this, &SchedulerSessionsList::deleteSelectedReservation);
    connect(m_btnInvitation, &QToolButton::clicked, this, &SchedulerSessionsList::onBtnInvitation);
    connect(m_ScheduledSessions, &QTreeWidget::currentItemChanged, this, &SchedulerSessionsList::enableButtons);
    connect(m_ScheduledSessions, &QTreeWidget::doubleClicked, this, &SchedulerSessionsList::startSelectedSession);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &SchedulerSessionsList::onClose);
    if (m_panel)
        connect(m_frTitle, &PanelTitle::btnRollPanel, m_panel, &Panel::onBtnRollPanel);

    translateWords();
    m_ScheduledSessions->setFocus();

    m_menu = new QMenu(this);
    m_menu->setWindowOpacity(0.99);
    m_emailAction = m_menu->addAction(QString());
    m_copyAction = m_menu->addAction(QString());
    // The ids 0 and 1 are what onMenuInvitationChange tests, so both places must change together.
    m_mapper.setMapping(m_emailAction, 0);
    m_mapper.setMapping(m_copyAction, 1);
    connect(m_emailAction, &QAction::triggered, &m_mapper, qOverload<>(&QSignalMapper::map));
    connect(m_copyAction, &QAction::triggered, &m_mapper, qOverload<>(&QSignalMapper::map));
    connect(&m_mapper, &QSignalMapper::mappedInt, this, &SchedulerSessionsList::onMenuInvitationChange);

    rebuildBalloon();
    retranslate();
}

// The rows' records go with the tree's items; the two dialogs are members.
SchedulerSessionsList::~SchedulerSessionsList() = default;

// Fixed layout: the title takes the top 23 pixels, and the frame starts at y 25 and fills the
// rest, 25 + 375 = 400. The tree and the buttons are placed relative to the frame, so hiding the
// frame hides them all while the editor is shown.
void SchedulerSessionsList::buildForm()
{
    setObjectName(QStringLiteral("SchedulerSessionsListClass"));
    setFixedSize(250, 400);
    m_frTitle = new PanelTitle(this);
    m_frTitle->setObjectName(QStringLiteral("m_frTitle"));
    m_frTitle->setGeometry(0, 0, 250, 23);
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_frameScheduler = formChild<QFrame>(this, "m_frameScheduler", QRect(0, 25, 250, 375));
    m_frameScheduler->setFrameShape(QFrame::StyledPanel);
    m_frameScheduler->setFrameShadow(QFrame::Raised);
    m_ScheduledSessions = formChild<QTreeWidget>(m_frameScheduler, "m_ScheduledSessions", QRect(10, 6, 230, 341));
    m_ScheduledSessions->setMinimumSize(100, 100);
    m_ScheduledSessions->setMaximumSize(250, 341);
    m_ScheduledSessions->setColumnCount(1);
    m_ScheduledSessions->header()->setVisible(false);
    m_ScheduledSessions->setRootIsDecorated(false);
    m_ScheduledSessions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ScheduledSessions->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_btnNew = toolButton(m_frameScheduler, "m_btnNew", 10, ":/images/scheduler/new.png");
    m_btnDelete = toolButton(m_frameScheduler, "m_btnDelete", 32, ":/images/scheduler/delete.png");
    m_btnEdit = toolButton(m_frameScheduler, "m_btnEdit", 54, ":/images/scheduler/edit.png");
    m_btnInvitation = toolButton(m_frameScheduler, "m_btnInvitation", 219, ":/images/scheduler/invitation.png");
}

void SchedulerSessionsList::translateWords()
{
    m_minutesWord = tr("min");
    m_hourWord = tr("hour");
    m_hoursWord = tr("hours");
    m_dailyWord = tr("daily");
    m_oneTimeWord = tr("one-time");
    m_weeklyWord = tr("weekly");
    // A translation must keep seven words, Monday first, with a space only between days, because
    // updateRow picks a name by its position.
    m_weekdays = tr("Monday Tuesday Wednesday Thursday Friday Saturday Sunday").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void SchedulerSessionsList::retranslate()
{
    m_btnNew->setToolTip(formText("New"));
    m_btnDelete->setToolTip(formText("Delete"));
    m_btnEdit->setToolTip(formText("Edit"));
    m_btnInvitation->setToolTip(formText("Email/Copy Invitation"));
    m_btnInvitation->setText(QString());
    m_ScheduledSessions->headerItem()->setText(0, formText("Date"));
    m_emailAction->setText(tr("Email Invitation"));
    m_copyAction->setText(tr("Copy Invitation"));
    m_frTitle->titleLabel()->setText(tr("Scheduler"));
}

// The balloon gets its text when it is constructed, so a language change needs a new one. On the
// first call m_balloon is null and the delete does nothing.
void SchedulerSessionsList::rebuildBalloon()
{
    delete m_balloon;
    m_balloon = new BalloonTooltip(balloonText(), this, this);
    setBalloon(m_balloon);
}

void SchedulerSessionsList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The words come first because updateRow below builds the day and duration texts from
        // them.
        translateWords();
        rebuildBalloon();
        retranslate();
        for (int row = 0; row < m_ScheduledSessions->topLevelItemCount(); ++row)
            updateRow(row);
    }
    IPanelWidget::changeEvent(event);
}

QString SchedulerSessionsList::balloonKey() const
{
    return QStringLiteral("SHOW_SCHEDULER");
}

// The bracketed marks are replaced after translation, so every translation has to keep [newline],
// [icon1] and [icon2] exactly as written or they appear as plain text.
QString SchedulerSessionsList::balloonText() const
{
    QString text = tr("The Scheduler allows you to organize an upcoming or recurring session and send the details "
                      "to participants in advance.[newline][newline]To schedule a session, click [icon1], fill in "
                      "the required information and click Save. To invite participants click [icon2].[newline]"
                      "[newline]To start a scheduled session, double-click on the respective session.");
    text.replace(QLatin1String("[newline]"), QLatin1String("<br/>"));
    text.replace(QLatin1String("[icon1]"), QLatin1String("<img src=\":/images/scheduler/new.png\" />"));
    text.replace(QLatin1String("[icon2]"), QLatin1String("<img src=\":/images/scheduler/invitation.png\" />"));
    return text;
}

// Neither function may be empty, since calling an empty std::function throws. Rows already drawn
// keep their colours until the next updateRow.
void SchedulerSessionsList::setClock(std::function<qint64()> secondsNow, std::function<QDateTime()> localNow)
{
    m_secondsNow = std::move(secondsNow);
    m_localNow = std::move(localNow);
}

// ---- Showing and hiding ----

void SchedulerSessionsList::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    if (!m_panel)
        return;
    // Keeps the tool button's checked state in step when the panel was shown by something other
    // than a click on it; hideEvent does the reverse.
    if (m_panel->toolButton() && !m_panel->toolButton()->isChecked())
        m_panel->toolButton()->setChecked(true);
    // Only the first show after a hide, a close or clearList asks for the list, and the throttle
    // in refresh may still turn that down.
    if (!m_shown)
        refresh();
    m_shown = true;
    m_panel->setTitleBar(m_frTitle);
}

void SchedulerSessionsList::hideEvent(QHideEvent* event)
{
    IPanelWidget::hideEvent(event);
    if (!m_panel)
        return;
    // The editor is only hidden, not destroyed, and m_editorRecord stays set.
    if (m_editor)
        m_editor->hide();
    if (m_panel->toolButton() && m_panel->toolButton()->isChecked())
        m_panel->toolButton()->setChecked(false);
    m_shown = false;
    m_errorDialog.hide();
}

void SchedulerSessionsList::onClose()
{
    m_shown = false;
    if (m_panel)
        m_panel->close();
}

void SchedulerSessionsList::placeOver(QFrame& frame)
{
    // setParent hides the widget, even one that was visible, so show() must follow. Both frames
    // are members of this class: they are destroyed before the QWidget base deletes its remaining
    // children, so having this widget as parent does not delete them twice.
    frame.setParent(this, frame.windowFlags() | Qt::WindowStaysOnTopHint);
    // Centred in this widget: the frame is a child, so this widget's own place does not count.
    frame.move((width() - frame.width()) / 2, (height() - frame.height()) / 2);
    frame.show();
    frame.raise();
}

void SchedulerSessionsList::showLoadingDialog()
{
    // If this widget is no taller than the frame, nothing is shown and New stays enabled; the
    // request itself still goes out.
    if (height() <= m_loadingDialog.height())
        return;
    placeOver(m_loadingDialog);
    // The next enableButtons call turns New on again, normally when the list reply arrives.
    m_btnNew->setEnabled(false);
}

void SchedulerSessionsList::showErrorDialog()
{
    placeOver(m_errorDialog);
}

// ---- Requests ----

void SchedulerSessionsList::refresh()
{
    // Must come before showLoadingDialog, since it enables New and would undo the disabling done
    // there.
    enableButtons();
    const qint64 now = m_secondsNow();
    if (now < m_nextRefresh)
        return;
    // The throttle moves when the request is made, not when the reply arrives. A request at second
    // 1000 blocks further ones until 1600, and at exactly 1600 the next is let through.
    m_nextRefresh = now + REFRESH_SECONDS;
    showLoadingDialog();
    if (Dlv* controller = Dlv::instance())
        controller->commThread().listReservations();
}

void SchedulerSessionsList::forceRefresh()
{
    m_nextRefresh = 0;
    refresh();
}

void SchedulerSessionsList::clearList()
{
    m_ScheduledSessions->clear();
    // With the flag and the throttle both cleared, the next show asks for the new account's list
    // at once.
    m_shown = false;
    m_nextRefresh = 0;
}

void SchedulerSessionsList::createReservation(ReservationData* record)
{
    // Only the record this list handed the editor is sent: the list holds it.
    if (!record || record != m_editorRecord.data())
        return;
    // Drops the selection; the new row becomes the current one when the reply brings its key.
    m_ScheduledSessions->setCurrentItem(nullptr);
    enableButtons();
    if (Dlv* controller = Dlv::instance())
        controller->commThread().newReservation(m_editorRecord);
}

void SchedulerSessionsList::updateReservation(ReservationData* edited)
{
    // The editor's copy: the row takes it only when the service accepts the update.
    QSharedPointer<ReservationData> copy(edited);
    enableButtons();
    if (copy)
        if (Dlv* controller = Dlv::instance())
            controller->commThread().updateReservation(copy);
}

// Undoes what the editor's opening did: the list and its title are visible again, and the panel's
// title bar is the list's once more.
void SchedulerSessionsList::showListFrame()
{
    m_frameScheduler->show();
    m_frTitle->show();
    if (m_panel)
        m_panel->setTitleBar(m_frTitle);
}

// The editor covers the list with its own title bar, which stands for the panel's meanwhile.
void SchedulerSessionsList::showEditorTitle()
{
    m_frTitle->hide();
    if (m_panel && m_editor)
        m_panel->setTitleBar(m_editor->titleBar());
}

// ---- Buttons ----

int SchedulerSessionsList::currentRow() const
{
    QTreeWidgetItem* item = m_ScheduledSessions->currentItem();
    // No current item gives -1, which reservationAt turns into a null record, so callers need only
    // one test.
    return item ? m_ScheduledSessions->indexOfTopLevelItem(item) : -1;
}

// Sets the buttons from the current row alone, so it can be called at any time. Edit and Delete
// are refused for a running session, but its invitation can still be sent.
void SchedulerSessionsList::enableButtons()
{
    const int row = currentRow();
    m_btnNew->setEnabled(true);
    m_btnEdit->setEnabled(row != -1);
    m_btnDelete->setEnabled(row != -1);
    m_btnInvitation->setEnabled(row != -1);
    QSharedPointer<ReservationData> record = reservationAt(row);
    if (record && record->active) {
        m_btnEdit->setEnabled(false);
        m_btnDelete->setEnabled(false);
    }
}

// Creates the editor once and keeps it. Without a controller there is no configuration to give it,
// so m_editor stays null and the callers have to test it.
void SchedulerSessionsList::createEditor()
{
    if (m_editor)
        return;
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    m_editor = new ScheduledSessionEdit(controller->configurationManager(), this, this);
    m_editor->setWindowFlags((m_editor->windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint);
    if (m_panel)
        connect(m_editor->titleBar(), &PanelTitle::btnRollPanel, m_panel, &Panel::onBtnRollPanel);
    m_editor->hide();
}

void SchedulerSessionsList::createNewReservation()
{
    createEditor();
    // An editor that is already open is left alone, so pressing New again does not replace the
    // record being filled in.
    if (!m_editor || m_editor->isVisible())
        return;
    // The editor gets only a raw pointer; this member keeps the record alive and is what
    // createReservation compares with.
    m_editorRecord = QSharedPointer<ReservationData>::create();
    m_editor->startNew(m_editorRecord.data());
    m_frameScheduler->hide();
    showEditorTitle();
}

void SchedulerSessionsList::editCurrentReservation()
{
    QSharedPointer<ReservationData> record = reservationAt(currentRow());
    if (!record)
        return;
    createEditor();
    if (!m_editor)
        return;
    // Shares the row's own record, so a list reply that clears the rows while the editor is open
    // does not free it.
    m_editorRecord = record;
    m_editor->startEdit(record.data());
    m_editor->show();
    m_frameScheduler->hide();
    showEditorTitle();
}

void SchedulerSessionsList::deleteSelectedReservation()
{
    // Held before the box opens: exec() runs its own event loop, in which a list reply may clear
    // the rows. The shared pointer keeps the chosen record alive until the answer.
    QSharedPointer<ReservationData> record = reservationAt(currentRow());
    if (!record)
        return;
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("QObject", "Orvane"),
                    tr("Are you sure you want to delete this scheduled session?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setWindowFlags(Qt::Window | Qt::WindowTitleHint);
    // Enter on the opened box therefore answers No.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    // The row stays until the service confirms; onServerReply then removes it.
    enableButtons();
    if (Dlv* controller = Dlv::instance())
        controller->commThread().deleteReservation(record);
}

// Ignores the index and uses the current row. Nothing happens if the session is already running,
// there is no controller, or the controller's session state is not 0.
void SchedulerSessionsList::startSelectedSession(const QModelIndex&)
{
    QSharedPointer<ReservationData> record = reservationAt(currentRow());
    Dlv* controller = Dlv::instance();
    if (!record || record->active || !controller || controller->sessionState() != 0)
        return;
    enableButtons();
    controller->log("Reservatons.startSession");
    if (!controller->hasAccountDisplayName()) {
        notify(tr("You do not have permission to create a session."));
        enableButtons();
        return;
    }
    controller->clearSession(false, nullptr);
    const QString key = record->key;
    const QString password = record->pass;
    const QString organizer = record->organizer;
    // Stays empty unless the record asks for the call information to be included.
    const QString callInText = record->include_call_info ? record->call_info : QString();
    // The panel is closed before the session starts; the local shared pointer and the copied
    // strings do not depend on the rows any more.
    onClose();
    // The record's own profile is not used: the default one, else the standard one.
    ConfigurationManager& store = controller->configurationManager();
    if (Profile* profile = store.defaultProfile())
        store.setSelectedProfileId(profile->id());
    else if (Profile* standard = store.standardProfile())
        store.setSelectedProfileId(standard->id());
    controller->startScheduledSession(key, password, organizer, callInText);
}

// ---- Invitations ----

InvitationContext SchedulerSessionsList::invitationContext() const
{
    Dlv* controller = Dlv::instance();
    return controller ? InvitationContext::fromSettings(controller->configurationManager())
                      : InvitationContext::defaults();
}

QString SchedulerSessionsList::buildInvitation(const ReservationData& record) const
{
    // The leading :: is needed, because the member of the same name hides the free function inside
    // this class. The same goes for emailInvitation and copyInvitation below.
    return ::buildInvitation(record, invitationContext());
}

void SchedulerSessionsList::emailInvitation()
{
    QSharedPointer<ReservationData> record = reservationAt(currentRow());
    if (record)
        ::emailInvitation(record.data(), invitationContext());
}

void SchedulerSessionsList::copyInvitation()
{
    QSharedPointer<ReservationData> record = reservationAt(currentRow());
    if (record)
        ::copyInvitation(record.data(), invitationContext());
}

void SchedulerSessionsList::onBtnInvitation()
{
    // popup returns at once; the choice arrives later through m_mapper as 0 or 1.
    m_menu->popup(QCursor::pos());
}

void SchedulerSessionsList::onMenuInvitationChange(int menuIndex)
{
    if (menuIndex == 0)
        emailInvitation();
    else if (menuIndex == 1)
        copyInvitation();
}

// ---- Messages ----

int SchedulerSessionsList::messageBox(int icon, const QString& text, int buttons, int defaultButton)
{
    QWidget* parent = MainWindow::instance() ? static_cast<QWidget*>(MainWindow::instance()) : this;
    QMessageBox box(QMessageBox::Icon(icon), QCoreApplication::translate("QObject", "Orvane"), text,
                    QMessageBox::StandardButtons(buttons), parent);
    box.setWindowFlags(Qt::Window | Qt::WindowTitleHint);
    box.setDefaultButton(QMessageBox::StandardButton(defaultButton));
    return box.exec();
}

void SchedulerSessionsList::notify(const QString& text)
{
    // Without a controller the text is dropped silently.
    if (Dlv* controller = Dlv::instance())
        controller->trayManager().showMessage(text);
}

void SchedulerSessionsList::onShowMessage(const QString& message)
{
    messageBox(QMessageBox::Information, message, QMessageBox::Ok, QMessageBox::Ok);
}

void SchedulerSessionsList::onServerUnreachable()
{
    // Any answer other than Retry closes the panel.
    const int answer = messageBox(QMessageBox::Warning, QCoreApplication::translate("QObject", "Unable to communicate with the server."),
                                  QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
    // Retry asks at once: the throttle already moved when the failed list request was sent.
    if (answer == QMessageBox::Retry)
        forceRefresh();
    else
        onClose();
}

// ---- Replies ----

void SchedulerSessionsList::makeRowCurrent(const QString& key)
{
    m_ScheduledSessions->update();
    // The search is by key because sorting moves records between rows, which makes an earlier row
    // number stale. An unknown key leaves the current row as it is.
    const int row = findRowByKey(key);
    if (row != -1)
        m_ScheduledSessions->setCurrentItem(m_ScheduledSessions->topLevelItem(row));
}

// In every branch -1 means success; the other codes are read per request type. The list case sets
// the buttons itself and returns, while the others break to the enableButtons call at the end. The
// record is the one the request carried and may be null, so it is tested before use.
void SchedulerSessionsList::onServerReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record)
{
    const int code = reply.child("err_code").text.toInt();
    auto warn = [this](const QString& text) {
        messageBox(QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
    };
    switch (type) {
    case WS_LIST_RESERVATIONS:
        if (code == -1) {
            // The reply replaces the whole list. Two entries with the same key end up in one row,
            // holding the later one.
            m_ScheduledSessions->clear();
            const XMLItem& list = reply.child("list");
            for (int i = 0; i < list.children.size(); ++i) {
                auto listed = QSharedPointer<ReservationData>::create();
                listed->fromXml(*list.children[i]);
                addOrReplace(listed);
            }
            // Rows were added in the order of the reply, so sorting has to follow the loop.
            sortList();
            enableButtons();
            m_loadingDialog.hide();
        } else if (code == 0) {
            m_loadingDialog.hide();
            enableButtons();
            // Code 0 empties the list and puts the error frame over it; other failures leave the
            // old rows standing.
            m_ScheduledSessions->clear();
            showErrorDialog();
        } else {
            enableButtons();
            m_loadingDialog.hide();
        }
        return;
    case WS_NEW_RESERVATION:
        if (code == 1 || code == 9) {
            notify(tr("Unable to schedule the session. Server error."));
        } else if (code == 5) {
            messageBox(QMessageBox::Question, tr("You have reached the scheduled sessions limit."), QMessageBox::Ok,
                       QMessageBox::Ok);
        } else if (code == -1 && record) {
            // The service assigns the key, so it is copied into the record before any lookup by
            // key.
            record->key = latin1(reply.child("session").child("key").text);
            // A list reply that came in between may already have brought this session; its row is
            // then kept and only made current.
            if (findRowByKey(record->key) == -1) {
                addOrReplace(record);
                sortList();
            }
            m_ScheduledSessions->setFocus();
            makeRowCurrent(record->key);
        }
        break;
    case WS_UPDATE_RESERVATION:
        if (code == -1 && record) {
            // If the row has gone in the meantime, the accepted copy is dropped rather than added
            // as a new row.
            if (findRowByKey(record->key) != -1) {
                addOrReplace(record);
                sortList();
                makeRowCurrent(record->key);
            }
        } else if (code == 4) {
            notify(tr("Unable to schedule the session. This session has already been scheduled."));
        } else if (code == 3) {
            // The request goes out before the box opens, so the fresh list can arrive while the
            // message is still being read.
            forceRefresh();
            warn(tr("Update failed because the session has been deleted."));
        } else if (code == 14) {
            forceRefresh();
            warn(tr("Update failed because the session is running at the moment."));
        }
        break;
    case WS_DELETE_RESERVATION:
        if (code == -1 && record) {
            const int row = findRowByKey(record->key);
            // takeTopLevelItem hands the item over to the caller, so it must be deleted here; that
            // also releases the row's hold on the record.
            if (row != -1)
                delete m_ScheduledSessions->takeTopLevelItem(row);
        } else if (code == 3) {
            forceRefresh();
        } else if (code == 14) {
            forceRefresh();
            warn(tr("Delete failed because the session is running at the moment."));
        }
        break;
    default:
        return;
    }
    enableButtons();
}

// ---- Rows ----

int SchedulerSessionsList::findRowByKey(const QString& key) const
{
    for (int row = 0; row < m_ScheduledSessions->topLevelItemCount(); ++row) {
        QSharedPointer<ReservationData> record = reservationAt(row);
        if (record && record->key == key)
            return row;
    }
    return -1;
}

QSharedPointer<ReservationData> SchedulerSessionsList::reservationAt(int row) const
{
    // topLevelItem returns null for a row past the end, so every number that is not a row gives a
    // null record.
    QTreeWidgetItem* item = row >= 0 ? m_ScheduledSessions->topLevelItem(row) : nullptr;
    return item ? item->data(0, RecordRole).value<QSharedPointer<ReservationData>>() : QSharedPointer<ReservationData>();
}

void SchedulerSessionsList::setRecord(QTreeWidgetItem* item, const QSharedPointer<ReservationData>& record)
{
    item->setData(0, RecordRole, QVariant::fromValue(record));
}

// The key must already be set, since it decides between replacing and adding. The row is not put
// in order here; callers run sortList afterwards.
int SchedulerSessionsList::addOrReplace(const QSharedPointer<ReservationData>& record)
{
    int row = findRowByKey(record->key);
    if (row == -1) {
        // Constructing the item with the tree as parent appends it, so its row is the last one.
        auto* item = new QTreeWidgetItem(m_ScheduledSessions);
        item->setSizeHint(0, QSize(m_ScheduledSessions->width() - 2, ROW_HEIGHT));
        row = m_ScheduledSessions->topLevelItemCount() - 1;
    }
    // A row that held another record for this key lets it go here.
    setRecord(m_ScheduledSessions->topLevelItem(row), record);
    updateRow(row);
    return row;
}

void SchedulerSessionsList::updateRow(int row)
{
    QSharedPointer<ReservationData> record = reservationAt(row);
    if (!record)
        return;
    QTreeWidgetItem* item = m_ScheduledSessions->topLevelItem(row);
    const bool today = record->occursToday(m_localNow());
    // A running session's colour wins over today's, and today's over the stripes. The stripe
    // depends on the row number, so a record that moves needs a new colour. Bold follows today
    // alone: a session running today is both green and bold.
    QColor colour = row % 2 ? QColor(255, 255, 255) : QColor(250, 250, 255);
    if (record->active)
        colour = QColor(128, 254, 0);
    else if (today)
        colour = QColor(254, 128, 0);

    QString date, time;
    record->startTexts(date, time);
    QString day = date;
    if (record->isDaily()) {
        day = m_dailyWord;
    } else if (record->isWeekly()) {
        const int weekday = record->start.date().dayOfWeek();
        // dayOfWeek() counts from Monday as 1, so a Wednesday gives 3 and picks m_weekdays[2]. An
        // invalid date gives 0 and, like a translation with too few words, leaves the day empty.
        day = weekday >= 1 && weekday <= m_weekdays.size() ? m_weekdays[weekday - 1] : QString();
    }
    const QString duration = record->durationText(m_hoursWord, m_hourWord, m_minutesWord);
    if (!duration.isEmpty())
        time += QStringLiteral(" (") + duration + QLatin1Char(')');

    item->setData(0, DayRole, day);
    item->setData(0, TimeRole, time);
    // An empty topic is stored as a single space, so the role never holds an empty string.
    item->setData(0, TopicRole, record->topic.isEmpty() ? QStringLiteral(" ") : record->topic);
    item->setData(0, OrganizerRole, record->organizer);
    item->setData(0, KeyRole, formatSessionKey(record->key));
    item->setData(0, PasswordRole, record->pass);
    item->setData(0, Qt::BackgroundRole, QBrush(colour));
    QFont font = m_ScheduledSessions->font();
    font.setWeight(today ? QFont::Bold : QFont::Normal);
    item->setData(0, Qt::FontRole, font);
}

void SchedulerSessionsList::sortList()
{
    // Read once, so all comparisons in one sort use the same moment.
    const QDateTime now = m_localNow();
    const int n = m_ScheduledSessions->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        // After pass i the last i + 1 rows are final. With starts 12:00, 9:00 and 10:00, the first
        // pass swaps twice to 9:00, 10:00, 12:00 and the second only compares the first two. With
        // no rows or one, the loop body does not run.
        for (int c = 0; c <= n - 2 - i; ++c) {
            QSharedPointer<ReservationData> earlier = reservationAt(c);
            QSharedPointer<ReservationData> later = reservationAt(c + 1);
            if (!earlier || !later)
                continue;
            // Strictly earlier only: equal starts keep their order.
            if (later->nextStart(now) < earlier->nextStart(now)) {
                // Only the records change places; the items stay, and so does the current row's
                // position. Callers that want the selection to follow a record call makeRowCurrent
                // afterwards.
                setRecord(m_ScheduledSessions->topLevelItem(c), later);
                setRecord(m_ScheduledSessions->topLevelItem(c + 1), earlier);
            }
        }
    }
    // The swaps leave the old texts and colours on the items, so every row is filled again from
    // its record.
    for (int row = 0; row < n; ++row)
        updateRow(row);
}

QString SchedulerSessionsList::formatSessionKey(const QString& key)
{
    QString text = key;
    // Existing dashes go first, so a key that is already grouped is not given a second set.
    text.remove(QLatin1Char('-'));
    if (text.size() > 3)
        text.insert(3, QLatin1Char('-'));
    // The first dash is already counted here: 1234567 becomes 123-4567 with 8 characters, then
    // 123-456-7. 123456 becomes 123-456 with exactly 7 and gets no trailing dash.
    if (text.size() > 7)
        text.insert(7, QLatin1Char('-'));
    return text;
}
