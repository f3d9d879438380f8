#include "JPEGEncoder.h"

#include "JPEGAvx2.h"
#include "JPEGTables.h"
#include "JPEGTransforms.h"
#include "JPEGVector.h"

#include <cstring>
#include <new>

using JPEGVector::F4;
using JPEGVector::splat;

namespace {

// Room one MCU can need at most: three blocks of 64 codes of up to 26 bits, every byte stuffed,
// and the writer's pending word.
const int kMcuBytes = 3 * 2 * (64 * 26 / 8 + 8) + 16;

const uint8_t kApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                           0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
const uint8_t kSof0[19] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x00, 0x00, 0x00, 0x03,
                           0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
const uint8_t kSos[14] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};

// The same for every encoder: built at the first one's start, not by each (the grid encoder of
// every presenter and index build has one).
struct ValueCodes {
    uint8_t category[65535];
    uint32_t pattern[65535];

    ValueCodes()
    {
        for (int c = 1; c <= 15; ++c) {
            for (int v = 1 << (c - 1); v < (1 << c) && v <= 32767; ++v) {
                category[32767 + v] = (uint8_t)c;
                pattern[32767 + v] = (uint32_t)v;
                category[32767 - v] = (uint8_t)c;
                pattern[32767 - v] = (uint32_t)(-v + (1 << c) - 1);
            }
        }
        category[32767] = 0;
        pattern[32767] = 0;
    }
};

const ValueCodes& valueCodes()
{
    static const ValueCodes codes;
    return codes;
}

// The order of blocks already in zigzag order.
constexpr struct InOrder {
    uint8_t of[64];
    constexpr InOrder() : of()
    {
        for (int i = 0; i < 64; ++i)
            of[i] = (uint8_t)i;
    }
} kInOrder;

} // namespace

struct JPEGEncoder::BitWriter {
    uint64_t bits = 0; // pending bits, the newest lowest; above them stale bits that shift out
    int room = 64;     // 64 - number of pending bits, never 0 between calls
    uint8_t* out = nullptr;

    // Eight bytes at once; a byte 0xFF needs a stuffed 0x00 after it, which most words lack.
    __attribute__((always_inline)) inline void flushWord(uint64_t w)
    {
        if (__builtin_expect(!hasFF(w), 1)) {
            uint64_t big = __builtin_bswap64(w);
            std::memcpy(out, &big, 8);
            out += 8;
        } else {
            out = writeStuffed(out, w);
        }
    }

    // Out of line, and without the writer's address, so that the writer stays in registers.
    __attribute__((noinline)) static uint8_t* writeStuffed(uint8_t* to, uint64_t w)
    {
        for (int shift = 56; shift >= 0; shift -= 8) {
            uint8_t b = (uint8_t)(w >> shift);
            *to++ = b;
            if (b == 0xFF)
                *to++ = 0;
        }
        return to;
    }

    static inline bool hasFF(uint64_t w)
    {
        uint64_t inverted = ~w;
        return ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
    }

    // Up to 32 bits, value below 2^length.
    __attribute__((always_inline)) inline void put(uint32_t value, int length)
    {
        if (length < room) {
            bits = (bits << length) | value;
            room -= length;
            return;
        }
        // The word fills up: its last bits are the top of value, the rest of value stays pending.
        int rest = length - room;
        flushWord((bits << room) | ((uint64_t)value >> rest));
        bits = value;
        room = 64 - rest;
    }

    // Completes the last byte with 1-bits (a whole 0xFF byte when none is open) and writes out
    // everything pending.
    void finish()
    {
        int pad = 8 - ((64 - room) & 7);
        put((1u << pad) - 1, pad);
        for (int count = 64 - room; count > 0; count -= 8) {
            uint8_t b = (uint8_t)(bits >> (count - 8));
            *out++ = b;
            if (b == 0xFF)
                *out++ = 0;
        }
    }
};

