// Helpers of the wire tests: hex text of bytes, keys, and screen-like or incompressible payloads.
#pragma once

#include "base/Array.h"

#include <random>
#include <string>

inline std::string toHex(const char* data, int length)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < length; ++i) {
        // Plain char may be signed, and a negative value would index before digits. Byte 0xE1
        // gives 14 and 1, so "e1".
        unsigned char c = (unsigned char)data[i];
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string toHex(const ByteArray& bytes)
{
    return toHex(bytes.data(), bytes.size());
}

// Reads two digits a byte; an odd last digit is dropped, and a pair that does not start as a
// number makes std::stoi throw.
inline ByteArray fromHex(const std::string& hex)
{
    ByteArray out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.add((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline ByteArray bytesOf(const std::string& text)
{
    ByteArray out;
    out.append(text.data(), (int)text.size());
    return out;
}

// The same seed gives the same bytes in each run, so a failure can be repeated.
inline ByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    ByteArray out;
    out.setSize(n);
    for (int i = 0; i < n; ++i)
        out[i] = (char)rng();
    return out;
}

// Rows of a few colours with runs, as boxes of a screen picture are.
inline ByteArray screenLike(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    ByteArray out;
    out.setSize(n);
    const unsigned colours[4] = {0x00ffffff, 0x00202020, 0x003060c0, 0x00e0e0e0};
    int i = 0;
    while (i < n) {
        unsigned colour = colours[rng() % 4];
        // Runs are 4 to 256 bytes in steps of 4, so each starts on a four-byte boundary and i % 4
        // picks the colour's byte, lowest first: 0x003060c0 becomes c0 60 30 00.
        int run = 4 * (1 + (int)(rng() % 64));
        for (int k = 0; k < run && i < n; ++k, ++i)
            out[i] = (char)(colour >> (8 * (i % 4)));
    }
    return out;
}

// Counts up from 0x40: length 3 gives 40 41 42.
inline ByteArray keyOf(int length)
{
    ByteArray key;
    for (int i = 0; i < length; ++i)
        key.add((char)(0x40 + i));
    return key;
}
