// How far apart two pictures of the same size are: the mean absolute difference per colour
// channel (0 to 255), for pictures that are scaled by different filters and so never equal.
#pragma once

#include <QImage>

#include <cstdlib>

inline double meanChannelDifference(const QImage& a, const QImage& b)
{
    long long error = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            error += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return double(error) / (3.0 * a.width() * a.height());
}