JPEGEncoder::JPEGEncoder()
    : scale(255), width(0), height(0), m_category(nullptr), m_pattern(nullptr), m_buffer(nullptr),
      m_capacity(0), m_position(0), m_growth(100)
{
    m_category = valueCodes().category;
    m_pattern = valueCodes().pattern;

    std::memcpy(m_app0, kApp0, sizeof m_app0);
    std::memcpy(m_sof0, kSof0, sizeof m_sof0);
    std::memcpy(m_sos, kSos, sizeof m_sos);
    m_dqt[0] = 0xFF;
    m_dqt[1] = 0xDB;
    m_dqt[2] = 0x00;
    m_dqt[3] = 0x84;
    m_dqt[4] = 0x00;
    m_dqt[69] = 0x01;

    const JPEGTables::HuffmanDefinition* definitions[4] = {&JPEGTables::luminanceDC, &JPEGTables::luminanceAC,
                                                           &JPEGTables::chrominanceDC,
                                                           &JPEGTables::chrominanceAC};
    const uint8_t classAndNumber[4] = {0x00, 0x10, 0x01, 0x11};
    uint8_t* p = m_dht;
    *p++ = 0xFF;
    *p++ = 0xC4;
    *p++ = 0x01;
    *p++ = 0xA2;
    std::memset(m_dcCodes, 0, sizeof m_dcCodes);
    std::memset(m_acCodes, 0, sizeof m_acCodes);
    for (int t = 0; t < 4; ++t) {
        const JPEGTables::HuffmanDefinition& definition = *definitions[t];
        *p++ = classAndNumber[t];
        std::memcpy(p, definition.counts, 16);
        p += 16;
        std::memcpy(p, definition.symbols, (size_t)definition.symbolCount);
        p += definition.symbolCount;
        Code* codes = (t & 1) ? m_acCodes[t >> 1] : m_dcCodes[t >> 1];
        uint32_t code = 0;
        int k = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < definition.counts[length - 1]; ++i, ++k) {
                int symbol = definition.symbols[k];
                int category = (t & 1) ? symbol & 15 : symbol;
                codes[symbol] = Code{code++ << category, (uint32_t)(length + category)};
            }
            code <<= 1;
        }
    }
    setQuality(26);
}

JPEGEncoder::~JPEGEncoder()
{
    delete[] m_buffer;
}

void JPEGEncoder::setQuality(uint8_t newScale)
{
    if (newScale == scale)
        return;
    scale = newScale;
    for (int k = 0; k < 64; ++k) {
        int r = k / 8, c = k % 8;
        int lum = JPEGTables::scaledQuant(JPEGTables::luminanceQuant[k], newScale);
        int chr = JPEGTables::scaledQuant(JPEGTables::chrominanceQuant[k], newScale);
        m_dqt[5 + JPEGTables::zigzagOf[k]] = (uint8_t)lum;
        m_dqt[70 + JPEGTables::zigzagOf[k]] = (uint8_t)chr;
        double factor = JPEGTables::aan[r] * JPEGTables::aan[c] * 8.0;
        m_divisors[0][k] = (float)(1.0 / (factor * lum));
        m_divisors[1][k] = (float)(1.0 / (factor * chr));
    }
}

void JPEGEncoder::encode(const int* pixels, ByteArray& out)
{
    encodeStream(pixels, out, false, nullptr);
}

void JPEGEncoder::encode(const int* pixels, int w, int h, ByteArray& out)
{
    takeSize(w, h);
    encodeStream(pixels, out, false, nullptr);
}

void JPEGEncoder::encodeJFIF(const int* pixels, int w, int h, ByteArray& out, const char* comment)
{
    takeSize(w, h);
    encodeStream(pixels, out, true, comment);
}

void JPEGEncoder::takeSize(int w, int h)
{
    // SOF0 holds 16 bits per side: a cut size would code another picture than the one given.
    if (w < 0 || h < 0 || w > 65535 || h > 65535)
        throw EncoderException("Picture size out of range.");
    width = (uint16_t)w;
    height = (uint16_t)h;
}

void JPEGEncoder::ensureSpace(int bytes)
{
    if (m_capacity - m_position >= bytes)
        return;
    int growth = m_growth > 0 ? m_growth : 256;
    int wanted = m_capacity + growth;
    if (wanted < m_position + bytes)
        wanted = m_position + bytes;
    uint8_t* bigger = new (std::nothrow) uint8_t[(size_t)wanted];
    if (!bigger)
        throw MemoryException();
    if (m_position > 0)
        std::memcpy(bigger, m_buffer, (size_t)m_position);
    delete[] m_buffer;
    m_buffer = bigger;
    m_capacity = wanted;
}

void JPEGEncoder::writeBytes(const uint8_t* bytes, int count)
{
    ensureSpace(count);
    std::memcpy(m_buffer + m_position, bytes, (size_t)count);
    m_position += count;
}

