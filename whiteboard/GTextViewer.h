// A picture of text typed on a viewer (type 15): the viewer shows it scaled like its picture of
// the shared screen and sends it at full size; the presenter draws the full-size image once.
// GUI thread only, like every GObject.
//
// The wire always carries non-premultiplied ARGB, each pixel as the bytes blue, green, red,
// alpha, whatever the pixmap's own format and the host's byte order.
#pragma once

#include "GObject.h"

#include <QImage>

class QPixmap;

class GTextViewer : public GObject {
public:
    GTextViewer();

    // flag: the scaled image (the viewer's view); else the full-size image. An eraser colour
    // combines by Xor.
    void draw(QPainter* painter, bool scaled) override;
    // The image's (flag) or the scaled image's rectangle, its top-left at start.
    QRect boundingRect(bool fullSize) override;
    void serialize(ByteArray& out) override;
    // A whole object checked with isCompleteObject; an image that cannot be allocated stays null.
    void deserialize(const unsigned char* data) override;

    // image := the pixmap's image as the platform gives it; scaledImage is left alone.
    void setImageFromPixmap(const QPixmap& pixmap);
    void setScale(double sx, double sy);
    // scaledImage := image shrunk by picturePercent, then divided by the view factors.
    void rescale();

    QImage image;
    QImage scaledImage;
    double scaleX;
    double scaleY;
    // The presenter's picture percent of the last screen update, copied in by the viewer's layer
    // from its decoder before setScale (100 = full size).
    int picturePercent;
};
