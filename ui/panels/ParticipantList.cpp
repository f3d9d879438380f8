/*
 * Owns the participants of the session as raw pointers, in the order they were added. add() takes
 * ownership, and remove() and clear() delete. The count is published after each change of the
 * entries, then the notice set through setNotices() is called, except in clear(), which sends
 * none. Lookups return pointers into the list, valid only until that entry is removed or the list
 * is cleared.
 */
#include "ui/panels/ParticipantList.h"

#include <algorithm>

ParticipantList* ParticipantList::instance()
{
    // A function-local static is initialised once even when two threads race to the first use.
    static ParticipantList list;
    return &list;
}

ParticipantList::~ParticipantList()
{
    clear();
}

void ParticipantList::setNotices(Notice added, Notice removed)
{
    m_added = std::move(added);
    m_removed = std::move(removed);
}

ParticipantInfo* ParticipantList::at(int index) const
{
    // Turns the -1 of indexOfId() into null, which findById() relies on.
    return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)] : nullptr;
}

ParticipantInfo* ParticipantList::findById(int id) const
{
    return at(indexOfId(id));
}

int ParticipantList::indexOfId(int id) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->id == id)
            return int(i);
    return -1;
}

ParticipantInfo* ParticipantList::presenter() const
{
    for (ParticipantInfo* entry : m_entries)
        if (entry->isPresenter)
            return entry;
    return nullptr;
}

ParticipantInfo* ParticipantList::remoteController() const
{
    for (ParticipantInfo* entry : m_entries)
        if (entry->hasRemoteControl)
            return entry;
    return nullptr;
}

int ParticipantList::countViewers() const
{
    // Without a presenter every entry counts; with three entries and one presenter the result is
    // 2.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const ParticipantInfo* entry) { return !entry->isPresenter; }));
}

void ParticipantList::add(ParticipantInfo* entry)
{
    if (!entry)
        return;
    m_entries.push_back(entry);
    publishCount();
    if (m_added)
        m_added(entry);
}

void ParticipantList::remove(ParticipantInfo* entry)
{
    auto kept = std::remove(m_entries.begin(), m_entries.end(), entry);
    // An entry that is not in the list is neither reported nor deleted.
    if (kept == m_entries.end())
        return;
    m_entries.erase(kept, m_entries.end());
    publishCount();
    // The listener sees a list without the entry, while the pointer itself is still valid; it must
    // not be kept, as the delete follows.
    if (m_removed)
        m_removed(entry);
    delete entry;
}

void ParticipantList::clear()
{
    std::vector<ParticipantInfo*> entries;
    // Empties the list first, so the count is published as zero and no deleted entry can be found
    // through it.
    entries.swap(m_entries);
    publishCount();
    // The same pointer may have been added twice; it is deleted once.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    for (ParticipantInfo* entry : entries)
        delete entry;
}

template <typename Change> void ParticipantList::changeEach(int id, Change change)
{
    // Does not stop at the first match, unlike findById(): entries sharing an id all change, and
    // an unknown id changes nothing.
    for (ParticipantInfo* entry : m_entries)
        if (entry->id == id)
            change(*entry);
}

void ParticipantList::setName(int id, const QString& name)
{
    changeEach(id, [&](ParticipantInfo& entry) { entry.name = name; });
}

void ParticipantList::setStatus(int id, int status)
{
    changeEach(id, [&](ParticipantInfo& entry) { entry.status = status; });
}

void ParticipantList::setRemoteControl(int id, bool hasControl)
{
    changeEach(id, [&](ParticipantInfo& entry) { entry.hasRemoteControl = hasControl; });
}