void JPEGEncoder::encodeStream(const int* pixels, ByteArray& out, bool full, const char* comment)
{
    const int w = width, h = height;
    const long long rawBytes = 3LL * w * h;
    if (rawBytes > 0x7FFF0000LL)
        throw MemoryException();
    const int rawSize = (int)rawBytes;
    if (m_capacity < rawSize) {
        uint8_t* fresh = new (std::nothrow) uint8_t[(size_t)rawSize];
        if (!fresh)
            throw MemoryException();
        delete[] m_buffer;
        m_buffer = fresh;
        m_capacity = rawSize;
    }
    m_position = 0;
    m_growth = 3 * w;
    m_sof0[5] = (uint8_t)(h >> 8);
    m_sof0[6] = (uint8_t)h;
    m_sof0[7] = (uint8_t)(w >> 8);
    m_sof0[8] = (uint8_t)w;

    if (full) {
        static const uint8_t soi[2] = {0xFF, 0xD8};
        writeBytes(soi, 2);
        writeBytes(m_app0, sizeof m_app0);
        if (comment) {
            // A segment length is 16 bits: longer comments are cut to what fits.
            size_t length = std::strlen(comment);
            if (length > 65533)
                length = 65533;
            uint8_t head[4] = {0xFF, 0xFE, (uint8_t)((length + 2) >> 8), (uint8_t)(length + 2)};
            writeBytes(head, 4);
            writeBytes(reinterpret_cast<const uint8_t*>(comment), (int)length);
        }
        writeBytes(m_dqt, sizeof m_dqt);
        writeBytes(m_sof0, sizeof m_sof0);
        writeBytes(m_dht, sizeof m_dht);
        writeBytes(m_sos, sizeof m_sos);
    }

    int16_t predictions[3] = {0, 0, 0};
    BitWriter bits;
    alignas(32) float samples[3][64];
    alignas(32) uint32_t edge[64];
    alignas(32) int16_t natural[64];
    // The quantised blocks, in zigzag order or as the AVX2 transform leaves them, and their masks of
    // non-zero coefficients.
    alignas(32) int16_t quantised[3][64];
    uint64_t nonzero[3];
    const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels);
    for (int y = 0; pixels && y < h; y += 8) {
        for (int x = 0; x < w; x += 8) {
            ensureSpace(kMcuBytes);
            bits.out = m_buffer + m_position;
            const uint32_t* block = src + (long)y * w + x;
            int stride = w;
            if (x + 8 > w || y + 8 > h) {
                // The last column and row repeat into the padding.
                for (int j = 0; j < 8; ++j) {
                    int row = y + j < h ? y + j : h - 1;
                    for (int i = 0; i < 8; ++i)
                        edge[8 * j + i] = src[(long)row * w + (x + i < w ? x + i : w - 1)];
                }
                block = edge;
                stride = 8;
            }
#if ORVANE_JPEG_AVX2
            if (JPEGVector::level >= 2) {
                JPEGAvx2::forwardTransform(block, stride, m_divisors[0], quantised[0], nonzero);
            } else
#endif
            {
                convertBlock(block, stride, samples[0], samples[1], samples[2]);
                for (int c = 0; c < 3; ++c) {
                    transformBlock(samples[c], c ? 1 : 0, natural);
                    nonzero[c] = zigzag(natural, quantised[c]);
                }
            }
#if ORVANE_JPEG_AVX2
            if (JPEGVector::level >= 2)
                codeMcuBmi(bits, quantised, nonzero, predictions);
            else
#endif
                codeMcu(bits, quantised, nonzero, predictions);
            m_position = (int)(bits.out - m_buffer);
        }
    }
    ensureSpace(16);
    bits.out = m_buffer + m_position;
    bits.finish();
    *bits.out++ = 0xFF;
    *bits.out++ = 0xD9;
    m_position = (int)(bits.out - m_buffer);

    out.setSize(m_position);
    std::memcpy(out.data(), m_buffer, (size_t)m_position);
}

