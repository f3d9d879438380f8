// A test's own Xlib connection to a display, for windows of other processes: find a top-level
// window by title, read its geometry and pixels, read the pointer, send XTest keys, buttons and
// motion, and use the clipboard through xclip. Main thread only; every wait is bounded.
#pragma once

#include "tests/harness/ChildProcess.h"

#include <QImage>
#include <QRect>

#include <string>

typedef struct _XDisplay Display;

class XSession {
public:
    XSession() = default;
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    ~XSession();

    bool open(const std::string& display);
    Display* display() const { return m_display; }

    // The client window (the one carrying the title, under any frame) whose _NET_WM_NAME or WM_NAME
    // equals title, waiting at most ms for it to be mapped; 0 when none came.
    unsigned long findWindow(const std::string& title, int ms = 5000);
    // The window's outer rectangle in root coordinates, without the frame a window manager adds.
    QRect geometry(unsigned long window);
    // The frame sizes a window manager announces (_NET_FRAME_EXTENTS: left, right, top, bottom); all 0 without one.
    QRect frameExtents(unsigned long window);
    // ICCCM state: 1 normal, 3 iconic, 0 withdrawn or none.
    int windowState(unsigned long window);
    // A rectangle of the root window as it is on screen now.
    QImage grab(const QRect& rect);
    QPoint pointer();

    void moveTo(int x, int y);
    void click(int button);
    void press(int button, bool down);
    // A key by its X keysym name ("a", "Return", "F12"), with an optional modifier keysym held ("Control_L").
    void key(const std::string& keysym, const std::string& modifier = "");
    void sync();

    // The CLIPBOARD selection through xclip; clipboard() gives "" when nobody owns it.
    bool setClipboard(const std::string& text);
    std::string clipboard();

private:
    Display* m_display = nullptr;
    std::string m_name;
};
