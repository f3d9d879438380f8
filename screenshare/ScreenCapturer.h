// The X11 screen capturer: reads a rectangle of the root window into its own VideoFrame.
//
// GUI thread only (ScreenCapturerBase hands workers' requests over to it). It keeps its own
// display connection, rebuilt whenever the capture size changes. With MIT-SHM (a local server
// that offers it) the pixels come through a shared segment, otherwise through XGetImage once and
// XGetSubImage after. The frame handed out stays owned by the capturer and is overwritten by the
// next capture.
//
// With the DAMAGE extension, captureChanged() reads only what the server reports as drawn since
// the previous capture and keeps the rest of the frame; capture() and every capture after a
// rebuilt connection, a moved or resized area, a report of too many rectangles or a failed damage
// request read the whole area. The damage is asked for every 64 captures even without a report,
// so that one the server lost is noticed and renewed. Without the extension every capture reads
// the whole area.
//
// Failures: without a display, or on a depth below 24, initialize() is false and capture() answers
// the frame unchanged. A capture the server refuses (a rectangle past the root after a geometry
// change) is retried once on a rebuilt connection; if that fails too capture() answers null and one
// warning is written until a capture succeeds again.
#pragma once

#include "base/Array.h"
#include "codec/GridEncoder.h"
#include "codec/VideoFrame.h"

class ScreenCapturerPrivate;

class ScreenCapturer {
public:
    ScreenCapturer();
    virtual ~ScreenCapturer();

    // The shared capturer: adds one user and creates it on first use, initializing it when asked.
    static ScreenCapturer* instance(bool initialize);
    // Removes one user; the last one deletes the capturer.
    static void releaseInstance();

    // Opens the display and builds the X resources for the stored size (the root's size while
    // none is stored). False without a display or on a depth below 24.
    virtual bool initialize(bool sharedMemory);
    // Frees the X resources and closes the display.
    virtual void release();
    // The root window's pixels at (x, y, w, h) as 0x00RRGGBB; the last two arguments are not
    // used by this capturer.
    virtual VideoFrame* capture(int x, int y, int w, int h, int, int);
    // The same area as a capture, reading only what changed since the previous capture of it:
    // changed gets those rectangles (in the area's coordinates, clipped to it) and whole is false,
    // or whole is true and everything counts as changed. Null when the server refused the capture.
    VideoFrame* captureChanged(int x, int y, int w, int h, Array<GridEncoder::ChangedRegion>& changed, bool& whole);
    virtual int width() const { return m_width; }
    virtual int height() const { return m_height; }

    bool hasDisplay() const;
    // Whether the last initialize() set up MIT-SHM.
    bool usesSharedMemory() const;
    // Whether captures use damage reports (set up by initialize(), renewed when the server
    // loses them), and the server's resource of them, for tests.
    bool usesDamage() const;
    unsigned long damageResource() const;
    // Test hooks: with false, initialize() never uses MIT-SHM / DAMAGE.
    static void setSharedMemoryAllowed(bool allowed);
    static void setDamageAllowed(bool allowed);
    // Reports of more rectangles than this read the whole area.
    static constexpr int MAX_DAMAGE_RECTANGLES = 64;

private:
    ScreenCapturer(const ScreenCapturer&) = delete;
    ScreenCapturer& operator=(const ScreenCapturer&) = delete;

    bool grab(int x, int y, int w, int h);
    // Reads the rectangle at (rx, ry) of the area at (x, y) into the frame at (rx, ry).
    bool grabPart(int x, int y, int rx, int ry, int rw, int rh);

    VideoFrame m_frame;
    int m_width;
    int m_height;
    ScreenCapturerPrivate* d;
    bool m_failureLogged;
    // Where the frame was last read in whole; damage counts only while the area stays.
    int m_areaX, m_areaY;
    bool m_damageValid;

    static ScreenCapturer* s_screenCapturer;
    static int s_instancesCount;
};
