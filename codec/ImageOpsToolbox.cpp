// The part of ImageOps that no caller uses yet: drawing helpers, run lists and colour effects.
#include "ImageOps.h"

#include "ImageOpsPixels.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ImageOps {

namespace {

// An empty or negative size makes this false for every point, so callers that use it need no
// separate size check.
inline bool inside(int width, int height, int x, int y)
{
    return x >= 0 && y >= 0 && x < width && y < height;
}

using detail::clampByte;
using detail::word;

// Applies f(r, g, b) -> new word to every pixel.
template <class F>
void eachPixel(int* pixels, int width, int height, F f)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    for (long i = 0, n = (long)width * height; i < n; ++i) {
        // Bits 24 to 31 are not handed to f, so whatever they held is gone once the new word is
        // stored.
        uint32_t p = (uint32_t)pixels[i];
        pixels[i] = f((int)(p >> 16) & 255, (int)(p >> 8) & 255, (int)p & 255);
    }
}

// Applies f(channel) -> channel to each of the three channels.
template <class F>
void eachChannel(int* pixels, int width, int height, F f)
{
    // f runs three times per pixel in an order that C++ leaves open, so it must not depend on
    // earlier calls.
    eachPixel(pixels, width, height, [&](int r, int g, int b) { return word(f(r), f(g), f(b)); });
}

// Holds 0 to 15 once each, so an even area of level n lights n pixels of each 4 x 4 tile: level 8
// passes the eight entries 0 to 7.
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// Steps of 36, except that the last is 255 instead of 252, so that full white stays full white.
const int kLevels8[8] = {0, 36, 72, 108, 144, 180, 216, 255};

// Cosine and sine of an angle in degrees, exact at the quarter turns, so that a right angle maps
// pixel centres onto pixel centres.
void turn(double angle, double& c, double& s)
{
    const double radians = angle * 3.14159265358979323846 / 180.0;
    c = std::cos(radians);
    s = std::sin(radians);
    // cos of 90 degrees comes out near 6e-17, not zero; left in, it could tip a truncated
    // coordinate over a pixel boundary.
    if (std::fabs(c) < 1e-12)
        c = 0;
    if (std::fabs(s) < 1e-12)
        s = 0;
}

// Error diffusion of planes of width x height values with a quantiser; shares 7/16 right, 3/16
// below left (not for the first two columns), 5/16 below, 1/16 below right, each truncated.
template <class Quantise>
void diffuse(std::vector<int>& plane, int width, int height, Quantise quantise)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The plane is worked on in place: v already contains the errors of pixels handled
            // before it, which is why the scan must run left to right and top to bottom. It may
            // therefore lie outside 0 to 255, and the quantiser has to cope with that.
            int& v = plane[(size_t)y * width + x];
            int q = quantise(v);
            int error = v - q;
            v = q;
            // For v = 100 quantised to 0 the error is 100, shared as 43 right, 18 below left, 31
            // below and 6 below right; the remaining 2 are lost to truncation.
            if (x + 1 < width)
                plane[(size_t)y * width + x + 1] += error * 7 / 16;
            if (y + 1 < height) {
                int* below = &plane[(size_t)(y + 1) * width + x];
                if (x >= 2)
                    below[-1] += error * 3 / 16;
                below[0] += error * 5 / 16;
                if (x + 1 < width)
                    below[1] += error * 1 / 16;
            }
        }
    }
}

// Splits the picture into three int planes, because diffused values do not fit a byte, runs
// diffuse on each channel on its own and packs the results again. Costs three ints of temporary
// memory per pixel.
template <class Quantise>
void ditherChannels(int* pixels, int width, int height, Quantise quantise)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    size_t n = (size_t)width * height;
    std::vector<int> planes[3];
    for (int c = 0; c < 3; ++c) {
        planes[c].resize(n);
        for (size_t i = 0; i < n; ++i)
            planes[c][i] = ((uint32_t)pixels[i] >> (16 - 8 * c)) & 255;
        diffuse(planes[c], width, height, quantise);
    }
    for (size_t i = 0; i < n; ++i)
        pixels[i] = word(planes[0][i], planes[1][i], planes[2][i]);
}

} // namespace

