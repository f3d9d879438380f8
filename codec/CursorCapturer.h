// Reads the current cursor of the X server (XFixes) into its owning DlvCursor and keeps every
// cursor seen in a process-wide cache keyed by its XFixes serial.
//
// Each capturer opens its own display connection on first use and uses it only from the thread
// that uses its owner, so no Xlib call is shared between threads. The cache is guarded by m_lock
// and may be read and written from any thread. Without an X display capture() is false, the
// owner keeps its image and pointerPosition() gives (0, 0).
#pragma once

#include "base/Lock.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

class DlvCursor;
class CursorCapturerPrivate;

class CursorCapturer {
public:
    explicit CursorCapturer(DlvCursor* owner);
    virtual ~CursorCapturer();

    void open();
    void close();
    // Fills the owner from the cursor shown now and caches it; false without a display.
    bool capture();
    // Caches a deep copy of the owner under the current id unless that id is cached.
    void storeCurrent();
    // Captures, then answers the id of the last captured cursor (the previous one on failure).
    // Where the server reports cursor changes (XFixes), only a changed cursor is read again.
    unsigned currentCursorId();
    // Copies the cached cursor of this id into the owner; false for 0 or an unknown id.
    bool loadFromCache(unsigned id);
    // Root coordinates of the pointer; (0, 0) without a display or when the query fails.
    void pointerPosition(int& x, int& y);
    static void clearCache();

private:
    CursorCapturer(const CursorCapturer&) = delete;
    CursorCapturer& operator=(const CursorCapturer&) = delete;

    DlvCursor* m_owner;
    CursorCapturerPrivate* d;
    int m_screen;

    static std::unordered_map<uint32_t, DlvCursor*> m_cursorCache;
    // Written by every capturer's thread; atomic so readers on other threads see whole values.
    static std::atomic<uint32_t> m_currentCursorID;
    static Lock m_lock;
};
