/*
 * Checks how a frame stores, scales, converts and draws on its pixels. Scaling is compared with
 * ImageOps::scale called directly, and the drawing tests compare small canvases with pictures
 * written as rows of '#' and '.'. Canvas joins a frame of known background to that text form. Some
 * expected pictures are themselves built with drawDigit, whose glyph for 1 is pinned against a
 * literal, so a fault there can show up in several tests at once.
 */
#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(VideoFrame, startsEmptyAndFillsWhatItHas)
{
    VideoFrame frame;
    EXPECT_EQ(0, frame.width);
    EXPECT_EQ(0, frame.height);
    EXPECT_EQ(0, frame.pixels.size());
    frame.fill(5); // nothing to write
    const int source[6] = {1, 2, 3, 4, 5, 6};
    frame.setPixels(source, 3, 2);
    EXPECT_EQ(3, frame.width);
    EXPECT_EQ(2, frame.height);
    ASSERT_EQ(6, frame.pixels.size());
    EXPECT_EQ(0, std::memcmp(source, frame.pixels.data(), sizeof source));
    // The fill value has its top byte set as well, so this shows that whole words are written and
    // not only the colour bits.
    frame.fill(int(0xFFFFFFFF));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(int(0xFFFFFFFF), frame.pixels[i]);
    // A null source is ignored: the frame keeps its width of 3 and does not take on the 9 passed
    // with it.
    frame.setPixels(nullptr, 9, 9);
    EXPECT_EQ(3, frame.width);
}

TEST(VideoFrame, resizeScalesThroughTheScratchArray)
{
    // The multiplier makes neighbouring pixels differ widely, so a shifted row or column shows up
    // in the comparison. The largest product, 9999 * 7919, still fits an int.
    std::vector<int> picture(100 * 100);
    for (int i = 0; i < 100 * 100; ++i)
        picture[(size_t)i] = (i * 7919) & 0xFFFFFF;
    VideoFrame frame;
    frame.setPixels(picture.data(), 100, 100);

    frame.resize(100, 100);
    EXPECT_EQ(0, frame.scratch.capacity()); // the same size does nothing at all

    // The expected pixels come from ImageOps::scale itself, so this test covers what resize does
    // around it: the size, the arrays and the order of arguments, not the quality of the scaling.
    std::vector<int> expected(50 * 50);
    ImageOps::scale(picture.data(), 100, 100, expected.data(), 50, 50);
    frame.resize(50, 50);
    ASSERT_EQ(50, frame.width);
    ASSERT_EQ(2500, frame.pixels.size());
    EXPECT_EQ(0, std::memcmp(expected.data(), frame.pixels.data(), expected.size() * sizeof(int)));
    EXPECT_EQ(100 * 100, frame.pixels.capacity()); // never shrinks

    // The second step starts from the 50 x 50 result, as the frame does, since detail lost in the
    // first step cannot come back. The width of -200 must act as 200, and the capacity grows to
    // exactly the 20000 words needed.
    std::vector<int> wider(200 * 100);
    ImageOps::scale(expected.data(), 50, 50, wider.data(), 200, 100);
    frame.resize(-200, 100);
    ASSERT_EQ(200, frame.width);
    EXPECT_EQ(0, std::memcmp(wider.data(), frame.pixels.data(), wider.size() * sizeof(int)));
    EXPECT_EQ(200 * 100, frame.pixels.capacity());
}

