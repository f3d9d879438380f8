// Polls a condition that another thread makes true; false when it did not hold within ms.
#pragma once

#include "tests/base/TestDeadline.h"

#include <chrono>
#include <thread>

template <class Condition>
bool waitUntil(Condition condition, int ms = kWaitMs)
{
    auto deadline = deadlineIn(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline long long millisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}
