// The scalers of ImageOps: area average, bilinear and the nearest-neighbour index rules.
#include "ImageOps.h"

#include "ImageShrinker.h"

#include "base/Array.h"

#include <cstdint>
#include <cstring>

namespace ImageOps {

namespace {

// One Bresenham step of the shrinking rule: whether the destination index advances after the
// current source index, and the error term for the next.
inline bool shrinkStep(int& e, int n, int m)
{
    bool advance = e >= 0;
    e += advance ? 2 * m - 2 * n : 2 * m - 2;
    return advance;
}

void bilinear(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh)
{
    const int64_t stepX = (int64_t)((double)(sw - 1) * 65536.0 / dw);
    const int64_t stepY = (int64_t)((double)(sh - 1) * 65536.0 / dh);
    for (int j = 0; j < dh; ++j) {
        int64_t fyFull = j * stepY;
        int y = (int)(fyFull >> 16);
        int fy = (int)(fyFull & 0xFFFF);
        // A one-pixel-high source has no row below: its neighbour is itself.
        int y1 = y + 1 < sh ? y + 1 : sh - 1;
        const uint32_t* row0 = src + (long)y * sw;
        const uint32_t* row1 = src + (long)y1 * sw;
        uint32_t* out = dst + (long)j * dw;
        int64_t fxFull = 0;
        for (int i = 0; i < dw; ++i, fxFull += stepX) {
            int x = (int)(fxFull >> 16);
            int fx = (int)(fxFull & 0xFFFF);
            int x1 = x + 1 < sw ? x + 1 : sw - 1;
            uint32_t e = row0[x], f = row0[x1], g = row1[x], h = row1[x1];
            uint32_t result = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                int ce = (e >> shift) & 0xFF, cf = (f >> shift) & 0xFF;
                int cg = (g >> shift) & 0xFF, ch = (h >> shift) & 0xFF;
                int top = ce + (((cf - ce) * fx) >> 16);
                int bottom = cg + (((ch - cg) * fx) >> 16);
                int value = top + (((bottom - top) * fy) >> 16);
                result |= (uint32_t)value << shift;
            }
            out[i] = result;
        }
    }
}

void areaAverage(const uint32_t* src, int sw, int sh, uint32_t* dst, int dw, int dh)
{
    Array<int> columnOf;
    columnOf.setSize(sw);
    int d = 0, e = 2 * dw - sw - 2;
    for (int j = 0; j < sw; ++j) {
        columnOf[j] = d < dw ? d : dw - 1;
        if (shrinkStep(e, sw, dw))
            ++d;
    }
    Array<uint32_t> sums;
    sums.setSize(dw * 4);
    std::memset(sums.data(), 0, sizeof(uint32_t) * (size_t)dw * 4);
    int outRow = 0;
    int g = dh - sh;
    for (int y = 0; y < sh && outRow < dh; ++y) {
        const uint32_t* row = src + (long)y * sw;
        for (int x = 0; x < sw; ++x) {
            uint32_t* s = sums.data() + 4 * columnOf[x];
            uint32_t p = row[x];
            s[0] += (p >> 16) & 0xFF;
            s[1] += (p >> 8) & 0xFF;
            s[2] += p & 0xFF;
            s[3] += 1;
        }
        bool last = y == sh - 1;
        bool open = g < 0;
        g += open ? 2 * dh - 2 : 2 * dh - 2 * sh;
        if (open && !last)
            continue;
        uint32_t* out = dst + (long)outRow * dw;
        for (int x = 0; x < dw; ++x) {
            uint32_t* s = sums.data() + 4 * x;
            uint32_t count = s[3] ? s[3] : 1;
            out[x] = (s[0] / count) << 16 | (s[1] / count) << 8 | (s[2] / count);
            s[0] = s[1] = s[2] = s[3] = 0;
        }
        ++outRow;
    }
}

} // namespace

void scale(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    const uint32_t* s = reinterpret_cast<const uint32_t*>(src);
    uint32_t* d = reinterpret_cast<uint32_t*>(dst);
    if (sw == dw && sh == dh) {
        std::memcpy(dst, src, sizeof(int) * (size_t)sw * sh);
    } else if (sw >= dw && (int64_t)dw * 100 / sw < 60) {
        areaAverage(s, sw, sh, d, dw, dh);
    } else {
        bilinear(s, sw, sh, d, dw, dh);
    }
}

void shrinkTable(int n, int m, int* table)
{
    std::memset(table, 0, sizeof(int) * (size_t)m);
    int d = 0, e = 2 * m - n - 2;
    bool changed = true;
    for (int j = 0; j < n && d < m; ++j) {
        if (changed)
            table[d] = j;
        changed = shrinkStep(e, n, m);
        if (changed)
            ++d;
    }
}

void enlargeTable(int n, int m, int* table)
{
    int s = 0, e = 2 * n - 2 - m;
    for (int i = 0; i < m; ++i) {
        table[i] = s < n ? s : n - 1;
        bool advance = e >= 0;
        e += advance ? 2 * n - 2 * m : 2 * n - 2;
        if (advance)
            ++s;
    }
}

void shrinkNearest(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    NearestTables tables;
    tables.scale(false, src, sw, sh, dst, dw, dh);
}

void enlargeNearest(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    NearestTables tables;
    tables.scale(true, src, sw, sh, dst, dw, dh);
}

} // namespace ImageOps
