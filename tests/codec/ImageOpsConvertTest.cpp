/*
 * Holds fromDIB, fromYUY2 and toYUY2 to answers worked out apart from them: pictures listed by a
 * script, bytes written by hand, and BT.601 in floating point. Pictures are ints with red, green
 * and blue in the lower three bytes, top row first, while bitmap bytes run bottom row first. The
 * helpers unpack header fields and channels, and worstChannel gives the largest difference, which
 * the tests hold to a tolerance because integer conversion rounds.
 */
#include "codec/ImageOps.h"

#include "../base/TemporaryDirectory.h"
#include "../base/TestTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

int channel(int word, int shift)
{
    return (word >> shift) & 255;
}

// The largest difference of one colour channel between two pictures.
int worstChannel(const std::vector<int>& a, const std::vector<int>& b)
{
    // Extra pixels of the longer vector go unseen, so sizes must be checked elsewhere. Shifts 0, 8
    // and 16 leave out the top byte, which needs its own check.
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift <= 16; shift += 8)
            worst = std::max(worst, std::abs(channel(a[i], shift) - channel(b[i], shift)));
    return worst;
}

uint32_t little32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    // Starting at the last byte leaves the first one lowest, so 28 00 00 00 in hexadecimal gives
    // 40. The cast keeps a byte of 0x80 or more from being sign-extended. The caller must make
    // sure that at + 3 is inside the string.
    for (int k = 3; k >= 0; --k)
        v = v << 8 | (unsigned char)bytes[at + (size_t)k];
    return v;
}

// BT.601 with Kr = 0.299, Kb = 0.114 in the studio range, in floating point.
struct Ycc {
    double y, cb, cr;
};

Ycc studioOf(int word)
{
    double r = channel(word, 16), g = channel(word, 8), b = channel(word, 0);
    // Pure red gives e = 76.2, hence y = 81.5, cb = 90.2 and cr = 240. The divisors 1.772 = 2 * (1
    // - 0.114) and 1.402 = 2 * (1 - 0.299) keep chroma within 112 of 128.
    double e = 0.299 * r + 0.587 * g + 0.114 * b;
    return {16 + 219 * e / 255, 128 + 224 * (b - e) / (1.772 * 255), 128 + 224 * (r - e) / (1.402 * 255)};
}

