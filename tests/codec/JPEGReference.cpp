/*
 * Turns packed RGB pixels into a JPEG scan and back, one 8x8 block per colour component at a time.
 * encode sends blocks through colour conversion, fdct1 on rows then columns, quantisation and
 * run/size Huffman symbols, which Writer packs into bytes. decode runs the reverse path with
 * Reader, idct1 and a clamp table. Tables come from JPEGTables and the scale argument, not from
 * the stream, so both sides need the same scale. DC predictions carry over between blocks, so
 * blocks go left to right, top to bottom, Y before Cb before Cr.
 */
#include "JPEGReference.h"

#include "codec/JPEGTables.h"

#include <cmath>

using namespace JPEGTables;

namespace JPEGReference {

namespace {

// Indexed by symbol. A length of 0 marks a symbol without a code, for which Writer::bits writes
// nothing.
struct Codes {
    int code[256] = {};
    int length[256] = {};
};

// Codes of one length are consecutive, and a step to the next length appends a zero bit. With two
// 2-bit codes, 00 and 01, the counter stands at 2 and the first 3-bit code is 100.
Codes buildCodes(const HuffmanDefinition& definition)
{
    Codes c;
    int code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < definition.counts[l - 1]; ++i, ++k) {
            c.code[definition.symbols[k]] = code++;
            c.length[definition.symbols[k]] = l;
        }
        code <<= 1;
    }
    return c;
}

// Works in place, so all eight inputs are read before the first store. The outputs still carry the
// aan scale factors, which the divisors in encode remove.
void fdct1(float* d, int stride)
{
    float d0 = d[0], d1 = d[stride], d2 = d[2 * stride], d3 = d[3 * stride], d4 = d[4 * stride],
          d5 = d[5 * stride], d6 = d[6 * stride], d7 = d[7 * stride];
    float t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6, t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4,
          t4 = d3 - d4;
    float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[0] = t10 + t11;
    d[4 * stride] = t10 - t11;
    float z1 = (t12 + t13) * 0.707106781f;
    d[2 * stride] = t13 + z1;
    d[6 * stride] = t13 - z1;
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    float z5 = (t10 - t12) * 0.382683433f;
    float z2 = 0.541196100f * t10 + z5;
    float z4 = 1.306562965f * t12 + z5;
    float z3 = t11 * 0.707106781f;
    float z11 = t7 + z3, z13 = t7 - z3;
    d[5 * stride] = z13 + z2;
    d[3 * stride] = z13 - z2;
    d[1 * stride] = z11 + z4;
    d[7 * stride] = z11 - z4;
}

// position is the bit to fill next, from 7 (high) down to 0, so bytes fill from the top.
struct Writer {
    std::vector<uint8_t> out;
    int byte = 0, position = 7;
    void bit(int b)
    {
        byte |= b << position;
        if (--position < 0) {
            out.push_back((uint8_t)byte);
            // A zero after a data byte of 0xFF keeps a reader from taking it for a marker.
            if (byte == 0xFF)
                out.push_back(0);
            byte = 0;
            position = 7;
        }
    }
    void bits(int value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
};

// The number of bits in the magnitude, 0 for zero: 94 is 1011110, so both 94 and -94 give 7.
int category(int v)
{
    int a = v < 0 ? -v : v, c = 0;
    while (a) {
        ++c;
        a >>= 1;
    }
    return c;
}

} // namespace

