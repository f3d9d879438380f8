/*
 * Carries one position and ownerId over the wire in 16 bytes: type word, start at 4, ownerId at
 * 12. The end point, pen width and colour are not sent, so deserialize leaves them as they were.
 */
#include "GPointer.h"

#include "ObjectWire.h"
#include "Saturate.h"

GPointer::GPointer() : ownerId(0)
{
    type = GObjectPointer;
}

void GPointer::draw(QPainter*, bool) {}

void GPointer::serialize(ByteArray& out)
{
    out.setSize(0);
    ByteArray word = writeUInt32BE(type);
    out.append(word.data(), word.size());
    word = writePointBE(start);
    out.append(word.data(), word.size());
    word = writeUInt32BE((int)ownerId);
    out.append(word.data(), word.size());
}

void GPointer::deserialize(const unsigned char* data)
{
    start = readPointBE(data, 4);
    ownerId = (uint32_t)readUInt32BE(data, 12);
}

void GPointer::unzoom(int percent)
{
    start = unzoomedPoint(start, percent);
}
