/*
 * Keeps the ordered monitor list, the count of selected entries and a copy of the layout in step,
 * and turns the selection into a screen number and rectangle. The constructor builds the list
 * before registering the instance, both under one hold of the lock. Toggling changes flag and
 * count together, so the count alone tells whether a single monitor is captured.
 */
#include "screenshare/CaptureStruct.h"

namespace {
CaptureStruct* registered = nullptr;
}

CaptureStruct::CaptureStruct(const ScreenLayout& layout) : selectedCount(0)
{
    ScopedLock<RecursiveLock> hold(lock());
    rebuild(layout);
    registered = this;
}

CaptureStruct::~CaptureStruct()
{
    ScopedLock<RecursiveLock> hold(lock());
    if (registered == this)
        registered = nullptr;
}

RecursiveLock& CaptureStruct::lock()
{
    static RecursiveLock mutex;
    return mutex;
}

CaptureStruct* CaptureStruct::current()
{
    return registered;
}

void CaptureStruct::rebuild(const ScreenLayout& newLayout)
{
    layout = newLayout;
    const int n = layout.count();
    monitors.assign(n, MonitorInfo());
    selectedCount = 0;
    if (n == 0)
        return;
    monitors[0].screen = layout.primary;
    monitors[0].selected = true;
    // The primary swaps places with screen 0: with three screens and primary 2, the list holds 2,
    // 1, 0.
    for (int j = 1; j < n; ++j)
        monitors[j].screen = j == layout.primary ? 0 : j;
    for (MonitorInfo& monitor : monitors)
        monitor.rect = layout.screen(monitor.screen);
    selectedCount = 1;
}

void CaptureStruct::refreshRects(const ScreenLayout& newLayout)
{
    layout = newLayout;
    for (MonitorInfo& monitor : monitors)
        monitor.rect = layout.screen(monitor.screen);
}

bool CaptureStruct::toggle(int id)
{
    const int i = id - 1;
    if (i < 0 || i >= (int)monitors.size())
        return false;
    monitors[i].selected = !monitors[i].selected;
    selectedCount += monitors[i].selected ? 1 : -1;
    return true;
}

int CaptureStruct::capturedMonitor() const
{
    // No selection means the whole desktop, just as two or more selected monitors do.
    if (selectedCount != 1)
        return -1;
    for (const MonitorInfo& monitor : monitors)
        if (monitor.selected)
            return monitor.screen;
    return -1;
}

QRect CaptureStruct::area(int screen) const
{
    return screen < 0 ? layout.desktop() : layout.screen(screen);
}
