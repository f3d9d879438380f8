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

// Dequantisation and inverse DCT of 64 coefficients (natural order), each output the signed
// 10-bit value v whose sample is v + 128 clamped to 0..255, as 16-bit lanes: rows[i] holds
// output row i in its low 128-bit half and row i + 4 in its high half.
//
// The range-limit read of ((trunc(x) + 4) >> 3) & 1023 is the signed 10-bit value at bits 3 to 12
// of trunc(x) + 4, plus 128 and clamped; those bits depend only on the low 16 bits of trunc(x),
// so the end runs on 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline void inverseRows(const int16_t* coefficients,
                                                                       const float* quant, __m256i rows[4])
{
    F8 lanes[8];
    for (int r = 0; r < 8; ++r) {
        __m256i c =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r)));
        lanes[r] = _mm256_mul_ps(_mm256_cvtepi32_ps(c), _mm256_loadu_ps(quant + 8 * r));
    }
    // Columns first: with rows as vectors the butterfly across them transforms every column.
    JPEGTransforms::inverseDct(lanes);
    transpose(lanes);
    JPEGTransforms::inverseDct(lanes);
    // Vector c now holds output column c, row by row. Each of these pairs two columns, a row's
    // pair in one 32-bit lane.
    __m256i pairs[4];
    for (int c = 0; c < 4; ++c) {
        __m256i left = _mm256_cvttps_epi32(lanes[2 * c]);
        __m256i right = _mm256_cvttps_epi32(lanes[2 * c + 1]);
        __m256i v = _mm256_blend_epi16(left, _mm256_slli_epi32(right, 16), 0xAA);
        v = _mm256_add_epi16(_mm256_slli_epi16(v, 3), _mm256_set1_epi16(32));
        pairs[c] = _mm256_srai_epi16(v, 6);
    }
    // Rows of four pairs.
    __m256i low01 = _mm256_unpacklo_epi32(pairs[0], pairs[1]), high01 = _mm256_unpackhi_epi32(pairs[0], pairs[1]);
    __m256i low23 = _mm256_unpacklo_epi32(pairs[2], pairs[3]), high23 = _mm256_unpackhi_epi32(pairs[2], pairs[3]);
    rows[0] = _mm256_unpacklo_epi64(low01, low23);
    rows[1] = _mm256_unpackhi_epi64(low01, low23);
    rows[2] = _mm256_unpacklo_epi64(high01, high23);
    rows[3] = _mm256_unpackhi_epi64(high01, high23);
}

// The same for a block without AC terms: the full transform gives the DC product everywhere.
__attribute__((target("avx2"), always_inline)) inline void flatRows(const int16_t* coefficients,
                                                                    const float* quant, __m256i rows[4])
{
    __m256i v = _mm256_cvttps_epi32(_mm256_set1_ps((float)coefficients[0] * quant[0]));
    v = _mm256_srai_epi16(_mm256_add_epi16(_mm256_slli_epi16(v, 3), _mm256_set1_epi16(32)), 6);
    // Both 16-bit halves of each lane alike.
    v = _mm256_blend_epi16(v, _mm256_slli_epi32(v, 16), 0xAA);
    rows[0] = rows[1] = rows[2] = rows[3] = v;
}

} // namespace

__attribute__((target("avx2"))) void inverseTransform(const int16_t* coefficients, const float* quant,
                                                      uint8_t* samples)
{
    __m256i rows[4];
    inverseRows(coefficients, quant, rows);
    // Clamping to -128..127 and flipping the top bit adds 128 and clamps to 0..255.
    const __m256i flip = _mm256_set1_epi8((char)0x80);
    __m256i bytes0145 = _mm256_xor_si256(_mm256_packs_epi16(rows[0], rows[1]), flip);
    __m256i bytes2367 = _mm256_xor_si256(_mm256_packs_epi16(rows[2], rows[3]), flip);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples), _mm256_permute2x128_si256(bytes0145, bytes2367, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + 32),
                        _mm256_permute2x128_si256(bytes0145, bytes2367, 0x31));
}

