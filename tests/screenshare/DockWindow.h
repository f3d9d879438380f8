// A panel from a second X client: a dock window that reserves a strip at the bottom of the
// screen, so that the window manager shrinks the work area as a desktop panel does.
#pragma once

#include <string>

class DockWindow {
public:
    DockWindow() = default;
    DockWindow(const DockWindow&) = delete;
    DockWindow& operator=(const DockWindow&) = delete;
    ~DockWindow();

    // Maps the dock along the bottom edge of a screen of the given size; false without a display.
    bool map(const std::string& display, int screenWidth, int screenHeight, int height);

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};
