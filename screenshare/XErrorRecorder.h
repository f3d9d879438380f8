// The program's one X error handler. Xlib's default handler ends the process on any error (a
// BadMatch from a capture past the root after a geometry change, a BadAccess from a key another
// client grabbed first); this one never does: it records the last error of each display, and the
// caller that cares checks after XSync.
//
// install() may run on any thread, any number of times; it puts the handler back when another one
// (the toolkit's) took its place. The record is guarded by a mutex of its own and is only written
// from inside Xlib, which calls the handler on the thread whose request failed. Callers pass the
// display they issued the requests on and clear it before the requests they check.
#pragma once

typedef struct _XDisplay Display;

class XErrorRecorder {
public:
    struct Error {
        int code = 0; // the X error code (BadAccess 10, BadMatch 8 ...); 0 for none
        int requestCode = 0;
        int minorCode = 0;
        unsigned long serial = 0;
    };

    static void install();
    // Forgets what was recorded for the display.
    static void clear(Display* display);
    // The last error recorded for the display since clear() (code 0 when none).
    static Error last(Display* display);
    // Forgets the display; called before it is closed, so a new display at the same address
    // starts clean.
    static void forget(Display* display) { clear(display); }
    // The handler as Xlib calls it; answers 0.
    static int handle(Display* display, void* event);
};
