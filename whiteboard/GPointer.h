// A laser-pointer position (type 11), or the pointer-off notice (type 16 set by the sender on a
// fresh object). Paints nothing: the layer paints the pointer picture. GUI thread only.
#pragma once

#include "GObject.h"

#include <cstdint>

class GPointer : public GObject {
public:
    GPointer();
    void draw(QPainter* painter, bool flag) override;
    void serialize(ByteArray& out) override;
    void deserialize(const unsigned char* data) override;
    // Maps the start point only.
    void unzoom(int percent) override;

    uint32_t ownerId;
};
