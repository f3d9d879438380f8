/*
 * Checks the cursor record and the drawing of cursors. A record is an 11-byte header, with size,
 * hot spot and length as big-endian fields after the format byte, followed by little-endian 32-bit
 * pixels. deserialize returns the number of bytes it consumed, or -1 for a refused record, which
 * leaves the cursor as it was. Tests build records either with serialize or with the local header
 * function, which can declare lengths that do not fit the picture. The drawing tests paint on
 * plain images and read single pixels back.
 */
#include "codec/DlvCursor.h"

#include <QByteArray>
#include <QPainter>

#include <string>

#include <gtest/gtest.h>

namespace {

// Multiplication binds before the shift and the shift before the OR, so each pixel has alpha 0x80
// and takes its other 24 bits from the top of the 32-bit product. Pixel (1, 0): 7 * 2654435761
// wraps to 0x538453D7, giving 0x80538453.
QImage patternImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0x80000000u | (uint32_t)(x * 7 + y * 131) * 2654435761u >> 8);
    return image;
}

// lengthField is written as given, cut to 16 bits, and is not derived from w and h, so a test can
// make them disagree.
QByteArray header(int format, int w, int h, int hx, int hy, int lengthField)
{
    const unsigned char bytes[11] = {(unsigned char)format,  (unsigned char)(w >> 8),
                                     (unsigned char)w,       (unsigned char)(h >> 8),
                                     (unsigned char)h,       (unsigned char)(hx >> 8),
                                     (unsigned char)hx,      (unsigned char)(hy >> 8),
                                     (unsigned char)hy,      (unsigned char)(lengthField >> 8),
                                     (unsigned char)lengthField};
    return QByteArray(reinterpret_cast<const char*>(bytes), 11);
}

uint32_t pixelAt(const QImage& image, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x];
}

} // namespace

TEST(DlvCursor, serializesHeaderAndLittleEndianPixels)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(0);
    image.setPixel(0, 0, 0x11223344u);
    image.setPixel(31, 31, 0xAABBCCDDu);
    DlvCursor cursor(image, 4, 5);
    QByteArray out;
    cursor.serialize(out);
    ASSERT_EQ(out.size(), 4107);
    EXPECT_EQ(out.left(11), QByteArray::fromHex("0200200020000400051000"));
    EXPECT_EQ(out.mid(11, 4), QByteArray::fromHex("44332211"));
    EXPECT_EQ(out.right(4), QByteArray::fromHex("DDCCBBAA"));
}

struct RoundTripCase {
    int width;
    int height;
    // Low 16 bits of width * height * 4: 200 x 90 has 72000 bytes, and 72000 - 65536 = 6464.
    int lengthField;
};

class DlvCursorRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// 127 x 127 is the largest square whose length field is whole; from 128 x 128 on the record still
// carries every pixel and the reader takes them from the record's real size.
TEST_P(DlvCursorRoundTrip, keepsPixelsHotSpotAndConsumedLength)
{
    const RoundTripCase c = GetParam();
    DlvCursor source(patternImage(c.width, c.height), c.width / 2, c.height - 1);
    QByteArray record;
    source.serialize(record);
    ASSERT_EQ(record.size(), 11 + c.width * c.height * 4);
    EXPECT_EQ(((unsigned char)record[9] << 8) | (unsigned char)record[10], c.lengthField);

    DlvCursor copy;
    // The extra bytes show that the return value is the record's own length, not the size of the
    // input.
    const QByteArray followed = record + QByteArray("next record");
    EXPECT_EQ(copy.deserialize(followed), record.size());
    EXPECT_EQ(copy.width, c.width);
    EXPECT_EQ(copy.height, c.height);
    EXPECT_EQ(copy.hotX, c.width / 2);
    EXPECT_EQ(copy.hotY, c.height - 1);
    EXPECT_EQ(copy.format, 2);
    ASSERT_EQ(copy.image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(copy.image, source.image);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DlvCursorRoundTrip,
                         ::testing::Values(RoundTripCase{1, 1, 4}, RoundTripCase{32, 32, 4096},
                                           RoundTripCase{127, 127, 64516},
                                           RoundTripCase{128, 128, 0},
                                           RoundTripCase{200, 90, 6464}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(DlvCursor, shortLengthLeavesRestTransparent)
{
    // L = 6: one whole pixel and half of the next.
    QByteArray record = header(2, 2, 2, 1, 1, 6) + QByteArray::fromHex("44332211DDCC") +
                        QByteArray(10, '\x7f');
    DlvCursor cursor;
    // 11 header bytes plus the 6 declared; the ten 0x7f bytes after them belong to no pixel here,
    // so the second row stays 0.
    EXPECT_EQ(cursor.deserialize(record), 17);
    ASSERT_EQ(cursor.image.size(), QSize(2, 2));
    EXPECT_EQ(pixelAt(cursor.image, 0, 0), 0x11223344u);
    // Pixel bytes run from blue to alpha: DD and CC fill blue and green, while red and alpha stay
    // 0.
    EXPECT_EQ(pixelAt(cursor.image, 1, 0), 0x0000CCDDu);
    EXPECT_EQ(pixelAt(cursor.image, 0, 1), 0u);
    EXPECT_EQ(pixelAt(cursor.image, 1, 1), 0u);
}

TEST(DlvCursor, lengthBeyondImageTakesOnlyImagePixels)
{
    QByteArray record = header(2, 1, 1, 0, 0, 8) + QByteArray::fromHex("0102030405060708");
    DlvCursor cursor;
    // All 8 declared bytes are consumed, 11 + 8 = 19, though the single pixel uses 4 of them;
    // otherwise a following record would be read from the wrong byte.
    EXPECT_EQ(cursor.deserialize(record), 19);
    EXPECT_EQ(pixelAt(cursor.image, 0, 0), 0x04030201u);
}

TEST(DlvCursor, otherFormatHasNoAlphaAndIsNotDrawn)
{
    QByteArray record = header(1, 1, 1, 0, 0, 4) + QByteArray::fromHex("FF0000FF");
    DlvCursor cursor;
    ASSERT_EQ(cursor.deserialize(record), 15);
    EXPECT_EQ(cursor.format, 1);
    EXPECT_EQ(cursor.image.format(), QImage::Format_RGB32);

    QImage target(4, 4, QImage::Format_ARGB32);
    // The record's pixel is blue, so anything drawn on the green target would show.
    target.fill(0xFF00FF00u);
    QPainter painter(&target);
    cursor.draw(&painter, 1, 1);
    cursor.drawScaled(&painter, 1, 1, 2, 2);
    painter.end();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixelAt(target, x, y), 0xFF00FF00u);
}

struct RefusedCase {
    const char* name;
    QByteArray record;
};

// Records that must be refused without reading past them or allocating what they do not carry.
TEST(DlvCursor, refusesRecordsThatDoNotHoldWhatTheyDeclare)
{
    // 128 x 128 needs 65536 bytes, which a 16-bit length can only give as 0. Such a record must
    // still hold all its bytes, so 65535 are refused, and a length of 4 is refused even with all
    // of them there. 65535 x 65535 would need about 17 GB.
    const RefusedCase cases[] = {
        {"empty", QByteArray()},
        {"header cut", header(2, 1, 1, 0, 0, 4).left(10)},
        {"length past record", header(2, 2, 2, 0, 0, 16) + QByteArray(15, '\1')},
        {"large cursor without its pixels", header(2, 128, 128, 0, 0, 0)},
        {"large cursor cut short", header(2, 128, 128, 0, 0, 0) + QByteArray(65535, '\1')},
        {"huge size with small length", header(2, 65535, 65535, 0, 0, 4) + QByteArray(4, '\1')},
        {"large cursor with wrong length", header(2, 128, 128, 0, 0, 4) + QByteArray(65536, '\1')},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage keep = patternImage(3, 3);
        DlvCursor cursor(keep, 1, 2);
        EXPECT_EQ(cursor.deserialize(c.record), -1);
        EXPECT_EQ(cursor.width, 3);
        EXPECT_EQ(cursor.hotY, 2);
        EXPECT_EQ(cursor.image, keep);
    }
    DlvCursor cursor;
    EXPECT_EQ(cursor.deserialize(nullptr, 20), -1);
}

TEST(DlvCursor, drawPutsHotSpotAtPositionAndRestoresMode)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(0);
    image.setPixel(2, 3, 0xFFFF0000u);
    DlvCursor cursor(image, 2, 3);
    QImage target(20, 20, QImage::Format_ARGB32);
    target.fill(0xFF0000FFu);
    QPainter painter(&target);
    // Xor of two opaque pixels would leave a transparent one, so the red pixel below shows that
    // draw uses a mode of its own, and the check after the call that the painter's mode is put
    // back.
    painter.setCompositionMode(QPainter::CompositionMode_Xor);
    // The top left corner lands at 10 - 2, 10 - 3 = 8, 7, so the image's pixel (2, 3) falls on
    // (10, 10).
    cursor.draw(&painter, 10, 10);
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Xor);
    painter.end();
    EXPECT_EQ(pixelAt(target, 10, 10), 0xFFFF0000u);
    // Transparent cursor pixels leave the picture as it was.
    EXPECT_EQ(pixelAt(target, 8, 7), 0xFF0000FFu);
}

TEST(DlvCursor, drawScaledScalesHotSpot)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFFu);
    DlvCursor cursor(image, 5, 5);
    QImage target(40, 40, QImage::Format_ARGB32);
    target.fill(0xFF000000u);
    QPainter painter(&target);
    cursor.drawScaled(&painter, 20, 20, 16, 16);
    painter.end();
    // Hot spot 5 * 16 / 32 = 2: the 16 x 16 picture spans 18 .. 33.
    EXPECT_EQ(pixelAt(target, 18, 18), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(target, 33, 33), 0xFFFFFFFFu);
    // The exact quotient is 2.5; rounding it up to 3 would start the picture at 17.
    EXPECT_EQ(pixelAt(target, 17, 18), 0xFF000000u);
    EXPECT_EQ(pixelAt(target, 34, 33), 0xFF000000u);
}
