/*
 * Queries and drives an X display over the one Xlib connection that open() makes. Window lookups
 * walk the window tree afresh in search(), while an error handler shared by the whole process lets
 * windows vanish in mid-walk. Calls that send input or change windows finish with a sync, so the
 * server has handled them on return. Input that watch() asks for is gathered by events() into
 * m_events, which grows until forgetEvents(). The clipboard goes through xclip processes, which
 * find the display by its name.
 */
#include "tests/harness/XSession.h"
#include "tests/base/TestDeadline.h"

#include "tests/harness/TestEnvironment.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <fstream>
#include <random>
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
    // The length of 1024 counts 32-bit units, so at most 4096 bytes of a title are read. A missing
    // property, or one not made of bytes, gives an empty string.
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
        // Xlib hands format 32 items over as longs, which take 8 bytes each on 64-bit Linux, so
        // they must not be read as 32-bit integers.
        if (format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
    }
    return out;
}

// Depth first, a window before its children, so an untitled frame is passed over and the client
// inside it found. The excluded window's children are still searched. A missing title reaches
// titleMatches as an empty string.
Window search(Display* x, Window w, const std::function<bool(const std::string&)>& titleMatches, Atom netName,
              Window except)
{
    XWindowAttributes a;
    if (w != except && XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable &&
        (titleMatches(textProperty(x, w, netName)) || titleMatches(textProperty(x, w, XA_WM_NAME))))
        return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = search(x, children[i], titleMatches, netName, except);
        if (children)
            XFree(children);
    }
    return found;
}

// Windows come and go while the tree is walked (the window manager's frames, Qt's own); a query
// on one that just vanished must not end the test program as Xlib's default handler does.
XErrorHandler previousHandler = nullptr;

int tolerateVanishedWindows(Display* x, XErrorEvent* event)
{
    // The Xlib call that failed then reports failure to its own caller. BadMatch is also what
    // XGetImage earns for a rectangle beyond the screen, which rootPixels() sees as a null image.
    if (event->error_code == BadWindow || event->error_code == BadDrawable || event->error_code == BadMatch)
        return 0;
    return previousHandler ? previousHandler(x, event) : 0;
}

}  // namespace

XSession::XSession() = default;

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XSession::open(const std::string& display)
{
    m_name = display;
    m_display = XOpenDisplay(display.c_str());
    XErrorHandler previous = XSetErrorHandler(tolerateVanishedWindows);
    // The handler is process-wide: a second open() gets tolerateVanishedWindows itself back here,
    // and storing that would make it call itself without end on other errors.
    if (previous != tolerateVanishedWindows)
        previousHandler = previous;
    return m_display != nullptr;
}

unsigned long XSession::root() const
{
    return DefaultRootWindow(m_display);
}

unsigned long XSession::findWindow(const std::string& title, int ms)
{
    return findWindowWhere([&title](const std::string& name) { return name == title; }, ms);
}

unsigned long XSession::findWindowWhere(const std::function<bool(const std::string&)>& titleMatches, int ms,
                                        unsigned long except)
{
    Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    auto deadline = deadlineIn(ms);
    for (;;) {
        // The search precedes the time check, so even a wait of 0 ms looks at the tree once.
        Window w = search(m_display, DefaultRootWindow(m_display), titleMatches, netName, except);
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
    // The attributes give a position relative to the parent, which may be a frame. Translating the
    // window's own origin avoids that: a client at (1, 20) in a borderless frame at (100, 50)
    // gives (101, 70).
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

// Read left from x(), top from y(), right from width() and bottom from height(): announced values
// 1, 2, 24, 4 give x 1, y 24, width 2, height 4. Any number of values but four counts as no frame.
QRect XSession::frameExtents(unsigned long window)
{
    std::vector<long> e = cardinals(m_display, window, "_NET_FRAME_EXTENTS");
    if (e.size() != 4)
        return QRect(0, 0, 0, 0);
    // Packed as a rectangle only for transport: left, right, top, bottom.
    return QRect(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
}

std::vector<XSession::TopLevel> XSession::viewableTopLevels()
{
    std::vector<TopLevel> out;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XSync(m_display, False);
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        // A window destroyed since the query is skipped, not an error.
        if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable)
            out.push_back({children[i], QRect(a.x, a.y, a.width, a.height), a.override_redirect != 0});
    }
    if (children)
        XFree(children);
    return out;
}

int XSession::windowState(unsigned long window)
{
    std::vector<long> s = cardinals(m_display, window, "WM_STATE");
    return s.empty() ? 0 : int(s[0]);
}

std::vector<uint32_t> XSession::rootPixels(const QRect& rect)
{
    std::vector<uint32_t> out;
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), rect.x(), rect.y(), rect.width(),
                              rect.height(), AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.resize(size_t(rect.width()) * rect.height());
    // Rows follow each other without padding: in a rectangle 100 wide, pixel (5, 2) lands at index
    // 205. The mask clears the top byte, which carries no colour.
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            out[size_t(y) * rect.width() + x] = uint32_t(XGetPixel(image, x, y)) & 0x00FFFFFFu;
    XDestroyImage(image);
    return out;
}

