// The viewer's text picture: its view scale, its wire pixels and how the presenter draws it.
#include "ObjectTools.h"

#include "whiteboard/ObjectPainter.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

namespace {

QImage filledImage(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The percentage multiplies the picture's sides and the factors divide them; shown is the size
// that results.
struct ScaleCase {
    const char* name;
    QSize image;
    int percent;
    double sx, sy;
    QSize shown;
};

class GTextViewerScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(GTextViewerScale, showsThePictureAsTheViewerSeesTheScreen)
{
    const ScaleCase& c = GetParam();
    GTextViewer text;
    text.image = filledImage(c.image.width(), c.image.height(), Qt::red).convertToFormat(QImage::Format_ARGB32);
    text.picturePercent = c.percent;
    text.start = QPoint(7, 9);
    // The scaled picture is made here from image and picturePercent, so both have to be set
    // before.
    text.setScale(c.sx, c.sy);
    EXPECT_EQ(c.shown, text.scaledImage.size());
    // With the flag false the bounds follow the scaled picture, with true the unscaled one.
    EXPECT_EQ(QRect(QPoint(7, 9), c.shown), text.boundingRect(false));
    EXPECT_EQ(QRect(QPoint(7, 9), c.image), text.boundingRect(true));
}

// NaN compares false with every number, so a check such as factor <= 0 would let it through.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Worked sizes: 101 x 3 at 75 percent is 75.75 x 2.25 and gives 76 x 2; factors 0.5 and 4 turn 100
// x 40 into 200 x 10. With 3 x 3 and factor 8 the width 0.375 rounds to 0, and then the whole
// picture is empty, 0 x 0, although its height would be 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, GTextViewerScale,
    ::testing::Values(ScaleCase{"percent 50", {100, 40}, 50, 1.0, 1.0, {50, 20}},
                      ScaleCase{"factors 2", {100, 40}, 100, 2.0, 2.0, {50, 20}},
                      ScaleCase{"full size", {100, 40}, 100, 1.0, 1.0, {100, 40}},
                      ScaleCase{"percent rounds half up", {101, 3}, 75, 1.0, 1.0, {76, 2}},
                      ScaleCase{"factors apart", {100, 40}, 100, 0.5, 4.0, {200, 10}},
                      ScaleCase{"percent 0 counts as full size", {100, 40}, 0, 1.0, 1.0, {100, 40}},
                      ScaleCase{"factors 0 and NaN leave the sides", {100, 40}, 100, 0.0, NaN, {100, 40}},
                      ScaleCase{"shrunk to nothing", {3, 3}, 100, 8.0, 1.0, {0, 0}}),
    CaseName());

TEST(GTextViewer, readsPixelsAsBlueGreenRedAlphaBytes)
{
    // Nine big-endian 32-bit words, then the pixels. After the type come x 4, y -2 (FFFFFFFE),
    // width 2, height 1 and the colour 9, 8, 7 with alpha 256, which is read as 255. In the last
    // pixel blue 250 is larger than alpha 51, so the channels are not premultiplied.
    const unsigned char bytes[] = {0, 0, 0, 15, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 2, 0, 0, 0, 1,
                                   0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 1, 0,
                                   1, 2, 3, 255, 250, 100, 50, 51};
    // deserialize gets a bare pointer without a length, so the size has to be checked before it.
    ASSERT_TRUE(isCompleteObject(bytes, sizeof bytes));
    GTextViewer text;
    text.deserialize(bytes);
    EXPECT_EQ(QPoint(4, -2), text.start);
    EXPECT_EQ(QColor(9, 8, 7, 255), text.color);
    ASSERT_EQ(QSize(2, 1), text.image.size());
    EXPECT_EQ(qRgba(3, 2, 1, 255), text.image.pixel(0, 0));
    EXPECT_EQ(qRgba(50, 100, 250, 51), text.image.pixel(1, 0));
    EXPECT_TRUE(text.scaledImage.isNull());
}

TEST(GTextViewer, anEmptyPictureTravelsAsItsHeaderAlone)
{
    GTextViewer text;
    text.start = QPoint(1, 2);
    ByteArray out;
    text.serialize(out);
    EXPECT_EQ("0000000F 00000001 00000002 00000000 00000000 00000000 00000000 00000000 000000FF",
              hexOf(bytesOf(out)));
    // A received picture with one side 0 draws nothing and needs no pixels.
    GTextViewer received;
    // An old picture that the empty one must replace, not leave standing.
    received.image = filledImage(2, 2, Qt::red);
    received.deserialize(bytesAt(bytesOf(out)));
    EXPECT_TRUE(received.image.isNull());
    // The right edge of an empty rectangle here, left + 0 - 1, falls below the int range; only the
    // left edge is compared.
    received.start = QPoint(INT_MIN, INT_MIN);
    EXPECT_EQ(INT_MIN, received.boundingRect(true).left());
    QImage layer = filledImage(8, 8, Qt::transparent);
    QPainter painter(&layer);
    paintObject(&painter, &received, false);
    painter.end();
    EXPECT_EQ(filledImage(8, 8, Qt::transparent), layer);
}

// What a viewer typed, rendered with a real font onto a transparent premultiplied pixmap, must
// land on the presenter's layer with the same pixels that the viewer's pixmap holds.
TEST(GTextViewer, presenterDrawsTheViewersTextAsItWasRendered)
{
    QImage rendered = filledImage(160, 40, Qt::transparent);
    {
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font;
        font.setPointSize(20);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(30, 90, 200));
        painter.drawText(rendered.rect(), Qt::AlignCenter, "Label 42");
    }
    QPixmap pixmap = QPixmap::fromImage(rendered);
    GTextViewer sent;
    sent.setImageFromPixmap(pixmap);
    sent.start = QPoint(30, 50);
    sent.color = QColor(30, 90, 200);
    ByteArray bytes;
    sent.serialize(bytes);
    // The header is 9 words of 4 bytes, 36 in all, and each pixel takes 4 more.
    ASSERT_EQ(36 + 4 * 160 * 40, bytes.size());
    ASSERT_TRUE(isCompleteObject(bytesAt(bytesOf(bytes)), bytes.size()));

