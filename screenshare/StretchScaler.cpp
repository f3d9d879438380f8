/*
 * Resizes 32-bit images in two passes, first across each source row, then down the resulting rows.
 * setSizes must come first: it works out, per axis, which source pixels each destination pixel
 * reads and with what weights, averaging covered areas when shrinking and interpolating linearly
 * when enlarging. scale then fills a target rectangle from those tables, and affected maps a
 * changed source area to the destination pixels that depend on it. The SSE2 and AVX2 loops give
 * the same pixels as the plain ones and hand their leftovers to the narrower versions. scale works
 * in member buffers, so one object cannot serve two threads at once.
 */
#include "screenshare/StretchScaler.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
// Only functions marked with the avx2 target use these instructions; the rest keeps the build's
// baseline, so hasAvx2 decides at run time.
#define STRETCH_SCALER_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace {

// Two channels at a time: red and blue in one word, green in another, each field with room for
// 255 times the weights' sum of 256.
inline void addTap(uint32_t pixel, uint32_t weight, uint32_t& redBlue, uint32_t& green)
{
    // Red is summed in the upper 16 bits and blue in the lower, while alpha is masked away. Pixel
    // 0x00804020 with weight 128 adds 0x40001000 here and 0x2000 to green.
    redBlue += (pixel & 0x00FF00FFu) * weight;
    green += ((pixel >> 8) & 0x000000FFu) * weight;
}

// Adds half of 256 to each field and keeps the field's high byte. The largest sum, 65280, becomes
// 65408 and still fits 16 bits, so blue cannot carry into red. Green's high byte already lies
// where the pixel needs it, so it is not shifted. Alpha comes out opaque whatever the source held.
inline uint32_t finish(uint32_t redBlue, uint32_t green)
{
    return 0xFF000000u | (((redBlue + 0x00800080u) >> 8) & 0x00FF00FFu) | ((green + 0x80u) & 0x0000FF00u);
}

// One row of the horizontal pass, n destination pixels, one tap at a time.
void scaleRowByTaps(const uint32_t* line, const int* first, const int* count, const int* offset,
                    const uint32_t* weights, int n, uint32_t* out)
{
    // The caller advances first, count and offset to the leftmost target pixel, but offset holds
    // absolute indices, so weights must point at the start of the whole table.
    for (int i = 0; i < n; ++i) {
        const uint32_t* p = line + first[i];
        const uint32_t* w = weights + offset[i];
        uint32_t redBlue = 0, green = 0;
        for (int c = 0, taps = count[i]; c < taps; ++c)
            addTap(p[c], w[c], redBlue, green);
        out[i] = finish(redBlue, green);
    }
}

#if defined(__SSE2__)
// Each channel times a weight of at most 256 stays within 16 bits (255 * 256), and so does every
// sum, since a pixel's weights add up to 256: the lanes hold exactly what addTap's fields hold.

// The four channels of destination pixel k in the low four lanes, not yet rounded.
inline __m128i fourTaps(const uint32_t* line, const int* base, const uint16_t* lanes, int k)
{
    const __m128i zero = _mm_setzero_si128();
    // Reads four pixels whatever the real tap count; buildLanes keeps base[k] low enough for this
    // to stay inside the row, and unused pixels have weight 0.
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + base[k]));
    const __m128i* w = reinterpret_cast<const __m128i*>(lanes + (size_t)k * 16);
    const __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), _mm_loadu_si128(w));
    const __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), _mm_loadu_si128(w + 1));
    const __m128i sum = _mm_add_epi16(low, high);
    // sum holds pixels 0+2 in its low half and 1+3 in its high half; folding the halves gives all
    // four taps. The upper lanes are leftovers that callers must ignore.
    return _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
}

