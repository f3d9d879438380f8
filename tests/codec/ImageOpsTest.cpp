/*
 * Pins down the exact pixels that the drawing, colour reduction and scaling routines of ImageOps
 * produce, and how ImageShrinker and ImageEnlarger reuse their tables. Routines run on small
 * pictures, vectors of ints stored row by row from the top, and the results are compared with
 * values worked out by hand. Where a routine must leave pixels alone, the value they started with
 * is checked. Blit cases run through one parameterised test, and scale is driven on both sides of
 * the size at which it changes its method.
 */
#include "codec/ImageOps.h"
#include "codec/ImageShrinker.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<int> Picture;

// Source of the blit cases: 6 x 2, row 0 holds 1..6, row 1 holds 11..16.
const Picture blitSource = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};

// The numbers stand in the order of blit's arguments. expected must have dw * dh values, as the
// whole destination is compared.
struct BlitCase {
    const char* name;
    int dw, dh, sw, sh, x, y, w, h, sx, sy;
    Picture expected;
};

// In aboveSource, source row -2 moves the 3-row copy down by 2, so just source row 0 lands, in
// destination row 2. In clippedRightAndBottom, 5 x 5 at (2, 1) shrinks to the 2 x 2 that fits into
// 4 x 3.
const BlitCase blitCases[] = {
    {"inside", 4, 3, 6, 2, 1, 1, 2, 2, 2, 0, {0, 0, 0, 0, 0, 3, 4, 0, 0, 13, 14, 0}},
    // x = -5 starts the copy at the source's sixth column.
    {"leftOfDestination", 4, 3, 6, 2, -5, 0, 8, 1, 0, 0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    // Source x = -5 moves the copy 5 pixels right and makes it 5 columns narrower.
    {"leftOfSource", 10, 1, 6, 2, 0, 0, 8, 1, -5, 0, {0, 0, 0, 0, 0, 1, 2, 3, 0, 0}},
    {"aboveSource", 4, 3, 6, 2, 0, 0, 2, 3, 0, -2, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0}},
    {"clippedRightAndBottom", 4, 3, 6, 2, 2, 1, 5, 5, 3, 0, {0, 0, 0, 0, 0, 0, 4, 5, 0, 0, 14, 15}},
    {"sourceClippedRight", 4, 3, 6, 2, 0, 0, 4, 1, 4, 1, {15, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"yAtDestinationHeight", 4, 3, 6, 2, 0, 3, 2, 2, 0, 0, Picture(12, 0)},
    {"yBeyondDestination", 4, 3, 6, 2, 0, 4, 2, 2, 0, 0, Picture(12, 0)},
    {"sourceXBeyond", 4, 3, 6, 2, 0, 0, 2, 2, 6, 0, Picture(12, 0)},
    {"emptySource", 4, 3, 0, 2, 0, 0, 2, 2, 0, 0, Picture(12, 0)},
};

class ImageOpsBlit : public testing::TestWithParam<BlitCase> {};

// Ends a row with a bar so that a failure reads as a picture: 1, 2, 3, 4 at width 2 gives "1 2 | 3
// 4 | ". The width must not be 0, as it divides.
std::string rows(const Picture& p, int w)
{
    std::string s;
    for (size_t i = 0; i < p.size(); ++i)
        s += std::to_string(p[i]) + ((i + 1) % (size_t)w ? " " : " | ");
    return s;
}

} // namespace

