// Helpers of the whiteboard tests: wire bytes as text, objects as the peer describes them.
#pragma once

#include "whiteboard/GFreeHand.h"
#include "whiteboard/GPointer.h"
#include "whiteboard/ObjectWire.h"

#include <QString>

#include <string>

inline std::string bytesOf(const ByteArray& a)
{
    return std::string(a.data() ? a.data() : "", (size_t)a.size());
}

inline std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0)
            out += ' ';
        unsigned char b = (unsigned char)bytes[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline const unsigned char* bytesAt(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

inline std::string pairText(const QPoint& p)
{
    return std::to_string(p.x()) + "," + std::to_string(p.y());
}

inline std::string colorText(const QColor& c)
{
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
           std::to_string(c.alpha());
}

// The same one-line description the peer prints.
inline std::string describe(GObject& object)
{
    std::string head = "type=" + std::to_string(object.type);
    if (GFreeHand* stroke = dynamic_cast<GFreeHand*>(&object)) {
        std::string points;
        for (int i = 0; i < stroke->points.size(); ++i)
            points += (i ? ";" : "") + pairText(stroke->points[i]);
        return head + " points=" + points + " pen=" + std::to_string(object.penWidth) +
               " color=" + colorText(object.color);
    }
    if (GPointer* pointer = dynamic_cast<GPointer*>(&object))
        return head + " at=" + pairText(pointer->start) + " owner=" + std::to_string(pointer->ownerId);
    return head + " start=" + pairText(object.start) + " end=" + pairText(object.end) +
           " pen=" + std::to_string(object.penWidth) + " color=" + colorText(object.color);
}