void mirror(int* pixels, int width, int height)
{
    if (!pixels)
        return;
    for (int y = 0; y < height; ++y) {
        int* row = pixels + (long)y * width;
        // Swaps from both ends towards the middle, so no copy is needed and the centre pixel of an
        // odd width stays put.
        for (int a = 0, b = width - 1; a < b; ++a, --b) {
            int t = row[a];
            row[a] = row[b];
            row[b] = t;
        }
    }
}

// Returns 0 for a null picture or a point outside it, which a caller cannot tell from a stored 0.
int getPixel(const int* pixels, int width, int height, int x, int y)
{
    return pixels && inside(width, height, x, y) ? pixels[(long)y * width + x] : 0;
}

// Points outside are ignored without notice; line, drawOctants and the ellipse outline rely on
// this for their clipping.
void setPixel(int* pixels, int width, int height, int x, int y, int colour)
{
    if (pixels && inside(width, height, x, y))
        pixels[(long)y * width + x] = colour;
}

void vline(int* pixels, int width, int height, int x, int y1, int y2, int colour)
{
    if (!pixels || x < 0 || x >= width)
        return;
    // The ends may come in either order and both are drawn. After clipping, a span wholly off the
    // picture has from above to, so the loop does not run: rows 12 to 15 at height 10 become 12 to
    // 9.
    int from = y1 < y2 ? y1 : y2, to = y1 < y2 ? y2 : y1;
    if (from < 0)
        from = 0;
    if (to > height - 1)
        to = height - 1;
    for (int y = from; y <= to; ++y)
        pixels[(long)y * width + x] = colour;
}

void line(int* pixels, int width, int height, int x1, int y1, int x2, int y2, int colour)
{
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    // dy is kept negative, so one error term serves all slopes. From (0,0) to (3,1) it starts at 3
    // - 1 = 2 and the loop plots (0,0), (1,0), (2,1) and (3,1).
    int error = dx + dy;
    for (;;) {
        // Clipping is per pixel, so a line that runs far outside the picture still walks its full
        // length.
        setPixel(pixels, width, height, x1, y1, colour);
        if (x1 == x2 && y1 == y2)
            return;
        // Taken once before either step, so that both tests judge the same error; a diagonal move
        // is both steps in one round.
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x1 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y1 += sy;
        }
    }
}

void drawRect(int* pixels, int width, int height, int x1, int y1, int x2, int y2, int colour)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    hline(pixels, width, height, x1, x2, y1, colour);
    hline(pixels, width, height, x1, x2, y2, colour);
    // vline puts its ends in order, so without this test a rectangle one row high at y = 5 would
    // ask for rows 6 to 4 and paint 4 to 6, outside the rectangle.
    if (y1 + 1 <= y2 - 1) {
        vline(pixels, width, height, x1, y1 + 1, y2 - 1, colour);
        vline(pixels, width, height, x2, y1 + 1, y2 - 1, colour);
    }
}

