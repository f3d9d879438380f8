// Pictures that look like screens, a listener that paints decoded boxes into a screen picture,
// and a walker over box-stream codes for splitting streams into pieces.
#pragma once

#include "codec/BoxStream.h"
#include "base/Exception.h"
#include "codec/IDecoder.h"
#include "codec/IEncoder.h"
#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace screens {

// Bytes from hexadecimal text; blanks are passed over.
inline std::vector<uint8_t> fromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    // Two digits make one byte, so "3A 4" gives the single byte 0x3A and the odd digit left at the
    // end is dropped. Only the space character is filtered out above; a pair that does not begin
    // like a hexadecimal number makes std::stoi throw.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back((uint8_t)std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

// Records what an encoder hands its listener; can refuse one finished update.
struct Collector : IEncoder::IEventListener {
    // One letter is added per callback, so a test can compare the whole order of calls as one
    // string: "SPPF" is a start, two partial pieces and a finish.
    void onEncodeStart() override { events += "S"; }
    void onEncodeFinished(const unsigned char* data, int length) override
    {
        events += "F";
        // The flag is cleared before the throw, so a single finish is refused and the next one is
        // recorded. A refused update leaves its F in events but adds nothing to pieces, so the two
        // counts then differ by one.
        if (throwOnFinish) {
            throwOnFinish = false;
            throw MemoryException();
        }
        // The bytes are copied, so a piece stays valid whatever the encoder does with its buffer
        // after the call.
        pieces.emplace_back(data, data + length);
    }
    void onEncodePartial(const unsigned char* data, int length) override
    {
        events += "P";
        pieces.emplace_back(data, data + length);
    }
    std::string events;
    std::vector<std::vector<uint8_t>> pieces;
    bool throwOnFinish = false;
};

// Array length and dimensions change together, which keeps pixels.size() equal to width * height
// for the row * width + column indexing below. No pixel value is written here; both callers in
// this header fill the frame straight afterwards.
inline void sizeFrame(VideoFrame& frame, int width, int height)
{
    frame.pixels.setSize(width * height);
    frame.width = width;
    frame.height = height;
}

inline void fillRect(VideoFrame& f, int x, int y, int w, int h, int colour)
{
    // ImageOps::fillRect takes inclusive corners, hence the - 1: x = 10 with w = 5 covers columns
    // 10 to 14. A zero or negative size would put the right corner left of the left one, so it is
    // stopped here.
    if (w > 0 && h > 0)
        ImageOps::fillRect(f.pixels.data(), f.width, f.height, x, y, x + w - 1, y + h - 1, colour);
}

// Glyph-like strokes of one colour on the row band: two colours per box.
inline void drawText(VideoFrame& f, int x, int y, int w, int h, int ink, std::mt19937& random)
{
    // Only the right and bottom edges are clipped, so x and y must not be negative. Rows 9 to 11
    // of every 12 stay empty as the gap between lines, and about a third of the other pixels get
    // ink. Random numbers are drawn only for pixels inside the frame and outside the gaps, so the
    // frame size affects what a shared generator yields next.
    for (int row = y; row < y + h && row < f.height; ++row)
        for (int column = x; column < x + w && column < f.width; ++column)
            if ((row - y) % 12 < 9 && random() % 3 == 0)
                f.pixels[row * f.width + column] = ink;
}

inline void drawGradient(VideoFrame& f, int x, int y, int w, int h)
{
    // Red runs from 0 to 255 across the width: w = 5 gives 0, 63, 127, 191, 255, and a width of 1
    // divides by 1 instead of 0. Green counts rows and wraps after 256 of them, while blue stays
    // at 0x40.
    for (int row = y; row < y + h && row < f.height; ++row)
        for (int column = x; column < x + w && column < f.width; ++column)
            f.pixels[row * f.width + column] =
                ((column - x) * 255 / (w > 1 ? w - 1 : 1)) << 16 | ((row - y) & 0xFF) << 8 | 0x40;
}

