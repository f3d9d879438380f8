// Constant tables shared by JPEGEncoder and JPEGDecoder: the example quantisation and Huffman
// tables of the baseline JPEG standard, the zigzag order and the AAN scale factors.
#pragma once

#include <cstdint>

namespace JPEGTables {

// Luminance and chrominance quantisation bases, natural (row-major) order.
extern const uint8_t luminanceQuant[64];
extern const uint8_t chrominanceQuant[64];

// zigzagOf[k]: position in zigzag order of natural index k; naturalOf is its inverse.
extern const uint8_t zigzagOf[64];
extern const uint8_t naturalOf[64];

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
