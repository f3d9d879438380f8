// The "Switch Presenter" and "Give Control" submenus, built afresh from the participant list
// (the participant panel's role boxes are filled from them too), and what their entries do:
// remote control granted, asked for or stopped, with the notices to the others, and the
// presenter switch asked for or cancelled. GUI thread only.
#include "ui/mainwindow/TrayManager.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ParticipantList.h"

#include <QAction>
#include <QMenu>
#include <QSignalMapper>

// Builds the submenu once; later calls return at once, so the pointer stays the same and only its
// entries change. If the presenter menu does not exist yet, the submenu is created without being
// inserted here.
void TrayManager::ensureGiveControlMenu()
{
    if (m_giveControlMenu)
        return;
    m_giveControlMenu = new QMenu;
    m_giveControlMenu->setTitle(tr("Give Control"));
    m_giveControlMenu->setWindowOpacity(0.99999);
    if (m_presenterMenu)
        m_presenterMenu->insertMenu(m_participantsBar, m_giveControlMenu);
}

// The presenter asks its own control channel; everyone else relies on the mark in the participant
// list. Both give 0 when nobody holds control.
int TrayManager::remoteControlParticipantId()
{
    if (m_controller->presenterRole())
        return m_controller->remoteControlHolder();
    ParticipantInfo* holder = ParticipantList::instance()->remoteController();
    return holder ? holder->id : 0;
}

// Empties and refills the submenu from the current list, so it must run before the entries are
// shown or copied. createGiveControlMenu and customizeMenu both call it for that reason.
void TrayManager::updateGiveControlMenu()
{
    ensureGiveControlMenu();
    ParticipantList* list = ParticipantList::instance();
    const int n = list->count();
    const bool rcAllowed = m_controller->sessionSettings().userFeatures().remoteControlEnabled();
    const bool presenter = m_controller->presenterRole();
    const bool organizer = m_controller->organizer();
    // QMenu::clear deletes entries the submenu owns unless another widget still shows them. A
    // Disable entry may therefore live on in a copied menu, and the pointer is reset so that later
    // updates do not touch it.
    m_giveControlMenu->clear();
    m_disableAction = nullptr;

    const int holder = remoteControlParticipantId();
    if (holder == -1 || holder > 0) {
        m_disableAction = new QAction(tr("Disable (Ctrl+F12)"), m_giveControlMenu);
        connect(m_disableAction, &QAction::triggered, this, &TrayManager::callMenuStopRemoteControl);
        // Stays invisible until the loop below finds the holder's own entry, and then it is shown
        // only if that entry is enabled.
        m_disableAction->setVisible(false);
        m_disableAction->setEnabled(true);
        m_giveControlMenu->addAction(m_disableAction);
        if (n > 0)
            m_giveControlMenu->addSeparator();
    }
    // With one participant or none there is nobody to give control to; at most the Disable entry
    // is left in the submenu.
    if (n <= 1)
        return;
    ParticipantInfo* host = list->presenter();
    for (int i = 0; i < n; ++i) {
        ParticipantInfo* p = list->at(i);
        if (!p || p == host)
            continue;
        auto* entry = new QAction(p->name, m_giveControlMenu);
        bool enabled = false;
        // For the presenter an organizer is always selectable, while others must be active,
        // permitted and covered by the user's remote control feature. An organizer who is not
        // presenting can select only organizers: an active, permitted viewer is enabled in the
        // first case and greyed in the second.
        if (presenter)
            enabled = p->isOrganizer || (p->active && p->canRemoteControl && rcAllowed);
        else if (organizer)
            enabled = p->isOrganizer;
        entry->setEnabled(enabled);
        // Keyed by id: a join or leave before the choice must not move the choice to another.
        connect(entry, &QAction::triggered, m_giveControlMapper, qOverload<>(&QSignalMapper::map));
        m_giveControlMapper->setMapping(entry, p->id);
        entry->setData(p->id);
        if (p->id == holder) {
            entry->setCheckable(true);
            entry->setChecked(true);
            if (m_disableAction)
                m_disableAction->setVisible(enabled);
        }
        m_giveControlMenu->addAction(entry);
    }
}