namespace {

// Sixteen pixels from 16-bit Y, Cb - 128 and Cr - 128 (lanes 0-7 and 8-15 in the two 128-bit
// halves) to words: pixels 0-7 in first, 8-15 in second.
//
// The colour tables' truncated double-precision terms in exact integer arithmetic: 1.402 x
// truncates to sign(x) (11485 |x| >> 13) and 1.772 x to sign(x) (3629 |x| >> 11) for every
// |x| <= 128; the green term -0.34414 cb - 0.71414 cr truncates to -sign(m) floor(|m| / 50000)
// with m = 17207 cb + 35707 cr, and floor(|m| / 50000) = floor(floor(|m| / 16) / 3125), which
// single precision gives exactly from (floor(|m| / 16) + 0.5) / 3125: the quotient stays below
// 136 and is at least 0.5 / 3125 away from an integer, far more than the rounding error. The tests
// check all of them against the tables.
__attribute__((target("avx2"), always_inline)) inline void convert16(__m256i y, __m256i cb, __m256i cr,
                                                                     __m256i& first, __m256i& second)
{
    // |x| * 8 (or * 32) times the factor, high 16 bits: the products' exact shifts.
    __m256i r = _mm256_sign_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_abs_epi16(cr), 3), _mm256_set1_epi16(11485)), cr);
    __m256i b = _mm256_sign_epi16(
        _mm256_mulhi_epu16(_mm256_slli_epi16(_mm256_abs_epi16(cb), 5), _mm256_set1_epi16(3629)), cb);
    // m = 17207 (cb + cr) + 18500 cr, both factors within signed 16 bits.
    __m256i sum = _mm256_add_epi16(cb, cr);
    const __m256i factors = _mm256_set1_epi32(17207 | 18500 << 16);
    const __m256 half = _mm256_set1_ps(0.5f), third = _mm256_set1_ps(1.0f / 3125.0f);
    __m256i m[2] = {_mm256_madd_epi16(_mm256_unpacklo_epi16(sum, cr), factors),
                    _mm256_madd_epi16(_mm256_unpackhi_epi16(sum, cr), factors)};
    for (__m256i& v : m) {
        __m256 sixteenths = _mm256_cvtepi32_ps(_mm256_srli_epi32(_mm256_abs_epi32(v), 4));
        __m256i quotient = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(sixteenths, half), third));
        v = _mm256_sign_epi32(quotient, v);
    }
    __m256i g = _mm256_sub_epi16(y, _mm256_packs_epi32(m[0], m[1]));
    r = _mm256_add_epi16(y, r);
    b = _mm256_add_epi16(y, b);
    // Saturating packs clamp to 0..255; then B, G pairs and R, 0 pairs make the words.
    __m256i br = _mm256_packus_epi16(b, r), g0 = _mm256_packus_epi16(g, _mm256_setzero_si256());
    __m256i bg = _mm256_unpacklo_epi8(br, g0), r0 = _mm256_unpackhi_epi8(br, g0);
    __m256i low = _mm256_unpacklo_epi16(bg, r0), high = _mm256_unpackhi_epi16(bg, r0);
    first = _mm256_permute2x128_si256(low, high, 0x20);
    second = _mm256_permute2x128_si256(low, high, 0x31);
}

__attribute__((target("avx2"), always_inline)) inline __m256i widen16(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"), always_inline)) inline __m256i widen8x2(const uint8_t* p, const uint8_t* q)
{
    __m128i pair = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
    return _mm256_cvtepu8_epi16(pair);
}

__attribute__((target("avx2"), always_inline)) inline void store(uint32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

} // namespace

__attribute__((target("avx2"))) void convertRows(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                 int rows, int n, uint32_t* out, int stride)
{
    const __m256i bias = _mm256_set1_epi16(128);
    __m256i first, second;
    // Sixteen samples at a time: along a row, and for rows of eight, two rows at once.
    for (int row = 0; row < rows; ++row, y += n, cb += n, cr += n, out += stride) {
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            convert16(widen16(y + i), _mm256_sub_epi16(widen16(cb + i), bias),
                      _mm256_sub_epi16(widen16(cr + i), bias), first, second);
            store(out + i, first);
            store(out + i + 8, second);
        }
        if (i == n)
            continue;
        // Eight left: with the next row's eight when rows are eight long, else on their own.
        const int next = n == 8 && row + 1 < rows ? n : 0;
        convert16(widen8x2(y + i, y + i + next), _mm256_sub_epi16(widen8x2(cb + i, cb + i + next), bias),
                  _mm256_sub_epi16(widen8x2(cr + i, cr + i + next), bias), first, second);
        store(out + i, first);
        if (next) {
            store(out + stride, second);
            ++row;
            y += n;
            cb += n;
            cr += n;
            out += stride;
        }
    }
}

