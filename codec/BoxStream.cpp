#include "codec/BoxStream.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace BoxStream {

namespace {

// The map stores each index with its most significant bit first in bit order; the helpers move
// indices in least-significant-first order, so they go through a reversal of their b bits.
uint8_t reverseBits(uint8_t value, int bits)
{
    uint8_t reversed = 0;
    for (int k = 0; k < bits; ++k)
        reversed = (uint8_t)(reversed | (((value >> k) & 1) << (bits - 1 - k)));
    return reversed;
}

struct ReverseTables {
    uint8_t table[5][16];
    ReverseTables()
    {
        for (int bits = 1; bits <= 4; ++bits)
            for (int v = 0; v < 16; ++v)
                table[bits][v] = reverseBits((uint8_t)v, bits);
    }
};

const ReverseTables reverse;

} // namespace

void writeScreenHeader(const ScreenHeader& header, unsigned char* out)
{
    out[0] = (unsigned char)(header.width >> 8);
    out[1] = (unsigned char)header.width;
    out[2] = (unsigned char)(header.height >> 8);
    out[3] = (unsigned char)header.height;
    out[4] = header.jpegScale;
    out[5] = header.presenterScale;
}

ScreenHeader readScreenHeader(const unsigned char* in)
{
    ScreenHeader header;
    header.width = in[0] * 256 + in[1];
    header.height = in[2] * 256 + in[3];
    header.jpegScale = in[4];
    header.presenterScale = in[5];
    return header;
}

void packBitmap(const uint8_t* indices, int bits, uint8_t* out)
{
#ifdef __SSE2__
    if (bits == 1) {
        // One bit per pixel is bit i of the map for pixel i: sixteen pixels per mask.
        for (int i = 0; i < BOX_PIXELS; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + i));
            const int mask = _mm_movemask_epi8(_mm_slli_epi16(v, 7));
            *out++ = (uint8_t)mask;
            *out++ = (uint8_t)(mask >> 8);
        }
        return;
    }
#endif
    const uint8_t* rev = reverse.table[bits];
    const unsigned mask = (1u << bits) - 1;
    uint32_t accumulator = 0;
    int filled = 0;
    for (int i = 0; i < BOX_PIXELS; ++i) {
        accumulator |= (uint32_t)rev[indices[i] & mask] << filled;
        filled += bits;
        while (filled >= 8) {
            *out++ = (uint8_t)accumulator;
            accumulator >>= 8;
            filled -= 8;
        }
    }
}

namespace {

// Each index of the map through lookup (indexed by the index's reversed bits) into out.
template <int BITS, typename T>
void unpackThrough(const uint8_t* in, const T* lookup, T* out)
{
    constexpr unsigned mask = (1u << BITS) - 1;
    if (8 % BITS == 0) {
        // Whole indices per byte, least significant first: a fixed inner loop.
        for (int b = 0; b < BOX_PIXELS * BITS / 8; ++b) {
            unsigned v = in[b];
            for (int k = 0; k < 8 / BITS; ++k, v >>= BITS)
                *out++ = lookup[v & mask];
        }
        return;
    }
    uint32_t accumulator = 0;
    int available = 0;
    for (int i = 0; i < BOX_PIXELS; ++i) {
        if (available < BITS) {
            accumulator |= (uint32_t)*in++ << available;
            available += 8;
        }
        out[i] = lookup[accumulator & mask];
        accumulator >>= BITS;
        available -= BITS;
    }
}

template <typename T>
void unpackAny(const uint8_t* in, int bits, const T* lookup, T* out)
{
    switch (bits) {
    case 1:
        return unpackThrough<1>(in, lookup, out);
    case 2:
        return unpackThrough<2>(in, lookup, out);
    case 3:
        return unpackThrough<3>(in, lookup, out);
    default:
        return unpackThrough<4>(in, lookup, out);
    }
}

} // namespace

void unpackBitmap(const uint8_t* in, int bits, uint8_t* indices)
{
    unpackAny(in, bits, reverse.table[bits], indices);
}

void unpackColours(const uint8_t* in, int bits, const int* palette, int* out)
{
    int lookup[16];
    const uint8_t* rev = reverse.table[bits];
    for (int k = 0; k < (1 << bits); ++k)
        lookup[k] = palette[rev[k]];
    unpackAny(in, bits, lookup, out);
}

} // namespace BoxStream
