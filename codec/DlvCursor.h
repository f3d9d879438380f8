// One cursor image with its hot spot and its byte form.
//
// Byte form (what presenters send and recordings store), multi-byte fields big-endian:
//   offset 0   1 byte   format (2 = ARGB with alpha; anything else: no alpha)
//   offset 1   2 bytes  width
//   offset 3   2 bytes  height
//   offset 5   2 bytes  hot spot x
//   offset 7   2 bytes  hot spot y
//   offset 9   2 bytes  L = low 16 bits of width * height * 4
//   offset 11  width * height * 4 bytes: pixels row by row, each 0xAARRGGBB least significant
//              byte first (B, G, R, A)
// L describes the pixels only up to 16383 pixels; larger cursors still carry all their pixels
// after the header, and deserialize() takes them only when the record really holds them.
//
// A DlvCursor is used by one thread at a time; its capturer's display connection belongs to it.
#pragma once

#include "codec/CursorCapturer.h"

#include <QImage>

class QByteArray;
class QPainter;

class DlvCursor {
public:
    enum { HEADER_SIZE = 11, FORMAT_ARGB = 2 };

    DlvCursor();
    DlvCursor(const QImage& image, int hotX, int hotY);
    virtual ~DlvCursor();

    void clear();
    bool setFromImage(const QImage& image, int hotX, int hotY);
    // Takes format, size, hot spot and a deep copy of the image of another cursor.
    void copyFrom(const DlvCursor& other);
    bool loadFromCache(unsigned id);
    unsigned currentCursorId();

    void serialize(QByteArray& out) const;
    // Reads one record of the byte form and returns the bytes it consumed: 11 + L, or
    // 11 + width * height * 4 for a cursor too large for L. Returns -1 and leaves the cursor
    // as it was when the header is short, the record holds fewer than 11 + L bytes, or a cursor
    // too large for L lacks its pixels.
    int deserialize(const char* data, int length);
    int deserialize(const QByteArray& bytes);

    // Draws ARGB cursors with their hot spot at (x, y); other formats are not drawn.
    void draw(QPainter* painter, int x, int y) const;
    void drawScaled(QPainter* painter, int x, int y, int w, int h) const;

    int width;
    int height;
    int hotX;
    int hotY;
    int format;
    QImage image;
    CursorCapturer capturer;
    // 0 when the image is final; else the time (seconds, as time() counts) to ask again.
    int requestTime;

private:
    DlvCursor(const DlvCursor&) = delete;
    DlvCursor& operator=(const DlvCursor&) = delete;
};
