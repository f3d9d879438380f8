#include "JPEGDecoder.h"

#include "JPEGAvx2.h"
#include "JPEGTables.h"
#include "JPEGTransforms.h"
#include "JPEGVector.h"

#include "base/FileSystem.h"

#include <cmath>
#include <cstring>

using JPEGVector::F4;

namespace {

const int kMaxWidth = 16383;
const long long kMaxPaddedPixels = 1LL << 28;

// The natural position of each zigzag index, copied into this unit so that the block loop
// addresses it directly rather than through the global offset table.
const struct NaturalOrder {
    uint8_t of[64];
    NaturalOrder() { std::memcpy(of, JPEGTables::naturalOf, sizeof of); }
} natural;

inline int read16(const uint8_t* p)
{
    return p[0] << 8 | p[1];
}

// trunc(x) as the processor's truncating conversion gives it: 0x80000000 when out of range.
inline int32_t truncate(float x)
{
    if (!(x > -2147483648.0f && x < 2147483648.0f))
        return INT32_MIN;
    return (int32_t)x;
}

} // namespace

// The bit reader. It gives the bits of the narrow reader the format describes (a window of two
// 16-bit words, refilled a word at a time, that supplies 1-bits from a marker on and past the end
// of the data) but keeps up to 63 of them in one 64-bit word, filled eight bytes at once where
// the next eight bytes hold no 0xFF. The narrow reader's byte position, which restarts and the
// end test depend on, follows from the number of bits consumed.
class JPEGDecoder::BitReader {
public:
    BitReader(const uint8_t* data, int size) : m_data(data), m_size(size) {}
    // Member by member: a copy kept in registers then goes back in plain stores, not in a block
    // move whose wide loads would wait for the narrow stores before them.
    BitReader(const BitReader& other) { *this = other; }
    BitReader& operator=(const BitReader& other)
    {
        m_data = other.m_data;
        m_size = other.m_size;
        m_raw = other.m_raw;
        m_start = other.m_start;
        m_bits = other.m_bits;
        m_avail = other.m_avail;
        m_offset = other.m_offset;
        m_filling = other.m_filling;
        m_fillStart = other.m_fillStart;
        m_fillRaw = other.m_fillRaw;
        return *this;
    }

    __attribute__((always_inline)) void start()
    {
        m_start = m_raw;
        uint64_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | startByte(m_raw);
        m_bits = w << 32;
        m_avail = 32;
        m_offset = 4 - (int64_t)m_raw;
        m_filling = false;
        refill();
    }

    // Passes over the two bytes of the marker at the narrow reader's position and starts again.
    __attribute__((always_inline)) void restart()
    {
        int position = narrowPosition();
        m_raw = position + 2 < m_size ? position + 2 : m_size;
        start();
    }

