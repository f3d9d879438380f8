// AVX2 forms of the JPEG coders' inner loops, for processors that have it (JPEGVector::level 2).
// Each gives exactly the bits of the four-lane and scalar forms: the transforms do the same
// single-precision operations in the same order, eight lanes at a time, and the decoder's colour
// conversion computes the colour tables' values exactly, sixteen pixels at a time.
#pragma once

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
// the quantised Y, Cb and Cr blocks, 64 coefficients each in natural order; divisors holds the
// luminance table and then the chrominance one.
void forwardTransform(const uint32_t* pixels, int stride, const float* divisors, int16_t* coefficients);

} // namespace JPEGAvx2

#endif
