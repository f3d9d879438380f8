/*
 * Feeds hand-written, encoded and damaged code streams to GridDecoder and checks what its listener
 * is told. A screen header must come first, since a piece decoded before a size is known reports
 * no boxes. decode then walks the codes and calls onRectDecoded for each box, with a running box
 * number giving the position. RecordingListener keeps copies for exact checks, while
 * ScreenListener serves the tests with cut, mutated and far-off streams. BoxCache, which maps a
 * colour to a ready 16 x 16 picture, has its replacement rule tested on its own.
 */
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "codec/JPEGEncoder.h"

#include "ScreenFixtures.h"

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace screens;

namespace {

struct Rect {
    // Only compared as an address: the picture behind it may hold another box later, so pixels are
    // copied during the call.
    const VideoFrame* box;
    int x, y, w, h;
    int firstPixel;
};

// Records every call of its own decoder, with the first pixel of each box as it was during the
// call.
class RecordingListener : public IDecoderListener {
public:
    // The listener owns its decoder and hooks itself in, so a test creates one object and reaches
    // the decoder through it.
    RecordingListener() { decoder.listener = this; }
    void onFrameSizeChanged(int width, int height) override
    {
        sizes.push_back({width, height});
    }
    void onRectDecoded(const VideoFrame& box, int x, int y, int w, int h) override
    {
        rects.push_back({&box, x, y, w, h, box.pixels[0]});
        // A box is copied whole, 16 x 16 = 256 pixels, even when w and h say that less of it is
        // visible.
        boxes.emplace_back(box.pixels.data(), box.pixels.data() + 256);
    }
    void onFrameDecoded() override { ++frames; }
    void refresh() override {}

    std::vector<std::pair<int, int>> sizes;
    std::vector<Rect> rects;
    std::vector<std::vector<int>> boxes;
    int frames = 0;
    GridDecoder decoder;
};

void header(GridDecoder& decoder, int width, int height, int scale = 26)
{
    unsigned char bytes[6];
    BoxStream::writeScreenHeader({width, height, (uint8_t)scale, 100}, bytes);
    decoder.setScreenInfo(bytes);
}

void decode(GridDecoder& decoder, const std::vector<uint8_t>& bytes)
{
    decoder.decode(bytes.data(), (int)bytes.size());
}

// Opaque black as the signed int that pixels are compared as; tests OR a 24-bit colour into it to
// get the opaque pixel.
const int BLACK = (int)0xFF000000;

} // namespace

TEST(GridDecoder, reportsSizeChangesOnlyWhenTheSizeChanges)
{
    RecordingListener listener;
    GridDecoder& decoder = listener.decoder;
    header(decoder, 0, 0);
    header(decoder, 1030, 770);
    header(decoder, 1030, 770);
    header(decoder, 1030, 771);
    // 0 x 0 and the repeated 1030 x 770 report nothing. reset makes the decoder forget the size,
    // so the same 1030 x 771 is reported a second time.
    decoder.reset();
    header(decoder, 1030, 771);
    ASSERT_EQ(listener.sizes.size(), 3u);
    EXPECT_EQ(listener.sizes[0], std::make_pair(1030, 770));
    EXPECT_EQ(listener.sizes[2], std::make_pair(1030, 771));
    EXPECT_EQ(decoder.presenterScale.load(), 100);
}

TEST(GridDecoder, edgeBoxesReportTheirVisibleSize)
{
    RecordingListener listener;
    GridDecoder& decoder = listener.decoder;
    header(decoder, 1030, 770);
    // A black box at 64 (last column), then at 129 (last column of row 1), then the last box,
    // then one past the grid.
    decode(decoder, fromHex("14 40 15 14 40 15 28 0BEE 15 15"));
    // 1030 x 770 is a grid of 65 x 49. After the box at 129 the position is 130, and skipping
    // 0x0BEE = 3054 gives 3184 = 65 * 49 - 1, the last box. The next number, 3185, is row 49, so y
    // = 784: the decoder still reports it and leaves clipping to the listener.
    ASSERT_EQ(listener.rects.size(), 4u);
    const int expected[4][4] = {{1024, 0, 6, 16}, {1024, 16, 6, 16}, {1024, 768, 6, 2},
                                {0, 784, 16, 2}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(listener.rects[k].x, expected[k][0]);
        EXPECT_EQ(listener.rects[k].y, expected[k][1]);
        EXPECT_EQ(listener.rects[k].w, expected[k][2]);
        EXPECT_EQ(listener.rects[k].h, expected[k][3]);
    }
}