// finish() in every lane: rounded, narrowed to bytes, the top byte 0xFF.
inline __m128i finishLanes(__m128i low, __m128i high)
{
    const __m128i half = _mm_set1_epi16(128);
    // The shift is unsigned and leaves at most 255 in a lane, so the signed-input pack below never
    // saturates.
    low = _mm_srli_epi16(_mm_add_epi16(low, half), 8);
    high = _mm_srli_epi16(_mm_add_epi16(high, half), 8);
    return _mm_or_si128(_mm_packus_epi16(low, high), _mm_set1_epi32((int)0xFF000000u));
}

void scaleRowByLanes(const uint32_t* line, const int* base, const uint16_t* lanes, int n, uint32_t* out)
{
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128i two = _mm_unpacklo_epi64(fourTaps(line, base, lanes, i), fourTaps(line, base, lanes, i + 1));
        // Stores exactly two pixels, so nothing past out[n - 1] is touched.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), finishLanes(two, two));
    }
    if (i < n) {
        const __m128i one = fourTaps(line, base, lanes, i);
        out[i] = (uint32_t)_mm_cvtsi128_si32(finishLanes(one, one));
    }
}
#endif

// Pixels from to n of one destination row of the vertical pass, from rows[0..count), a tap at a time.
void blendByTaps(const uint32_t* const* rows, const uint32_t* weights, int count, int from, int n, uint32_t* out)
{
    // Starts at from so that the wider loops can pass on the pixels left at the end of a row.
    for (int i = from; i < n; ++i) {
        uint32_t redBlue = 0, green = 0;
        for (int k = 0; k < count; ++k)
            addTap(rows[k][i], weights[k], redBlue, green);
        out[i] = finish(redBlue, green);
    }
}

// The same, four pixels at a time where it can.
void blendRows(const uint32_t* const* rows, const uint32_t* weights, int count, int from, int n, uint32_t* out)
{
    int i = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        __m128i low = zero, high = zero;
        for (int k = 0; k < count; ++k) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            // One weight serves the whole source row, so it is copied to all eight lanes; 256, the
            // weight of a lone tap, fits a short.
            const __m128i w = _mm_set1_epi16((short)weights[k]);
            low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), w));
            high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), w));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), finishLanes(low, high));
    }
#endif
    blendByTaps(rows, weights, count, i, n, out);
}

#if defined(STRETCH_SCALER_AVX2)
// fourTaps for destination pixels k and k + 1, one in each half of a 256-bit register.
__attribute__((target("avx2"))) inline __m256i fourTapsTwice(const uint32_t* line, const int* base,
                                                            const uint16_t* lanes, int k)
{
    const __m256i zero = _mm256_setzero_si256();
    // The low half gets the four pixels read for k, the high half those for k + 1, which may start
    // anywhere in the row.
    const __m256i p = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + base[k]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + base[k + 1])), 1);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + (size_t)k * 16));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + (size_t)(k + 1) * 16));
    // Each of a and b holds the 16 weights of one destination pixel. 0x20 pairs their low halves,
    // for source pixels 0 and 1, and 0x31 their high halves, for pixels 2 and 3, matching what the
    // two unpacks produce in each half.
    const __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_permute2x128_si256(a, b, 0x20));
    const __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_permute2x128_si256(a, b, 0x31));
    const __m256i sum = _mm256_add_epi16(low, high);
    return _mm256_add_epi16(sum, _mm256_srli_si256(sum, 8));
}

__attribute__((target("avx2"))) void scaleRowByLanesAvx2(const uint32_t* line, const int* base,
                                                        const uint16_t* lanes, int n, uint32_t* out)
{
    const __m256i half = _mm256_set1_epi16(128), alpha = _mm256_set1_epi32((int)0xFF000000u);
    // After the pack the halves hold pixels k, k + 2 and k + 1, k + 3: back into their order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256i v = _mm256_unpacklo_epi64(fourTapsTwice(line, base, lanes, i), fourTapsTwice(line, base, lanes, i + 2));
        v = _mm256_srli_epi16(_mm256_add_epi16(v, half), 8);
        v = _mm256_permutevar8x32_epi32(_mm256_or_si256(_mm256_packus_epi16(v, v), alpha), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(v));
    }
    // Up to three pixels remain. base and lanes move on with out, but line does not, because base
    // holds positions counted from the start of the row.
    scaleRowByLanes(line, base + i, lanes + (size_t)i * 16, n - i, out + i);
}