// Fills the area joined to (x, y) through its four sides. Each popped seed is followed to the top
// of its vertical run, the run is painted downwards, and runs touching it on the left and right
// are pushed as new seeds.
void floodFill(int* pixels, int width, int height, int x, int y, int colour)
{
    // A seed packs x and y into eight bits each, hence the limit of 256 in both directions; larger
    // pictures are left unchanged.
    if (!pixels || !inside(width, height, x, y) || width > 256 || height > 256)
        return;
    const int old = pixels[(long)y * width + x];
    // Without this, painted pixels would still match old and neighbouring columns could go on
    // seeding each other without end.
    if (old == colour)
        return;
    const size_t capacity = 70000;
    std::vector<uint16_t> stack;
    // With the size check before the later push, this keeps the stack from ever reallocating
    // during the fill.
    stack.reserve(capacity);
    // The column is in the high byte: x = 3, y = 10 is stored as 778.
    stack.push_back((uint16_t)(x << 8 | y));
    auto at = [&](int px, int py) -> int& { return pixels[(long)py * width + px]; };
    while (!stack.empty()) {
        int cx = stack.back() >> 8, cy = stack.back() & 255;
        stack.pop_back();
        // The seed may have been painted from another column since it was pushed.
        if (at(cx, cy) != old)
            continue;
        while (cy > 0 && at(cx, cy - 1) == old)
            --cy;
        bool left = false, right = false;
        for (; cy < height && at(cx, cy) == old; ++cy) {
            at(cx, cy) = colour;
            for (int side = -1; side <= 1; side += 2) {
                int nx = cx + side;
                // True while the run beside the current one already has a seed, so each stretch of
                // old colour is pushed once; a pixel of another colour ends the stretch and clears
                // it.
                bool& open = side < 0 ? left : right;
                if (nx < 0 || nx >= width)
                    continue;
                if (at(nx, cy) == old) {
                    if (!open) {
                        // With the stack full the fill ends here, and what is painted so far
                        // stays.
                        if (stack.size() >= capacity)
                            return;
                        stack.push_back((uint16_t)(nx << 8 | cy));
                        open = true;
                    }
                } else {
                    open = false;
                }
            }
        }
    }
}

void drawCircleSqrt(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled)
{
    if (!pixels || r <= 0)
        return;
    for (int j = 0; j <= r; ++j) {
        // Half the chord at distance j from the centre, truncated: r = 5 and j = 3 give 4.
        int half = (int)std::sqrt((double)(r * r - j * j));
        if (filled) {
            hline(pixels, width, height, cx - half, cx + half, cy - j, colour);
            // Row j = 0 is its own mirror image and is already drawn.
            if (j)
                hline(pixels, width, height, cx - half, cx + half, cy + j, colour);
            continue;
        }
        // Past the diagonal the points with j and half exchanged have already covered the arc. For
        // r = 5 this happens at j = 4, where half is 3.
        if (half < j)
            return;
        const int points[8][2] = {{cx + half, cy + j}, {cx - half, cy + j}, {cx + half, cy - j},
                                  {cx - half, cy - j}, {cx + j, cy + half}, {cx - j, cy + half},
                                  {cx + j, cy - half}, {cx - j, cy - half}};
        for (const auto& p : points) {
            if (!inside(width, height, p[0], p[1]))
                return;
            pixels[(long)p[1] * width + p[0]] = colour;
        }
    }
}

// Draws the octant points (x, y), x from 0 while x <= y, that next(x, y) steps through, mirrored
// eight ways: spans between the mirror images when filled, else the points, each clipped.
template <class Next>
static void drawOctants(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled,
                        Next next)
{
    if (!pixels || r <= 0)
        return;
    // next changes x and y through references after each round and must raise x, or the loop would
    // not end. Filled spans can repeat a row, which does no harm with a single colour.
    for (int x = 0, y = r; x <= y; next(x, y)) {
        if (filled) {
            hline(pixels, width, height, cx - x, cx + x, cy - y, colour);
            hline(pixels, width, height, cx - x, cx + x, cy + y, colour);
            hline(pixels, width, height, cx - y, cx + y, cy - x, colour);
            hline(pixels, width, height, cx - y, cx + y, cy + x, colour);
            continue;
        }
        const int points[8][2] = {{cx + x, cy + y}, {cx - x, cy + y}, {cx + x, cy - y}, {cx - x, cy - y},
                                  {cx + y, cy + x}, {cx - y, cy + x}, {cx + y, cy - x}, {cx - y, cy - x}};
        for (const auto& p : points)
            setPixel(pixels, width, height, p[0], p[1], colour);
    }
}

void drawCircleAlt1(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled)
{
    // Midpoint test: a negative d keeps y, otherwise y moves inwards. For r = 3, d goes -2, 1, 2
    // and the octant is (0,3), (1,3), (2,2). The lambda holds d by reference, so it lasts from
    // step to step.
    int d = 1 - r;
    drawOctants(pixels, width, height, cx, cy, r, colour, filled, [&](int& x, int& y) {
        ++x;
        if (d < 0) {
            d += 2 * x + 1;
        } else {
            --y;
            d += 2 * (x - y) + 1;
        }
    });
}

