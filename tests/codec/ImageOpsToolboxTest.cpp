/*
 * Fixes the exact output of the remaining ImageOps routines, such as turns, lines, circle
 * variants, fills, run lists, colour effects, dithering and rotation, and of the VideoFrame
 * methods for differences and turning. Routines with the same signature share a table of function
 * pointers, inputs and expected pixels. Shapes are compared as text drawings through
 * TestPictures::art. Most routines work in place on a bare pointer plus width and height, so the
 * tests start each case from a fresh picture where an earlier result would disturb it.
 */
#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<int> Picture;

std::vector<int> toVector(const Array<int>& a)
{
    return std::vector<int>(a.data(), a.data() + a.size());
}

} // namespace

TEST(ImageOpsToolbox, turnsAndMirrors)
{
    // The operations get just the pointer and the size and cannot report a new one, so after a
    // quarter turn the caller must swap width and height.
    const struct {
        const char* name;
        void (*op)(int*, int, int);
        Picture expected;
    } cases[] = {
        {"mirror", ImageOps::mirror, {3, 2, 1, 6, 5, 4}},
        {"rotate90Right", ImageOps::rotate90Right, {4, 1, 5, 2, 6, 3}}, // now 2 wide, 3 high
        {"rotate90Left", ImageOps::rotate90Left, {3, 6, 2, 5, 1, 4}},
        {"rotate180", ImageOps::rotate180, {6, 5, 4, 3, 2, 1}},
        {"flipVertical", ImageOps::flipVertical, {4, 5, 6, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        Picture p = {1, 2, 3, 4, 5, 6}; // 3 x 2
        c.op(p.data(), 3, 2);
        EXPECT_EQ(c.expected, p) << c.name;
    }
}

TEST(ImageOpsToolbox, linesRectanglesAndPoints)
{
    Picture p(5 * 3, 0);
    ImageOps::line(p.data(), 5, 3, 0, 0, 4, 2, 1);
    EXPECT_EQ("#....\n.##..\n...##\n", TestPictures::art(p, 5));

    Picture q(5 * 3, 0);
    ImageOps::line(q.data(), 5, 3, -2, 1, 2, 1, 1); // only the points inside
    // vline takes its ends in either order and cuts 9 to -9 down to rows 2 to 0.
    ImageOps::vline(q.data(), 5, 3, 4, 9, -9, 1);
    EXPECT_EQ("....#\n###.#\n....#\n", TestPictures::art(q, 5));

    Picture r(5 * 5, 0);
    ImageOps::drawRect(r.data(), 5, 5, 3, 3, 1, 1, 1);
    EXPECT_EQ(".....\n.###.\n.#.#.\n.###.\n.....\n", TestPictures::art(r, 5));

    // Without a check, (5, 0) would be index 5, the first pixel of row 1.
    ImageOps::setPixel(r.data(), 5, 5, 5, 0, 7); // outside: nothing
    ImageOps::setPixel(r.data(), 5, 5, 4, 4, 7);
    EXPECT_EQ(7, ImageOps::getPixel(r.data(), 5, 5, 4, 4));
    // Reading outside gives 0, which a caller cannot tell from a black pixel.
    EXPECT_EQ(0, ImageOps::getPixel(r.data(), 5, 5, -1, 0));
    EXPECT_EQ(0, ImageOps::getPixel(r.data(), 5, 5, 0, 5));
}

TEST(ImageOpsToolbox, circlesBySquareRoots)
{
    Picture filled(49, 0), outline(49, 0);
    // Row offset 1 gives sqrt(4 - 1) = 1.73, cut to a half-width of 1, and offset 2 gives 0. So
    // this circle ends in single points where drawCircle, for the same radius, has three pixels.
    ImageOps::drawCircleSqrt(filled.data(), 7, 7, 3, 3, 2, 1, true);
    ImageOps::drawCircleSqrt(outline.data(), 7, 7, 3, 3, 2, 1, false);
    EXPECT_EQ(".......\n...#...\n..###..\n.#####.\n..###..\n...#...\n.......\n",
              TestPictures::art(filled, 7));
    EXPECT_EQ(".......\n...#...\n..#.#..\n.#...#.\n..#.#..\n...#...\n.......\n",
              TestPictures::art(outline, 7));
}

typedef void (*CircleDrawer)(int*, int, int, int, int, int, int, bool);

TEST(ImageOpsToolbox, midpointCircleVariants)
{
    // A null art stands for a blank picture, expected for radius 0 and below. At radius 5 the top
    // row is 5 pixels wide for Alt1 and 3 for Alt2, so the two are not interchangeable.
    const struct {
        const char* name;
        CircleDrawer draw;
        int r;
        bool filled;
        const char* art;
    } cases[] = {
        {"Alt1", ImageOps::drawCircleAlt1, 5, false,
         "...........\n...#####...\n..#.....#..\n.#.......#.\n#.........#\n#.........#\n#.........#\n"
         "#.........#\n#.........#\n.#.......#.\n..#.....#..\n...#####...\n...........\n"},
        {"Alt2", ImageOps::drawCircleAlt2, 5, false,
         "...........\n....###....\n...#...#...\n..#.....#..\n.#.......#.\n#.........#\n#.........#\n"
         "#.........#\n.#.......#.\n..#.....#..\n...#...#...\n....###....\n...........\n"},
        {"Alt1", ImageOps::drawCircleAlt1, 3, true,
         "...........\n...........\n...........\n....###....\n...#####...\n..#######..\n..#######..\n"
         "..#######..\n...#####...\n....###....\n...........\n...........\n...........\n"},
        {"Alt2", ImageOps::drawCircleAlt2, 1, true,
         "...........\n...........\n...........\n...........\n...........\n.....#.....\n....###....\n"
         ".....#.....\n...........\n...........\n...........\n...........\n...........\n"},
        {"Alt1", ImageOps::drawCircleAlt1, 0, true, nullptr},
        {"Alt2", ImageOps::drawCircleAlt2, -2, false, nullptr},
    };
    for (const auto& c : cases) {
        // Width and height differ, so mixing them up would show.
        Picture p(11 * 13, 0);
        c.draw(p.data(), 11, 13, 5, 6, c.r, 1, c.filled);
        EXPECT_EQ(c.art ? c.art : TestPictures::art(Picture(11 * 13, 0), 11), TestPictures::art(p, 11))
            << c.name << " r " << c.r << (c.filled ? " filled" : " outline");
    }
}

// A circle over the border is the part of the whole circle that lies inside.
TEST(ImageOpsToolbox, midpointCircleVariantsClipEachPoint)
{
    for (CircleDrawer draw : {ImageOps::drawCircleAlt1, ImageOps::drawCircleAlt2}) {
        for (bool filled : {false, true}) {
            Picture whole(20 * 20, 0), corner(6 * 5, 0);
            // Radius 7 about (10, 10) stays within 3 to 17, so this circle is not clipped. The
            // small picture's centre (2, 1) lies 8 columns and 9 rows less, which gives the window
            // below.
            draw(whole.data(), 20, 20, 10, 10, 7, 1, filled);
            draw(corner.data(), 6, 5, 2, 1, 7, 1, filled); // the window (8..13, 9..13) of the whole
            Picture window;
            for (int y = 9; y < 14; ++y)
                for (int x = 8; x < 14; ++x)
                    window.push_back(whole[(size_t)y * 20 + x]);
            EXPECT_EQ(TestPictures::art(window, 6), TestPictures::art(corner, 6)) << filled;
        }
    }
}

TEST(ImageOpsToolbox, floodFillStopsAtOtherColours)
{
    // A wall of 1s with a gap at the bottom; the fill from the left passes through it.
    Picture p = {0, 0, 1, 0, 0, //
                 0, 0, 1, 0, 0, //
                 1, 1, 1, 0, 0, //
                 0, 0, 0, 0, 1, //
                 0, 1, 1, 1, 1};
    // The fill starts at the top right, goes along row 3 and ends at (0, 4). The four zeros at the
    // top left stay, walled in by 1s.
    ImageOps::floodFill(p.data(), 5, 5, 4, 0, 2);
    const Picture expected = {0, 0, 1, 2, 2, //
                              0, 0, 1, 2, 2, //
                              1, 1, 1, 2, 2, //
                              2, 2, 2, 2, 1, //
                              2, 1, 1, 1, 1};
    EXPECT_EQ(expected, p);
    Picture same = p;
    // Filled and unfilled pixels would look alike here, yet the call must come to an end.
    ImageOps::floodFill(p.data(), 5, 5, 0, 0, 0); // the colour it already has
    ImageOps::floodFill(p.data(), 5, 5, 9, 9, 3); // outside
    EXPECT_EQ(same, p);
    Picture wide(300 * 2, 0);
    ImageOps::floodFill(wide.data(), 300, 2, 0, 0, 5); // beyond the 8-bit positions: left alone
    EXPECT_EQ(0, wide[0]);
}

TEST(ImageOpsToolbox, runListsAndTheirBytes)
{
    // A run is its start, its count and then that many colours. The start counts from the first
    // pixel of the picture, not from the end of the run before: 6 writes p[6].
    Array<int> runs;
    for (int v : {1, 2, 0xAABBCC, 0x112233, 6, 1, 0x010203})
        runs.add(v);
    ByteArray bytes;
    ImageOps::runsToBytes(runs, bytes);
    // A start takes 3 bytes, a count 2 and a colour 3, high byte first, so the runs take 3 + 2 + 6
    // and 3 + 2 + 3 bytes, 19 in all.
    const unsigned char expected[] = {0,    0, 1, 0, 2, 0xAA, 0xBB, 0xCC, 0x11, 0x22,
                                      0x33, 0, 0, 6, 0, 1,    1,    2,    3};
    ASSERT_EQ((int)sizeof expected, bytes.size());
    EXPECT_EQ(std::string((const char*)expected, sizeof expected),
              std::string(bytes.data(), (size_t)bytes.size()));

    Array<int> back;
    ImageOps::runsFromBytes(bytes.data(), bytes.size(), back);
    EXPECT_EQ(toVector(runs), toVector(back));
    // The first run needs 11 bytes. A run cut short is dropped whole, and back loses its earlier
    // content.
    ImageOps::runsFromBytes(bytes.data(), 10, back); // the first run lacks a byte: nothing
    EXPECT_EQ(0, back.size());

    Picture p(4 * 2, 0);
    ImageOps::applyRuns(p.data(), 4, 2, runs);
    EXPECT_EQ(Picture({0, 0xAABBCC, 0x112233, 0, 0, 0, 0x010203, 0}), p);
    // Marking leaves the colour in place: p[1] keeps 0xAABBCC and gets the mark above it, while
    // p[0] lies in no run.
    ImageOps::markRuns(p.data(), 4, 2, runs, 0x1000000);
    EXPECT_EQ(0x1AABBCC, p[1]);
    EXPECT_EQ(0, p[0]);

    // Runs reaching outside the picture or the list write only what lies inside both.
    Array<int> hostile;
    // Start 6 with 4 colours has room for two in 8 pixels, start -3 lies before the picture, and
    // the last run claims 99 colours but brings one.
    for (int v : {6, 4, 7, 7, 7, 7, -3, 1, 9, 0, 99, 5})
        hostile.add(v);
    ImageOps::applyRuns(p.data(), 4, 2, hostile);
    EXPECT_EQ(7, p[6]);
    EXPECT_EQ(7, p[7]);
    // The mark set earlier is still on p[1], so it is masked off.
    EXPECT_EQ(0xAABBCC, p[1] & 0xFFFFFF);
}

TEST(ImageOpsToolbox, frameDifferencesAsRuns)
{
    VideoFrame older, newer;
    const int before[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int after[10] = {0, 0x200000, 0x2000, 0, 0x30, 5, 0, 0, int(0xFF000009), 0};
    older.setPixels(before, 10, 1);
    newer.setPixels(after, 10, 1);
    Array<int> runs;
    // The runs carry the colours of newer, top byte included, so applying them to older's pixels
    // gives newer's.
    older.diffRuns(newer, runs);
    EXPECT_EQ(std::vector<int>({1, 2, 0x200000, 0x2000, 4, 2, 0x30, 5, 8, 1, int(0xFF000009)}),
              toVector(runs));

    // Tolerant: pixel 5 (a change of 5) goes back to the older value; the run at 4 is merged
    // with the one ending at 3 across the one unchanged pixel; the lone pixel 8 is left out.
    older.diffRunsTolerant(newer, runs);
    EXPECT_EQ(std::vector<int>({1, 4, 0x200000, 0x2000, 0, 0x30}), toVector(runs));
    EXPECT_EQ(0, newer.pixels[5]);
}

TEST(ImageOpsToolbox, colourEffectsOnOnePixel)
{
    // Several inputs sit right at a step: threshold turns white at 128, and reduceTo6Bit sends
    // 0x3F to 0, 0x40 to 0x55 and 0xC0 to 0xFF, on levels 85 apart.
    const struct {
        const char* name;
        void (*op)(int*, int, int);
        int in, out;
    } cases[] = {
        {"grayAverage", ImageOps::grayAverage, 0x102030, 0x202020},
        {"gray4", ImageOps::gray4, 0x404040, 0x555555},
        {"gray8", ImageOps::gray8, 0x808080, 0x939393}, // 4 * 36 + 3
        {"gray8", ImageOps::gray8, 0x646464, 0x6C6C6C},
        {"tint", ImageOps::tint, 0x000000, 0x330000},
        {"tint", ImageOps::tint, 0x646464, 0x978A64},
        {"tint", ImageOps::tint, 0xFAFAFA, 0xFFFFFA},
        {"sepia", ImageOps::sepia, 0x6496C8, 0xC0CBBA}, // 192, then 203 from it, then 186
        {"threshold", ImageOps::threshold, 0x7F7F7F, 0},
        {"threshold", ImageOps::threshold, 0x808080, 0xFFFFFF},
        {"reduceTo3Bit", ImageOps::reduceTo3Bit, 0x7F80FF, 0x00FFFF},
        {"reduceTo6Bit", ImageOps::reduceTo6Bit, 0x3F40C0, 0x0055FF},
        {"reduceTo9BitLevels", ImageOps::reduceTo9BitLevels, int(0xFF1F20FF), 0x0024FF},
    };
    for (const auto& c : cases) {
        int p = c.in;
        c.op(&p, 1, 1);
        EXPECT_EQ(c.out, p) << c.name << " of " << std::hex << c.in;
    }
    // posterize cuts down to a multiple of its argument, so 0xFF becomes 0xC0 at 64. brightness
    // adds and clamps: 240 + 20 gives 255, 10 - 20 gives 0. contrast is a percentage about 128: at
    // 200, 192 becomes 128 + 2 * 64 = 256, clamped to 255, and 64 becomes 0.
    const struct {
        const char* name;
        void (*op)(int*, int, int, int);
        int argument, in, out;
    } adjustments[] = {
        {"posterize", ImageOps::posterize, 64, 0x7F80FF, 0x4080C0},
        {"brightness", ImageOps::brightness, 20, 0xF00A00, 0xFF1E14},
        {"brightness", ImageOps::brightness, -20, 0x0A1E00, 0x000A00},
        {"contrast", ImageOps::contrast, 200, 0x80C040, 0x80FF00},
    };
    for (const auto& c : adjustments) {
        int p = c.in;
        c.op(&p, 1, 1, c.argument);
        EXPECT_EQ(c.out, p) << c.name << " of " << std::hex << c.in;
    }
    int p = 0x4000FF;
    // The exponent is 1 / 2.0, which brightens the middle tones, while 0 and 255 stay where they
    // are.
    ImageOps::gamma(&p, 1, 1, 2.0); // 255 * sqrt(64 / 255) + 0.5 = 128.25
    EXPECT_EQ(0x8000FF, p);
    EXPECT_EQ(4.0f, ImageOps::max4(1.0f, 4.0f, -2.0f, 3.5f));
}

TEST(ImageOpsToolbox, ditheringSpreadsTheError)
{
    // Grey 100 twice: the first pixel rounds down and hands 7/16 of its error to the right.
    const struct {
        const char* name;
        void (*op)(int*, int, int);
        Picture out;
    } cases[] = {
        {"ditherFloyd", ImageOps::ditherFloyd, {0, 0xFFFFFF}},                    // 100 + 43 = 143
        {"ditherFloydLevels", ImageOps::ditherFloydLevels, {0x484848, 0x6C6C6C}}, // 72; 100 + 12 -> 108
        {"ditherFloyd4", ImageOps::ditherFloyd4, {0x606060, 0x606060}},
        {"ditherFloydGray", ImageOps::ditherFloydGray, {0, 0xFFFFFF}},
    };
    for (const auto& c : cases) {
        // With a single row, just the share handed to the right can reach the second pixel.
        Picture p(2, 0x646464);
        c.op(p.data(), 2, 1);
        EXPECT_EQ(c.out, p) << c.name;
    }
    // Ordered: mid grey (level 8 of 16) lights the eight pattern cells below 8.
    Picture grey(16, 0x808080);
    ImageOps::ditherOrdered(grey.data(), 4, 4);
    EXPECT_EQ("#.#.\n.#.#\n#.#.\n.#.#\n", TestPictures::art(grey, 4));
    // The pattern works per channel: green at the same level lights pixel 0 and leaves pixel 1
    // dark, as in the grey picture, and red and blue stay 0.
    Picture colour(16, 0x008000);
    ImageOps::ditherOrderedColour(colour.data(), 4, 4);
    EXPECT_EQ(0x00FF00, colour[0]);
    EXPECT_EQ(0, colour[1]);
}

TEST(ImageOpsToolbox, smoothWeighsTheNeighbours)
{
    Picture p(9, 0x787878);
    // The middle is the one pixel of a 3 x 3 picture with eight neighbours. The last argument is
    // its own weight, and the weights add up to 4 + 2 * 4 + 4 = 16.
    p[4] = 0;
    ImageOps::smooth(p.data(), 3, 3, 4);
    // (0 * 4 + 2 * 4 * 120 + 4 * 120) / 16 = 90; the border keeps its values.
    EXPECT_EQ(0x5A5A5A, p[4]);
    EXPECT_EQ(0x787878, p[0]);
}

TEST(ImageOpsToolbox, ellipsesAndBoxShrinking)
{
    Picture e(7 * 5, 0);
    // Both corners belong to the box, so (0, 0) to (6, 4) touches the four sides of a 7 x 5
    // picture.
    ImageOps::drawEllipse(e.data(), 7, 5, 0, 0, 6, 4, 1, false);
    EXPECT_EQ("..###..\n.#...#.\n#.....#\n.#...#.\n..###..\n", TestPictures::art(e, 7));
    Picture f(7 * 5, 0);
    ImageOps::drawEllipse(f.data(), 7, 5, 6, 4, 0, 0, 1, true); // corners in either order
    EXPECT_EQ("..###..\n.#####.\n#######\n.#####.\n..###..\n", TestPictures::art(f, 7));

    // 5 columns to 2: each destination pixel averages the 2.5 columns it covers, cut to whole
    // columns: 0-1 and 2-4.
    Picture src = {10, 20, 30, 40, 50};
    Picture dst(2, -1);
    // (10 + 20) / 2 = 15 and (30 + 40 + 50) / 3 = 40, so the divisor follows the number of columns
    // taken.
    ImageOps::shrinkBox(src.data(), 5, 1, dst.data(), 2, 1);
    EXPECT_EQ(Picture({15, 40}), dst);
    Picture untouched(6, -1);
    ImageOps::shrinkBox(src.data(), 5, 1, untouched.data(), 6, 1); // not narrower: nothing
    EXPECT_EQ(Picture(6, -1), untouched);
}

TEST(ImageOpsToolbox, rotationTurnsAboutTheCentre)
{
    int w = 0, h = 0;
    // w and h are results. A plain quarter turn of 4 x 2 would be 2 x 4; the size given is 2
    // larger each way, which leaves room for a border of background.
    ImageOps::rotatedSize(4, 2, 90, w, h);
    EXPECT_EQ(4, w);
    EXPECT_EQ(6, h);

    // A quarter turn clockwise of [1 2; 3 4] into the 4 x 4 rotated size, the rest background.
    VideoFrame frame;
    const int square[4] = {1, 2, 3, 4};
    frame.setPixels(square, 2, 2);
    frame.rotate(90, 9, false);
    // rotate replaces the frame's size along with its pixels. These must stop the test when wrong,
    // since 16 pixels are read below.
    ASSERT_EQ(4, frame.width);
    ASSERT_EQ(4, frame.height);
    EXPECT_EQ(Picture({9, 9, 9, 9, 9, 3, 1, 9, 9, 4, 2, 9, 9, 9, 9, 9}),
              Picture(frame.pixels.data(), frame.pixels.data() + 16));

    // No turn with blending keeps a flat picture flat inside and mixes the edge with the
    // background.
    Picture flat(4, 0x646464), out(16, 0);
    // The 2 x 2 picture is centred in 4 x 4, so its first pixel falls at (1, 1).
    ImageOps::rotate(flat.data(), 2, 2, out.data(), 4, 4, 0, 0, true);
    EXPECT_EQ(0x646464, out[1 * 4 + 1]);
    EXPECT_EQ(0, out[0]);
}
