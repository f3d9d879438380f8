/*
 * Both clocks scale one gettimeofday reading, widening the seconds to 64 bits before multiplying
 * to prevent overflow.
 */
#include "System.h"

#include <sys/time.h>

int64_t System::currentTimeMillis()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return (int64_t)now.tv_sec * 1000 + now.tv_usec / 1000;
}

int64_t System::nanoTime()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    return (int64_t)now.tv_sec * 1000000000 + (int64_t)now.tv_usec * 1000;
}