void drawCircleAlt2(int* pixels, int width, int height, int cx, int cy, int r, int colour, bool filled)
{
    // Same walk as drawCircleAlt1 with another scale for d, and here a d of zero keeps y. The
    // outlines can differ: for r = 4 this one ends at (2,3), while drawCircleAlt1 goes on to
    // (3,3).
    int d = 3 - 2 * r;
    drawOctants(pixels, width, height, cx, cy, r, colour, filled, [&](int& x, int& y) {
        ++x;
        if (d > 0) {
            --y;
            d += 4 * (x - y) + 10;
        } else {
            d += 4 * x + 6;
        }
    });
}

void drawEllipse(int* pixels, int width, int height, int x0, int y0, int x1, int y1, int colour, bool filled)
{
    if (!pixels)
        return;
    // Integer midpoint form for a rectangle of any parity.
    long a = std::abs(x1 - x0), b = std::abs(y1 - y0), b1 = b & 1;
    long dx = 4 * (1 - a) * b * b, dy = 4 * (b1 + 1) * a * a;
    long error = dx + dy + b1 * a * a, e2;
    if (x0 > x1) {
        x0 = x1;
        // x0 now holds the smaller value, so adding the width restores the larger one; this must
        // come before a is rescaled.
        x1 += (int)a;
    }
    if (y0 > y1)
        y0 = y1;
    // Both rows start in the middle: rows 0 to 4 give y0 = y1 = 2, rows 0 to 5 give y0 = 3 and y1
    // = 2.
    y0 += (int)((b + 1) / 2);
    y1 = y0 - (int)b1;
    // From here a and b1 are the constant growth of dy and dx per step, no longer width and
    // parity. b keeps the height for the loop at the end.
    a *= 8 * a;
    b1 = 8 * b * b;
    auto plot = [&](int left, int right, int y) {
        if (filled) {
            hline(pixels, width, height, left, right, y, colour);
        } else {
            setPixel(pixels, width, height, left, y, colour);
            setPixel(pixels, width, height, right, y, colour);
        }
    };
    // Starts at the far left and right of the middle rows; the columns close in while the rows
    // move apart, until the columns cross.
    do {
        plot(x0, x1, y0);
        plot(x0, x1, y1);
        e2 = 2 * error;
        if (e2 <= dy) {
            ++y0;
            --y1;
            // Evaluated from the right: dy grows first, and the new dy goes into error, which the
            // next test reads.
            error += dy += a;
        }
        if (e2 >= dx || 2 * error > dy) {
            ++x0;
            --x1;
            error += dx += b1;
        }
    } while (x0 <= x1);
    while (y0 - y1 < b) { // the tips of a flat ellipse
        // The columns have just crossed, so stepping each back by one returns to the centre, and
        // the rows are extended until they span the full height.
        plot(x0 - 1, x1 + 1, y0++);
        plot(x0 - 1, x1 + 1, y1--);
    }
}

void shrinkBox(const int* src, int sw, int sh, int* dst, int dw, int dh)
{
    // The width must really shrink, but the height may stay or grow; in that case source rows are
    // repeated.
    if (!src || !dst || dw <= 0 || dh <= 0 || sh <= 0 || dw >= sw)
        return;
    const double stepX = (double)sw / dw, stepY = (double)sh / dh;
    for (int j = 0; j < dh; ++j) {
        int y0 = (int)(j * stepY), y1 = (int)((j + 1) * stepY);
        // At least one row is averaged even when stepY is below 1 and both ends truncate to the
        // same row.
        y1 = y1 > y0 ? (y1 < sh ? y1 : sh) : y0 + 1;
        for (int i = 0; i < dw; ++i) {
            // Each box starts where the one before ends: from 5 columns to 2 the step is 2.5,
            // giving columns 0 to 1 and 2 to 4.
            int x0 = (int)(i * stepX), x1 = (int)((i + 1) * stepX);
            x1 = x1 > x0 ? (x1 < sw ? x1 : sw) : x0 + 1;
            long sums[3] = {0, 0, 0}, count = 0;
            for (int y = y0; y < y1 && y < sh; ++y)
                for (int x = x0; x < x1 && x < sw; ++x, ++count)
                    for (int c = 0; c < 3; ++c)
                        sums[c] += ((uint32_t)src[(long)y * sw + x] >> (16 - 8 * c)) & 255;
            if (count)
                dst[(long)j * dw + i] =
                    word((int)(sums[0] / count), (int)(sums[1] / count), (int)(sums[2] / count));
        }
    }
}

