// The one deadline of the tests' waits. A wait for something that should happen ends after
// kWaitMs unless a caller has a reason for another bound; every bound, default or not, is
// stretched by ORVANE_TEST_TIME_SCALE (a number, 1 when unset) for a slow or loaded machine.
#pragma once

#include <chrono>
#include <cstdlib>

constexpr int kWaitMs = 30000;

inline double testTimeScale()
{
    static const double scale = [] {
        const char* text = std::getenv("ORVANE_TEST_TIME_SCALE");
        const double value = text ? std::atof(text) : 0.0;
        return value > 0.0 ? value : 1.0;
    }();
    return scale;
}

inline int scaledMs(int ms)
{
    return (int)(ms * testTimeScale());
}

inline std::chrono::steady_clock::time_point deadlineIn(int ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(scaledMs(ms));
}
