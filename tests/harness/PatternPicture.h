// The known picture of the pattern program, shared with the tests that check its pixels:
// four flat colour blocks across the top half, a text strip, and a photo-like region of smooth
// gradients and fine detail (what a screen codec finds hardest).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <cmath>
#include <vector>

namespace PatternPicture {

struct Block {
    QRect rect;  // in window coordinates of a window of the given size
    QRgb colour;
};

inline std::vector<Block> blocks(int width, int height)
{
    const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 170, 60), qRgb(30, 60, 210), qRgb(250, 250, 250)};
    std::vector<Block> out;
    int w = width / 4;
    for (int i = 0; i < 4; ++i)
        out.push_back({QRect(i * w, 0, w, height / 2), colours[i]});
    return out;
}

inline QRect textStrip(int width, int height)
{
    return QRect(0, height / 2, width / 2, height / 2);
}

inline QRect photo(int width, int height)
{
    return QRect(width / 2, height / 2, width - width / 2, height - height / 2);
}

inline const QString& text()
{
    static const QString t = "Pattern 0123";
    return t;
}

// The photo region's pixel at (x, y) of that region.
inline QRgb photoPixel(int x, int y)
{
    double r = 128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.031);
    double g = 128 + 90 * std::sin((x + y) * 0.021 + 1.0);
    double b = 128 + 60 * std::cos(x * 0.013 - y * 0.047) + 20 * std::sin(x * 0.9) * std::sin(y * 0.7);
    auto clamp = [](double v) { return int(std::lround(std::fmin(255.0, std::fmax(0.0, v)))); };
    return qRgb(clamp(r), clamp(g), clamp(b));
}

inline QImage photoImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, photoPixel(x, y));
    return image;
}

}  // namespace PatternPicture
