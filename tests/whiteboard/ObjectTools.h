// Helpers of the whiteboard tests: wire bytes as text, objects as the peer describes them.
#pragma once

#include "whiteboard/GFreeHand.h"
#include "whiteboard/GPointer.h"
#include "whiteboard/GTextViewer.h"
#include "whiteboard/ObjectWire.h"

#include <QString>

#include <gtest/gtest.h>

#include <cctype>

#include <string>

// An array without storage may return null from data(), and std::string must not be built from a
// null pointer, so an empty literal takes its place.
inline std::string bytesOf(const ByteArray& a)
{
    return std::string(a.data() ? a.data() : "", (size_t)a.size());
}

// A space goes before every fourth byte except the first, so each group is one 32-bit word of the
// wire.
inline std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i && i % 4 == 0)
            out += ' ';
        // Without the cast a byte from 0x80 up could be negative, and the shift would index before
        // the digits.
        unsigned char b = (unsigned char)bytes[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The pointer is good only while the string lives and is not changed, so pass a named string and
// not a temporary that must outlast the call.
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
    // The classes with a layout of their own are tried first. What is left falls through to the
    // common form with start, end, pen and colour, so a new class with other fields needs its
    // branch above that return.
    std::string head = "type=" + std::to_string(object.type);
    if (GFreeHand* stroke = dynamic_cast<GFreeHand*>(&object)) {
        std::string points;
        for (int i = 0; i < stroke->points.size(); ++i)
            points += (i ? ";" : "") + pairText(stroke->points[i]);
        return head + " points=" + points + " pen=" + std::to_string(object.penWidth) +
               " color=" + colorText(object.color);
    }
    if (GTextViewer* text = dynamic_cast<GTextViewer*>(&object)) {
        // The pixels as the wire carries them: blue, green, red, alpha, not premultiplied.
        static const char digits[] = "0123456789abcdef";
        // The conversion undoes premultiplication, so the digits below are the plain colour
        // values. A null image stays null and prints size 0,0 with no pixels.
        QImage pixels = text->image.convertToFormat(QImage::Format_ARGB32);
        std::string hex;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                QRgb v = pixels.pixel(x, y);
                // The list order is the byte order of the wire. Red 250, green 100, blue 50, alpha
                // 51 prints as 3264fa33.
                for (int b : {qBlue(v), qGreen(v), qRed(v), qAlpha(v)}) {
                    hex += digits[b >> 4];
                    hex += digits[b & 15];
                }
            }
        return head + " at=" + pairText(text->start) + " size=" + std::to_string(pixels.width()) + "," +
               std::to_string(pixels.height()) + " color=" + colorText(text->color) + " pixels=" + hex;
    }
    if (GPointer* pointer = dynamic_cast<GPointer*>(&object))
        return head + " at=" + pairText(pointer->start) + " owner=" + std::to_string(pointer->ownerId);
    return head + " start=" + pairText(object.start) + " end=" + pairText(object.end) +
           " pen=" + std::to_string(object.penWidth) + " color=" + colorText(object.color);
}

// Parameterised test names from a case's name field, anything but letters and digits as '_'.
struct CaseName {
    // GoogleTest takes only letters, digits and underscores here, and the names must be unique
    // within a suite. "size 0" becomes "size_0", so two names that differ only in punctuation
    // would collide.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum((unsigned char)ch))
                ch = '_';
        return n;
    }
};
