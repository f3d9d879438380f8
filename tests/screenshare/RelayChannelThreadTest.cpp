// The relay state handshake of the channel threads: a start or stop of the relay wakes the thread
// out of its idle sleep or packet wait and is answered as soon as the state has moved on, so a
// join, a leave and a quit do not wait out a turn of each channel.
#include "screenshare/RelayChannelThread.h"

#include "tests/base/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>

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

} // namespace
