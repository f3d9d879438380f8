// A 1 MiB screen-like picture (512 x 512 pixels of 0x00RRGGBB) for the compression benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Paints a gradient, then windows in array order so that later ones cover earlier ones, and
// returns the pixels as bytes. The fixed seed gives the same picture on every call.
const int kScreenWidth = 512, kScreenHeight = 512, kScreenLength = kScreenWidth * kScreenHeight * 4;

// A desktop: gradient background, flat windows with title bars, rows of text-like glyph pixels.
inline std::vector<char> screenPicture()
{
    std::vector<uint32_t> pixels((size_t)kScreenWidth * kScreenHeight);
    std::mt19937 rng(4);
    // Channels rise by one every four rows. The last row adds 127, so the largest channel ends at
    // 0x60 + 0x7F = 0xDF and nothing carries into its neighbour.
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
            pixels[(size_t)y * kScreenWidth + x] = 0x00204060u + (uint32_t)(y / 4) * 0x010101u;
    struct Window {
        int x, y, w, h;
        uint32_t face;
    } windows[] = {{20, 30, 300, 200, 0xf0f0f0}, {200, 180, 280, 300, 0xffffff}, {40, 300, 180, 150, 0xe0e8f0}};
    for (const Window& w : windows) {
        for (int y = w.y; y < w.y + w.h && y < kScreenHeight; ++y) {
            for (int x = w.x; x < w.x + w.w && x < kScreenWidth; ++x) {
                uint32_t colour = y < w.y + 18 ? 0x3060a0u : w.face;
                // Nine rows of every 14 hold text. In the window at y = 30 the first are rows 58
                // to 66.
                bool textRow = y > w.y + 24 && (y - w.y) % 14 < 9 && x > w.x + 6 && x < w.x + w.w - 6;
                if (textRow && rng() % 3 == 0)
                    colour = 0x101010u + (rng() % 4) * 0x202020u;
                pixels[(size_t)y * kScreenWidth + x] = colour;
            }
        }
    }
    std::vector<char> out(kScreenLength);
    std::memcpy(out.data(), pixels.data(), (size_t)kScreenLength);
    return out;
}
