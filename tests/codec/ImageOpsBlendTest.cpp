/*
 * Tests the ImageOps scalers on pictures of packed RGB ints, first the blending family and then
 * the smooth one. The three blending forms share the table kBlenders, so each case runs through
 * all of them and they are held to identical pixels. Expected values are either worked out by hand
 * or taken from another form of the same operation. Targets are mostly filled with -1 beforehand,
 * which exposes pixels that were not written, or that were written when nothing should be.
 */
#include "codec/ImageOps.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef std::vector<int> Picture;

typedef void (*Scaler)(const int*, int, int, int*, int, int);

// Passes the target width as the stride, so rows are packed and the function fits the Scaler
// signature.
void blendDDA(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    ImageOps::scaleBlendDDA(src, sw, sh, dst, dw, dh, dw);
}

const struct {
    const char* name;
    Scaler scale;
} kBlenders[] = {{"scaleBlend", ImageOps::scaleBlend},
                 {"scaleBlendStatic", ImageOps::scaleBlendStatic},
                 {"scaleBlendDDA", blendDDA}};

} // namespace

TEST(ImageOpsBlend, knownPictures)
{
    // When shrinking, source column i goes to target i * dw / sw: from 3 to 2 that is 0, 0, 1, so
    // the last pixel stays alone. When enlarging, target i reads source i * sw / dw: from 2 to 5
    // that is 0, 0, 0, 1, 1. Channels are averaged separately and rounded down, so 0x00FF00 and
    // 0x020000 give 0x017F00.
    const struct {
        const char* what;
        int sw, sh;
        Picture src;
        int dw, dh;
        Picture expected;
    } cases[] = {
        {"pairs of columns fold into their mean", 4, 1, {0x102030, 0x304050, 0x00FF00, 0x020000}, 2, 1,
         {0x203040, 0x017F00}},
        {"an odd source leaves one pixel alone", 3, 1, {0x000000, 0x0A0A0A, 0x777777}, 2, 1,
         {0x050505, 0x777777}},
        {"a later pixel weighs more, rows outer", 2, 2, {0x000000, 0x080808, 0x101010, 0x181818}, 1, 1,
         {0x111111}}, // 0 -> 4 -> 0x0A -> 0x11
        {"enlarging repeats pixels", 2, 1, {1, 2}, 5, 1, {1, 1, 1, 2, 2}},
        {"narrower and taller at once", 2, 1, {0x020202, 0x060606}, 1, 3, {0x040404, 0x040404, 0x040404}},
        {"equal sizes copy", 2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}},
    };
    for (const auto& blender : kBlenders) {
        for (const auto& c : cases) {
            Picture dst((size_t)c.dw * c.dh, -1);
            blender.scale(c.src.data(), c.sw, c.sh, dst.data(), c.dw, c.dh);
            EXPECT_EQ(c.expected, dst) << blender.name << ": " << c.what;
        }
    }
}

// The three forms share one rule: they must agree pixel for pixel, and the static one must
// rebuild its tables whenever a size changes.
TEST(ImageOpsBlend, formsAgreeAcrossSizes)
{
    const Picture photo = TestPictures::photo(37, 23);
    // The list has equal, smaller and larger sizes, and some that change one side only or shrink
    // one while enlarging the other. 10 by 7 comes back at the end, after tables for other sizes
    // have been in use.
    const int sizes[][2] = {{37, 23}, {10, 7}, {80, 50}, {36, 24}, {1, 1}, {37, 60}, {13, 23}, {10, 7}};
    for (const auto& size : sizes) {
        const int dw = size[0], dh = size[1];
        Picture reference((size_t)dw * dh, 0);
        ImageOps::scaleBlend(photo.data(), 37, 23, reference.data(), dw, dh);
        for (const auto& blender : kBlenders) {
            Picture dst((size_t)dw * dh, 0);
            blender.scale(photo.data(), 37, 23, dst.data(), dw, dh);
            EXPECT_EQ(reference, dst) << blender.name << " to " << dw << "x" << dh;
        }
    }
}

TEST(ImageOpsBlend, ddaWritesRowsAtItsStride)
{
    const Picture photo = TestPictures::photo(9, 5);
    Picture packed(4 * 3);
    ImageOps::scaleBlend(photo.data(), 9, 5, packed.data(), 4, 3);
    const int stride = 7;
    // Each row has three spare cells after its four pixels; they must keep their -1.
    Picture strided((size_t)stride * 3, -1);
    ImageOps::scaleBlendDDA(photo.data(), 9, 5, strided.data(), 4, 3, stride);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < stride; ++x)
            EXPECT_EQ(x < 4 ? packed[(size_t)y * 4 + x] : -1, strided[(size_t)y * stride + x]) << x << "," << y;

    Picture untouched(12, -1);
    ImageOps::scaleBlendDDA(photo.data(), 9, 5, untouched.data(), 4, 3, 3); // stride below the width
    EXPECT_EQ(Picture(12, -1), untouched);
}

