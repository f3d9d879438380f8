/*
 * Holds a picture as a width, a height and a word array, and turns it into other sizes,
 * orientations, byte orders and run lists. The pixel arithmetic is left to ImageOps; the methods
 * here size the arrays and keep width and height in step with them. Most size changes write the
 * new picture into scratch and then let takeScratch copy it back, since source and target cannot
 * share one array. rotate goes the other way, with the old picture in scratch. The two diff
 * methods list the changed pixels between two frames of equal size.
 */
#include "VideoFrame.h"

#include "ImageOps.h"

#include <cstdlib>
#include <cstring>

VideoFrame::VideoFrame() : width(0), height(0)
{
    pixels.setSize(0);
}

VideoFrame::~VideoFrame()
{
    scratch.removeAll();
    pixels.removeAll();
}

void VideoFrame::fill(int value)
{
    int* p = pixels.data();
    for (int i = 0, n = pixels.size(); i < n; ++i)
        p[i] = value;
}

void VideoFrame::setPixels(const int* source, int w, int h)
{
    if (!source || w < 0 || h < 0)
        return;
    // The array grows before width and height change, so a throwing allocation leaves the old size
    // in place.
    pixels.setSize(w * h);
    width = w;
    height = h;
    if (w > 0 && h > 0)
        std::memcpy(pixels.data(), source, sizeof(int) * (size_t)w * h);
}

// Moves a w x h picture from the scratch array into the pixel array and takes its size.
void VideoFrame::takeScratch(int w, int h)
{
    // With an unchanged size the pixel array already holds w * h words and only the copy is
    // needed.
    if (w != width || h != height) {
        pixels.setSize(w * h);
        width = w;
        height = h;
    }
    if (w > 0 && h > 0)
        std::memcpy(pixels.data(), scratch.data(), sizeof(int) * (size_t)w * h);
}

void VideoFrame::resize(int w, int h)
{
    w = std::abs(w);
    h = std::abs(h);
    if (w == width && h == height)
        return;
    scratch.setSize(w * h);
    if (width <= 0 || height <= 0)
        std::memset(scratch.data(), 0, sizeof(int) * (size_t)w * h); // nothing to scale from
    ImageOps::scale(pixels.data(), width, height, scratch.data(), w, h);
    // After this block the frame has its new size, so takeScratch below finds no difference and
    // only copies.
    if (w != width || h != height) {
        pixels.setSize(w * h);
        width = w;
        height = h;
        if (w > 0 && h > 0)
            std::memset(pixels.data(), 0, sizeof(int) * (size_t)w * h);
    }
    takeScratch(w, h);
}

void VideoFrame::resample(int w, int h)
{
    if (w < 0 || h < 0)
        return;
    scratch.setSize(w * h);
    if (width <= 0 || height <= 0)
        std::memset(scratch.data(), 0, sizeof(int) * (size_t)w * h);
    ImageOps::shrinkNearest(pixels.data(), width, height, scratch.data(), w, h);
    takeScratch(w, h);
}

void VideoFrame::halve()
{
    // Integer division drops the odd column or row: a 5 x 3 picture becomes 2 x 1. The full width
    // is still passed on, because it is the stride of the source.
    int w = width / 2, h = height / 2;
    scratch.setSize(w * h);
    ImageOps::halve(scratch.data(), pixels.data(), width, height);
    takeScratch(w, h);
}

void VideoFrame::rotate(double angle, int background, bool interpolate)
{
    int w = width, h = height;
    if (w <= 0 || h <= 0)
        return;
    // The old picture moves to scratch first, since the rotated size usually differs and
    // ImageOps::rotate writes straight into the pixel array.
    scratch.setSize(w * h);
    std::memcpy(scratch.data(), pixels.data(), sizeof(int) * (size_t)w * h);
    int rw = 0, rh = 0;
    ImageOps::rotatedSize(w, h, angle, rw, rh);
    pixels.setSize(rw * rh);
    width = rw;
    height = rh;
    ImageOps::rotate(scratch.data(), w, h, pixels.data(), rw, rh, angle, background, interpolate);
}

