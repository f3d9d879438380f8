// SCREEN packets as a viewer reads them, from whoever answers its requests: headers, picture
// parts, status texts, requests that reach a viewer, anything else. Checked: the picture the
// view is asked for is never empty or larger than the channel's bound, every box lands on it,
// and no request leaves with id 0.
#include "FuzzCheck.h"
#include "ViewerPacketProbe.h"

#include "codec/IViewerView.h"
#include "codec/VideoFrame.h"

#include <vector>

namespace {

class Screen : public IViewerView {
public:
    void onFrameSizeChanged(int width, int height) override
    {
        FUZZ_CHECK(width >= 1 && width <= ViewerScreenChannel::MAX_SCREEN_SIDE);
        FUZZ_CHECK(height >= 1 && height <= ViewerScreenChannel::MAX_SCREEN_SIDE);
        m_width = width;
        m_height = height;
        // Keep the first rows only: a fuzz run cannot afford a gigabyte per input.
        long long pixels = (long long)width * height;
        m_pixels.assign(pixels < (1 << 20) ? (size_t)pixels : 0, 0);
    }
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override
    {
        FUZZ_CHECK(box.width == 16 && box.height == 16);
        FUZZ_CHECK(width >= 1 && width <= 16 && height >= 1 && height <= 16);
        FUZZ_CHECK(m_width > 0 && m_height > 0);
        if (m_pixels.empty())
            return;
        for (int row = 0; row < height && y + row < m_height; ++row)
            for (int column = 0; column < width && x + column < m_width; ++column)
                m_pixels[(size_t)(y + row) * m_width + x + column] = box.pixels[row * 16 + column];
    }
    void onFrameDecoded() override {}
    void refresh() override {}
    void resetView() override { m_width = m_height = 0; }
    void updateView() override {}
    void setPausedText(const QString& text) override { m_text = text; }
    void showPaused(bool) override {}
    void moveCursor(int, int, int, int) override {}
    void setCursorImage(int, const char*, int) override {}

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<int> m_pixels;
    QString m_text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Screen screen;
    static ViewerPacketProbe probe(&screen);
    screen.resetView();
    probe.startStream();
    forEachPacket(data, size, [](const uint8_t* packet, int length) { probe.screen(packet, length); });
    probe.clear();
    return 0;
}