TEST(ImageOpsBlend, nothingForNullOrEmptySizes)
{
    // Each call below has one unusable argument, and the shared target must come through all of
    // them unchanged.
    const Picture src(4, 7);
    for (const auto& blender : kBlenders) {
        Picture dst(4, -1);
        blender.scale(nullptr, 2, 2, dst.data(), 2, 2);
        blender.scale(src.data(), 0, 2, dst.data(), 2, 2);
        blender.scale(src.data(), 2, -2, dst.data(), 2, 2);
        blender.scale(src.data(), 2, 2, dst.data(), 2, 0);
        blender.scale(src.data(), 2, 2, nullptr, 2, 2);
        EXPECT_EQ(Picture(4, -1), dst) << blender.name;
    }
}

// Target i lies at i * sw / dw; a remainder above half of dw averages the pixel with its right
// neighbour. For 4 to 3, i = 2 gives 8 / 3 = 2 remainder 2, so 0x204060 and 0x4080C0 become
// 0x306090. For 2 to 5, i = 4 has remainder 3 but already stands on the last pixel, which is
// copied.
TEST(ImageOpsSmooth, blendsNeighboursPastHalfAStep)
{
    const Picture line = {0x000000, 0x101010, 0x204060, 0x4080C0};
    const struct {
        const char* what;
        Picture src;
        int dw;
        Picture expected;
    } cases[] = {
        // 4 to 3: remainders 0, 1, 2 of 3; only 2 passes half.
        {"shrinking", line, 3, {0x000000, 0x101010, 0x306090}},
        // 2 to 5: remainders 0, 2, 4, 1, 3 of 5; the last index has no neighbour.
        {"enlarging", {0x000000, 0x0A0A0A}, 5, {0x000000, 0x000000, 0x050505, 0x0A0A0A, 0x0A0A0A}},
        {"equal sizes", line, 4, line},
    };
    for (const auto& c : cases) {
        const int sw = (int)c.src.size();
        Picture rows((size_t)c.dw, -1), columns((size_t)c.dw, -1), both((size_t)c.dw, -1);
        ImageOps::scaleSmoothRows(c.src.data(), sw, 1, rows.data(), c.dw);
        EXPECT_EQ(c.expected, rows) << c.what;
        // The same values as a column of one pixel per row.
        ImageOps::scaleSmoothColumns(c.src.data(), 1, sw, columns.data(), c.dw);
        EXPECT_EQ(c.expected, columns) << c.what;
        ImageOps::scaleSmooth(c.src.data(), sw, 1, both.data(), c.dw, 1);
        EXPECT_EQ(c.expected, both) << c.what;
    }
}

// The rows pass keeps all 13 source rows and changes only the width, so its result is dw by 13 and
// feeds the columns pass. Channels are whole numbers after each pass, so the opposite order could
// give slightly different pixels.
TEST(ImageOpsSmooth, twoDimensionsAreRowsThenColumns)
{
    const Picture photo = TestPictures::photo(21, 13);
    // 21 by 5 and 7 by 13 keep one side, which turns one of the two passes into a plain copy.
    const int sizes[][2] = {{10, 6}, {40, 30}, {21, 5}, {7, 13}, {1, 1}};
    for (const auto& size : sizes) {
        const int dw = size[0], dh = size[1];
        Picture rows((size_t)dw * 13), expected((size_t)dw * dh), both((size_t)dw * dh, -1);
        ImageOps::scaleSmoothRows(photo.data(), 21, 13, rows.data(), dw);
        ImageOps::scaleSmoothColumns(rows.data(), dw, 13, expected.data(), dh);
        ImageOps::scaleSmooth(photo.data(), 21, 13, both.data(), dw, dh);
        EXPECT_EQ(expected, both) << dw << "x" << dh;
    }
    // A null source, a zero source width and a zero target height must each leave the target as it
    // was.
    Picture dst(4, -1);
    ImageOps::scaleSmooth(nullptr, 2, 2, dst.data(), 2, 2);
    ImageOps::scaleSmoothRows(photo.data(), 0, 2, dst.data(), 2);
    ImageOps::scaleSmoothColumns(photo.data(), 2, 2, dst.data(), 0);
    EXPECT_EQ(Picture(4, -1), dst);
}
