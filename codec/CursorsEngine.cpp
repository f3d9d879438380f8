/*
 * Keeps a viewer's cursor images by id in a list ordered by arrival and owned through raw
 * pointers. addCursor() decodes a record into an entry, findCursor() lends a pointer into that
 * entry and clear() frees them all. The three take the same recursive lock, so a thread that
 * already holds lock() can call them without blocking itself.
 */
#include "codec/CursorsEngine.h"

#include <QByteArray>

#include <ctime>

CursorsEngine::CursorsEngine() : m_currentId(0)
{
}

CursorsEngine::~CursorsEngine()
{
    clear();
}

bool CursorsEngine::addCursor(uint32_t id, const QByteArray& bytes, bool requested)
{
    ScopedLock<RecursiveLock> hold(m_mutex);
    for (int i = 0; i < m_cursors.size(); ++i) {
        if (m_cursors[i]->id == id) {
            if (m_cursors[i]->cursor.deserialize(bytes) < 0)
                return false;
            m_cursors[i]->cursor.requestTime = 0;
            return true;
        }
    }
    CursorPair* pair = new CursorPair(id);
    // The record is decoded before anything is dropped, so a refused one costs no stored cursor.
    if (pair->cursor.deserialize(bytes) < 0) {
        delete pair;
        return false;
    }
    pair->cursor.requestTime = requested ? (int)time(nullptr) + 2 : 0;
    if (m_cursors.size() >= MAX_CURSORS) {
        // Index 0 is the entry that came first; it is passed over for index 1 when it is the
        // cursor shown now.
        int oldest = m_cursors[0]->id == (uint32_t)m_currentId.load() && m_cursors.size() > 1 ? 1 : 0;
        delete m_cursors[oldest];
        m_cursors.removeAt(oldest, 1);
    }
    // The list does not hold the pair until add() returns, so a throw has to free it here.
    try {
        m_cursors.add(pair);
    } catch (...) {
        delete pair;
        throw;
    }
    return true;
}

DlvCursor* CursorsEngine::findCursor(uint32_t id)
{
    ScopedLock<RecursiveLock> hold(m_mutex);
    for (int i = 0; i < m_cursors.size(); ++i) {
        if (m_cursors[i]->id == id)
            return &m_cursors[i]->cursor;
    }
    return nullptr;
}

void CursorsEngine::clear()
{
    ScopedLock<RecursiveLock> hold(m_mutex);
    m_currentId = 0;
    for (int i = 0; i < m_cursors.size(); ++i)
        delete m_cursors[i];
    m_cursors.removeAll();
}
