// A free-hand stroke, also the eraser's (in the transparent colour). GUI thread only.
// start-end is always the newest segment, drawn alone while the mouse moves (flag true).
#pragma once

#include "GObject.h"

#include <QVector>

class GFreeHand : public GObject {
public:
    GFreeHand();
    void draw(QPainter* painter, bool flag) override;
    // flag false: the newest segment; true: all points.
    QRect boundingRect(bool flag) override;
    void serialize(ByteArray& out) override;
    // For a freshly constructed stroke; the caller has checked that n points fit.
    void deserialize(const unsigned char* data) override;
    void scale(double sx, double sy, int ox, int oy) override;
    void translate(const QPoint& offset) override;
    void unzoom(int percent) override;
    // Starts a new stroke at p.
    void setStartPoint(const QPoint& p) override;
    // Appends p; the previous end becomes start.
    void setEndPoint(const QPoint& p) override;

    QVector<QPoint> points;

private:
    void drawStrokeDot(QPainter* painter, const QPoint& at) const;
};