__attribute__((target("avx2"))) void inverseTransformMcu(const int16_t (*coefficients)[64], const bool* anyAC,
                                                         const float* const* quant, uint32_t* out, int stride)
{
    __m256i planes[3][4];
    for (int c = 0; c < 3; ++c) {
        if (anyAC[c])
            inverseRows(coefficients[c], quant[c], planes[c]);
        else
            flatRows(coefficients[c], quant[c], planes[c]);
    }
    const __m256i low = _mm256_set1_epi16(-128), high = _mm256_set1_epi16(127), bias = _mm256_set1_epi16(128);
    __m256i first, second;
    for (int i = 0; i < 4; ++i) {
        // The samples are v + 128 clamped; the chroma ones minus 128 are v clamped to -128..127.
        __m256i y = _mm256_add_epi16(_mm256_min_epi16(_mm256_max_epi16(planes[0][i], low), high), bias);
        __m256i cb = _mm256_min_epi16(_mm256_max_epi16(planes[1][i], low), high);
        __m256i cr = _mm256_min_epi16(_mm256_max_epi16(planes[2][i], low), high);
        convert16(y, cb, cr, first, second);
        store(out + (long)i * stride, first);
        store(out + (long)(i + 4) * stride, second);
    }
}

namespace {

// The zero flags of a block's 64 values, packed to bytes from the four stored vectors (two at a
// time), lie in four 16-byte chunks: flag byte f of stored position s.
constexpr int flagByteOf(int s)
{
    return 32 * (s / 32) + 16 * (s % 16 / 8) + 8 * (s / 16 % 2) + s % 8;
}

// Byte shuffles that put the flags in zigzag order: output vector o holds the flags of zigzag
// indices 32o to 32o + 31; control [o][c] picks, from chunk c broadcast to both halves, the flags
// that chunk gives it, and zeroes the others.
struct ZigzagFlags {
    alignas(32) uint8_t controls[2][4][32];

    constexpr ZigzagFlags() : controls()
    {
        for (int z = 0; z < 64; ++z) {
            const int f = flagByteOf(zigzagPositions.of[z]);
            for (int c = 0; c < 4; ++c)
                controls[z / 32][c][z % 32] = f / 16 == c ? (uint8_t)(f % 16) : 0x80;
        }
    }
};

constexpr ZigzagFlags kZigzag;

// The mask of a block's non-zero values (stored as the transform leaves them), bit i for zigzag
// index i.
__attribute__((target("avx2"), always_inline)) inline uint64_t nonzeroMask(const __m256i* stored)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i flags01 =
        _mm256_packs_epi16(_mm256_cmpeq_epi16(stored[0], zero), _mm256_cmpeq_epi16(stored[1], zero));
    const __m256i flags23 =
        _mm256_packs_epi16(_mm256_cmpeq_epi16(stored[2], zero), _mm256_cmpeq_epi16(stored[3], zero));
    const __m256i chunks[4] = {_mm256_permute2x128_si256(flags01, flags01, 0x00),
                               _mm256_permute2x128_si256(flags01, flags01, 0x11),
                               _mm256_permute2x128_si256(flags23, flags23, 0x00),
                               _mm256_permute2x128_si256(flags23, flags23, 0x11)};
    uint64_t zeros = 0;
    for (int o = 0; o < 2; ++o) {
        __m256i ordered = _mm256_setzero_si256();
        for (int c = 0; c < 4; ++c) {
            const __m256i control = _mm256_load_si256(reinterpret_cast<const __m256i*>(kZigzag.controls[o][c]));
            ordered = _mm256_or_si256(ordered, _mm256_shuffle_epi8(chunks[c], control));
        }
        zeros |= (uint64_t)(uint32_t)_mm256_movemask_epi8(ordered) << (32 * o);
    }
    return ~zeros;
}

// Two 16-bit factors in each 32-bit lane, the first in the low half, for the byte pairs'
// multiply-adds.
__attribute__((target("avx2"), always_inline)) inline __m256i pair(int low, int high)
{
    return _mm256_set1_epi32((int)((uint32_t)(uint16_t)low | (uint32_t)(uint16_t)high << 16));
}

