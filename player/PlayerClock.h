// The one seam through which the player reads time and sleeps, so that tests can drive pacing,
// progress reports and bounded waits on a clock of their own.
//
// The product uses system(): the monotonic clock (never the time of day, which the user or NTP
// may set) and Thread::sleep, which a stop request cuts short. Any thread may call; a test clock
// must be as thread-safe as the threads that share it.
#pragma once

#include <cstdint>

class PlayerClock {
public:
    virtual ~PlayerClock() {}
    // Milliseconds from an arbitrary fixed point.
    virtual uint64_t now() = 0;
    // Sleeps the calling thread; 0 yields. True when the sleep was cut short.
    virtual bool sleep(uint64_t ms) = 0;

    static PlayerClock& system();
};
