// The relay state handshake of the channel threads: a start or stop of the relay wakes the thread
// out of its idle sleep or packet wait and is answered as soon as the state has moved on, so a
// join, a leave and a quit do not wait out a turn of each channel.
#include "screenshare/RelayChannelThread.h"

#include "tests/base/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Turns and packet waits far longer than any test may take: only a wake-up can end them.
const int kTurnMs = 60000;

class SlowChannel : public RelayChannelThread {
public:
    SlowChannel() : RelayChannelThread(kTurnMs) {}

protected:
    int takePacket(ByteArray&) override
    {
        Thread::sleep(kTurnMs);
        return 0;
    }
    void onPacket(const unsigned char*, int) override {}
    void logLine(const char*, va_list) override {}
};

TEST(RelayChannelThread, startAndStopOfTheRelayAreAnsweredWithoutWaitingOutATurn)
{
    SlowChannel channel;
    channel.start();
    ASSERT_TRUE(waitUntil([&] { return channel.getState() == THREAD_SLEEPING; })) << "idle";
    const auto start = std::chrono::steady_clock::now();
    channel.startRelay();
    EXPECT_EQ(RelayChannelThread::WORKING, channel.state());
    ASSERT_TRUE(waitUntil([&] { return channel.getState() == THREAD_SLEEPING; })) << "waiting for a packet";
    channel.stopRelay(true, false);
    EXPECT_EQ(RelayChannelThread::IDLE, channel.state());
    channel.stop(true);
    EXPECT_LT(millisSince(start), kTurnMs / 2);
}

// Holds the thread inside a start or stop step, after it read the state and before the step moves
// it on: where a thread that lost the processor would be.
class HeldChannel : public SlowChannel {
public:
    std::atomic<bool> holding{false};
    std::atomic<int> heldIn{-1};
    std::atomic<bool> release{false};

protected:
    void doStarting() override
    {
        hold(STARTING);
        RelayChannelThread::doStarting();
    }
    void doStopping() override
    {
        hold(STOPPING);
        RelayChannelThread::doStopping();
    }

private:
    void hold(int step)
    {
        if (!holding)
            return;
        holding = false;
        heldIn = step;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// A stop asked for while the thread is in its start step (a leave right after a join), and a start
// asked for while it is in its stop step (a join right after a leave): the step that ends must not
// overwrite what was asked meanwhile, or the relay runs on after the leave, or never starts.
TEST(RelayChannelThread, aStartOrStopAskedDuringTheOtherStepIsNotLost)
{
    for (const bool startFirst : {true, false}) {
        SCOPED_TRACE(startFirst ? "stop during the start" : "start during the stop");
        HeldChannel channel;
        channel.start();
        if (!startFirst)
            channel.startRelay();
        channel.holding = true;
        std::thread first([&] {
            if (startFirst)
                channel.startRelay();
            else
                channel.stopRelay(false, false);
        });
        ASSERT_TRUE(waitUntil([&] { return channel.heldIn == (startFirst ? RelayChannelThread::STARTING
                                                                         : RelayChannelThread::STOPPING); }));
        std::thread second([&] {
            if (startFirst)
                channel.stopRelay(true, false);
            else
                channel.startRelay();
        });
        const int asked = startFirst ? RelayChannelThread::STOPPING : RelayChannelThread::STARTING;
        ASSERT_TRUE(waitUntil([&] { return channel.state() == asked; }));
        channel.release = true;
        first.join();
        second.join();
        const int wanted = startFirst ? RelayChannelThread::IDLE : RelayChannelThread::WORKING;
        EXPECT_TRUE(waitUntil([&] { return channel.state() == wanted; })) << channel.state();
        channel.stop(true);
    }
}

// A start asked of a channel whose thread has not started yet, or has already ended (a join
// handled after the quit stopped the threads), returns instead of waiting for a body that cannot
// answer; one not started yet takes the start up when it runs.
TEST(RelayChannelThread, aStartAskedOfAThreadThatDoesNotRunReturns)
{
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "ended" : "not started");
        SlowChannel channel;
        if (ended) {
            channel.start();
            channel.stop(true);
        }
        std::atomic<bool> returned{false};
        std::thread starter([&] {
            channel.startRelay();
            returned = true;
        });
        const bool answered = waitUntil([&] { return returned.load(); });
        EXPECT_TRUE(answered);
        if (!answered)
            channel.stopRelay(false, false); // lets the waiting start go
        starter.join();
        if (!ended) {
            channel.start();
            EXPECT_TRUE(waitUntil([&] { return channel.state() == RelayChannelThread::WORKING; }));
            channel.stop(true);
        }
    }
}

} // namespace
