#include "Thread.h"

#include "Exception.h"
#include "MonotonicClock.h"
#include "SocketSystem.h"
#include "TLSManager.h"

#include <cerrno>
#include <cstdio>
#include <cxxabi.h>
#include <unistd.h>

namespace {

const int MIN_STACK_SIZE = 16384;

int clampPriority(int priority)
{
    return priority > 20 ? 20 : priority < -20 ? -20 : priority;
}

// Conditions on the monotonic clock, so that setting the time of day moves no deadline.
void initCondition(pthread_cond_t* condition)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

} // namespace

Thread::Thread()
    : m_processId(0), m_handle(), m_stopRequested(false), m_state(THREAD_CONSTRUCTED),
      m_priority(0), m_stackSize(0), m_started(false), m_deleteWhenDone(false)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

Thread::~Thread()
{
    pthread_mutex_lock(&m_mutex);
    bool running = m_started && m_state != THREAD_FINISHED && !pthread_equal(m_handle, pthread_self());
    pthread_mutex_unlock(&m_mutex);
    if (running) {
        // The body still waits on this object's conditions and mutex: it must end before they go.
        std::fputs("WARNING> A running thread was destroyed; stopping it first.\n", stderr);
        m_stopRequested.store(true);
        interrupt();
        stop(true);
    }
    pthread_mutex_lock(&m_mutex);
    if (m_state != THREAD_CONSTRUCTED) {
        if (m_started) {
            if (pthread_equal(m_handle, pthread_self()))
                pthread_detach(m_handle); // deleting itself: nobody else will join it
            else if (m_state == THREAD_FINISHED)
                pthread_join(m_handle, nullptr);
        }
        pthread_cond_destroy(&m_wakeCondition);
        pthread_cond_destroy(&m_secondCondition);
        sem_destroy(&m_endSemaphore);
    }
    pthread_mutex_unlock(&m_mutex);
    pthread_mutex_destroy(&m_mutex);
}

void Thread::initialize()
{
    pthread_mutex_lock(&m_mutex);
    if (m_state == THREAD_CONSTRUCTED) {
        if (sem_init(&m_endSemaphore, 0, 0) != 0) {
            pthread_mutex_unlock(&m_mutex);
            throw ThreadCreateException();
        }
        initCondition(&m_wakeCondition);
        initCondition(&m_secondCondition);
        m_state = THREAD_INITIALIZED;
    }
    pthread_mutex_unlock(&m_mutex);
}

void Thread::start()
{
    initialize();
    pthread_mutex_lock(&m_mutex);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (m_stackSize != 0) {
        if (m_stackSize < MIN_STACK_SIZE)
            m_stackSize = MIN_STACK_SIZE;
        pthread_attr_setstacksize(&attributes, (size_t)m_stackSize);
    }
    pthread_t handle;
    // The new thread blocks on m_mutex before it touches its state, so it cannot finish before
    // this call has recorded it as running.
    int failed = pthread_create(&handle, &attributes, threadControllingFunction, this);
    pthread_attr_destroy(&attributes);
    if (failed) {
        pthread_mutex_unlock(&m_mutex);
        throw ThreadCreateException();
    }
    m_handle = handle;
    m_started = true;
    m_deleteWhenDone = deleteWhenDone();
    m_state = THREAD_RUNNING;
    m_priority = clampPriority(m_priority);
    pthread_mutex_unlock(&m_mutex);
}

void Thread::stop(bool wait)
{
    m_stopRequested.store(true);
    // Ends the sleep or timed wait the body is in, so that it sees the request now, not a turn later.
    pthread_mutex_lock(&m_mutex);
    if (m_state != THREAD_CONSTRUCTED) {
        pthread_cond_broadcast(&m_wakeCondition);
        pthread_cond_broadcast(&m_secondCondition);
    }
    pthread_mutex_unlock(&m_mutex);
    if (!wait)
        return;
    pthread_mutex_lock(&m_mutex);
    bool started = m_started;
    bool self = started && pthread_equal(m_handle, pthread_self());
    pthread_mutex_unlock(&m_mutex);
    if (!started || self)
        return;
    while (sem_wait(&m_endSemaphore) != 0 && errno == EINTR) {
    }
    // Leave it posted for every later stopper.
    sem_post(&m_endSemaphore);
}

void Thread::interrupt()
{
    pthread_mutex_lock(&m_mutex);
    if (m_state != THREAD_CONSTRUCTED && m_state != THREAD_FINISHED) {
        m_state = THREAD_INTERRUPTED;
        pthread_cond_broadcast(&m_wakeCondition);
    }
    pthread_mutex_unlock(&m_mutex);
}

void Thread::setPriority(int priority)
{
    pthread_mutex_lock(&m_mutex);
    m_priority = clampPriority(priority);
    pthread_mutex_unlock(&m_mutex);
}

int Thread::getPriority()
{
    return readLocked(m_priority);
}

void Thread::setStackSize(int bytes)
{
    pthread_mutex_lock(&m_mutex);
    m_stackSize = bytes;
    pthread_mutex_unlock(&m_mutex);
}

int Thread::getStackSize()
{
    return readLocked(m_stackSize);
}

int Thread::getState()
{
    return readLocked(m_state);
}

