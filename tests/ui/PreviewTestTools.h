// Pictures for the preview tests: a test frame of coloured blocks, and the comparison of a
// preview with the same picture scaled by the toolkit.
#pragma once

#include "codec/VideoFrame.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>

// Eight columns by four rows of flat colours, so that a preview of any size keeps them apart.
inline void fillBlocks(VideoFrame& frame, int width, int height)
{
    static const int colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff, 0x808080, 0xffffff,
                                  0x400000, 0x004000, 0x000040, 0x404000, 0x004040, 0x400040, 0x202020, 0xc0c0c0};
    frame.pixels.setSize(width * height);
    frame.width = width;
    frame.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.pixels[y * width + x] = colours[(x * 8 / width + (y * 4 / height) * 8) % 16];
}

inline QImage frameImage(const VideoFrame& frame)
{
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            image.setPixel(x, y, 0xff000000u | (unsigned)frame.pixels[y * frame.width + x]);
    return image;
}

// The share of pixels of shown that differ from the reference by more than 48 in a channel.
// Block edges may blur differently (up to a tenth of a small preview's pixels), flat areas may
// not; a picture turned, mirrored or with its channels swapped differs almost everywhere.
inline double differingShare(const QImage& shown, const QImage& reference)
{
    if (shown.size() != reference.size() || shown.isNull())
        return 1.0;
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = reference.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d > 48)
                ++differing;
        }
    return double(differing) / (shown.width() * shown.height());
}
