// A recursive lock that is also a monitor: its holder may wait on it, giving it up for the time of
// the wait, and another holder may wake the oldest waiter.
//
// wait() and notify() must be called by the holder; otherwise wait() returns WAIT_NOT_OWNER at once
// and notify() does nothing. A waiter sleeps on its own Thread's condition; lock order is always the
// monitor first, then a Thread's mutex. One notify wakes exactly one thread that is still waiting,
// oldest first; waiters whose time ran out are passed over. A notify with nobody waiting is not
// remembered. WAIT_WOKEN means a notify reached this waiter; callers still re-check their condition.
#pragma once

#include "Lock.h"
#include "Thread.h"

#include <atomic>
#include <cstdint>

class MonitorLock : public RecursiveLock {
public:
    // With interruptible set, Thread::interrupt ends a wait with WAIT_INTERRUPTED.
    explicit MonitorLock(bool interruptible = false);
    ~MonitorLock() override;

    void lock() override;
    void unlock() override;
    // Time-out in milliseconds, WAIT_FOREVER for none. Returns a WaitResult.
    int wait(uint64_t ms);
    void notify();

private:
    // Lives on the waiter's stack for one wait. The links are guarded by the monitor; waiting and
    // notified by the waiter's Thread mutex.
    struct Waiter {
        Waiter* next;
        Waiter* previous;
        Thread* thread;
        bool waiting;
        bool notified;
    };

    void addWaiter(Waiter* waiter);
    void removeWaiter(Waiter* waiter);

    // Written by the holder under the mutex; read unlocked by any thread asking whether it holds it.
    std::atomic<Thread*> m_owner;
    Waiter* m_firstWaiter;
    Waiter* m_lastWaiter;
    bool m_interruptible;
};
