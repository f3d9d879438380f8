/*
 * Holds one cursor picture and moves it between a QImage, the byte form and a painter. serialize()
 * writes the header and the pixels, and deserialize() checks a record against its length, builds
 * the picture aside and replaces the fields only at the end. The capture calls pass straight to
 * the capturer, which was given this object as its owner and fills these same fields. The drawing
 * calls shift the picture by the hot spot and put the painter's composition mode back.
 */
#include "codec/DlvCursor.h"

#include <QByteArray>
#include <QPainter>

#include <cstring>

namespace {

// The bytes 0x01 0x2C give 1 * 256 + 44 = 300.
int readBigEndian16(const unsigned char* p)
{
    return (p[0] << 8) | p[1];
}

void writeBigEndian16(char* p, int value)
{
    p[0] = (char)((value >> 8) & 0xFF);
    p[1] = (char)(value & 0xFF);
}

// Format_RGB32 ignores the top byte of a pixel, so a cursor of another format is opaque whatever
// its fourth bytes hold.
QImage::Format imageFormatFor(int format)
{
    return format == DlvCursor::FORMAT_ARGB ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

} // namespace

DlvCursor::DlvCursor()
    : width(0), height(0), hotX(0), hotY(0), format(FORMAT_ARGB), capturer(this), requestTime(0)
{
}

DlvCursor::DlvCursor(const QImage& source, int x, int y) : DlvCursor()
{
    setFromImage(source, x, y);
}

DlvCursor::~DlvCursor()
{
    clear();
}

// Resets the numbers only: image and requestTime keep their values, so a caller that wants a new
// picture must assign image itself.
void DlvCursor::clear()
{
    width = 0;
    height = 0;
    hotX = 0;
    hotY = 0;
    format = FORMAT_ARGB;
}

bool DlvCursor::setFromImage(const QImage& source, int x, int y)
{
    clear();
    hotX = x;
    hotY = y;
    // Shares the pixel data with the source until one of them is changed, as QImage does;
    // copyFrom() makes its own copy instead.
    image = source;
    width = image.width();
    height = image.height();
    format = FORMAT_ARGB;
    return true;
}

void DlvCursor::copyFrom(const DlvCursor& other)
{
    format = other.format;
    width = other.width;
    height = other.height;
    hotX = other.hotX;
    hotY = other.hotY;
    image = other.image.copy();
}

bool DlvCursor::loadFromCache(unsigned id)
{
    clear();
    return capturer.loadFromCache(id);
}

unsigned DlvCursor::currentCursorId()
{
    return capturer.currentCursorId();
}

void DlvCursor::serialize(QByteArray& out) const
{
    QImage pixels = image;
    // The loop below reads each scan line as 32-bit pixels, so a picture of another depth has to
    // be converted first.
    if (!pixels.isNull() && pixels.format() != QImage::Format_ARGB32 &&
        pixels.format() != QImage::Format_RGB32)
        pixels = pixels.convertToFormat(QImage::Format_ARGB32);
    const int w = pixels.width();
    const int h = pixels.height();
    // A 32 x 32 cursor takes 11 + 32 * 32 * 4 = 4107 bytes.
    out.resize(HEADER_SIZE + w * h * 4);
    char* p = out.data();
    p[0] = (char)format;
    writeBigEndian16(p + 1, width);
    writeBigEndian16(p + 3, height);
    writeBigEndian16(p + 5, hotX);
    writeBigEndian16(p + 7, hotY);
    // Peers read L as it always was: only its low 16 bits fit.
    writeBigEndian16(p + 9, (width * height * 4) & 0xFFFF);
    p += HEADER_SIZE;
    for (int row = 0; row < h; ++row) {
        const uint32_t* line = reinterpret_cast<const uint32_t*>(pixels.constScanLine(row));
        for (int column = 0; column < w; ++column) {
            uint32_t v = line[column];
            *p++ = (char)(v & 0xFF);
            *p++ = (char)((v >> 8) & 0xFF);
            *p++ = (char)((v >> 16) & 0xFF);
            *p++ = (char)(v >> 24);
        }
    }
}

int DlvCursor::deserialize(const QByteArray& bytes)
{
    return deserialize(bytes.constData(), bytes.size());
}

int DlvCursor::deserialize(const char* data, int length)
{
    if (!data || length < HEADER_SIZE)
        return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const int newFormat = p[0];
    const int w = readBigEndian16(p + 1);
    const int h = readBigEndian16(p + 3);
    const int x = readBigEndian16(p + 5);
    const int y = readBigEndian16(p + 7);
    const int lengthField = readBigEndian16(p + 9);
    // Counted in 64 bits because width and height can each be 65535, and their product times 4
    // does not fit an int.
    const long long available = (long long)length - HEADER_SIZE;
    const long long needed = (long long)w * h * 4;
    if (available < lengthField)
        return -1;

    long long take;
    long long consumed;
    // A 200 x 200 cursor needs 160000 bytes, which is 0x27100, so L must be 0x7100 = 28928 and all
    // 160000 bytes must be present.
    if (needed > 0xFFFF) {
        // L lost its high bits: trust the size only when the record carries every pixel.
        if ((needed & 0xFFFF) != lengthField || available < needed)
            return -1;
        take = needed;
        consumed = HEADER_SIZE + needed;
    } else {
        // L rules for a small cursor: when it is less than the pixels need, the rest stay 0, and
        // when it is more, the surplus counts as consumed but is not read.
        take = lengthField < needed ? lengthField : needed;
        consumed = HEADER_SIZE + lengthField;
    }

    QImage pixels;
    if (w > 0 && h > 0) {
        pixels = QImage(w, h, imageFormatFor(newFormat));
        if (pixels.isNull())
            return -1;
        // A new QImage has undefined pixels, and the loop stops early when take runs out.
        pixels.fill(0);
        p += HEADER_SIZE;
        for (int row = 0; row < h && take > 0; ++row) {
            uint32_t* line = reinterpret_cast<uint32_t*>(pixels.scanLine(row));
            for (int column = 0; column < w && take > 0; ++column) {
                uint32_t v = 0;
                for (int k = 0; k < 4 && take > 0; ++k, --take)
                    v |= (uint32_t)*p++ << (8 * k);
                line[column] = v;
            }
        }
    }

    // Nothing can refuse the record from here on, which is why the old cursor is given up only
    // now. A record with no width or height stores a null image.
    clear();
    format = newFormat;
    width = w;
    height = h;
    hotX = x;
    hotY = y;
    image = pixels;
    // Fits an int, since the checks above keep consumed within length.
    return (int)consumed;
}

void DlvCursor::draw(QPainter* painter, int x, int y) const
{
    if (!painter || image.isNull() || format != FORMAT_ARGB)
        return;
    QPainter::CompositionMode previous = painter->compositionMode();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // With the hot spot at (4, 2), a call for (100, 50) puts the top left corner at (96, 48).
    painter->drawImage(x - hotX, y - hotY, image);
    painter->setCompositionMode(previous);
}

void DlvCursor::drawScaled(QPainter* painter, int x, int y, int w, int h) const
{
    // width and height are divisors below, so zero must be turned away here even when there is an
    // image.
    if (!painter || image.isNull() || format != FORMAT_ARGB || width <= 0 || height <= 0)
        return;
    QImage scaled = image.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter::CompositionMode previous = painter->compositionMode();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->drawImage(x - hotX * w / width, y - hotY * h / height, scaled);
    painter->setCompositionMode(previous);
}
