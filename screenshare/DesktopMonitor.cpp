#include "screenshare/DesktopMonitor.h"

#include "codec/ImageOps.h"
#include "codec/VideoFrame.h"
#include "screenshare/ScreenCapturer.h"
#include "screenshare/ScreenLayout.h"

DesktopMonitor* DesktopMonitor::s_desktopMonitor = nullptr;
int DesktopMonitor::s_instancesCount = 0;
ScreenLayoutSource* DesktopMonitor::s_layoutSource = nullptr;

DesktopMonitor::DesktopMonitor(ScreenLayoutSource* source)
    : m_ownSource(source ? nullptr : new QtScreenLayoutSource),
      m_source(source ? source : m_ownSource), m_monitors(m_source->layout()),
      m_capturer(&m_monitors), m_lastFrame(nullptr), m_fillColor(0xFF000000u), m_noPicture(false)
{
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

VideoFrame* DesktopMonitor::captureScreen(Array<GridEncoder::ChangedRegion>* regions, int zoom)
{
    // The choice is taken once, so the picture and its blanking agree even when the user changes
    // the choice meanwhile.
    std::vector<MonitorInfo> monitors;
    int selectedCount, screen;
    QRect area;
    {
        ScopedLock<RecursiveLock> hold(CaptureStruct::lock());
        screen = m_monitors.capturedMonitor();
        monitors = m_monitors.monitors;
        selectedCount = m_monitors.selectedCount;
        area = m_monitors.area(screen);
    }
    VideoFrame* frame = m_capturer.capture(screen, regions, zoom);
    m_lastFrame = frame;
    m_noPicture = frame == nullptr;
    if (!frame || screen != -1)
        return frame;
    const int fill = (int)(m_fillColor & 0x00FFFFFFu);
    if (selectedCount == 0) {
        frame->fill(fill);
        return frame;
    }
    const QRect picture(0, 0, frame->width, frame->height);
    for (const MonitorInfo& monitor : monitors) {
        if (monitor.selected)
            continue;
        // Clipped here: fillRect presses a rectangle outside the picture onto its border.
        const QRect hidden = monitor.rect.translated(-area.topLeft()).intersected(picture);
        if (!hidden.isEmpty())
            ImageOps::fillRect(frame->pixels.data(), frame->width, frame->height, hidden.left(),
                               hidden.top(), hidden.right(), hidden.bottom(), fill);
    }
    return frame;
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