void VideoFrame::setFromRGB24(const unsigned char* data, int w, int h)
{
    if (!data || w < 0 || h < 0)
        return;
    if (w != width || h != height) {
        width = w;
        height = h;
        pixels.setSize(w * h);
        std::memset(pixels.data(), 0, sizeof(int) * (size_t)w * h);
    }
    ImageOps::fromRGB24(data, pixels.data(), w, h);
}

static void toBytes(const VideoFrame& frame, ByteArray& out, bool redFirst)
{
    int n = frame.width * frame.height;
    out.setSize(3 * n);
    const int* p = frame.pixels.data();
    char* o = out.data();
    for (int i = 0; i < n; ++i, o += 3) {
        // The casts keep the low eight bits, so the top byte is lost: 0x00112233 gives 33 22 11
        // with blue first and 11 22 33 with red first.
        char r = (char)(p[i] >> 16), g = (char)(p[i] >> 8), b = (char)p[i];
        o[0] = redFirst ? r : b;
        o[1] = g;
        o[2] = redFirst ? b : r;
    }
}

void VideoFrame::toBGR24(ByteArray& out) const
{
    toBytes(*this, out, false);
}

void VideoFrame::toRGB24(ByteArray& out) const
{
    toBytes(*this, out, true);
}

void VideoFrame::scaleFrom(const int* source, int w, int h)
{
    ImageOps::scale(source, w, h, pixels.data(), width, height);
}

namespace {

void addRun(const int* pixels, int start, int count, Array<int>& out)
{
    out.add(start);
    out.add(count);
    out.append(pixels + start, count);
}

} // namespace

void VideoFrame::diffRuns(const VideoFrame& newer, Array<int>& out) const
{
    // Frames of different size leave an empty list, the same result as two equal frames.
    out.setSize(0);
    if (newer.width != width || newer.height != height)
        return;
    const int* older = pixels.data();
    const int* now = newer.pixels.data();
    for (int i = 0, n = width * height; i < n;) {
        if (((older[i] ^ now[i]) & 0xFFFFFF) == 0) {
            ++i;
            continue;
        }
        // With older A B C D and newer A X Y D the run starts at 1 and ends before 3, which adds
        // 1, 2, X, Y. Runs go on across row ends.
        int start = i;
        while (i < n && ((older[i] ^ now[i]) & 0xFFFFFF) != 0)
            ++i;
        addRun(now, start, i - start, out);
    }
}

void VideoFrame::diffRunsTolerant(VideoFrame& newer, Array<int>& out) const
{
    out.setSize(0);
    if (newer.width != width || newer.height != height)
        return;
    const int maxRun = 65533;
    const int* older = pixels.data();
    int* now = newer.pixels.data();
    auto changed = [&](int i) {
        for (int shift = 0; shift <= 16; shift += 8) {
            // A channel going from 0x10 to 0x17 gives -7 and counts as equal; 0x18 gives -8 and
            // counts as changed.
            int d = ((older[i] >> shift) & 255) - ((now[i] >> shift) & 255);
            if (d > 7 || d < -7)
                return true;
        }
        return false;
    };
    int runStart = -1, runEnd = -1; // the open run, [start, end)
    auto close = [&]() {
        if (runStart >= 0 && runEnd - runStart > 1)
            addRun(now, runStart, runEnd - runStart, out);
        runStart = -1;
    };
    for (int i = 0, n = width * height; i < n; ++i) {
        if (!changed(i)) {
            // Set back before a later pixel can merge this one into a run, so a bridged gap
            // carries the older values.
            now[i] = older[i];
            continue;
        }
        // runEnd lies one past the last changed pixel. After a change at 10 it is 11, so a change
        // at 13 joins the run (13 - 11 = 2) and one at 14 opens a new run. The last condition
        // keeps the length, gap included, within maxRun.
        if (runStart >= 0 && i - runEnd <= 2 && i + 1 - runStart <= maxRun) {
            runEnd = i + 1;
            continue;
        }
        close();
        runStart = i;
        runEnd = i + 1;
    }
    close();
}