// The shuffle that puts byte `low` of each pixel word (0 blue, 1 green, 2 red) in the word's low
// 16 bits and byte `high` in its high 16 bits (0x80 gives a zero byte).
__attribute__((target("avx2"), always_inline)) inline __m256i bytePair(char low, char high)
{
    const char z = (char)0x80;
#define ORVANE_PAIR(word) low + 4 * word, z, high + 4 * word, z
    return _mm256_setr_epi8(ORVANE_PAIR(0), ORVANE_PAIR(1), ORVANE_PAIR(2), ORVANE_PAIR(3), ORVANE_PAIR(0),
                            ORVANE_PAIR(1), ORVANE_PAIR(2), ORVANE_PAIR(3));
#undef ORVANE_PAIR
}

} // namespace

__attribute__((target("avx2"))) void forwardTransform(const uint32_t* pixels, int stride, const float* divisors,
                                                      int16_t* coefficients, uint64_t* nonzero)
{
    // The pixels' columns as vectors: the conversion then gives each plane with vector x holding
    // column x, the layout the row pass wants, so one transpose of the pixels replaces one per
    // plane.
    __m256i columns[8];
    for (int j = 0; j < 8; ++j)
        columns[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + (long)j * stride));
    {
        F8 lanes[8];
        for (int j = 0; j < 8; ++j)
            lanes[j] = _mm256_castsi256_ps(columns[j]);
        transpose(lanes);
        for (int j = 0; j < 8; ++j)
            columns[j] = _mm256_castps_si256(lanes[j]);
    }
    // The conversion's integer sums exactly, eight pixels (one column) at a time, each as two
    // products of byte pairs: Y = 19595 R + 19235 G + 19235 G + 7471 B, Cb = -11058 R + 16384 B
    // - 21708 G + 16384 B, Cr = 16384 R - 27438 G + 16384 R - 5328 B.
    const __m256i takeRG = bytePair(2, 1), takeGB = bytePair(1, 0), takeRB = bytePair(2, 0);
    const __m256i yRG = pair(19595, 19235), yGB = pair(19235, 7471);
    const __m256i cbRB = pair(-11058, 16384), cbGB = pair(-21708, 16384);
    const __m256i crRG = pair(16384, -27438), crRB = pair(16384, -5328);
    const __m256i bias = _mm256_set1_epi32(128);
    F8 planes[3][8];
    for (int j = 0; j < 8; ++j) {
        const __m256i rg = _mm256_shuffle_epi8(columns[j], takeRG);
        const __m256i gb = _mm256_shuffle_epi8(columns[j], takeGB);
        const __m256i rb = _mm256_shuffle_epi8(columns[j], takeRB);
        const __m256i yv = _mm256_add_epi32(_mm256_madd_epi16(rg, yRG), _mm256_madd_epi16(gb, yGB));
        const __m256i cb = _mm256_add_epi32(_mm256_madd_epi16(rb, cbRB), _mm256_madd_epi16(gb, cbGB));
        const __m256i cr = _mm256_add_epi32(_mm256_madd_epi16(rg, crRG), _mm256_madd_epi16(rb, crRB));
        planes[0][j] = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srai_epi32(yv, 16), bias));
        planes[1][j] = _mm256_cvtepi32_ps(_mm256_srai_epi32(cb, 16));
        planes[2][j] = _mm256_cvtepi32_ps(_mm256_srai_epi32(cr, 16));
    }
    const __m256 half = _mm256_set1_ps(0.5f);
    for (int c = 0; c < 3; ++c) {
        F8* rows = planes[c];
        // Rows first: with each vector one column, the butterfly across the vectors transforms
        // all eight rows at once; then the same for the columns after a transpose.
        JPEGTransforms::forwardDct(rows);
        transpose(rows);
        JPEGTransforms::forwardDct(rows);
        const float* d = divisors + (c ? 64 : 0);
        __m256i stored[4];
        for (int r = 0; r < 8; r += 2) {
            // floor(F * D + 0.5), as the four-lane form rounds.
            __m256 a = _mm256_add_ps(_mm256_mul_ps(rows[r], _mm256_loadu_ps(d + 8 * r)), half);
            __m256 b = _mm256_add_ps(_mm256_mul_ps(rows[r + 1], _mm256_loadu_ps(d + 8 * r + 8)), half);
            __m256i qa = _mm256_cvttps_epi32(_mm256_floor_ps(a));
            __m256i qb = _mm256_cvttps_epi32(_mm256_floor_ps(b));
            stored[r / 2] = _mm256_packs_epi32(qa, qb);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 64 * c + 8 * r), stored[r / 2]);
        }
        nonzero[c] = nonzeroMask(stored);
    }
}

} // namespace JPEGAvx2

#endif
