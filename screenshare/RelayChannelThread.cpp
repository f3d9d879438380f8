#include "screenshare/RelayChannelThread.h"

#include "base/Exception.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

void RelayChannelThread::log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(format, args);
    va_end(args);
}

void RelayChannelThread::startRelay()
{
    log("startRelay");
    m_state = STARTING;
    // Out of its idle sleep at once, not a turn later.
    interrupt();
    // A body that has ended would never take the start up; one not started yet takes it when it runs.
    while (m_state == STARTING && bodyRuns())
        waitForStateChange(STARTING);
    log("startRelay completed");
}

bool RelayChannelThread::bodyRuns()
{
    const int body = getState();
    return body != THREAD_CONSTRUCTED && body != THREAD_INITIALIZED && body != THREAD_FINISHED;
}

void RelayChannelThread::waitForStateChange(int from)
{
    std::unique_lock<std::mutex> hold(m_stateMutex);
    m_stateChanged.wait_for(hold, std::chrono::milliseconds(scaled(m_idleMillis)),
                            [&] { return m_state.load() != from; });
}

void RelayChannelThread::announceState()
{
    std::lock_guard<std::mutex> hold(m_stateMutex);
    m_stateChanged.notify_all();
}

void RelayChannelThread::stopRelay(bool wait, bool turnEvents)
{
    log("stopRelay");
    if (m_state == IDLE) {
        log("Already stopped");
        return;
    }
    m_state = STOPPING;
    // Out of its packet wait or sleep at once, not a turn later.
    interrupt();
    while (wait && m_state == STOPPING) {
        // A body that has ended (or never ran) would never move the state on.
        if (!bodyRuns()) {
            m_state = IDLE;
            break;
        }
        if (turnEvents && QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread()))
            QCoreApplication::processEvents();
        waitForStateChange(STOPPING);
    }
    log("stopRelay completed");
}

void RelayChannelThread::run()
{
    while (!isStopRequested()) {
        try {
            switch (m_state) {
            case IDLE:
                doIdle();
                break;
            case STARTING:
                doStarting();
                announceState();
                break;
            case WORKING:
                doRelay();
                break;
            case STOPPING:
                doStopping();
                announceState();
                break;
            default:
                break;
            }
        } catch (Exception&) {
            onStepException();
        }
    }
}

void RelayChannelThread::doIdle()
{
    // startRelay interrupts this sleep, a stop ends it: an idle channel has no turns to take.
    // The bound only covers a wake-up that went astray.
    while (m_state == IDLE && !isStopRequested())
        Thread::sleep((uint64_t)scaled(IDLE_SAFETY_MILLIS));
}

void RelayChannelThread::doStarting()
{
    log("doStarting");
    moveOn(STARTING, WORKING);
}

void RelayChannelThread::doStopping()
{
    log("doStopping");
    moveOn(STOPPING, IDLE);
}

void RelayChannelThread::doRelay()
{
    log("doRelay()");
    ByteArray packet;
    packet.setGrowBy(10000);
    for (;;) {
        if (m_state != WORKING) {
            log("Exit doRelay(), state: %d", m_state.load());
            return;
        }
        if (isStopRequested())
            throw ThreadStopException();
        const int length = takePacket(packet);
        if (length > 0)
            onPacket(reinterpret_cast<const unsigned char*>(packet.data()), length);
    }
}
