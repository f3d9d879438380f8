// The system's one screen producer: the monitor list with the user's choice of shared monitors,
// the capture of the shared area, the blanking of monitors viewers must not see, and the mapping
// between desktop coordinates and the shared picture.
//
// A counted singleton made and owned on the GUI thread (instance / releaseInstance). The GUI
// thread changes the choice (onCapturingChanged), follows the screens (the layout source's change
// notice) and runs the capture timer; the presenter screen channel's thread calls
// resolutionChanged, captureScreen and the other producer operations. The monitor list and the
// layout are guarded by the monitor-list mutex (CaptureStruct::lock) for every read and change.
//
// The shared area is the one selected monitor, or the whole desktop (bounding rectangle of the
// screens) with every monitor not selected filled with the fill colour. Positions of the shared
// picture are relative to the shared area's top-left corner.
//
// While the program's own windows may not be shown (setCaptureOption false, from the curtain
// manager), every capture gets the curtain colour over their rectangles, painted on the GUI thread
// as part of the capture, so no copy of any thread ever holds them; the blanking of monitors is
// painted there too. Captures keep the frame and read only what the X server reports as drawn;
// whenever what the monitor paints itself changes (the choice of monitors, the fill colour, the
// curtain, the own windows' places) the capture reads the whole area and counts all of it as
// changed.
#pragma once

#include "screenshare/CaptureStruct.h"
#include "screenshare/IScreenProducer.h"
#include "screenshare/ScreenCapturerBase.h"

#include <QObject>
#include <QRgb>

#include <atomic>
#include <vector>

class ScreenLayoutSource;

class DesktopMonitor : public QObject, public IScreenProducer, private ScreenCapturerBase::CaptureHook {
    Q_OBJECT
public:
    // GUI thread. A null source follows the toolkit's screens. The source is not owned.
    explicit DesktopMonitor(ScreenLayoutSource* source = nullptr);
    ~DesktopMonitor() override;

    // Adds one user and creates the monitor on first use, initializing it as asked.
    static DesktopMonitor* instance(bool initializeCapture);
    // Removes one user; the last one deletes the monitor.
    static void releaseInstance();
    // The layout source of the monitor that instance() creates next (null: the toolkit's).
    static void setScreenLayoutSource(ScreenLayoutSource* source);

    bool initialize(bool initializeCapture) override;
    void release() override;
    bool resolutionChanged() override;
    // Any thread; the next capture follows.
    void setCaptureOption(bool showOwnWindows) override { m_showOwnWindows = showOwnWindows; }
    void setCurtainColor(int rgb) override { m_curtainColor = rgb; }
    int width() override;
    int height() override;
    VideoFrame* captureScreen(Array<GridEncoder::ChangedRegion>* regions, int zoom) override;
    bool captureAhead(bool whole, const std::function<void()>& served) override;
    void dropAhead() override;
    VideoFrame* lastFrame() override { return m_lastFrame; }
    // The copy is blanked again under the lock: a timer capture may have rewritten the frame
    // since captureScreen blanked it.
    bool copyFrame(const VideoFrame* frame, VideoFrame& out) override;
    bool copyChanges(const VideoFrame* frame, VideoFrame& out, Array<GridEncoder::ChangedRegion>& changed,
                     bool& whole) override;
    void clearLastFrame() override;
    // True after a capture that gave no picture, until one gives a picture again.
    bool hasNoPicture() override { return m_noPicture; }

    int capturedMonitor();
    // GUI thread.
    void startCapturing() { m_capturer.startCapturing(); }
    void stopCapturing() { m_capturer.stopCapturing(); }
    void setFillColor(QRgb colour) { m_fillColor = colour; }
    ScreenCapturerBase& capturer() { return m_capturer; }

    // Any thread; nothing happens while no monitor list exists.
    static void desktopToCaptured(int& x, int& y);
    static void capturedToDesktop(int& x, int& y);

public slots:
    void onCapturingChanged(int id);
    // Rebuilds the list from the source's layout: the primary monitor alone is shared.
    void onScreenCountChanged();

private:
    void onLayoutChanged();
    bool before() override;
    void after(VideoFrame* frame, const QRect& area, const Array<GridEncoder::ChangedRegion>& changed,
               bool whole) override;
    struct Choice {
        std::vector<MonitorInfo> monitors;
        int selectedCount;
        int screen;
        QRect area;
    };
    Choice choice();
    // Everything the monitor paints into a capture; a capture after a change reads the whole area.
    struct Painting {
        Choice choice;
        QRgb fill = 0;
        bool showOwnWindows = true;
        int curtainColor = -1;
        std::vector<QRect> ownWindows;
        bool operator==(const Painting& other) const;
    };
    // Fills the monitors viewers must not see and the own windows, within clip (frame
    // coordinates); under the capture lock.
    void paint(VideoFrame* frame, const Painting& painting, const QRect& area, const QRect& clip);

    ScreenLayoutSource* m_ownSource;
    ScreenLayoutSource* m_source;
    CaptureStruct m_monitors;
    ScreenCapturerBase m_capturer;
    std::atomic<VideoFrame*> m_lastFrame;
    // The size the last frame had when captureScreen gave it: the frame itself follows every
    // later capture, the GUI thread's and those counted ahead of a request among them.
    std::atomic<int> m_givenWidth{0};
    std::atomic<int> m_givenHeight{0};
    std::atomic<QRgb> m_fillColor;
    std::atomic<bool> m_noPicture;
    std::atomic<bool> m_showOwnWindows;
    std::atomic<int> m_curtainColor;
    // GUI thread: what the capture under way paints, and what the last one painted.
    Painting m_painting;
    Painting m_painted;
    bool m_paintedValid = false;

    static DesktopMonitor* s_desktopMonitor;
    static int s_instancesCount;
    static ScreenLayoutSource* s_layoutSource;
};
