// Polls a condition that another thread makes true; false when it did not hold within ms.
#pragma once

#include "tests/base/TestDeadline.h"

#include <algorithm>
#include <chrono>
#include <thread>

// The pause between two looks at a condition: short at first, so that a quick event is seen
// at once, then longer, so that a long wait leaves the CPU to the work it waits for on a loaded
// machine (a condition may read a file or grab the screen).
class PollPause {
public:
    void sleep()
    {
        std::this_thread::sleep_for(m_pause);
        m_pause = std::min(m_pause * 2, std::chrono::microseconds(2000));
    }

private:
    std::chrono::microseconds m_pause{100};
};

template <class Condition>
bool waitUntil(Condition condition, int ms = kWaitMs)
{
    auto deadline = deadlineIn(ms);
    PollPause pause;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pause.sleep();
    }
    return true;
}

inline long long millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}
