// Where this program's windows are on the screen: the rectangles, in desktop (root) coordinates,
// of every visible top-level window of the application, window-manager frame included.
//
// GUI thread only (it reads the toolkit's windows and asks the X server on the toolkit's
// connection). Each window counts with the rectangle the toolkit knows and, when the server has
// it viewable, the rectangle the server has now: the toolkit learns of moves late, and a window
// must be covered wherever either says it is. A window gone meanwhile only drops its server part.
#pragma once

#include <QRect>

#include <vector>

class OwnWindows {
public:
    static std::vector<QRect> rectangles();
};
