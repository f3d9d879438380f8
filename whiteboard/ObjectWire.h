// Big-endian words of the whiteboard wire and the length check of an incoming object.
// Pure functions, any thread.
//
// Every field is a 32-bit two's-complement word, big-endian:
//   two-point (types 1, 3-10), 40 bytes: type, start x, start y, end x, end y, pen, r, g, b, a
//   stroke (type 2), 28 + 8n bytes:     type, n, n x (x, y), pen, r, g, b, a
//   pointer (types 11, 16), 16 bytes:   type, x, y, owner id
//   erase all (type 13), 4 bytes:       type
//   text image (type 15), 36 + 4wh:     type, x, y, w, h, r, g, b, a, then w x h pixels row by
//                                       row, each the bytes blue, green, red, alpha (not
//                                       premultiplied; not words)
#pragma once

#include "base/Array.h"

#include <QColor>
#include <QPoint>

class GObject;

int readUInt32BE(const unsigned char* data, int offset);
ByteArray writeUInt32BE(int value);
QPoint readPointBE(const unsigned char* data, int offset);
ByteArray writePointBE(const QPoint& point);
// Components outside 0..255 are clamped; set red, green, blue, alpha in that order.
QColor readColorBE(const unsigned char* data, int offset);
ByteArray writeColorBE(const QColor& color);

// True when length bytes hold a whole object of a type that a receiver builds (1-11, 13, 15,
// 16). Anything else is to be dropped without reading further.
bool isCompleteObject(const unsigned char* data, int length);

// A text image wider or taller than this is refused: QImage takes its sides as int.
const unsigned int MaxTextImageSide = 32767;

// A fresh object for a received type 1-11, 15 or 16 (a pointer-off GPointer has type 16); null
// for every other type. The caller owns it.
GObject* createObject(int type);
