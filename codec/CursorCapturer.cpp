#include "codec/CursorCapturer.h"

#include "codec/DlvCursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

class CursorCapturerPrivate {
public:
    CursorCapturerPrivate() : display(nullptr), root(0), eventBase(-1), captured(false) {}
    virtual ~CursorCapturerPrivate() {}
    Display* display;
    Window root;
    // With XFixes the server reports every change of the cursor; eventBase is -1 without it.
    int eventBase;
    // The owner holds the cursor as it stands since the last report.
    bool captured;
    // Reads the reports that arrived without waiting for any; a change clears captured.
    void readReports()
    {
        while (XEventsQueued(display, QueuedAfterReading) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == eventBase + XFixesCursorNotify)
                captured = false;
        }
    }
};

std::unordered_map<uint32_t, DlvCursor*> CursorCapturer::m_cursorCache;
std::atomic<uint32_t> CursorCapturer::m_currentCursorID(0);
Lock CursorCapturer::m_lock;

CursorCapturer::CursorCapturer(DlvCursor* owner)
    : m_owner(owner), d(new CursorCapturerPrivate), m_screen(0)
{
}

CursorCapturer::~CursorCapturer()
{
    close();
    delete d;
}

void CursorCapturer::open()
{
    if (d->display)
        return;
    d->display = XOpenDisplay(nullptr);
    if (d->display) {
        m_screen = XDefaultScreen(d->display);
        d->root = XRootWindow(d->display, m_screen);
        int errorBase;
        if (XFixesQueryExtension(d->display, &d->eventBase, &errorBase))
            XFixesSelectCursorInput(d->display, d->root, XFixesDisplayCursorNotifyMask);
        else
            d->eventBase = -1;
        d->captured = false;
    }
}

void CursorCapturer::close()
{
    if (!d->display)
        return;
    m_screen = 0;
    d->root = 0;
    d->eventBase = -1;
    d->captured = false;
    XCloseDisplay(d->display);
    d->display = nullptr;
}

bool CursorCapturer::capture()
{
    open();
    if (!d->display)
        return false;
    XFixesCursorImage* cursor = XFixesGetCursorImage(d->display);
    if (!cursor)
        return false;
    m_currentCursorID = (uint32_t)cursor->cursor_serial;
    m_owner->width = cursor->width;
    m_owner->height = cursor->height;
    m_owner->hotX = cursor->xhot;
    m_owner->hotY = cursor->yhot;
    QImage pixels(cursor->width, cursor->height, QImage::Format_ARGB32);
    if (!pixels.isNull()) {
        // XFixes hands each ARGB pixel in an unsigned long; only its low 32 bits count.
        const unsigned long* source = cursor->pixels;
        for (int row = 0; row < cursor->height; ++row) {
            uint32_t* line = reinterpret_cast<uint32_t*>(pixels.scanLine(row));
            for (int column = 0; column < cursor->width; ++column)
                line[column] = (uint32_t)(*source++ & 0xFFFFFFFFu);
        }
    }
    m_owner->image = pixels;
    XFree(cursor);
    storeCurrent();
    d->captured = true;
    return true;
}

void CursorCapturer::storeCurrent()
{
    ScopedLock<Lock> hold(m_lock);
    const uint32_t id = m_currentCursorID;
    if (m_cursorCache.count(id))
        return;
    DlvCursor* copy = new DlvCursor;
    copy->copyFrom(*m_owner);
    m_cursorCache[id] = copy;
}

unsigned CursorCapturer::currentCursorId()
{
    open();
    // A cursor that did not change since it was read is not read again.
    if (d->display && d->eventBase >= 0)
        d->readReports();
    if (!d->display || d->eventBase < 0 || !d->captured)
        capture();
    return m_currentCursorID;
}

bool CursorCapturer::loadFromCache(unsigned id)
{
    if (id == 0)
        return false;
    ScopedLock<Lock> hold(m_lock);
    auto found = m_cursorCache.find(id);
    if (found == m_cursorCache.end())
        return false;
    const DlvCursor* cached = found->second;
    m_owner->format = cached->format;
    m_owner->width = cached->width;
    m_owner->height = cached->height;
    m_owner->hotX = cached->hotX;
    m_owner->hotY = cached->hotY;
    // Shared copy: QImage detaches before any write, so the cached pixels stay as they are.
    m_owner->image = cached->image;
    return true;
}

void CursorCapturer::pointerPosition(int& x, int& y)
{
    x = 0;
    y = 0;
    open();
    if (!d->display)
        return;
    Window rootReturn, childReturn;
    int rootX, rootY, windowX, windowY;
    unsigned int mask;
    if (XQueryPointer(d->display, d->root, &rootReturn, &childReturn, &rootX, &rootY, &windowX,
                      &windowY, &mask)) {
        x = rootX;
        y = rootY;
    }
    // The reply may have brought cursor reports along: they do not pile up.
    if (d->eventBase >= 0)
        d->readReports();
}

void CursorCapturer::clearCache()
{
    ScopedLock<Lock> hold(m_lock);
    for (auto& entry : m_cursorCache)
        delete entry.second;
    m_cursorCache.clear();
}