std::vector<uint8_t> encode(const int* pixels, int w, int h, int scale)
{
    static const Codes codes[4] = {buildCodes(luminanceDC), buildCodes(luminanceAC),
                                   buildCodes(chrominanceDC), buildCodes(chrominanceAC)};
    // One multiplier per coefficient both quantises and undoes the transform's scaling; the 8 is
    // the gain of the two passes together. A flat block of -47 has a DC sum of -3008, and with a
    // quantiser of 4 that becomes -3008 / 32 = -94.
    float divisors[2][64];
    for (int k = 0; k < 64; ++k) {
        double f = aan[k / 8] * aan[k % 8] * 8.0;
        divisors[0][k] = (float)(1.0 / (f * scaledQuant(luminanceQuant[k], scale)));
        divisors[1][k] = (float)(1.0 / (f * scaledQuant(chrominanceQuant[k], scale)));
    }
    Writer writer;
    int predictions[3] = {0, 0, 0};
    int pw = (w + 7) / 8 * 8, ph = (h + 7) / 8 * 8;
    for (int y = 0; y < ph; y += 8) {
        for (int x = 0; x < pw; x += 8) {
            float blocks[3][64];
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    // Past the right or bottom edge the last column or row is repeated, so partial
                    // blocks never read outside the picture.
                    int px = x + i < w ? x + i : w - 1, py = y + j < h ? y + j : h - 1;
                    unsigned p = (unsigned)pixels[py * w + px];
                    int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                    // The weights sum to 65536, so luminance stays in 0..255 and fits a signed
                    // char once 128 is taken off.
                    blocks[0][j * 8 + i] =
                        (float)(signed char)(((r * 19595 + g * 38470 + b * 7471) >> 16) - 128);
                    // Chroma is already centred on zero. The shift rounds down: RGB 200, 30, 40
                    // gives -23.7, stored as -24.
                    blocks[1][j * 8 + i] = (float)(signed char)((r * -11058 + g * -21708 + b * 32768) >> 16);
                    blocks[2][j * 8 + i] = (float)(signed char)((r * 32768 + g * -27438 + b * -5328) >> 16);
                }
            }
            for (int c = 0; c < 3; ++c) {
                float* F = blocks[c];
                for (int r = 0; r < 8; ++r)
                    fdct1(F + 8 * r, 1);
                for (int col = 0; col < 8; ++col)
                    fdct1(F + col, 8);
                int table = c == 0 ? 0 : 1;
                int zz[64];
                // The offset makes the value positive before the cast truncates it, so rounding is
                // to nearest with halves going up: -2.5 becomes -2 and -2.6 becomes -3. A plain
                // cast would pull negatives towards zero.
                for (int k = 0; k < 64; ++k)
                    zz[zigzagOf[k]] = (int)(int16_t)((int)(F[k] * divisors[table][k] + 16384.5) - 16384);
                const Codes& dc = codes[2 * table];
                const Codes& ac = codes[2 * table + 1];
                int diff = zz[0] - predictions[c];
                predictions[c] = zz[0];
                if (diff == 0) {
                    writer.bits(dc.code[0], dc.length[0]);
                } else {
                    int s = category(diff);
                    writer.bits(dc.code[s], dc.length[s]);
                    // A negative value is sent as value + 2^s - 1, whose top bit is 0: -94 in 7
                    // bits is 33, 0100001. Reader::receiveExtend reverses this.
                    writer.bits(diff > 0 ? diff : diff + (1 << s) - 1, s);
                }
                // e is the last nonzero AC position; zeros after it are covered by the
                // end-of-block code.
                int e = 0;
                for (int k = 1; k < 64; ++k)
                    if (zz[k])
                        e = k;
                if (e == 0) {
                    writer.bits(ac.code[0], ac.length[0]);
                    continue;
                }
                int zeros = 0;
                for (int k = 1; k <= e; ++k) {
                    if (!zz[k]) {
                        ++zeros;
                        continue;
                    }
                    // A symbol's run field holds at most 15, so longer runs first spend 0xF0 codes
                    // of 16 zeros each: a run of 35 takes two and leaves 3.
                    while (zeros >= 16) {
                        writer.bits(ac.code[0xF0], ac.length[0xF0]);
                        zeros -= 16;
                    }
                    int s = category(zz[k]);
                    // Run in the high four bits, size in the low four: three zeros and then -5 is
                    // symbol 0x33 followed by 010.
                    writer.bits(ac.code[zeros * 16 + s], ac.length[zeros * 16 + s]);
                    writer.bits(zz[k] > 0 ? zz[k] : zz[k] + (1 << s) - 1, s);
                    zeros = 0;
                }
                // A block that reaches position 63 ends by itself; an end code here would be read
                // as part of the next block.
                if (e != 63)
                    writer.bits(ac.code[0], ac.length[0]);
            }
        }
    }
    // Fills the open byte with ones. The count is fixed before the loop, so on a byte boundary,
    // where position is 7, a whole 0xFF is written and stuffed.
    for (int n = writer.position + 1; n > 0; --n)
        writer.bit(1);
    // The end marker bypasses Writer, which would stuff a zero after the 0xFF.
    writer.out.push_back(0xFF);
    writer.out.push_back(0xD9);
    return writer.out;
}

namespace {

// For each code length, the range of codes in use and their symbols in code order.
struct Table {
    int first[17], last[17];
    int symbols[17][256];
};

Table buildTable(const HuffmanDefinition& definition)
{
    Table t;
    int code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
        int n = definition.counts[l - 1];
        if (n == 0) {
            // An empty range: no code is both at least 0xFFFF and at most 0, so this length never
            // matches.
            t.first[l] = 0xFFFF;
            t.last[l] = 0;
        } else {
            t.first[l] = code;
            for (int i = 0; i < n; ++i)
                t.symbols[l][i] = definition.symbols[k++];
            code += n;
            t.last[l] = code - 1;
        }
        code <<= 1;
    }
    return t;
}