    std::unique_ptr<GObject> received(createObject(GObjectTextViewer));
    received->deserialize(bytesAt(bytesOf(bytes)));
    EXPECT_EQ(QRect(30, 50, 160, 40), received->boundingRect(true));
    QImage layer = filledImage(240, 120, Qt::transparent);
    QImage expected = layer;
    {
        QPainter painter(&layer);
        paintObject(&painter, received.get(), false);
        QPainter reference(&expected);
        reference.drawPixmap(30, 50, pixmap);
    }
    int inked = 0, partial = 0, differing = 0;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
            QRgb got = layer.pixel(x, y), want = expected.pixel(x, y);
            inked += qAlpha(want) != 0;
            partial += qAlpha(want) != 0 && qAlpha(want) != 255;
            // Alpha must match exactly. A colour channel may be off by one, because going from
            // premultiplied to plain channels and back rounds.
            bool near = std::abs(qRed(got) - qRed(want)) <= 1 && std::abs(qGreen(got) - qGreen(want)) <= 1 &&
                        std::abs(qBlue(got) - qBlue(want)) <= 1 && qAlpha(got) == qAlpha(want);
            differing += !near;
        }
    // Two blank images would also agree, so these counts prove that there was text to compare,
    // soft edges included.
    EXPECT_GT(inked, 100);
    EXPECT_GT(partial, 0) << "the text has no soft edges to carry";
    EXPECT_EQ(0, differing);
    if (const char* dir = getenv("WHITEBOARD_SHOTS"))
        layer.save(QString(dir) + "/text-picture.png");
}

// In the eraser colour the picture combines by Xor: it shows where the layer is empty and cuts
// out where both are opaque.
TEST(GTextViewer, eraserColourCombinesByXor)
{
    GTextViewer text;
    text.image = filledImage(20, 10, QColor(0, 200, 0)).convertToFormat(QImage::Format_ARGB32);
    text.color = QColor(0, 0, 0, 0);
    text.start = QPoint(10, 0);
    QImage layer = filledImage(40, 10, Qt::transparent);
    {
        QPainter painter(&layer);
        // Blue covers x 0 to 19 and the picture x 10 to 29. They overlap from 10 to 19, where both
        // are opaque and cancel out; from 20 to 29 the picture lies on an empty layer and stays.
        painter.fillRect(0, 0, 20, 10, Qt::blue);
        paintObject(&painter, &text, false);
        painter.fillRect(35, 0, 5, 10, Qt::red);
    }
    EXPECT_EQ(qRgb(0, 0, 255), layer.pixel(5, 5));
    EXPECT_EQ(0u, layer.pixel(15, 5)) << "both opaque";
    EXPECT_EQ(qRgb(0, 200, 0), layer.pixel(25, 5)) << "layer empty";
    EXPECT_EQ(0u, layer.pixel(32, 5));
    EXPECT_EQ(qRgb(255, 0, 0), layer.pixel(37, 5)) << "Xor ends with the object";
}

} // namespace
