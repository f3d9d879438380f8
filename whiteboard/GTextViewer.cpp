/*
 * Holds text as a picture, sends and receives its pixels, and keeps a second copy fitted to the
 * current view. image is the full-size source and scaledImage is derived from it by rescale.
 * deserialize, setImageFromPixmap and a new picturePercent do not refresh the copy, so setScale or
 * rescale must follow before it is drawn.
 */
#include "GTextViewer.h"

#include "ObjectWire.h"
#include "Saturate.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

GTextViewer::GTextViewer() : scaleX(1.0), scaleY(1.0), picturePercent(100)
{
    type = GObjectTextViewer;
}

void GTextViewer::draw(QPainter* painter, bool scaled)
{
    // Xor removes what lies under opaque picture pixels and keeps what lies under transparent
    // ones; Clear would wipe the picture's whole rectangle.
    if (isEraser())
        painter->setCompositionMode(QPainter::CompositionMode_Xor);
    const QImage& shown = scaled ? scaledImage : image;
    if (!shown.isNull())
        painter->drawImage(start, shown);
}

QRect GTextViewer::boundingRect(bool fullSize)
{
    // The flag runs opposite to draw's: true means the full-size image here but the scaled one
    // there.
    const QImage& shown = fullSize ? image : scaledImage;
    if (shown.isNull())
        return QRect(start, QPoint(addClamped(start.x(), -1LL), addClamped(start.y(), -1LL)));
    return QRect(start, QPoint(addClamped(start.x(), shown.width() - 1LL), addClamped(start.y(), shown.height() - 1LL)));
}

void GTextViewer::serialize(ByteArray& out)
{
    out.setSize(0);
    // Gives four bytes per pixel with plain, not premultiplied, colours, which the QRgb cast below
    // relies on.
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    // A picture no receiver would take is sent empty rather than with a wrapped length.
    bool fits = !pixels.isNull() && (unsigned)pixels.width() <= MaxTextImageSide &&
                (unsigned)pixels.height() <= MaxTextImageSide &&
                4LL * pixels.width() * pixels.height() <= 0x7fffffffLL - 36;
    int w = fits ? pixels.width() : 0;
    int h = fits ? pixels.height() : 0;
    for (const ByteArray& part : {writeUInt32BE(type), writePointBE(start), writeUInt32BE(w), writeUInt32BE(h),
                                  writeColorBE(color)})
        out.append(part.data(), part.size());
    // The header is 4 + 8 + 4 + 4 + 16 = 36 bytes. The product cannot overflow, because fits has
    // bounded it; an empty picture sends the header alone.
    out.setSize(36 + 4 * w * h);
    // Taken after setSize, since resizing may move the storage.
    unsigned char* p = reinterpret_cast<unsigned char*>(out.data()) + 36;
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            QRgb v = line[x];
            *p++ = (unsigned char)qBlue(v);
            *p++ = (unsigned char)qGreen(v);
            *p++ = (unsigned char)qRed(v);
            *p++ = (unsigned char)qAlpha(v);
        }
    }
}

void GTextViewer::deserialize(const unsigned char* data)
{
    start = readPointBE(data, 4);
    int w = readUInt32BE(data, 12);
    int h = readUInt32BE(data, 16);
    color = readColorBE(data, 20);
    // Dropped first, so an empty or failed read does not leave the previous picture.
    image = QImage();
    if (w <= 0 || h <= 0)
        return;
    QImage pixels(w, h, QImage::Format_ARGB32);
    if (pixels.isNull())
        return;
    const unsigned char* p = data + 36;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < w; ++x, p += 4)
            line[x] = qRgba(p[2], p[1], p[0], p[3]);
    }
    image = pixels;
}

void GTextViewer::setImageFromPixmap(const QPixmap& pixmap)
{
    image = pixmap.toImage();
}

void GTextViewer::setScale(double sx, double sy)
{
    scaleX = sx;
    scaleY = sy;
    rescale();
}

// A side divided by a view factor; factors that are not positive numbers leave it, and the
// result stays within what an image side may be.
static int viewSide(double side, double factor)
{
    // A factor of 2 halves the side; 0, a negative, NaN or infinity leaves it unchanged.
    double v = factor > 0 && std::isfinite(factor) ? side / factor : side;
    int n = clampToInt(v);
    return n < 0 ? 0 : n > (int)MaxTextImageSide ? (int)MaxTextImageSide : n;
}

void GTextViewer::rescale()
{
    double w = image.width();
    double h = image.height();
    // The percent comes from one byte of the screen header; 0 would blank the text, so it
    // counts as full size, as in unzoom.
    int p = picturePercent;
    if (p > 0 && p != 100) {
        // Adding 0.5 before truncating rounds to nearest: width 101 at 80 percent is 80.8, so 81;
        // a scaleX of 1.5 then gives 54.
        w = std::trunc(w - w * (100 - p) / 100 + 0.5);
        h = std::trunc(h - h * (100 - p) / 100 + 0.5);
    }
    int W = viewSide(w, scaleX);
    int H = viewSide(h, scaleY);
    if (image.isNull() || W == 0 || H == 0) {
        scaledImage = QImage();
        return;
    }
    // Scaled from image, not from the last copy, so repeated zooming does not add up losses.
    scaledImage = image.scaled(W, H, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}
