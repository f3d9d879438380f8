// Pictures that look like what a shared screen carries, and error measures between pictures.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace TestPictures {

// The channels are not masked, so each must be 0 to 255; a larger value would run into the bits of
// the next channel.
inline int rgb(int r, int g, int b)
{
    return r << 16 | g << 8 | b;
}

// Red reaches 255 in the last column and green in the last row, while blue follows the diagonal
// and stops short: the last pixel of a 5 x 5 picture has blue 8 * 255 / 10 = 204. A side of one
// pixel divides by 1 and gives 0.
inline std::vector<int> gradient(int w, int h)
{
    std::vector<int> p((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[(size_t)y * w + x] =
                rgb(x * 255 / (w > 1 ? w - 1 : 1), y * 255 / (h > 1 ? h - 1 : 1), (x + y) * 255 / (w + h));
    return p;
}

// Dark glyph-like strokes one or two pixels wide on a light window background.
inline std::vector<int> text(int w, int h, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::vector<int> p((size_t)w * h, rgb(0xF0, 0xF0, 0xEC));
    // Lines start every 16 rows and glyphs every 8 columns, and the bounds keep whole 10 x 6
    // glyphs inside. A picture under 14 rows high or 12 columns wide therefore stays plain
    // background.
    for (int line = 2; line + 11 < h; line += 16) {
        for (int x = 4; x + 7 < w; x += 8) {
            if (random() % 7 == 0)
                continue; // a space between words
            unsigned glyph = (unsigned)random();
            // The modulo keeps the shift at 30 or less, within the 32-bit word, and lets the 60
            // cells share 31 bits. The second test keeps only the outer columns and rows 0, 4 and
            // 9, so the ink forms strokes and not speckle.
            for (int j = 0; j < 10; ++j)
                for (int i = 0; i < 6; ++i)
                    if ((glyph >> ((j * 3 + i) % 31) & 1) && (i == 0 || i == 5 || j == 0 || j == 4 || j == 9))
                        p[(size_t)(line + j) * w + x + i] = rgb(0x20, 0x20, 0x30);
        }
    }
    return p;
}

// Smooth value noise of a few octaves with a little grain: a photograph's statistics.
inline std::vector<int> photo(int w, int h, unsigned seed = 11)
{
    // The lattice and the grain come from this one generator in a fixed order, so reordering the
    // loops changes the picture. The standard leaves the algorithms of the distributions to the
    // library, so another standard library may give other pixels for the same seed.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int grid = 9;
    std::vector<float> lattice[3][3];
    for (auto& channel : lattice)
        for (int o = 0; o < 3; ++o) {
            int n = grid << o;
            // Interpolation reads the points ix and ix + 1. A coordinate stays below n or, through
            // rounding, at most reaches it, so n + 1 is the highest index needed and n + 2 points
            // per side are enough.
            channel[o].resize((size_t)(n + 2) * (n + 2));
            for (auto& v : channel[o])
                v = unit(random);
        }
    std::normal_distribution<float> grain(0.0f, 3.0f);
    std::vector<int> p((size_t)w * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                // The octaves weigh 0.6, 0.3 and 0.15, which add up to 1.05. Scaled by 230 this
                // can reach 241.5 before the grain, so the clamp below is needed for bright spots.
                float v = 0, weight = 0.6f;
                for (int o = 0; o < 3; ++o, weight *= 0.5f) {
                    int n = grid << o;
                    float fx = (float)x * n / w, fy = (float)y * n / h;
                    int ix = (int)fx, iy = (int)fy;
                    float ax = fx - ix, ay = fy - iy;
                    const std::vector<float>& l = lattice[k][o];
                    auto at = [&](int i, int j) { return l[(size_t)j * (n + 2) + i]; };
                    float top = at(ix, iy) * (1 - ax) + at(ix + 1, iy) * ax;
                    float bottom = at(ix, iy + 1) * (1 - ax) + at(ix + 1, iy + 1) * ax;
                    v += weight * (top * (1 - ay) + bottom * ay);
                }
                int value = (int)std::lround(v * 230.0f + grain(random));
                c[k] = value < 0 ? 0 : value > 255 ? 255 : value;
            }
            p[(size_t)y * w + x] = rgb(c[0], c[1], c[2]);
        }
    }
    return p;
}

// Independent random colours leave a coder no pattern to use. The mask keeps the top byte zero.
inline std::vector<int> noise(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<int> p((size_t)w * h);
    for (auto& v : p)
        v = (int)(random() & 0xFFFFFF);
    return p;
}

// A picture w pixels wide as rows of '#' (any non-zero word) and '.' (zero).
inline std::string art(const std::vector<int>& p, int w)
{
    std::string s;
    for (size_t i = 0; i < p.size(); ++i) {
        s += p[i] ? '#' : '.';
        // Each full row ends in a newline, the last one included, so expected strings need it too.
        // w must not be 0, because of the modulo.
        if ((i + 1) % (size_t)w == 0)
            s += '\n';
    }
    return s;
}

// psnr is in decibels over all three channels together; maxError is the largest difference of a
// single channel, not of a pixel.
struct Difference {
    double psnr;
    int maxError;
};

// Over the three colour bytes; the top byte is ignored.
inline Difference compare(const int* a, const int* b, size_t n)
{
    double squares = 0;
    int worst = 0;
    for (size_t i = 0; i < n; ++i) {
        for (int shift = 0; shift <= 16; shift += 8) {
            int d = ((a[i] >> shift) & 255) - ((b[i] >> shift) & 255);
            squares += (double)d * d;
            worst = d < 0 ? (-d > worst ? -d : worst) : (d > worst ? d : worst);
        }
    }
    // Each pixel counts as three samples, so n must be above 0. Channels that are all off by one
    // give a mean of 1 and about 48.1 dB. Equal pictures would divide by zero and get 99 instead.
    double mse = squares / (3.0 * (double)n);
    return Difference{mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), worst};
}

} // namespace TestPictures
