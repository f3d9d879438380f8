// The one list of the people in the running session, and the switch target: a copy of the
// participant to whom the presenter role is being handed (id 0 when none).
//
// GUI thread only, with one exception: count() reads an atomic copy of the number of entries and
// may be called from any thread (the presenter's screen-channel thread does). instance() is safe
// against a first use from two threads.
//
// The list owns its entries and deletes them on remove() and clear(), so no pointer to an entry
// outlives a controller event: panels keep ids in their rows and find the entry again by id.
// Added and removed entries are announced through the notices the controller sets (the main
// window's panel list); clear() announces nothing.
#pragma once

#include "ui/panels/ParticipantInfo.h"

#include <atomic>
#include <functional>
#include <vector>

class ParticipantList {
public:
    // Called on the GUI thread with an entry that the list still holds (added) or still keeps
    // alive (removed: already out of the sequence, deleted right after the notice returns).
    using Notice = std::function<void(ParticipantInfo*)>;

    static ParticipantList* instance();

    ParticipantList(const ParticipantList&) = delete;
    ParticipantList& operator=(const ParticipantList&) = delete;

    void setNotices(Notice added, Notice removed);

    // Any thread.
    int count() const { return m_count.load(std::memory_order_acquire); }
    // Null when the index is negative or not below the count.
    ParticipantInfo* at(int index) const;
    // The first entry with the id; null when none.
    ParticipantInfo* findById(int id) const;
    // Position of the first entry with the id; -1 when none.
    int indexOfId(int id) const;
    ParticipantInfo* presenter() const;
    ParticipantInfo* remoteController() const;
    // Entries whose presenter flag is clear, the organizer's own among them.
    int countViewers() const;

    // Takes the entry over and appends it, then announces it.
    void add(ParticipantInfo* entry);
    // Takes every occurrence of the entry out, announces it, then deletes it. A pointer that is
    // not an entry is left alone: it may be one removed before, and deleting it twice would crash.
    void remove(ParticipantInfo* entry);
    // Deletes every entry without a notice; the switch target stays as it is.
    void clear();

    // Each of these changes every entry with the id, not only the first.
    void setName(int id, const QString& name);
    void setStatus(int id, int status);
    void setRemoteControl(int id, bool hasControl);

    ParticipantInfo switchTarget;

private:
    ParticipantList() = default;
    ~ParticipantList();

    template <typename Change> void changeEach(int id, Change change);
    void publishCount() { m_count.store(int(m_entries.size()), std::memory_order_release); }

    std::vector<ParticipantInfo*> m_entries;
    std::atomic<int> m_count{0};
    Notice m_added;
    Notice m_removed;
};
