// A viewer's store of cursor images received from the presenter, with the id shown now.
//
// addCursor() runs on the thread that receives cursor messages while the GUI thread finds and
// draws; the engine's lock guards the list. A pointer from findCursor() may be used only while
// the caller holds lock() (or it takes a copy under it): addCursor() rewrites cursors in place.
#pragma once

#include "base/Array.h"
#include "base/Lock.h"
#include "codec/DlvCursor.h"

#include <atomic>
#include <cstdint>

class QByteArray;

class CursorsEngine {
public:
    class CursorPair {
    public:
        explicit CursorPair(uint32_t id) : id(id) {}
        virtual ~CursorPair() {}
        uint32_t id;
        DlvCursor cursor;
    };

    CursorsEngine();
    virtual ~CursorsEngine();

    void setCurrentCursorId(int id) { m_currentId = id; }
    int currentCursorId() const { return m_currentId; }

    // Stores the record under id: a known id is rewritten and marked final; a new one is marked
    // for a new request in 2 seconds when requested is set. A record that deserialize() refuses
    // changes nothing and gives false. The presenter chooses the ids, so at most MAX_CURSORS are
    // kept: a new id past that drops the oldest one that is not shown now.
    static const int MAX_CURSORS = 256;
    bool addCursor(uint32_t id, const QByteArray& bytes, bool requested);
    DlvCursor* findCursor(uint32_t id);
    void clear();

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    CursorsEngine(const CursorsEngine&) = delete;
    CursorsEngine& operator=(const CursorsEngine&) = delete;

    RecursiveLock m_mutex;
    std::atomic<int> m_currentId;
    Array<CursorPair*, CursorPair*> m_cursors;
};
