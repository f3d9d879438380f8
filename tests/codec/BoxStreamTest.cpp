/*
 * Checks how a box's palette indices are packed into bit maps and how the screen header is laid
 * out in bytes. Fixed cases pin the exact packed bytes, so a packer and an unpacker that agree on
 * a wrong bit order still fail. Random boxes then go through packBitmap and both readers,
 * unpackBitmap and unpackColours, for index widths of 1 to 4 bits.
 */
#include "codec/BoxStream.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace BoxStream;

namespace {

struct BitmapCase {
    const char* name;
    int bits;
    // Indices of pixels 0, 1, 2, 3; every other pixel gets `rest`.
    uint8_t first[4];
    uint8_t rest;
    std::vector<uint8_t> expectedStart;
    uint8_t expectedFill;
};

} // namespace

TEST(BoxStream, bitmapsFollowTheWireBitOrder)
{
    // Bits fill a byte from its lowest bit up, and an index gives its highest bit first. In the
    // second case 2, 1, 3, 0 become the bits 10 01 11 00 in stream order, which set bits 0, 3, 4
    // and 5: 1 + 8 + 16 + 32 = 0x39.
    const BitmapCase cases[] = {
        {"2 colours, pixel 0 is entry 1", 1, {1, 0, 0, 0}, 0, {0x01, 0x00}, 0x00},
        {"4 colours, lower bit of a pair weighs 2", 2, {2, 1, 3, 0}, 0, {0x39, 0x00}, 0x00},
        {"8 colours, groups cross bytes", 3, {4, 0, 6, 0}, 0, {0xC1, 0x00}, 0x00},
        {"8 colours, third pixel's low bit in next byte", 3, {0, 0, 1, 0}, 0, {0x00, 0x01}, 0x00},
        {"16 colours, nibbles read from weight 8 up", 4, {1, 8, 15, 6}, 0, {0x18, 0x6F}, 0x00},
        {"16 colours, every pixel entry 5", 4, {5, 5, 5, 5}, 5, {0xAA, 0xAA}, 0xAA},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t indices[256];
        memset(indices, c.rest, sizeof(indices));
        memcpy(indices, c.first, 4);
        uint8_t packed[128];
        // The filler marks the bytes that packBitmap must leave alone after the 32 * bits bytes of
        // the map: 3 bits give 96, so bytes 96 to 127 keep 0x5A.
        memset(packed, 0x5A, sizeof(packed));
        packBitmap(indices, c.bits, packed);
        const int size = 32 * c.bits;
        for (size_t k = 0; k < c.expectedStart.size(); ++k)
            EXPECT_EQ(packed[k], c.expectedStart[k]) << "byte " << k;
        for (int k = 2; k < size; ++k)
            ASSERT_EQ(packed[k], c.expectedFill) << "byte " << k;
        for (int k = size; k < 128; ++k)
            ASSERT_EQ(packed[k], 0x5A) << "wrote past the map at " << k;

        uint8_t back[256];
        unpackBitmap(packed, c.bits, back);
        EXPECT_EQ(memcmp(back, indices, 256), 0);
    }
}

TEST(BoxStream, twoColourBoxWithFirstRowOfEntryZero)
{
    uint8_t indices[256];
    memset(indices, 1, sizeof(indices));
    // One row is 16 pixels, thus two bytes at one bit each: bytes 0 and 1 are clear, the other 30
    // full.
    memset(indices, 0, 16);
    uint8_t packed[32];
    packBitmap(indices, 1, packed);
    EXPECT_EQ(packed[0], 0x00);
    EXPECT_EQ(packed[1], 0x00);
    for (int k = 2; k < 32; ++k)
        EXPECT_EQ(packed[k], 0xFF);
}

TEST(BoxStream, randomBitmapsRoundTripAsIndicesAndAsColours)
{
    std::mt19937 random(7);
    for (int bits = 1; bits <= 4; ++bits) {
        for (int round = 0; round < 50; ++round) {
            uint8_t indices[256];
            for (uint8_t& index : indices)
                index = (uint8_t)(random() & ((1u << bits) - 1));
            uint8_t packed[128];
            packBitmap(indices, bits, packed);
            uint8_t back[256];
            unpackBitmap(packed, bits, back);
            ASSERT_EQ(memcmp(back, indices, 256), 0) << bits << " bits";
            // Read straight into colours: each pixel the palette entry of its index.
            int palette[16], colours[256];
            for (int k = 0; k < 16; ++k)
                palette[k] = (int)(random() & 0xFFFFFF);
            unpackColours(packed, bits, palette, colours);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(colours[i], palette[indices[i]]) << bits << " bits, pixel " << i;
        }
    }
}

TEST(BoxStream, screenHeaderIsBigEndian)
{
    const ScreenHeader header = {1030, 770, 26, 100};
    unsigned char bytes[6];
    writeScreenHeader(header, bytes);
    const unsigned char expected[6] = {0x04, 0x06, 0x03, 0x02, 26, 100};
    EXPECT_EQ(memcmp(bytes, expected, 6), 0);
    // Reading from the expected bytes, not from the written ones, keeps an error in the writer
    // from hiding one in the reader.
    const ScreenHeader back = readScreenHeader(expected);
    EXPECT_EQ(back.width, 1030);
    EXPECT_EQ(back.height, 770);
    EXPECT_EQ(back.jpegScale, 26);
    EXPECT_EQ(back.presenterScale, 100);
    EXPECT_EQ(boxesFor(1024), 64);
    EXPECT_EQ(boxesFor(768), 48);
    // Partial boxes count as whole: 1030 = 64 * 16 + 6 needs 65 columns, 770 = 48 * 16 + 2 needs
    // 49 rows.
    EXPECT_EQ(boxesFor(1030), 65);
    EXPECT_EQ(boxesFor(770), 49);
}