struct StreamCase {
    const char* name;
    std::string bytes;
    // Expected calls: position and colour of the first pixel (-1: any).
    std::vector<std::pair<int, int>> boxes;
};

// Streams of the format's own examples and of the decoder's rules, on a grid of 10 x 40 boxes.
TEST(GridDecoder, decodesCodesAsTheFormatDefines)
{
    // Bytes are hexadecimal. 00, 14 and 28 skip one box, a one-byte count and a two-byte count. 01
    // and 15 draw one box, with a new colour or with the current one. 29 and 2B are runs of a new
    // colour, 2A and 2C of the current one, with one and two count bytes. The run of 3 at 10 thus
    // covers 10 to 12, and the 15 after it draws box 13.
    const StreamCase cases[] = {
        {"red, red, blue", "C900 C8 29FF000002 010000FF",
         {{0, BLACK | 0xFF0000}, {1, BLACK | 0xFF0000}, {2, BLACK | 0x0000FF}}},
        {"run of 3 at 10 then a box at 13", "14 0A 29 102030 03 15",
         {{10, BLACK | 0x102030}, {11, BLACK | 0x102030}, {12, BLACK | 0x102030},
          {13, BLACK | 0x102030}}},
        {"count 0 covers one box", "2A 00 15", {{0, BLACK}, {1, BLACK}}},
        {"two-byte counts", "28 0100 2B 0A0B0C 0002 2C 0001",
         {{256, BLACK | 0x0A0B0C}, {257, BLACK | 0x0A0B0C}, {258, BLACK | 0x0A0B0C}}},
        {"skips add up", "00 14 05 28 0002 15", {{8, BLACK}}},
        {"RESET returns to box 0", "14 09 15 C8 15", {{9, BLACK}, {0, BLACK}}},
        {"unknown opcodes are one byte", "FF 08 15 63", {{0, BLACK}}},
        {"2 colours without palette after a header", "16" + std::string(64, 'F'), {{0, BLACK}}},
        {"UPDATE_START in the middle resets the palette", "01 FFFFFF C9 00 16" + std::string(64, 'F'),
         {{0, BLACK | 0xFFFFFF}, {1, BLACK}}},
        {"NOPAL palette boxes use entries as they stand",
         "03 112233 445566 778899 AABBCC" + std::string(128, '0') + "16" + std::string(64, 'F'),
         {{0, BLACK | 0x112233}, {1, BLACK | 0x445566}}},
        {"a raw box", "07" + std::string(768 * 2, 'A'), {{0, BLACK | 0xAAAAAA}}},
        {"UPDATE_START as the last byte ends the piece", "15 C9", {{0, BLACK}}},
        {"a cut bit map ends the piece", "15 02 FFFFFF 000000" + std::string(62, '0'), {{0, BLACK}}},
        {"a cut run ends the piece", "15 2B 010203 00", {{0, BLACK}}},
        {"a JPEG length past the piece ends it", "15 06 0100 AABB", {{0, BLACK}}},
        {"JPEG boxes of bad data still draw one box each", "06 0000 06 0005 FFD9FF00FF 06 0003 123456 15",
         {{0, -1}, {1, -1}, {2, -1}, {3, BLACK}}},
    };
    // Sizes behind the cases: a 2-colour map is 256 / 8 = 32 bytes, or 64 hex digits, a 4-colour
    // map 64 bytes and a raw box 256 * 3 = 768. A code that lacks bytes at the end draws nothing,
    // while the boxes before it still count. A JPEG box with bad data keeps its place, so the 15
    // after three of them lands on box 3.
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        GridDecoder& decoder = listener.decoder;
        header(decoder, 160, 640);
        decode(decoder, fromHex(c.bytes));
        ASSERT_EQ(listener.rects.size(), c.boxes.size());
        for (size_t k = 0; k < c.boxes.size(); ++k) {
            // The grid is 160 / 16 = 10 boxes wide: box 13 must be at x = 48, y = 16.
            EXPECT_EQ(listener.rects[k].x, 16 * (c.boxes[k].first % 10)) << k;
            EXPECT_EQ(listener.rects[k].y, 16 * (c.boxes[k].first / 10)) << k;
            if (c.boxes[k].second != -1) {
                EXPECT_EQ(listener.rects[k].firstPixel, c.boxes[k].second) << k;
            }
        }
    }
}

