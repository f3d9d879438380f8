// Conversions of device-independent bitmaps and YUY2 to and from pictures.
#include "ImageOps.h"

#include "ImageOpsPixels.h"

#include <cstdint>

namespace ImageOps {

namespace {

using detail::clampByte;
using detail::word;

// ITU-R BT.601 studio range (Y 16..235, Cb and Cr 16..240) in 16.16 fixed point.
const int kHalf = 1 << 15;

// For channels of 0 to 255 the result stays within 16 to 235, so callers store it in a byte
// without clamping; kHalf makes the shift round to nearest.
inline int lumaOf(int r, int g, int b)
{
    return (16829 * r + 33039 * g + 6416 * b + (16 << 16) + kHalf) >> 16;
}

// From the sums of two pixels' channels, so the pair's chroma is that of their mean.
inline int blueDifferenceOf(int r2, int g2, int b2)
{
    // The shift is 17 and the rounding term 1 << 16 because the inputs are sums of two pixels. The
    // three factors add up to 0, so any grey gives exactly 128. Negative sums rely on the right
    // shift keeping the sign.
    return 128 + ((-9714 * r2 - 19070 * g2 + 28784 * b2 + (1 << 16)) >> 17);
}

inline int redDifferenceOf(int r2, int g2, int b2)
{
    return 128 + ((28784 * r2 - 24103 * g2 - 4681 * b2 + (1 << 16)) >> 17);
}

inline int rgbOf(int y, int cb, int cr)
{
    // Bytes from outside may exceed the studio range, hence the clamping: y = 255 with neutral
    // chroma comes to 278 before it, while y = 235 gives exactly 255.
    int c = 76309 * (y - 16), d = cb - 128, e = cr - 128;
    return word(clampByte((c + 104597 * e + kHalf) >> 16), clampByte((c - 25675 * d - 53279 * e + kHalf) >> 16),
                clampByte((c + 132201 * d + kHalf) >> 16));
}

// Bytes per row of a bitmap: rows end on a 4-byte boundary.
inline long long paddedRow(int width, int bitCount)
{
    // Five pixels of 24 bits are 120 bits, so (120 + 31) / 32 = 4 words or 16 bytes. At 16 bits an
    // odd width rounds up to a whole YUY2 pair: 3 pixels take 8 bytes.
    return ((long long)width * bitCount + 31) / 32 * 4;
}

inline bool holds(const unsigned char* data, int size, int width, int height, int bitCount)
{
    // Surplus bytes are accepted; the converters index rows without further checks, so this test
    // must come before their loops.
    return data && width > 0 && height > 0 && size >= 0 && paddedRow(width, bitCount) * height <= size;
}

inline int readWord16(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

} // namespace

bool fromYUY2(const unsigned char* data, int size, int* pixels, int width, int height)
{
    if (!pixels || !holds(data, size, width, height, 16))
        return false;
    const long long stride = paddedRow(width, 16);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = data + stride * (height - 1 - y);
        int* out = pixels + (long)y * width;
        for (int x = 0; x < width; ++x) {
            // Two pixels share one chroma pair and differ only in luma: x = 5 uses the group at
            // byte 8, with luma at byte 10 and chroma at 9 and 11.
            const unsigned char* pair = row + 4 * (x / 2);
            out[x] = rgbOf(pair[x & 1 ? 2 : 0], pair[1], pair[3]);
        }
    }
    return true;
}

void toYUY2(const int* pixels, int width, int height, ByteArray& out)
{
    out.setSize(0);
    if (!pixels || width <= 0 || height <= 0)
        return;
    const long long stride = paddedRow(width, 16);
    out.setSize((int)(stride * height));
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out.data());
    for (int y = 0; y < height; ++y) {
        const int* in = pixels + (long)y * width;
        unsigned char* row = bytes + stride * (height - 1 - y);
        for (int x = 0; x < width; x += 2, row += 4) {
            // An odd last pixel stands for both halves of its pair.
            uint32_t p = (uint32_t)in[x], q = x + 1 < width ? (uint32_t)in[x + 1] : p;
            int r0 = (p >> 16) & 255, g0 = (p >> 8) & 255, b0 = p & 255;
            int r1 = (q >> 16) & 255, g1 = (q >> 8) & 255, b1 = q & 255;
            // Chroma takes the plain channel sums, since halving them first would lose a bit; the
            // difference functions divide by two in their shift.
            row[0] = (unsigned char)lumaOf(r0, g0, b0);
            row[1] = (unsigned char)blueDifferenceOf(r0 + r1, g0 + g1, b0 + b1);
            row[2] = (unsigned char)lumaOf(r1, g1, b1);
            row[3] = (unsigned char)redDifferenceOf(r0 + r1, g0 + g1, b0 + b1);
        }
    }
}

bool fromDIB(const unsigned char* bits, int size, int bitCount, uint32_t compression, int* pixels, int width,
             int height)
{
    if (bitCount == 16 && compression == kDibYuy2)
        return fromYUY2(bits, size, pixels, width, height);
    // Bit fields have no meaning for 24 bits, so that pair is refused. The masks themselves are
    // not passed in, so the caller has to compare them beforehand.
    const bool rgb = compression == kDibRgb || (compression == kDibBitfields && bitCount != 24);
    if (!rgb || (bitCount != 16 && bitCount != 24 && bitCount != 32) || !pixels ||
        !holds(bits, size, width, height, bitCount))
        return false;
    const long long stride = paddedRow(width, bitCount);
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = bits + stride * (height - 1 - y);
        int* out = pixels + (long)y * width;
        for (int x = 0; x < width; ++x) {
            if (bitCount == 16) {
                // Repeating the top bits into the low ones maps full scale to 255.
                int v = readWord16(p + 2 * x), r = v >> 11, g = (v >> 5) & 63, b = v & 31;
                // Red 31 gives 248 | 7 = 255 and red 16 gives 128 | 4 = 132; a plain shift would
                // stop at 248.
                out[x] = word(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2);
            } else if (bitCount == 24) {
                const unsigned char* q = p + 3 * x;
                out[x] = word(q[2], q[1], q[0]);
            } else {
                const unsigned char* q = p + 4 * x;
                // Only this format carries a top byte over; the others leave it 0. The shift is
                // done unsigned because a byte of 128 or more would reach the sign bit of an int.
                out[x] = (int)((uint32_t)q[3] << 24 | (uint32_t)word(q[2], q[1], q[0]));
            }
        }
    }
    return true;
}

} // namespace ImageOps