// Holds 32 bits in previous and current, with count (0 to 15) bits of previous already used. Past
// the end of the data, bytes read as 0xFF.
struct Reader {
    const uint8_t* data;
    int size, pos = 0;
    unsigned previous = 0, current = 0;
    int count = 0;
    int byteAt(int i) const { return i < size ? data[i] : 0xFF; }
    // Used just for the first four bytes. After an 0xFF it also steps over the following byte, and
    // pos stops at size.
    int startByte()
    {
        int b = byteAt(pos);
        pos = pos + 1 < size ? pos + 1 : size;
        if (b == 0xFF)
            pos = pos + 1 < size ? pos + 1 : size;
        return b;
    }
    // A stuffed pair is consumed as one 0xFF. At any other 0xFF, or at the end, pos stays put, so
    // further calls keep giving ones.
    int next()
    {
        int b = byteAt(pos);
        if (b != 0xFF) {
            ++pos;
            return b;
        }
        if (byteAt(pos + 1) == 0 && pos + 1 < size)
            pos += 2;
        return 0xFF;
    }
    void start()
    {
        int b0 = startByte(), b1 = startByte(), b2 = startByte(), b3 = startByte();
        previous = (unsigned)(b0 << 8 | b1);
        current = (unsigned)(b2 << 8 | b3);
        count = 0;
    }
    // Passes over the two bytes of the RSTn marker and starts again.
    void restart()
    {
        // pos has to be on the marker's 0xFF, where next() stays when it meets one. Padding bits
        // still held are dropped by the reload.
        pos = pos + 2 < size ? pos + 2 : size;
        start();
    }
    // The next 16 bits, without consuming them: with count 3, the low 13 bits of previous and then
    // the top 3 of current.
    unsigned window() const { return ((previous << 16 | current) >> (16 - count)) & 0xFFFF; }
    // n must not exceed 16, because one call refills at most once.
    void consume(int n)
    {
        count += n;
        if (count >= 16) {
            count -= 16;
            previous = current;
            int hi = next();
            int lo = next();
            current = (unsigned)(hi << 8 | lo);
        }
    }
    // n must be at least 1. A leading 0 bit means negative: 0100001 is 33, below 64, so it becomes
    // 33 + 1 - 128 = -94.
    int receiveExtend(int n)
    {
        int v = (int)(window() >> (16 - n));
        if (v < (1 << (n - 1)))
            v += 1 - (1 << n);
        consume(n);
        return v;
    }
    // Tries the shortest length first. When nothing matches it returns -1 and consumes no bits.
    int decode(const Table& t)
    {
        unsigned w = window();
        for (int l = 1; l <= 16; ++l) {
            int code = (int)(w >> (16 - l));
            if (t.first[l] <= code && code <= t.last[l]) {
                consume(l);
                return t.symbols[l][code - t.first[l]];
            }
        }
        return -1;
    }
};

// Expects inputs already multiplied by the aan factors. Two passes leave the result 8 times too
// large, which decode's final shift removes.
void idct1(float* in, float* out, int stride)
{
    float t0 = in[0], t1 = in[2 * stride], t2 = in[4 * stride], t3 = in[6 * stride];
    float t10 = t0 + t2, t11 = t0 - t2, t13 = t1 + t3, t12 = (t1 - t3) * 1.414213562f - t13;
    t0 = t10 + t13;
    t3 = t10 - t13;
    t1 = t11 + t12;
    t2 = t11 - t12;
    float t4 = in[stride], t5 = in[3 * stride], t6 = in[5 * stride], t7 = in[7 * stride];
    float z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
    t7 = z11 + z13;
    t11 = (z11 - z13) * 1.414213562f;
    float z5 = (z10 + z12) * 1.847759065f;
    t10 = z12 * 1.082392200f - z5;
    t12 = z10 * -2.613125930f + z5;
    t6 = t12 - t7;
    t5 = t11 - t6;
    t4 = t10 + t5;
    out[0] = t0 + t7;
    out[7 * stride] = t0 - t7;
    out[1 * stride] = t1 + t6;
    out[6 * stride] = t1 - t6;
    out[2 * stride] = t2 + t5;
    out[5 * stride] = t2 - t5;
    out[4 * stride] = t3 + t4;
    out[3 * stride] = t3 - t4;
}

} // namespace

