// The monitor list with the user's choice of which monitors viewers see, and the layout it was
// built from.
//
// One instance lives inside the DesktopMonitor; it registers itself so that the static mapping
// helpers find it. The GUI thread rebuilds and changes it, the presenter's workers read it: every
// access, and the registration, happens under the monitor-list mutex lock().
#pragma once

#include "base/Lock.h"
#include "screenshare/ScreenLayout.h"

#include <QRect>

#include <vector>

struct MonitorInfo {
    int screen = -1; // the layout's screen number
    bool selected = false;
    QRect rect; // desktop coordinates
};

class CaptureStruct {
public:
    // Registers itself with the list built from the layout.
    explicit CaptureStruct(const ScreenLayout& layout);
    virtual ~CaptureStruct();

    static RecursiveLock& lock();
    // The registered instance, or null; only under lock().
    static CaptureStruct* current();

    // The rest is called with lock() held.
    // A new list from the layout: the primary screen first and selected, the others after it.
    void rebuild(const ScreenLayout& layout);
    // Takes a layout with the same screen count: every rect follows it, the choice stays.
    void refreshRects(const ScreenLayout& layout);
    // Flips monitor id - 1; false (nothing changed) for an id outside 1..count.
    bool toggle(int id);
    // The screen number of the one selected monitor, or -1 (the whole desktop).
    int capturedMonitor() const;
    // The rectangle of a screen number in desktop coordinates, the desktop's for -1.
    QRect area(int screen) const;
    QRect capturedArea() const { return area(capturedMonitor()); }

    std::vector<MonitorInfo> monitors;
    int selectedCount;
    ScreenLayout layout;
};
