// The menu of a participant's row: the status signals, rename, disconnect, URL push and the
// colour, each sent on to the others through the controller. The entries it shows come from
// rowMenuFor (SessionInformationWidgetRows.cpp); the colour dialog is made in the constructor.
// GUI thread only; the rename and disconnect dialogs run an event loop.
#include "ui/panels/SessionInformationWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/PushUrlDialog.h"
#include "ui/panels/SessionInformationWidgetShared.h"

#include <QColorDialog>
#include <QCursor>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalMapper>
#include <QTreeWidget>

#include <algorithm>

using namespace SessionInformationWidgetShared;

void SessionInformationWidget::buildParticipantMenu()
{
    // The tree owns the menu and the menu owns the mapper, so they are deleted along with it.
    m_participantMenu = new QMenu(m_lstParticipants);
    m_participantMenu->setWindowOpacity(0.99);
    auto* mapper = new QSignalMapper(m_participantMenu);
    for (int i = 0; i < STATUS_COUNT; ++i) {
        QAction* entry = m_participantMenu->addAction(QString());
        if (i > 0)
            entry->setIcon(QIcon(STATUS_ICONS[i]));
        // The entry's index is the status number that onMenuStatusChange receives, so the entries
        // must keep the order of STATUS_ICONS. Status 0 gets no icon.
        mapper->setMapping(entry, i);
        connect(entry, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
        m_statusEntries.append(entry);
    }
    connect(mapper, &QSignalMapper::mappedInt, this, &SessionInformationWidget::onMenuStatusChange);
    m_statusSeparator = m_participantMenu->addSeparator();
    m_renameEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onRename);
    m_disconnectEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onDisconnect);
    m_urlPushEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onURLPush);
    m_changeColorEntry = m_participantMenu->addAction(QString(), this, &SessionInformationWidget::onChangeColor);
}

void SessionInformationWidget::prepareRowMenu(QTreeWidgetItem* row)
{
    // The menu's slots take no row and read the tree's current item instead, so the clicked row
    // must become current before the menu opens.
    m_lstParticipants->setCurrentItem(row);
    updateRowMenu(row);
    const RowMenu menu = rowMenuFor(row);
    if (!menu.known)
        return;
    for (QAction* entry : m_statusEntries)
        entry->setVisible(menu.status);
    m_statusSeparator->setVisible(menu.status);
    m_renameEntry->setVisible(menu.rename);
    m_disconnectEntry->setVisible(menu.disconnect);
    m_urlPushEntry->setVisible(menu.urlPush);
    // URL push can be visible yet disabled, unlike the other entries, which are only shown or
    // hidden.
    m_urlPushEntry->setEnabled(menu.urlPushEnabled);
    m_changeColorEntry->setVisible(menu.changeColor);
}

void SessionInformationWidget::onParticipantsListItemClicked(QTreeWidgetItem* item, int column)
{
    if (column != 4 || !item)
        return;
    prepareRowMenu(item);
    const QPoint at = QCursor::pos();
    // The menu opens to the left of the cursor and 10 below it, no nearer than 1 to the left or
    // top. With a menu 150 wide, a click at (900, 400) opens it at (750, 410), and one at (100,
    // 400) at (1, 410).
    const int x = std::max(1, at.x() - m_participantMenu->sizeHint().width());
    const int y = std::max(1, at.y() + 10);
    m_participantMenu->exec(QPoint(x, y));
}

void SessionInformationWidget::onMenuStatusChange(int status)
{
    QTreeWidgetItem* row = m_lstParticipants->currentItem();
    const ParticipantInfo* entry = participantOf(row);
    const int ownId = SessionInformationState::current().ownId;
    // Users set only their own status: with another participant's row current, or a row whose
    // participant left, nothing is changed or sent.
    if (!entry || entry->id != ownId)
        return;
    ParticipantList::instance()->setStatus(ownId, status);
    setRowStatus(row, status);
    sendStatusToAll(status);
}

// Calls send once for each listed participant except the user, before returning, so the callers'
// lambdas may capture by reference. Without a controller nothing is sent.
void SessionInformationWidget::sendToAllOthers(const std::function<void(Dlv&, int receiver, int ownId)>& send)
{
    Dlv* dlv = Dlv::instance();
    if (!dlv)
        return;
    const int ownId = SessionInformationState::current().ownId;
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        if (list->at(i)->id != ownId)
            send(*dlv, list->at(i)->id, ownId);
}

void SessionInformationWidget::sendStatusToAll(int status)
{
    sendToAllOthers([status](Dlv& dlv, int receiver, int ownId) { dlv.sendStatusSignal(receiver, ownId, status, 1); });
}

