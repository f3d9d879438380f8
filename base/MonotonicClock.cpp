/*
 * Reads CLOCK_MONOTONIC and does the time-out arithmetic on it. Intervals are measured from a
 * micros() value the caller keeps; deadline() gives an absolute time instead.
 */
#include "MonotonicClock.h"

#include <climits>

namespace {
// About a hundred years: far beyond any wait, far below what time_t or the kernel can hold.
const int64_t MAX_WAIT_SECONDS = 100LL * 366 * 24 * 3600;
}

int64_t MonotonicClock::micros()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

int64_t MonotonicClock::elapsedMillis(int64_t start)
{
    return (micros() - start) / 1000;
}

timespec MonotonicClock::deadline(uint64_t ms)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t seconds = ms / 1000;
    // The sum stays below two seconds: 2500 ms at tv_nsec 700000000 gives 1200000000, so one
    // second carries over and 200000000 remain.
    long nanoseconds = (long)(ms % 1000) * 1000000L + now.tv_nsec;
    if (seconds >= (uint64_t)MAX_WAIT_SECONDS) {
        seconds = MAX_WAIT_SECONDS;
        nanoseconds = now.tv_nsec;
    }
    timespec result;
    result.tv_sec = now.tv_sec + (time_t)seconds + nanoseconds / 1000000000L;
    result.tv_nsec = nanoseconds % 1000000000L;
    return result;
}

int MonotonicClock::remaining(int ms, int64_t start)
{
    if (ms == -1)
        return -1;
    // 20 ms with 4300 microseconds gone leaves 15700, returned as 16.
    int64_t left = (int64_t)ms * 1000 - (micros() - start);
    return left > 0 ? (int)((left + 999) / 1000) : 0;
}

int MonotonicClock::scaled(int ms, double scale)
{
    const double value = ms * scale;
    // The range is tested as a double, since converting one too large for int is undefined.
    return value < 1 ? 1 : value > INT_MAX ? INT_MAX : (int)value;
}
