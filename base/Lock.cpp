/*
 * Maps both lock classes straight onto pthread mutexes, the recursive one also counting how often
 * its holder has taken it.
 */
#include "Lock.h"

Lock::Lock()
{
    pthread_mutex_init(&m_mutex, nullptr);
}

Lock::~Lock()
{
    pthread_mutex_destroy(&m_mutex);
}

void Lock::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void Lock::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

RecursiveLock::RecursiveLock() : m_depth(0)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

RecursiveLock::~RecursiveLock()
{
    pthread_mutex_destroy(&m_mutex);
}

void RecursiveLock::lock()
{
    pthread_mutex_lock(&m_mutex);
    ++m_depth;
}

// Counts down before the mutex is released, as lock() counts up after taking it, so the mutex
// guards m_depth.
void RecursiveLock::unlock()
{
    --m_depth;
    pthread_mutex_unlock(&m_mutex);
}
