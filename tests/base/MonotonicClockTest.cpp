// Real-time constants stretched by a test's scale stay usable time-outs at either end.
#include "base/MonotonicClock.h"

#include <gtest/gtest.h>

#include <climits>

TEST(MonotonicClockScaled, staysAtLeastAMillisecondAndWithinAnInt)
{
    const struct {
        int ms;
        double scale;
        int wanted;
    } cases[] = {
        {300, 1.0, 300},
        {300, 0.02, 6},
        {10, 0.01, 1},          // never a zero wait, which would spin
        {0, 3.0, 1},
        {100000000, 3000.0, INT_MAX},  // a test that freezes a deadline: no overflow
        {INT_MAX, 2.0, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MonotonicClock::scaled(c.ms, c.scale), c.wanted) << c.ms << " x " << c.scale;
}