void rotatedSize(int width, int height, double angle, int& rotatedWidth, int& rotatedHeight)
{
    double c, s;
    turn(angle, c, s);
    double maxX = 0, maxY = 0;
    // Turns the four corners about the centre and keeps the farthest reach on each axis.
    for (int corner = 0; corner < 4; ++corner) {
        double x = (corner & 1 ? 0.5 : -0.5) * width, y = (corner & 2 ? 0.5 : -0.5) * height;
        maxX = std::fmax(maxX, std::fabs(x * c - y * s));
        maxY = std::fmax(maxY, std::fabs(x * s + y * c));
    }
    // Sizes come out even, with some margin: 100 x 50 gives 102 x 52 at 0 degrees and 52 x 102 at
    // 90.
    rotatedWidth = 2 * (int)maxX + 2;
    rotatedHeight = 2 * (int)maxY + 2;
}

void rotate(const int* src, int sw, int sh, int* dst, int dw, int dh, double angle, int background,
            bool interpolate)
{
    if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    double c, s;
    turn(angle, c, s);
    // Neighbours beyond the edge count as background, so interpolated borders blend into it.
    auto sample = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < sw && y < sh ? src[(long)y * sw + x] : background;
    };
    for (int j = 0; j < dh; ++j) {
        for (int i = 0; i < dw; ++i) {
            // Back from the destination pixel's centre to the source.
            double dx = i + 0.5 - dw / 2.0, dy = j + 0.5 - dh / 2.0;
            // The inverse of the turn in rotatedSize. Walking the destination and looking back
            // gives every destination pixel a value, with no holes.
            double x = dx * c + dy * s + sw / 2.0, y = -dx * s + dy * c + sh / 2.0;
            int& out = dst[(long)j * dw + i];
            // Tested before the casts below, since (int) truncates towards zero and would turn
            // -0.4 into column 0.
            if (x < 0 || y < 0 || x >= sw || y >= sh) {
                out = background;
                continue;
            }
            if (!interpolate) {
                out = sample((int)x, (int)y);
                continue;
            }
            // Pixel centres lie at .5, and floor is needed for the negative case: x = 0.3 gives x0
            // = -1 and fx = 0.8, so column 0 weighs 0.8 and the background 0.2.
            int x0 = (int)std::floor(x - 0.5), y0 = (int)std::floor(y - 0.5);
            double fx = x - 0.5 - x0, fy = y - 0.5 - y0;
            int p[4] = {sample(x0, y0), sample(x0 + 1, y0), sample(x0, y0 + 1), sample(x0 + 1, y0 + 1)};
            int result = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                auto ch = [&](int k) { return (double)(((uint32_t)p[k] >> shift) & 255); };
                double top = ch(0) + (ch(1) - ch(0)) * fx, bottom = ch(2) + (ch(3) - ch(2)) * fx;
                result |= clampByte((int)(top + (bottom - top) * fy + 0.5)) << shift;
            }
            out = result;
        }
    }
}

