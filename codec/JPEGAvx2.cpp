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
    const __m256i bias = _mm256_set1_epi32(128);
    const __m256d kR = _mm256_set1_pd(1.402), kB = _mm256_set1_pd(1.772);
    const __m256d kGb = _mm256_set1_pd(-0.34414), kGr = _mm256_set1_pd(0.71414);
    for (int row = 0; row < rows; ++row, y += n, cb += n, cr += n, out += stride)
        for (int i = 0; i < n; i += 8) {
            __m256i yv = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + i)));
            __m256i cbv = _mm256_sub_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i))), bias);
            __m256i crv = _mm256_sub_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i))), bias);
            __m256d cbLow = _mm256_cvtepi32_pd(_mm256_castsi256_si128(cbv));
            __m256d cbHigh = _mm256_cvtepi32_pd(_mm256_extracti128_si256(cbv, 1));
            __m256d crLow = _mm256_cvtepi32_pd(_mm256_castsi256_si128(crv));
            __m256d crHigh = _mm256_cvtepi32_pd(_mm256_extracti128_si256(crv, 1));
            __m128i yLow = _mm256_castsi256_si128(yv), yHigh = _mm256_extracti128_si256(yv, 1);
            __m128i rLow = _mm_add_epi32(yLow, _mm256_cvttpd_epi32(_mm256_mul_pd(kR, crLow)));
            __m128i rHigh = _mm_add_epi32(yHigh, _mm256_cvttpd_epi32(_mm256_mul_pd(kR, crHigh)));
            __m128i bLow = _mm_add_epi32(yLow, _mm256_cvttpd_epi32(_mm256_mul_pd(kB, cbLow)));
            __m128i bHigh = _mm_add_epi32(yHigh, _mm256_cvttpd_epi32(_mm256_mul_pd(kB, cbHigh)));
            __m128i gLow = _mm_add_epi32(yLow, _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(kGb, cbLow),
                                                                                 _mm256_mul_pd(kGr, crLow))));
            __m128i gHigh = _mm_add_epi32(
                yHigh,
                _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_mul_pd(kGb, cbHigh), _mm256_mul_pd(kGr, crHigh))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), JPEGVector::packPixels(bLow, gLow, rLow));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4),
                             JPEGVector::packPixels(bHigh, gHigh, rHigh));
        }
}

} // namespace JPEGAvx2

#endif
