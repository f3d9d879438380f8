/*
 * Checks the exact bytes GridEncoder writes by painting small pictures, encoding them and
 * comparing the output as hex text. A stream opens with C9 and a flag byte, then six C8 codes open
 * its passes: solid boxes follow the first, two-colour boxes the second, sixteen-colour boxes the
 * fifth and JPEG boxes the sixth. The encoder remembers the picture it sent and skips boxes that
 * still match, so a test that encodes twice depends on what the earlier call stored.
 */
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"

#include "ScreenFixtures.h"
#include "base/Log.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using screens::Collector;
using screens::fillRect;
using screens::fromHex;
using screens::sizeFrame;

namespace {

std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Copies the bytes, so the result stays valid when a later encode replaces the output, which holds
// one update at a time.
std::vector<uint8_t> outputOf(const GridEncoder& encoder)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(encoder.output.data());
    return std::vector<uint8_t>(p, p + encoder.output.size());
}

void paintBoxes(VideoFrame& f, const std::vector<int>& colours)
{
    for (size_t k = 0; k < colours.size(); ++k)
        fillRect(f, (int)k * 16, 0, 16, 16, colours[k]);
}

struct KnownStream {
    const char* name;
    int width;
    int height;
    // Paints the picture of update `step`; the stream of the last one is checked.
    std::function<void(VideoFrame&, int)> paint;
    int steps;
    std::string expected;
};

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Completes a stream whose coded boxes are all solid: the first C8 has opened their pass, and
// these five open passes without boxes.
const char* const EMPTY_PASSES = "C8C8C8C8C8";

} // namespace

TEST(GridEncoder, writesTheFormatsKnownStreams)
{
    // Colours are coded against the last one used, which starts as black: 01 carries a new colour,
    // 15 repeats the last, 29 and 2B add a run count of one or two bytes (300 is 012C), and 00
    // skips one box. Two-colour boxes take two bytes per pixel row, lowest bit leftmost. In the
    // edge box only columns 1 to 3 hold the second colour, hence 0E00: the twelve padded columns
    // repeat the first pixel.
    const KnownStream cases[] = {
        {"nothing changed", 48, 16, [](VideoFrame& f, int) { f.fill(0x123456); }, 2,
         "C900C8C8C8C8C8C8"},
        {"red, red, blue", 48, 16,
         [](VideoFrame& f, int) { paintBoxes(f, {0xFF0000, 0xFF0000, 0x0000FF}); }, 1,
         "C900 C8 29FF000002 010000FF C8C8C8C8C8"},
        {"a single skip ends a run", 48, 16,
         [](VideoFrame& f, int step) {
             paintBoxes(f, step == 0 ? std::vector<int>{1, 2, 3}
                                     : std::vector<int>{0x336699, 2, 0x336699});
         },
         2, "C900 C8 01336699 00 15 C8C8C8C8C8"},
        {"300 boxes of one colour", 4800, 16, [](VideoFrame& f, int) { f.fill(0xFF8000); }, 1,
         "C900 C8 2BFF8000012C C8C8C8C8C8"},
        {"black first box needs no colour", 16, 16, [](VideoFrame& f, int) { f.fill(0); }, 1,
         "C900 C8 15 C8C8C8C8C8"},
        {"two colours matching the palette memory", 32, 16,
         [](VideoFrame& f, int) {
             // The second box is red in its top pixel row and black below: 0000 for that row, then
             // thirty FF bytes for the other fifteen.
             f.fill(0);
             fillRect(f, 0, 0, 16, 16, 0xFF0000);
             fillRect(f, 16, 0, 16, 1, 0xFF0000);
         },
         1,
         "C900 C8 01FF0000 C8 00 16 0000" + repeat("FF", 30) + " C8C8C8C8"},
        {"edge box repeats its first pixel", 20, 16,
         [](VideoFrame& f, int) {
             f.fill(0x112233);
             fillRect(f, 16, 0, 1, 16, 0xAAAAAA);
             fillRect(f, 17, 0, 3, 16, 0xBBBBBB);
         },
         1,
         "C900 C8 01112233 C8 00 02AAAAAABBBBBB" + repeat("0E00", 16) + " C8C8C8C8"},
    };
    for (const KnownStream& c : cases) {
        SCOPED_TRACE(c.name);
        GridEncoder encoder;
        encoder.setSize(c.width, c.height);
        VideoFrame picture;
        sizeFrame(picture, c.width, c.height);
        for (int step = 0; step < c.steps; ++step) {
            c.paint(picture, step);
            encoder.encode(picture, 0, 0, c.width, c.height);
        }
        EXPECT_EQ(toHex(outputOf(encoder)), toHex(fromHex(c.expected)));
    }
}

TEST(GridEncoder, runsOf65536BoxesSplitAtTheLongestCount)
{
    GridEncoder encoder;
    encoder.setSize(4096, 4096);
    VideoFrame picture;
    sizeFrame(picture, 4096, 4096);
    picture.fill(0x0080FF);
    // 4096 / 16 = 256 boxes each way make 65536. The first run takes FFFE, or 65534, and the last
    // two boxes follow as 2A02, a run that reuses the last colour.
    encoder.encode(picture, 0, 0, 4096, 4096);
    EXPECT_EQ(toHex(outputOf(encoder)), "C900C82B0080FFFFFE2A02" + std::string(EMPTY_PASSES));
}

