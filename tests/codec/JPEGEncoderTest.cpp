#include "codec/JPEGDecoder.h"
#include "codec/JPEGEncoder.h"
#include "codec/JPEGTables.h"

#include "JPEGReference.h"
#include "JPEGStreams.h"
#include "LibJpegPeer.h"
#include "TestPictures.h"
#include "VectorLevels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(JPEGEncoder, codesBoxesAtTheSizeItKeeps)
{
    // The grid encoder's way: scale 26 from construction, the size set once in the fields.
    JPEGEncoder encoder;
    EXPECT_EQ(26, encoder.scale);
    encoder.width = encoder.height = 16;
    std::vector<int> box = TestPictures::photo(16, 16);
    ByteArray kept, given;
    encoder.encode(box.data(), kept);
    EXPECT_EQ(JPEGReference::encode(box.data(), 16, 16, 26), bytesOf(kept));
    encoder.encode(box.data(), 16, 16, given);
    EXPECT_EQ(bytesOf(kept), bytesOf(given));
}

// The optimised coder against the literal model: every byte of the wire form must agree, for
// pictures of every kind, sizes that leave partial blocks, and scales from all-ones tables to
// the coarsest.
TEST(JPEGEncoder, wireFormMatchesTheLiteralModelBitForBit)
{
    struct Case {
        int w, h, scale;
        std::vector<int> pixels;
    };
    std::vector<Case> cases = {
        {16, 16, 26, TestPictures::photo(16, 16)},     {16, 16, 0, TestPictures::noise(16, 16, 1)},
        {16, 16, 255, TestPictures::noise(16, 16, 2)}, {16, 16, 26, TestPictures::text(16, 16)},
        {13, 7, 50, TestPictures::gradient(13, 7)},    {1, 1, 26, {0x123456}},
        {61, 35, 100, TestPictures::photo(61, 35)},    {64, 48, 10, TestPictures::noise(64, 48, 3)},
        {40, 24, 77, TestPictures::text(40, 24)},
    };
    JPEGEncoder encoder;
    forEachVectorLevel([&] {
        for (const Case& c : cases) {
            encoder.setQuality((uint8_t)c.scale);
            ByteArray out;
            encoder.encode(c.pixels.data(), c.w, c.h, out);
            EXPECT_EQ(JPEGReference::encode(c.pixels.data(), c.w, c.h, c.scale), bytesOf(out))
                << c.w << "x" << c.h << " at scale " << c.scale;
        }
    });
}

TEST(JPEGEncoder, greyBoxIsTwelveEmptyBlocksAndAWholePaddingByte)
{
    JPEGEncoder encoder;
    std::vector<int> grey(256, TestPictures::rgb(128, 128, 128));
    ByteArray out;
    encoder.encode(grey.data(), 16, 16, out);
    // Mid grey is Y = Cb = Cr = 0. Per MCU: luminance DC category 0 (00) and EOB (1010), then
    // chrominance DC 0 (00) and EOB (00) twice: 14 bits. Four MCUs fill exactly 7 bytes, so the
    // padding is a whole 0xFF byte, stuffed.
    uint64_t bits = 0;
    for (int m = 0; m < 4; ++m)
        bits = bits << 14 | 0x0A00;
    std::vector<uint8_t> expected;
    for (int shift = 48; shift >= 0; shift -= 8)
        expected.push_back((uint8_t)(bits >> shift));
    expected.insert(expected.end(), {0xFF, 0x00, 0xFF, 0xD9});
    EXPECT_EQ(expected, bytesOf(out));
}

