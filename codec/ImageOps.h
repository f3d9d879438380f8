// Free raster functions on 32-bit pictures (0x00RRGGBB, row-major, stride = width), passed as
// (pixels, width, height). They work in place unless they say otherwise, never allocate or resize
// the picture, keep no state (but scaleBlendStatic) and report no error (but the readers of
// outside bytes, which return false); drawing stores the colour word as given. Sources and
// destinations of the copying functions never overlap.
#pragma once

#include "base/Array.h"

#include <cstdint>

namespace ImageOps {

// Copies the w x h rectangle at (sx, sy) of the source to (x, y) of the destination, clipped to
// both pictures.
void blit(int* dst, int dstWidth, int dstHeight, const int* src, int srcWidth, int srcHeight, int x, int y,
          int w, int h, int sx, int sy);
// Fills the rectangle between two corners, both included, each coordinate clamped into the
// picture first (so a rectangle outside is pressed onto the nearest border).
void fillRect(int* pixels, int width, int height, int x1, int y1, int x2, int y2, int colour);
// Fills row y between x1 and x2 (either order), clipped.
void hline(int* pixels, int width, int height, int x1, int x2, int y, int colour);
// Midpoint circle, filled with spans or as an outline that stops at the first point outside.
void drawCircle(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled);
// Writes the (width / 2) x (height / 2) picture of 2x2 averages (rounded down) to dst.
void halve(int* dst, const int* src, int srcWidth, int srcHeight);

// Colour reductions; the top byte becomes 0.
void toGray(int* pixels, int width, int height);
void reduceTo15Bit(int* pixels, int width, int height);
void reduceTo12Bit(int* pixels, int width, int height);
void reduceTo9Bit(int* pixels, int width, int height);

// Scales src into dst (which holds dstWidth * dstHeight words): a copy for equal sizes, an area
// average below 60 per cent of the width, bilinear otherwise. Nothing for null or zero sizes.
void scale(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight);
// Nearest-neighbour scaling with the shrinking (destination no larger) or enlarging
// (destination no smaller) index rule; tables are built per call.
void shrinkNearest(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight);
void enlargeNearest(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight);

// Index tables of the nearest-neighbour rules for one axis of n source and m destination
// entries; entries a rule does not reach are 0, so every entry is a valid source index.
void shrinkTable(int n, int m, int* table);
void enlargeTable(int n, int m, int* table);

// The rest of the toolbox; no part of the system calls these yet.

// Nearest-neighbour scaling that meets every source and every destination pixel: it walks
// max(source, destination) steps per axis, step k taking source index k * source / steps to
// destination index k * destination / steps, rows outer; a destination pixel met again becomes
// the per-channel mean, rounded down, of what it holds and the new pixel. Enlarging is plain
// nearest-neighbour; shrinking weighs later source pixels more. The Static form keeps its
// tables between calls, shared by all callers: one thread only. The DDA form steps with integer
// error terms instead of tables and writes destination rows dstStride pixels apart (nothing
// when below dstWidth). Nothing for null pointers or sizes below 1.
void scaleBlend(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight);
void scaleBlendStatic(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight);
void scaleBlendDDA(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight,
                   int dstStride);
// Nearest-neighbour scaling by quotient and remainder: destination index i reads source index
// q = i * source / destination and, when the remainder passes half the destination size, the
// mean (rounded down per channel) of q and q + 1. Rows scales the width only (dst is dstWidth x
// srcHeight), Columns the height only (srcWidth x dstHeight), scaleSmooth both, blending the
// blended rows. Nothing for null pointers or sizes below 1.
void scaleSmoothRows(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth);
void scaleSmoothColumns(const int* src, int srcWidth, int srcHeight, int* dst, int dstHeight);
void scaleSmooth(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight);

void mirror(int* pixels, int width, int height);
int getPixel(const int* pixels, int width, int height, int x, int y); // 0 outside
void setPixel(int* pixels, int width, int height, int x, int y, int colour);
void vline(int* pixels, int width, int height, int x, int y1, int y2, int colour);
// Bresenham line; only the points inside the picture are set.
void line(int* pixels, int width, int height, int x1, int y1, int x2, int y2, int colour);
void drawRect(int* pixels, int width, int height, int x1, int y1, int x2, int y2, int colour);
// Replaces the 4-connected region of the colour at (x, y). Positions are kept as 8-bit column
// and row on a stack of 70000 entries: pictures larger than 256 x 256 are left alone, and a
// push onto the full stack ends the fill.
void floodFill(int* pixels, int width, int height, int x, int y, int colour);
// Circle by square roots: half width trunc(sqrt(r * r - j * j)) on row offset j.
void drawCircleSqrt(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled);

// Two further midpoint circles: decision 1 - r updated by 2x + 1 or 2(x - y) + 1, and decision
// 3 - 2r updated by 4x + 6 or 4(x - y) + 10, both after the step of x. Filled with spans or as an
// outline; unlike drawCircle every point inside the picture is drawn. Nothing for r <= 0.
void drawCircleAlt1(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled);
void drawCircleAlt2(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled);

// Ellipse inscribed in the rectangle of two corners (Bresenham), filled with spans or outline.
void drawEllipse(int* pixels, int width, int height, int x1, int y1, int x2, int y2, int colour, bool filled);
// Shrinks src into a narrower dst by averaging the source rectangle each destination pixel
// covers (floating-point steps); nothing when dst is not narrower.
void shrinkBox(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight);
// The size that holds the picture turned by the angle (degrees) about its centre: twice the
// largest absolute corner coordinate plus 2 in each direction.
void rotatedSize(int width, int height, double angle, int& rotatedWidth, int& rotatedHeight);
// Turns src by the angle about its centre into dst of the rotated size; points outside the
// source take the background colour. Interpolating blends the four neighbours by their
// fractional distances (neighbours outside count as background); otherwise the nearest pixel.
void rotate(const int* src, int srcWidth, int srcHeight, int* dst, int dstWidth, int dstHeight, double angle,
            int background, bool interpolate);

// Run lists: start index, count, then count pixels, repeated. Runs are cut to the picture.
void applyRuns(int* pixels, int width, int height, const Array<int>& runs);
void markRuns(int* pixels, int width, int height, const Array<int>& runs, int value);
// Byte form: start in 3 bytes and count in 2 bytes, big-endian, then count pixels as red, green,
// blue. runsFromBytes stops at the first run that does not fit the bytes.
void runsToBytes(const Array<int>& runs, ByteArray& out);
void runsFromBytes(const char* bytes, int size, Array<int>& runs);

// 3x3 smoothing: centre times the weight, edge neighbours times 2, corners times 1, divided by
// weight + 12; the border rows and columns stay as they are.
void smooth(int* pixels, int width, int height, int weight);
void posterize(int* pixels, int width, int height, int step);
void grayAverage(int* pixels, int width, int height);
void gray4(int* pixels, int width, int height);
void gray8(int* pixels, int width, int height);
void tint(int* pixels, int width, int height);
void sepia(int* pixels, int width, int height);
void threshold(int* pixels, int width, int height);
void reduceTo3Bit(int* pixels, int width, int height);
void reduceTo6Bit(int* pixels, int width, int height);
void reduceTo9BitLevels(int* pixels, int width, int height);
// Ordered dithering with a 4x4 Bayer pattern: black and white from (R + G + B) / 48, or each
// channel to 0 or 255 from its value / 16.
void ditherOrdered(int* pixels, int width, int height);
void ditherOrderedColour(int* pixels, int width, int height);
// Floyd-Steinberg error diffusion to 0 or 255 per channel, to the eight levels of
// reduceTo9BitLevels, to the levels 0, 96, 160, 255, or to black and white.
void ditherFloyd(int* pixels, int width, int height);
void ditherFloydLevels(int* pixels, int width, int height);
void ditherFloyd4(int* pixels, int width, int height);
void ditherFloydGray(int* pixels, int width, int height);
void brightness(int* pixels, int width, int height, int delta);
void contrast(int* pixels, int width, int height, int percent);
void gamma(int* pixels, int width, int height, double g);
void rotate180(int* pixels, int width, int height);
// Quarter turns through a working copy; the caller swaps width and height afterwards.
void rotate90Right(int* pixels, int width, int height);
void rotate90Left(int* pixels, int width, int height);
void flipVertical(int* pixels, int width, int height);
float max4(float a, float b, float c, float d);
// Three-byte pixels (red, green, blue) to words.
void fromRGB24(const unsigned char* data, int* pixels, int width, int height);

// Compression codes of a bitmap header that fromDIB reads.
const uint32_t kDibRgb = 0;
const uint32_t kDibBitfields = 3;
const uint32_t kDibYuy2 = 0x32595559; // "YUY2"
// Bitmap bits as a bitmap header describes them (bit count, compression), bottom-up rows padded
// to 4 bytes, into the width x height picture (top row first): 16 bits as 5-6-5 (uncompressed or
// with bit fields, which must be those of 5-6-5), 24 bits as blue, green, red, 32 bits as blue,
// green, red and the top byte (bit fields must be the plain ones), or YUY2 with 16 bits. False,
// with the picture untouched, for other formats or when size is below the rows' bytes.
bool fromDIB(const unsigned char* bits, int size, int bitCount, uint32_t compression, int* pixels, int width,
             int height);
// YUY2 (Y0, Cb, Y1, Cr per pixel pair, bottom-up rows padded to 4 bytes) and pictures, with the
// ITU-R BT.601 studio range. fromYUY2 is false, the picture untouched, when size is short;
// toYUY2 sets out to the rows' bytes (empty for an empty picture), a pair's chroma from the
// mean of its two pixels, an odd last pixel filling its whole pair.
bool fromYUY2(const unsigned char* data, int size, int* pixels, int width, int height);
void toYUY2(const int* pixels, int width, int height, ByteArray& out);

} // namespace ImageOps
