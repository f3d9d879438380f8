// Byte helpers shared by the cipher, digest and compression tests.
#pragma once

#include "base/Array.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// Two digits make a byte, so "0aff" gives 10 and 255; a single digit left over at the end is
// dropped.
inline Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Unsigned bytes keep the shifted value within 0 to 15, as the digit table needs.
inline std::string toHex(const unsigned char* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string toHex(const Bytes& b)
{
    return toHex(b.data(), b.size());
}

inline std::string toHex(const ByteArray& a)
{
    return toHex(reinterpret_cast<const unsigned char*>(a.data()), (size_t)a.size());
}

inline Bytes toBytes(const ByteArray& a)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.data());
    return Bytes(p, p + a.size());
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
inline Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out)
        b = (unsigned char)rng();
    return out;
}

// The pointer lasts only while b keeps its storage, and no terminator follows the bytes.
inline const char* chars(const Bytes& b)
{
    return reinterpret_cast<const char*>(b.data());
}