// Keeps one of two things in front of "Give Control": the "Switch Presenter" submenu, or the
// cancel entry while a switch is pending. The Give Control submenu is ensured first because its
// action marks the place of insertion.
void TrayManager::updateSwitchPresenterMenu()
{
    ensureGiveControlMenu();
    if (!m_switchMenu) {
        m_switchMenu = new QMenu;
        m_switchMenu->setTitle(tr("Switch Presenter"));
        m_switchMenu->setWindowOpacity(0.99999);
    }
    const UserFeatures& user = m_controller->sessionSettings().userFeatures();
    const bool switchAllowed = user.switchPresenterEnabled();
    m_giveControlMenu->menuAction()->setVisible(user.remoteControlEnabled());
    m_switchMenu->menuAction()->setVisible(switchAllowed);
    m_cancelSwitchAction->setVisible(switchAllowed);

    QAction* giveControl = m_giveControlMenu->menuAction();
    // While a switch is pending the user can only cancel it: Give Control is greyed, and the
    // return leaves the switch submenu's old entries as they are until the next update without a
    // pending switch.
    if (m_controller->pendingSwitchTarget() != 0) {
        if (m_presenterMenu) {
            m_presenterMenu->removeAction(m_switchMenu->menuAction());
            m_presenterMenu->insertAction(giveControl, m_cancelSwitchAction);
        }
        giveControl->setEnabled(false);
        return;
    }
    if (m_presenterMenu) {
        // removeAction only detaches the entry, so it can come back later. QWidget::insertAction
        // moves an action that is already there, so repeated updates do not duplicate it.
        m_presenterMenu->removeAction(m_cancelSwitchAction);
        m_presenterMenu->insertAction(giveControl, m_switchMenu->menuAction());
    }
    giveControl->setEnabled(true);

    m_switchMenu->clear();
    ParticipantList* list = ParticipantList::instance();
    const int n = list->count();
    ParticipantInfo* host = list->presenter();
    bool added = false;
    for (int i = 0; i < n; ++i) {
        ParticipantInfo* p = list->at(i);
        if (!p || p == host || p->name.isEmpty())
            continue;
        auto* entry = new QAction(p->name, m_switchMenu);
        entry->setVisible(switchAllowed);
        // An organizer can be chosen even when inactive; others need both the presenter permission
        // and to be active.
        entry->setEnabled(n > 1 && (p->isOrganizer || (p->canPresenter && p->active)));
        connect(entry, &QAction::triggered, m_switchMapper, qOverload<>(&QSignalMapper::map));
        m_switchMapper->setMapping(entry, p->id);
        entry->setData(p->id);
        m_switchMenu->addAction(entry);
        added = true;
    }
    // Nobody could be listed, so a greyed line fills the submenu: the presenter's own name if
    // there is one, otherwise the "no viewers" text.
    if (!added) {
        QAction* none = m_switchMenu->addAction(host ? host->name : tr("«no viewers»"));
        none->setEnabled(false);
    }
}

QMenu* TrayManager::createGiveControlMenu()
{
    updateGiveControlMenu();
    MainWindow* window = MainWindow::instance();
    auto* menu = new QMenu(window ? window->centralWidget() : nullptr);
    // The new menu shows the same QAction objects, not copies, so a click there triggers the same
    // connections as in the tray.
    menu->addActions(m_giveControlMenu->actions());
    return menu;
}

QMenu* TrayManager::createSwitchPresenterMenu()
{
    MainWindow* window = MainWindow::instance();
    auto* menu = new QMenu(window ? window->centralWidget() : nullptr);
    // A pending switch offers just the cancel entry, and the submenu is not refreshed, as its
    // entries are not used here.
    if (m_controller->pendingSwitchTarget() != 0) {
        menu->addAction(m_cancelSwitchAction);
        return menu;
    }
    updateSwitchPresenterMenu();
    menu->addActions(m_switchMenu->actions());
    return menu;
}

void TrayManager::sendRemoteControlNotices(int holderId, bool start)
{
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        m_controller->sendRemoteControlNotice(list->at(i)->id, holderId, start);
}

