// A second X client for tests: maps override-redirect windows of known content and reads the
// root back with its own XGetImage, to check what the code under test captured or injected.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class XScene {
public:
    XScene() : m_display(XOpenDisplay(nullptr)) {}
    ~XScene()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XScene(const XScene&) = delete;
    XScene& operator=(const XScene&) = delete;

    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }

    // Maps a window at (x, y) showing the given 0x00RRGGBB pixels; answers its id.
    Window show(int x, int y, int w, int h, const std::vector<uint32_t>& pixels)
    {
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        attributes.background_pixel = 0;
        Window window = XCreateWindow(m_display, root(), x, y, w, h, 0, CopyFromParent,
                                      InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, window);
        paint(window, w, h, pixels);
        return window;
    }

    void paint(Window window, int w, int h, const std::vector<uint32_t>& pixels)
    {
        std::vector<uint32_t> copy(pixels);
        XImage* image = XCreateImage(m_display, DefaultVisual(m_display, DefaultScreen(m_display)),
                                     24, ZPixmap, 0, reinterpret_cast<char*>(copy.data()), w, h,
                                     32, w * 4);
        XPutImage(m_display, window, DefaultGC(m_display, DefaultScreen(m_display)), image, 0, 0,
                  0, 0, w, h);
        image->data = nullptr;
        XDestroyImage(image);
        XSync(m_display, False);
    }

    // A window that takes the keyboard focus and records the key and button events it gets.
    Window watch(int x, int y, int w, int h)
    {
        Window window = show(x, y, w, h, flat(w, h, 0x00808080u));
        XSelectInput(m_display, window,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XSync(m_display, False);
        return window;
    }
    // The key and button events that reached this client so far, oldest first.
    std::vector<XEvent> events()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress || event.type == KeyRelease ||
                event.type == ButtonPress || event.type == ButtonRelease)
                m_events.push_back(event);
        }
        return m_events;
    }
    void forgetEvents()
    {
        events();
        m_events.clear();
    }

    // Input as a user would give it, through XTest.
    void key(KeySym keysym, bool press)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), press, 0);
        XSync(m_display, False);
    }
    // Presses the keys in order, then releases them in reverse.
    void type(const std::vector<KeySym>& keys)
    {
        for (KeySym k : keys)
            key(k, true);
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            key(*k, false);
    }
    void button(unsigned number, bool press)
    {
        XTestFakeButtonEvent(m_display, number, press, 0);
        XSync(m_display, False);
    }
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, 0);
        XSync(m_display, False);
    }
    void pointer(int& x, int& y, unsigned& mask)
    {
        Window rootReturn, child;
        int wx, wy;
        XQueryPointer(m_display, root(), &rootReturn, &child, &x, &y, &wx, &wy, &mask);
    }
    // Whether the key of the keysym is down now.
    bool isDown(KeySym keysym)
    {
        char keys[32];
        XQueryKeymap(m_display, keys);
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        return code && (keys[code / 8] >> (code % 8) & 1);
    }
    // Every key that is down now.
    std::vector<int> keysDown()
    {
        char keys[32];
        XQueryKeymap(m_display, keys);
        std::vector<int> down;
        for (int code = 0; code < 256; ++code)
            if (keys[code / 8] >> (code % 8) & 1)
                down.push_back(code);
        return down;
    }

    // The root's pixels in the rectangle as 0x00RRGGBB, row by row.
    std::vector<uint32_t> grab(int x, int y, int w, int h)
    {
        std::vector<uint32_t> out;
        XImage* image = XGetImage(m_display, root(), x, y, w, h, AllPlanes, ZPixmap);
        if (!image)
            return out;
        out.resize((size_t)w * h);
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
                out[(size_t)row * w + column] =
                    (uint32_t)XGetPixel(image, column, row) & 0x00FFFFFFu;
        XDestroyImage(image);
        return out;
    }

    // Pictures that look like a desktop: flat colour, text-like stripes and noise.
    static std::vector<uint32_t> flat(int w, int h, uint32_t colour)
    {
        return std::vector<uint32_t>((size_t)w * h, colour);
    }
    static std::vector<uint32_t> stripes(int w, int h, uint32_t paper, uint32_t ink, int seed)
    {
        std::mt19937 random(seed);
        std::vector<uint32_t> out((size_t)w * h, paper);
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
                if (row % 12 < 9 && random() % 3 == 0)
                    out[(size_t)row * w + column] = ink;
        return out;
    }
    static std::vector<uint32_t> noise(int w, int h, int seed)
    {
        std::mt19937 random(seed);
        std::vector<uint32_t> out((size_t)w * h);
        for (uint32_t& pixel : out)
            pixel = random() & 0x00FFFFFFu;
        return out;
    }

private:
    Display* m_display;
    std::vector<XEvent> m_events;
};
