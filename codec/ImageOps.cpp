/*
 * Copies, draws on and reduces pictures held as plain int arrays; a null picture makes a call do
 * nothing. blit settles the whole clip before it touches a pixel. The drawing functions limit
 * their coordinates instead: the filled circle leaves this to hline, while the outline tests its
 * points itself. The three bit reductions share one pass over the picture and differ only in the
 * mask they hand to orChannels.
 */
#include "ImageOps.h"

#include "ImageOpsPixels.h"

#include <cstdint>
#include <cstring>

namespace ImageOps {

void blit(int* dst, int dw, int dh, const int* src, int sw, int sh, int x, int y, int w, int h, int sx,
          int sy)
{
    if (!dst || !src || sw <= 0 || sh <= 0 || y > dh || x > dw)
        return;
    // What is cut off on the left also moves the source start: x = -3, w = 10, sx = 0 becomes x =
    // 0, w = 7, sx = 3. x is zeroed last because both sums need it.
    if (x < 0) {
        w += x;
        sx -= x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        sy -= y;
        y = 0;
    }
    if (x + w > dw)
        w = dw - x;
    if (y + h > dh)
        h = dh - y;
    if (sy >= sh || sx >= sw)
        return;
    // A negative source start moves the destination right instead. w shrinks by what x grows, so x
    // + w is unchanged and the clip against dw above still holds.
    if (sx < 0) {
        w += sx;
        x -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        y -= sy;
        sy = 0;
    }
    if (sx + w > sw)
        w = sw - sx;
    if (sy + h > sh)
        h = sh - sy;
    // The steps above can leave w negative, which memcpy would take as a huge size_t.
    if (w <= 0 || h <= 0)
        return;
    int* to = dst + (long)y * dw + x;
    const int* from = src + (long)sy * sw + sx;
    // A decoded box's whole rows: a copy of known size, done inline instead of a call per row.
    if (w == 16) {
        for (int row = 0; row < h; ++row, to += dw, from += sw)
            std::memcpy(to, from, sizeof(int) * 16);
        return;
    }
    for (int row = 0; row < h; ++row, to += dw, from += sw)
        std::memcpy(to, from, sizeof(int) * (size_t)w);
}

static int clampTo(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

void fillRect(int* pixels, int width, int height, int x1, int y1, int x2, int y2, int colour)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    x1 = clampTo(x1, 0, width - 1);
    x2 = clampTo(x2, 0, width - 1);
    y1 = clampTo(y1, 0, height - 1);
    y2 = clampTo(y2, 0, height - 1);
    int left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    int top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    for (int y = top; y <= bottom; ++y) {
        int* row = pixels + (long)y * width;
        for (int x = left; x <= right; ++x)
            row[x] = colour;
    }
}

void hline(int* pixels, int width, int height, int x1, int x2, int y, int colour)
{
    if (!pixels || y < 0 || y >= height)
        return;
    int from = x1 < x2 ? x1 : x2, to = x1 < x2 ? x2 : x1;
    if (from < 0)
        from = 0;
    if (to > width - 1)
        to = width - 1;
    int* row = pixels + (long)y * width;
    for (int x = from; x <= to; ++x)
        row[x] = colour;
}

void drawCircle(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled)
{
    if (!pixels || r <= 0)
        return;
    int i = 0;
    // Decision value: below 0 r stays, otherwise it drops by 1. Both updates use i and r from
    // before the step: for r = 3, g goes -3, 3, 5 and r becomes 2 at the second update.
    int g = 3 - 2 * r;
    if (filled) {
        while (r > i) {
            hline(pixels, width, height, cx - i, cx + i, cy - r, colour);
            hline(pixels, width, height, cx - i, cx + i, cy + r, colour);
            hline(pixels, width, height, cx - r, cx + r, cy - i, colour);
            hline(pixels, width, height, cx - r, cx + r, cy + i, colour);
            if (g < 0) {
                g += 4 * i + 6;
            } else {
                g += 4 * i + 10 - 4 * r;
                r -= 1;
            }
            i += 1;
        }
        return;
    }
    if (cx < 0 || cx >= width)
        return;
    for (;;) {
        const int points[8][2] = {{cx + i, cy + r}, {cx - i, cy + r}, {cx + i, cy - r}, {cx - i, cy - r},
                                  {cx + r, cy + i}, {cx - r, cy + i}, {cx + r, cy - i}, {cx - r, cy - i}};
        for (const auto& p : points) {
            // Gives up the whole outline; points already set stay. The first point is (cx, cy +
            // r), so a circle reaching below the picture draws nothing.
            if (p[0] < 0 || p[0] >= width || p[1] < 0 || p[1] >= height)
                return;
            pixels[(long)p[1] * width + p[0]] = colour;
        }
        if (g < 0) {
            g += 4 * i + 6;
        } else {
            g += 4 * i + 10 - 4 * r;
            r -= 1;
        }
        if (i + 1 >= r)
            return;
        i += 1;
    }
}

void halve(int* dst, const int* src, int sw, int sh)
{
    if (!dst || !src)
        return;
    int dw = sw / 2, dh = sh / 2;
    for (int j = 0; j < dh; ++j) {
        const uint32_t* top = reinterpret_cast<const uint32_t*>(src) + (long)2 * j * sw;
        const uint32_t* bottom = top + sw;
        uint32_t* out = reinterpret_cast<uint32_t*>(dst) + (long)j * dw;
        // Both stages round down: 1 and 2 over 1 and 0 give mean(1, 0) = 0. The mask clears the
        // top byte, where mean leaves the AND of its inputs.
        for (int i = 0; i < dw; ++i)
            out[i] = detail::mean(detail::mean(top[2 * i], top[2 * i + 1]),
                                  detail::mean(bottom[2 * i], bottom[2 * i + 1])) &
                     0xFFFFFFu;
    }
}

void toGray(int* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels);
    for (long n = (long)width * height; n > 0; --n, ++p) {
        // The sum is at most 765, so the quotient is 0 to 15 and the product repeats it as six hex
        // digits: 100 gives 2, hence 0x222222.
        uint32_t sum = ((*p >> 16) & 0xFF) + ((*p >> 8) & 0xFF) + (*p & 0xFF);
        *p = (sum / 48) * 0x111111u;
    }
}

// Sets the low bits rather than clearing them, so white stays 0xFFFFFF and black becomes the mask;
// under 0x070707 a channel of 0x12 becomes 0x17.
static void orChannels(int* pixels, int width, int height, uint32_t bits)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels);
    for (long n = (long)width * height; n > 0; --n, ++p)
        *p = (*p | bits) & 0xFFFFFFu;
}

void reduceTo15Bit(int* pixels, int width, int height)
{
    orChannels(pixels, width, height, 0x070707u);
}

void reduceTo12Bit(int* pixels, int width, int height)
{
    orChannels(pixels, width, height, 0x0F0F0Fu);
}

void reduceTo9Bit(int* pixels, int width, int height)
{
    orChannels(pixels, width, height, 0x1F1F1Fu);
}

} // namespace ImageOps
