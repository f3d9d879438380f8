// The scalers of ImageOps: area average, bilinear, the nearest-neighbour index rules and the
// blending and smoothing nearest-neighbour forms.
#include "ImageOps.h"

#include "ImageOpsPixels.h"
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

// The blending scalers walk max(source, destination) steps per axis, so that every source and
// every destination pixel is met; step k reads source index k * source / steps and writes
// destination index k * destination / steps (exact integer quotients either way).
struct BlendAxis {
    int steps;
    Array<int> source, destination;

    void build(int sourceSize, int destinationSize)
    {
        steps = sourceSize > destinationSize ? sourceSize : destinationSize;
        source.setSize(steps);
        destination.setSize(steps);
        for (int k = 0; k < steps; ++k) {
            // In double: k * size / steps is exact below 2^53 and its truncation the true quotient.
            source[k] = (int)((double)k * sourceSize / steps);
            destination[k] = (int)((double)k * destinationSize / steps);
        }
    }
};

// A destination pixel met again, by the previous column step or the previous row step, becomes
// the mean of what it holds and the new source pixel.
inline void blendInto(int& out, int value, bool again)
{
    out = again ? (int)detail::mean((uint32_t)out, (uint32_t)value) : value;
}

void blendScale(const int* src, int sw, int* dst, int stride, const BlendAxis& columns, const BlendAxis& rows)
{
    for (int j = 0; j < rows.steps; ++j) {
        const int* in = src + (long)rows.source[j] * sw;
        int* out = dst + (long)rows.destination[j] * stride;
        const bool rowAgain = j > 0 && rows.destination[j - 1] == rows.destination[j];
        for (int i = 0; i < columns.steps; ++i) {
            const int x = columns.destination[i];
            blendInto(out[x], in[columns.source[i]], rowAgain || (i > 0 && columns.destination[i - 1] == x));
        }
    }
}

bool usable(const int* src, int sw, int sh, const int* dst, int dw, int dh)
{
    return src && dst && sw > 0 && sh > 0 && dw > 0 && dh > 0;
}

// One axis of the smoothing scaler: destination index i takes source index q = i * n / m and,
// when the remainder passes half a step, the mean with q + 1 (the last index has no right or
// lower neighbour and stands alone). Entries are q * 2 + blend.
void smoothSteps(int n, int m, Array<int>& steps)
{
    steps.setSize(m);
    for (int i = 0; i < m; ++i) {
        long long t = (long long)i * n;
        int q = (int)(t / m), r = (int)(t % m);
        steps[i] = q * 2 + (2LL * r > m && q + 1 < n ? 1 : 0);
    }
}

inline uint32_t smoothSample(const int* row, int step)
{
    const int q = step >> 1;
    return step & 1 ? detail::mean((uint32_t)row[q], (uint32_t)row[q + 1]) : (uint32_t)row[q];
}

// dst (dw x dh) from src (sw x sh) by the two step tables.
void smoothScale(const int* src, int sw, int* dst, int dw, int dh, const Array<int>& columns,
                 const Array<int>& rows)
{
    for (int j = 0; j < dh; ++j) {
        const int* top = src + (long)(rows[j] >> 1) * sw;
        int* out = dst + (long)j * dw;
        for (int i = 0; i < dw; ++i) {
            uint32_t v = smoothSample(top, columns[i]);
            if (rows[j] & 1)
                v = detail::mean(v, smoothSample(top + sw, columns[i]));
            out[i] = (int)v;
        }
    }
}

// The identity table of n entries: no scaling on that axis.
void keepSteps(int n, Array<int>& steps)
{
    steps.setSize(n);
    for (int i = 0; i < n; ++i)
        steps[i] = i * 2;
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

void scaleBlend(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    if (!usable(src, sw, sh, dst, dw, dh))
        return;
    BlendAxis columns, rows;
    columns.build(sw, dw);
    rows.build(sh, dh);
    blendScale(src, sw, dst, dw, columns, rows);
}

void scaleBlendStatic(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    if (!usable(src, sw, sh, dst, dw, dh))
        return;
    static BlendAxis columns, rows;
    static int sizes[4] = {-1, -1, -1, -1};
    if (sizes[0] != sw || sizes[2] != dw)
        columns.build(sw, dw);
    if (sizes[1] != sh || sizes[3] != dh)
        rows.build(sh, dh);
    sizes[0] = sw;
    sizes[1] = sh;
    sizes[2] = dw;
    sizes[3] = dh;
    blendScale(src, sw, dst, dw, columns, rows);
}

void scaleBlendDDA(const int* src, int sw, int sh, int* dst, int dw, int dh, int dstStride)
{
    if (!usable(src, sw, sh, dst, dw, dh) || dstStride < dw)
        return;
    const int columnSteps = sw > dw ? sw : dw, rowSteps = sh > dh ? sh : dh;
    // The indices of the tables above by error terms: no size exceeds its step count, so an
    // index advances at most once per step.
    auto advance = [](int& index, int& error, int size, int steps) {
        error += size;
        if (error >= steps) {
            error -= steps;
            ++index;
        }
    };
    int sy = 0, dy = 0, ey = 0, fy = 0, previousDy = -1;
    for (int j = 0; j < rowSteps; ++j) {
        const int* in = src + (long)sy * sw;
        int* out = dst + (long)dy * dstStride;
        const bool rowAgain = dy == previousDy;
        int sx = 0, dx = 0, ex = 0, fx = 0, previousDx = -1;
        for (int i = 0; i < columnSteps; ++i) {
            blendInto(out[dx], in[sx], rowAgain || dx == previousDx);
            previousDx = dx;
            advance(sx, ex, sw, columnSteps);
            advance(dx, fx, dw, columnSteps);
        }
        previousDy = dy;
        advance(sy, ey, sh, rowSteps);
        advance(dy, fy, dh, rowSteps);
    }
}

void scaleSmoothRows(const int* src, int sw, int sh, int* dst, int dw)
{
    if (!usable(src, sw, sh, dst, dw, sh))
        return;
    Array<int> columns, rows;
    smoothSteps(sw, dw, columns);
    keepSteps(sh, rows);
    smoothScale(src, sw, dst, dw, sh, columns, rows);
}

void scaleSmoothColumns(const int* src, int sw, int sh, int* dst, int dh)
{
    if (!usable(src, sw, sh, dst, sw, dh))
        return;
    Array<int> columns, rows;
    keepSteps(sw, columns);
    smoothSteps(sh, dh, rows);
    smoothScale(src, sw, dst, sw, dh, columns, rows);
}

void scaleSmooth(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    if (!usable(src, sw, sh, dst, dw, dh))
        return;
    Array<int> columns, rows;
    smoothSteps(sw, dw, columns);
    smoothSteps(sh, dh, rows);
    smoothScale(src, sw, dst, dw, dh, columns, rows);
}

} // namespace ImageOps