QImage XSession::grab(const QRect& rect)
{
    std::vector<uint32_t> pixels = rootPixels(rect);
    if (pixels.empty())
        return {};
    QImage out(rect.width(), rect.height(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            out.setPixel(x, y, 0xff000000u | pixels[size_t(y) * rect.width() + x]);
    return out;
}

QPoint XSession::pointer(unsigned* mask)
{
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned int buttons = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &wx, &wy, &buttons);
    if (mask)
        *mask = buttons;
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
    // The modifier goes first because type() releases in reverse: "c" with "Control_L" gives
    // Control down, c down, c up, Control up.
    std::vector<unsigned long> keys;
    if (!modifier.empty())
        keys.push_back(XStringToKeysym(modifier.c_str()));
    keys.push_back(XStringToKeysym(keysym.c_str()));
    type(keys);
}

// The keysym only selects a key, not its shift level: on a usual layout "A" and "a" press the same
// key, so a capital needs Shift held as well.
void XSession::pressKey(unsigned long keysym, bool down)
{
    // Keycode 0 would earn a BadValue, which Xlib's default handler answers by ending the test.
    if (KeyCode code = XKeysymToKeycode(m_display, keysym))
        XTestFakeKeyEvent(m_display, code, down, CurrentTime);
    sync();
}

void XSession::type(const std::vector<unsigned long>& keysyms)
{
    for (unsigned long k : keysyms)
        pressKey(k, true);
    for (auto k = keysyms.rbegin(); k != keysyms.rend(); ++k)
        pressKey(*k, false);
}

bool XSession::isDown(unsigned long keysym)
{
    char keys[32];
    XQueryKeymap(m_display, keys);
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    // The key map has one bit per keycode: 38 is bit 6 of byte 4. Keycode 0 means no key has this
    // keysym, which counts as not down.
    return code && (keys[code / 8] >> (code % 8) & 1);
}

std::vector<int> XSession::keysDown()
{
    char keys[32];
    XQueryKeymap(m_display, keys);
    std::vector<int> down;
    for (int code = 0; code < 256; ++code)
        if (keys[code / 8] >> (code % 8) & 1)
            down.push_back(code);
    return down;
}

void XSession::sync()
{
    // False keeps the queued events; True would discard input that events() has yet to collect.
    XSync(m_display, False);
}

bool XSession::pointerFree()
{
    // Tries a grab of its own, which the server refuses while another client holds one; any status
    // but success counts as not free.
    const int status = XGrabPointer(m_display, DefaultRootWindow(m_display), False, 0, GrabModeAsync, GrabModeAsync,
                                    None, None, CurrentTime);
    if (status == GrabSuccess)
        XUngrabPointer(m_display, CurrentTime);
    // The ungrab must have reached the server before the return, or this connection's own grab
    // could still hold the pointer.
    XSync(m_display, False);
    return status == GrabSuccess;
}

unsigned long XSession::show(int x, int y, int w, int h, const std::vector<uint32_t>& pixels)
{
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    Window window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, w, h, 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    // Mapped before painting, since drawing to an unmapped window is lost. With override-redirect
    // the mapping does not wait for a window manager.
    XMapRaised(m_display, window);
    paint(window, w, h, pixels);
    return window;
}

void XSession::paint(unsigned long window, int w, int h, const std::vector<uint32_t>& pixels)
{
    std::vector<uint32_t> copy(pixels);
    // Each row takes w * 4 bytes, so pixels must hold at least w * h values. XCreateImage wants
    // writable data, hence the copy.
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(copy.data()), w, h, 32, w * 4);
    XPutImage(m_display, window, DefaultGC(m_display, DefaultScreen(m_display)), image, 0, 0, 0, 0, w, h);
    // The pixels are the vector's: XDestroyImage must not free them.
    image->data = nullptr;
    XDestroyImage(image);
    sync();
}

void XSession::destroy(unsigned long window)
{
    XDestroyWindow(m_display, window);
    sync();
}

unsigned long XSession::watch(int x, int y, int w, int h)
{
    Window window = show(x, y, w, h, flat(w, h, 0x00808080u));
    XSelectInput(m_display, window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    // The server gives the focus only to a viewable window, so this has to follow show(), which
    // maps it.
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    sync();
    return window;
}

// Returns everything since the last forgetEvents(), not just what is new, with the input of all
// watched windows in one list. Other event types are dropped.
std::vector<XEvent> XSession::events()
{
    sync();
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == KeyPress || event.type == KeyRelease || event.type == ButtonPress ||
            event.type == ButtonRelease)
            m_events.push_back(event);
    }
    return m_events;
}

void XSession::forgetEvents()
{
    // Collects first, so that input still waiting in the queue is forgotten too and does not turn
    // up in a later events().
    events();
    m_events.clear();
}

std::vector<uint32_t> XSession::flat(int w, int h, uint32_t colour)
{
    return std::vector<uint32_t>(size_t(w) * h, colour);
}

std::vector<uint32_t> XSession::stripes(int w, int h, uint32_t paper, uint32_t ink, int seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> out(size_t(w) * h, paper);
    // In every 12 rows the first 9 are text, with about one pixel in three inked, and the last 3
    // stay paper like the gap between lines. The same seed gives the same picture.
    for (int row = 0; row < h; ++row)
        for (int column = 0; column < w; ++column)
            if (row % 12 < 9 && random() % 3 == 0)
                out[size_t(row) * w + column] = ink;
    return out;
}

std::vector<uint32_t> XSession::noise(int w, int h, int seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> out(size_t(w) * h);
    for (uint32_t& pixel : out)
        pixel = random() & 0x00FFFFFFu;
    return out;
}

bool XSession::setClipboard(const std::string& text)
{
    std::string file = TestEnvironment::privateFolder() + "/clipboard-in";
    // The temporary stream closes at the end of this statement, so xclip finds the whole text in
    // the file.
    std::ofstream(file, std::ios::binary) << text;
    // xclip stays in the background as the selection's owner until another program takes it.
    if (ChildProcess::run({"xclip", "-selection", "clipboard", "-in", file}, TestEnvironment::forDisplay(m_name, "C.UTF-8")) != 0)
        return false;
    Atom clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    auto deadline = deadlineIn(5000);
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