TEST(GridDecoder, runsShareOneCachedPicture)
{
    RecordingListener listener;
    GridDecoder& decoder = listener.decoder;
    header(decoder, 160, 160);
    decode(decoder, fromHex("14 0A 29 102030 03"));
    ASSERT_EQ(listener.rects.size(), 3u);
    // Equal addresses show that the three boxes of the run were handed out as one picture.
    EXPECT_EQ(listener.rects[0].box, listener.rects[1].box);
    EXPECT_EQ(listener.rects[1].box, listener.rects[2].box);
    for (int v : listener.boxes[2])
        ASSERT_EQ(v, BLACK | 0x102030);
}

TEST(GridDecoder, paletteBitMapsReachThePixels)
{
    RecordingListener listener;
    GridDecoder& decoder = listener.decoder;
    header(decoder, 16, 16);
    // First row entry 0, the rest entry 1.
    decode(decoder, fromHex("02 112233 445566 0000" + std::string(60, 'F')));
    ASSERT_EQ(listener.boxes.size(), 1u);
    // Two zero bytes are 16 one-bit pixels, the first row; the 30 bytes of FF give entry 1 to the
    // other 240.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(listener.boxes[0][i], BLACK | (i < 16 ? 0x112233 : 0x445566)) << i;
}

TEST(GridDecoder, refreshFlagCallsFrameDecodedPerPiece)
{
    RecordingListener listener;
    GridDecoder& decoder = listener.decoder;
    decode(decoder, fromHex("C9 01 15"));
    // No size is known yet, so the piece draws nothing, and its flag of 01 leads to no
    // onFrameDecoded either, as the count of 0 below shows.
    EXPECT_TRUE(listener.rects.empty());
    header(decoder, 32, 32);
    decode(decoder, fromHex("C9 00 15"));
    EXPECT_EQ(listener.frames, 0);
    decode(decoder, fromHex("C9 01 15"));
    // This piece has no UPDATE_START: the flag set by the one before stays on and gives the second
    // call.
    decode(decoder, fromHex("00 15"));
    EXPECT_EQ(listener.frames, 2);
    EXPECT_TRUE(decoder.refreshFlag);
}

TEST(GridDecoder, jpegBoxDecodesWithTheHeadersScale)
{
    VideoFrame box;
    sizeFrame(box, 16, 16);
    std::mt19937 random(3);
    drawPhoto(box, 0, 0, 16, 16, random);
    JPEGEncoder jpeg;
    jpeg.width = 16;
    jpeg.height = 16;
    jpeg.setQuality(26);
    ByteArray stream;
    jpeg.encode(box.pixels.data(), stream);
    // Opcode 6, then the length of the JPEG data as two bytes with the high one first, then the
    // data itself.
    std::vector<uint8_t> code = {6, (uint8_t)(stream.size() >> 8), (uint8_t)stream.size()};
    code.insert(code.end(), stream.data(), stream.data() + stream.size());

    // 26 is the quality the box was encoded with; the header must carry the same value for the
    // pixels to come back near the source.
    for (int scale : {26, 200}) {
        SCOPED_TRACE(scale);
        RecordingListener listener;
        GridDecoder& decoder = listener.decoder;
        header(decoder, 16, 16, scale);
        decode(decoder, code);
        ASSERT_EQ(listener.boxes.size(), 1u);
        // Largest difference in any blue, green or red byte, at shifts 0, 8 and 16; alpha is left
        // out.
        int maxError = 0;
        for (int i = 0; i < 256; ++i)
            for (int shift = 0; shift <= 16; shift += 8)
                maxError = std::max(maxError, std::abs(((box.pixels[i] >> shift) & 255) -
                                                       ((listener.boxes[0][i] >> shift) & 255)));
        if (scale == 26)
            EXPECT_LE(maxError, 40);
        else
            EXPECT_GT(maxError, 40) << "a wrong scale must show";
    }
}