// Converts 8x8 pixels (rows stride words apart) to level-shifted Y, Cb and Cr samples, natural
// order.
void JPEGEncoder::convertBlock(const uint32_t* pixels, int stride, float* yBlock, float* cbBlock,
                               float* crBlock)
{
    alignas(16) uint32_t block[64];
    for (int j = 0; j < 8; ++j)
        std::memcpy(block + 8 * j, pixels + (long)j * stride, 32);
#if defined(__SSE2__)
    if (JPEGVector::level >= 1) {
        const __m128i byteMask = _mm_set1_epi32(0xFF);
        const __m128i yRG = _mm_set1_epi32((int)(19595u | ((uint32_t)(uint16_t)(38470 - 65536) << 16)));
        const __m128i yB = _mm_set1_epi32(7471);
        const __m128i cbRG = _mm_set1_epi32((int)((uint16_t)-11058 | ((uint32_t)(uint16_t)-21708 << 16)));
        const __m128i crG = _mm_set1_epi32((int)((uint32_t)(uint16_t)-27438 << 16));
        const __m128i crB = _mm_set1_epi32((uint16_t)-5328);
        const __m128i bias = _mm_set1_epi32(128);
        for (int i = 0; i < 64; i += 4) {
            __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(block + i));
            __m128i r = _mm_and_si128(_mm_srli_epi32(p, 16), byteMask);
            __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), byteMask);
            __m128i b = _mm_and_si128(p, byteMask);
            __m128i rg = _mm_or_si128(r, _mm_slli_epi32(g, 16));
            // Exact 32-bit sums of the integer products: 38470 G is taken as 65536 G - 27066 G.
            __m128i yv = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, yRG), _mm_slli_epi32(g, 16)),
                                       _mm_madd_epi16(b, yB));
            __m128i cb = _mm_add_epi32(_mm_madd_epi16(rg, cbRG), _mm_slli_epi32(b, 15));
            __m128i cr = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(r, 15), _mm_madd_epi16(rg, crG)),
                                       _mm_madd_epi16(b, crB));
            yv = _mm_sub_epi32(_mm_srai_epi32(yv, 16), bias);
            _mm_store_ps(yBlock + i, _mm_cvtepi32_ps(yv));
            _mm_store_ps(cbBlock + i, _mm_cvtepi32_ps(_mm_srai_epi32(cb, 16)));
            _mm_store_ps(crBlock + i, _mm_cvtepi32_ps(_mm_srai_epi32(cr, 16)));
        }
    } else
#endif
    {
        for (int i = 0; i < 64; ++i) {
            int r = (block[i] >> 16) & 0xFF, g = (block[i] >> 8) & 0xFF, b = block[i] & 0xFF;
            yBlock[i] = (float)(((19595 * r + 38470 * g + 7471 * b) >> 16) - 128);
            cbBlock[i] = (float)((-11058 * r - 21708 * g + 32768 * b) >> 16);
            crBlock[i] = (float)((32768 * r - 27438 * g - 5328 * b) >> 16);
        }
    }
}

// Forward DCT and quantisation of one block, natural order in and out.
void JPEGEncoder::transformBlock(const float* samples, int table, int16_t* natural)
{
    F4 rows[8][2];
    for (int r = 0; r < 8; ++r) {
        rows[r][0] = JPEGVector::load(samples + 8 * r);
        rows[r][1] = JPEGVector::load(samples + 8 * r + 4);
    }
    // Rows first: after the transpose each vector holds one column, so the butterfly across the
    // vectors transforms every row at once; then the same for the columns.
    JPEGVector::transpose(rows);
    JPEGTransforms::eachColumn(rows, JPEGTransforms::forwardDct<F4>);
    JPEGVector::transpose(rows);
    JPEGTransforms::eachColumn(rows, JPEGTransforms::forwardDct<F4>);

    // q = trunc(F * D + 16384.5) - 16384 equals floor(F * D + 0.5) for the products that occur
    // (|F * D| far below 2^22, where adding 0.5 in single precision is exact).
    const float* divisors = m_divisors[table];
    for (int r = 0; r < 8; ++r) {
        for (int half = 0; half < 2; ++half) {
            F4 product = rows[r][half] * JPEGVector::load(divisors + 8 * r + 4 * half);
            int16_t* q = natural + 8 * r + 4 * half;
#if defined(__SSE2__)
            if (JPEGVector::level >= 1) {
                F4 v = product + splat(0.5f);
                __m128i t = _mm_cvttps_epi32(v);
                // cvtt truncates toward zero; step down where that rounded a negative value up.
                __m128i up = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), v));
                __m128i words = _mm_packs_epi32(_mm_add_epi32(t, up), t);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q), words);
            } else
#endif
            {
                float lanes[4];
                JPEGVector::store(lanes, product);
                for (int l = 0; l < 4; ++l)
                    q[l] = (int16_t)((int32_t)((double)lanes[l] + 16384.5) - 16384);
            }
        }
    }
}

