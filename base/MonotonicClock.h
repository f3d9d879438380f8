// The clock of every time-out and deadline in the base library. It never jumps when the time of day
// is set, so a wait neither ends early nor stretches when the user or NTP changes the clock.
// Callable from any thread; keeps no state.
#pragma once

#include <cstdint>
#include <ctime>

class MonotonicClock {
public:
    // Microseconds since an arbitrary fixed point (boot).
    static int64_t micros();
    static int64_t millis() { return micros() / 1000; }

    // The absolute CLOCK_MONOTONIC time ms milliseconds from now, for condition waits made on
    // that clock. Time-outs too large to represent are clamped to about a century ahead, never
    // wrapped into the past.
    static timespec deadline(uint64_t ms);

    // Whole milliseconds passed since start (from micros()).
    static int64_t elapsedMillis(int64_t start);
    // The part of a time-out of ms milliseconds left since start (from micros()), rounded up so
    // that a wait never ends before its time; never negative. Keeps -1 (no time-out) as it is.
    static int remaining(int ms, int64_t start);
    // A real-time constant of ms milliseconds stretched by a test's scale: at least 1 ms, and
    // clamped where a large scale would not fit.
    static int scaled(int ms, double scale);
};
