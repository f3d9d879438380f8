// The wall clock. Every time-out of sockets, streams, HTTP and proxies is measured with
// currentTimeMillis; it follows changes of the system time.
#pragma once

#include <cstdint>

class System {
public:
    // Milliseconds since the epoch.
    static int64_t currentTimeMillis();
    // Nanoseconds since the epoch, in steps of a microsecond.
    static int64_t nanoTime();
};
