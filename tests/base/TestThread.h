// A Thread whose body is a function, for tests. Owners stop it with waiting before destroying it.
#pragma once

#include "base/Thread.h"

#include <functional>

class TestThread : public Thread {
public:
    explicit TestThread(std::function<void(TestThread&)> body) : m_body(std::move(body)) {}
    void run() override { m_body(*this); }
    bool deleteWhenDone() override { return false; }
    using Thread::setStackSize;

private:
    std::function<void(TestThread&)> m_body;
};

// Reaches into a Thread to fake what the system may do on its own.
class ThreadProbe {
public:
    // A wake-up that nobody asked for, as condition variables may give.
    static void spuriousWake(Thread& thread)
    {
        pthread_mutex_lock(&thread.m_mutex);
        pthread_cond_broadcast(&thread.m_wakeCondition);
        pthread_cond_broadcast(&thread.m_secondCondition);
        pthread_mutex_unlock(&thread.m_mutex);
    }
};
