#include "base/MonitorLock.h"

#include "TestThread.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// A thread that takes the monitor, says so under it, waits once and records the result. Once
// the test holds the monitor after `queued` turned true, the waiter is inside its wait.
struct Waiter {
    Waiter(MonitorLock& monitor, uint64_t ms)
        : thread([this, &monitor, ms](TestThread&) {
              monitor.lock();
              queued = true;
              int r = monitor.wait(ms);
              result = r;
              monitor.unlock();
          })
    {
        thread.start();
    }
    ~Waiter() { thread.stop(true); }

    std::atomic<bool> queued{false};
    std::atomic<int> result{-1};
    TestThread thread;
};

// Returns with the monitor held and the waiter inside its wait.
void lockOnceQueued(MonitorLock& monitor, Waiter& waiter)
{
    for (;;) {
        monitor.lock();
        if (waiter.queued)
            return;
        monitor.unlock();
        std::this_thread::yield();
    }
}

void notifyOnce(MonitorLock& monitor)
{
    monitor.lock();
    monitor.notify();
    monitor.unlock();
}

} // namespace

TEST(MonitorLock, callerThatDoesNotHoldItCanNeitherWaitNorNotify)
{
    MonitorLock monitor;
    Waiter waiter(monitor, 5000);
    lockOnceQueued(monitor, waiter);
    monitor.unlock();

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(monitor.wait(5000), WAIT_NOT_OWNER);
    EXPECT_LT(millisSince(start), 1000);
    monitor.notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(waiter.result, -1) << "a notify without the monitor woke the waiter";

    notifyOnce(monitor);
    waiter.thread.stop(true);
    EXPECT_EQ(waiter.result, WAIT_WOKEN);
}

TEST(MonitorLock, waitGivesUpEveryLevelAndTakesThemBack)
{
    MonitorLock monitor;
    std::atomic<bool> queued(false);
    std::atomic<int> result(-1), depthAfter(-1), secondWait(-1);
    TestThread holder([&](TestThread&) {
        monitor.lock();
        monitor.lock();
        monitor.lock();
        queued = true;
        result = monitor.wait(5000);
        depthAfter = monitor.depth();
        secondWait = monitor.wait(0); // still the owner: times out instead of refusing
        monitor.unlock();
        monitor.unlock();
        monitor.unlock();
    });
    holder.start();
    ASSERT_TRUE(waitUntil([&] { return queued.load(); }));
    monitor.lock(); // only possible if all three levels were released
    monitor.notify();
    monitor.unlock();
    holder.stop(true);
    EXPECT_EQ(result, WAIT_WOKEN);
    EXPECT_EQ(depthAfter, 3);
    EXPECT_EQ(secondWait, WAIT_TIMED_OUT);
    monitor.lock(); // released all three levels at the end
    monitor.unlock();
}

TEST(MonitorLock, notifiesWakeWaitersInArrivalOrder)
{
    MonitorLock monitor;
    Waiter first(monitor, 5000);
    lockOnceQueued(monitor, first);
    monitor.unlock();
    Waiter second(monitor, 5000);
    lockOnceQueued(monitor, second);
    monitor.notify();
    monitor.unlock();

    ASSERT_TRUE(waitUntil([&] { return first.result != -1; }));
    EXPECT_EQ(first.result, WAIT_WOKEN);
    EXPECT_EQ(second.result, -1);
    notifyOnce(monitor);
    ASSERT_TRUE(waitUntil([&] { return second.result != -1; }));
    EXPECT_EQ(second.result, WAIT_WOKEN);
}

TEST(MonitorLock, notifyWithNobodyWaitingIsNotRemembered)
{
    MonitorLock monitor;
    notifyOnce(monitor);
    monitor.lock();
    EXPECT_EQ(monitor.wait(10), WAIT_TIMED_OUT);
    monitor.unlock();
}

struct StaleCase {
    int timedOut; // waiters whose short wait runs out while the notifier holds the monitor
    int live;     // waiters behind them that wait long
    int notifies;
};

void PrintTo(const StaleCase& c, std::ostream* out)
{
    *out << c.timedOut << " timed out, " << c.live << " live, " << c.notifies << " notifies";
}

class MonitorLockStaleWaiters : public testing::TestWithParam<StaleCase> {};

// A waiter whose time ran out is still queued until it gets the monitor back; a notify that
// reaches it then must pass on to a waiter that is really waiting.
TEST_P(MonitorLockStaleWaiters, notifyPassesOverWaitersThatTimedOut)
{
    const StaleCase& c = GetParam();
    MonitorLock monitor;
    std::vector<std::unique_ptr<Waiter>> stale, live;
    for (int i = 0; i < c.timedOut; ++i) {
        stale.emplace_back(new Waiter(monitor, 1));
        lockOnceQueued(monitor, *stale.back());
        monitor.unlock();
    }
    for (int i = 0; i < c.live; ++i) {
        live.emplace_back(new Waiter(monitor, 5000));
        lockOnceQueued(monitor, *live.back());
        if (i + 1 < c.live)
            monitor.unlock();
    }
    // Holding the monitor while the short waits run out keeps their records queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    for (int i = 0; i < c.notifies; ++i)
        monitor.notify();
    monitor.unlock();

    // On a loaded machine a short wait may not have run out yet and takes a notify itself, which
    // is right; what must never happen is a notify that wakes nobody or wakes two.
    auto woken = [&] {
        int n = 0;
        for (auto& waiter : stale)
            n += waiter->result == WAIT_WOKEN;
        for (auto& waiter : live)
            n += waiter->result == WAIT_WOKEN;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return woken() >= c.notifies; })) << "a notify was lost";
    for (auto& waiter : stale) {
        waiter->thread.stop(true);
        EXPECT_TRUE(waiter->result == WAIT_TIMED_OUT || waiter->result == WAIT_WOKEN);
    }
    EXPECT_EQ(woken(), c.notifies) << "one notify woke two waiters";
    int stillWaiting = 0;
    for (auto& waiter : live) {
        EXPECT_NE(waiter->result, WAIT_TIMED_OUT);
        stillWaiting += waiter->result == -1;
    }
    for (int i = 0; i < stillWaiting; ++i)
        notifyOnce(monitor);
}

