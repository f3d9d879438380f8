/*
 * Checks that both clocks count from the Unix epoch by taking their readings between two
 * gettimeofday calls.
 */
#include "base/System.h"

#include <gtest/gtest.h>

#include <sys/time.h>

TEST(System, clocksCountFromTheEpoch)
{
    struct timeval before;
    gettimeofday(&before, nullptr);
    int64_t millis = System::currentTimeMillis();
    int64_t nanos = System::nanoTime();
    struct timeval after;
    gettimeofday(&after, nullptr);

    int64_t low = (int64_t)before.tv_sec * 1000 + before.tv_usec / 1000;
    int64_t high = (int64_t)after.tv_sec * 1000 + after.tv_usec / 1000;
    EXPECT_GE(millis, low);
    EXPECT_LE(millis, high);
    // The nanoseconds were read second, so cut to milliseconds they cannot be smaller.
    EXPECT_GE(nanos / 1000000, millis);
    EXPECT_LE(nanos / 1000000, high);
    EXPECT_EQ(nanos % 1000, 0); // a microsecond clock
}
