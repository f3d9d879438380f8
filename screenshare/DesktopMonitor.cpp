#include "screenshare/DesktopMonitor.h"

#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"
#include "screenshare/OwnWindows.h"
#include "screenshare/ScreenCapturer.h"
#include "screenshare/ScreenLayout.h"

DesktopMonitor* DesktopMonitor::s_desktopMonitor = nullptr;
int DesktopMonitor::s_instancesCount = 0;
ScreenLayoutSource* DesktopMonitor::s_layoutSource = nullptr;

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
    onScreenCountChanged();
}

bool DesktopMonitor::resolutionChanged()
{
    QRect area;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        area = m_monitors.capturedArea();
    }
    VideoFrame* frame = m_lastFrame;
    if (frame && frame->width == area.width() && frame->height == area.height())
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

void DesktopMonitor::blank(VideoFrame* frame, const Choice& c)
{
    if (!frame || c.screen != -1)
        return;
    const int fill = (int)(m_fillColor & 0x00FFFFFFu);
    if (c.selectedCount == 0) {
        frame->fill(fill);
        return;
    }
    for (const MonitorInfo& monitor : c.monitors)
        if (!monitor.selected)
            fillClipped(frame, monitor.rect.translated(-c.area.topLeft()), fill);
}

void DesktopMonitor::before()
{
    m_ownWindowsBefore.clear();
    if (!m_showOwnWindows)
        m_ownWindowsBefore = OwnWindows::rectangles();
}

void DesktopMonitor::after(VideoFrame* frame, const QRect& area)
{
    if (!frame || m_showOwnWindows)
        return;
    // Where the windows were before and after the capture: a window that moved in between is
    // in the picture at one of the two places.
    std::vector<QRect> windows = OwnWindows::rectangles();
    windows.insert(windows.end(), m_ownWindowsBefore.begin(), m_ownWindowsBefore.end());
    const int rgb = m_curtainColor;
    const int fill = rgb < 0 ? 0 : (rgb & 0x00FFFFFF);
    for (const QRect& window : windows)
        fillClipped(frame, window.translated(-area.topLeft()), fill);
}

VideoFrame* DesktopMonitor::captureScreen(Array<GridEncoder::ChangedRegion>* regions, int zoom)
{
    // The choice is taken once, so the picture and its blanking agree even when the user changes
    // the choice meanwhile.
    const Choice c = choice();
    VideoFrame* frame = m_capturer.capture(c.screen, regions, zoom);
    m_lastFrame = frame;
    m_noPicture = frame == nullptr;
    std::lock_guard<std::mutex> hold(m_capturer.frameLock());
    blank(frame, c);
    return frame;
}

bool DesktopMonitor::copyFrame(const VideoFrame* frame, VideoFrame& out)
{
    if (!frame)
        return false;
    const Choice c = choice();
    std::lock_guard<std::mutex> hold(m_capturer.frameLock());
    blank(const_cast<VideoFrame*>(frame), c);
    out.setPixels(frame->pixels.data(), frame->width, frame->height);
    return true;
}

void DesktopMonitor::clearLastFrame()
{
    std::lock_guard<std::mutex> hold(m_capturer.frameLock());
    if (VideoFrame* frame = m_lastFrame)
        frame->fill(0);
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
