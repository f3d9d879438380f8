// The system's own threads on POSIX threads.
//
// A subclass supplies run(); start() runs it on a new thread, which first runs the socket layer's
// per-thread set-up and swallows whatever leaves run(). Threads stop cooperatively: stop() raises a
// flag that run() polls between bounded waits; stop(true) then blocks until the body has ended and
// the thread has left the registry. Never call stop(true) from the thread itself (it returns at once).
// Owners stop with waiting before they destroy a thread. Destroying one whose body still runs
// stops it and waits there (one warning on standard error), so no thread outlives its object; by
// then the subclass is gone, so such a body must touch nothing of it.
//
// Every thread that asks for Thread::current() gets a Thread; threads not started here get a
// DummyThread, which is removed and freed when that thread ends (thread ids are reused).
//
// Locking: each Thread's mutex guards its state, priority and handle; the registry lock is always
// taken before a Thread's mutex, never while holding one. Time-outs are milliseconds measured on the
// monotonic clock; for the waits WAIT_FOREVER means none and every other value, however large, is a
// time-out. A wake-up without an interrupt never counts as an interrupt.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <semaphore.h>

enum ThreadState {
    THREAD_CONSTRUCTED = 0,
    THREAD_INITIALIZED = 1,
    THREAD_RUNNING = 2,
    THREAD_INTERRUPTED = 3,
    THREAD_FINISHED = 4,
    THREAD_WAITING = 5,
    THREAD_SLEEPING = 6,
};

enum WaitResult {
    WAIT_TIMED_OUT = 0,
    WAIT_INTERRUPTED = 1,
    WAIT_WOKEN = 2,
    WAIT_NOT_OWNER = 3,
};

// The 32-bit -1 widened without sign: the only time-out of the waits that means none.
const uint64_t WAIT_FOREVER = 4294967295ULL;

class Thread {
public:
    Thread();
    virtual ~Thread();

    // The body of the thread.
    virtual void run() = 0;
    // Whether the thread deletes its object once the body has ended.
    virtual bool deleteWhenDone() = 0;

    // Creates the end semaphore and the conditions (once). Throws ThreadCreateException.
    void initialize();
    // Starts the body on a new joinable thread. Throws ThreadCreateException.
    void start();
    // Raises the stop request, which also ends the thread's current sleep and timed waits (and
    // every later one at once); with wait, blocks until the body of a started thread has ended.
    void stop(bool wait);
    bool isStopRequested() const { return m_stopRequested.load(); }

    // Cuts the thread's current or next sleep or interruptible wait short; nothing once finished.
    void interrupt();
    void setPriority(int priority);
    int getPriority();
    int getStackSize();
    int getState();
    pthread_t getHandle();
    int getProcessId();

    // Sleeps the calling thread; true when an interrupt cut it short. A stop request of the
    // calling thread ends it (false), so a body's loop reaches its stop check without delay.
    static bool sleep(uint64_t ms);
    // Waits of the calling thread, whose own Thread mutex the caller holds (MonitorLock does).
    // wait: 1 when interrupted, 0 when the time ran out, 2 otherwise; waitUninterruptibly: 0 or 2.
    static int wait(uint64_t ms);
    static int waitUninterruptibly(uint64_t ms);
    // Consumes a pending interrupt of the calling thread; whether there was one.
    static bool interrupted();
    // The calling thread's Thread, never null.
    static Thread* current();

    // Makes this object stand for the calling thread.
    void adoptCurrentThread();
    // Runs the body in the calling thread, which then ends.
    void runInCurrentThread();
    // The start routine of every thread: register, set up sockets, run, clean up, finish, signal.
    static void* threadControllingFunction(void* self);

protected:
    // Bytes; 0 keeps the system's default, anything else is raised to 16384 at least. Before start.
    void setStackSize(int bytes);

private:
    friend class MonitorLock;
    friend class ThreadProbe; // tests fake spurious wake-ups through it

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits on the wake condition (interruptible) or the second one, with m_mutex held. With a flag,
    // wake-ups that did not set it are slept through; without one, any wake-up ends the wait.
    int waitLocked(bool interruptible, uint64_t ms, const bool* woken);
    template <class T>
    T readLocked(const T& field)
    {
        pthread_mutex_lock(&m_mutex);
        T value = field;
        pthread_mutex_unlock(&m_mutex);
        return value;
    }
    // Runs the body, swallowing whatever leaves it.
    void runBody();
    void finish();

    sem_t m_endSemaphore;
    pthread_cond_t m_wakeCondition;
    pthread_cond_t m_secondCondition;
    pthread_mutex_t m_mutex;
    int m_processId;
    pthread_t m_handle;
    std::atomic<bool> m_stopRequested;
    int m_state;
    int m_priority;
    int m_stackSize;
    // Set once start() created the thread: only then is there an end to wait for or a thread to join.
    bool m_started;
    // deleteWhenDone(), asked at the start: at the end the object may be half destroyed already.
    bool m_deleteWhenDone;
};

// Stands for a thread that was not started through Thread; it never runs a body.
class DummyThread : public Thread {
public:
    void run() override {}
    bool deleteWhenDone() override { return true; }
};