inline void drawPhoto(VideoFrame& f, int x, int y, int w, int h, std::mt19937& random)
{
    for (int row = y; row < y + h && row < f.height; ++row)
        for (int column = x; column < x + w && column < f.width; ++column) {
            // One value from -10 to 10 is shared by the three channels of a pixel, so the grain
            // changes brightness more than hue.
            const int noise = (int)(random() % 21) - 10;
            auto channel = [&](double v) {
                // With the largest amplitude used below, 90, the sum stays between 28 and 228. The
                // clamp starts to matter only when amplitudes or noise grow, and then keeps a
                // channel from spilling into its neighbour's bits.
                int c = (int)(128 + v) + noise;
                return c < 0 ? 0 : c > 255 ? 255 : c;
            };
            const int r = channel(90 * std::sin(column * 0.07 + row * 0.03));
            const int g = channel(80 * std::cos(column * 0.05 - row * 0.06));
            const int b = channel(70 * std::sin((column + row) * 0.04));
            f.pixels[row * f.width + column] = r << 16 | g << 8 | b;
        }
}

// A desktop: flat background, windows with title bars, text, a gradient and a photo.
inline void makeDesktop(VideoFrame& f, int width, int height, unsigned seed)
{
    // The text and the photo draw from this one generator in turn. The same seed and size give the
    // same picture, but changing the text's area or the order of the two calls also changes the
    // photo's grain.
    std::mt19937 random(seed);
    sizeFrame(f, width, height);
    f.fill(0x003A6EA5);
    fillRect(f, 0, height - 28, width, 28, 0x00202020);
    const int windowW = width * 3 / 5;
    const int windowH = height * 3 / 5;
    // Later shapes cover earlier ones, so the order matters. On a 100 x 100 frame the window spans
    // columns 10 to 69 and the photo columns 60 to 84, so the photo lies across the window's edge
    // and some boxes mix both.
    fillRect(f, width / 10, height / 10, windowW, windowH, 0x00F0F0F0);
    fillRect(f, width / 10, height / 10, windowW, 22, 0x00335599);
    drawText(f, width / 10 + 8, height / 10 + 30, windowW - 16, windowH / 2, 0x00101010, random);
    drawGradient(f, width / 10 + 8, height / 10 + 30 + windowH / 2, windowW / 2, windowH / 4);
    drawPhoto(f, width * 6 / 10, height / 2, width / 4, height / 4, random);
}

// Drops the top byte, so that comparisons see the colour alone.
inline int rgb(int pixel)
{
    return pixel & 0xFFFFFF;
}

// Paints decoded boxes into its screen, clipped as a viewer does.
class ScreenListener : public IDecoderListener {
public:
    // A size change discards everything painted so far and starts again from zero pixels.
    void onFrameSizeChanged(int width, int height) override
    {
        ++sizeChanges;
        sizeFrame(screen, width, height);
        screen.fill(0);
    }
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override
    {
        ++rects;
        // Only the address is kept, for comparing one call's box with another's. The frame belongs
        // to the caller, so its pixels need not be the same by the time a test looks here.
        lastBox = &box;
        // The box frame has to be 16 x 16 with at least 256 pixels even when the painted part is
        // smaller; width and height may be 1 to 16. A breach is counted and not reported on the
        // spot, so a test has to check badRects itself.
        if (box.width != 16 || box.height != 16 || box.pixels.size() < 256 || width < 1 ||
            width > 16 || height < 1 || height > 16)
            ++badRects;
        ImageOps::blit(screen.pixels.data(), screen.width, screen.height, box.pixels.data(),
                       box.width, box.height, x, y, width, height, 0, 0);
    }
    void onFrameDecoded() override { ++framesDecoded; }
    void refresh() override {}

    VideoFrame screen;
    int sizeChanges = 0;
    int rects = 0;
    int badRects = 0;
    int framesDecoded = 0;
    const VideoFrame* lastBox = nullptr;
};

// One code of a stream. offset and length are in bytes and include the code byte, whereas position
// counts boxes from the last reset. drawsBox is false for skips, resets and update starts.
struct Code {
    int offset;
    int length;
    // The decoder's position before the code.
    long long position;
    bool drawsBox;
};

