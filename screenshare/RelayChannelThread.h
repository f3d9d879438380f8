// The pattern the channel threads of a session share: 0 idle, 1 starting, 2 working, 3 stopping.
// startRelay sets 1 and waits until the thread has moved on, unless the thread's body has ended
// (or not started yet: it then takes the start up when it runs); stopRelay sets 3 and (with wait)
// waits likewise, unless the body has ended (or never ran): then it sets 0 itself. The thread
// idles (asleep until startRelay wakes it), switches 1 to 2, takes packets while in 2, and
// switches 3 to 0.
//
// The thread is started once and runs until stopped. startRelay and stopRelay run on another
// thread (they must not run on this one); the state is atomic; everything else runs here.
#pragma once

#include "base/Array.h"
#include "base/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>

class RelayChannelThread : public Thread {
public:
    enum State { IDLE = 0, STARTING = 1, WORKING = 2, STOPPING = 3 };

    explicit RelayChannelThread(int idleMillis) : m_state(IDLE), m_idleMillis(idleMillis) {}

    void run() override;
    bool deleteWhenDone() override { return false; }

    void startRelay();
    // turnEvents: keep the calling thread's Qt event loop turning while waiting.
    void stopRelay(bool wait, bool turnEvents);
    int state() const { return m_state; }

protected:
    virtual void doIdle();
    virtual void doStarting();
    virtual void doRelay();
    virtual void doStopping();
    // The next packet of the channel's queue into out, waiting at most 100 ms; its length, or 0.
    virtual int takePacket(ByteArray& out) = 0;
    virtual void onPacket(const unsigned char* packet, int length) = 0;
    // A step threw an Exception (a stop during doRelay among them); the loop goes on.
    virtual void onStepException() {}
    // Real time: the test hook scales it.
    virtual int scaled(int ms) const { return ms; }
    virtual void logLine(const char* format, va_list args) = 0;
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::atomic<int> m_state;
    // A step's move from the state it ran for: a start or stop asked for meanwhile stays, for the
    // next turn to act on, instead of being overwritten.
    void moveOn(int from, int to) { m_state.compare_exchange_strong(from, to); }

    // One idle turn's sleep, for a step that has nothing to wait on.
    void sleepTurn() { Thread::sleep((uint64_t)scaled(m_idleMillis)); }

private:
    static constexpr int IDLE_SAFETY_MILLIS = 5000;
    // The caller of startRelay or stopRelay waits at most a turn for the state to leave from;
    // the thread wakes it as soon as its step has moved the state on.
    void waitForStateChange(int from);
    // The body has started and not ended: only then does the state move on.
    bool bodyRuns();
    void announceState();
    int m_idleMillis;
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
};
