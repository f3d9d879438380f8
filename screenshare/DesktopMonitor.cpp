/*
 * Keeps a captured picture of the shared area and paints over the parts viewers must not see. A
 * capture passes through two hooks: before() notes what will be painted and reports whether that
 * differs from the last painting, after() paints it and remembers it. Callers take the result
 * through copyFrame() and copyChanges() under the capturer's frame lock, while the monitor list
 * has a lock of its own. Layout notices refresh or rebuild that list and then tell the capturer.
 */
#include "screenshare/DesktopMonitor.h"

#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"
#include "screenshare/OwnWindows.h"
#include "screenshare/ScreenCapturer.h"
#include "screenshare/ScreenLayout.h"

#include <algorithm>
#include <tuple>

DesktopMonitor* DesktopMonitor::s_desktopMonitor = nullptr;
int DesktopMonitor::s_instancesCount = 0;
ScreenLayoutSource* DesktopMonitor::s_layoutSource = nullptr;

// Members are initialized in the order of their declaration: the source must be set before
// m_monitors asks it for the layout, and the list must exist before m_capturer takes its address.
// m_ownSource stays null when a source is passed in, so the destructor leaves that one alone.
DesktopMonitor::DesktopMonitor(ScreenLayoutSource* source)
    : m_ownSource(source ? nullptr : new QtScreenLayoutSource),
      m_source(source ? source : m_ownSource), m_monitors(m_source->layout()),
      m_capturer(&m_monitors), m_lastFrame(nullptr), m_fillColor(0xFF000000u), m_noPicture(false),
      m_showOwnWindows(true), m_curtainColor(-1)
{
    m_capturer.setCaptureHook(this);
    connect(m_source, &ScreenLayoutSource::changed, this, &DesktopMonitor::onLayoutChanged);
}

DesktopMonitor::~DesktopMonitor()
{
    delete m_ownSource;
}

// The layout source and initializeCapture matter only to the call that creates the monitor; later
// calls just add a user. Each call needs its own releaseInstance().
DesktopMonitor* DesktopMonitor::instance(bool initializeCapture)
{
    if (!s_desktopMonitor) {
        s_desktopMonitor = new DesktopMonitor(s_layoutSource);
        s_desktopMonitor->initialize(initializeCapture);
    }
    ++s_instancesCount;
    return s_desktopMonitor;
}

void DesktopMonitor::releaseInstance()
{
    if (s_instancesCount > 0 && --s_instancesCount == 0) {
        delete s_desktopMonitor;
        s_desktopMonitor = nullptr;
    }
}

void DesktopMonitor::setScreenLayoutSource(ScreenLayoutSource* source)
{
    s_layoutSource = source;
}

bool DesktopMonitor::initialize(bool initializeCapture)
{
    return initializeCapture ? m_capturer.platform()->initialize(true) : true;
}

void DesktopMonitor::release()
{
    m_capturer.platform()->release();
}

int DesktopMonitor::width()
{
    VideoFrame* frame = m_lastFrame;
    return frame ? frame->width : 0;
}

int DesktopMonitor::height()
{
    VideoFrame* frame = m_lastFrame;
    return frame ? frame->height : 0;
}

int DesktopMonitor::capturedMonitor()
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    return m_monitors.capturedMonitor();
}

void DesktopMonitor::onCapturingChanged(int id)
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    m_monitors.toggle(id);
}

void DesktopMonitor::onScreenCountChanged()
{
    const ScreenLayout layout = m_source->layout();
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    m_monitors.rebuild(layout);
    m_capturer.onResolutionChanged();
}

void DesktopMonitor::onLayoutChanged()
{
    const ScreenLayout layout = m_source->layout();
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        if (layout.count() == m_monitors.layout.count()) {
            // Same screens, moved or resized: the choice stays.
            m_monitors.refreshRects(layout);
            m_capturer.onResolutionChanged();
            return;
        }
    }
    // The lock is free again here, so the source is not asked for its layout with the mutex held.
    onScreenCountChanged();
}

// Compares the size captureScreen() last gave out with the shared area as it is now. With
// 1920x1080 given and an area of 2560x1440, it refreshes the rectangles, tells the capturer and
// captures anew before answering true. Without a last frame it does so whatever the sizes.
bool DesktopMonitor::resolutionChanged()
{
    QRect area;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        area = m_monitors.capturedArea();
    }
    VideoFrame* frame = m_lastFrame;
    if (frame && m_givenWidth == area.width() && m_givenHeight == area.height())
        return false;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        m_monitors.refreshRects(m_monitors.layout);
    }
    m_capturer.onResolutionChanged();
    captureScreen(nullptr, 0);
    return true;
}

