#include "JPEGVector.h"

namespace JPEGVector {

static int detectLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return 2;
#endif
#if defined(__SSE2__)
    return 1;
#else
    return 0;
#endif
}

int level = detectLevel();

} // namespace JPEGVector
