// Plain and recursive mutexes, and global objects made on first use.
// Neither lock can be waited on; MonitorLock adds wait and notify.
#pragma once

#include <pthread.h>

class Lock {
public:
    Lock();
    ~Lock();
    void lock();
    void unlock();

private:
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    pthread_mutex_t m_mutex;
};

class RecursiveLock {
public:
    RecursiveLock();
    virtual ~RecursiveLock();
    virtual void lock();
    virtual void unlock();
    // How many times the holder holds the lock; only meaningful to the holder.
    int depth() const { return m_depth; }

protected:
    pthread_mutex_t m_mutex;
    int m_depth;

private:
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
};

// Holds a lock for the life of a scope.
template <class L>
class ScopedLock {
public:
    explicit ScopedLock(L& lock) : m_lock(lock) { m_lock.lock(); }
    ~ScopedLock() { m_lock.unlock(); }

private:
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    L& m_lock;
};

// Creates the object behind a global pointer unless it exists, and destroys it at exit
// unless keepAtExit is set (objects that threads may still use while statics are torn down).
template <class T>
class StaticAllocator {
public:
    StaticAllocator(T** global, bool keepAtExit) : m_object(nullptr), m_keepAtExit(keepAtExit)
    {
        if (!*global)
            *global = new T();
        m_object = *global;
    }
    ~StaticAllocator()
    {
        if (!m_keepAtExit)
            delete m_object;
    }
    T* object() const { return m_object; }

private:
    StaticAllocator(const StaticAllocator&) = delete;
    StaticAllocator& operator=(const StaticAllocator&) = delete;
    T* m_object;
    bool m_keepAtExit;
};
