// The main window's panels in creation order; it owns them (panels have no Qt parent). Filled once
// by MainWindow::createPanels and emptied only when the window goes. Broadcasts reach every panel,
// allowed or not, open or not, walking by index and reading the count again before each step.
// GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

#include <vector>

class ParticipantInfo;

class PanelList {
public:
    PanelList() = default;
    PanelList(const PanelList&) = delete;
    PanelList& operator=(const PanelList&) = delete;
    ~PanelList() { deleteAll(); }

    void append(Panel* panel) { m_panels.push_back(panel); }
    // Takes the place of the panel with the same id, which is deleted; appended when there is none.
    void replace(Panel* panel);
    int count() const { return int(m_panels.size()); }
    // None outside 0 .. count - 1.
    Panel* at(int index) const { return index >= 0 && index < count() ? m_panels[size_t(index)] : nullptr; }
    // The first panel with that id; none for ids no created panel has.
    Panel* findById(int id) const;

    // The session mode, the participants or the session settings changed.
    void notifyStateChanged();
    // Settings or profiles changed.
    void notifySettingsChanged();
    // After the entry joined the participant list.
    void notifyParticipantAdded(ParticipantInfo* participant);
    // After the entry left the list and before it is deleted.
    void notifyParticipantRemoved(ParticipantInfo* participant);
    // Deletes the panels first to last, then empties the list.
    void deleteAll();

private:
    template <class Call>
    void broadcast(Call call)
    {
        for (int i = 0; i < count(); ++i)
            call(m_panels[size_t(i)]);
    }

    std::vector<Panel*> m_panels;
};