    // At least 56 bits in the word.
    __attribute__((always_inline)) void refill()
    {
        if (__builtin_expect(m_raw + 8 <= m_size, 1)) {
            uint64_t w;
            std::memcpy(&w, m_data + m_raw, 8);
            const uint64_t inverse = ~w;
            if (__builtin_expect(
                    ((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0, 1)) {
                // Bits below m_avail are zero or already these bytes' own.
                m_bits |= __builtin_bswap64(w) >> m_avail;
                m_raw += (63 - m_avail) >> 3;
                m_avail |= 56;
                return;
            }
        }
        refillBytes();
    }

    __attribute__((always_inline)) int available() const { return m_avail; }
    // The next n bits, 1 <= n <= 32; at least n must be available.
    __attribute__((always_inline)) uint32_t peek(int n) const { return (uint32_t)(m_bits >> (64 - n)); }
    // The narrow reader's 16-bit window.
    __attribute__((always_inline)) uint32_t window() const { return (uint32_t)(m_bits >> 48); }
    __attribute__((always_inline)) void consume(int n)
    {
        m_bits <<= n;
        m_avail -= n;
    }

    // Whether the narrow reader stands on a marker or the end: from there on only 1-bits come.
    __attribute__((always_inline)) bool exhausted()
    {
        if (m_avail < 40)
            refill();
        // With 40 bits in the word, more bytes have been taken than the narrow reader has; all of
        // them are data unless the fill has begun.
        return m_filling && narrowBytes() >= m_fillStart;
    }

private:
    // The bytes the narrow reader has taken since the start: four, then two per 16 bits.
    int64_t narrowBytes() const
    {
        int64_t consumed = 8 * ((int64_t)m_raw + m_offset) - m_avail;
        return 4 + 2 * (consumed >> 4);
    }

    // The narrow reader's byte position in the data, replayed from the start.
    __attribute__((always_inline)) int narrowPosition()
    {
        if (m_avail < 40)
            refill();
        const int64_t bytes = narrowBytes();
        if (m_filling && bytes >= m_fillStart)
            return m_fillRaw;
        int position = m_start;
        for (int i = 0; i < 4; ++i)
            startByte(position);
        // Every byte before the fill is a plain byte or FF 00.
        for (int64_t i = 4; i < bytes; ++i)
            position += m_data[position] == 0xFF ? 2 : 1;
        return position;
    }

    uint32_t startByte(int& position) const
    {
        if (position >= m_size)
            return 0xFF;
        uint8_t b = m_data[position++];
        if (b == 0xFF && position < m_size)
            ++position;
        return b;
    }

    __attribute__((always_inline)) uint64_t nextByte()
    {
        if (!m_filling) {
            if (m_raw < m_size) {
                uint8_t b = m_data[m_raw];
                if (b != 0xFF) {
                    ++m_raw;
                    return b;
                }
                if (m_raw + 1 < m_size && m_data[m_raw + 1] == 0x00) {
                    m_raw += 2;
                    --m_offset;
                    return 0xFF;
                }
            }
            // A marker or the end: the position stays, and only 1-bits follow.
            m_filling = true;
            m_fillStart = m_raw + m_offset;
            m_fillRaw = m_raw;
        }
        ++m_offset;
        return 0xFF;
    }

    __attribute__((always_inline)) void refillBytes()
    {
        m_bits &= ~(~0ull >> m_avail);
        while (m_avail < 56) {
            m_bits |= nextByte() << (56 - m_avail);
            m_avail += 8;
        }
    }

    const uint8_t* m_data;
    int m_size;
    // Next byte of the data to take, and where the current start took its first.
    int m_raw = 0;
    int m_start = 0;
    // Bits not yet consumed, most significant first; the count of them (at most 63).
    uint64_t m_bits = 0;
    int m_avail = 0;
    // Bytes taken since the start minus m_raw (stuffed zeros skipped, 1-bytes of the fill).
    int64_t m_offset = 0;
    // Whether the fill has begun, at which count of bytes taken, at which data position.
    bool m_filling = false;
    int64_t m_fillStart = 0;
    int m_fillRaw = 0;
};

JPEGDecoder::JPEGDecoder()
    : m_scale(0), m_width(0), m_height(0), m_paddedWidth(0), m_paddedHeight(0), m_prepared(true),
      m_ready(true), m_scaleTables(false), m_restartInterval(0)
{
    for (int n = 0; n <= 16; ++n)
        m_extend[n] = (int16_t)(1 - (1 << n));
    std::memset(m_components, 0, sizeof m_components);
    std::memset(m_quant, 0, sizeof m_quant);
    std::memset(m_dcTables, 0, sizeof m_dcTables);
    std::memset(m_acTables, 0, sizeof m_acTables);
    static const uint8_t noCounts[16] = {0};
    for (int t = 0; t < 4; ++t) {
        buildHuffman(m_dcTables[t], noCounts, nullptr, false);
        buildHuffman(m_acTables[t], noCounts, nullptr, true);
    }
    for (auto& c : m_components) {
        c.h = 1;
        c.v = 1;
    }

    uint8_t* p = m_rangeLimit;
    std::memset(p, 0, 256);
    p += 256;
    for (int i = 0; i < 256; ++i)
        *p++ = (uint8_t)i;
    std::memset(p, 255, 384);
    p += 384;
    std::memset(p, 0, 384);
    p += 384;
    for (int i = 0; i < 128; ++i)
        *p++ = (uint8_t)i;
    m_clip = m_rangeLimit + 256;

    for (int c = 0; c < 256; ++c) {
        m_crToR[c] = (int16_t)(1.402 * (c - 128));
        m_cbToB[c] = (int16_t)(1.772 * (c - 128));
    }
    m_green = &greenTerms();
}

// The same for every decoder, built at the first one's start rather than by each (a grid decoder
// per viewer, keyframe and index build).
const JPEGDecoder::GreenTerms& JPEGDecoder::greenTerms()
{
    static const struct Table : GreenTerms {
        Table()
        {
            for (int c = 0; c < 256; ++c) {
                fromCb[c] = -0.34414 * (c - 128);
                fromCr[c] = 0.71414 * (c - 128);
            }
        }
    } table;
    return table;
}

JPEGDecoder::~JPEGDecoder()
{
    m_file.removeAll();
    m_image.removeAll();
}

void JPEGDecoder::fail(const char* message)
{
    throw DecoderException(message);
}

void JPEGDecoder::buildHuffman(HuffmanTable& table, const uint8_t* counts, const uint8_t* symbols, bool ac)
{
    uint32_t code = 0;
    int k = 0;
    table.counts[0] = 0;
    table.first[0] = 0xFFFF;
    table.last[0] = 0;
    for (int length = 1; length <= 16; ++length) {
        int count = counts[length - 1];
        table.counts[length] = (uint8_t)count;
        if (count == 0) {
            table.first[length] = 0xFFFF;
            table.last[length] = 0;
        } else {
            table.first[length] = (uint16_t)code;
            table.last[length] = (uint16_t)(code + count - 1);
            std::memcpy(table.symbols[length], symbols + k, (size_t)count);
            k += count;
            code += count;
        }
        code <<= 1;
    }
    // The first matching length wins, so a prefix maps to the shortest code it starts with.
    for (int prefix = 0; prefix < 512; ++prefix) {
        table.fast[prefix] = 0;
        for (int length = 1; length <= 9; ++length) {
            int c = prefix >> (9 - length);
            if (table.first[length] <= c && c <= table.last[length]) {
                table.fast[prefix] = (uint16_t)(length << 8 | table.symbols[length][c - table.first[length]]);
                break;
            }
        }
    }
    // Every prefix of a code of at most kLookupBits bits, shortest code first as in the search.
    const int bits = kLookupBits;
    std::memset(table.lookup, 0, sizeof table.lookup);
    uint8_t taken[1 << kLookupBits] = {};
    for (int length = 1; length <= bits; ++length) {
        // Codes that overflow their length (too many of them in a corrupt table) never match.
        const uint32_t last = table.last[length] < (1u << length) ? table.last[length] : (1u << length) - 1;
        for (uint32_t c = table.first[length]; c <= last; ++c) {
            const int symbol = table.symbols[length][c - table.first[length]];
            const int size = ac ? symbol & 15 : (symbol < 16 ? symbol : 16);
            const int from = (int)(c << (bits - length)), to = (int)((c + 1) << (bits - length));
            for (int prefix = from; prefix < to; ++prefix) {
                if (taken[prefix])
                    continue;
                taken[prefix] = 1;
                uint32_t entry = 0;
                if (size == 0) {
                    // DC category 0, the end of the block and the run of sixteen zeros; other
                    // runs without a size are left to the search.
                    if (!ac)
                        entry = (uint32_t)length;
                    else if (symbol == 0x00)
                        entry = kEndSteps << 9 | (uint32_t)length << 5 | (uint32_t)length;
                    else if (symbol == 0xF0)
                        entry = 15 << 9 | (uint32_t)length << 5 | (uint32_t)length;
                } else if (length + size <= bits) {
                    int v = (prefix >> (bits - length - size)) & ((1 << size) - 1);
                    if (v < (1 << (size - 1)))
                        v += m_extend[size];
                    const uint32_t run = ac ? (uint32_t)symbol >> 4 : 0;
                    entry = (uint32_t)(uint16_t)(int16_t)v << 16 | run << 9 | (uint32_t)length << 5 |
                            (uint32_t)(length + size);
                }
                table.lookup[prefix] = (int32_t)entry;
            }
        }
    }
}

void JPEGDecoder::setStandardTables()
{
    buildHuffman(m_dcTables[0], JPEGTables::luminanceDC.counts, JPEGTables::luminanceDC.symbols, false);
    buildHuffman(m_acTables[0], JPEGTables::luminanceAC.counts, JPEGTables::luminanceAC.symbols, true);
    buildHuffman(m_dcTables[1], JPEGTables::chrominanceDC.counts, JPEGTables::chrominanceDC.symbols, false);
    buildHuffman(m_acTables[1], JPEGTables::chrominanceAC.counts, JPEGTables::chrominanceAC.symbols, true);
    for (int i = 0; i < 3; ++i) {
        Component& c = m_components[i];
        c.h = 1;
        c.v = 1;
        c.quant = c.dc = c.ac = i == 0 ? 0 : 1;
    }
    m_restartInterval = 0;
}

void JPEGDecoder::allocateImage(const char* failure)
{
    int mcuWidth = 8 * m_components[0].h, mcuHeight = 8 * m_components[0].v;
    m_paddedWidth = (m_width + mcuWidth - 1) / mcuWidth * mcuWidth;
    m_paddedHeight = (m_height + mcuHeight - 1) / mcuHeight * mcuHeight;
    try {
        m_image.setSize(m_paddedWidth * m_paddedHeight);
    } catch (MemoryException&) {
        m_image.removeAll();
        fail(failure);
    }
    m_ready = true;
}

void JPEGDecoder::prepare(uint8_t scale, int width, int height)
{
    // A failed decode freed the image buffer and a header parse replaced the set-up: then the
    // same scale and size must still build everything again.
    bool fresh = m_prepared && m_ready;
    if (fresh && scale == m_scale && width == m_width && height == m_height)
        return;
    static const char* failure = "Not enough memory for the decoded image";
    if (width < 0 || height < 0 || width > kMaxWidth ||
        (long long)(width + 7) * (height + 7) > kMaxPaddedPixels) {
        m_image.removeAll();
        m_prepared = false;
        m_ready = false;
        fail(failure);
    }
    if (!fresh || !m_scaleTables || scale != m_scale) {
        m_scale = scale;
        m_scaleTables = true;
        for (int k = 0; k < 64; ++k) {
            float factor = (float)(JPEGTables::aan[k / 8] * JPEGTables::aan[k % 8]);
            m_quant[0][k] = factor * JPEGTables::scaledQuant(JPEGTables::luminanceQuant[k], scale);
            m_quant[1][k] = factor * JPEGTables::scaledQuant(JPEGTables::chrominanceQuant[k], scale);
        }
    }
    m_width = width;
    m_height = height;
    setStandardTables();
    m_prepared = false;
    m_ready = false;
    allocateImage(failure);
    m_prepared = true;
}

void JPEGDecoder::prepareQuality(int quality, int width, int height)
{
    prepare((uint8_t)((quality * 255 / 100) ^ 0xFF), width, height);
}

bool JPEGDecoder::decodeScan(const char* data, int size, Array<int>& out)
{
    if (!m_ready) {
        m_error = "No decoder set-up";
        return false;
    }
    if (!data || size < 0)
        size = 0;
    decodeImage(reinterpret_cast<const uint8_t*>(data), size, out);
    m_error = "";
    return true;
}

bool JPEGDecoder::decode(const char* data, int size, Array<int>& out)
{
    m_prepared = false;
    m_ready = false;
    try {
        if (!data || size < 0)
            size = 0;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
        int scan = parseHeader(bytes, size);
        decodeImage(bytes + scan, size - scan, out);
    } catch (DecoderException& e) {
        m_image.removeAll();
        m_error = e.getMessage();
        return false;
    }
    m_error = "";
    return true;
}

bool JPEGDecoder::decodeFile(const char* path, Array<int>& out)
{
    if (!path || !readFile(path, m_file)) {
        m_file.removeAll();
        m_error = "Cannot read the file";
        return false;
    }
    bool decoded = decode(m_file.data(), m_file.size(), out);
    m_file.removeAll();
    return decoded;
}

// Reads the header up to the end of SOS; returns the offset of the entropy-coded data.
int JPEGDecoder::parseHeader(const uint8_t* data, int size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        fail("Not a JPEG format");
    if (size < 20 || data[2] != 0xFF || data[3] != 0xE0)
        fail("Invalid JPEG format");
    if (std::memcmp(data + 6, "JFIF", 5) != 0)
        fail("Invalid JPEG format. Not a JFIF.");
    if (data[11] != 1 || data[12] != 1)
        fail("JFIF version not supported.");
    if (data[13] != 0)
        fail("JPEG format not supported. Units found.");
    if (read16(data + 14) != 1 || read16(data + 16) != 1)
        fail("JPEG format not supported. X and/or m_Y density != 1.");
    if (data[18] != 0 || data[19] != 0)
        fail(" Cannot process JFIF thumbnailed files.");

    // A stream without DRI has no restart interval, whatever the last one had.
    m_restartInterval = 0;
    bool haveFrame = false;
    int pos = 20;
    for (;;) {
        if (pos >= size)
            fail("Invalid JPEG file. No SOS marker found.");
        int code = data[pos++];
        if (code == 0xFF)
            continue;
        if (size - pos < 2)
            fail("Invalid JPEG file. No SOS marker found.");
        int length = read16(data + pos);
        if (length < 2 || length > size - pos)
            fail("Invalid JPEG format. Segment runs past the end of the data.");
        const uint8_t* p = data + pos + 2;
        const int body = length - 2;
        const int next = pos + length;

        if (code == 0xC0) {
            if (length != 17)
                fail("Invalid SOF header size");
            if (p[0] != 8)
                fail("Only 8 bit precision supported");
            int height = read16(p + 1), width = read16(p + 3);
            if (p[5] != 3)
                fail("Only truecolor (24 bpp) JPEG supported");
            for (int i = 0; i < 3; ++i) {
                const uint8_t* c = p + 6 + 3 * i;
                if (c[0] < 1 || c[0] > 3)
                    fail("Only YCbCr format supported");
                if (c[2] > 3)
                    fail("Invalid JPEG format. Table number above 3.");
                Component& component = m_components[c[0] - 1];
                component.h = c[1] >> 4;
                component.v = c[1] & 15;
                component.quant = c[2];
            }
            m_width = width;
            m_height = height;
            haveFrame = true;
        } else if (code == 0xC4) {
            int at = 0;
            while (at < body) {
                if (body - at < 17)
                    fail("Invalid JPEG format. Segment runs past the end of the data.");
                int classAndNumber = p[at];
                if ((classAndNumber & 15) > 3)
                    fail("Invalid JPEG format. Table number above 3.");
                const uint8_t* counts = p + at + 1;
                int total = 0;
                for (int i = 0; i < 16; ++i)
                    total += counts[i];
                if (body - at - 17 < total)
                    fail("Invalid JPEG format. Segment runs past the end of the data.");
                HuffmanTable* tables = (classAndNumber & 0x10) ? m_acTables : m_dcTables;
                buildHuffman(tables[classAndNumber & 15], counts, counts + 16, (classAndNumber & 0x10) != 0);
                at += 17 + total;
            }
        } else if (code == 0xDB) {
            int at = 0;
            while (at < body) {
                int precisionAndNumber = p[at];
                if (precisionAndNumber > 15)
                    fail("16 bit quantization table not supported.");
                if (precisionAndNumber > 3)
                    fail("Invalid JPEG format. Table number above 3.");
                if (body - at < 65)
                    fail("Invalid JPEG format. Segment runs past the end of the data.");
                const uint8_t* values = p + at + 1;
                if (precisionAndNumber < 2)
                    m_scaleTables = false;
                for (int k = 0; k < 64; ++k) {
                    float factor = (float)(JPEGTables::aan[k / 8] * JPEGTables::aan[k % 8]);
                    m_quant[precisionAndNumber][k] = factor * values[JPEGTables::zigzagOf[k]];
                }
                at += 65;
            }
        } else if (code == 0xDD) {
            if (length != 4)
                fail("Invalid DRI header size");
            m_restartInterval = (uint16_t)read16(p);
        } else if (code == 0xDA) {
            if (length != 12)
                fail("Invalid SOS header size");
            if (p[0] != 3)
                fail("Invalid SOS marker");
            for (int i = 0; i < 3; ++i) {
                const uint8_t* c = p + 1 + 2 * i;
                if (c[0] < 1 || c[0] > 3)
                    fail("Only YCbCr format supported");
                if ((c[1] >> 4) > 3 || (c[1] & 15) > 3)
                    fail("Invalid JPEG format. Table number above 3.");
                m_components[c[0] - 1].dc = c[1] >> 4;
                m_components[c[0] - 1].ac = c[1] & 15;
            }
            pos = next;
            break;
        }
        pos = next;
    }

    if (!haveFrame)
        fail("Progressive JPEGs not supported");
    const Component &y = m_components[0], &cb = m_components[1], &cr = m_components[2];
    if (y.h < cb.h || y.h < cr.h)
        fail("Horizontal sampling factor for m_Y should be >= sampling factor for m_Cb, m_Cr");
    if (y.v < cb.v || y.v < cr.v)
        fail("Vertical sampling factor for m_Y should be >= sampling factor for m_Cb, m_Cr");
    if (cb.h > 1 || cb.v > 1)
        fail("m_Cb sampling factors should be = 1");
    if (cr.h > 1 || cr.v > 1)
        fail("m_Cr sampling factors should be = 1");
    if (y.h < 1 || y.h > 2 || y.v < 1 || y.v > 2)
        fail("JPEG format not supported. Sampling factors of m_Y must be 1 or 2.");
    if (m_width == 0 || m_height == 0 || m_width > kMaxWidth ||
        (long long)(m_width + 15) * (m_height + 15) > kMaxPaddedPixels)
        fail("JPEG format not supported. Image size out of range.");
    allocateImage("Not enough memory for the raw decoded image");
    return pos;
}

__attribute__((always_inline)) inline int JPEGDecoder::decodeSymbol(BitReader& bits, const HuffmanTable& table)
{
    uint32_t window = bits.window();
    uint16_t entry = table.fast[window >> 7];
    if (entry) {
        bits.consume(entry >> 8);
        return entry & 0xFF;
    }
    for (int length = 10; length <= 16; ++length) {
        uint32_t code = window >> (16 - length);
        if (table.first[length] <= code && code <= table.last[length]) {
            bits.consume(length);
            return table.symbols[length][code - table.first[length]];
        }
    }
    return -1;
}

__attribute__((always_inline)) inline int JPEGDecoder::receiveExtend(BitReader& bits, int n) const
{
    int v = (int)bits.peek(n);
    if (v < (1 << (n - 1)))
        v += m_extend[n];
    bits.consume(n);
    return v;
}

// A code the look-up does not resolve, taken the long way at position k: the next position, past
// 63 when the block has ended, kSearchEnd + k when the code ends it at k.
__attribute__((always_inline)) inline int JPEGDecoder::readLongCode(BitReader& bits, const HuffmanTable& ac, int k,
                                                                    int16_t* coefficients) const
{
    if (bits.available() < 32)
        bits.refill();
    int symbol = decodeSymbol(bits, ac);
    if (symbol < 0)
        return k + 1;
    int run = symbol >> 4, size = symbol & 15;
    if (size) {
        k += run;
        if (k > 63)
            return k;
        coefficients[natural.of[k]] = (int16_t)receiveExtend(bits, size);
        return k + 1;
    }
    if (symbol == 0x00)
        return kSearchEnd + k;
    if (symbol == 0xF0)
        return k + 16;
    // Such a symbol takes no step; past the data the 1-bits would repeat it forever.
    return bits.exhausted() ? kSearchEnd + k : k;
}

__attribute__((always_inline)) inline bool JPEGDecoder::readBlock(BitReader& bits, Component& component,
                                                                 int16_t* coefficients)
{
    // Eight vector stores; a block-sized memset (which a loop of copies becomes too) is a slow
    // string instruction here.
#if defined(__SSE2__)
    {
        // Written out: as a loop the compiler turns them back into a memset.
        __m128i* c = reinterpret_cast<__m128i*>(coefficients);
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(c, zero);
        _mm_storeu_si128(c + 1, zero);
        _mm_storeu_si128(c + 2, zero);
        _mm_storeu_si128(c + 3, zero);
        _mm_storeu_si128(c + 4, zero);
        _mm_storeu_si128(c + 5, zero);
        _mm_storeu_si128(c + 6, zero);
        _mm_storeu_si128(c + 7, zero);
    }
#else
    std::memset(coefficients, 0, 64 * sizeof(int16_t));
#endif

    // Codes with their value bits come from one look-up of kLookupBits bits; longer ones (at most
    // 16 bits of code and 16 of value) from the search, with at least 32 bits at hand.
    if (bits.available() < 32)
        bits.refill();
    int32_t entry = m_dcTables[component.dc].lookup[bits.peek(kLookupBits)];
    if (__builtin_expect(entry != 0, 1)) {
        bits.consume(entry & 31);
        component.prediction = (int16_t)(component.prediction + (entry >> 16));
        coefficients[0] = component.prediction;
    } else {
        int t = decodeSymbol(bits, m_dcTables[component.dc]);
        if (t > 0) {
            // Categories above 16 exist only in corrupt tables; they read no more than 16 bits.
            int16_t dc = (int16_t)(component.prediction + receiveExtend(bits, t < 16 ? t : 16));
            component.prediction = dc;
            coefficients[0] = dc;
        } else if (t == 0) {
            coefficients[0] = component.prediction;
        }
    }

    const int32_t* lookup = m_acTables[component.ac].lookup;
    int k = 1;
    for (;;) {
        if (bits.available() < kLookupBits)
            bits.refill();
        entry = lookup[bits.peek(kLookupBits)];
        if (__builtin_expect(entry == 0, 0)) {
            k = readLongCode(bits, m_acTables[component.ac], k, coefficients);
            if (k > 63)
                break;
            continue;
        }
        k += (entry >> 9) & 127;
        if (k > 63) {
            // The end of the block, or a run past it: its value bits are not read.
            bits.consume((entry >> 5) & 15);
            break;
        }
        bits.consume(entry & 31);
        coefficients[natural.of[k]] = (int16_t)(entry >> 16);
        if (++k > 63)
            break;
    }
    // The block ends at 1 + kEndSteps or kSearchEnd + 1 only when its first code ends it; a
    // coefficient set leaves k at 2 or more, so the block ends at most 16 past 63 or further on
    // than those two.
    return k != 1 + kEndSteps && k != kSearchEnd + 1;
}

void JPEGDecoder::readMcu(BitReader& reader, int blocks, int16_t (*coefficients)[64], bool* anyAC)
{
    // A local copy keeps the reader in registers; it is handed back once the MCU is read.
    BitReader bits = reader;
    for (int b = 0; b < blocks + 2; ++b) {
        Component& component = m_components[b < blocks ? 0 : b - blocks + 1];
        anyAC[b] = readBlock(bits, component, coefficients[b]);
    }
    reader = bits;
}

void JPEGDecoder::transformBlock(const int16_t* coefficients, bool anyAC, int table, uint8_t* samples) const
{
    const float* quant = m_quant[table];
    if (!anyAC) {
        // The full transform of a lone DC term gives that product in every output.
        uint32_t d = ((uint32_t)truncate((float)coefficients[0] * quant[0]) + 4) >> 3;
        std::memset(samples, m_clip[128 + (d & 1023)], 64);
        return;
    }

#if ORVANE_JPEG_AVX2
    if (JPEGVector::level >= 2) {
        JPEGAvx2::inverseTransform(coefficients, quant, samples);
        return;
    }
#endif
#if defined(__SSE2__)
    if (JPEGVector::level >= 1) {
        transformBlockVector(coefficients, quant, samples);
        return;
    }
#endif
    // One value at a time: each value goes through the vector forms' operations in their order.
    // Columns first, as there; a column without AC terms gives its DC product in every row,
    // which is what the transform gives it (up to the sign of a zero, which truncation drops).
    float block[64];
    for (int i = 0; i < 64; ++i)
        block[i] = (float)coefficients[i] * quant[i];
    // Columns that hold any coefficient at all: the others transform to zeros.
    unsigned used = 0;
    for (int c = 0; c < 8; ++c) {
        const int ac = coefficients[8 + c] | coefficients[16 + c] | coefficients[24 + c] | coefficients[32 + c] |
                       coefficients[40 + c] | coefficients[48 + c] | coefficients[56 + c];
        if (ac | coefficients[c])
            used |= 1u << c;
        if (!ac) {
            for (int i = 1; i < 8; ++i)
                block[8 * i + c] = block[c];
            continue;
        }
        float d[8];
        for (int i = 0; i < 8; ++i)
            d[i] = block[8 * i + c];
        JPEGTransforms::inverseDct<float>(d);
        for (int i = 0; i < 8; ++i)
            block[8 * i + c] = d[i];
    }
    // Rows: when only column 0 is used, each row is its first value and zeros, which the
    // transform turns into that value everywhere.
    if (used <= 1) {
        for (int r = 0; r < 8; ++r)
            for (int c = 1; c < 8; ++c)
                block[8 * r + c] = block[8 * r];
    } else {
        for (int r = 0; r < 8; ++r)
            JPEGTransforms::inverseDct<float>(block + 8 * r);
    }
    // The range-limit read of ((x + 4) >> 3) & 1023, computed: the signed 10-bit value plus 128,
    // clamped to 0..255.
    for (int i = 0; i < 64; ++i) {
        const uint32_t d = ((uint32_t)truncate(block[i]) + 4) >> 3;
        const int v = ((int32_t)(d << 22) >> 22) + 128;
        samples[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

#if defined(__SSE2__)
void JPEGDecoder::transformBlockVector(const int16_t* coefficients, const float* quant, uint8_t* samples) const
{
    F4 rows[8][2];
    for (int r = 0; r < 8; ++r) {
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 8 * r));
        __m128 low = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16));
        __m128 high = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16));
        rows[r][0] = low * JPEGVector::load(quant + 8 * r);
        rows[r][1] = high * JPEGVector::load(quant + 8 * r + 4);
    }
    // Columns first: with rows as vectors the butterfly across them transforms every column.
    JPEGTransforms::eachColumn(rows, JPEGTransforms::inverseDct<F4>);
    JPEGVector::transpose(rows);
    JPEGTransforms::eachColumn(rows, JPEGTransforms::inverseDct<F4>);
    JPEGVector::transpose(rows);
    // The range-limit read of ((x + 4) >> 3) & 1023 is the signed 10-bit value plus 128,
    // clamped to 0..255: sign-extend and let the saturating packs clamp.
    const __m128i four = _mm_set1_epi32(4), bias = _mm_set1_epi32(128);
    for (int r = 0; r < 8; ++r) {
        __m128i a = _mm_add_epi32(_mm_cvttps_epi32(rows[r][0]), four);
        __m128i b = _mm_add_epi32(_mm_cvttps_epi32(rows[r][1]), four);
        a = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 19), 22), bias);
        b = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(b, 19), 22), bias);
        __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + 8 * r), packed);
    }
}
#endif