// The coefficients of a block (natural order) in zigzag order, and the mask of the non-zero ones
// (bit i for zigzag index i).
uint64_t JPEGEncoder::zigzag(const int16_t* natural, int16_t* zz)
{
    for (int i = 0; i < 64; ++i)
        zz[i] = natural[JPEGTables::naturalOf[i]];
    uint64_t nonzero = 0;
#if defined(__SSE2__)
    if (JPEGVector::level >= 1) {
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < 64; i += 16) {
            __m128i a = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(zz + i)), zero);
            __m128i b = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(zz + i + 8)), zero);
            uint32_t zeros = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(a, b));
            nonzero |= (uint64_t)(~zeros & 0xFFFFu) << i;
        }
        return nonzero;
    }
#endif
    for (int i = 0; i < 64; ++i)
        nonzero |= (uint64_t)(zz[i] != 0) << i;
    return nonzero;
}

// Huffman codes of one quantised block (zigzag order, with its mask of non-zero coefficients)
// with its component's DC prediction. With the bit instructions (kBmi) a value's category and bits
// are computed, otherwise looked up.
template <bool kBmi>
__attribute__((always_inline)) inline void JPEGEncoder::codeBlock(BitWriter& bits, const int16_t* block,
                                                                 const uint8_t* order, uint64_t nonzero,
                                                                 const Code* dc, const Code* ac, int16_t& prediction)
{
    const uint8_t* category = m_category + 32767;
    const uint32_t* pattern = m_pattern + 32767;
    // The category of v != 0 and its bits as the format writes them: v, or v - 1 in the category's
    // bits for a negative v.
    auto codeOf = [&](int v, uint32_t& bitsOf) -> int {
        if constexpr (kBmi) {
            const int sign = v >> 31;
            const int c = 32 - __builtin_clz((unsigned)((v ^ sign) - sign));
            bitsOf = (uint32_t)(v + sign) & ((1u << c) - 1);
            return c;
        } else {
            bitsOf = pattern[v];
            return category[v];
        }
    };

    // Zigzag index 0 is the first value in every order.
    int diff = block[0] - prediction;
    prediction = block[0];
    if (diff == 0) {
        bits.put(dc[0].code, dc[0].length);
    } else {
        uint32_t value;
        const Code& code = dc[codeOf(diff, value)];
        bits.put(code.code | value, code.length);
    }

    nonzero &= ~(uint64_t)1;
    int last = 0;
    while (nonzero) {
        int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        while (run >= 16) {
            bits.put(ac[0xF0].code, ac[0xF0].length);
            run -= 16;
        }
        uint32_t value;
        const Code& code = ac[run * 16 + codeOf(block[order[k]], value)];
        bits.put(code.code | value, code.length);
        last = k;
    }
    if (last != 63)
        bits.put(ac[0x00].code, ac[0x00].length);
}

void JPEGEncoder::codeMcu(BitWriter& bits, const int16_t (*blocks)[64], const uint64_t* nonzero, int16_t* predictions)
{
    // The blocks are in zigzag order here.
    for (int c = 0; c < 3; ++c)
        codeBlock<false>(bits, blocks[c], kInOrder.of, nonzero[c], m_dcCodes[c ? 1 : 0], m_acCodes[c ? 1 : 0],
                         predictions[c]);
}

#if ORVANE_JPEG_AVX2
// The blocks as the AVX2 transform leaves them, compiled for the bit instructions (tzcnt, lzcnt,
// shifts without flags), which that level implies.
__attribute__((target("bmi,bmi2,lzcnt"))) void JPEGEncoder::codeMcuBmi(BitWriter& bits, const int16_t (*blocks)[64],
                                                                     const uint64_t* nonzero, int16_t* predictions)
{
    const uint8_t* order = JPEGAvx2::zigzagPositions.of;
    BitWriter local = bits;
    codeBlock<true>(local, blocks[0], order, nonzero[0], m_dcCodes[0], m_acCodes[0], predictions[0]);
    codeBlock<true>(local, blocks[1], order, nonzero[1], m_dcCodes[1], m_acCodes[1], predictions[1]);
    codeBlock<true>(local, blocks[2], order, nonzero[2], m_dcCodes[1], m_acCodes[1], predictions[2]);
    bits = local;
}
#endif
