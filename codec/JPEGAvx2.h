// AVX2 forms of the JPEG coders' inner loops, for processors that have it (JPEGVector::level 2).
// Each gives exactly the bits of the four-lane and scalar forms: the transforms do the same
// single-precision operations in the same order, eight lanes at a time, and the decoder's colour
// conversion computes the colour tables' values exactly, sixteen pixels at a time.
#pragma once

#include "JPEGTables.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define ORVANE_JPEG_AVX2 1

namespace JPEGAvx2 {

// Dequantisation, inverse DCT and range limiting of 64 coefficients (natural order) to samples.
void inverseTransform(const int16_t* coefficients, const float* quant, uint8_t* samples);
// Dequantisation, inverse DCT and colour conversion of one MCU of 1x1 sampled Y, Cb and Cr
// blocks (coefficients in natural order; anyAC false when a block has none, quant one table per
// block) into 8x8 words, rows stride words apart: the bits of inverseTransform and convertRows.
void inverseTransformMcu(const int16_t (*coefficients)[64], const bool* anyAC, const float* const* quant,
                         uint32_t* out, int stride);
// Y, Cb, Cr planes of rows x n samples (n a multiple of 8) to 0x00RRGGBB words, output rows
// stride words apart.
void convertRows(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int rows, int n, uint32_t* out,
                 int stride);
// Colour conversion, forward DCT and quantisation of 8x8 pixels (rows stride words apart) into
// the quantised Y, Cb and Cr blocks, 64 coefficients each, with each block's mask of non-zero
// coefficients (bit i for zigzag index i); divisors holds the luminance table and then the
// chrominance one. A block's coefficient of zigzag index i is at zigzagPositions.of[i].
void forwardTransform(const uint32_t* pixels, int stride, const float* divisors, int16_t* coefficients,
                      uint64_t* nonzero);

// Where forwardTransform leaves the coefficients: the packs' order, 16 values for each pair of rows
// 2i, 2i + 1, columns 0-3 of both rows, then columns 4-7 of both.
struct ZigzagPositions {
    uint8_t of[64];
    static constexpr int storedAt(int n) { return 16 * (n / 16) + 8 * (n % 8 / 4) + 4 * (n / 8 % 2) + n % 4; }
    constexpr ZigzagPositions() : of()
    {
        for (int z = 0; z < 64; ++z)
            of[z] = (uint8_t)storedAt(JPEGTables::naturalOf[z]);
    }
};
inline constexpr ZigzagPositions zigzagPositions;

} // namespace JPEGAvx2

#endif