INSTANTIATE_TEST_SUITE_P(Queues, MonitorLockStaleWaiters,
                         testing::Values(StaleCase{1, 1, 1}, StaleCase{3, 2, 2}, StaleCase{2, 3, 1},
                                         StaleCase{4, 1, 1}));

// Many waiters whose short waits keep running out, and one that never times out: every notify
// then has a live waiter to reach, so every notify must end exactly one wait with WAIT_WOKEN.
TEST(MonitorLock, everyNotifyWakesSomeoneWhileShortWaitsKeepTimingOut)
{
    const int rounds = 300;
    const int shortWaiters = 4;
    MonitorLock monitor;
    std::atomic<bool> done(false);
    int woken = 0; // guarded by the monitor
    bool targetWaiting = false;

    std::vector<std::unique_ptr<TestThread>> threads;
    for (int i = 0; i < shortWaiters; ++i) {
        threads.emplace_back(new TestThread([&, i](TestThread&) {
            monitor.lock();
            while (!done) {
                if (monitor.wait(1 + i % 2) == WAIT_WOKEN)
                    ++woken;
            }
            monitor.unlock();
        }));
    }
    threads.emplace_back(new TestThread([&](TestThread&) {
        monitor.lock();
        while (!done) {
            targetWaiting = true;
            int result = monitor.wait(WAIT_FOREVER);
            targetWaiting = false;
            if (result == WAIT_WOKEN)
                ++woken;
        }
        monitor.unlock();
    }));
    for (auto& thread : threads)
        thread->start();

    for (int round = 0; round < rounds; ++round) {
        // Wait until the previous wake-up was taken and the long waiter waits again.
        ASSERT_TRUE(waitUntil([&] {
            ScopedLock<MonitorLock> locked(monitor);
            return woken >= round && targetWaiting;
        }, kWaitMs)) << "round " << round << ": notify was lost";
        ScopedLock<MonitorLock> locked(monitor);
        monitor.notify();
    }
    EXPECT_TRUE(waitUntil([&] {
        ScopedLock<MonitorLock> locked(monitor);
        return woken >= rounds;
    }, kWaitMs));
    {
        ScopedLock<MonitorLock> locked(monitor);
        EXPECT_EQ(woken, rounds) << "a notify woke more than one wait";
    }
    done = true;
    // Free the long waiter; further wake-ups no longer count.
    while (!waitUntil([&] { return threads.back()->getState() == THREAD_FINISHED; }, 5))
        notifyOnce(monitor);
    for (auto& thread : threads)
        thread->stop(true);
}

class MonitorLockInterrupt : public testing::TestWithParam<bool> {};

TEST_P(MonitorLockInterrupt, endsOnlyAnInterruptibleWait)
{
    bool interruptible = GetParam();
    MonitorLock monitor(interruptible);
    std::atomic<int> pendingAfter(-1);
    std::atomic<bool> queued(false);
    std::atomic<int> result(-1);
    std::atomic<bool> interruptSent(false);
    TestThread thread([&](TestThread&) {
        monitor.lock();
        queued = true;
        result = monitor.wait(interruptible ? 5000 : 300);
        monitor.unlock();
        // On a loaded machine the short wait may run out before the interrupt is sent; the
        // interrupt must still be pending once it has been.
        waitUntil([&] { return interruptSent.load(); });
        pendingAfter = Thread::interrupted();
    });
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return queued.load(); }));
    monitor.lock();
    monitor.unlock();
    thread.interrupt();
    interruptSent = true;
    thread.stop(true);
    // Interruptible: the wait ends and consumes the interrupt. Otherwise it runs out and the
    // interrupt stays for the thread's next sleep.
    EXPECT_EQ(result, interruptible ? WAIT_INTERRUPTED : WAIT_TIMED_OUT);
    EXPECT_EQ(pendingAfter, interruptible ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MonitorLockInterrupt, testing::Bool());

TEST_P(MonitorLockInterrupt, strayWakeUpNeitherEndsTheWaitNorReadsAsInterrupt)
{
    MonitorLock monitor(GetParam());
    Waiter waiter(monitor, 5000);
    lockOnceQueued(monitor, waiter);
    monitor.unlock();
    ThreadProbe::spuriousWake(waiter.thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(waiter.result, -1);
    notifyOnce(monitor);
    waiter.thread.stop(true);
    EXPECT_EQ(waiter.result, WAIT_WOKEN);
}

class MonitorLockHugeWait : public testing::TestWithParam<uint64_t> {};

// A wrapped deadline would end these waits at once with WAIT_TIMED_OUT.
TEST_P(MonitorLockHugeWait, waitsUntilNotified)
{
    MonitorLock monitor(true);
    Waiter waiter(monitor, GetParam());
    lockOnceQueued(monitor, waiter);
    monitor.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(waiter.result, -1);
    notifyOnce(monitor);
    waiter.thread.stop(true);
    EXPECT_EQ(waiter.result, WAIT_WOKEN);
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, MonitorLockHugeWait,
                         testing::Values(WAIT_FOREVER, WAIT_FOREVER + 1, 2147483648000ULL, 1ULL << 63, ~0ULL));