__attribute__((target("avx2"))) void blendRowsAvx2(const uint32_t* const* rows, const uint32_t* weights, int count,
                                                  int n, uint32_t* out)
{
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
    const __m256i alpha = _mm256_set1_epi32((int)0xFF000000u);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i low = zero, high = zero;
        for (int k = 0; k < count; ++k) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i w = _mm256_set1_epi16((short)weights[k]);
            low = _mm256_add_epi16(low, _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), w));
            high = _mm256_add_epi16(high, _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), w));
        }
        low = _mm256_srli_epi16(_mm256_add_epi16(low, half), 8);
        high = _mm256_srli_epi16(_mm256_add_epi16(high, half), 8);
        // Both unpacks and the pack work within each half, so the pixels stay in their places.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(_mm256_packus_epi16(low, high), alpha));
    }
    // The rest goes on from i in the narrower loop: a row of 15 is done as 8 here, then 4, then 3
    // single pixels.
    blendRows(rows, weights, count, i, n, out);
}
#endif

#if defined(STRETCH_SCALER_AVX2)
// The processor is asked once and the answer kept. Calling an AVX2 function without this check
// would stop the program with an illegal instruction on older processors.
bool hasAvx2()
{
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}
#endif

// Needs the tables of buildLanes. Without SSE2 these are not built and scale takes the tap loop,
// so the empty body is not reached.
void scaleRowWide(const uint32_t* line, const int* base, const uint16_t* lanes, int n, uint32_t* out)
{
#if defined(STRETCH_SCALER_AVX2)
    if (hasAvx2()) {
        scaleRowByLanesAvx2(line, base, lanes, n, out);
        return;
    }
#endif
#if defined(__SSE2__)
    scaleRowByLanes(line, base, lanes, n, out);
#endif
}

void blendRowsWide(const uint32_t* const* rows, const uint32_t* weights, int count, int n, uint32_t* out)
{
#if defined(STRETCH_SCALER_AVX2)
    if (hasAvx2()) {
        blendRowsAvx2(rows, weights, count, n, out);
        return;
    }
#endif
    blendRows(rows, weights, count, 0, n, out);
}

} // namespace

// Lays the weights out for fourTaps: 16 per destination pixel, each repeated for the four
// channels. An empty base afterwards tells scale to use the tap loop instead, so both tables are
// cleared before the early returns.
void StretchScaler::Axis::buildLanes(int source)
{
    base.clear();
    lanes.clear();
    const int n = (int)first.size();
    // A four-pixel load would run past the end of such a short row.
    if (source < 4)
        return;
    // One destination pixel with more than four taps rules out the wide loop for the whole axis.
    for (int i = 0; i < n; ++i)
        if (count[(size_t)i] > 4)
            return;
    base.resize((size_t)n);
    lanes.assign((size_t)n * 16, 0);
    for (int i = 0; i < n; ++i) {
        // Four pixels from the first tap on, moved left where they would pass the source's end.
        const int b = std::min(first[(size_t)i], source - 4);
        // With 10 source pixels and taps at 8 and 9, b is 6; the two weights go to places 2 and 3,
        // and places 0 and 1 keep weight 0.
        base[(size_t)i] = b;
        for (int c = 0; c < count[(size_t)i]; ++c) {
            const int at = first[(size_t)i] + c - b;
            for (int channel = 0; channel < 4; ++channel)
                lanes[(size_t)i * 16 + (size_t)at * 4 + (size_t)channel] =
                    (uint16_t)weights[(size_t)offset[(size_t)i] + (size_t)c];
        }
    }
}

