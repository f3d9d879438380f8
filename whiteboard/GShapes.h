// The two-point shapes: lines, rectangles, ellipses, block arrows, and the clearing box.
// GUI thread only, like every GObject.
#pragma once

#include "GObject.h"

#include <QVector>

class GLine : public GObject {
public:
    GLine();
    void draw(QPainter* painter, bool flag) override;
};

class GRectangle : public GObject {
public:
    GRectangle();
    void draw(QPainter* painter, bool flag) override;
};

class GFilledRectangle : public GRectangle {
public:
    GFilledRectangle();
    void draw(QPainter* painter, bool flag) override;
};

class GEllipse : public GObject {
public:
    GEllipse();
    // flag: add the corner marks of a selected ellipse.
    void draw(QPainter* painter, bool flag) override;
    // Grows by 10 more when the ellipse is 9 pixels or less in either direction.
    QRect boundingRect(bool flag) override;
    void drawSelectionMarks(QPainter* painter);

protected:
    // The ellipse's rectangle: odd spans lose their last pixel.
    QRect ellipseRect() const;
};

class GFilledEllipse : public GEllipse {
public:
    GFilledEllipse();
    void draw(QPainter* painter, bool flag) override;
};

// Box of the last polygon: minimum and maximum of start and end.
struct ArrowBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class GRightArrow : public GObject {
public:
    GRightArrow();
    void draw(QPainter* painter, bool flag) override;
    // Sets box and appends the seven points, tip at the right.
    void buildPolygon();

    QVector<QPoint> points;
    ArrowBox box;
};

class GLeftArrow : public GObject {
public:
    GLeftArrow();
    void draw(QPainter* painter, bool flag) override;
    // Sets box and appends the seven points, tip at the left.
    void buildPolygon();

    QVector<QPoint> points;
    ArrowBox box;
};

class GFRightArrow : public GRightArrow {
public:
    GFRightArrow();
    void draw(QPainter* painter, bool flag) override;
};

class GFLeftArrow : public GLeftArrow {
public:
    GFLeftArrow();
    void draw(QPainter* painter, bool flag) override;
};

// Clears the box from start to end. Never travels; no tool creates one.
class GClear : public GObject {
public:
    GClear();
    void draw(QPainter* painter, bool flag) override;
};
