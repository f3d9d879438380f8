/*
 * Scales pictures by nearest neighbour, through a table of source columns and one of source row
 * offsets that are reused until a size changes. The VideoFrame versions take the sizes from both
 * frames, so the destination must be sized beforehand.
 */
#include "ImageShrinker.h"

#include "ImageOps.h"
#include "VideoFrame.h"

void NearestTables::scale(bool enlarging, const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // The direction is not compared, so one set of tables must keep to one value of enlarging.
    if (sw != srcWidth || sh != srcHeight || dw != dstWidth || dh != dstHeight) {
        columns.setSize(dw);
        rows.setSize(dh);
        if (enlarging) {
            ImageOps::enlargeTable(sw, dw, columns.data());
            ImageOps::enlargeTable(sh, dh, rows.data());
        } else {
            ImageOps::shrinkTable(sw, dw, columns.data());
            ImageOps::shrinkTable(sh, dh, rows.data());
        }
        // Turns row numbers into pixel offsets, so that src + rows[y] is the start of a row.
        for (int y = 0; y < dh; ++y)
            rows[y] *= sw;
        srcWidth = sw;
        srcHeight = sh;
        dstWidth = dw;
        dstHeight = dh;
        ++builds;
    }
    const int* column = columns.data();
    for (int y = 0; y < dh; ++y) {
        const int* row = src + rows[y];
        int* out = dst + (long)y * dw;
        for (int x = 0; x < dw; ++x)
            out[x] = row[column[x]];
    }
}

void ImageShrinker::scale(const VideoFrame& src, VideoFrame& dst)
{
    scale(src.pixels.data(), src.width, src.height, dst.pixels.data(), dst.width, dst.height);
}

void ImageEnlarger::scale(const VideoFrame& src, VideoFrame& dst)
{
    scale(src.pixels.data(), src.width, src.height, dst.pixels.data(), dst.width, dst.height);
}