// Y, Cb, Cr planes of rows x n samples (n a multiple of 8) to words, output rows stride words
// apart. The SSE2 form computes the colour
// tables' double-precision terms themselves, lane by lane, so it gives the tables' values; the
// saturating packs clamp like the range-limit table over the range the sums can take.
void JPEGDecoder::convertRows(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int rows, int n,
                              uint32_t* out, int stride) const
{
#if ORVANE_JPEG_AVX2
    if (JPEGVector::level >= 2) {
        JPEGAvx2::convertRows(y, cb, cr, rows, n, out, stride);
        return;
    }
#endif
#if defined(__SSE2__)
    if (JPEGVector::level >= 1) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bias = _mm_set1_epi32(128);
        const __m128d kR = _mm_set1_pd(1.402), kB = _mm_set1_pd(1.772);
        const __m128d kGb = _mm_set1_pd(-0.34414), kGr = _mm_set1_pd(0.71414);
        auto widen = [&](const uint8_t* p) {
            uint32_t four;
            std::memcpy(&four, p, 4);
            return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)four), zero), zero);
        };
        for (int row = 0; row < rows; ++row, y += n, cb += n, cr += n, out += stride)
            for (int i = 0; i < n; i += 4) {
                __m128i yv = widen(y + i);
                __m128i cbv = _mm_sub_epi32(widen(cb + i), bias);
                __m128i crv = _mm_sub_epi32(widen(cr + i), bias);
                __m128d cbLow = _mm_cvtepi32_pd(cbv), cbHigh = _mm_cvtepi32_pd(_mm_srli_si128(cbv, 8));
                __m128d crLow = _mm_cvtepi32_pd(crv), crHigh = _mm_cvtepi32_pd(_mm_srli_si128(crv, 8));
                __m128i r = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(kR, crLow)),
                                               _mm_cvttpd_epi32(_mm_mul_pd(kR, crHigh)));
                __m128i b = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(kB, cbLow)),
                                               _mm_cvttpd_epi32(_mm_mul_pd(kB, cbHigh)));
                __m128i g = _mm_unpacklo_epi64(
                    _mm_cvttpd_epi32(_mm_sub_pd(_mm_mul_pd(kGb, cbLow), _mm_mul_pd(kGr, crLow))),
                    _mm_cvttpd_epi32(_mm_sub_pd(_mm_mul_pd(kGb, cbHigh), _mm_mul_pd(kGr, crHigh))));
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(out + i),
                    JPEGVector::packPixels(_mm_add_epi32(yv, b), _mm_add_epi32(yv, g), _mm_add_epi32(yv, r)));
            }
        return;
    }