// Splits a well-formed stream into its codes; false when it is not well formed.
inline bool walkCodes(const std::vector<uint8_t>& s, std::vector<Code>& codes)
{
    using namespace BoxStream;
    // Codes are appended to what the caller passed in, without clearing it, and those found before
    // a malformed one remain there when the result is false.
    long long position = 0;
    size_t i = 0;
    while (i < s.size()) {
        const int op = s[i];
        // The switch sets the length, code byte included, and whether the code draws. Counts
        // carried in the stream are read only after the length has been checked against the end.
        int length = 1;
        long long advance = 0;
        bool box = true;
        switch (op) {
        case SKIP: advance = 1; box = false; break;
        case SKIP_MUL: length = 2; box = false; break;
        case SKIP_MUL_EXT: length = 3; box = false; break;
        case RESET: box = false; break;
        case UPDATE_START: length = 2; box = false; break;
        case ONE_COLOR: length = 4; break;
        case ONE_COLOR_NOPAL: break;
        case ONE_COLOR_MUL: length = 5; break;
        case ONE_COLOR_MUL_NOPAL: length = 2; break;
        case ONE_COLOR_MUL_EXT: length = 6; break;
        case ONE_COLOR_MUL_EXT_NOPAL: length = 3; break;
        case JPEG_BOX:
            // Both length bytes must be present before they are read. The high byte comes first:
            // 01 02 means 258 bytes of data, so the whole code is 3 + 258 = 261 bytes long.
            if (i + 3 > s.size())
                return false;
            length = 3 + s[i + 1] * 256 + s[i + 2];
            break;
        case RAW_BOX: length = 1 + RAW_BOX_BYTES; break;
        default:
            if ((op >= 2 && op <= 5) || (op >= 22 && op <= 25)) {
                // Codes 2 to 5 carry a palette of three bytes for each of 1 << bits colours; 22 to
                // 25 carry none. The indices of 256 pixels take 256 * bits / 8 = 32 * bits bytes.
                // With 2 bits that is 1 + 12 + 64 = 77 bytes, or 65 without the palette.
                const int bits = bitsForPaletteCode(op);
                length = 1 + (op < 20 ? 3 << bits : 0) + 32 * bits;
            } else {
                return false;
            }
        }
        // From here on the whole code is known to lie inside the stream, which the reads of s[i +
        // 1], s[i + 2] and the trailing counts below depend on.
        if (i + length > s.size())
            return false;
        if (op == SKIP_MUL)
            advance = s[i + 1];
        if (op == SKIP_MUL_EXT)
            advance = s[i + 1] * 256 + s[i + 2];
        // A drawing code moves on by one box unless it carries a repeat count in its last one or
        // two bytes: 01 2C at the end of an EXT code is 300 boxes. A count of 0 is taken as 1,
        // while a skip by 0 stays 0.
        if (box) {
            advance = 1;
            if (op == ONE_COLOR_MUL || op == ONE_COLOR_MUL_NOPAL)
                advance = s[i + length - 1];
            if (op == ONE_COLOR_MUL_EXT || op == ONE_COLOR_MUL_EXT_NOPAL)
                advance = s[i + length - 2] * 256 + s[i + length - 1];
            if (advance < 1)
                advance = 1;
        }
        // The position is stored before it is advanced, so a RESET carries the position reached so
        // far and the code after it carries 0.
        codes.push_back(Code{(int)i, length, position, box});
        position = op == RESET ? 0 : position + advance;
        i += length;
    }
    return true;
}

// Cuts a stream before the given codes; every piece after the first starts with skips to the
// position its first code applies to, as a progressive encoder writes them.
inline std::vector<std::vector<uint8_t>> splitAt(const std::vector<uint8_t>& s,
                                                 const std::vector<Code>& codes,
                                                 const std::vector<int>& cutBeforeCode)
{
    // cutBeforeCode has to be strictly ascending, because only its next entry is compared: {5, 3}
    // cuts before code 5 and then waits for a 3 that has passed, which blocks later cuts too. A
    // cut before code 0 leaves the first piece empty.
    std::vector<std::vector<uint8_t>> pieces(1);
    size_t next = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        if (next < cutBeforeCode.size() && (int)k == cutBeforeCode[next]) {
            ++next;
            pieces.emplace_back();
            long long skip = codes[k].position;
            // One skip code holds at most 65535, so a position of 70000 becomes skips of 65535 and
            // 4465. The high byte goes first, as walkCodes reads it, and position 0 needs no skip
            // at all.
            while (skip > 0) {
                const int n = skip > 65535 ? 65535 : (int)skip;
                pieces.back().push_back(BoxStream::SKIP_MUL_EXT);
                pieces.back().push_back((uint8_t)(n >> 8));
                pieces.back().push_back((uint8_t)n);
                skip -= n;
            }
        }
        pieces.back().insert(pieces.back().end(), s.begin() + codes[k].offset,
                             s.begin() + codes[k].offset + codes[k].length);
    }
    return pieces;
}

} // namespace screens
