// Free raster functions on 32-bit pictures (0x00RRGGBB, row-major, stride = width), passed as
// (pixels, width, height). They work in place unless they say otherwise, never allocate or resize
// the picture, keep no state and report no error; drawing stores the colour word as given.
// Sources and destinations of the copying functions never overlap.
#pragma once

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

} // namespace ImageOps