TEST(GridEncoder, sixteenColoursArePaletteSeventeenJpeg)
{
    for (int colours : {16, 17}) {
        SCOPED_TRACE(colours);
        GridEncoder encoder;
        encoder.setSize(16, 16);
        VideoFrame picture;
        sizeFrame(picture, 16, 16);
        // The largest factor is 16, and 16 * 0x0F = 0xF0, so no channel carries into the next and
        // the colours stay distinct.
        for (int i = 0; i < 256; ++i)
            picture.pixels[i] = (i % colours) * 0x0F0F0F;
        encoder.encode(picture, 0, 0, 16, 16);
        const std::vector<uint8_t> out = outputOf(encoder);
        // Start code, then the passes: five empty ones before and after the coded box.
        const std::vector<uint8_t> expectedStart =
            colours == 16 ? fromHex("C900C8C8C8C8C805") : fromHex("C900C8C8C8C8C8C806");
        ASSERT_GT(out.size(), expectedStart.size());
        EXPECT_EQ(toHex(std::vector<uint8_t>(out.begin(), out.begin() + expectedStart.size())),
                  toHex(expectedStart));
        if (colours == 16) {
            // Eight bytes up to the box code, 16 colours of 3 bytes, 256 pixels of 4 bits, then
            // the C8 that opens the JPEG pass.
            EXPECT_EQ(out.size(), 8u + 48 + 128 + 1);
        } else {
            // The JPEG length follows code 06, high byte first, and nothing comes after the data.
            const size_t length = out[9] * 256 + out[10];
            EXPECT_EQ(out.size(), 11 + length);
        }
    }
}

TEST(GridEncoder, setSizeZeroesStoredPicturesAndFillForcesResend)
{
    GridEncoder encoder;
    encoder.setSize(16, 16);
    VideoFrame picture;
    sizeFrame(picture, 16, 16);
    picture.fill(0);
    encoder.encode(picture, 0, 0, 16, 16);
    // The cell that held a picture now holds zeros: only the new cell of the black screen goes.
    encoder.setSize(32, 16);
    EXPECT_TRUE(encoder.hasSize(32, 16));
    sizeFrame(picture, 32, 16);
    picture.fill(0);
    encoder.encode(picture, 0, 0, 32, 16);
    EXPECT_EQ(toHex(outputOf(encoder)), "C900C80015" + std::string(EMPTY_PASSES));

    // Black with its top byte set differs from the picture's plain 0, so both boxes count as
    // changed although their colour bits agree.
    encoder.boxGrid().fill((int)0xFF000000);
    encoder.encode(picture, 0, 0, 32, 16);
    EXPECT_EQ(toHex(outputOf(encoder)), "C900C82A02" + std::string(EMPTY_PASSES));
}

TEST(GridEncoder, listenerSeesStartAlwaysAndFinishOnlyWithSize)
{
    Collector collector;
    GridEncoder encoder;
    encoder.setListener(&collector);
    EXPECT_EQ(encoder.type(), 3);
    EXPECT_TRUE(encoder.isEmpty());
    VideoFrame picture;
    sizeFrame(picture, 32, 32);
    picture.fill(5);
    // No size is set yet, so this update yields S alone, as does the later one of zero width.
    encoder.encode(picture, 0, 0, 32, 32);
    encoder.setSize(32, 32);
    EXPECT_FALSE(encoder.isEmpty());
    encoder.encode(picture, 0, 0, 0, 32);
    encoder.encode(picture, 0, 0, 32, 32);
    EXPECT_EQ(collector.events, "SSSF");
    encoder.reset();
    EXPECT_TRUE(encoder.isEmpty());
    EXPECT_FALSE(encoder.hasSize(32, 32));
    encoder.encode(picture, 0, 0, 32, 32);
    EXPECT_EQ(collector.events, "SSSFS");
}

TEST(GridEncoder, changedRegionsLimitTheBoxesExamined)
{
    GridEncoder encoder;
    encoder.setSize(64, 16);
    VideoFrame picture;
    sizeFrame(picture, 64, 16);
    paintBoxes(picture, {1, 2, 3, 4});
    encoder.encode(picture, 0, 0, 64, 16);
    paintBoxes(picture, {9, 9, 9, 9});
    Array<GridEncoder::ChangedRegion> regions;
    regions.add(GridEncoder::ChangedRegion{20, 3, 13, 2});
    encoder.setChangedRegions(&regions);
    encoder.encode(picture, 0, 0, 64, 16);
    // Pixels 20 to 32 touch boxes 1 and 2.
    EXPECT_EQ(toHex(outputOf(encoder)), "C900C8002900000902" + std::string(EMPTY_PASSES));
    // Without regions the remaining changed boxes go.
    Array<GridEncoder::ChangedRegion> none;
    encoder.setChangedRegions(&none);
    encoder.encode(picture, 0, 0, 64, 16);
    // Colour 9 ended the previous stream yet is written again, since the colour memory starts anew
    // with each stream; 1402 skips the two boxes already sent.
    EXPECT_EQ(toHex(outputOf(encoder)), "C900C8010000091402" "15" + std::string(EMPTY_PASSES));
}