TEST(VideoFrame, resampleHalveAndByteForms)
{
    int source[16];
    for (int i = 0; i < 16; ++i)
        source[i] = i;
    VideoFrame frame;
    frame.setPixels(source, 4, 4);
    // Resampling picks pixels without mixing them: halving a 4 x 4 frame takes columns 0 and 2 of
    // rows 0 and 2, which hold 0, 2, 8 and 10.
    frame.resample(2, 2);
    EXPECT_EQ(2, frame.width);
    EXPECT_EQ(std::vector<int>({0, 2, 8, 10}),
              std::vector<int>(frame.pixels.data(), frame.pixels.data() + 4));

    // Halving 5 x 3 gives 2 x 1, so the fifth column and the third row have no partner and drop
    // out. The 9s in that last row would show in the result if it were mixed in.
    const int grey[15] = {0x020202, 0x040404, 0, 0, 0, 0x060606, 0x0A0A0A, 0, 0, 0, 9, 9, 9, 9, 9};
    frame.setPixels(grey, 5, 3);
    frame.halve();
    EXPECT_EQ(2, frame.width);
    EXPECT_EQ(1, frame.height);
    EXPECT_EQ(0x050505, frame.pixels[0]); // (2 + 4) / 2 = 3, (6 + 10) / 2 = 8, (3 + 8) / 2 = 5
    EXPECT_EQ(0, frame.pixels[1]);

    // All six bytes differ, so a swap of channels or of pixels cannot go unnoticed.
    const unsigned char rgb[6] = {0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC};
    frame.setFromRGB24(rgb, 2, 1);
    EXPECT_EQ(0x112233, frame.pixels[0]);
    EXPECT_EQ(0xAABBCC, frame.pixels[1]);
    ByteArray out;
    frame.toRGB24(out);
    ASSERT_EQ(6, out.size());
    EXPECT_EQ(0, std::memcmp(rgb, out.data(), 6));
    // The array still holds the RGB bytes from the call before. The BGR bytes must start at its
    // beginning, so the call has to overwrite and not append.
    frame.toBGR24(out);
    const unsigned char bgr[6] = {0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA};
    EXPECT_EQ(0, std::memcmp(bgr, out.data(), 6));
}

// Unlike setPixels, scaleFrom takes the sizes of the source only and fits the picture into the 2 x
// 2 the frame already has. The source is one flat value, so the check does not depend on how
// pixels are averaged.
TEST(VideoFrame, scaleFromKeepsTheFrameSize)
{
    VideoFrame frame;
    const int zeros[4] = {0, 0, 0, 0};
    frame.setPixels(zeros, 2, 2);
    const int source[16] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    frame.scaleFrom(source, 4, 4);
    EXPECT_EQ(2, frame.width);
    EXPECT_EQ(std::vector<int>(4, 8), std::vector<int>(frame.pixels.data(), frame.pixels.data() + 4));
}

namespace {

// A frame of one background value, for drawing on and comparing. The vector filled in the
// constructor is gone when it returns, so this relies on setPixels copying the pixels.
struct Canvas {
    VideoFrame frame;
    Canvas(int w, int h, int background = 0)
    {
        std::vector<int> p((size_t)w * h, background);
        frame.setPixels(p.data(), w, h);
    }
    std::vector<int> pixels() const
    {
        return std::vector<int>(frame.pixels.data(), frame.pixels.data() + frame.pixels.size());
    }
    // Shows shape only: each non-zero pixel becomes '#', so a test about colours has to compare
    // pixels() instead. The background must be 0 for the picture to mean anything.
    std::string art() const { return TestPictures::art(pixels(), frame.width); }
};

} // namespace