namespace {

// Clipped here: fillRect presses a rectangle outside the picture onto its border.
void fillClipped(VideoFrame* frame, const QRect& rect, int colour)
{
    const QRect inside = rect.intersected(QRect(0, 0, frame->width, frame->height));
    if (!inside.isEmpty())
        ImageOps::fillRect(frame->pixels.data(), frame->width, frame->height, inside.left(), inside.top(),
                           inside.right(), inside.bottom(), colour);
}

} // namespace

// Copies everything under one hold of the lock, so that selection, count and area belong together.
DesktopMonitor::Choice DesktopMonitor::choice()
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    Choice c;
    c.screen = m_monitors.capturedMonitor();
    c.monitors = m_monitors.monitors;
    c.selectedCount = m_monitors.selectedCount;
    c.area = m_monitors.area(c.screen);
    return c;
}

bool DesktopMonitor::Painting::operator==(const Painting& o) const
{
    if (choice.screen != o.choice.screen || choice.selectedCount != o.choice.selectedCount ||
        choice.area != o.choice.area || choice.monitors.size() != o.choice.monitors.size() || fill != o.fill ||
        showOwnWindows != o.showOwnWindows || curtainColor != o.curtainColor || ownWindows != o.ownWindows)
        return false;
    for (size_t i = 0; i < choice.monitors.size(); ++i)
        if (choice.monitors[i].selected != o.choice.monitors[i].selected ||
            choice.monitors[i].rect != o.choice.monitors[i].rect)
            return false;
    return true;
}

namespace {

// Gives equal sets of rectangles the same form, since operator== compares the lists in order: B,
// A, B and A, B both become A, B.
std::vector<QRect> sortedUnique(std::vector<QRect> rects)
{
    auto before = [](const QRect& a, const QRect& b) {
        return std::make_tuple(a.top(), a.left(), a.bottom(), a.right()) <
               std::make_tuple(b.top(), b.left(), b.bottom(), b.right());
    };
    std::sort(rects.begin(), rects.end(), before);
    rects.erase(std::unique(rects.begin(), rects.end()), rects.end());
    return rects;
}

} // namespace

// Rectangles come in desktop coordinates and are moved by the area's corner into the frame: with
// the area starting at x -1920, a monitor at x 0 is filled from x 1920. Pixels outside the clip
// are left as they are and still carry earlier paint.
void DesktopMonitor::paint(VideoFrame* frame, const Painting& p, const QRect& area, const QRect& clip)
{
    if (p.choice.screen == -1) {
        const int fill = (int)(p.fill & 0x00FFFFFFu);
        if (p.choice.selectedCount == 0) {
            fillClipped(frame, clip, fill);
        } else {
            for (const MonitorInfo& monitor : p.choice.monitors)
                if (!monitor.selected)
                    fillClipped(frame, monitor.rect.translated(-area.topLeft()) & clip, fill);
        }
    }
    if (p.showOwnWindows)
        return;
    // A negative curtain colour, the initial -1 included, paints black.
    const int fill = p.curtainColor < 0 ? 0 : (p.curtainColor & 0x00FFFFFF);
    for (const QRect& window : p.ownWindows)
        fillClipped(frame, window.translated(-area.topLeft()) & clip, fill);
}

// Takes the snapshot that after() paints from, so a colour set from another thread meanwhile waits
// for the next capture. True asks for a full read: pixels under old paint are lost from the kept
// frame and must come from the screen again.
bool DesktopMonitor::before()
{
    m_painting.choice = choice();
    m_painting.fill = m_fillColor;
    m_painting.showOwnWindows = m_showOwnWindows;
    m_painting.curtainColor = m_curtainColor;
    m_painting.ownWindows.clear();
    if (!m_painting.showOwnWindows)
        m_painting.ownWindows = sortedUnique(OwnWindows::rectangles());
    return !m_paintedValid || !(m_painting == m_painted);
}

