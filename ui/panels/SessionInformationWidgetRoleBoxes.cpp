// The presenter and remote-control boxes above the tree: filled from the tray's "Switch
// Presenter" and "Give Control" menus, and a choice in a box triggers the matching entry of a
// fresh menu, so the tray decides what a choice does. GUI thread only.
#include "ui/panels/SessionInformationWidget.h"

#include "ui/mainwindow/QCustomComboBox.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationWidgetShared.h"

#include <QListWidgetItem>
#include <QMenu>

#include <memory>

using namespace SessionInformationWidgetShared;

void SessionInformationWidget::fillRoleBox(QCustomComboBox* box, QMenu* menu, const char* checkedIcon)
{
    const QList<QAction*> entries = menu->actions();
    box->clear();
    bool anyChecked = false;
    for (const QAction* entry : entries)
        anyChecked = anyChecked || entry->isChecked();
    for (const QAction* entry : entries) {
        if (entry->text().isEmpty())
            continue;
        auto* item = new QListWidgetItem(entry->text());
        // Keyed by participant: the menu rebuilt for the choice may hold its entries elsewhere.
        item->setData(Qt::UserRole, entry->data().isValid() ? entry->data().toInt() : -1);
        if (anyChecked)
            item->setIcon(QIcon(entry->isChecked() ? checkedIcon : ":/images/decoration/blank.png"));
        box->addItem(item);
        box->setItemEnabled(item, entry->isEnabled());
    }
    box->setEnabled(entries.size() > 1);
}

void SessionInformationWidget::fillSwitchPresenterBox()
{
    TrayManager* tray = TrayManager::instance();
    if (!tray)
        return;
    std::unique_ptr<QMenu> menu(tray->createSwitchPresenterMenu());
    fillRoleBox(m_comboSwitchPresenter, menu.get(), ":/images/decoration/presenter.png");
    if (const ParticipantInfo* presenter = presenterEntry())
        m_comboSwitchPresenter->setText(presenter->name);
}

void SessionInformationWidget::fillRemoteControlBox()
{
    TrayManager* tray = TrayManager::instance();
    if (!tray)
        return;
    std::unique_ptr<QMenu> menu(tray->createGiveControlMenu());
    fillRoleBox(m_comboRemoteControl, menu.get(), REMOTE_CONTROL_ICON);
    const ParticipantInfo* shown = remoteControlEntry();
    if (!shown)
        shown = presenterEntry();
    m_comboRemoteControl->setText(shown ? shown->name : QString());
}

void SessionInformationWidget::updateBoxEnabling()
{
    const SessionInformationState s = SessionInformationState::current();
    const int c = ParticipantList::instance()->count();
    const bool allowed = s.presenterRole || s.organizer;
    m_comboRemoteControl->setEnabled(allowed && s.userFeatures.remoteControlEnabled() && c > 1);
    m_comboSwitchPresenter->setEnabled(allowed && s.userFeatures.switchPresenterEnabled() && c > 1);
}

void SessionInformationWidget::onComboSwitchPresenterClicked()
{
    fillSwitchPresenterBox();
    updateBoxEnabling();
}

void SessionInformationWidget::onComboRemoteControlClicked()
{
    fillRemoteControlBox();
    updateBoxEnabling();
}

namespace {

// The entry of a fresh tray menu that the box's item stands for: the same participant, or for
// an entry of no participant the same text.
void triggerMatching(QMenu* menu, const QListWidgetItem* item)
{
    if (!menu || !item)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    for (QAction* entry : menu->actions()) {
        const bool same = id > 0 ? entry->data().isValid() && entry->data().toInt() == id
                                 : !entry->data().isValid() && entry->text() == item->text();
        if (same && !entry->isSeparator()) {
            if (entry->isEnabled())
                entry->trigger();
            return;
        }
    }
}

} // namespace

void SessionInformationWidget::onComboSwitchPresenterItemClicked(QListWidgetItem* item)
{
    if (TrayManager* tray = TrayManager::instance()) {
        std::unique_ptr<QMenu> menu(tray->createSwitchPresenterMenu());
        triggerMatching(menu.get(), item);
    }
}

void SessionInformationWidget::onComboRemoteControlItemClicked(QListWidgetItem* item)
{
    if (TrayManager* tray = TrayManager::instance()) {
        std::unique_ptr<QMenu> menu(tray->createGiveControlMenu());
        triggerMatching(menu.get(), item);
    }
}
