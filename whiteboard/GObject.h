// Base of every whiteboard drawing object. The layer creates, feeds, draws and deletes objects on
// the GUI thread only; nothing here locks. A fully transparent colour makes an object erase: its
// draw leaves the painter in CompositionMode_Clear, so callers paint through paintObject
// (ObjectPainter.h), which restores the painter around each object.
#pragma once

#include "base/Array.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>

class QPainter;

// The first word of every object on the wire.
enum GObjectType {
    GObjectLine = 1,
    GObjectFreeHand = 2,
    GObjectRectangle = 3,
    GObjectFilledRectangle = 4,
    GObjectEllipse = 5,
    GObjectFilledEllipse = 6,
    GObjectRightArrow = 7,
    GObjectLeftArrow = 8,
    GObjectFRightArrow = 9,
    GObjectFLeftArrow = 10,
    GObjectPointer = 11,
    GObjectEraseAll = 13,
    GObjectText = 14,
    GObjectTextViewer = 15,
    GObjectPointerOff = 16,
};

class GObject : public QObject {
public:
    GObject();

    // Paints the object; flag picks a class's second form (ignored by classes without one).
    virtual void draw(QPainter* painter, bool flag);
    // The area that painting touches; also stores the spanned rectangle in cachedRect.
    virtual QRect boundingRect(bool flag);
    // Empties out (keeping its storage) and appends the wire form.
    virtual void serialize(ByteArray& out);
    // Reads the wire form at fixed offsets, type word excluded. The caller has checked the
    // length with isCompleteObject (ObjectWire.h).
    virtual void deserialize(const unsigned char* data);
    // Maps points by (point - origin) x factor: start rounded, end truncated.
    virtual void scale(double sx, double sy, int ox, int oy);
    virtual void translate(const QPoint& offset);
    // Divides coordinates by percent / 100; a percent of 0 or less counts as 100, results are
    // clamped to the int range.
    virtual void unzoom(int percent);
    virtual void setStartPoint(const QPoint& p);
    virtual void setEndPoint(const QPoint& p);

    QPoint start;
    QPoint end;
    QRect cachedRect;
    QColor color;
    int penWidth;
    int type;

    // The colour that erases instead of painting.
    bool isEraser() const;

protected:
    // The round-capped solid pen of color and penWidth.
    void setStandardPen(QPainter* painter) const;
    // CompositionMode_Clear for an eraser, left set on purpose.
    void applyEraseRule(QPainter* painter) const;
    // Two-point layout after the type word.
    void serializeTwoPoint(ByteArray& out) const;
};
