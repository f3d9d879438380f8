/*
 * Exercises a Thread from start to destruction: stopping, sleeping, interrupting, stack size, and
 * its entry in the TLSManager registry, which finds the Thread for a pthread id. A body runs as a
 * function on a second thread and reports through atomics, while the test waits with waitUntil for
 * a certain state before it acts on the thread. Those atomics are declared before the TestThread
 * that uses them, so they are destroyed after it. Tests that need a thread unknown to the registry
 * use std::thread instead.
 */
#include "base/Exception.h"
#include "base/MonitorLock.h"
#include "base/TLSManager.h"
#include "base/Thread.h"

#include "TestThread.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Whether the registry maps id to thread (null: maps it to nothing).
bool registryMaps(uint64_t id, Thread* thread)
{
    // instance() takes the registry lock itself.
    TLSManagerImpl* registry = TLSManager::instance();
    // Held across both the lookup and the read of entry->thread, because a thread that ends takes
    // its entry out of the registry.
    ScopedLock<Lock> locked(*g_TLSManager_s_pLock);
    TLSManagerImpl::Entry* entry = registry->findThread(id);
    // With null the question is whether there is no entry at all, so an entry without a thread
    // would fail it.
    return thread ? entry && entry->thread == thread : !entry;
}

// The cast relies on pthread_t being an integer type, as it is with glibc.
uint64_t idOf(pthread_t handle)
{
    return (uint64_t)handle;
}

// A body that polls the stop request between short sleeps, as every run loop does.
void pollUntilStopped(TestThread& self)
{
    while (!self.isStopRequested())
        Thread::sleep(2);
}

} // namespace

// A stop with waiting must return only after the body has ended and its registry entry is gone, so
// the checks after it need no further waiting.
TEST(Thread, stopWithWaitReturnsOnceTheBodyEndedAndLeftTheRegistry)
{
    std::atomic<Thread*> seenAsCurrent(nullptr);
    TestThread thread([&](TestThread& self) {
        seenAsCurrent = Thread::current();
        pollUntilStopped(self);
    });
    thread.start();
    // Once the body has reported, the thread is surely running, registered and has its handle.
    ASSERT_TRUE(waitUntil([&] { return seenAsCurrent.load() != nullptr; }));
    EXPECT_EQ(seenAsCurrent.load(), &thread);
    uint64_t id = idOf(thread.getHandle());
    EXPECT_TRUE(registryMaps(id, &thread));

    thread.stop(true);
    EXPECT_EQ(thread.getState(), THREAD_FINISHED);
    EXPECT_TRUE(registryMaps(id, nullptr));
    // Later stoppers find the end still signalled.
    thread.stop(true);
    thread.stop(true);
}

// The body ignores the stop until release is set. Without that gate it could end before the check
// that it has not finished, and the test would fail by chance.
TEST(Thread, stopWithoutWaitOnlyAsksAndTheBodyEndsByItself)
{
    std::atomic<bool> release(false);
    TestThread thread([&](TestThread& self) {
        while (!release)
            Thread::sleep(1);
        pollUntilStopped(self);
    });
    thread.start();
    thread.stop(false);
    EXPECT_TRUE(thread.isStopRequested());
    EXPECT_NE(thread.getState(), THREAD_FINISHED);
    release = true;
    EXPECT_TRUE(waitUntil([&] { return thread.getState() == THREAD_FINISHED; }));
    thread.stop(true);
}

