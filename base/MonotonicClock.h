// The clock of every time-out and deadline in the base library. It never jumps when the time of day
// is set, so a wait neither ends early nor stretches when the user or NTP changes the clock.
// Callable from any thread; keeps no state.
#pragma once

#include <cstdint>
#include <ctime>

class MonotonicClock {
public:
    // Milliseconds since an arbitrary fixed point (boot).
    static int64_t millis();

    // The absolute CLOCK_MONOTONIC time ms milliseconds from now, for condition waits made on
    // that clock. Time-outs too large to represent are clamped to about a century ahead, never
    // wrapped into the past.
    static timespec deadline(uint64_t ms);

    // The part of a time-out of ms milliseconds that is left since start (from millis()); never
    // negative. Keeps -1 (no time-out) as it is.
    static int remaining(int ms, int64_t start);
};
