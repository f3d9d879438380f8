// Per-pixel helpers shared by the ImageOps sources; not part of the toolbox's interface.
#pragma once

#include <cstdint>

namespace ImageOps {
namespace detail {

inline int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline int word(int r, int g, int b)
{
    return r << 16 | g << 8 | b;
}

// Per-channel mean of the three colour bytes, rounded down, computed on all three at once; the
// top byte of the result is that of p AND q.
inline uint32_t mean(uint32_t p, uint32_t q)
{
    return (p & q) + (((p ^ q) & 0xFEFEFEu) >> 1);
}

} // namespace detail
} // namespace ImageOps