// Moves control to the participant. With 7 holding and 9 chosen, 9 is granted and marked, 7 is
// unmarked and everyone is told that 7 stopped, then the icons change and everyone is told that 9
// started. onMenuRemoteControl comes here only if the chosen one is not the holder.
void TrayManager::startRemoteControl(const ParticipantInfo& participant)
{
    // Copied at the start, since the reference may point into the participant list, which the
    // calls below work on.
    const int id = participant.id;
    const QString name = participant.name;
    m_controller->log(QString("startRemoteControl, viewer_id: %1").arg(id));
    // Must be read before the grant: for a presenter the control channel may name the new holder
    // afterwards.
    const int previous = remoteControlParticipantId();
    m_controller->grantRemoteControl(id);
    QString text = tr("<viewer_name>\nhas remote control.\nPress Ctrl + F12 to regain keyboard and mouse control.");
    text.replace("<viewer_name>", name);
    showMessage(text);
    ParticipantList* list = ParticipantList::instance();
    list->setRemoteControl(id, true);
    if (previous != 0) {
        list->setRemoteControl(previous, false);
        sendRemoteControlNotices(previous, false);
    }
    m_controller->setRemoteControlIcon(previous, false);
    m_controller->setRemoteControlIcon(id, true);
    sendRemoteControlNotices(id, true);
    updateState();
}

// The role decides which side stops the control. The id does not steer the stop itself; it says
// whose mark and icon are cleared and whom the notices name.
void TrayManager::onMenuStopRemoteControl(int participantId)
{
    m_controller->log("OnStopRemoteControl");
    m_controller->stopRemoteControl(m_controller->presenterRole());
    showMessage(tr("Remote keyboard and mouse control disabled."));
    updateState();
    ParticipantList::instance()->setRemoteControl(participantId, false);
    m_controller->setRemoteControlIcon(participantId, false);
    sendRemoteControlNotices(participantId, false);
}

// Looks the holder up at the moment of the call, so it needs no id from the menu. With 0 it does
// nothing, and no message or notice goes out.
void TrayManager::callMenuStopRemoteControl()
{
    const int holder = remoteControlParticipantId();
    if (holder != 0)
        onMenuStopRemoteControl(holder);
}

void TrayManager::onMenuRemoteControl(int participantId)
{
    const bool presenter = m_controller->presenterRole();
    if (!presenter && !m_controller->organizer())
        return;
    ParticipantList* list = ParticipantList::instance();
    // The participant may have left since the menu was built; the choice is then dropped.
    ParticipantInfo* chosen = list->findById(participantId);
    if (!chosen)
        return;
    // Choosing the present holder again takes control away, so the checked entry works as a
    // switch.
    if (chosen->id == remoteControlParticipantId()) {
        onMenuStopRemoteControl(chosen->id);
        return;
    }
    ParticipantInfo* host = list->presenter();
    if (!host)
        return;
    // Only the presenter can grant control directly. An organizer who is viewing sends a request
    // to the presenter instead, and nothing is marked locally.
    if (presenter)
        startRemoteControl(*chosen);
    else if (chosen != host)
        m_controller->sendRemoteControlRequest(host->id);
}

// A viewer needs to be organizer to ask for a switch. An id no longer in the list, or the
// presenter's own, is ignored. This only makes the request; the menus change once
// pendingSwitchTarget reports it.
void TrayManager::onMenuSwitchPresenter(int participantId)
{
    m_controller->log("OnSwitchPresenter");
    if (m_controller->viewerRole() && !m_controller->organizer())
        return;
    ParticipantList* list = ParticipantList::instance();
    ParticipantInfo* chosen = list->findById(participantId);
    if (!chosen || chosen == list->presenter())
        return;
    m_controller->requestSwitchPresenter(chosen->id);
}

void TrayManager::onMenuCancelSwitchPresenter()
{
    m_controller->log("OnCancelSwitchPresenter");
    // updateState takes the name in its switching tooltip from switchTarget, so the target is
    // emptied along with the request.
    ParticipantList::instance()->switchTarget = ParticipantInfo();
    m_controller->cancelSwitchPresenter();
}
