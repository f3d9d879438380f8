#include "tests/harness/XSession.h"

#include "tests/harness/TestEnvironment.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

namespace {

std::string textProperty(Display* x, Window w, Atom property)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (format == 8)
            out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

std::vector<long> cardinals(Display* x, Window w, const char* name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 16, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return out;
}

Window search(Display* x, Window w, const std::string& title, Atom netName)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable &&
        (textProperty(x, w, netName) == title || textProperty(x, w, XA_WM_NAME) == title))
        return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = search(x, children[i], title, netName);
        if (children)
            XFree(children);
    }
    return found;
}

}  // namespace

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XSession::open(const std::string& display)
{
    m_name = display;
    m_display = XOpenDisplay(display.c_str());
    return m_display != nullptr;
}

unsigned long XSession::findWindow(const std::string& title, int ms)
{
    Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        Window w = search(m_display, DefaultRootWindow(m_display), title, netName);
        if (w || std::chrono::steady_clock::now() > deadline)
            return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

QRect XSession::geometry(unsigned long window)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(m_display, window, &a))
        return {};
    int x, y;
    Window child;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

QRect XSession::frameExtents(unsigned long window)
{
    std::vector<long> e = cardinals(m_display, window, "_NET_FRAME_EXTENTS");
    if (e.size() != 4)
        return QRect(0, 0, 0, 0);
    // Packed as a rectangle only for transport: left, right, top, bottom.
    return QRect(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
}

int XSession::windowState(unsigned long window)
{
    std::vector<long> s = cardinals(m_display, window, "WM_STATE");
    return s.empty() ? 0 : int(s[0]);
}

QImage XSession::grab(const QRect& rect)
{
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), rect.x(), rect.y(), rect.width(),
                              rect.height(), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(rect.width(), rect.height(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            out.setPixel(x, y, 0xff000000u | (uint32_t)XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

QPoint XSession::pointer()
{
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned int mask;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return QPoint(rx, ry);
}

void XSession::moveTo(int x, int y)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    sync();
}

void XSession::press(int button, bool down)
{
    XTestFakeButtonEvent(m_display, button, down, CurrentTime);
    sync();
}

void XSession::click(int button)
{
    press(button, true);
    press(button, false);
}

void XSession::key(const std::string& keysym, const std::string& modifier)
{
    KeyCode mod = modifier.empty() ? 0 : XKeysymToKeycode(m_display, XStringToKeysym(modifier.c_str()));
    KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym.c_str()));
    if (mod)
        XTestFakeKeyEvent(m_display, mod, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (mod)
        XTestFakeKeyEvent(m_display, mod, False, CurrentTime);
    sync();
}

void XSession::sync()
{
    XSync(m_display, False);
}

bool XSession::setClipboard(const std::string& text)
{
    std::string file = TestEnvironment::privateFolder() + "/clipboard-in";
    std::ofstream(file, std::ios::binary) << text;
    // xclip stays in the background as the selection's owner until another program takes it.
    if (ChildProcess::run({"xclip", "-selection", "clipboard", "-in", file}, TestEnvironment::forDisplay(m_name, "C.UTF-8")) != 0)
        return false;
    Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (XGetSelectionOwner(m_display, clipboard) == None) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string XSession::clipboard()
{
    std::string out;
    if (ChildProcess::run({"xclip", "-selection", "clipboard", "-out"}, TestEnvironment::forDisplay(m_name, "C.UTF-8"),
                          &out) != 0)
        return "";
    return out;
}
