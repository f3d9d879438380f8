// Four-lane float and int vectors for the JPEG transforms: the compiler's vector extension, so
// every lane does exactly the scalar operations in the same order (no fused multiply-add; the
// codec is built with -ffp-contract=off) and the coded bits do not depend on the machine.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JPEGVector {

// The widest vector code the processor runs: 2 AVX2, 1 SSE2, 0 none. Set at start-up, capped by
// the environment's ORVANE_JPEG_VECTOR_LEVEL (0, 1 or 2) when it names a lower one; the tests lower
// it to check that every level codes the same bits.
extern int level;

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

inline F4 load(const float* p)
{
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, F4 v)
{
    std::memcpy(p, &v, sizeof v);
}

inline F4 splat(float f)
{
    return F4{f, f, f, f};
}

// Transposes an 8x8 block held as rows of two vectors (columns 0-3, 4-7).
inline void transpose(F4 rows[8][2])
{
#if defined(__SSE2__)
    if (JPEGVector::level >= 1) {
        for (int br = 0; br < 8; br += 4) {
            for (int bc = 0; bc < 2; ++bc) {
                __m128 a = rows[br][bc], b = rows[br + 1][bc], c = rows[br + 2][bc], d = rows[br + 3][bc];
                _MM_TRANSPOSE4_PS(a, b, c, d);
                rows[br][bc] = a;
                rows[br + 1][bc] = b;
                rows[br + 2][bc] = c;
                rows[br + 3][bc] = d;
            }
        }
        for (int i = 0; i < 4; ++i) {
            F4 t = rows[i][1];
            rows[i][1] = rows[i + 4][0];
            rows[i + 4][0] = t;
        }
    } else
#endif
    {
        float m[8][8];
        std::memcpy(m, rows, sizeof m);
        float t[8][8];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                t[c][r] = m[r][c];
        std::memcpy(rows, t, sizeof t);
    }
}

#if defined(__SSE2__)
// Bytes B, G, R, 0 of four words from four sums each of blue, green and red, clamped to 0..255.
inline __m128i packPixels(__m128i b, __m128i g, __m128i r)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(b, g), _mm_packs_epi32(r, zero));
    __m128i bgPairs = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
    __m128i r0Pairs = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), zero);
    return _mm_unpacklo_epi16(bgPairs, r0Pairs);
}
#endif

} // namespace JPEGVector
