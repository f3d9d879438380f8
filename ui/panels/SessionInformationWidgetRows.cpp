// The participant tree's rows: one per participant, keyed by id and looked up in ParticipantList
// at every read; their swatch, name, status signal and remote-control icon, and which entries
// their menu offers. Adding or removing a row refills the role boxes
// (SessionInformationWidgetRoleBoxes.cpp). GUI thread only.
#include "ui/panels/SessionInformationWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationWidgetShared.h"

#include "config/TextHelpers.h"

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QTreeWidget>

using namespace SessionInformationWidgetShared;

namespace {

const char ARROW_ICON[] = ":/images/decoration/combobox_button.png";
const QColor LOST_COLOUR(150, 150, 150);

} // namespace

// Null comes back for a null row and when findById() has no entry for the row's id, so each caller
// tests the result before using it.
ParticipantInfo* SessionInformationWidget::participantOf(const QTreeWidgetItem* row)
{
    return row ? ParticipantList::instance()->findById(participantIdOf(row)) : nullptr;
}

// The id sits in column 1 under Qt::UserRole, where addParticipantRow() stores it. A null row, or
// one that never got an id, reads as 0.
int SessionInformationWidget::participantIdOf(const QTreeWidgetItem* row)
{
    return row ? row->data(1, Qt::UserRole).toInt() : 0;
}

// Gives the first match from the top. Nothing stops two rows from carrying the same id, so code
// that must reach all of them loops, as removeParticipantRow() does.
QTreeWidgetItem* SessionInformationWidget::findRow(int id) const
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        if (participantIdOf(m_lstParticipants->topLevelItem(i)) == id)
            return m_lstParticipants->topLevelItem(i);
    return nullptr;
}

QPixmap SessionInformationWidget::participantSwatch(const QColor& colour)
{
    QPixmap swatch(10, 10);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setPen(lighterColorUniform(colour, -60));
    painter.setBrush(colour);
    // A one-pixel pen draws the outline one pixel past the rectangle, so the 6 by 6 square covers
    // pixels 2 to 8 each way and the rest of the 10 by 10 image stays transparent.
    painter.drawRect(QRect(2, 2, 6, 6));
    return swatch;
}

QString SessionInformationWidget::statusText(int status)
{
    return status >= 0 && status < STATUS_COUNT ? tr(STATUS_TEXTS[status]) : QString();
}

// Status 0 counts as no signal and has no picture, so the range starts at 1 here while
// statusText() starts at 0.
QString SessionInformationWidget::statusIcon(int status)
{
    return status > 0 && status < STATUS_COUNT ? QString::fromLatin1(STATUS_ICONS[status]) : QString();
}

// Does not look for an existing row, so a second call for the same id adds a second row. The tree
// owns the row from its construction.
void SessionInformationWidget::addParticipantRow(ParticipantInfo* entry)
{
    if (!entry)
        return;
    auto* row = new QTreeWidgetItem(m_lstParticipants);
    row->setIcon(0, QIcon(participantSwatch(entry->color)));
    row->setData(1, Qt::UserRole, entry->id);
    showName(row, *entry);
    // Provisional: updateRowMenu() at the end decides on the arrow, but leaves this one in place
    // when it finds no entry for the row or no presenter.
    row->setIcon(4, QIcon(ARROW_ICON));
    setRowStatus(row, entry->status);
    row->setIcon(3, QIcon());
    if (entry->hasRemoteControl) {
        row->setIcon(3, QIcon(REMOTE_CONTROL_ICON));
        m_comboRemoteControl->setText(entry->name);
        // Remembered so that renameParticipant() knows whose new name belongs in the
        // remote-control box.
        m_remoteControlId = entry->id;
    }
    row->setSizeHint(0, QSize(width(), ROW_HEIGHT));
    // The boxes are filled once the row is in the tree with its id, because presenterEntry() and
    // remoteControlEntry() search the rows. updateBoxEnabling() has to follow: fillRoleBox()
    // enables a box by its number of entries alone, and role and features must have the last word.
    fillSwitchPresenterBox();
    fillRemoteControlBox();
    updateBoxEnabling();
    updateRowMenu(row);
}

void SessionInformationWidget::removeParticipantRow(ParticipantInfo* entry)
{
    if (!entry)
        return;
    // Both heights are taken before any row goes, and the loop takes ROW_HEIGHT off each for every
    // row it deletes. Two rows with the same id thus shrink the tree and the widget by 2 *
    // ROW_HEIGHT.
    int treeHeight = m_lstParticipants->height();
    int full = expandedHeight();
    bool removed = false;
    while (QTreeWidgetItem* row = findRow(entry->id)) {
        // takeTopLevelItem() hands the row over to the caller, so it must be deleted here. The row
        // is searched for anew on each pass, as the last one found is gone.
        delete m_lstParticipants->takeTopLevelItem(m_lstParticipants->indexOfTopLevelItem(row));
        treeHeight -= ROW_HEIGHT;
        full -= ROW_HEIGHT;
        removed = true;
    }
    if (!removed)
        return;
    m_lstParticipants->setFixedHeight(treeHeight);
    resizeTo(width(), full);
    fillSwitchPresenterBox();
    fillRemoteControlBox();
    updateBoxEnabling();
}

