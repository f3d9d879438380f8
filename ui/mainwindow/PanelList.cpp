/*
 * Finds, replaces and deletes the owned panels, and passes each notification on to them in list
 * order.
 */
#include "ui/mainwindow/PanelList.h"

#include "controller/Dlv.h"

Panel* PanelList::findById(int id) const
{
    for (Panel* panel : m_panels)
        if (panel->panelId() == id)
            return panel;
    return nullptr;
}

void PanelList::notifyStateChanged()
{
    // The viewer count is refreshed only after the panels have handled the change, and only while
    // a controller exists.
    broadcast([](Panel* panel) { panel->onStateChanged(); });
    if (Dlv* controller = Dlv::instance())
        controller->curtainManager().updateViewerCount();
}

void PanelList::notifySettingsChanged()
{
    broadcast([](Panel* panel) { panel->onSettingsChanged(); });
}

void PanelList::notifyParticipantAdded(ParticipantInfo* participant)
{
    broadcast([participant](Panel* panel) { panel->onParticipantAdded(participant); });
}

void PanelList::notifyParticipantRemoved(ParticipantInfo* participant)
{
    broadcast([participant](Panel* panel) { panel->onParticipantRemoved(participant); });
}

// Keeps the position: a panel replacing the one at index 3 is again at index 3. It must not
// already be in the list, as it would be deleted and then stored.
void PanelList::replace(Panel* panel)
{
    for (Panel*& slot : m_panels) {
        if (slot->panelId() == panel->panelId()) {
            delete slot;
            slot = panel;
            return;
        }
    }
    m_panels.push_back(panel);
}

void PanelList::deleteAll()
{
    for (size_t i = 0; i < m_panels.size(); ++i)
        delete m_panels[i];
    m_panels.clear();
}
