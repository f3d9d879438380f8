/*
 * Checks the JPEG decoder mostly by comparing its pixels with those of a literal reference model,
 * for bare scans as well as full JFIF files. A bare scan carries neither size nor scale, so the
 * decoder must be prepared with both before it reads one; a full file brings its own tables and
 * size and replaces that set-up. Valid streams are made by the helpers or by a libjpeg peer, then
 * cut, patched or randomly damaged, and the decoder must either match the model, refuse with an
 * exact message, or end with an output of the right size. Where the vector code matters, the same
 * body is run once per vector level. Several tests reuse one decoder on purpose, since state left
 * over from an earlier stream is part of what they check.
 */
#include "codec/JPEGAvx2.h"
#include "codec/JPEGDecoder.h"
#include "codec/JPEGEncoder.h"

#include "base/FileSystem.h"

#include "../base/TemporaryDirectory.h"

#include "JPEGReference.h"
#include "JPEGStreams.h"
#include "LibJpegPeer.h"
#include "TestPictures.h"
#include "VectorLevels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Full file form, with the headers that decode() parses. The default scale 26 is also what the
// encoder uses when encode() is given none, as the thread test relies on.
Bytes jfif(const std::vector<int>& pixels, int w, int h, int scale = 26)
{
    return encodeWith(pixels, w, h, scale, true);
}

// Bare scan form for decodeScan() and for the model, which reads scan data without headers. Given
// the same pixels, size and scale, it must hold the same coded picture as jfif(), because tests
// use the model's result for one as the expected result of the other.
Bytes wire(const std::vector<int>& pixels, int w, int h, int scale = 26)
{
    return encodeWith(pixels, w, h, scale, false);
}

// Copies the pixels out so that whole pictures can be compared with ==; the size takes part in the
// comparison, so an output of the wrong length fails as well.
std::vector<int> toVector(const Array<int>& a)
{
    return std::vector<int>(a.data(), a.data() + a.size());
}

bool decodeBytes(JPEGDecoder& decoder, const Bytes& b, Array<int>& out)
{
    return decoder.decode(reinterpret_cast<const char*>(b.data()), (int)b.size(), out);
}

} // namespace

// The expected picture comes from the model fed with the same bytes, so losses from quantization
// cancel out and the comparison can demand equality instead of a tolerance.
TEST(JPEGDecoder, wireFormMatchesTheLiteralModelBitForBit)
{
    struct Case {
        // scale is what the encoder quantizes with, decodeScale what the decoder and the model are
        // told. They are separate because the scan itself cannot reveal a mismatch.
        int w, h, scale, decodeScale;
        std::vector<int> pixels;
    };
    // Scales 0 and 255 are the two ends of the range, and 21 x 13 is a multiple of 8 in neither
    // direction, so its last blocks are partly cropped.
    std::vector<Case> cases = {
        {16, 16, 26, 26, TestPictures::photo(16, 16)},
        {16, 16, 0, 0, TestPictures::noise(16, 16, 5)},
        {16, 16, 255, 255, TestPictures::text(16, 16)},
        {21, 13, 77, 77, TestPictures::gradient(21, 13)},
        {64, 40, 26, 26, TestPictures::photo(64, 40)},
        // Another scale than the encoder's: a wrong but complete picture, the model's wrong one.
        {16, 16, 26, 100, TestPictures::photo(16, 16)},
    };
    // An ASSERT inside this lambda returns from the lambda alone, not from the test, so the
    // remaining vector levels may still run after a failure.
    forEachVectorLevel([&] {
        for (const Case& c : cases) {
            Bytes stream = wire(c.pixels, c.w, c.h, c.scale);
            JPEGDecoder decoder;
            decoder.prepare((uint8_t)c.decodeScale, c.w, c.h);
            Array<int> out;
            ASSERT_TRUE(
                decoder.decodeScan(reinterpret_cast<const char*>(stream.data()), (int)stream.size(), out));
            EXPECT_EQ(JPEGReference::decode(stream.data(), (int)stream.size(), c.decodeScale, c.w, c.h),
                      toVector(out))
                << c.w << "x" << c.h << " scale " << c.scale << " decoded at " << c.decodeScale;
        }
    });
}

