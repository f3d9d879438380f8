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

void unpackBitmap(const uint8_t* in, int bits, uint8_t* indices)
{
    const uint8_t* rev = reverse.table[bits];
    const unsigned mask = (1u << bits) - 1;
    uint32_t accumulator = 0;
    int available = 0;
    for (int i = 0; i < BOX_PIXELS; ++i) {
        if (available < bits) {
            accumulator |= (uint32_t)*in++ << available;
            available += 8;
        }
        indices[i] = rev[accumulator & mask];
        accumulator >>= bits;
        available -= bits;
    }
}

} // namespace BoxStream