int rgbOfStudio(double y, double cb, double cr)
{
    double e = (y - 16) * 255 / 219, pb = (cb - 128) * 255 / 224, pr = (cr - 128) * 255 / 224;
    double r = e + 1.402 * pr, b = e + 1.772 * pb, g = (e - 0.299 * r - 0.114 * b) / 0.587;
    // Codes outside the studio range overshoot, as y = 0 gives e = -18.6; unclamped, such a
    // channel would spill into its neighbours in the packed word.
    auto byte = [](double v) { return (int)std::lround(v < 0 ? 0 : v > 255 ? 255 : v); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

} // namespace

// Bitmaps written by a separate Python program, each with the picture it must give.
TEST(ImageOpsConvert, readsBitmapsWrittenByPython)
{
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    std::istringstream manifest(
        runCommand("/usr/bin/python3 " TEST_SOURCE_DIR "/fixtures/make_dibs.py " + dir.path()));
    int files = 0;
    // A manifest line holds a name, a path, a tolerance and the expected pixels in hexadecimal.
    // Neither name nor path may contain white space, where >> stops.
    for (std::string line; std::getline(manifest, line); ++files) {
        std::istringstream fields(line);
        std::string name, path, word;
        int tolerance = 0;
        fields >> name >> path >> tolerance;
        std::vector<int> expected;
        while (fields >> word)
            expected.push_back((int)std::stoul(word, nullptr, 16));
        std::ifstream in(path, std::ios::binary);
        const std::string dib((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(dib.size(), 40u) << name;
        // Offsets 4, 8, 14 and 16 are the width, height, bit count and compression of a
        // BITMAPINFOHEADER. With bit fields, three 4-byte masks stand between header and pixels,
        // hence the 12 bytes.
        const int width = (int)little32(dib, 4), height = (int)little32(dib, 8);
        const int bitCount = (unsigned char)dib[14] | (unsigned char)dib[15] << 8;
        const uint32_t compression = little32(dib, 16);
        const size_t bits = 40 + (compression == ImageOps::kDibBitfields ? 12 : 0);
        ASSERT_EQ(expected.size(), (size_t)width * height) << name;

        std::vector<int> picture(expected.size(), 0x5A5A5A);
        ASSERT_TRUE(ImageOps::fromDIB(reinterpret_cast<const unsigned char*>(dib.data()) + bits,
                                      (int)(dib.size() - bits), bitCount, compression, picture.data(), width,
                                      height))
            << name;
        EXPECT_LE(worstChannel(expected, picture), tolerance) << name;
        for (size_t i = 0; i < picture.size(); ++i)
            EXPECT_EQ(0, (uint32_t)picture[i] >> 24) << name << " pixel " << i;
    }
    // A script that printed nothing would otherwise pass with no picture compared.
    EXPECT_EQ(5, files);
}

TEST(ImageOpsConvert, refusesBitmapsItCannotRead)
{
    const std::vector<unsigned char> bits(64, 0x77);
    // The first four sizes are one byte short: 3 pixels of 24 bits take 9 bytes, padded to 12, so
    // two rows need 24 and 23 is refused. In the last case a row is 2^30 * 4 = 2^32 bytes, which
    // wraps to 0 in 32 bits and would then seem to fit.
    const struct {
        const char* why;
        int size, bitCount;
        uint32_t compression;
        int width, height;
    } cases[] = {
        {"24-bit rows of 3 pixels are 12 bytes", 2 * 12 - 1, 24, ImageOps::kDibRgb, 3, 2},
        {"16-bit rows of 3 pixels are 8 bytes", 2 * 8 - 1, 16, ImageOps::kDibRgb, 3, 2},
        {"32-bit rows", 4 * 4 - 1, 32, ImageOps::kDibRgb, 2, 2},
        {"YUY2 rows of 3 pixels are 8 bytes", 2 * 8 - 1, 16, ImageOps::kDibYuy2, 3, 2},
        {"palette bitmaps", 64, 8, ImageOps::kDibRgb, 4, 4},
        {"run-length compression", 64, 24, 1, 2, 2},
        {"YUY2 with 24 bits", 64, 24, ImageOps::kDibYuy2, 2, 2},
        {"bit fields with 24 bits", 64, 24, ImageOps::kDibBitfields, 2, 2},
        {"a negative size", -1, 24, ImageOps::kDibRgb, 1, 1},
        {"a negative height", 64, 24, ImageOps::kDibRgb, 2, -2},
        {"a size whose rows overflow 32 bits", 64, 32, ImageOps::kDibRgb, 1 << 30, 4},
    };
    for (const auto& c : cases) {
        // A refusal must come before the first write, so this filling has to survive.
        std::vector<int> picture(16, 0x123456);
        EXPECT_FALSE(ImageOps::fromDIB(bits.data(), c.size, c.bitCount, c.compression, picture.data(), c.width,
                                       c.height))
            << c.why;
        EXPECT_EQ(std::vector<int>(16, 0x123456), picture) << c.why;
    }
    std::vector<int> picture(1);
    EXPECT_FALSE(ImageOps::fromDIB(nullptr, 64, 24, ImageOps::kDibRgb, picture.data(), 1, 1));
    EXPECT_FALSE(ImageOps::fromDIB(bits.data(), 64, 24, ImageOps::kDibRgb, nullptr, 1, 1));
    // Even a single pixel takes a whole pair of 4 bytes.
    EXPECT_FALSE(ImageOps::fromYUY2(bits.data(), 3, picture.data(), 1, 1));
}

TEST(ImageOpsConvert, thirtyTwoBitBitmapsKeepTheirFourthByteOnTop)
{
    // A pixel's bytes run blue, green, red, fourth, so 33 22 11 FF reads as 0xFF112233.
    const unsigned char bits[8] = {0x33, 0x22, 0x11, 0xFF, 0x66, 0x55, 0x44, 0x80}; // one row of two
    int picture[2] = {0, 0};
    ASSERT_TRUE(ImageOps::fromDIB(bits, 8, 32, ImageOps::kDibBitfields, picture, 2, 1));
    EXPECT_EQ((int)0xFF112233, picture[0]);
    EXPECT_EQ((int)0x80445566, picture[1]);
}

TEST(ImageOpsConvert, yuy2ComesWithinOneOfTheStudioRangeFormulas)
{
    const int colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080,
                           0xFFFF00, 0x00FFFF, 0xFF00FF, 0x123456, 0xFEDCBA, 0x7F0180};
    for (int colour : colours) {
        // Pixel pairs of one colour, so the pair's shared chroma is the colour's own.
        const int pair[2] = {colour, colour};
        ByteArray out;
        ImageOps::toYUY2(pair, 2, 1, out);
        ASSERT_EQ(4, out.size());
        const unsigned char* b = reinterpret_cast<const unsigned char*>(out.data());
        const Ycc want = studioOf(colour);
        EXPECT_NEAR(want.y, b[0], 1.0) << std::hex << colour;
        EXPECT_EQ(b[0], b[2]);
        EXPECT_NEAR(want.cb, b[1], 1.0) << std::hex << colour;
        EXPECT_NEAR(want.cr, b[3], 1.0) << std::hex << colour;
        int back[2];
        ASSERT_TRUE(ImageOps::fromYUY2(b, 4, back, 2, 1));
        // The reference is the exact decoding of the bytes, not the colour itself, which rounding
        // to bytes has already moved a little.
        const int exact = rgbOfStudio(b[0], b[1], b[3]);
        EXPECT_LE(worstChannel({exact, exact}, {back[0], back[1]}), 1) << std::hex << colour;
    }

    // Two colours in a pair share the chroma of their mean.
    const int mixed[2] = {0xFF0000, 0x0000FF};
    ByteArray out;
    ImageOps::toYUY2(mixed, 2, 1, out);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(out.data());
    // Red has cb 90.2 and blue 240, so the shared byte lies near 165; cr is 240 and 109.8, near
    // 175.
    const Ycc red = studioOf(0xFF0000), blue = studioOf(0x0000FF);
    EXPECT_NEAR(red.y, b[0], 1.0);
    EXPECT_NEAR(blue.y, b[2], 1.0);
    EXPECT_NEAR((red.cb + blue.cb) / 2, b[1], 1.0);
    EXPECT_NEAR((red.cr + blue.cr) / 2, b[3], 1.0);
}

TEST(ImageOpsConvert, yuy2DecodesEveryCodeWithClamping)
{
    // Every Y with a spread of chroma, the values beyond the studio range included.
    std::vector<unsigned char> bytes;
    std::vector<int> expected;
    for (int y = 0; y < 256; ++y)
        for (int c : {0, 16, 90, 128, 166, 240, 255}) {
            // cr runs against cb, so that opposite extremes meet, 0 with 255 and 255 with 0.
            const int cb = c, cr = 255 - c;
            bytes.insert(bytes.end(), {(unsigned char)y, (unsigned char)cb, (unsigned char)y, (unsigned char)cr});
            expected.push_back(rgbOfStudio(y, cb, cr));
            expected.push_back(expected.back());
        }
    const int width = (int)expected.size();
    std::vector<int> picture(expected.size());
    ASSERT_TRUE(ImageOps::fromYUY2(bytes.data(), (int)bytes.size(), picture.data(), width, 1));
    EXPECT_LE(worstChannel(expected, picture), 1);
}

TEST(ImageOpsConvert, yuy2RowsAreBottomUpAndPaddedToWholePairs)
{
    // 3 x 2: rows of two pairs, 8 bytes, the last pixel filling its pair; bottom row first.
    const int picture[6] = {0xFFFFFF, 0xFFFFFF, 0x000000, //
                            0x000000, 0x000000, 0xFFFFFF};
    ByteArray out;
    ImageOps::toYUY2(picture, 3, 2, out);
    // Black is luma 16 and white 16 + 219 = 235, both with chroma 128, so the way back needs no
    // tolerance.
    const unsigned char expected[16] = {16, 128, 16, 128, 235, 128, 235, 128, //
                                        235, 128, 235, 128, 16, 128, 16, 128};
    ASSERT_EQ(16, out.size());
    EXPECT_EQ(0, std::memcmp(expected, out.data(), 16));
    int back[6];
    ASSERT_TRUE(ImageOps::fromYUY2(expected, 16, back, 3, 2));
    EXPECT_EQ(std::vector<int>(picture, picture + 6), std::vector<int>(back, back + 6));
    EXPECT_FALSE(ImageOps::fromYUY2(expected, 15, back, 3, 2));

    // out still holds 16 bytes here, so an empty picture must clear it.
    ImageOps::toYUY2(picture, 0, 2, out);
    EXPECT_EQ(0, out.size());
}
