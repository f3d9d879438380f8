/*
 * Keeps the latest X error of each display in one map behind one mutex. Xlib calls onXError(),
 * which hands over to handle(); that overwrites the display's entry, so earlier errors are lost,
 * and last() returns a copy.
 */
#include "screenshare/XErrorRecorder.h"

#include <X11/Xlib.h>

#include <mutex>
#include <unordered_map>

namespace {

// Built on first use, so the order in which other statics are set up does not matter.
std::mutex& recordLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<Display*, XErrorRecorder::Error>& records()
{
    static std::unordered_map<Display*, XErrorRecorder::Error> map;
    return map;
}

int onXError(Display* display, XErrorEvent* event)
{
    return XErrorRecorder::handle(display, event);
}

} // namespace

void XErrorRecorder::install()
{
    XSetErrorHandler(onXError);
}

void XErrorRecorder::clear(Display* display)
{
    std::lock_guard<std::mutex> hold(recordLock());
    records().erase(display);
}

XErrorRecorder::Error XErrorRecorder::last(Display* display)
{
    std::lock_guard<std::mutex> hold(recordLock());
    auto found = records().find(display);
    // No entry gives a default Error, whose code is 0.
    return found == records().end() ? Error() : found->second;
}

int XErrorRecorder::handle(Display* display, void* event)
{
    const XErrorEvent* x = static_cast<const XErrorEvent*>(event);
    Error error;
    error.code = x->error_code;
    error.requestCode = x->request_code;
    error.minorCode = x->minor_code;
    error.serial = x->serial;
    std::lock_guard<std::mutex> hold(recordLock());
    records()[display] = error;
    return 0;
}
