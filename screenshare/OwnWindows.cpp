/*
 * Collects up to two rectangles for each visible window that has a platform window: Qt's frame
 * geometry unless it is minimized, and the one the X server reports. Without an X display only
 * Qt's part is given; overlapping or equal rectangles are not merged.
 */
#include "screenshare/OwnWindows.h"

#include "screenshare/XErrorRecorder.h"

#include <QGuiApplication>
#include <QWindow>

// Xlib's macros break Qt's names: Xlib comes last.
#include <X11/Xlib.h>

namespace {

Display* toolkitDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The server's rectangle of the window's outermost ancestor below the root (its frame under a
// reparenting window manager); empty when the window is gone or not viewable.
QRect serverRectangle(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    for (;;) {
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return QRect();
        if (children)
            XFree(children);
        // The top ancestor's position is relative to the root, so its attributes are already
        // desktop coordinates.
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return QRect();
    // X leaves the border out of width and height: 100 wide with a border of 2 covers 104.
    const int border = attributes.border_width;
    return QRect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border);
}

} // namespace

std::vector<QRect> OwnWindows::rectangles()
{
    std::vector<QRect> out;
    if (!qGuiApp)
        return out;
    Display* display = toolkitDisplay();
    // A window may vanish between the queries, and Xlib's default error handler would end the
    // program.
    if (display)
        XErrorRecorder::install();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || !window->handle())
            continue;
        if (!(window->windowStates() & Qt::WindowMinimized)) {
            // Qt's units become device pixels: at ratio 2, 800x600 at (100, 50) becomes 1600x1200
            // at (200, 100).
            const qreal ratio = window->devicePixelRatio();
            const QRect frame = window->frameGeometry();
            out.push_back(QRect((frame.topLeft() * ratio), (frame.size() * ratio)));
        }
        if (display) {
            const QRect server = serverRectangle(display, (Window)window->winId());
            if (!server.isEmpty())
                out.push_back(server);
        }
    }
    return out;
}