TEST_P(ImageOpsBlit, copiesTheClippedRectangle)
{
    const BlitCase& c = GetParam();
    // The source holds no 0, so a 0 found here later means not copied.
    Picture dst((size_t)c.dw * c.dh, 0);
    ImageOps::blit(dst.data(), c.dw, c.dh, blitSource.data(), c.sw, c.sh, c.x, c.y, c.w, c.h, c.sx, c.sy);
    EXPECT_EQ(rows(c.expected, c.dw), rows(dst, c.dw));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageOpsBlit, testing::ValuesIn(blitCases),
                         [](const testing::TestParamInfo<BlitCase>& info) {
                             // GoogleTest builds the test names from these, so they must be unique
                             // and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST(ImageOps, fillRectPressesOutsideCornersOntoTheBorder)
{
    Picture p(100 * 3, 0);
    // Both corners have x = 500, pressed to column 99; y = 1 and 0 cover rows 0 and 1.
    ImageOps::fillRect(p.data(), 100, 3, 500, 1, 500, 0, 7);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 100; ++x)
            EXPECT_EQ(x == 99 && y < 2 ? 7 : 0, p[(size_t)y * 100 + x]) << x << "," << y;

    Picture q(4 * 4, 0);
    ImageOps::fillRect(q.data(), 4, 4, 2, 3, 1, 2, -1); // corners in either order, both included
    // Both corners are pressed to (0, 0), so a rectangle wholly outside still paints that pixel.
    ImageOps::fillRect(q.data(), 4, 4, -9, -9, -1, -3, 5);
    EXPECT_EQ(rows({5, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0, -1, -1, 0}, 4), rows(q, 4));

    ImageOps::fillRect(q.data(), 0, 4, 0, 0, 3, 3, 1); // no width: nothing
    ImageOps::fillRect(q.data(), 4, 0, 0, 0, 3, 3, 1);
    EXPECT_EQ(5, q[0]);
}

TEST(ImageOps, hlineClipsItsSpan)
{
    Picture p(5 * 2, 0);
    // The ends come in either order, and 7 to -3 is cut to 4 to 0. Unlike in fillRect, a row
    // outside is skipped, not pressed onto the border.
    ImageOps::hline(p.data(), 5, 2, 7, -3, 1, 9);
    ImageOps::hline(p.data(), 5, 2, 0, 4, 2, 8);  // below the picture
    ImageOps::hline(p.data(), 5, 2, 0, 4, -1, 8); // above
    EXPECT_EQ(rows({0, 0, 0, 0, 0, 9, 9, 9, 9, 9}, 5), rows(p, 5));
}

TEST(ImageOps, drawCircleShapes)
{
    // The whole picture is compared, so stray points fail too. Radius 0 draws nothing, not even
    // the centre.
    const struct {
        int r;
        bool filled;
        const char* shape;
    } cases[] = {
        {1, true, ".......\n.......\n...#...\n..###..\n...#...\n.......\n.......\n"},
        {2, true, ".......\n..###..\n.#####.\n.#####.\n.#####.\n..###..\n.......\n"},
        // Radius 3 leaves the rows two above and two below the centre empty.
        {3, true, "..###..\n.......\n#######\n#######\n#######\n.......\n..###..\n"},
        {2, false, ".......\n..###..\n.#...#.\n.#...#.\n.#...#.\n..###..\n.......\n"},
        {0, true, ".......\n.......\n.......\n.......\n.......\n.......\n.......\n"},
    };
    for (const auto& c : cases) {
        Picture p(49, 0);
        ImageOps::drawCircle(p.data(), 7, 7, 3, 3, c.r, 1, c.filled);
        EXPECT_EQ(c.shape, TestPictures::art(p, 7))
            << "radius " << c.r << (c.filled ? " filled" : " outline");
    }
}

TEST(ImageOps, drawCircleAtTheBorderDrawsWhatIsInside)
{
    Picture p(5 * 5, 0);
    ImageOps::drawCircle(p.data(), 5, 5, 0, 0, 2, 1, true);
    EXPECT_EQ("###..\n###..\n##...\n.....\n.....\n", TestPictures::art(p, 5));
    // An outline stops at its first point outside the picture.
    Picture q(5 * 5, 0);
    // The circle reaches row 3, inside, and row -1, outside. Just (2, 3) gets set, so this result
    // depends on the order in which the points are drawn.
    ImageOps::drawCircle(q.data(), 5, 5, 2, 1, 2, 1, false);
    EXPECT_EQ(".....\n.....\n.....\n..#..\n.....\n", TestPictures::art(q, 5));
    Picture r(5 * 5, 0);
    ImageOps::drawCircle(r.data(), 5, 5, 7, 2, 1, 1, false); // centre column outside: nothing
    EXPECT_EQ(Picture(25, 0), r);
}

TEST(ImageOps, halveAveragesRoundingDownAndDropsOddEdges)
{
    // Blue 1, 2, 3, 6 -> (1 + 2) / 2 = 1, (3 + 6) / 2 = 4, (1 + 4) / 2 = 2; green 255, 254,
    // 0, 1 -> 254, 0 -> 127; red all 9; the top bytes do not survive.
    Picture p = {int(0xFF09FF01), 0x09FE02,  0x7777777, 0x090003, int(0xFF090106),
                 0x7777777,       0x1234567, 0x1234567, 0x1234567};
    // 3 / 2 = 1 both ways, so the third column and row must not count. Rounding happens at each
    // halving: a single division of the blue sum, 12 / 4, would give 3 instead of 2.
    Picture out(1, -1);
    ImageOps::halve(out.data(), p.data(), 3, 3);
    EXPECT_EQ(0x097F02, out[0]);
}

TEST(ImageOps, colourReductions)
{
    // toGray divides the channel sum by 48 and repeats the level, 0 to 15, in both hex digits. The
    // other reductions fill the dropped low bits with ones: 0x12 becomes 0x1F when four are
    // dropped and 0x17 when three are, and black does not stay black.
    const struct {
        void (*reduce)(int*, int, int);
        int in, out;
    } cases[] = {
        {ImageOps::toGray, 0xFFFFFF, 0xFFFFFF},        {ImageOps::toGray, 0x100F10, 0}, // sum 47
        {ImageOps::toGray, int(0xFF101010), 0x111111}, // sum 48, top byte dropped
        {ImageOps::toGray, 0x804020, 0x444444},        // 224 / 48 = 4
        {ImageOps::reduceTo9Bit, 0, 0x1F1F1F},         {ImageOps::reduceTo9Bit, int(0xFFFFFFFF), 0xFFFFFF},
        {ImageOps::reduceTo12Bit, 0x123456, 0x1F3F5F}, {ImageOps::reduceTo15Bit, int(0xAB123456), 0x173757},
    };
    for (const auto& c : cases) {
        int p[2] = {c.in, c.in};
        c.reduce(p, 2, 1);
        EXPECT_EQ(c.out, p[0]) << std::hex << c.in;
        EXPECT_EQ(c.out, p[1]);
    }
}

TEST(ImageOps, areaAverageGroupsColumnsAndRowsByTheirOwnErrorTerms)
{
    // Blue = 20 x, green = 20 y. Columns group as (0,1) (2,3) (4,5) (6,7) (8,9), rows as
    // (0,1) (2,3) (4,5,6) (7,8) (9).
    Picture src(100);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            src[(size_t)y * 10 + x] = (20 * y) << 8 | (20 * x);
    Picture dst(25, -1);
    // 5 of 10 is below the 60 percent limit, so the area average is used. Rows 4 to 6 give green
    // (80 + 100 + 120) / 3 = 100.
    ImageOps::scale(src.data(), 10, 10, dst.data(), 5, 5);
    const int blue[5] = {10, 50, 90, 130, 170}, green[5] = {10, 50, 100, 150, 180};
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(green[j] << 8 | blue[i], dst[(size_t)j * 5 + i]) << i << "," << j;
}

TEST(ImageOps, sixtyPercentOfTheWidthIsTheBilinearLimit)
{
    // Everything 200 but the first pixel: bilinear keeps that pixel at (0, 0); the area average
    // at 59 x 59 mixes it with the pixel below (its first column group is column 0 alone, its
    // first row group rows 0 and 1).
    Picture src(100 * 100, 200);
    src[0] = 0;
    // 60 lies on the limit and still belongs to bilinear; 59 is the first size below it, where the
    // corner becomes (0 + 200) / 2 = 100.
    Picture at60(60 * 60), at59(59 * 59);
    ImageOps::scale(src.data(), 100, 100, at60.data(), 60, 60);
    ImageOps::scale(src.data(), 100, 100, at59.data(), 59, 59);
    EXPECT_EQ(0, at60[0]);
    EXPECT_EQ(100, at59[0]);
    EXPECT_EQ(200, at59[1]);
}

TEST(ImageOps, bilinearEnlargementSteps)
{
    // Step trunc(9 * 65536 / 20) = 29491. Blue rises by 20 a column, red falls by 20, green
    // rises by 20 a row; fractions are floored, also for falling values.
    Picture src(100);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            src[(size_t)y * 10 + x] = (200 - 20 * x) << 16 | (20 * y) << 8 | (20 * x);
    Picture dst(400, -1);
    // The step is built from 9, not 10, so the last column falls at 19 * 29491 / 65536 = 8.55 and
    // its right neighbour, source column 9, is still inside.
    ImageOps::scale(src.data(), 10, 10, dst.data(), 20, 20);
    const struct {
        int i, j, red, green, blue;
    } expected[] = {
        {0, 0, 200, 0, 0},   {1, 0, 191, 0, 8}, // x 0, fraction 29491: 20 * 29491 / 65536 = 8.99
        {3, 0, 173, 0, 26},                     // x 1, fraction 22937: 6.99
        {19, 0, 29, 0, 170},                    // x 8, fraction 36041: 10.99 (falling: 40 - 11)
        {0, 1, 200, 8, 0},   {3, 3, 173, 26, 26},
    };
    for (const auto& e : expected)
        EXPECT_EQ(e.red << 16 | e.green << 8 | e.blue, dst[(size_t)e.j * 20 + e.i]) << e.i << "," << e.j;
    // A borrow from a falling channel or a leftover -1 would show in the top byte.
    for (int p : dst)
        EXPECT_EQ(0, p >> 24);
}

TEST(ImageOps, scaleEdgeCases)
{
    Picture src = {1, 2, 3, 4, 5, 6};
    Picture same(6, 0);
    ImageOps::scale(src.data(), 3, 2, same.data(), 3, 2);
    EXPECT_EQ(src, same);

    // With an empty side or a null source, scale must return before it writes.
    Picture untouched(6, -7);
    ImageOps::scale(src.data(), 0, 2, untouched.data(), 3, 2);
    ImageOps::scale(src.data(), 3, 2, untouched.data(), 3, 0);
    ImageOps::scale(nullptr, 3, 2, untouched.data(), 3, 2);
    EXPECT_EQ(Picture(6, -7), untouched);

    // A one-pixel source has no neighbour to blend with: every output is that pixel.
    Picture one = {0x123456}, big(9, 0);
    ImageOps::scale(one.data(), 1, 1, big.data(), 3, 3);
    EXPECT_EQ(Picture(9, 0x123456), big);
}

TEST(ImageOps, nearestIndexRules)
{
    // table[i] is the source index that destination i reads: from 3 to 7, destinations 2, 3 and 4
    // read index 1.
    const struct {
        bool enlarging;
        int n, m;
        std::vector<int> table;
    } cases[] = {
        {false, 4, 2, {0, 2}},
        {true, 2, 4, {0, 0, 1, 1}},
        {false, 10, 5, {0, 2, 4, 6, 8}},
        {false, 3, 3, {0, 1, 2}},
        {true, 3, 7, {0, 0, 1, 1, 1, 2, 2}},
        // The wrong direction leaves entries unreached; they read source index 0, never
        // something outside the source.
        {false, 2, 4, {0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        // -1 is no index, so an entry left unwritten fails the comparison.
        std::vector<int> table((size_t)c.m, -1);
        (c.enlarging ? ImageOps::enlargeTable : ImageOps::shrinkTable)(c.n, c.m, table.data());
        EXPECT_EQ(c.table, table) << (c.enlarging ? "enlarge " : "shrink ") << c.n << " to " << c.m;
    }
}

TEST(ImageShrinker, buildsItsTablesOnlyWhenASizeChanges)
{
    Picture src(16);
    // A pixel's value is its own index, row * 4 + column, so a 10 in the result comes from row 2,
    // column 2.
    for (int i = 0; i < 16; ++i)
        src[(size_t)i] = i;
    Picture dst(4, -1);
    ImageShrinker shrinker;
    shrinker.scale(src.data(), 4, 4, dst.data(), 2, 2);
    EXPECT_EQ(Picture({0, 2, 8, 10}), dst);
    shrinker.scale(src.data(), 4, 4, dst.data(), 2, 2);
    EXPECT_EQ(1, shrinker.tableBuilds());
    // A new height alone forces a rebuild. The count goes up by one per rebuild, not by one for
    // columns and one for rows.
    shrinker.scale(src.data(), 4, 4, dst.data(), 2, 1);
    EXPECT_EQ(2, shrinker.tableBuilds());
    EXPECT_EQ(0, dst[0]);
    EXPECT_EQ(2, dst[1]);

    Picture wide(8, -1);
    ImageEnlarger enlarger;
    // The height goes from 4 down to 1 here, against the direction of the class, and the one row
    // comes from source row 0.
    enlarger.scale(src.data(), 4, 4, wide.data(), 8, 1);
    EXPECT_EQ(Picture({0, 0, 1, 1, 2, 2, 3, 3}), wide);
    enlarger.scale(src.data(), 4, 4, wide.data(), 8, 1);
    EXPECT_EQ(1, enlarger.tableBuilds());

    Picture same(4, -1);
    ImageOps::shrinkNearest(src.data(), 4, 4, same.data(), 2, 2);
    EXPECT_EQ(Picture({0, 2, 8, 10}), same);
    ImageOps::enlargeNearest(src.data(), 4, 4, wide.data(), 8, 1);
    EXPECT_EQ(Picture({0, 0, 1, 1, 2, 2, 3, 3}), wide);
}