// Calls f(index, run position) for every pixel of every run that lies inside the picture.
template <class F>
static void eachRunPixel(int width, int height, const Array<int>& runs, F f)
{
    if (width <= 0 || height <= 0)
        return;
    const long n = (long)width * height;
    // The list is a sequence of start index, count, then count values.
    for (int i = 0; i + 2 <= runs.size();) {
        long start = runs[i], count = runs[i + 1];
        i += 2;
        // A negative count, or one larger than what is left of the list, ends the walk; runs
        // before it have already been passed to f.
        if (count < 0 || count > runs.size() - i)
            return;
        // Pixels outside are skipped singly while k still advances, so the remaining values stay
        // matched to their pixels.
        for (long k = 0; k < count; ++k)
            if (start + k >= 0 && start + k < n)
                f(start + k, i + (int)k);
        i += (int)count;
    }
}

void applyRuns(int* pixels, int width, int height, const Array<int>& runs)
{
    // Runs are applied in list order, so where they overlap the later one wins.
    if (pixels)
        eachRunPixel(width, height, runs, [&](long index, int at) { pixels[index] = runs[at]; });
}

void markRuns(int* pixels, int width, int height, const Array<int>& runs, int value)
{
    // The values in the list are not used, but they must be present, because the walk steps over
    // them.
    if (pixels)
        eachRunPixel(width, height, runs, [&](long index, int) { pixels[index] |= value; });
}

void runsToBytes(const Array<int>& runs, ByteArray& out)
{
    // Each run becomes three bytes of start, two of count, high byte first, then three bytes per
    // pixel. Start 1000 with two pixels begins 00 03 E8 00 02. A start needs to fit 24 bits, and a
    // run with count 0 writes nothing.
    out.setSize(0);
    for (int i = 0; i + 2 <= runs.size();) {
        int start = runs[i], count = runs[i + 1];
        i += 2;
        if (count < 0 || count > runs.size() - i)
            return;
        // The count has 16 bits: longer runs travel as several.
        for (int done = 0; done < count;) {
            int piece = count - done < 65535 ? count - done : 65535;
            // A run of 70000 becomes pieces of 65535 and 4465, the second starting 65535 further
            // on.
            int s = start + done;
            char head[5] = {(char)(s >> 16), (char)(s >> 8), (char)s, (char)(piece >> 8), (char)piece};
            out.append(head, 5);
            for (int k = 0; k < piece; ++k) {
                int p = runs[i + done + k];
                char rgb[3] = {(char)(p >> 16), (char)(p >> 8), (char)p};
                out.append(rgb, 3);
            }
            done += piece;
        }
        i += count;
    }
}

void runsFromBytes(const char* bytes, int size, Array<int>& runs)
{
    runs.setSize(0);
    // Plain char may be signed, and a byte of 0xFF would then read as -1 and spoil the combined
    // value.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    for (int at = 0; p && size - at >= 5;) {
        int start = p[at] << 16 | p[at + 1] << 8 | p[at + 2];
        int count = p[at + 3] << 8 | p[at + 4];
        at += 5;
        // A run cut short is dropped whole; the complete ones before it remain in runs.
        if ((long)count * 3 > size - at)
            return;
        runs.add(start);
        runs.add(count);
        for (int k = 0; k < count; ++k, at += 3)
            runs.add(p[at] << 16 | p[at + 1] << 8 | p[at + 2]);
    }
}

void smooth(int* pixels, int width, int height, int weight)
{
    // The divisor is weight + 12, so -12 is refused. The outermost rows and columns lack
    // neighbours and keep their values.
    if (!pixels || width < 3 || height < 3 || weight + 12 == 0)
        return;
    // Neighbours are read from the copy, as the ones above and to the left are already overwritten
    // in pixels.
    std::vector<int> copy(pixels, pixels + (size_t)width * height);
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            int result = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                auto c = [&](int dx, int dy) {
                    return (copy[(size_t)(y + dy) * width + x + dx] >> shift) & 255;
                };
                // Sides count twice and corners once, 12 in total besides the centre. With weight
                // 4, a lone 160 among zeros becomes 640 / 16 = 40.
                int sum = c(0, 0) * weight + 2 * (c(-1, 0) + c(1, 0) + c(0, -1) + c(0, 1)) + c(-1, -1) +
                          c(1, -1) + c(-1, 1) + c(1, 1);
                result |= clampByte(sum / (weight + 12)) << shift;
            }
            pixels[(long)y * width + x] = result;
        }
    }
}

