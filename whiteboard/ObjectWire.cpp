/*
 * Converts ints, points and colours to and from the wire's words, checks that a received buffer
 * holds a whole object, and makes the empty object for a type. The read functions test no bounds,
 * so isCompleteObject has to accept a buffer before its fields are read. Its type list and that of
 * createObject differ in one entry: erase all is complete with its type word alone, but has no
 * object, so a caller must handle it before using the result of createObject.
 */
#include "ObjectWire.h"

#include "GFreeHand.h"
#include "GPointer.h"
#include "GShapes.h"
#include "GTextViewer.h"

int readUInt32BE(const unsigned char* data, int offset)
{
    const unsigned char* p = data + offset;
    // Each byte is widened to unsigned before the shift, so a high top byte does not run into the
    // sign bit of an int. FF FF FF FE reads as -2.
    return (int)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3]);
}

ByteArray writeUInt32BE(int value)
{
    uint32_t v = (uint32_t)value;
    char bytes[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    ByteArray out;
    out.append(bytes, 4);
    return out;
}

QPoint readPointBE(const unsigned char* data, int offset)
{
    return QPoint(readUInt32BE(data, offset), readUInt32BE(data, offset + 4));
}

ByteArray writePointBE(const QPoint& point)
{
    ByteArray out = writeUInt32BE(point.x());
    ByteArray y = writeUInt32BE(point.y());
    out.append(y.data(), y.size());
    return out;
}

static int componentAt(const unsigned char* data, int offset)
{
    int v = readUInt32BE(data, offset);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

QColor readColorBE(const unsigned char* data, int offset)
{
    QColor color;
    color.setRed(componentAt(data, offset));
    color.setGreen(componentAt(data, offset + 4));
    color.setBlue(componentAt(data, offset + 8));
    color.setAlpha(componentAt(data, offset + 12));
    return color;
}

ByteArray writeColorBE(const QColor& color)
{
    ByteArray out;
    for (int component : {color.red(), color.green(), color.blue(), color.alpha()}) {
        ByteArray word = writeUInt32BE(component);
        out.append(word.data(), word.size());
    }
    return out;
}

static bool textImageFits(const unsigned char* data, int length)
{
    if (length < 36)
        return false;
    // Read as unsigned, a negative side becomes a huge one and fails the limit below.
    uint32_t w = (uint32_t)readUInt32BE(data, 12);
    uint32_t h = (uint32_t)readUInt32BE(data, 16);
    if (w > MaxTextImageSide || h > MaxTextImageSide)
        return false;
    // Pixels that the bytes after the header can hold; compared by division so that no product
    // of the two sides is ever formed.
    uint32_t room = (uint32_t)(length - 36) / 4;
    // A 2 x 3 image needs 60 bytes: room is 6 and 6 / 2 allows height 3. With 59 bytes room is 5,
    // which allows only 2. The test for width 0 also keeps the division from dividing by zero.
    return w == 0 || h <= room / w;
}

bool isCompleteObject(const unsigned char* data, int length)
{
    if (!data || length < 4)
        return false;
    int type = readUInt32BE(data, 0);
    switch (type) {
    case GObjectLine:
    case GObjectRectangle:
    case GObjectFilledRectangle:
    case GObjectEllipse:
    case GObjectFilledEllipse:
    case GObjectRightArrow:
    case GObjectLeftArrow:
    case GObjectFRightArrow:
    case GObjectFLeftArrow:
        return length >= 40;
    case GObjectFreeHand: {
        if (length < 28)
            return false;
        int n = readUInt32BE(data, 4);
        // A count of 0 or less needs only the 28 fixed bytes. With 44 bytes, (44 - 28) / 8 allows
        // two points.
        return n <= 0 || (long long)n <= ((long long)length - 28) / 8;
    }
    case GObjectPointer:
    case GObjectPointerOff:
        return length >= 16;
    case GObjectEraseAll:
        return true;
    case GObjectTextViewer:
        return textImageFits(data, length);
    default:
        return false;
    }
}

GObject* createObject(int type)
{
    switch (type) {
    case GObjectLine:
        return new GLine;
    case GObjectFreeHand:
        return new GFreeHand;
    case GObjectRectangle:
        return new GRectangle;
    case GObjectFilledRectangle:
        return new GFilledRectangle;
    case GObjectEllipse:
        return new GEllipse;
    case GObjectFilledEllipse:
        return new GFilledEllipse;
    case GObjectRightArrow:
        return new GRightArrow;
    case GObjectLeftArrow:
        return new GLeftArrow;
    case GObjectFRightArrow:
        return new GFRightArrow;
    case GObjectFLeftArrow:
        return new GFLeftArrow;
    case GObjectPointer:
    // Both types share one class, so the type stored here is what tells them apart.
    case GObjectPointerOff: {
        GPointer* pointer = new GPointer;
        pointer->type = type;
        return pointer;
    }
    case GObjectTextViewer:
        return new GTextViewer;
    default:
        return nullptr;
    }
}
