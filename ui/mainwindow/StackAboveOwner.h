// A window the window manager does not stack (a tool tip, or one that bypasses it) lies above
// every window the manager stacks: a window that must show above it has to bypass the manager too.
#pragma once

#include <QWidget>

// Call before the window is shown: changing its flags later hides it.
inline void stackAboveOwner(QWidget* window, const QWidget* owner)
{
    const QWidget* top = owner ? owner->window() : nullptr;
    if (top && top != window &&
        (top->windowType() == Qt::ToolTip || top->windowFlags().testFlag(Qt::X11BypassWindowManagerHint)))
        window->setWindowFlag(Qt::X11BypassWindowManagerHint, true);
}
