/*
 * Adds an owner and a queue of waiters to a RecursiveLock. wait() queues a record on its own
 * stack, releases the monitor fully, sleeps on its Thread and takes the monitor back; notify()
 * settles the oldest live record while holding the monitor. Since the queue changes only under the
 * monitor, a record stays valid until its waiter holds the monitor again.
 */
#include "MonitorLock.h"

MonitorLock::MonitorLock(bool interruptible)
    : m_owner(nullptr), m_firstWaiter(nullptr), m_lastWaiter(nullptr), m_interruptible(interruptible)
{
}

MonitorLock::~MonitorLock() {}

void MonitorLock::lock()
{
    Thread* self = Thread::current();
    RecursiveLock::lock();
    m_owner.store(self);
}

void MonitorLock::unlock()
{
    // Cleared while still holding: after the release, the next holder may already have stored
    // itself here.
    if (m_depth == 1)
        m_owner.store(nullptr);
    RecursiveLock::unlock();
}

int MonitorLock::wait(uint64_t ms)
{
    Thread* self = Thread::current();
    if (m_owner.load() != self)
        return WAIT_NOT_OWNER;

    Waiter waiter = {nullptr, nullptr, self, true, false};
    addWaiter(&waiter);
    int depth = m_depth;
    // Taken before the monitor is released, so a notifier (who needs both) cannot slip in between.
    pthread_mutex_lock(&self->m_mutex);
    // Every level must go, or no notifier could get in: at depth 3 the third unlock clears
    // m_owner. The same depth is taken back below.
    for (int i = 0; i < depth; ++i)
        unlock();
    int result = self->waitLocked(m_interruptible, ms, &waiter.notified);
    // From here on a notify passes this waiter by; its result is settled.
    waiter.waiting = false;
    pthread_mutex_unlock(&self->m_mutex);
    // The Thread's mutex is already free here, which keeps the lock order; holding it could
    // deadlock with a notifier.
    for (int i = 0; i < depth; ++i) {
        RecursiveLock::lock();
        m_owner.store(self);
    }
    if (result == WAIT_INTERRUPTED)
        Thread::interrupted();
    // notify() has unlinked a waiter it reached, but one that timed out may still be queued, and
    // its record dies with this frame.
    removeWaiter(&waiter);
    return result;
}

void MonitorLock::notify()
{
    if (m_owner.load() != Thread::current())
        return;
    while (m_firstWaiter) {
        Waiter* waiter = m_firstWaiter;
        Thread* thread = waiter->thread;
        pthread_mutex_lock(&thread->m_mutex);
        bool reached = waiter->waiting;
        if (reached) {
            waiter->notified = true;
            pthread_cond_broadcast(m_interruptible ? &thread->m_wakeCondition : &thread->m_secondCondition);
        }
        pthread_mutex_unlock(&thread->m_mutex);
        removeWaiter(waiter);
        if (reached)
            return;
    }
}

void MonitorLock::addWaiter(Waiter* waiter)
{
    waiter->next = nullptr;
    waiter->previous = m_lastWaiter;
    if (m_lastWaiter)
        m_lastWaiter->next = waiter;
    else
        m_firstWaiter = waiter;
    m_lastWaiter = waiter;
}

void MonitorLock::removeWaiter(Waiter* waiter)
{
    // A sole waiter has two null links, so the head is compared too.
    bool queued = waiter->previous || waiter->next || m_firstWaiter == waiter;
    if (!queued)
        return;
    if (waiter->previous)
        waiter->previous->next = waiter->next;
    else
        m_firstWaiter = waiter->next;
    if (waiter->next)
        waiter->next->previous = waiter->previous;
    else
        m_lastWaiter = waiter->previous;
    waiter->next = nullptr;
    waiter->previous = nullptr;
}
