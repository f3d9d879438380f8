// Byte-level helpers for the JPEG tests: streams as byte vectors and finding header segments.
#pragma once

#include "codec/JPEGEncoder.h"

#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> Bytes;

inline Bytes bytesOf(const ByteArray& a)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(a.data());
    return Bytes(p, p + a.size());
}

// Our encoder's complete form (full) or wire form of the picture at the scale.
inline Bytes encodeWith(const std::vector<int>& pixels, int w, int h, int scale, bool full)
{
    JPEGEncoder encoder;
    encoder.setQuality((uint8_t)scale);
    ByteArray out;
    if (full)
        encoder.encodeJFIF(pixels.data(), w, h, out);
    else
        encoder.encode(pixels.data(), w, h, out);
    return bytesOf(out);
}

// Offset of the first segment with this marker code before the scan, or -1.
inline int findSegment(const Bytes& s, uint8_t code)
{
    for (size_t i = 2; i + 3 < s.size();) {
        if (s[i] != 0xFF)
            return -1;
        if (s[i + 1] == code)
            return (int)i;
        if (s[i + 1] == 0xDA)
            return -1;
        i += 2 + (s[i + 2] << 8 | s[i + 3]);
    }
    return -1;
}
