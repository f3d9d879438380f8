// What a viewer would see of a presenter's answers: the screen messages decoded with the grid
// decoder, and the comparison with the pixels the test read from the X server.
#pragma once

#include "codec/GridDecoder.h"
#include "tests/codec/ScreenFixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace presenter_rig {

// A viewer's picture: headers and pieces decoded as the viewer would.
struct ViewerPicture {
    ViewerPicture() { decoder.listener = &screen; }
    // Decodes one answer; the number of 0xE9 headers it held. Other packets are skipped.
    int apply(const std::vector<std::string>& answer)
    {
        int headers = 0;
        for (const std::string& packet : answer) {
            if (packet.size() < 2)
                continue;
            const uint8_t type = (uint8_t)packet[0];
            const auto* body = reinterpret_cast<const unsigned char*>(packet.data()) + 2;
            if (type == 0xE9 && packet.size() >= 8) {
                ++headers;
                decoder.setScreenInfo(body);
            } else if (type >= 0xEA && type <= 0xED) {
                decoder.decode(body, (int)packet.size() - 2);
            }
        }
        return headers;
    }
    // "" when the picture matches the desktop's pixels: exactly in boxes of up to 16 colours of
    // the desktop, within the JPEG bound in the others.
    std::string differenceFrom(const std::vector<uint32_t>& desktop, int width, int height)
    {
        if (screen.screen.width != width || screen.screen.height != height)
            return "size " + std::to_string(screen.screen.width) + "x" + std::to_string(screen.screen.height);
        for (int by = 0; by < height; by += 16)
            for (int bx = 0; bx < width; bx += 16) {
                std::set<uint32_t> colours;
                for (int y = by; y < std::min(by + 16, height); ++y)
                    for (int x = bx; x < std::min(bx + 16, width); ++x)
                        colours.insert(desktop[(size_t)y * width + x] & 0xFFFFFF);
                const int bound = colours.size() <= 16 ? 0 : 80;
                for (int y = by; y < std::min(by + 16, height); ++y)
                    for (int x = bx; x < std::min(bx + 16, width); ++x) {
                        const uint32_t want = desktop[(size_t)y * width + x];
                        const uint32_t got = (uint32_t)screen.screen.pixels[y * width + x];
                        for (int shift = 0; shift < 24; shift += 8)
                            if (std::abs((int)((want >> shift) & 255) - (int)((got >> shift) & 255)) > bound)
                                {
                                char colours[48];
                                snprintf(colours, sizeof colours, ": want %06X, got %06X", want & 0xFFFFFF,
                                         got & 0xFFFFFF);
                                return "pixel " + std::to_string(x) + "," + std::to_string(y) + colours;
                            }
                    }
            }
        return "";
    }

    screens::ScreenListener screen;
    GridDecoder decoder;
};

} // namespace presenter_rig
