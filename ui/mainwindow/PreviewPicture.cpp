/*
 * Scales a frame into a small QImage by way of a member work frame, so the caller's frame stays
 * unchanged.
 */
#include "ui/mainwindow/PreviewPicture.h"

#include <cstring>

QImage PreviewPicture::scale(const VideoFrame& frame, int width, int height)
{
    if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0)
        return QImage();
    m_work.setPixels(frame.pixels.data(), frame.width, frame.height);
    // A 1920 x 1080 frame for a 200 x 150 target is halved three times, to 240 x 135: the next
    // halves, 120 and 67, no longer exceed the target, and resize does the rest.
    while (m_work.width / 2 > width || m_work.height / 2 > height)
        m_work.halve();
    m_work.resize(width, height);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), m_work.pixels.data() + (size_t)y * width, sizeof(int) * (size_t)width);
    return image;
}
