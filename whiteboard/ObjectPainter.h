// The one way the layer and the receive path paint objects: the painter's state is saved before
// and restored after each object, so an eraser's Clear mode does not leak into the next.
// GUI thread only.
#pragma once

class GObject;
class QPainter;

void paintObject(QPainter* painter, GObject* object, bool flag);

// A circle of the given diameter centred on (x, y), with the painter's pen and brush.
void drawDot(QPainter* painter, int x, int y, int diameter);