// Fills, per destination pixel, the first source pixel, the number of taps and where its weights
// begin in the shared list. Shrinking 5 pixels to 2, the first covers 0 to 2.5 with shares 1, 1
// and 0.5, stored as 103, 102 and 51.
void StretchScaler::Axis::build(int source, int destination)
{
    first.assign((size_t)destination, 0);
    count.assign((size_t)destination, 0);
    offset.assign((size_t)destination, 0);
    weights.clear();
    const double ratio = (double)source / destination;
    std::vector<double> w;
    for (int i = 0; i < destination; ++i) {
        w.clear();
        int start;
        if (ratio >= 1.0) {
            // The source interval the destination pixel covers, each source pixel by its share.
            const double a = i * ratio, b = (i + 1) * ratio;
            start = (int)std::floor(a);
            for (int s = start; s < source && s < b; ++s)
                w.push_back(std::min<double>(s + 1, b) - std::max<double>(s, a));
        } else {
            // Pixel centres are matched, hence the two halves. Enlarging 2 pixels to 4,
            // destination 1 has its centre at 0.25 and takes weights 192 and 64 from source pixels
            // 0 and 1.
            const double centre = (i + 0.5) * ratio - 0.5;
            const int s0 = (int)std::floor(centre);
            const double f = centre - s0;
            start = std::max(0, s0);
            const int a = std::min(std::max(s0, 0), source - 1), b = std::min(std::max(s0 + 1, 0), source - 1);
            // Past either edge both neighbours clamp to the same pixel, which then gets the full
            // weight; so does a source of one pixel.
            if (a == b) {
                w.push_back(1.0);
            } else {
                w.push_back(1.0 - f);
                w.push_back(f);
            }
            start = a;
        }
        // Weights out of 256, summing to 256 exactly; taps of weight 0 are left out.
        double sum = 0;
        for (double v : w)
            sum += v;
        std::vector<uint32_t> q(w.size());
        int total = 0, largest = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            q[k] = (uint32_t)std::lround(w[k] / sum * 256.0);
            total += (int)q[k];
            if (q[k] > q[(size_t)largest])
                largest = (int)k;
        }
        // Rounding can miss the total: 102 + 102 + 51 is 255, so the first of the largest becomes
        // 103. The difference shows least there, and without it flat areas would change
        // brightness.
        q[(size_t)largest] = (uint32_t)((int)q[(size_t)largest] + 256 - total);
        size_t lo = 0, hi = q.size();
        while (lo < hi && q[lo] == 0)
            ++lo;
        while (hi > lo && q[hi - 1] == 0)
            --hi;
        // start moves along with the trimmed zeros, so first still names the pixel of the first
        // stored weight.
        first[(size_t)i] = start + (int)lo;
        count[(size_t)i] = (int)(hi - lo);
        offset[(size_t)i] = (int)weights.size();
        weights.insert(weights.end(), q.begin() + (long)lo, q.begin() + (long)hi);
    }
}

// Two binary searches give the half-open range lo to hi of destination pixels that read something
// in from to to. With 5 pixels shrunk to 2, source pixel 2 affects both, while pixel 3 gives 1 to
// 2, the second only.
void StretchScaler::Axis::affected(int from, int to, int& lo, int& hi) const
{
    // first[] and first[] + count[] both rise with the destination index.
    const int n = (int)first.size();
    int a = 0, b = n;
    while (a < b) {
        const int m = (a + b) / 2;
        if (first[(size_t)m] + count[(size_t)m] <= from)
            a = m + 1;
        else
            b = m;
    }
    lo = a;
    a = lo;
    // Starting the second search at lo keeps hi from falling below it, so an empty result has hi
    // equal to lo.
    b = n;
    while (a < b) {
        const int m = (a + b) / 2;
        if (first[(size_t)m] < to)
            a = m + 1;
        else
            b = m;
    }
    hi = a;
}

