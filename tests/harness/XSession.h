// A test's own Xlib connection to a display, a second X client beside the code under test: find a
// top-level window by title, read its geometry and pixels, read the pointer and the keyboard, send
// XTest keys, buttons and motion, map windows of known content, record the input one of them gets,
// and use the clipboard through xclip. Main thread only; every wait is bounded. The header stays
// free of Xlib, whose macros break Qt's and gtest's names: a test that needs Xlib includes it last.
#pragma once

#include "tests/base/TestDeadline.h"
#include "tests/harness/ChildProcess.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

class XSession {
public:
    XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    bool open(const std::string& display);
    Display* display() const { return m_display; }
    unsigned long root() const;

    // The client window (the one carrying the title, under any frame) whose _NET_WM_NAME or WM_NAME
    // equals title, waiting at most ms for it to be mapped; 0 when none came.
    unsigned long findWindow(const std::string& title, int ms = kWaitMs);
    // The same for the first whose title titleMatches accepts, other than except. (Qt may leave a
    // window's WM_NAME at its first title: a retitled window can still match its old one.)
    unsigned long findWindowWhere(const std::function<bool(const std::string&)>& titleMatches, int ms = kWaitMs,
                                  unsigned long except = 0);
    // The window's outer rectangle in root coordinates, without the frame a window manager adds.
    QRect geometry(unsigned long window);
    // The frame sizes a window manager announces (_NET_FRAME_EXTENTS: left, right, top, bottom); all 0 without one.
    QRect frameExtents(unsigned long window);
    // The root's children that are viewable now, bottom first: what a window manager would see.
    struct TopLevel {
        unsigned long window;
        QRect rect;
        bool overrideRedirect;
    };
    std::vector<TopLevel> viewableTopLevels();
    // ICCCM state: 1 normal, 3 iconic, 0 withdrawn or none.
    int windowState(unsigned long window);
    // A rectangle of the root window as it is on screen now: as 0x00RRGGBB pixels row by row, or
    // as a picture; empty when the server refused the rectangle.
    std::vector<uint32_t> rootPixels(const QRect& rect);
    QImage grab(const QRect& rect);
    // The pointer's root position; *mask gets the button and modifier state when given.
    QPoint pointer(unsigned* mask = nullptr);

    void moveTo(int x, int y);
    void click(int button);
    void press(int button, bool down);
    // A key by its X keysym name ("a", "Return", "F12"), with an optional modifier keysym held ("Control_L").
    void key(const std::string& keysym, const std::string& modifier = "");
    // A key by keysym, pressed or released; a keysym without a key on the keyboard sends nothing.
    void pressKey(unsigned long keysym, bool down);
    // Presses the keys in order, then releases them in reverse.
    void type(const std::vector<unsigned long>& keysyms);
    bool isDown(unsigned long keysym);
    // The keycode of every key that is down now.
    std::vector<int> keysDown();
    void sync();
    // Whether no other client holds the pointer grabbed now (a popup that is closing may still).
    bool pointerFree();

    // Maps an override-redirect window (no window manager moves it) at (x, y) showing the given
    // 0x00RRGGBB pixels on a depth 24 display, and repaints one.
    unsigned long show(int x, int y, int w, int h, const std::vector<uint32_t>& pixels);
    void paint(unsigned long window, int w, int h, const std::vector<uint32_t>& pixels);
    void destroy(unsigned long window);
    // A grey window that takes the keyboard focus and records the key and button events it gets.
    unsigned long watch(int x, int y, int w, int h);
    // The key and button events that reached this connection so far, oldest first.
    std::vector<XEvent> events();
    void forgetEvents();

    // Pictures that look like a desktop, as show() takes them: flat colour, text-like stripes and noise.
    static std::vector<uint32_t> flat(int w, int h, uint32_t colour);
    static std::vector<uint32_t> stripes(int w, int h, uint32_t paper, uint32_t ink, int seed);
    static std::vector<uint32_t> noise(int w, int h, int seed);

    // The CLIPBOARD selection through xclip; clipboard() gives "" when nobody owns it.
    bool setClipboard(const std::string& text);
    std::string clipboard();

private:
    Display* m_display = nullptr;
    std::string m_name;
    std::vector<XEvent> m_events;
};