void posterize(int* pixels, int width, int height, int step)
{
    // Rounds down to a multiple of step: 200 with step 64 becomes 192. A step of zero or less
    // changes nothing.
    if (step > 0)
        eachChannel(pixels, width, height, [&](int v) { return step * (v / step); });
}

void grayAverage(int* pixels, int width, int height)
{
    // Multiplying by 0x010101 copies the average into all three channels.
    eachPixel(pixels, width, height, [](int r, int g, int b) { return ((r + g + b) / 3) * 0x010101; });
}

void gray4(int* pixels, int width, int height)
{
    // The sum reaches 765, so the quotient is 0 to 3 and the channels become 0, 85, 170 or 255.
    eachPixel(pixels, width, height, [](int r, int g, int b) { return ((r + g + b) / 192) * 0x555555; });
}

void gray8(int* pixels, int width, int height)
{
    eachPixel(pixels, width, height, [](int r, int g, int b) {
        int m = (r + g + b) / 3;
        // The extra 3 lifts the top level from 252 to 255; an average of 200 gives 6 * 36 + 3 =
        // 219.
        return ((m >> 5) * 36 + (m >= 128 ? 3 : 0)) * 0x010101;
    });
}

void tint(int* pixels, int width, int height)
{
    eachPixel(pixels, width, height, [](int r, int g, int b) {
        int m = (r + g + b) / 3;
        // Blue keeps the average while red and green are raised: 100 becomes 151, 138, 100.
        int red = m > 204 ? 255 : m + 51;
        int green = m <= 27 ? 0 : (m > 217 ? 255 : m + 38);
        return word(red, green, m);
    });
}

void sepia(int* pixels, int width, int height)
{
    eachPixel(pixels, width, height, [](int r, int g, int b) {
        int red = (int)(0.393 * r + 0.769 * g + 0.189 * b);
        // The weights add up to 1.351, so white comes to 344 and must be capped to fit its byte.
        red = red > 255 ? 255 : red;
        int green = (int)(0.349 * red + 0.686 * g + 0.168 * b);
        green = green > 255 ? 255 : green;
        int blue = (int)(0.272 * red + 0.534 * green + 0.131 * b);
        blue = blue > 255 ? 255 : blue;
        return word(red, green, blue);
    });
}

void threshold(int* pixels, int width, int height)
{
    eachPixel(pixels, width, height,
              [](int r, int g, int b) { return (r + g + b) / 3 < 128 ? 0 : 0xFFFFFF; });
}

void reduceTo3Bit(int* pixels, int width, int height)
{
    eachChannel(pixels, width, height, [](int v) { return v >> 7 ? 255 : 0; });
}

void reduceTo6Bit(int* pixels, int width, int height)
{
    static const int levels[4] = {0, 85, 190, 255};
    eachChannel(pixels, width, height, [](int v) { return levels[v >> 6]; });
}

void reduceTo9BitLevels(int* pixels, int width, int height)
{
    // The top three bits choose the level: 100 has index 3 and becomes 108.
    eachChannel(pixels, width, height, [](int v) { return kLevels8[v >> 5]; });
}

void ditherOrdered(int* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = (uint32_t)pixels[(long)y * width + x];
            // Dividing the sum, at most 765, by 48 gives 0 to 15, the range of kBayer. The strict
            // comparison below keeps black free of dots.
            int level = (int)(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 48;
            pixels[(long)y * width + x] = level > kBayer[y & 3][x & 3] ? 0xFFFFFF : 0;
        }
    }
}

void ditherOrderedColour(int* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = (uint32_t)pixels[(long)y * width + x];
            int result = 0;
            for (int shift = 0; shift <= 16; shift += 8)
                if ((int)((p >> shift) & 255) / 16 > kBayer[y & 3][x & 3])
                    result |= 255 << shift;
            pixels[(long)y * width + x] = result;
        }
    }
}