void DesktopMonitor::after(VideoFrame* frame, const QRect& area, const Array<GridEncoder::ChangedRegion>& changed,
                           bool whole)
{
    // Without a picture m_painted stays as it was, so a change noted by before() still counts as
    // one next time.
    if (!frame)
        return;
    if (!m_painting.showOwnWindows) {
        // Where the windows were before and after the capture: a window that moved in between is
        // in the picture at one of the two places, and the next capture reads the whole area.
        std::vector<QRect> windows = OwnWindows::rectangles();
        windows.insert(windows.end(), m_painting.ownWindows.begin(), m_painting.ownWindows.end());
        m_painting.ownWindows = sortedUnique(windows);
    }
    if (whole) {
        paint(frame, m_painting, area, QRect(0, 0, frame->width, frame->height));
    } else {
        for (int i = 0; i < changed.size(); ++i)
            paint(frame, m_painting, area, QRect(changed[i].x, changed[i].y, changed[i].width, changed[i].height));
    }
    // For a window that moved from A to B the list kept here holds both. The next before() finds B
    // alone, the comparison fails, and the full read brings back the pixels at A.
    m_painted = m_painting;
    m_paintedValid = true;
}

VideoFrame* DesktopMonitor::captureScreen(Array<GridEncoder::ChangedRegion>* regions, int zoom)
{
    VideoFrame* frame = m_capturer.capture(capturedMonitor(), regions, zoom);
    m_givenWidth = frame ? frame->width : 0;
    m_givenHeight = frame ? frame->height : 0;
    m_lastFrame = frame;
    m_noPicture = frame == nullptr;
    return frame;
}

bool DesktopMonitor::captureAhead(bool whole, const std::function<void()>& served)
{
    return m_capturer.captureAhead(capturedMonitor(), whole, served);
}

void DesktopMonitor::dropAhead()
{
    m_capturer.dropAhead();
}

bool DesktopMonitor::copyFrame(const VideoFrame* frame, VideoFrame& out)
{
    if (!frame)
        return false;
    std::lock_guard<std::mutex> hold(m_capturer.frameLock());
    out.setPixels(frame->pixels.data(), frame->width, frame->height);
    return true;
}

// Updates the copy that out already holds by blitting the changed rectangles, so out must come
// from the previous call. If the capturer asks for it or the sizes differ, the full frame is
// copied, whole is true and changed is empty. The changes are taken under the same lock as the
// pixels, so the two match.
bool DesktopMonitor::copyChanges(const VideoFrame* frame, VideoFrame& out, Array<GridEncoder::ChangedRegion>& changed,
                                 bool& whole)
{
    if (!frame)
        return false;
    std::lock_guard<std::mutex> hold(m_capturer.frameLock());
    whole = m_capturer.takeChanges(changed);
    if (whole || out.width != frame->width || out.height != frame->height ||
        out.pixels.size() != frame->pixels.size()) {
        whole = true;
        changed.setSize(0);
        out.setPixels(frame->pixels.data(), frame->width, frame->height);
        return true;
    }
    for (int i = 0; i < changed.size(); ++i) {
        const GridEncoder::ChangedRegion& r = changed[i];
        ImageOps::blit(out.pixels.data(), out.width, out.height, frame->pixels.data(), frame->width, frame->height,
                       r.x, r.y, r.width, r.height, r.x, r.y);
    }
    return true;
}

void DesktopMonitor::clearLastFrame()
{
    std::lock_guard<std::mutex> hold(m_capturer.frameLock());
    if (VideoFrame* frame = m_lastFrame)
        frame->fill(0);
    // Captures normally build on the kept frame, which no longer matches the screen once it is
    // zeroed.
    m_capturer.invalidate();
}

namespace {

// Adds the shared area's corner times sign to the point.
void shiftByCapturedArea(int& x, int& y, int sign)
{
    ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
    const CaptureStruct* monitors = CaptureStruct::current();
    if (!monitors || monitors->monitors.empty())
        return;
    const QRect area = monitors->capturedArea();
    // With the corner at (1920, 0) and sign -1, desktop point (2000, 50) becomes (80, 50); sign 1
    // leads back.
    x += sign * area.left();
    y += sign * area.top();
}

} // namespace

void DesktopMonitor::desktopToCaptured(int& x, int& y)
{
    shiftByCapturedArea(x, y, -1);
}

void DesktopMonitor::capturedToDesktop(int& x, int& y)
{
    shiftByCapturedArea(x, y, 1);
}