// The tree deletes its rows here, so no row pointer may be kept across this call. The role boxes
// keep their texts; clearRoleBoxes() is the call for those.
void SessionInformationWidget::clearParticipants()
{
    if (m_lstParticipants->topLevelItemCount() == 0)
        return;
    m_lstParticipants->clear();
    m_lstParticipants->setFixedHeight(0);
}

// Empties only the shown texts. m_remoteControlId stays, and the next fill of a box can put a name
// back.
void SessionInformationWidget::clearRoleBoxes()
{
    m_comboSwitchPresenter->setText(QString());
    m_comboRemoteControl->setText(QString());
}

void SessionInformationWidget::setRowStatus(QTreeWidgetItem* row, int status)
{
    if (!row)
        return;
    // The number is stored as it came, even out of range. With STATUS_COUNT at 10, a status of 12
    // is kept in the row but leaves its icon and tooltip as they were.
    row->setData(2, Qt::UserRole + 1, status);
    if (status == 0) {
        row->setIcon(2, QIcon());
        row->setToolTip(2, QString());
    } else if (status > 0 && status < STATUS_COUNT) {
        row->setIcon(2, QIcon(statusIcon(status)));
        row->setToolTip(2, statusText(status));
    }
}

// Writes the new name into the ParticipantList entry itself, not just into the row, so later fills
// of the boxes read it too. An id without a row leaves the entries unchanged.
void SessionInformationWidget::renameParticipant(int id, const QString& name)
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        if (id == m_remoteControlId)
            m_comboRemoteControl->setText(name);
        ParticipantInfo* entry = participantOf(row);
        if (!entry || entry->id != id)
            continue;
        entry->name = name;
        if (entry->isPresenter) {
            m_comboSwitchPresenter->setText(name);
            // An id of 0 means nobody holds remote control. The box then shows the presenter, as
            // in fillRemoteControlBox(), and has to follow his new name.
            if (m_remoteControlId == 0)
                m_comboRemoteControl->setText(name);
        }
        if (entry->hasRemoteControl)
            m_comboRemoteControl->setText(name);
        showName(row, *entry);
    }
}

void SessionInformationWidget::showName(QTreeWidgetItem* row, const ParticipantInfo& entry)
{
    // A participant whose connection is lost stays listed, greyed and marked, until it is back or
    // the server drops it.
    if (entry.connectionLost) {
        row->setText(1, tr("%1 (connection lost)").arg(entry.name));
        row->setForeground(1, LOST_COLOUR);
        // One arg() call replaces both %1 marks, so the name is passed once.
        row->setToolTip(1, tr("The connection of %1 is lost. The session waits for %1 to come back.")
                               .arg(entry.name));
    } else {
        row->setText(1, entry.name);
        // Clearing the role, rather than setting some colour, gives the row back the tree's own
        // text colour.
        row->setData(1, Qt::ForegroundRole, QVariant());
        row->setToolTip(1, QString());
    }
}

// The colour manager, the list entry and the swatch change together, and only for an id that has
// both a row and an entry.
void SessionInformationWidget::setParticipantColor(int id, const QColor& colour)
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        ParticipantInfo* entry = participantOf(row);
        if (!entry || entry->id != id)
            continue;
        if (Dlv* dlv = Dlv::instance())
            dlv->colorManager().setColor(id, colour);
        entry->color = colour;
        row->setIcon(0, QIcon(participantSwatch(colour)));
    }
}

// Reads "id;status": "7;3" gives participant 7 the signal "Faster please". The split is at the
// first semicolon, so "7;3;1" leaves "3;1", which is no number, and the message is dropped whole.
// The range of the status is left to setRowStatus().
void SessionInformationWidget::applyStatusMessage(const QString& text)
{
    const int at = text.indexOf(QLatin1Char(';'));
    if (at < 0)
        return;
    bool idRead = false, statusRead = false;
    const int id = text.left(at).toInt(&idRead);
    const int status = text.mid(at + 1).toInt(&statusRead);
    if (!idRead || !statusRead)
        return;
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        if (participantIdOf(m_lstParticipants->topLevelItem(i)) == id)
            setRowStatus(m_lstParticipants->topLevelItem(i), status);
}

