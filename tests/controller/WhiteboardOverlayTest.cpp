#include "controller/WhiteboardOverlay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WhiteboardOverlay, keepsItsOwnCopyAndForgetsItWhenNull)
{
    WhiteboardOverlay overlay;
    EXPECT_TRUE(overlay.copy().isNull());
    QImage drawn(8, 6, QImage::Format_ARGB32);
    drawn.fill(0xff00ff00u);
    overlay.set(drawn);
    drawn.fill(0u);
    EXPECT_EQ(0xff00ff00u, overlay.copy().pixel(7, 5));
    overlay.set(QImage());
    EXPECT_TRUE(overlay.copy().isNull());
}

// The GUI thread sets and goes on drawing on its image while the screen thread copies for every
// frame: each copy is one whole picture, never a mix of two. Also run under ThreadSanitizer.
TEST(WhiteboardOverlay, handsWholePicturesToTheScreenThread)
{
    WhiteboardOverlay overlay;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, seen{0};
    std::thread screen([&] {
        while (!done.load()) {
            const QImage copy = overlay.copy();
            if (copy.isNull())
                continue;
            ++seen;
            const QRgb first = copy.pixel(0, 0);
            for (int y = 0; y < copy.height(); ++y)
                for (int x = 0; x < copy.width(); ++x)
                    if (copy.pixel(x, y) != first)
                        ++torn;
        }
    });
    QImage layer(64, 48, QImage::Format_ARGB32);
    for (int round = 0; round < 400 || seen.load() < 20; ++round) {
        layer.fill(0xff000000u | (uint32_t)round);
        overlay.set(layer);
        layer.fill(0xffffffffu);
    }
    done = true;
    screen.join();
    EXPECT_EQ(0, torn.load());
}

} // namespace