// Nothing will ever signal the end of a thread that did not run, so a stop that waited for it
// would hang here. Initializing alone does not change that, and the stop leaves the state as it
// was.
TEST(Thread, stopOfAThreadNeverStartedReturnsAtOnce)
{
    TestThread thread([](TestThread&) {});
    thread.stop(true);
    thread.initialize();
    thread.stop(true);
    EXPECT_EQ(thread.getState(), THREAD_INITIALIZED);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct ThrowCase {
    const char* name;
    std::function<void()> thrower;
};

// GoogleTest finds this function by the type of its argument; without it a failure would show the
// parameter as raw bytes.
void PrintTo(const ThrowCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThreadBodyThrows : public testing::TestWithParam<ThrowCase> {};

// However the body is left, the thread must still reach its finished state, leave the registry and
// release the waiting stopper. The stop follows the start at once, so reached also shows that an
// early stop does not keep the body from running.
TEST_P(ThreadBodyThrows, endsTheThreadAndTheStopperReturns)
{
    std::atomic<bool> reached(false);
    TestThread thread([&](TestThread&) {
        reached = true;
        GetParam().thrower();
    });
    thread.start();
    uint64_t id = idOf(thread.getHandle());
    thread.stop(true);
    EXPECT_TRUE(reached);
    EXPECT_EQ(thread.getState(), THREAD_FINISHED);
    EXPECT_TRUE(registryMaps(id, nullptr));
}

// The cases go from the library's own exceptions to a plain int, which only a catch-all handler
// can take. With glibc, pthread_exit unwinds the stack like an exception, but a catch-all that
// swallows it instead of throwing it on ends the whole process.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ThreadBodyThrows,
    testing::Values(ThrowCase{"stop", [] { throw ThreadStopException(); }},
                    ThrowCase{"socket", [] { throw NoConnectionException(0); }},
                    ThrowCase{"standard", [] { throw std::runtime_error("x"); }},
                    ThrowCase{"plainValue", [] { throw 42; }},
                    ThrowCase{"pthreadExit", [] { pthread_exit(nullptr); }}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

// A stop ends the sleep or timed wait the body is in, and every later one at once, so owners that
// stop with waiting (leaving a session, quitting) do not wait out a turn of each thread.
struct StopCase {
    const char* name;
    bool stopFirst;  // the stop comes before the body's wait starts
    // Runs inside the body and returns the result of the wait as an int, so that sleeps and
    // monitor waits fit one table.
    std::function<int()> wait;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class ThreadStop : public testing::TestWithParam<StopCase> {};

// The test accepts anything below half of this. The 30 seconds of slack absorb a slow machine,
// while a wait that ran its whole time still fails.
const uint64_t kLongWaitMs = 60000;

// Covers both orders of stop and wait. With stopFirst the body holds back until the request is
// visible, so the wait begins on a thread already told to stop; otherwise the stop comes only once
// the body has reached its wait. The result must not be WAIT_WOKEN, so that a caller can tell a
// stop from a notify.
TEST_P(ThreadStop, endsTheWaitAtOnce)
{
    const StopCase& c = GetParam();
    std::atomic<bool> waiting(false);
    std::atomic<int> result(-1);
    std::atomic<long long> took(-1);
    TestThread thread([&](TestThread& self) {
        if (c.stopFirst)
            while (!self.isStopRequested())
                std::this_thread::yield();
        waiting = true;
        auto start = std::chrono::steady_clock::now();
        result = c.wait();
        took = millisSince(start);
    });
    thread.start();
    // Just before the wait or in it: either way only the stop can end it early.
    if (!c.stopFirst)
        ASSERT_TRUE(waitUntil([&] { return waiting.load(); }));
    thread.stop(true);
    EXPECT_LT(took.load(), (long long)kLongWaitMs / 2);
    EXPECT_NE(result.load(), WAIT_WOKEN) << "a stop is no notify";
    EXPECT_EQ(thread.getState(), THREAD_FINISHED);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ThreadStop,
    testing::Values(StopCase{"sleep", false, [] { return (int)Thread::sleep(kLongWaitMs); }},
                    StopCase{"sleepAfterTheStop", true, [] { return (int)Thread::sleep(kLongWaitMs); }},
                    StopCase{"interruptibleMonitorWait", false,
                             [] {
                                 // The monitor belongs to this one call, so nobody else can notify
                                 // it: only the stop or the time-out ends the wait. The lock is
                                 // held on entry and again on return, hence the unlock afterwards.
                                 MonitorLock monitor(true);
                                 monitor.lock();
                                 const int result = monitor.wait(kLongWaitMs);
                                 monitor.unlock();
                                 return result;
                             }},
                    StopCase{"monitorWait", false,
                             [] {
                                 MonitorLock monitor(false);
                                 monitor.lock();
                                 const int result = monitor.wait(kLongWaitMs);
                                 monitor.unlock();
                                 return result;
                             }},
                    StopCase{"monitorWaitAfterTheStop", true,
                             [] {
                                 MonitorLock monitor(false);
                                 monitor.lock();
                                 const int result = monitor.wait(kLongWaitMs);
                                 monitor.unlock();
                                 return result;
                             }}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A sleep returns 1 when interrupted and 0 otherwise, and an interrupt counts for one sleep only.
TEST(Thread, interruptCutsASleepShortAndIsConsumedByIt)
{
    std::atomic<int> first(-1), second(-1);
    TestThread thread([&](TestThread&) {
        first = Thread::sleep(10000);
        second = Thread::sleep(5);
    });
    thread.start();
    // Interrupting only after the thread is seen sleeping makes sure that the interrupt meets a
    // sleep in progress, not one about to start.
    ASSERT_TRUE(waitUntil([&] { return thread.getState() == THREAD_SLEEPING; }));
    thread.interrupt();
    thread.stop(true);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0) << "the interrupt was consumed; the next sleep runs its whole time";
}

// An interrupt sent to a thread that is not sleeping stays pending and ends its next sleep, after
// which the state must be back to running.
TEST(Thread, interruptBeforeASleepEndsItAtOnce)
{
    std::atomic<bool> interrupted(false);
    std::atomic<int> result(-1), stateAfter(-1);
    std::atomic<long long> took(-1);
    TestThread thread([&](TestThread& self) {
        // Yields instead of calling Thread::sleep, which would use up the pending interrupt before
        // the sleep that is measured.
        while (!interrupted)
            std::this_thread::yield();
        auto start = std::chrono::steady_clock::now();
        result = Thread::sleep(10000);
        took = millisSince(start);
        stateAfter = self.getState();
    });
    thread.start();
    thread.interrupt();
    interrupted = true;
    thread.stop(true);
    EXPECT_EQ(result, 1);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(stateAfter, THREAD_RUNNING);
}

// An interrupt that comes too late must not move the state away from finished.
TEST(Thread, interruptOfAFinishedThreadChangesNothing)
{
    TestThread thread([](TestThread&) {});
    thread.start();
    thread.stop(true);
    thread.interrupt();
    EXPECT_EQ(thread.getState(), THREAD_FINISHED);
}

// Waking the condition is not enough: the sleep must check for a real reason and go back to
// waiting for the rest of its time. Only the interrupt at the end may finish it.
TEST(Thread, wakeUpWithoutInterruptDoesNotEndASleep)
{
    std::atomic<int> result(-1);
    TestThread thread([&](TestThread&) { result = Thread::sleep(10000); });
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return thread.getState() == THREAD_SLEEPING; }));
    for (int i = 0; i < 3; ++i)
        ThreadProbe::spuriousWake(thread);
    // Gives the sleeper time to react to the wake-ups; checked at once, the state could still read
    // sleeping although the sleep was about to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(thread.getState(), THREAD_SLEEPING) << "a stray wake-up ended the sleep";
    thread.interrupt();
    thread.stop(true);
    EXPECT_EQ(result, 1);
}

class ThreadHugeSleep : public testing::TestWithParam<uint64_t> {};

// A time-out that wrapped would put the deadline in the past and end the sleep at once.
TEST_P(ThreadHugeSleep, lastsUntilInterrupted)
{
    std::atomic<int> result(-1);
    TestThread thread([&](TestThread&) { result = Thread::sleep(GetParam()); });
    thread.start();
    // Also accepts a result, so that a sleep which ended at once fails on the state check below
    // instead of after the full wait.
    ASSERT_TRUE(waitUntil([&] { return thread.getState() == THREAD_SLEEPING || result != -1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(thread.getState(), THREAD_SLEEPING);
    thread.interrupt();
    thread.stop(true);
    EXPECT_EQ(result, 1);
}

// 2147483648000 ms is 2^31 seconds, one more than a signed 32-bit count of seconds holds. From
// 2^53 ms on, a conversion to nanoseconds overflows 64 bits, and from 2^63 the value no longer
// fits a signed 64-bit number.
INSTANTIATE_TEST_SUITE_P(TimeOuts, ThreadHugeSleep,
                         testing::Values(WAIT_FOREVER, WAIT_FOREVER + 1, 2147483648000ULL, 1ULL << 53,
                                         1ULL << 63, ~0ULL));

// Values outside -20 to 20 are stored as the nearer limit, and no started thread is needed for
// that.
TEST(Thread, priorityIsClampedToItsRange)
{
    struct Case {
        int given, stored;
    } cases[] = {{25, 20}, {20, 20}, {-30, -20}, {-20, -20}, {7, 7}, {0, 0}};
    TestThread thread([](TestThread&) {});
    for (const Case& c : cases) {
        thread.setPriority(c.given);
        EXPECT_EQ(thread.getPriority(), c.stored) << c.given;
    }
}

// A size of 0 is left alone; any other value below 16384, negative ones included, is raised to it.
// The size is read only after the thread has run, since the start makes the change.
TEST(Thread, smallStackSizesAreRaisedAtStart)
{
    struct Case {
        int given, used;
    } cases[] = {{0, 0}, {-1, 16384}, {100, 16384}, {16383, 16384}, {65536, 65536}};
    for (const Case& c : cases) {
        std::atomic<bool> ran(false);
        TestThread thread([&](TestThread&) { ran = true; });
        thread.setStackSize(c.given);
        thread.start();
        thread.stop(true);
        EXPECT_TRUE(ran);
        EXPECT_EQ(thread.getStackSize(), c.used) << c.given;
    }
}

// The test's own thread was not started through Thread, so current() has to supply a DummyThread
// for it. Later calls must return the same object, or an interrupt set on one would be missed on
// the next.
TEST(Thread, outsideThreadHasOneStandInForItsWholeLife)
{
    Thread* first = Thread::current();
    EXPECT_EQ(Thread::current(), first);
    EXPECT_NE(dynamic_cast<DummyThread*>(first), nullptr);
    EXPECT_EQ(first->getState(), THREAD_RUNNING);
    EXPECT_TRUE(pthread_equal(first->getHandle(), pthread_self()));
}

// glibc hands a finished thread's pthread_t to the next thread it creates: a stand-in left
// behind would be found by that thread, with the old thread's pending interrupt.
TEST(Thread, standInDoesNotOutliveItsThread)
{
    // Kept outside the thread, because the id is needed once that thread is gone.
    uint64_t oldId = 0;
    std::thread outside([&] {
        oldId = idOf(pthread_self());
        Thread::current()->interrupt();
    });
    // join returns only when the thread has fully ended, its thread-local cleanup included, so the
    // entry must be gone by now.
    outside.join();
    EXPECT_TRUE(registryMaps(oldId, nullptr));

    bool reused = false;
    // The system decides whether an id comes back, so up to 20 threads are tried. Each must start
    // without a pending interrupt, whether its id is reused or not.
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
        bool pending = false;
        std::thread next([&] {
            reused = idOf(pthread_self()) == oldId;
            pending = Thread::interrupted();
        });
        next.join();
        EXPECT_FALSE(pending) << "a new thread inherited an interrupt";
    }
    if (!reused)
        GTEST_LOG_(INFO) << "no thread id was reused; only the removal was checked";
}

// On 64-bit systems these ids are usually addresses, and two threads may share the low 32 bits. A
// registry that cut its keys down could hand one thread the other's entry.
TEST(Thread, registryKeepsTheWholeThreadId)
{
    std::atomic<bool> registered(false);
    TestThread thread([&](TestThread& self) {
        registered = true;
        pollUntilStopped(self);
    });
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return registered.load(); }));
    uint64_t id = idOf(thread.getHandle());
    EXPECT_TRUE(registryMaps(id, &thread));
    // With an empty upper half the cut id would equal the whole one and rightly be found, so the
    // check applies only to larger ids.
    if (id >> 32) {
        EXPECT_TRUE(registryMaps(id & 0xffffffffULL, nullptr)) << "ids matched on their low half";
    }
    thread.stop(true);
}

TEST(Thread, runInCurrentThreadMakesTheCallerThatThread)
{
    std::atomic<Thread*> seen(nullptr);
    TestThread body([&](TestThread&) { seen = Thread::current(); });
    std::thread outside([&] {
        Thread::current(); // a stand-in already exists; the real Thread must win over it
        body.runInCurrentThread();
    });
    outside.join();
    EXPECT_EQ(seen.load(), &body);
    EXPECT_EQ(body.getState(), THREAD_FINISHED);
}

namespace {
// Reports its own destruction through a reference to a flag that outlives it, since the object
// cannot be asked once it has deleted itself.
class SelfDeletingThread : public Thread {
public:
    explicit SelfDeletingThread(std::atomic<bool>& destroyed) : m_destroyed(destroyed) {}
    ~SelfDeletingThread() override { m_destroyed = true; }
    void run() override {}
    bool deleteWhenDone() override { return true; }

private:
    std::atomic<bool>& m_destroyed;
};
} // namespace

// The object must come from new, and no pointer to it is kept: after start it may be gone at any
// moment.
TEST(Thread, threadThatDeletesItselfIsFreedAtItsEnd)
{
    std::atomic<bool> destroyed(false);
    (new SelfDeletingThread(destroyed))->start();
    EXPECT_TRUE(waitUntil([&] { return destroyed.load(); }));
}

namespace {
// A body that outlives its owner's stop: it keeps to the base (the subclass is gone by the time
// the base destructor ends it) and reports to statics only.
std::atomic<int> g_lingeringStarted(0);
// The counters are never reset, so the test compares them with the values it saved at the start of
// each round.
std::atomic<int> g_lingeringEnded(0);

class LingeringThread : public Thread {
public:
    explicit LingeringThread(bool sleepsLong) : m_sleepsLong(sleepsLong) {}
    void run() override
    {
        // Copied before the start is counted, because the owner deletes the object as soon as it
        // sees that count. From then on the member may be gone, and the loop uses only what
        // belongs to the base class.
        bool sleepsLong = m_sleepsLong;
        ++g_lingeringStarted;
        // An hour-long sleep shows that the destructor wakes the body; the 2 ms one covers a body
        // that keeps coming back to check the request.
        while (!isStopRequested())
            Thread::sleep(sleepsLong ? 3600000 : 2);
        ++g_lingeringEnded;
    }
    bool deleteWhenDone() override { return false; }

private:
    bool m_sleepsLong;
};
} // namespace

// Without stopping first, the destructor would free the conditions the body sleeps on.
TEST(Thread, destroyingARunningThreadEndsItsBodyFirst)
{
    for (bool sleepsLong : {false, true}) {
        int started = g_lingeringStarted, ended = g_lingeringEnded;
        Thread* thread = new LingeringThread(sleepsLong);
        thread->start();
        // Deleting any earlier could destroy the subclass before run has been entered or has
        // copied its member.
        ASSERT_TRUE(waitUntil([&] { return g_lingeringStarted > started; }));
        testing::internal::CaptureStderr();
        delete thread;
        std::string warning = testing::internal::GetCapturedStderr();
        // Read right after the delete without waiting, so the destructor itself must have waited
        // until the body ended.
        EXPECT_EQ(g_lingeringEnded, ended + 1) << "sleeps long: " << sleepsLong;
        EXPECT_NE(warning.find("running thread was destroyed"), std::string::npos);
    }
}

TEST(TLSManager, newRegistryTakesOverEveryRegisteredThread)
{
    Thread* outside = Thread::current();
    std::atomic<bool> registered(false);
    std::atomic<Thread*> seenAfter(nullptr);
    std::atomic<bool> swapped(false);
    TestThread thread([&](TestThread& self) {
        registered = true;
        while (!swapped)
            Thread::sleep(1);
        seenAfter = Thread::current();
        pollUntilStopped(self);
    });
    thread.start();
    ASSERT_TRUE(waitUntil([&] { return registered.load(); }));

    // Not deleted here, as it stays installed after the test.
    TLSManagerImpl* replacement = new TLSManagerImpl();
    TLSManager::setInstance(replacement);
    swapped = true;
    EXPECT_EQ(TLSManager::instance(), replacement);
    EXPECT_EQ(Thread::current(), outside);
    EXPECT_TRUE(registryMaps(idOf(thread.getHandle()), &thread));
    // The body looks itself up only after swapped is set, so what it reports comes from the new
    // registry.
    ASSERT_TRUE(waitUntil([&] { return seenAfter.load() != nullptr; }));
    EXPECT_EQ(seenAfter.load(), &thread);
    thread.stop(true);
    TLSManager::setInstance(replacement); // the same registry again changes nothing
    EXPECT_EQ(TLSManager::instance(), replacement);
    EXPECT_EQ(Thread::current(), outside);
}
