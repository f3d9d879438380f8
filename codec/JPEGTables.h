// Constant tables shared by JPEGEncoder and JPEGDecoder: the example quantisation and Huffman
// tables of the baseline JPEG standard, the zigzag order and the AAN scale factors.
#pragma once

#include <cstdint>

namespace JPEGTables {

// Luminance and chrominance quantisation bases, natural (row-major) order.
extern const uint8_t luminanceQuant[64];
extern const uint8_t chrominanceQuant[64];

// zigzagOf[k]: position in zigzag order of natural index k; naturalOf is its inverse.
inline constexpr uint8_t zigzagOf[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                         3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                         10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                         21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
inline constexpr uint8_t naturalOf[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Code counts per length 1..16 and the symbols, as carried in a DHT segment.
struct HuffmanDefinition {
    const uint8_t* counts;
    const uint8_t* symbols;
    int symbolCount;
};
extern const HuffmanDefinition luminanceDC;
extern const HuffmanDefinition luminanceAC;
extern const HuffmanDefinition chrominanceDC;
extern const HuffmanDefinition chrominanceAC;

// a[0] = 1, a[i] = cos(i * pi / 16) * sqrt(2).
extern const double aan[8];

// The quantiser of one position at a scale in percent: (base * scale + 50) / 100 in 1..255.
inline int scaledQuant(int base, int scale)
{
    int q = (base * scale + 50) / 100;
    return q < 1 ? 1 : (q > 255 ? 255 : q);
}

} // namespace JPEGTables