std::vector<int> decode(const uint8_t* data, int size, int scale, int w, int h, int restartInterval)
{
    static const Table tables[4] = {buildTable(luminanceDC), buildTable(luminanceAC),
                                    buildTable(chrominanceDC), buildTable(chrominanceAC)};
    // Clamps by lookup, reached through clip so that indices down to -256 are valid. The upper
    // half serves sample values wrapped to 10 bits: large positives give 255, large negatives 0,
    // and the last 128 entries give 0..127 for small negatives.
    static uint8_t range[1408];
    for (int i = 0; i < 1408; ++i) {
        int offset = i - 256;
        range[i] = offset < 0      ? 0
                   : offset < 256  ? offset
                   : offset < 640  ? 255
                   : offset < 1024 ? 0
                                   : offset - 1024;
    }
    const uint8_t* clip = range + 256;
    float quant[2][64];
    for (int k = 0; k < 64; ++k) {
        float f = (float)(aan[k / 8] * aan[k % 8]);
        quant[0][k] = f * scaledQuant(luminanceQuant[k], scale);
        quant[1][k] = f * scaledQuant(chrominanceQuant[k], scale);
    }
    int pw = (w + 7) / 8 * 8, ph = (h + 7) / 8 * 8;
    std::vector<int> image((size_t)pw * ph);
    Reader reader{data, size};
    reader.start();
    int predictions[3] = {0, 0, 0};
    int mcus = 0;
    for (int y = 0; y < ph; y += 8) {
        for (int x = 0; x < pw; x += 8) {
            int samples[3][64];
            for (int c = 0; c < 3; ++c) {
                int table = c == 0 ? 0 : 1;
                int coef[64] = {};
                int t = reader.decode(tables[2 * table]);
                // Without a matching code (t < 0) the DC stays zero and the prediction is
                // unchanged.
                if (t > 0) {
                    predictions[c] = (int16_t)(predictions[c] + reader.receiveExtend(t));
                    coef[0] = predictions[c];
                } else if (t == 0) {
                    coef[0] = predictions[c];
                }
                for (int k = 1; k <= 63;) {
                    int s = reader.decode(tables[2 * table + 1]);
                    // No bits were consumed, so the same failure repeats until k passes 63; the
                    // step is what ends the loop.
                    if (s < 0) {
                        ++k;
                        continue;
                    }
                    if (s & 15) {
                        k += s >> 4;
                        // A run can lead past the block, so this check must come before naturalOf
                        // is indexed.
                        if (k > 63)
                            break;
                        coef[naturalOf[k]] = reader.receiveExtend(s & 15);
                        ++k;
                    } else if (s == 0) {
                        break;
                    } else if (s == 0xF0) {
                        k += 16;
                    }
                }
                float in[64], mid[64], out[64];
                for (int k = 0; k < 64; ++k)
                    in[k] = (float)coef[k] * quant[table][k];
                for (int col = 0; col < 8; ++col) {
                    bool zeroAC = true;
                    for (int r = 1; r < 8; ++r)
                        zeroAC = zeroAC && coef[8 * r + col] == 0;
                    // With just the top coefficient set, the transform gives that value in all
                    // eight rows, so it is copied.
                    if (zeroAC) {
                        for (int r = 0; r < 8; ++r)
                            mid[8 * r + col] = in[col];
                    } else {
                        idct1(in + col, mid + col, 8);
                    }
                }
                for (int r = 0; r < 8; ++r)
                    idct1(mid + 8 * r, out + 8 * r, 1);
                // Rounds while dividing by 8, then wraps to 10 bits. An output of -8 gives -1,
                // wrapped to 1023, and clip[1151] is 127, one below the mid level 128.
                for (int k = 0; k < 64; ++k)
                    samples[c][k] = clip[128 + ((((int)out[k]) + 4) >> 3 & 1023)];
            }
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    int Y = samples[0][8 * j + i], cb = samples[1][8 * j + i], cr = samples[2][8 * j + i];
                    // Chroma offsets are truncated towards zero, and the sums stay within clip:
                    // the blue index runs from -226 to 480.
                    int b = clip[Y + (int)(1.772 * (cb - 128))];
                    int g = clip[Y + (int)(-0.34414 * (cb - 128) - 0.71414 * (cr - 128))];
                    int r = clip[Y + (int)(1.402 * (cr - 128))];
                    image[(size_t)(y + j) * pw + x + i] = r << 16 | g << 8 | b;
                }
            }
            ++mcus;
            // No restart follows the last MCU: four MCUs at interval 3 restart once. The encoder
            // side of an interval counts DC from zero, so the predictions are cleared as well.
            if (restartInterval > 0 && mcus % restartInterval == 0 && mcus < (pw / 8) * (ph / 8)) {
                reader.restart();
                predictions[0] = predictions[1] = predictions[2] = 0;
            }
        }
    }
    // Drops the padding columns and rows that filled up the last blocks.
    std::vector<int> out((size_t)w * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out[(size_t)j * w + i] = image[(size_t)j * pw + i];
    return out;
}

} // namespace JPEGReference
