#include "JPEGVector.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace JPEGVector {

// AVX2 with the bit instructions every processor that has it also has (BMI1, BMI2, LZCNT), which
// the level's entropy coder uses.
static bool hasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__builtin_cpu_supports("avx2") || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool bmi = (b & (1u << 3)) && (b & (1u << 8));
    return bmi && __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5));
#else
    return false;
#endif
}

static int detectLevel()
{
#if defined(__SSE2__)
    int level = hasAvx2() ? 2 : 1;
#else
    int level = 0;
#endif
    // ORVANE_JPEG_VECTOR_LEVEL=n caps it for the whole run (tests of each path, a benchmark that
    // sets our level against the peer's).
    const char* cap = std::getenv("ORVANE_JPEG_VECTOR_LEVEL");
    if (cap && *cap >= '0' && *cap <= '2' && cap[1] == 0 && *cap - '0' < level)
        level = *cap - '0';
    return level;
}

int level = detectLevel();

} // namespace JPEGVector
