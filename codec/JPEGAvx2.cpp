#include "JPEGAvx2.h"

#if ORVANE_JPEG_AVX2

#include "JPEGTransforms.h"
#include "JPEGVector.h"

#include <immintrin.h>

namespace JPEGAvx2 {

namespace {

typedef float F8 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline void transpose(F8* r)
{
    __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

} // namespace

__attribute__((target("avx2"))) void inverseTransform(const int16_t* coefficients, const float* quant,
                                                      uint8_t* samples)
{
    F8 rows[8];
    for (int r = 0; r < 8; ++r) {
        __m256i c =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r)));
        rows[r] = _mm256_mul_ps(_mm256_cvtepi32_ps(c), _mm256_loadu_ps(quant + 8 * r));
    }
    // Columns first: with rows as vectors the butterfly across them transforms every column.
    JPEGTransforms::inverseDct(rows);
    transpose(rows);
    JPEGTransforms::inverseDct(rows);
    transpose(rows);
    const __m256i four = _mm256_set1_epi32(4), bias = _mm256_set1_epi32(128);
    for (int r = 0; r < 8; r += 2) {
        // ((trunc(x) + 4) >> 3) & 1023 through the range-limit table is that signed 10-bit
        // value plus 128, clamped.
        __m256i a = _mm256_add_epi32(_mm256_cvttps_epi32(rows[r]), four);
        __m256i b = _mm256_add_epi32(_mm256_cvttps_epi32(rows[r + 1]), four);
        a = _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 19), 22), bias);
        b = _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(b, 19), 22), bias);
        __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        __m128i words2 = _mm_packs_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + 8 * r), _mm_packus_epi16(words, words2));
    }
}

__attribute__((target("avx2"))) void convertRows(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                 int rows, int n, uint32_t* out, int stride)
{
    // The colour tables' truncated double-precision terms in exact integer arithmetic: 1.402 x
    // truncates to sign(x) (11485 |x| >> 13) and 1.772 x to sign(x) (3629 |x| >> 11) for every
    // |x| <= 128; the green term -0.34414 cb - 0.71414 cr truncates to -sign(m) floor(|m| / 50000)
    // with m = 17207 cb + 35707 cr, and floor(|m| / 50000) = |m| * 10995117 >> 39 below 2^23.
    // The tests check all of them against the tables.
    const __m256i bias = _mm256_set1_epi32(128);
    const __m256i kR = _mm256_set1_epi32(11485), kB = _mm256_set1_epi32(3629);
    const __m256i kG = _mm256_set1_epi32((int)(17207u | 2939u << 16));
    const __m256i kDivide = _mm256_set1_epi32(10995117);
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                           9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (int row = 0; row < rows; ++row, y += n, cb += n, cr += n, out += stride)
        for (int i = 0; i < n; i += 8) {
            __m256i yv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i)));
            __m256i cbv = _mm256_sub_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i))), bias);
            __m256i crv = _mm256_sub_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i))), bias);
            // The absolute values are below 2^15: one 16-bit multiply each.
            __m256i r = _mm256_sign_epi32(_mm256_srli_epi32(_mm256_madd_epi16(_mm256_abs_epi32(crv), kR), 13), crv);
            __m256i b = _mm256_sign_epi32(_mm256_srli_epi32(_mm256_madd_epi16(_mm256_abs_epi32(cbv), kB), 11), cbv);
            // 35707 cr as 2939 cr + 2^15 cr, so that both factors fit signed 16 bits.
            __m256i pairs = _mm256_or_si256(_mm256_and_si256(cbv, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(crv, 16));
            __m256i m = _mm256_add_epi32(_mm256_madd_epi16(pairs, kG), _mm256_slli_epi32(crv, 15));
            __m256i magnitude = _mm256_abs_epi32(m);
            __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(magnitude, kDivide), 39);
            __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), kDivide), 39);
            __m256i quotient = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
            __m256i g = _mm256_sub_epi32(yv, _mm256_sign_epi32(quotient, m));
            r = _mm256_add_epi32(yv, r);
            b = _mm256_add_epi32(yv, b);
            // Saturating packs clamp to 0..255; per 128-bit half the bytes are then B0-B3, G0-G3,
            // R0-R3 and four zeros, shuffled into four pixels.
            __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, _mm256_setzero_si256()));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(bytes, order));
        }
}

__attribute__((target("avx2"))) void forwardTransform(const uint32_t* pixels, int stride, const float* divisors,
                                                      int16_t* coefficients)
{
    // The four-lane conversion's exact integer products, eight pixels (one row) at a time.
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256i yRG = _mm256_set1_epi32((int)(19595u | ((uint32_t)(uint16_t)(38470 - 65536) << 16)));
    const __m256i yB = _mm256_set1_epi32(7471);
    const __m256i cbRG = _mm256_set1_epi32((int)((uint16_t)-11058 | ((uint32_t)(uint16_t)-21708 << 16)));
    const __m256i crG = _mm256_set1_epi32((int)((uint32_t)(uint16_t)-27438 << 16));
    const __m256i crB = _mm256_set1_epi32((uint16_t)-5328);
    const __m256i bias = _mm256_set1_epi32(128);
    F8 planes[3][8];
    for (int j = 0; j < 8; ++j) {
        __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + (long)j * stride));
        __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byteMask);
        __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byteMask);
        __m256i b = _mm256_and_si256(p, byteMask);
        __m256i rg = _mm256_or_si256(r, _mm256_slli_epi32(g, 16));
        __m256i yv = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(rg, yRG), _mm256_slli_epi32(g, 16)),
                                      _mm256_madd_epi16(b, yB));
        __m256i cb = _mm256_add_epi32(_mm256_madd_epi16(rg, cbRG), _mm256_slli_epi32(b, 15));
        __m256i cr = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 15), _mm256_madd_epi16(rg, crG)),
                                      _mm256_madd_epi16(b, crB));
        planes[0][j] = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srai_epi32(yv, 16), bias));
        planes[1][j] = _mm256_cvtepi32_ps(_mm256_srai_epi32(cb, 16));
        planes[2][j] = _mm256_cvtepi32_ps(_mm256_srai_epi32(cr, 16));
    }
    const __m256 half = _mm256_set1_ps(0.5f);
    for (int c = 0; c < 3; ++c) {
        F8* rows = planes[c];
        // Rows first: after the transpose each vector holds one column, so the butterfly across
        // the vectors transforms all eight rows at once; then the same for the columns.
        transpose(rows);
        JPEGTransforms::forwardDct(rows);
        transpose(rows);
        JPEGTransforms::forwardDct(rows);
        const float* d = divisors + (c ? 64 : 0);
        int16_t* out = coefficients + 64 * c;
        for (int r = 0; r < 8; r += 2) {
            // floor(F * D + 0.5), as the four-lane form rounds.
            __m256 a = _mm256_add_ps(_mm256_mul_ps(rows[r], _mm256_loadu_ps(d + 8 * r)), half);
            __m256 b = _mm256_add_ps(_mm256_mul_ps(rows[r + 1], _mm256_loadu_ps(d + 8 * r + 8)), half);
            __m256i qa = _mm256_cvttps_epi32(_mm256_floor_ps(a));
            __m256i qb = _mm256_cvttps_epi32(_mm256_floor_ps(b));
            __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(qa, qb), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * r), packed);
        }
    }
}

} // namespace JPEGAvx2

#endif