void ditherFloyd(int* pixels, int width, int height)
{
    ditherChannels(pixels, width, height, [](int v) { return v >= 128 ? 255 : 0; });
}

void ditherFloydLevels(int* pixels, int width, int height)
{
    ditherChannels(pixels, width, height,
                   [](int v) { return kLevels8[clampByte(v) / 36 > 7 ? 7 : clampByte(v) / 36]; });
}

void ditherFloyd4(int* pixels, int width, int height)
{
    ditherChannels(pixels, width, height, [](int v) {
        // Values pushed below 0 or above 255 by diffusion fall into the first and last case, so no
        // clamp is needed.
        return v < 64 ? 0 : v < 128 ? 96 : v < 192 ? 160 : 255;
    });
}

void ditherFloydGray(int* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    size_t n = (size_t)width * height;
    std::vector<int> plane(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = (uint32_t)pixels[i];
        plane[i] = (int)(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
    }
    // One plane serves all channels, so the result has no colour specks, and its values of 0 and
    // 255 fit the multiplication below.
    diffuse(plane, width, height, [](int v) { return v >= 128 ? 255 : 0; });
    for (size_t i = 0; i < n; ++i)
        pixels[i] = plane[i] * 0x010101;
}

void brightness(int* pixels, int width, int height, int delta)
{
    eachChannel(pixels, width, height, [&](int v) { return clampByte(v + delta); });
}

void contrast(int* pixels, int width, int height, int percent)
{
    // Stretches the distance from 128: at 150 percent 200 becomes 236 and 50 becomes 11; 100
    // percent changes nothing.
    eachChannel(pixels, width, height, [&](int v) { return clampByte(percent * (v - 128) / 100 + 128); });
}

void gamma(int* pixels, int width, int height, double g)
{
    if (g <= 0)
        return;
    // pow runs once per possible value, not per pixel. A g above 1 brightens the middle tones, 64
    // becoming 128 for g = 2, while 0 and 255 stay.
    int table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = clampByte((int)(255.0 * std::pow(v / 255.0, 1.0 / g) + 0.5));
    eachChannel(pixels, width, height, [&](int v) { return table[v]; });
}

void rotate180(int* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Reversing the whole pixel order is a half turn; the centre pixel of an odd count stays put.
    for (long a = 0, b = (long)width * height - 1; a < b; ++a, --b) {
        int t = pixels[a];
        pixels[a] = pixels[b];
        pixels[b] = t;
    }
}

// The caller must exchange width and height afterwards. For a 3 x 2 picture the top left pixel
// goes to index 1, top right, when turned right, and to index 4, bottom left, when turned left.
static void quarterTurn(int* pixels, int width, int height, bool right)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    // Sources and targets overlap in the same buffer, so the turn reads from a copy.
    std::vector<int> copy(pixels, pixels + (size_t)width * height);
    // The turned picture is height pixels wide.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[right ? (long)x * height + (height - 1 - y) : (long)(width - 1 - x) * height + y] =
                copy[(size_t)y * width + x];
}

void rotate90Right(int* pixels, int width, int height)
{
    quarterTurn(pixels, width, height, true);
}

void rotate90Left(int* pixels, int width, int height)
{
    quarterTurn(pixels, width, height, false);
}

void flipVertical(int* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    std::vector<int> copy(pixels, pixels + (size_t)width * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + (long)y * width, copy.data() + (size_t)(height - 1 - y) * width,
                    sizeof(int) * (size_t)width);
}

float max4(float a, float b, float c, float d)
{
    float m = a > b ? a : b;
    m = m > c ? m : c;
    return m > d ? m : d;
}

void fromRGB24(const unsigned char* data, int* pixels, int width, int height)
{
    if (!data || !pixels || width <= 0 || height <= 0)
        return;
    // data must hold three bytes per pixel in red, green, blue order, with no padding between
    // rows.
    for (long i = 0, n = (long)width * height; i < n; ++i, data += 3)
        pixels[i] = data[0] << 16 | data[1] << 8 | data[2];
}

} // namespace ImageOps
