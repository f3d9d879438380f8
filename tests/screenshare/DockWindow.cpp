/*
 * Opens its own X connection, creates a window along the bottom edge and sets its dock type and
 * reserved strip before mapping it, so a window manager finds them when the window appears. The
 * destructor destroys the window before closing the connection it belongs to.
 */
#include "DockWindow.h"

// Xlib last: its macros clash with Qt's and gtest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

DockWindow::~DockWindow()
{
    if (m_display) {
        Display* d = static_cast<Display*>(m_display);
        if (m_window)
            XDestroyWindow(d, m_window);
        XCloseDisplay(d);
    }
}

bool DockWindow::map(const std::string& display, int screenWidth, int screenHeight, int height)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    m_display = d;
    const Window root = DefaultRootWindow(d);
    m_window = XCreateSimpleWindow(d, root, 0, screenHeight - height, screenWidth, height, 0, 0, 0x303030);
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, m_window, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each strip.
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screenWidth - 1};
    // Format 32 makes Xlib read an array of long, even where long has 64 bits.
    XChangeProperty(d, m_window, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    XChangeProperty(d, m_window, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    XMapWindow(d, m_window);
    // Waits until the server has handled every request above.
    XSync(d, False);
    return true;
}
