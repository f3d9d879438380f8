// The member list of a log sink: each item at most once, the empty item (0, null) never,
// every operation under the list's recursive mutex. Sinks hold the mutex (lock()) while they
// walk the items themselves.
#pragma once

#include "base/Array.h"
#include "base/Lock.h"

template <class T>
class LogList {
public:
    void add(T item)
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        if (item && indexOf(item) < 0)
            m_items.add(item);
    }
    void remove(T item)
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        int index = indexOf(item);
        if (index >= 0)
            m_items.removeAt(index, 1);
    }
    void removeAt(int index)
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        m_items.removeAt(index, 1);
    }
    void removeAll()
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        m_items.removeAll();
    }
    int indexOf(T item)
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        if (!item)
            return -1;
        for (int i = 0; i < m_items.size(); ++i) {
            if (m_items[i] == item)
                return i;
        }
        return -1;
    }
    int count()
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        return m_items.size();
    }
    // The empty item outside the list.
    T at(int position)
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        return position >= 0 && position < m_items.size() ? m_items[position] : T();
    }
    RecursiveLock& lock() { return m_lock; }

private:
    // Grow-by 0: every append reallocates to the exact count.
    Array<T, T> m_items;
    RecursiveLock m_lock;
};