TEST(JPEGEncoder, oneColourBoxCodesDcOnlyInTheFirstMcu)
{
    JPEGEncoder encoder;
    std::vector<int> red(256, TestPictures::rgb(200, 30, 40));
    ByteArray out;
    encoder.encode(red.data(), 16, 16, out);
    // Y = -47, Cb = -24, Cr = 84; the DC quantisers at scale 26 are 4, and a flat block's DC
    // is 64 samples / (8 * 4): -94 (category 7: 11110, bits 0100001), -48 (chroma category 6:
    // 111110, bits 001111), 168 (category 8: 11111110, bits 10101000), each block then EOB.
    // The next three MCUs code zero differences, as the grey box does.
    const char* first = "11110"
                        "0100001"
                        "1010"
                        "111110"
                        "001111"
                        "00"
                        "11111110"
                        "10101000"
                        "00";
    std::string bitText = first;
    for (int m = 0; m < 3; ++m)
        bitText += "00101000000000";
    while (bitText.size() % 8)
        bitText += '1';
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < bitText.size(); i += 8) {
        expected.push_back((uint8_t)std::stoi(bitText.substr(i, 8), nullptr, 2));
        if (expected.back() == 0xFF)
            expected.push_back(0);
    }
    expected.insert(expected.end(), {0xFF, 0xD9});
    EXPECT_EQ(expected, bytesOf(out));
}

TEST(JPEGEncoder, stuffsEveryFFInTheDataButNotTheEndMarker)
{
    JPEGEncoder encoder;
    encoder.setQuality(0);
    std::vector<int> pixels = TestPictures::noise(64, 64, 9);
    ByteArray out;
    encoder.encode(pixels.data(), 64, 64, out);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(out.data());
    int n = out.size();
    ASSERT_GE(n, 2);
    EXPECT_EQ(0xFF, p[n - 2]);
    EXPECT_EQ(0xD9, p[n - 1]);
    int stuffed = 0;
    for (int i = 0; i < n - 2; ++i) {
        if (p[i] == 0xFF) {
            ASSERT_EQ(0x00, p[i + 1]) << "at " << i;
            ++stuffed;
            ++i;
        }
    }
    EXPECT_GT(stuffed, 0);
}

TEST(JPEGEncoder, growsTheOutputBeyondThreeBytesPerPixel)
{
    // Noise at all-one quantisers needs more than the raw size the buffer starts with.
    JPEGEncoder encoder;
    encoder.setQuality(0);
    std::vector<int> pixels = TestPictures::noise(16, 16, 4);
    ByteArray out;
    encoder.encode(pixels.data(), 16, 16, out);
    EXPECT_GT(out.size(), 3 * 256);
    EXPECT_EQ(JPEGReference::encode(pixels.data(), 16, 16, 0), bytesOf(out));
    JPEGDecoder decoder;
    decoder.prepare(0, 16, 16);
    Array<int> decoded;
    ASSERT_TRUE(decoder.decodeScan(out.data(), out.size(), decoded));
    EXPECT_GT(TestPictures::compare(pixels.data(), decoded.data(), 256).psnr, 40.0);
}

TEST(JPEGEncoder, fullFormHasTheFixedSegmentsInOrder)
{
    JPEGEncoder encoder;
    std::vector<int> pixels = TestPictures::gradient(20, 10);
    ByteArray out;
    encoder.encodeJFIF(pixels.data(), 20, 10, out, "made here");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(out.data());
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                            0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFE,
                            0x00, 11,   'm',  'a',  'd',  'e',  ' ',  'h',  'e',  'r',  'e'};
    ASSERT_GT(out.size(), (int)sizeof head);
    EXPECT_EQ(0, std::memcmp(head, p, sizeof head));
    int dqt = findSegment(bytesOf(out), 0xDB), sof = findSegment(bytesOf(out), 0xC0),
        dht = findSegment(bytesOf(out), 0xC4);
    ASSERT_EQ((int)sizeof head, dqt);
    EXPECT_EQ(dqt + 134, sof);
    EXPECT_EQ(sof + 19, dht);
    const uint8_t sof0[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 10,   0x00, 20,  0x03,
                            0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    EXPECT_EQ(0, std::memcmp(sof0, p + sof, sizeof sof0));
    const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                           0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    EXPECT_EQ(0, std::memcmp(sos, p + dht + 420, sizeof sos));

    // After the headers the full form carries exactly the wire form.
    ByteArray wire;
    encoder.encode(pixels.data(), 20, 10, wire);
    int scan = dht + 420 + 14;
    ASSERT_EQ(out.size() - scan, wire.size());
    EXPECT_EQ(0, std::memcmp(p + scan, wire.data(), (size_t)wire.size()));
}