#endif
    const double* gFromCb = m_green->fromCb;
    const double* gFromCr = m_green->fromCr;
    for (int row = 0; row < rows; ++row, y += n, cb += n, cr += n, out += stride)
        for (int i = 0; i < n; ++i) {
            int yValue = y[i], cbValue = cb[i], crValue = cr[i];
            const int g = (int)(gFromCb[cbValue] - gFromCr[crValue]);
            out[i] = (uint32_t)m_clip[yValue + m_crToR[crValue]] << 16 | (uint32_t)m_clip[yValue + g] << 8 |
                     m_clip[yValue + m_cbToB[cbValue]];
        }
}

void JPEGDecoder::convertSubsampled(const uint8_t (*luma)[64], const uint8_t* cb, const uint8_t* cr, int h, int v,
                                    uint32_t* out, int stride) const
{
    // The MCU as planes of mcuWidth x mcuHeight samples, each chroma sample repeated over the
    // pixels it covers.
    const int mcuWidth = 8 * h, mcuHeight = 8 * v, shiftX = h - 1, shiftY = v - 1;
    alignas(16) uint8_t yPlane[256], cbPlane[256], crPlane[256];
    for (int i = 0; i < mcuHeight; ++i) {
        uint8_t* yLine = yPlane + i * mcuWidth;
        for (int b = 0; b < h; ++b)
            std::memcpy(yLine + 8 * b, luma[(i >> 3) * h + b] + (i & 7) * 8, 8);
        const uint8_t* cbLine = cb + (i >> shiftY) * 8;
        const uint8_t* crLine = cr + (i >> shiftY) * 8;
        for (int j = 0; j < mcuWidth; ++j) {
            cbPlane[i * mcuWidth + j] = cbLine[j >> shiftX];
            crPlane[i * mcuWidth + j] = crLine[j >> shiftX];
        }
    }
    convertRows(yPlane, cbPlane, crPlane, mcuHeight, mcuWidth, out, stride);
}