TEST(VideoFrame, drawsTextInItsBitmapFont)
{
    // A null art means that the canvas must stay blank. In the scaled case the offset (-3, -9)
    // moves the 4 x 4 square from (4, 10) to (1, 1), which leaves an empty border on all sides of
    // the 6 x 6 frame.
    const struct {
        const char* what;
        int w, h, x, y, scale;
        const char* text;
        const char* art;
    } cases[] = {
        {"a capital", 8, 9, 0, 0, 1, "A",
         "..###...\n.#...#..\n.#...#..\n.#####..\n.#...#..\n.#...#..\n.#...#..\n........\n........\n"},
        {"a descender", 8, 9, 0, 0, 1, "g",
         "........\n........\n..####..\n.#...#..\n.#...#..\n..####..\n.....#..\n.....#..\n..###...\n"},
        // The full stop's 2 x 2 dot at scale 2 is the 4 x 4 square at (4, 10).
        {"a scaled square seen through a small frame", 6, 6, -3, -9, 2, ".",
         "......\n.####.\n.####.\n.####.\n.####.\n......\n"},
        // The bar is column 3 of its cell.
        {"characters advance 8 and a newline goes 9 down to the start column", 16, 18, 2, 0, 1, "||\n|",
         ".....#.......#..\n.....#.......#..\n.....#.......#..\n.....#.......#..\n"
         ".....#.......#..\n.....#.......#..\n.....#.......#..\n................\n................\n"
         ".....#..........\n.....#..........\n.....#..........\n.....#..........\n"
         ".....#..........\n.....#..........\n.....#..........\n................\n................\n"},
        {"codes outside the font take no room", 16, 9, 2, 0, 1, "\t\x7f\xc8|\x01|",
         ".....#.......#..\n.....#.......#..\n.....#.......#..\n.....#.......#..\n"
         ".....#.......#..\n.....#.......#..\n.....#.......#..\n................\n................\n"},
        {"nothing at scale 0", 8, 9, 0, 0, 0, "A", nullptr},
        {"nothing for a null text", 8, 9, 0, 0, 1, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        Canvas canvas(c.w, c.h);
        canvas.frame.drawText(c.x, c.y, c.text, 1, c.scale);
        EXPECT_EQ(c.art ? c.art : Canvas(c.w, c.h).art(), canvas.art()) << c.what;
    }
    // A single character must come out the same through both calls. Pixel 2 lies in the top stroke
    // of the A, so the last check shows that the colour arrives unchanged, which art() could not
    // tell.
    Canvas one(8, 9), text(8, 9);
    one.frame.drawChar(0, 0, 'A', 0x00ABCDEF, 1);
    text.frame.drawText(0, 0, "A", 0x00ABCDEF, 1);
    EXPECT_EQ(text.pixels(), one.pixels());
    EXPECT_EQ(0x00ABCDEF, one.frame.pixels[2]);
}

// The squares go through fillRect, which presses coordinates outside onto the border: text past
// an edge must not smear over the last column or row.
TEST(VideoFrame, textPastTheEdgesLeavesTheBorderAlone)
{
    // Each position puts the whole glyph outside the frame. At scale 2 the bar is 14 rows high, so
    // y = -14 ends it one row above the frame, the closest it can come without showing.
    const struct {
        const char* what;
        int x, y, scale;
    } cases[] = {
        {"past the right edge", 8, 0, 1},      {"past the left edge", -8, 0, 1},
        {"below the bottom", 0, 12, 1},        {"above the top", 0, -14, 2},
        {"scaled past the right edge", 8, 0, 3},
    };
    for (const auto& c : cases) {
        Canvas canvas(8, 12);
        canvas.frame.drawText(c.x, c.y, "|", 1, c.scale);
        canvas.frame.drawNumber(c.x, c.y, 8, 1, c.scale);
        EXPECT_EQ(Canvas(8, 12).art(), canvas.art()) << c.what;
    }
    // Partly inside: the part inside is drawn, with nothing pressed onto the border.
    Canvas canvas(5, 18);
    // Shifted by -7, column 6 falls at -1 and is cut off while column 7 lands in column 0. The 7
    // rows of the bar become 14, so the last 4 of the 18 rows stay empty.
    canvas.frame.drawText(-7, 0, "|", 1, 2); // the bar is columns 6 and 7 of the scaled cell
    EXPECT_EQ("#....\n#....\n#....\n#....\n#....\n#....\n#....\n#....\n#....\n#....\n#....\n#....\n"
              "#....\n#....\n.....\n.....\n.....\n.....\n",
              canvas.art());
}

TEST(VideoFrame, outlinesSurroundTheGlyphs)
{
    // The full stop is the 2 x 2 dot at columns 2, 3 and rows 5, 6 of its cell.
    Canvas text(6, 8, 9);
    // Background 9, ink 1 and outline 2 are three different values, so each pixel shows which of
    // them was written last.
    text.frame.drawOutlinedText(0, 0, ".", 1, 2, 1);
    // No outline colour is passed here; white is expected below. Starting at (1, 1) leaves room
    // for the outline above and to the left of the digit.
    Canvas number(7, 9, 9);
    number.frame.drawOutlinedNumber(1, 1, 1, 1, 1); // the digit 1's foot spans columns 1 to 3, row 6
    for (const Canvas* canvas : {&text, &number}) {
        const bool isText = canvas == &text;
        const int outline = isText ? 2 : 0xFFFFFF;
        for (int y = 0; y < canvas->frame.height; ++y) {
            for (int x = 0; x < canvas->frame.width; ++x) {
                // Tells whether a pixel belongs to the bare glyph. The dot is given by its
                // coordinates, the digit by drawing it without an outline on a second canvas.
                // Places outside the frame count as no ink, because the search below looks one
                // pixel past each edge.
                auto ink = [&](int px, int py) {
                    if (isText)
                        return px >= 2 && px <= 3 && py >= 5 && py <= 6;
                    Canvas plain(7, 9);
                    plain.frame.drawDigit(1, 1, 1, 1, 1);
                    return px >= 0 && py >= 0 && px < 7 && py < 9 && plain.frame.pixels[py * 7 + px] == 1;
                };
                // A pixel is outline when any of its eight neighbours is ink, diagonals included:
                // (1, 4) touches the dot only at (2, 5) and still has to be 2. Ink wins over
                // outline, so no stroke may be covered by a neighbour's surround.
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        near = near || ink(x + dx, y + dy);
                const int expected = ink(x, y) ? 1 : near ? outline : 9;
                EXPECT_EQ(expected, canvas->frame.pixels[y * canvas->frame.width + x])
                    << (isText ? "text" : "number") << " at " << x << "," << y;
            }
        }
    }
}

TEST(VideoFrame, drawsNumbersDigitByDigit)
{
    Canvas one(5, 7);
    one.frame.drawDigit(0, 0, 1, 1, 1);
    EXPECT_EQ("..#..\n.##..\n..#..\n..#..\n..#..\n..#..\n.###.\n", one.art());

    // The last number is written as a subtraction because 2147483648 does not fit an int. Its
    // positive value does not fit either, so drawNumber must find its digits without simply
    // negating the number as an int.
    const struct {
        int number, scale;
        std::vector<int> cells; // digits, -1 for the minus bar
    } cases[] = {
        {0, 1, {0}},
        {1234567890, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
        {-45, 2, {-1, 4, 5}},
        {-2147483647 - 1, 1, {-1, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}},
    };
    for (const auto& c : cases) {
        // A cell is 6 columns wide and its glyph 5, at scale 1. For -45 at scale 2 the canvas is
        // 36 x 14: the minus bar covers columns 0 to 9 of rows 6 and 7, and the digits start at
        // columns 12 and 24.
        const int cell = 6 * c.scale, w = cell * (int)c.cells.size(), h = 7 * c.scale;
        Canvas drawn(w, h), expected(w, h);
        drawn.frame.drawNumber(0, 0, c.number, 1, c.scale);
        for (size_t i = 0; i < c.cells.size(); ++i) {
            const int x = (int)i * cell;
            if (c.cells[i] >= 0)
                expected.frame.drawDigit(x, 0, c.cells[i], 1, c.scale);
            else
                ImageOps::fillRect(expected.frame.pixels.data(), w, h, x, 3 * c.scale, x + 5 * c.scale - 1,
                                   4 * c.scale - 1, 1);
        }
        EXPECT_EQ(expected.art(), drawn.art()) << c.number;
    }
    // Values outside 0 to 9 are no digits and must draw nothing, and a scale of 0 must leave the
    // frame blank.
    Canvas none(6, 7);
    none.frame.drawDigit(0, 0, 10, 1, 1);
    none.frame.drawDigit(0, 0, -1, 1, 1);
    none.frame.drawNumber(0, 0, 5, 1, 0);
    EXPECT_EQ(Canvas(6, 7).art(), none.art());
}
