// The system's 32-bit picture: 0x00RRGGBB words, row-major, stride equal to the width.
// The top byte of a word carries no meaning and is copied as it stands.
//
// The fields are public: the grid codec, the viewer and the player read and write them directly.
// Members keep pixels.size() >= width * height; callers that set width and height themselves size
// the array in the same step. Arrays never shrink (grow-by 0: capacity = largest size reached).
// No lock: one thread at a time; holders that share a frame guard it themselves.
// Growing an array may throw MemoryException; the frame then keeps its old size.
#pragma once

#include "base/Array.h"

class VideoFrame {
public:
    VideoFrame();
    virtual ~VideoFrame();

    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    // Writes the value into every element of the pixel array (its size, not width * height).
    void fill(int value);
    // Copies width * height words and takes the size; a null source changes nothing.
    void setPixels(const int* source, int width, int height);
    // Scales the picture to the new size (area average or bilinear); negative sizes count as
    // their absolute values.
    void resize(int width, int height);
    // Nearest-neighbour resampling with the shrinking index rule on both axes.
    void resample(int width, int height);
    // Halves both sides with 2x2 averages; an odd last column or row is dropped.
    void halve();
    // Turns the picture by the angle (degrees) about its centre and takes the rotated size.
    void rotate(double angle, int background, bool interpolate);
    // Three-byte pixels (red, green, blue) to words; negative sizes change nothing.
    void setFromRGB24(const unsigned char* data, int width, int height);
    void toBGR24(ByteArray& out) const;
    void toRGB24(ByteArray& out) const;
    // Scales the given picture into this frame at the frame's current size.
    void scaleFrom(const int* source, int width, int height);

    // Run list (see ImageOps::applyRuns) of the pixels in which newer, a frame of the same size,
    // differs from this older one in its colour bytes; holds the newer pixels.
    void diffRuns(const VideoFrame& newer, Array<int>& out) const;
    // The same where a pixel counts as changed only when a channel differs by more than 7; the
    // pixels within that tolerance are set back to the older value in newer. Runs of one pixel
    // are left out, runs stay below 65534 pixels, and a run starting at most 2 pixels after the
    // previous one is merged with it.
    void diffRunsTolerant(VideoFrame& newer, Array<int>& out) const;

    // Text in an 8 x 9 bitmap font of the codes 32 to 126, top left corner at (x, y), each font
    // pixel a scale x scale square, clipped to the frame. Characters advance 8 * scale; in a
    // text a newline goes 9 * scale down and back to x, other codes are skipped. The outlined
    // form first draws the text one pixel off in each of the eight directions in the outline
    // colour. Nothing for a scale below 1.
    void drawChar(int x, int y, char c, int colour, int scale = 1);
    void drawText(int x, int y, const char* text, int colour, int scale = 1);
    void drawOutlinedText(int x, int y, const char* text, int colour, int outline, int scale = 1);
    // Decimal numbers in a 5 x 7 digit font, 6 * scale per digit; a negative number starts with a
    // bar in a digit cell of its own. The outlined form's outline is white (0xFFFFFF). A digit
    // outside 0 to 9 draws nothing.
    void drawDigit(int x, int y, int digit, int colour, int scale = 1);
    void drawNumber(int x, int y, int number, int colour, int scale = 1);
    void drawOutlinedNumber(int x, int y, int number, int colour, int scale = 1);

    Array<int> pixels;
    Array<int> scratch;
    int width;
    int height;

private:
    void takeScratch(int width, int height);
    void drawSquare(int x, int y, int scale, int colour);
};