void SessionInformationWidget::setRemoteControlIcon(int id, bool on)
{
    if (on) {
        m_remoteControlId = id;
    } else {
        // A later rename of the former holder must not put his name back into the box; id 0
        // ends whoever's control it was.
        if (id == m_remoteControlId || id == 0)
            m_remoteControlId = 0;
        // With control ended the box falls back to the presenter's name. If no row belongs to a
        // presenter, the old text stays.
        if (const ParticipantInfo* presenter = presenterEntry())
            m_comboRemoteControl->setText(presenter->name);
    }
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_lstParticipants->topLevelItem(i);
        const int rowId = participantIdOf(row);
        row->setIcon(3, QIcon());
        // Every row loses the icon and the flag first, and only the row with the given id can get
        // them back, so a former holder needs no call of his own.
        list->setRemoteControl(rowId, false);
        if (rowId != id)
            continue;
        list->setRemoteControl(id, on);
        if (!on)
            continue;
        row->setIcon(3, QIcon(REMOTE_CONTROL_ICON));
        if (const ParticipantInfo* entry = participantOf(row))
            m_comboRemoteControl->setText(entry->name);
    }
    m_lblImgRemoteCtrl->setPixmap(QPixmap(on ? ":/images/decoration/remote_control_active.png" : REMOTE_CONTROL_ICON));
}

// Changes the shown text only. The holder's id and the row icons stay, and the next
// fillRemoteControlBox() replaces the text.
void SessionInformationWidget::setRemoteControlText(const QString& text)
{
    m_comboRemoteControl->setText(text);
}

// Works out the offers from the user's role, the row's role and the granted features. An organizer
// may rename every row, while a participant who is neither organizer nor presenter may rename just
// his own. Without an entry or a presenter it returns before setting known, and the other fields
// then mean nothing.
SessionInformationWidget::RowMenu SessionInformationWidget::rowMenuFor(const QTreeWidgetItem* row) const
{
    RowMenu menu;
    const ParticipantInfo* r = participantOf(row);
    const ParticipantInfo* presenter = ParticipantList::instance()->presenter();
    if (!r || !presenter)
        return menu;
    menu.known = true;
    const SessionInformationState s = SessionInformationState::current();
    const int n = m_lstParticipants->topLevelItemCount();
    const bool iPresent = presenter->id == s.ownId;
    const bool own = r->id == s.ownId;
    const bool plain = !r->isPresenter && !r->isOrganizer;
    if (s.userFeatures.statusSignals())
        menu.status = s.organizer ? r->isOrganizer : iPresent ? r->isPresenter : own && plain;
    menu.rename = s.organizer ? true : iPresent ? r->isPresenter && !r->isOrganizer : own && plain;
    // Neither the presenter nor the organizer can be disconnected from a row, whoever asks.
    menu.disconnect = n > 1 && plain && (s.organizer || iPresent);
    menu.urlPush = s.presenterRole && n >= 2 && s.userFeatures.urlPush();
    menu.urlPushEnabled = r->id == s.organizerId || r->canUrlPush;
    menu.changeColor = s.organizer || own;
    return menu;
}

void SessionInformationWidget::updateRowMenu(QTreeWidgetItem* row)
{
    const RowMenu menu = rowMenuFor(row);
    if (!menu.known)
        return;
    // Changing the colour does not count towards the arrow: a row that offers nothing else shows
    // none.
    const bool arrow = menu.status || menu.rename || menu.disconnect || menu.urlPush;
    row->setIcon(4, arrow ? QIcon(ARROW_ICON) : QIcon());
}

// The offers depend on the number of rows and on the session's state, so one change can touch them
// all. With a second row, for example, disconnect can open up on the first, yet
// addParticipantRow() refreshes only the new row.
void SessionInformationWidget::updateAllRowMenus()
{
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        updateRowMenu(m_lstParticipants->topLevelItem(i));
}

// Runs through to the end, so the lowest row wins if several entries carry the flag. An entry
// without a row is not found, and null means no row has the flag.
ParticipantInfo* SessionInformationWidget::lastRowEntryWith(bool ParticipantInfo::*flag) const
{
    ParticipantInfo* found = nullptr;
    for (int i = 0; i < m_lstParticipants->topLevelItemCount(); ++i)
        if (ParticipantInfo* entry = participantOf(m_lstParticipants->topLevelItem(i)))
            if (entry->*flag)
                found = entry;
    return found;
}

ParticipantInfo* SessionInformationWidget::presenterEntry() const
{
    return lastRowEntryWith(&ParticipantInfo::isPresenter);
}

ParticipantInfo* SessionInformationWidget::remoteControlEntry() const
{
    return lastRowEntryWith(&ParticipantInfo::hasRemoteControl);
}