void SessionInformationWidget::sendNameToAll(int id, const QString& name)
{
    // id names the renamed participant, who need not be the sender: when the organizer renames
    // someone, that participant is among the receivers too.
    sendToAllOthers([&](Dlv& dlv, int receiver, int) { dlv.sendParticipantName(receiver, id, name, true); });
}

void SessionInformationWidget::onRename()
{
    const ParticipantInfo* entry = participantOf(m_lstParticipants->currentItem());
    if (!entry)
        return;
    // Id and old name are copied because the entry may be gone once the dialog has run. The old
    // name is also needed at the end, for the calls that go by name.
    const int id = entry->id;
    const QString oldName = entry->name;
    const SessionInformationState s = SessionInformationState::current();
    // The organizer may rename anyone, others only themselves.
    if (!s.organizer && id != s.ownId)
        return;
    QString text;
    // An empty name asks again with the old name filled in; cancelling ends the rename with
    // nothing changed.
    for (;;) {
        QInputDialog ask(this, Qt::Window | Qt::WindowTitleHint);
        ask.setWindowOpacity(0.99);
        ask.setInputMode(QInputDialog::TextInput);
        ask.setTextEchoMode(QLineEdit::Normal);
        ask.setWindowTitle(productName());
        ask.setLabelText(tr("Enter new name"));
        ask.setTextValue(oldName);
        if (ask.exec() != QDialog::Accepted)
            return;
        text = ask.textValue();
        if (!text.isEmpty())
            break;
    }
    // Longer names are cut, so 30 typed characters leave the first 25.
    const QString name = text.left(25);
    // The dialog ran an event loop: the participant may have left meanwhile.
    QTreeWidgetItem* row = findRow(id);
    ParticipantInfo* current = participantOf(row);
    if (!current)
        return;
    // The control box shows the holder's name, so it changes only when the holder is renamed.
    if (id == m_remoteControlId)
        m_comboRemoteControl->setText(name);
    current->name = name;
    row->setText(1, name);
    if (current->isPresenter) {
        m_comboSwitchPresenter->setText(name);
        // An id of 0 means that nobody was granted control; the box then shows the presenter, as
        // refresh sets it.
        if (m_remoteControlId == 0)
            m_comboRemoteControl->setText(name);
    }
    ParticipantList::instance()->setName(id, name);
    sendNameToAll(id, name);
    if (Dlv* dlv = Dlv::instance()) {
        dlv->renameInChat(id, name);
        dlv->renameInFileTransfers(oldName, name);
        dlv->changeScreenName(oldName, name);
    }
}

void SessionInformationWidget::onDisconnect()
{
    const ParticipantInfo* entry = participantOf(m_lstParticipants->currentItem());
    // The presenter and the organizer cannot be disconnected, whatever the menu offered.
    if (!entry || entry->isPresenter || entry->isOrganizer)
        return;
    // The id is copied so that the entry is not touched after the question, during which the
    // participant may leave.
    const int id = entry->id;
    QString text = tr("Are you sure you want to disconnect \n <participant>?");
    text.replace("<participant>", entry->name);
    QMessageBox ask(QMessageBox::Question, productName(), text, QMessageBox::Yes | QMessageBox::No,
                    MainWindow::instance(), Qt::Window | Qt::WindowTitleHint);
    ask.setDefaultButton(QMessageBox::Yes);
    if (ask.exec() != QMessageBox::Yes)
        return;
    if (Dlv* dlv = Dlv::instance())
        dlv->disconnectViewer(id);
}

void SessionInformationWidget::onURLPush()
{
    // A single row leaves nobody else to send a page to.
    if (m_lstParticipants->topLevelItemCount() < 2)
        return;
    const int id = participantIdOf(m_lstParticipants->currentItem());
    // 0 stands for a row without a participant.
    if (id == 0)
        return;
    PushUrlDialog dialog(this, Dlv::instance());
    dialog.setRecipient(id);
    dialog.exec();
}

void SessionInformationWidget::onChangeColor()
{
    // show returns at once, so the session goes on while the dialog is open; onColorSelected
    // therefore looks the participant up again.
    m_colorDialog->show();
}

void SessionInformationWidget::onColorSelected(QColor color)
{
    ParticipantInfo* entry = participantOf(m_lstParticipants->currentItem());
    if (!entry)
        return;
    const int id = entry->id;
    // The list entry must take the colour as well as the rows, because refresh hands the entry's
    // colour to the colour manager and would bring the old one back.
    entry->color = color;
    setParticipantColor(id, color);
    if (Dlv* dlv = Dlv::instance())
        dlv->changeParticipantColor(color, id);
}