// The tables written must be the ones the reference implementation starts from: its example
// Huffman tables byte for byte, and its quantisers under the same linear scaling.
TEST(JPEGEncoder, tablesEqualTheReferenceImplementationDefaults)
{
    LibJpegPeer::Encoder peer;
    jpeg_compress_struct& defaults = peer.defaults();
    JPEGEncoder encoder;
    std::vector<int> pixels(64, 0);
    for (int scale : {100, 26, 0, 255}) {
        encoder.setQuality((uint8_t)scale);
        jpeg_set_linear_quality(&defaults, scale, TRUE);
        ByteArray out;
        encoder.encodeJFIF(pixels.data(), 8, 8, out);
        const uint8_t* dqt = reinterpret_cast<const uint8_t*>(out.data()) + findSegment(bytesOf(out), 0xDB);
        for (int table = 0; table < 2; ++table)
            for (int k = 0; k < 64; ++k)
                ASSERT_EQ(defaults.quant_tbl_ptrs[table]->quantval[k],
                          dqt[5 + 65 * table + JPEGTables::zigzagOf[k]])
                    << "scale " << scale << " table " << table << " position " << k;
        if (scale == 0) {
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ(1, dqt[5 + i]);
        }
    }
    ByteArray out;
    encoder.encodeJFIF(pixels.data(), 8, 8, out);
    const uint8_t* dht = reinterpret_cast<const uint8_t*>(out.data()) + findSegment(bytesOf(out), 0xC4) + 4;
    JHUFF_TBL* tables[4] = {defaults.dc_huff_tbl_ptrs[0], defaults.ac_huff_tbl_ptrs[0],
                            defaults.dc_huff_tbl_ptrs[1], defaults.ac_huff_tbl_ptrs[1]};
    for (JHUFF_TBL* t : tables) {
        ++dht; // class and number
        int total = 0;
        for (int l = 1; l <= 16; ++l) {
            EXPECT_EQ(t->bits[l], dht[l - 1]);
            total += t->bits[l];
        }
        for (int i = 0; i < total; ++i)
            EXPECT_EQ(t->huffval[i], dht[16 + i]);
        dht += 16 + total;
    }
}

// A side beyond 16 bits used to be cut to its low bits, giving a valid stream of another picture.
TEST(JPEGEncoder, refusesSizesTheFrameHeaderCannotCarry)
{
    const struct {
        int w, h;
    } cases[] = {{65536, 1}, {1, 65536}, {65536 + 16, 16}, {-1, 16}, {16, -16}, {100000, 100000}};
    JPEGEncoder encoder;
    std::vector<int> box = TestPictures::photo(16, 16);
    for (const auto& c : cases) {
        for (bool full : {false, true}) {
            ByteArray out;
            encoder.encode(box.data(), 16, 16, out);
            const Bytes before = bytesOf(out);
            try {
                if (full)
                    encoder.encodeJFIF(box.data(), c.w, c.h, out);
                else
                    encoder.encode(box.data(), c.w, c.h, out);
                ADD_FAILURE() << c.w << "x" << c.h << " was encoded";
            } catch (const JPEGEncoder::EncoderException& e) {
                EXPECT_STREQ("Picture size out of range.", e.getMessage());
            }
            EXPECT_EQ(16, encoder.width) << c.w << "x" << c.h;
            EXPECT_EQ(16, encoder.height);
            EXPECT_EQ(before, bytesOf(out));
        }
    }
}

TEST(JPEGEncoder, codesTheWidestPictureTheHeaderCarries)
{
    // Wider than both decoders accept, so the header and the literal model judge it.
    const int w = 65535;
    std::vector<int> row = TestPictures::gradient(w, 1);
    JPEGEncoder encoder;
    ByteArray out;
    encoder.encodeJFIF(row.data(), w, 1, out);
    const uint8_t* sof = reinterpret_cast<const uint8_t*>(out.data()) + findSegment(bytesOf(out), 0xC0);
    const uint8_t size[4] = {0x00, 0x01, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(size, sof + 5, 4));
    encoder.encode(row.data(), w, 1, out);
    EXPECT_EQ(JPEGReference::encode(row.data(), w, 1, 26), bytesOf(out));
}