pthread_t Thread::getHandle()
{
    return readLocked(m_handle);
}

int Thread::getProcessId()
{
    return readLocked(m_processId);
}

int Thread::waitLocked(bool interruptible, uint64_t ms, const bool* woken)
{
    if (interruptible && m_state == THREAD_INTERRUPTED)
        return WAIT_INTERRUPTED;
    pthread_cond_t* condition = interruptible ? &m_wakeCondition : &m_secondCondition;
    bool untimed = ms == WAIT_FOREVER;
    if (!untimed && m_stopRequested.load() && !(woken && *woken))
        return WAIT_TIMED_OUT;
    timespec deadline = untimed ? timespec() : MonotonicClock::deadline(ms);
    if (interruptible)
        m_state = THREAD_WAITING;
    int result;
    for (;;) {
        int status = untimed ? pthread_cond_wait(condition, &m_mutex)
                             : pthread_cond_timedwait(condition, &m_mutex, &deadline);
        // A notify that lands with an interrupt or the deadline still counts: it must not be lost.
        if (woken && *woken) {
            result = WAIT_WOKEN;
            break;
        }
        if (interruptible && m_state == THREAD_INTERRUPTED) {
            result = WAIT_INTERRUPTED; // left pending for the caller to consume
            break;
        }
        // A stop ends a timed wait as if its time were up; the body then sees the request.
        if (status == ETIMEDOUT || (!untimed && m_stopRequested.load())) {
            result = WAIT_TIMED_OUT;
            break;
        }
        if (!woken) {
            result = WAIT_WOKEN;
            break;
        }
    }
    if (m_state == THREAD_WAITING)
        m_state = THREAD_RUNNING;
    return result;
}

int Thread::wait(uint64_t ms)
{
    return current()->waitLocked(true, ms, nullptr);
}

int Thread::waitUninterruptibly(uint64_t ms)
{
    return current()->waitLocked(false, ms, nullptr);
}

bool Thread::sleep(uint64_t ms)
{
    Thread* self = current();
    pthread_mutex_lock(&self->m_mutex);
    if (self->m_state == THREAD_INTERRUPTED) {
        self->m_state = THREAD_RUNNING;
        pthread_mutex_unlock(&self->m_mutex);
        return true;
    }
    self->m_state = THREAD_SLEEPING;
    timespec deadline = MonotonicClock::deadline(ms);
    // Only an interrupt or a stop request ends the sleep early; any other wake-up is slept through.
    while (self->m_state != THREAD_INTERRUPTED && !self->m_stopRequested.load()) {
        if (pthread_cond_timedwait(&self->m_wakeCondition, &self->m_mutex, &deadline) == ETIMEDOUT)
            break;
    }
    bool interrupted = self->m_state == THREAD_INTERRUPTED;
    self->m_state = THREAD_RUNNING;
    pthread_mutex_unlock(&self->m_mutex);
    return interrupted;
}

bool Thread::interrupted()
{
    Thread* self = current();
    pthread_mutex_lock(&self->m_mutex);
    bool wasInterrupted = self->m_state == THREAD_INTERRUPTED;
    self->m_state = THREAD_RUNNING;
    pthread_mutex_unlock(&self->m_mutex);
    return wasInterrupted;
}

void Thread::adoptCurrentThread()
{
    initialize();
    pthread_mutex_lock(&m_mutex);
    m_handle = pthread_self();
    m_processId = (int)getpid();
    m_state = THREAD_RUNNING;
    m_priority = clampPriority(m_priority);
    pthread_mutex_unlock(&m_mutex);
}

void Thread::runInCurrentThread()
{
    adoptCurrentThread();
    pthread_mutex_lock(&m_mutex);
    m_deleteWhenDone = deleteWhenDone();
    pthread_mutex_unlock(&m_mutex);
    threadControllingFunction(this);
    pthread_exit(nullptr);
}

void Thread::finish()
{
    try {
        SocketSystem::cleanup();
    } catch (Exception&) {
    }
    pthread_mutex_lock(&m_mutex);
    m_state = THREAD_FINISHED;
    bool deleteSelf = m_deleteWhenDone;
    pthread_mutex_unlock(&m_mutex);
    TLSManager::unregisterThread(this);
    sem_post(&m_endSemaphore);
    if (deleteSelf)
        delete this;
}

void* Thread::threadControllingFunction(void* argument)
{
    Thread* self = static_cast<Thread*>(argument);
    // The handle is recorded here too: the registry must know it before start() returns.
    pthread_mutex_lock(&self->m_mutex);
    self->m_handle = pthread_self();
    self->m_processId = (int)getpid();
    pthread_mutex_unlock(&self->m_mutex);
    TLSManager::registerThread(self);
    try {
        SocketSystem::init();
    } catch (Exception&) {
    }
    self->runBody();
    self->finish();
    return nullptr;
}

// The forced unwind of pthread_exit carries no C++ object, which the undefined-behaviour
// sanitizer takes for a reference bound to null.
__attribute__((no_sanitize("undefined"))) void Thread::runBody()
{
    try {
        run();
    } catch (abi::__forced_unwind&) {
        // pthread_exit or cancellation inside the body: finish, then let the unwinding go on.
        finish();
        throw;
    } catch (...) {
    }
}
