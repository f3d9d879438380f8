// Screen updates from a presenter or a recording: the first 6 bytes are the screen header, the
// rest is the box stream, handed to the decoder in pieces as the screen channel receives them.
// The listener copies every box into a screen picture, clipped, as the viewer window does.
// Checked: every box is a whole 16 x 16 picture reported at a box of the grid, with a visible
// size of 1 to 16 pixels.
#include "FuzzCheck.h"
#include "FuzzSource.h"

#include "codec/GridDecoder.h"
#include "codec/IDecoder.h"
#include "codec/VideoFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A hostile header may name a screen far larger than any monitor; a picture of more pixels is
// not kept, its boxes are only checked.
const size_t MAX_PICTURE = 1 << 20;

class Screen : public IDecoderListener {
public:
    void onFrameSizeChanged(int width, int height) override
    {
        FUZZ_CHECK(width >= 0 && height >= 0);
        m_width = width;
        m_height = height;
        long long pixels = (long long)width * height;
        m_kept = pixels < (long long)MAX_PICTURE;
    }

    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override
    {
        FUZZ_CHECK(box.width == 16 && box.height == 16 && box.pixels.size() >= 256);
        FUZZ_CHECK(x >= 0 && y >= 0 && x % 16 == 0 && y % 16 == 0);
        FUZZ_CHECK(width >= 1 && width <= 16 && height >= 1 && height <= 16);
        if (!m_kept || x >= m_width)
            return;
        const int columns = std::min(width, m_width - x);
        for (int row = 0; row < height && y + row < m_height; ++row)
            std::memcpy(&s_pixels[(size_t)(y + row) * m_width + x], &box.pixels[row * 16], sizeof(int) * columns);
    }

    void onFrameDecoded() override {}
    void refresh() override {}

    // One picture for the run: what a box leaves in it is never read back, and a fresh one per
    // input cost more than the decoding.
    static std::vector<int> s_pixels;

private:
    int m_width = 0;
    int m_height = 0;
    bool m_kept = false;
};

std::vector<int> Screen::s_pixels(MAX_PICTURE);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    FuzzRandom random(data, size);
    Screen screen;
    GridDecoder decoder;
    decoder.listener = &screen;
    uint32_t modes = random.next();
    decoder.setDebugMode((modes & 15) == 0);
    decoder.setMarkBoxes((modes & 0xF0) == 0);
    decoder.setScreenInfo(data);
    const uint8_t* stream = data + 6;
    size_t left = size - 6;
    while (left > 0) {
        size_t piece = random.piece(left, 64, 4096);
        decoder.decode(stream, (int)piece);
        stream += piece;
        left -= piece;
    }
    screen.refresh();
    return 0;
}