void JPEGDecoder::decodeImage(const uint8_t* data, int size, Array<int>& out)
{
    out.setSize(m_width * m_height);
    BitReader bits(data, size);
    bits.start();
    for (auto& c : m_components)
        c.prediction = 0;

    const int h = m_components[0].h, v = m_components[0].v;
    const int mcuWidth = 8 * h, mcuHeight = 8 * v;
    const int blocks = h * v;
    const long long total = (long long)(m_paddedWidth / mcuWidth) * (m_paddedHeight / mcuHeight);
    long long done = 0;
    alignas(16) uint8_t luma[4][64], cb[64], cr[64];
    alignas(16) int16_t coefficients[6][64];
    bool anyAC[6];
    uint32_t* image = reinterpret_cast<uint32_t*>(m_image.data());
    uint32_t* picture = reinterpret_cast<uint32_t*>(out.data());
    const float* quant[3] = {m_quant[m_components[0].quant], m_quant[m_components[1].quant],
                             m_quant[m_components[2].quant]};

    for (int my = 0; my < m_paddedHeight; my += mcuHeight) {
        for (int mx = 0; mx < m_paddedWidth; mx += mcuWidth) {
            // All blocks are read before any is transformed: the transform's wide loads then find
            // the coefficients' narrow stores done.
            readMcu(bits, blocks, coefficients, anyAC);
            // MCUs inside the picture go straight to the output; those reaching into the padding
            // go to the image buffer, and their part inside the picture is copied out.
            const bool inside = mx + mcuWidth <= m_width && my + mcuHeight <= m_height;
            uint32_t* out = inside ? picture + (long)my * m_width + mx : image + (long)my * m_paddedWidth + mx;
            const int stride = inside ? m_width : m_paddedWidth;
#if ORVANE_JPEG_AVX2
            if (blocks == 1 && JPEGVector::level >= 2) {
                JPEGAvx2::inverseTransformMcu(coefficients, anyAC, quant, out, stride);
            } else
#endif
            {
                for (int b = 0; b < blocks; ++b)
                    transformBlock(coefficients[b], anyAC[b], m_components[0].quant, luma[b]);
                transformBlock(coefficients[blocks], anyAC[blocks], m_components[1].quant, cb);
                transformBlock(coefficients[blocks + 1], anyAC[blocks + 1], m_components[2].quant, cr);
                if (blocks == 1)
                    convertRows(luma[0], cb, cr, 8, 8, out, stride);
                else
                    convertSubsampled(luma, cb, cr, h, v, out, stride);
            }
            if (!inside && mx < m_width && my < m_height) {
                const int rows = my + mcuHeight <= m_height ? mcuHeight : m_height - my;
                const int columns = mx + mcuWidth <= m_width ? mcuWidth : m_width - mx;
                for (int i = 0; i < rows; ++i)
                    std::memcpy(picture + (long)(my + i) * m_width + mx, out + (long)i * stride,
                                sizeof(uint32_t) * (size_t)columns);
            }

            ++done;
            if (m_restartInterval && done % m_restartInterval == 0 && done < total) {
                bits.restart();
                for (auto& c : m_components)
                    c.prediction = 0;
            }
        }
    }
}