// Every coder shares its constant tables with the others: coders made at once on several
// threads, and after others are gone, still code like the model, on every vector level.
TEST(JPEGDecoder, codersMadeTogetherOnThreadsMatchTheModel)
{
    const std::vector<int> pixels = TestPictures::photo(48, 32);
    // Both expectations are computed once by the model, before any coder exists, so the coders
    // under test have no part in them.
    const Bytes expectedStream = JPEGReference::encode(pixels.data(), 48, 32, 26);
    const std::vector<int> expectedPicture =
        JPEGReference::decode(expectedStream.data(), (int)expectedStream.size(), 26, 48, 32);
    forEachVectorLevel([&] {
        // The second round builds its coders after those of the first have been destroyed, which
        // would expose shared tables that are freed or rebuilt along with their first user.
        for (int round = 0; round < 2; ++round) {
            // Sized before the threads start and not resized while they run. Each thread writes
            // only its own slot, so no lock is needed.
            std::vector<Bytes> streams(4);
            std::vector<std::vector<int>> pictures(4);
            std::vector<std::thread> threads;
            for (size_t t = 0; t < streams.size(); ++t) {
                // t is captured by value because the loop goes on changing it while the thread
                // runs; the rest is captured by reference and outlives the threads through the
                // joins below.
                threads.emplace_back([&, t] {
                    JPEGEncoder encoder;
                    ByteArray stream;
                    encoder.encode(pixels.data(), 48, 32, stream);
                    streams[t] = bytesOf(stream);
                    JPEGDecoder decoder;
                    decoder.prepare(26, 48, 32);
                    Array<int> out;
                    // A failed decode leaves the slot empty, and the comparison after the joins
                    // then reports it along with the thread's number.
                    if (decoder.decodeScan(stream.data(), stream.size(), out))
                        pictures[t] = toVector(out);
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            for (size_t t = 0; t < streams.size(); ++t) {
                EXPECT_EQ(streams[t], expectedStream) << "thread " << t;
                EXPECT_EQ(pictures[t], expectedPicture) << "thread " << t;
            }
        }
    });
}

// The reader's byte handling against the model's on damaged wire streams: stuffed bytes, 0xFF
// bytes, markers in the data and cut tails, where a reader that looks further ahead could pass a
// marker or feed other bits than the narrow one.
TEST(JPEGDecoder, damagedWireStreamsDecodeLikeTheLiteralModel)
{
    // Noise at scale 0 keeps many large coefficients, which gives a long, dense scan with plenty
    // of places to damage.
    const Bytes seed = wire(TestPictures::noise(32, 16, 9), 32, 16, 0);
    // The fixed seed makes the sequence of damages repeat on every run, so a reported round number
    // can be reproduced.
    std::mt19937 random(4242);
    JPEGDecoder decoder;
    decoder.prepare(0, 32, 16);
    Array<int> out;
    for (int round = 0; round < 400; ++round) {
        Bytes s = seed;
        // One to four edits, applied to a new copy of the seed each round so that damage does not
        // pile up. The empty check matters because a cut at position 0 would make the next modulo
        // divide by zero.
        for (int e = 1 + (int)(random() % 4); e > 0 && !s.empty(); --e) {
            size_t at = random() % s.size();
            switch (random() % 4) {
            case 0: s[at] = 0xFF; break;
            case 1: s.insert(s.begin() + (long)at, {0xFF, 0x00}); break;
            case 2: s.insert(s.begin() + (long)at, {0xFF, (uint8_t)(0xD0 + random() % 8)}); break;
            case 3: s.resize(at); break;
            }
        }
        // Damage in a bare scan is not an error: even an empty one has to yield a complete
        // picture, and the model says which.
        ASSERT_TRUE(decoder.decodeScan(reinterpret_cast<const char*>(s.data()), (int)s.size(), out));
        ASSERT_EQ(JPEGReference::decode(s.data(), (int)s.size(), 0, 32, 16), toVector(out)) << "round " << round;
    }
}

#if ORVANE_JPEG_AVX2
// The AVX2 colour conversion computes the colour tables' truncated double-precision terms in
// integers: every chroma pair, with brightnesses that push each channel past both clamps.
TEST(JPEGDecoder, avx2ColourConversionGivesTheTablesValues)
{
    // convertRows is called directly below, so the level must be checked first; on a processor
    // without AVX2 its instructions would fault.
    if (JPEGVector::level < 2)
        GTEST_SKIP() << "no AVX2";
    std::vector<uint8_t> cb(65536), cr(65536), y(65536);
    // The low byte of i is Cb and the high byte is Cr, so 65536 pixels hold each pair exactly
    // once, laid out as 256 rows of 256.
    for (int i = 0; i < 65536; ++i) {
        cb[(size_t)i] = (uint8_t)(i & 255);
        cr[(size_t)i] = (uint8_t)(i >> 8);
    }
    auto clip = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    std::vector<uint32_t> out(65536);
    // Brightness 0 drives negative terms below the lower clamp, 255 drives positive ones above the
    // upper, and the third pattern mixes values in between. With Cr = 255 the red term is 1.402 *
    // 127 = 178, so y = 255 gives 433 and clips to 255.
    for (int pattern = 0; pattern < 3; ++pattern) {
        for (int i = 0; i < 65536; ++i)
            y[(size_t)i] = pattern == 0 ? 0 : (pattern == 1 ? 255 : (uint8_t)(i * 7 + (i >> 8) * 13));
        JPEGAvx2::convertRows(y.data(), cb.data(), cr.data(), 256, 256, out.data(), 256);
        for (int i = 0; i < 65536; ++i) {
            int yv = y[(size_t)i], cbv = cb[(size_t)i] - 128, crv = cr[(size_t)i] - 128;
            // The casts truncate towards zero: Cr = 0 gives 1.402 * -128 = -179.456, hence -179,
            // where a rounding-down shift would give -180. Green adds both products before
            // truncating: offsets of 1 and 1 give -1.058, hence -1, while truncating them
            // separately would give 0.
            uint32_t want = (uint32_t)clip(yv + (int16_t)(1.402 * crv)) << 16 |
                            (uint32_t)clip(yv + (int16_t)(-0.34414 * cbv - 0.71414 * crv)) << 8 |
                            (uint32_t)clip(yv + (int16_t)(1.772 * cbv));
            // Only the three colour bytes are compared; the mask drops the top byte, about which
            // this test says nothing.
            ASSERT_EQ(want, out[(size_t)i] & 0xFFFFFF) << "y " << yv << " cb " << cbv << " cr " << crv;
        }
    }
}
#endif

TEST(JPEGDecoder, qualityMapsToTheEncoderScale)
{
    // The pairs fit (100 - quality) * 2.55 with halves rounded up: 90 gives 25.5 and so 26, 70
    // gives 76.5 and so 77. The stream is coded at the scale while the decoder is told only the
    // quality, so a wrong mapping dequantizes with other tables and misses the model.
    const struct {
        int quality, scale;
    } cases[] = {{100, 0}, {90, 26}, {70, 77}, {0, 255}};
    std::vector<int> pixels = TestPictures::photo(16, 16);
    for (const auto& c : cases) {
        Bytes stream = wire(pixels, 16, 16, c.scale);
        JPEGDecoder decoder;
        decoder.prepareQuality(c.quality, 16, 16);
        Array<int> out;
        decoder.decodeScan(reinterpret_cast<const char*>(stream.data()), (int)stream.size(), out);
        EXPECT_EQ(JPEGReference::decode(stream.data(), (int)stream.size(), c.scale, 16, 16), toVector(out))
            << "quality " << c.quality;
    }
}

// A fresh decoder's stored scale is 0 while its tables are still empty; preparing for scale 0
// (quality 100) must build them all the same.
TEST(JPEGDecoder, freshDecoderPreparedForScaleZeroHasItsTables)
{
    std::vector<int> pixels = TestPictures::photo(16, 16);
    Bytes stream = wire(pixels, 16, 16, 0);
    JPEGDecoder decoder;
    decoder.prepare(0, 16, 16);
    Array<int> out;
    ASSERT_TRUE(decoder.decodeScan(reinterpret_cast<const char*>(stream.data()), (int)stream.size(), out));
    // Compared with the source picture instead of the model: at scale 0 little is lost, so a high
    // PSNR shows that the tables were really filled.
    EXPECT_GT(TestPictures::compare(pixels.data(), out.data(), 256).psnr, 40.0);
}

// The model gets the bare scan because it cannot read headers; the decoder gets the full file and
// must find the size, 20 x 10, in it without a prior prepare().
TEST(JPEGDecoder, fullFormDecodesLikeTheWireFormAtTheTrueSize)
{
    // 20 x 10 pads to 24 x 16 inside; 200 pixels, 20 per row, come out.
    std::vector<int> pixels = TestPictures::gradient(20, 10);
    Bytes full = jfif(pixels, 20, 10), scan = wire(pixels, 20, 10);
    JPEGDecoder decoder;
    Array<int> out;
    ASSERT_TRUE(decodeBytes(decoder, full, out)) << decoder.lastError();
    EXPECT_EQ(200, out.size());
    EXPECT_EQ(20, decoder.width());
    EXPECT_EQ(JPEGReference::decode(scan.data(), (int)scan.size(), 26, 20, 10), toVector(out));
}

TEST(JPEGDecoder, streamWithoutEndMarkerDecodesItsLastBlocks)
{
    std::vector<int> pixels = TestPictures::photo(32, 16);
    Bytes full = jfif(pixels, 32, 16);
    JPEGDecoder decoder;
    Array<int> withMarker, without;
    ASSERT_TRUE(decodeBytes(decoder, full, withMarker));
    // Drops the two bytes of the end marker. The last blocks may then still lie in the reader's
    // bit buffer when the data runs out, and they must be decoded all the same.
    full.resize(full.size() - 2);
    ASSERT_TRUE(decodeBytes(decoder, full, without));
    EXPECT_EQ(toVector(withMarker), toVector(without));
}

// Flat dark blocks take their samples from the top of the range-limit table (offsets 1024 to
// 1151), which lies beyond the 1152 bytes the table was once given.
TEST(JPEGDecoder, darkFlatBlocksReadTheWholeRangeLimitTable)
{
    JPEGDecoder decoder;
    decoder.prepare(0, 8, 8);
    // One decoder serves all 128 levels. Equal red, green and blue make both chroma planes
    // neutral, so each picture is a single flat block that differs only in its brightness.
    for (int level = 0; level < 128; ++level) {
        std::vector<int> pixels(64, TestPictures::rgb(level, level, level));
        Bytes stream = wire(pixels, 8, 8, 0);
        Array<int> out;
        decoder.decodeScan(reinterpret_cast<const char*>(stream.data()), (int)stream.size(), out);
        EXPECT_EQ(JPEGReference::decode(stream.data(), (int)stream.size(), 0, 8, 8), toVector(out))
            << "level " << level;
        int worst = TestPictures::compare(pixels.data(), out.data(), 64).maxError;
        // Agreement with the model would not reveal an error that both share, so the result must
        // also lie within 1 of the source in every channel.
        EXPECT_LE(worst, 1) << "level " << level;
    }
}

// A failed decode frees the image buffer; nothing may write into it afterwards, and preparing
// again for the same scale and size must give a working decoder.
TEST(JPEGDecoder, failedDecodeLeavesNoBufferToWriteInto)
{
    std::vector<int> pixels = TestPictures::photo(16, 16);
    Bytes stream = wire(pixels, 16, 16);
    const char* data = reinterpret_cast<const char*>(stream.data());
    JPEGDecoder decoder;
    decoder.prepare(26, 16, 16);
    Array<int> out;
    const char garbage[] = "not a picture at all";
    // The decoder was ready for a scan until this call; the failure has to take that readiness
    // away, not merely report an error.
    EXPECT_FALSE(decoder.decode(garbage, (int)sizeof garbage, out));
    EXPECT_STREQ("Not a JPEG format", decoder.lastError());

    // A recognisable value in an output of an odd size: the refused scan below must neither resize
    // the array nor write into it.
    out.setSize(3);
    out[0] = 7;
    EXPECT_FALSE(decoder.decodeScan(data, (int)stream.size(), out));
    EXPECT_EQ(3, out.size());
    EXPECT_EQ(7, out[0]);

    // Same arguments as the first prepare(). A shortcut that skips the work when scale and size
    // are unchanged must not apply here, because the buffer is gone.
    decoder.prepare(26, 16, 16);
    ASSERT_TRUE(decoder.decodeScan(data, (int)stream.size(), out));
    EXPECT_EQ(JPEGReference::decode(stream.data(), (int)stream.size(), 26, 16, 16), toVector(out));
}

TEST(JPEGDecoder, wireBoxesAfterAFileUseTheExampleTablesAgain)
{
    // A file replaces the set-up with its own tables; a later prepare with the old scale and
    // size must not keep them.
    std::vector<int> pixels = TestPictures::photo(16, 16);
    Bytes stream = wire(pixels, 16, 16);
    JPEGDecoder decoder;
    decoder.prepare(26, 16, 16);
    Array<int> out;
    // The file has the same 16 x 16 size as the prepared box but is coded at scale 90, so a check
    // of the size alone would not notice that the tables have changed.
    ASSERT_TRUE(decodeBytes(decoder, jfif(TestPictures::gradient(16, 16), 16, 16, 90), out));
    decoder.prepare(26, 16, 16);
    decoder.decodeScan(reinterpret_cast<const char*>(stream.data()), (int)stream.size(), out);
    EXPECT_EQ(JPEGReference::decode(stream.data(), (int)stream.size(), 26, 16, 16), toVector(out));
}

TEST(JPEGDecoder, restartIntervalEndsWithItsStream)
{
    std::vector<int> pixels = TestPictures::photo(48, 32);
    LibJpegPeer::Encoder peer;
    LibJpegPeer::EncodeSettings settings;
    // The peer writes a restart marker after every second coded unit and announces the interval in
    // its header, which leaves the decoder holding a non-zero interval when the next file arrives.
    settings.restartInterval = 2;
    std::vector<unsigned char> withRestarts;
    ASSERT_TRUE(peer.encode(pixels.data(), 48, 32, settings, withRestarts));
    JPEGDecoder decoder;
    Array<int> out;
    ASSERT_TRUE(decodeBytes(decoder, Bytes(withRestarts.begin(), withRestarts.end()), out))
        << decoder.lastError();
    // Our own file has no DRI: it must not be read with the last file's interval.
    Bytes own = jfif(pixels, 48, 32);
    ASSERT_TRUE(decodeBytes(decoder, own, out));
    Bytes scan = wire(pixels, 48, 32);
    EXPECT_EQ(JPEGReference::decode(scan.data(), (int)scan.size(), 26, 48, 32), toVector(out));
}

namespace {

// One way to break a valid file and the message it must cause. mutate is a plain function pointer,
// so the lambdas in the table cannot capture anything; name becomes part of the test's name.
struct HeaderCase {
    const char* name;
    void (*mutate)(Bytes&);
    const char* error;
};

// The component entries of the frame header start 10 bytes after its marker and take three bytes
// each: id, factors, quantization table. The factors byte holds the horizontal factor in its high
// half and the vertical in its low half, so 0x21 means 2 across and 1 down.
void setSampling(Bytes& s, int component, int factors)
{
    s[findSegment(s, 0xC0) + 11 + 3 * component] = (uint8_t)factors;
}

// The length field counts itself but not the two marker bytes, hence the extra 2 for the whole
// segment. The new segment is inserted as given, so its own length field may deliberately lie.
void replaceSegment(Bytes& s, uint8_t code, const Bytes& segment)
{
    int at = findSegment(s, code);
    int length = 2 + (s[at + 2] << 8 | s[at + 3]);
    s.erase(s.begin() + at, s.begin() + at + length);
    s.insert(s.begin() + at, segment.begin(), segment.end());
}

// Steps over the first Huffman segment and inserts there. This is directly before the scan header
// because our encoder puts all its tables into that one segment.
void insertBeforeSos(Bytes& s, const Bytes& segment)
{
    int at = findSegment(s, 0xC4);
    at += 2 + (s[at + 2] << 8 | s[at + 3]);
    s.insert(s.begin() + at, segment.begin(), segment.end());
}

// Fixed indices below 20 lie in the start marker and the JFIF segment; the rest are offsets from a
// segment's marker. The Huffman segment is 420 bytes long in all, so +420 is the first byte of the
// scan header, +424 its component count and +428 the table byte of the second component. Most rows
// change one field, so that the check for this field is the one that answers.
const HeaderCase headerCases[] = {
    {"empty", [](Bytes& s) { s.clear(); }, "Not a JPEG format"},
    {"noSoi", [](Bytes& s) { s[1] = 0xD9; }, "Not a JPEG format"},
    {"onlySoi", [](Bytes& s) { s.resize(2); }, "Invalid JPEG format"},
    {"noApp0", [](Bytes& s) { s[3] = 0xE1; }, "Invalid JPEG format"},
    {"notJfif", [](Bytes& s) { s[9] = 'X'; }, "Invalid JPEG format. Not a JFIF."},
    {"version102", [](Bytes& s) { s[12] = 2; }, "JFIF version not supported."},
    {"units", [](Bytes& s) { s[13] = 1; }, "JPEG format not supported. Units found."},
    {"density", [](Bytes& s) { s[17] = 72; }, "JPEG format not supported. X and/or m_Y density != 1."},
    {"thumbnail", [](Bytes& s) { s[18] = 4; }, " Cannot process JFIF thumbnailed files."},
    {"sofSize", [](Bytes& s) { s[findSegment(s, 0xC0) + 3] = 0x12; }, "Invalid SOF header size"},
    {"precision12", [](Bytes& s) { s[findSegment(s, 0xC0) + 4] = 12; }, "Only 8 bit precision supported"},
    {"grey", [](Bytes& s) { s[findSegment(s, 0xC0) + 9] = 1; }, "Only truecolor (24 bpp) JPEG supported"},
    {"componentId", [](Bytes& s) { s[findSegment(s, 0xC0) + 13] = 4; }, "Only YCbCr format supported"},
    {"dqt16", [](Bytes& s) { s[findSegment(s, 0xDB) + 4] = 0x10; },
     "16 bit quantization table not supported."},
    {"driSize",
     [](Bytes& s) {
         // Length 5 with three bytes of payload, consistent in itself; a restart segment has to
         // have length 4, so only the size check can object.
         insertBeforeSos(s, {0xFF, 0xDD, 0x00, 0x05, 0x00, 0x01, 0x00});
     },
     "Invalid DRI header size"},
    {"sosSize", [](Bytes& s) { s[findSegment(s, 0xC4) + 420 + 3] = 0x0D; }, "Invalid SOS header size"},
    {"sosCount", [](Bytes& s) { s[findSegment(s, 0xC4) + 420 + 4] = 1; }, "Invalid SOS marker"},
    {"sosId", [](Bytes& s) { s[findSegment(s, 0xC4) + 420 + 9] = 7; }, "Only YCbCr format supported"},
    {"noSos", [](Bytes& s) { s.resize(findSegment(s, 0xC4) + 420); },
     "Invalid JPEG file. No SOS marker found."},
    {"progressive", [](Bytes& s) { s[findSegment(s, 0xC0) + 1] = 0xC2; }, "Progressive JPEGs not supported"},
    {"yAndCrWide",
     [](Bytes& s) {
         // Y is widened along with Cr, so that Cr does not exceed Y and the refusal has to come
         // from the rule that Cr's factors are 1.
         setSampling(s, 0, 0x21);
         setSampling(s, 2, 0x21);
     },
     "m_Cr sampling factors should be = 1"},
    {"cbWiderThanY", [](Bytes& s) { setSampling(s, 1, 0x21); },
     "Horizontal sampling factor for m_Y should be >= sampling factor for m_Cb, m_Cr"},
    {"cbTallerThanY", [](Bytes& s) { setSampling(s, 1, 0x12); },
     "Vertical sampling factor for m_Y should be >= sampling factor for m_Cb, m_Cr"},
    {"cbTwoByTwo",
     [](Bytes& s) {
         // Y is raised together with Cb for the same purpose: the comparison with Y passes and
         // Cb's own limit must answer.
         setSampling(s, 0, 0x22);
         setSampling(s, 1, 0x22);
     },
     "m_Cb sampling factors should be = 1"},
    // Faults the header checks above do not catch; each would index outside a table or buffer.
    {"yFactorZero",
     [](Bytes& s) {
         // With all three at zero no chroma factor exceeds that of Y, so comparing the components
         // with one another finds nothing wrong.
         setSampling(s, 0, 0x01);
         setSampling(s, 1, 0x01);
         setSampling(s, 2, 0x01);
     },
     "JPEG format not supported. Sampling factors of m_Y must be 1 or 2."},
    {"yFactorThree", [](Bytes& s) { setSampling(s, 0, 0x31); },
     "JPEG format not supported. Sampling factors of m_Y must be 1 or 2."},
    {"sofTable4", [](Bytes& s) { s[findSegment(s, 0xC0) + 12] = 4; },
     "Invalid JPEG format. Table number above 3."},
    {"dhtTable4", [](Bytes& s) { s[findSegment(s, 0xC4) + 4] = 0x04; },
     "Invalid JPEG format. Table number above 3."},
    {"dqtTable4", [](Bytes& s) { s[findSegment(s, 0xDB) + 4] = 0x04; },
     "Invalid JPEG format. Table number above 3."},
    {"sosTable4", [](Bytes& s) { s[findSegment(s, 0xC4) + 420 + 8] = 0x14; },
     "Invalid JPEG format. Table number above 3."},
    {"segmentPastEnd", [](Bytes& s) { s[findSegment(s, 0xDB) + 2] = 0x7F; },
     "Invalid JPEG format. Segment runs past the end of the data."},
    {"dhtSymbolsPastSegment", [](Bytes& s) { s[findSegment(s, 0xC4) + 257] = 200; },
     "Invalid JPEG format. Segment runs past the end of the data."},
    {"dqtShort",
     [](Bytes& s) {
         // Length 16 leaves 13 bytes after the table number where 64 values are needed. The
         // segment itself ends inside the file, so the check has to measure the table against its
         // segment.
         replaceSegment(s, 0xDB, {0xFF, 0xDB, 0x00, 0x10, 0x00, 1, 2, 3});
     },
     "Invalid JPEG format. Segment runs past the end of the data."},
    {"dhtShort",
     [](Bytes& s) {
         // Length 6 leaves three bytes after the table number, fewer than the 16 code counts that
         // open a Huffman table.
         replaceSegment(s, 0xC4, {0xFF, 0xC4, 0x00, 0x06, 0x00, 1, 2, 3});
     },
     "Invalid JPEG format. Segment runs past the end of the data."},
    {"hugeSize",
     [](Bytes& s) {
         int f = findSegment(s, 0xC0);
         // 65535 x 65535 is 4294836225 pixels, more than a 32-bit int can hold, so the size must
         // be refused before it is multiplied into a buffer length.
         s[f + 5] = s[f + 6] = s[f + 7] = s[f + 8] = 0xFF;
     },
     "JPEG format not supported. Image size out of range."},
    {"tooWide",
     [](Bytes& s) {
         int f = findSegment(s, 0xC0);
         // Height 1 and width 0x4000 = 16384: the pixel count is modest, so this row needs a limit
         // on the width itself.
         s[f + 5] = 0;
         s[f + 6] = 1;
         s[f + 7] = 0x40;
         s[f + 8] = 0;
     },
     "JPEG format not supported. Image size out of range."},
    {"zeroHeight",
     [](Bytes& s) {
         int f = findSegment(s, 0xC0);
         s[f + 5] = s[f + 6] = 0;
     },
     "JPEG format not supported. Image size out of range."},
};

// Takes its HeaderCase as a parameter and needs no set-up of its own; each row runs as a separate
// test.
class JPEGDecoderHeader : public testing::TestWithParam<HeaderCase> {};

} // namespace

TEST_P(JPEGDecoderHeader, refusesWithItsText)
{
    Bytes stream = jfif(TestPictures::photo(16, 16), 16, 16);
    GetParam().mutate(stream);
    JPEGDecoder decoder;
    Array<int> out;
    // One marked pixel stands in the output beforehand, to show that a refused file leaves the
    // caller's array as it was.
    out.setSize(1);
    out[0] = 42;
    EXPECT_FALSE(decodeBytes(decoder, stream, out));
    EXPECT_STREQ(GetParam().error, decoder.lastError());
    EXPECT_EQ(1, out.size());
    EXPECT_EQ(42, out[0]);
    // The decoder stays usable.
    ASSERT_TRUE(decodeBytes(decoder, jfif(TestPictures::gradient(8, 8), 8, 8), out));
    EXPECT_EQ(64, out.size());
}

// The row's name replaces the default index in the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Faults, JPEGDecoderHeader, testing::ValuesIn(headerCases),
                         [](const testing::TestParamInfo<HeaderCase>& info) {
                             return std::string(info.param.name);
                         });

// Restarts as a DRI segment sets them, in well-formed and damaged scans: after every interval the
// reader passes over two bytes where the narrow reader stands, marker or not, and starts again.
// A reader that looks further ahead must find that place from the bits it has consumed.
TEST(JPEGDecoder, restartsInDamagedScansDecodeLikeTheLiteralModel)
{
    // What the model needs besides the scan bytes: it cannot read the headers, so scale, size and
    // restart interval travel with the stream.
    struct Seed {
        Bytes stream;
        int scale, w, h, interval;
    };
    std::vector<Seed> seeds;
    LibJpegPeer::Encoder peer;
    LibJpegPeer::EncodeSettings settings;
    settings.restartInterval = 2;
    std::vector<unsigned char> marked;
    ASSERT_TRUE(peer.encode(TestPictures::photo(48, 32).data(), 48, 32, settings, marked));
    seeds.push_back({Bytes(marked.begin(), marked.end()), settings.scale, 48, 32, 2});
    // No markers in the data: every restart lands inside it.
    Bytes unmarked = jfif(TestPictures::noise(32, 16, 9), 32, 16, 0);
    // A restart segment with interval 3 added to a file written without restarts. Its 32 x 16
    // picture has 8 coded units, so restarts fall after the third and the sixth, and each swallows
    // two bytes of real data.
    insertBeforeSos(unmarked, {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x03});
    seeds.push_back({unmarked, 0, 32, 16, 3});

    std::mt19937 random(7070);
    forEachVectorLevel([&] {
        JPEGDecoder decoder;
        Array<int> out;
        for (int round = 0; round < 300; ++round) {
            const Seed& seed = seeds[(size_t)round % seeds.size()];
            Bytes s = seed.stream;
            // The scan header takes 14 bytes: marker, length 12 and its contents. Edits start
            // behind it, so the headers stay valid and decode() has to succeed in every round.
            const size_t scan = (size_t)findSegment(s, 0xDA) + 14;
            // Zero to three edits, so some rounds run undamaged. The loop stops once a cut has
            // removed the whole scan, since the modulo below would then divide by zero.
            for (int e = (int)(random() % 4); e > 0 && s.size() > scan; --e) {
                size_t at = scan + random() % (s.size() - scan);
                switch (random() % 4) {
                case 0: s[at] = 0xFF; break;
                case 1: s.insert(s.begin() + (long)at, {0xFF, 0x00}); break;
                case 2: s.insert(s.begin() + (long)at, {0xFF, (uint8_t)(0xD0 + random() % 8)}); break;
                case 3: s.resize(at); break;
                }
            }
            ASSERT_TRUE(decodeBytes(decoder, s, out)) << decoder.lastError();
            // The model starts at the first scan byte and is given the interval as an argument,
            // while the decoder has to take it from the file.
            ASSERT_EQ(JPEGReference::decode(s.data() + scan, (int)(s.size() - scan), seed.scale, seed.w, seed.h,
                                            seed.interval),
                      toVector(out))
                << "round " << round;
        }
    });
}

TEST(JPEGDecoder, unknownSegmentsArePassedOver)
{
    Bytes stream = jfif(TestPictures::photo(16, 16), 16, 16);
    Array<int> plain, withExtras;
    JPEGDecoder decoder;
    ASSERT_TRUE(decodeBytes(decoder, stream, plain));
    // First an application segment of length 4 with two bytes of payload, then a comment segment
    // of length 2, which is empty. The additional 0xFF before the comment's code is a fill byte
    // that may precede a marker and has to be skipped.
    insertBeforeSos(stream, {0xFF, 0xEE, 0x00, 0x04, 'a', 'b', 0xFF, 0xFF, 0xFE, 0x00, 0x02});
    ASSERT_TRUE(decodeBytes(decoder, stream, withExtras)) << decoder.lastError();
    EXPECT_EQ(toVector(plain), toVector(withExtras));
}

// A table whose all-ones code is a run without size takes no step in the block; the 1-bits after
// the data would repeat it for ever.
TEST(JPEGDecoder, sizelessRunCodesAtTheEndOfDataEndTheBlock)
{
    Bytes stream = jfif(TestPictures::photo(16, 16), 16, 16);
    // Length 0x32 = 50 covers two tables. The first is a DC table with 12 symbols. The second is
    // an AC table with two one-bit codes: 0 ends the block, and 1 means 0x10, a run of one with
    // size zero.
    replaceSegment(stream, 0xC4, {0xFF, 0xC4, 0x00, 0x32, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1,  0,    0,    0, 0,
                                  0,    0,    0,    0,    1,    2, 3, 4, 5, 6, 7, 8, 9, 10, 11,   0x10, 2, 0,
                                  0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0,  0x00, 0x10});
    int sos = findSegment(stream, 0xDA);
    // Cuts everything behind the scan header and puts an end marker there, so the reader has no
    // data bits at all and lives on its filler from the first block.
    stream.resize((size_t)sos + 14);
    stream.insert(stream.end(), {0xFF, 0xD9});
    JPEGDecoder decoder;
    Array<int> out;
    EXPECT_TRUE(decodeBytes(decoder, stream, out)) << decoder.lastError();
    EXPECT_EQ(256, out.size());
}

TEST(JPEGDecoder, everyTruncationOfAStreamEndsQuietly)
{
    std::vector<int> pixels = TestPictures::photo(24, 16);
    LibJpegPeer::Encoder peer;
    LibJpegPeer::EncodeSettings settings;
    settings.h = 2;
    settings.v = 2;
    // A restart after every unit puts many markers into the peer's stream, so cuts also fall
    // inside and next to them. Factors 2 x 2 add the subsampled path.
    settings.restartInterval = 1;
    std::vector<unsigned char> peerStream;
    ASSERT_TRUE(peer.encode(pixels.data(), 24, 16, settings, peerStream));
    for (const Bytes& full : {jfif(pixels, 24, 16), Bytes(peerStream.begin(), peerStream.end())}) {
        JPEGDecoder decoder;
        // Runs from the empty stream, whose data pointer may be null, up to and including the
        // complete one.
        for (size_t n = 0; n <= full.size(); ++n) {
            // An exactly sized copy, so that any read past the end is a read outside the heap block.
            std::vector<char> cut(full.begin(), full.begin() + (long)n);
            Array<int> out;
            bool ok = decoder.decode(cut.data(), (int)n, out);
            // Either outcome is allowed for a cut file: one cut in its headers may be refused, one
            // cut in its scan may still give a picture. Success, however, promises the full 24 *
            // 16 pixels.
            if (ok) {
                EXPECT_EQ(24 * 16, out.size());
            }
        }
    }
}

// Mutated valid streams of every kind the decoder reads: flipped bits, random bytes, cut tails,
// inserted markers. The sanitizer build turns any stray read or write into a failure.
TEST(JPEGDecoder, survivesMutatedStreams)
{
    std::vector<int> pixels = TestPictures::photo(40, 24);
    LibJpegPeer::Encoder peer;
    std::vector<Bytes> seeds = {jfif(pixels, 40, 24), jfif(TestPictures::text(40, 24), 40, 24, 0)};
    // High half is the horizontal factor of Y, low half the vertical, covering the four accepted
    // layouts. The 2 x 2 one also carries restarts, so that both features meet in one stream.
    for (int layout : {0x11, 0x21, 0x12, 0x22}) {
        LibJpegPeer::EncodeSettings settings;
        settings.h = layout >> 4;
        settings.v = layout & 15;
        settings.restartInterval = layout == 0x22 ? 1 : 0;
        std::vector<unsigned char> s;
        ASSERT_TRUE(peer.encode(pixels.data(), 40, 24, settings, s));
        seeds.emplace_back(s.begin(), s.end());
    }
    std::mt19937 random(20240611);
    JPEGDecoder decoder;
    Array<int> out;
    for (int round = 0; round < 3000; ++round) {
        Bytes s = seeds[round % seeds.size()];
        int edits = 1 + (int)(random() % 8);
        // Up to eight edits, which may hit headers as well as data. A cut to nothing ends the loop
        // before the modulo could divide by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            size_t at = random() % s.size();
            switch (random() % 5) {
            case 0: s[at] ^= (uint8_t)(1u << (random() % 8)); break;
            case 1: s[at] = (uint8_t)random(); break;
            case 2: s.resize(at); break;
            case 3: s.insert(s.begin() + (long)at, {0xFF, (uint8_t)(0xC0 + random() % 64)}); break;
            case 4: s[at] = 0xFF; break;
            }
        }
        // Copied into a vector built from the final bytes, because s may keep spare capacity after
        // a cut and a read past its end could then go unnoticed.
        std::vector<char> exact(s.begin(), s.end());
        if (decoder.decode(exact.data(), (int)exact.size(), out)) {
            // Edits can change the size in the frame header, so the output is measured against
            // what the decoder reports, not against 40 x 24.
            ASSERT_EQ(decoder.width() * decoder.height(), out.size());
        }
        // The same bytes as a wire-form box.
        decoder.prepare((uint8_t)(random() % 256), 16, 16);
        ASSERT_TRUE(decoder.decodeScan(exact.data(), (int)exact.size(), out));
        ASSERT_EQ(256, out.size());
    }
}

// The subsampled layouts have no literal model; every vector level must at least agree.
TEST(JPEGDecoder, everyVectorLevelReadsSubsampledStreamsAlike)
{
    // 72 is not a multiple of 16, so in the two layouts with doubled width the last unit of each
    // row is cropped; 40 does the same for the last row where the height is doubled.
    std::vector<int> pixels = TestPictures::photo(72, 40);
    LibJpegPeer::Encoder peer;
    for (int layout : {0x21, 0x12, 0x22}) {
        LibJpegPeer::EncodeSettings settings;
        settings.h = layout >> 4;
        settings.v = layout & 15;
        settings.restartInterval = 3;
        std::vector<unsigned char> s;
        ASSERT_TRUE(peer.encode(pixels.data(), 72, 40, settings, s));
        // Declared outside the lambda so that it survives from level to level: the first level to
        // run supplies the picture and the later ones are held to it.
        std::vector<int> first;
        forEachVectorLevel([&] {
            JPEGDecoder decoder;
            Array<int> out;
            ASSERT_TRUE(decodeBytes(decoder, Bytes(s.begin(), s.end()), out));
            if (first.empty())
                first = toVector(out);
            EXPECT_EQ(first, toVector(out)) << "layout " << std::hex << layout;
        });
    }
}

TEST(JPEGDecoder, decodesFiles)
{
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path().empty());
    std::vector<int> pixels = TestPictures::photo(30, 20);
    Bytes stream = jfif(pixels, 30, 20);
    std::string good = directory.path() + "/box.jpg", bad = directory.path() + "/bad.jpg";
    ASSERT_TRUE(writeFile(good.c_str(), reinterpret_cast<const char*>(stream.data()), (int)stream.size()));
    ASSERT_TRUE(writeFile(bad.c_str(), "GIF89a", 6));

    JPEGDecoder decoder;
    Array<int> fromFile, fromMemory;
    ASSERT_TRUE(decoder.decodeFile(good.c_str(), fromFile)) << decoder.lastError();
    ASSERT_TRUE(decodeBytes(decoder, stream, fromMemory));
    EXPECT_EQ(toVector(fromMemory), toVector(fromFile));

    const struct {
        const char* path;
        const char* error;
    } failures[] = {{nullptr, "Cannot read the file"},
                    {"/nonexistent/box.jpg", "Cannot read the file"},
                    {bad.c_str(), "Not a JPEG format"}};
    for (const auto& f : failures) {
        EXPECT_FALSE(decoder.decodeFile(f.path, fromFile));
        EXPECT_STREQ(f.error, decoder.lastError());
        EXPECT_EQ(600, fromFile.size());
    }
}
