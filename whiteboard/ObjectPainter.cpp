/*
 * Draws whiteboard objects with the painter's state kept, and dots with clamped corners.
 */
#include "ObjectPainter.h"

#include "GObject.h"
#include "Saturate.h"

#include <QPainter>

void paintObject(QPainter* painter, GObject* object, bool flag)
{
    painter->save();
    object->draw(painter, flag);
    painter->restore();
}

void drawDot(QPainter* painter, int x, int y, int diameter)
{
    // Diameter 5 at x 10 gives h 2 and columns 8 to 12, both included.
    int h = diameter / 2;
    int left = addClamped(x, -h);
    int top = addClamped(y, -h);
    painter->drawEllipse(QRect(QPoint(left, top), QPoint(addClamped(left, (long long)diameter - 1),
                                                         addClamped(top, (long long)diameter - 1))));
}