TEST(GridDecoder, cacheKeepsTheMostUsedColours)
{
    BoxCache cache;
    cache.setSize(20);
    const VideoFrame* first = &cache.lookup(1);
    EXPECT_EQ(first->width, 16);
    EXPECT_EQ(first->pixels[255], 1);
    EXPECT_EQ(&cache.lookup(1), first);
    // Colour 1 has a hit now; 2 to 20 fill the other slots with none.
    std::vector<const VideoFrame*> pictures;
    for (int colour = 2; colour <= 20; ++colour)
        pictures.push_back(&cache.lookup(colour));
    // The 21st colour replaces the lowest slot among the least used: colour 2's.
    const VideoFrame* replaced = &cache.lookup(21);
    EXPECT_EQ(replaced, pictures[0]);
    EXPECT_EQ(replaced->pixels[0], 21);
    EXPECT_EQ(&cache.lookup(1), first);
    EXPECT_EQ(first->pixels[0], 1);

    BoxCache fresh;
    fresh.setSize(20);
    const VideoFrame* slot0 = &fresh.lookup(100);
    for (int colour = 101; colour < 120; ++colour)
        fresh.lookup(colour);
    // All 20 slots are taken and none has had a hit, so the tie goes to the lowest slot.
    EXPECT_EQ(&fresh.lookup(120), slot0);
    EXPECT_EQ(slot0->pixels[0], 120);
}

TEST(GridDecoder, debugModeTintsColours)
{
    RecordingListener listener;
    GridDecoder& decoder = listener.decoder;
    decoder.setDebugMode(true);
    EXPECT_TRUE(decoder.isDebugMode());
    decoder.reset();
    header(decoder, 16, 16);
    decode(decoder, fromHex("01 000080"));
    ASSERT_EQ(listener.rects.size(), 1u);
    // The tint raises red to FF: 000080 becomes FF0080.
    EXPECT_EQ(listener.rects[0].firstPixel, (int)0xFFFF0080);
    decoder.setDebugMode(false);
    // The colour is the same as before, so a tinted picture kept from the first piece would show
    // here.
    decode(decoder, fromHex("01 000080"));
    EXPECT_EQ(listener.rects[1].firstPixel, (int)0xFF000080);
}

namespace {

// A stream with every kind of code, as an encoder writes it for a busy screen.
std::vector<uint8_t> busyStream(int width, int height)
{
    VideoFrame source;
    makeDesktop(source, width, height, 21);
    std::mt19937 random(2);
    drawPhoto(source, 0, 0, width / 3, height / 3, random);
    GridEncoder encoder;
    encoder.setSize(width, height);
    encoder.encode(source, 0, 0, width, height);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(encoder.output.data());
    std::vector<uint8_t> stream(p, p + encoder.output.size());
    // And a raw box, which encoders never write.
    stream.push_back(7);
    // 768 is 256 pixels of 3 bytes; the values run from 0 to 255 three times, since the cast keeps
    // the low 8 bits.
    for (int i = 0; i < 768; ++i)
        stream.push_back((uint8_t)i);
    return stream;
}

// Decodes bytes from a buffer of exactly their size, so that any read past them trips the
// address sanitizer, and checks what the listener was given.
void decodeExactly(GridDecoder& decoder, const std::vector<uint8_t>& bytes)
{
    // An empty stream gets a one-byte buffer but is still passed with length 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    decoder.decode(exact.get(), (int)bytes.size());
}

} // namespace

