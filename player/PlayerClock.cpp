/*
 * Implements the player's clock on the process's monotonic clock, cut from microseconds to whole
 * milliseconds, through one shared instance.
 */
#include "player/PlayerClock.h"

#include "base/MonotonicClock.h"
#include "base/Thread.h"

namespace {

class SystemClock : public PlayerClock {
public:
    uint64_t now() override { return (uint64_t)(MonotonicClock::micros() / 1000); }
    bool sleep(uint64_t ms) override { return Thread::sleep(ms); }
};

} // namespace

PlayerClock& PlayerClock::system()
{
    // Built on the first call, and once even when threads race for it.
    static SystemClock clock;
    return clock;
}