// The tables follow from the sizes alone, so they are kept while the sizes stay the same. Sizes
// below 1 leave both axes empty.
void StretchScaler::setSizes(int sw, int sh, int dw, int dh)
{
    if (hasSizes(sw, sh, dw, dh))
        return;
    m_sw = sw;
    m_sh = sh;
    m_dw = dw;
    m_dh = dh;
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1) {
        m_x = Axis();
        m_y = Axis();
        return;
    }
    m_x.build(sw, dw);
    m_y.build(sh, dh);
#if defined(__SSE2__)
    // Only the horizontal axis needs lanes; the vertical pass applies one weight to a whole row.
    m_x.buildLanes(sw);
#endif
}

QRect StretchScaler::affected(const QRect& source) const
{
    const QRect inside = source & QRect(0, 0, m_sw, m_sh);
    if (inside.isEmpty() || m_dw < 1 || m_dh < 1)
        return QRect();
    int x0, x1, y0, y1;
    // QRect's right and bottom are inclusive, so 1 is added for the half-open range the axis
    // search expects.
    m_x.affected(inside.left(), inside.right() + 1, x0, x1);
    m_y.affected(inside.top(), inside.bottom() + 1, y0, y1);
    if (x1 <= x0 || y1 <= y0)
        return QRect();
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// out receives the target after clipping to the destination: its first pixel is the clipped
// rectangle's top left corner. Both strides count pixels, not bytes.
void StretchScaler::scale(const uint32_t* src, int srcStride, const QRect& target, uint32_t* out, int outStride)
{
    const QRect t = target & QRect(0, 0, m_dw, m_dh);
    if (t.isEmpty() || !src)
        return;
    const int width = t.width();
    // A ring of horizontally scaled source rows, as many as one destination row reads at most.
    int ring = 1;
    for (int y = t.top(); y <= t.bottom(); ++y)
        ring = std::max(ring, m_y.count[(size_t)y]);
    m_rows.resize((size_t)ring * width);
    // No source row has number -1, so each call starts with an empty ring; rows kept from an
    // earlier call could hold an old picture or another width.
    m_rowOf.assign((size_t)ring, -1);
    for (int y = t.top(); y <= t.bottom(); ++y) {
        const int firstRow = m_y.first[(size_t)y], rows = m_y.count[(size_t)y];
        const uint32_t* wy = m_y.weights.data() + m_y.offset[(size_t)y];
        for (int k = 0; k < rows; ++k) {
            const int s = firstRow + k;
            // Consecutive rows, at most ring of them, fall into different slots. With a ring of 3,
            // rows 0, 1, 2 are followed by 2, 3, 4: rows 3 and 4 replace 0 and 1, and row 2 is
            // reused without scaling it again.
            const int slot = s % ring;
            if (m_rowOf[(size_t)slot] == s)
                continue;
            m_rowOf[(size_t)slot] = s;
            const uint32_t* line = src + (size_t)s * srcStride;
            uint32_t* h = m_rows.data() + (size_t)slot * width;
            const size_t x = (size_t)t.left();
            if (wideRows && !m_x.base.empty())
                scaleRowWide(line, m_x.base.data() + x, m_x.lanes.data() + x * 16, width, h);
            else
                scaleRowByTaps(line, m_x.first.data() + x, m_x.count.data() + x, m_x.offset.data() + x,
                               m_x.weights.data(), width, h);
        }
        uint32_t* o = out + (size_t)(y - t.top()) * outStride;
        // A lone row has weight 256, and blending with it would return the same values, so a copy
        // is enough.
        if (rows == 1) {
            const uint32_t* h = m_rows.data() + (size_t)(firstRow % ring) * width;
            std::copy(h, h + width, o);
            continue;
        }
        // Puts the rows back in source order, since the ring may have wrapped, so that entry k
        // matches weight wy[k].
        m_blend.resize((size_t)rows);
        for (int k = 0; k < rows; ++k)
            m_blend[(size_t)k] = m_rows.data() + (size_t)((firstRow + k) % ring) * width;
        if (wideRows)
            blendRowsWide(m_blend.data(), wy, rows, width, o);
        else
            blendByTaps(m_blend.data(), wy, rows, 0, width, o);
    }
}