TEST(GridDecoder, everyCutOfAStreamDrawsOnlyItsWholeCodes)
{
    const std::vector<uint8_t> stream = busyStream(160, 96);
    std::vector<Code> codes;
    ASSERT_TRUE(walkCodes(stream, codes));
    std::set<int> opcodes;
    for (const Code& c : codes)
        opcodes.insert(stream[c.offset]);
    // Guards the test itself: if the stream stopped containing one of these codes, the cuts would
    // no longer cover it.
    for (int op : {1, 6, 7, 200, 201})
        ASSERT_TRUE(opcodes.count(op)) << "the stream lacks opcode " << op;

    // Cuts at, just after and inside every code.
    std::set<size_t> cuts = {stream.size()};
    // The set drops repeated offsets: a 4-byte code gives 0, 1, 2, 3, then 2 and 3 again, and so
    // four cuts. A one-byte code gives just its start.
    for (const Code& c : codes)
        for (int at : {0, 1, 2, 3, c.length / 2, c.length - 1})
            if (at < c.length)
                cuts.insert((size_t)(c.offset + at));

    // The set is sorted, so whole only moves forward and the expected count grows along with the
    // cuts. A code counts once its last byte lies before the cut.
    size_t whole = 0;
    int rectsOfWholeCodes = 0;
    for (size_t cut : cuts) {
        while (whole < codes.size() && (size_t)(codes[whole].offset + codes[whole].length) <= cut) {
            if (codes[whole].drawsBox) {
                const int op = stream[codes[whole].offset];
                int n = 1;
                // The count sits at the end of a run code: the last byte for 41 and 42, the last
                // two, high one first, for 43 and 44, where 01 02 means 258.
                if (op == 41 || op == 42)
                    n = stream[codes[whole].offset + codes[whole].length - 1];
                if (op == 43 || op == 44)
                    n = stream[codes[whole].offset + codes[whole].length - 2] * 256 +
                        stream[codes[whole].offset + codes[whole].length - 1];
                // A count of 0 still covers one box.
                rectsOfWholeCodes += n > 1 ? n : 1;
            }
            ++whole;
        }
        // A new decoder for each cut, so that a position or colour left by a shorter cut cannot
        // change the result.
        ScreenListener listener;
        GridDecoder decoder;
        decoder.listener = &listener;
        header(decoder, 160, 96);
        decodeExactly(decoder, std::vector<uint8_t>(stream.begin(), stream.begin() + cut));
        ASSERT_EQ(listener.rects, rectsOfWholeCodes) << "cut at " << cut;
    }
}

TEST(GridDecoder, survivesMutatedAndRandomStreams)
{
    const int width = 100, height = 60;
    const std::vector<uint8_t> valid = busyStream(width, height);
    // The fixed seed gives the same streams in each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    ScreenListener listener;
    GridDecoder decoder;
    decoder.listener = &listener;
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> bytes;
        // One round in four is pure noise, possibly empty; the others make 1 to 8 edits to a valid
        // stream.
        if (round % 4 == 0) {
            bytes.resize(random() % 3000);
            for (uint8_t& b : bytes)
                b = (uint8_t)random();
        } else {
            bytes = valid;
            const int edits = 1 + (int)(random() % 8);
            // A cut at 0 empties the stream; stopping then avoids taking random() % 0.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const size_t at = random() % bytes.size();
                // Overwrites one byte, removes 1 to 40 bytes but not past the end, inserts one
                // byte, or cuts the stream at this point.
                switch (random() % 4) {
                case 0: bytes[at] = (uint8_t)random(); break;
                case 1: bytes.erase(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 1 + random() % 40)); break;
                case 2: bytes.insert(bytes.begin() + at, (uint8_t)random()); break;
                default: bytes.resize(at); break;
                }
            }
        }
        decoder.reset();
        header(decoder, width, height, (int)(random() % 256));
        decodeExactly(decoder, bytes);
        // The second pass has no reset before it, so it starts from whatever state the damaged
        // first piece left.
        decodeExactly(decoder, bytes);
        ASSERT_EQ(listener.badRects, 0) << "round " << round;
    }
}

TEST(GridDecoder, positionsFarPastTheGridAreClippedByTheListener)
{
    ScreenListener listener;
    GridDecoder decoder;
    decoder.listener = &listener;
    header(decoder, 40, 40);
    // The skips alone add up to 40000 * 65535 = 2621400000 boxes, above the int maximum of
    // 2147483647. With 3 boxes in a row on this 40 x 40 screen that is row 873800000, whose pixel
    // position, 16 times as much, is about 14 billion.
    std::vector<uint8_t> bytes;
    // 40000 skips of 65535 boxes: rows no int coordinate can hold.
    for (int k = 0; k < 40000; ++k) {
        bytes.push_back(40);
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
    }
    // A run of 65535 boxes from there, so that drawing, not just skipping, happens at such
    // positions.
    bytes.push_back(0x2C);
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
    // Box 256 is already past the 9 boxes of the 3 x 3 grid, so this first piece and its run lie
    // off the screen too.
    decodeExactly(decoder, fromHex("28 0100 15 2C FFFF"));
    decodeExactly(decoder, bytes);
    EXPECT_EQ(listener.badRects, 0);
    for (int v : std::vector<int>(listener.screen.pixels.data(),
                                  listener.screen.pixels.data() + 40 * 40))
        ASSERT_EQ(v, 0) << "a box past the grid was drawn on the screen";
}
