// The window in which a viewer sees, and with remote control works, the presenter's screen:
// 1:1 with scroll bars or stretched keeping the aspect, the presenter's pointer drawn with his own
// cursor images, the pause and unavailable overlays, full screen with its header, and placement
// beside the main window.
//
// Threads: the viewer screen thread decodes into the frame (onFrameSizeChanged, onRectDecoded,
// onFrameDecoded, refresh, beginFrame, restartView, clearCursors, setPausedText, showPaused,
// updateView); the viewer control thread reports the pointer (moveCursor); the session
// communicator thread calls setPresenterId and setCursorImage (the images answer our requests);
// an attach calls resetView on the GUI thread, where everything else, Qt events and slots, runs. The picture lock (plain) guards the frame, the change flags, both trackers,
// presenterId, the pointer mode and the overlay texts; no worker thread touches a widget. A size
// change blocks the screen thread until the GUI thread has resized the frame, or until the screen
// channel leaves its relay or the thread is asked to end (the GUI thread may be the one waiting
// for either). No operation reports errors: a size
// the frame cannot take keeps the old frame and writes a log line.
#pragma once

#include "base/Lock.h"
#include "codec/CursorsEngine.h"
#include "codec/IViewerView.h"
#include "codec/VideoFrame.h"
#include "screenshare/FullScreenHeader.h"
#include "screenshare/IFrame.h"
#include "screenshare/StretchScaler.h"
#include "screenshare/ViewGeometry.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class IViewerCommunicator;
class Log;
class QScrollBar;

class ViewerDlg : public IFrame, public IViewerView, public FullScreenHeader::EventListener {
    Q_OBJECT

public:
    // A pointer as the window draws it; positions in presenter pixels.
    struct MouseTracker {
        virtual ~MouseTracker() {}
        int32_t cursorId = 0;
        int32_t x = -1, y = -1;
        int32_t prevX = -1, prevY = -1;
        int32_t hotX = 0, hotY = 0;
        int32_t prevHotX = 0, prevHotY = 0;
        int32_t width = 0, height = 0;
        int32_t prevWidth = 0, prevHeight = 0;
    };

    // Notices for an overlay window that follows the viewer (the whiteboard).
    class IWindowEventsListener {
    public:
        virtual ~IWindowEventsListener() {}
        virtual void onWindowResized(int width, int height) { (void)width, (void)height; }
        virtual void onWindowMoved(int x, int y) { (void)x, (void)y; }
        virtual void onWindowShown() {}
        virtual void onWindowHidden() {}
    };

    // What the unavailable overlay draws, for a window of the given size.
    struct OverlayLine {
        QString text;
        QFont font;
        QPoint baseline;  // left end of the baseline
    };

    enum { SCROLLBAR_SIZE = 16, TICK_MS = 300, REPAINT_THROTTLE_MS = 100, CURSOR_RETRY_MS = 2000 };
    static const int CURSOR_REQUEST = 0xE0;

    ViewerDlg();
    ~ViewerDlg() override;

    // Wiring (GUI thread, before a session): the viewer side, the connection log, and for tests
    // the millisecond clock of the repaint throttle and the cursor retry. The controller links a
    // real viewer with ViewerCommunicator::setViewerView, which sets both directions at once;
    // setCommunicator alone is for stand-ins that feed the window no pictures.
    void setCommunicator(IViewerCommunicator* communicator) { m_communicator = communicator; }
    void linkCommunicator(ViewerCommunicator* linked) override;
    IViewerCommunicator* communicator() const { return m_communicator; }
    void setLog(Log* log) { m_log = log; }
    void setClock(std::function<int64_t()> clockMs) { m_clockMs = std::move(clockMs); }
    void setWindowEventsListener(IWindowEventsListener* listener) { m_windowEvents = listener; }

    // Controller operations (GUI thread).
    void setWindowIcons(const QPixmap& large, const QPixmap& small);
    void setDisconnectedPixmap(const QPixmap& pixmap) { m_disconnectedPixmap = pixmap; }
    // The full-size picture of the shared screen, made from the frame on each call; null
    // before the first picture was shown.
    QPixmap screenPixmap();
    void setDefaultCursor(const QImage& image) { m_defaultCursorImage = image; }
    void setStretchMode(bool stretch, int x, int y);
    void screenSize(int& width, int& height);
    void setStatusText(const QString& text);
    void setShowPresenterPointer(bool show);
    bool showsPresenterPointer();
    void setLocalPointerMode() { setShowPresenterPointer(false); }
    void setPresenterPointerMode() { setShowPresenterPointer(true); }
    void requestReposition(QWidget* anchor);
    void leaveFullScreen();
    void setTitle(const QString& text);
    void setHeaderTitle(const QString& text);
    void setHeaderColors(const QColor& text, const QColor& shadow, const QColor& top, const QColor& bottom,
                         const QColor& light, const QColor& dark);
    void goFullScreen();
    void exitFullScreen();
    void toggleFullScreen();
    void saveNormalGeometry();
    void restoreNormalGeometry();
    bool adjustSizeToAspect(const QSize& newSize, const QSize& oldSize, QSize& out);

    // IViewerView and IDecoderListener (threads as above).
    void resetView() override;
    void updateView() override;
    void restartView() override;
    void clearView() override;
    void setPausedText(const QString& text) override;
    void showPaused(bool unavailable) override;
    void moveCursor(int x, int y, int cursorId, int localMove) override;
    void setCursorImage(int cursorId, const char* bytes, int length) override;
    void setPresenterId(int id, bool flag) override;
    void onFrameSizeChanged(int width, int height) override;
    void clearCursors() override;
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override;
    void beginFrame() override;
    void onFrameDecoded() override;
    void refresh() override;
    void onHeaderButton(int id) override;

    // The geometry as the window stands now, and the mappings through it (GUI thread).
    ViewGeometry geometryNow();
    QRect pictureRect() { return geometryNow().pictureRect(); }
    bool widgetToScreen(int x, int y, int& sx, int& sy) { return geometryNow().widgetToScreen(x, y, sx, sy); }
    bool screenToWidget(int x, int y, int& wx, int& wy) { return geometryNow().screenToWidget(x, y, wx, wy); }
    void computeScaledSize();
    void layoutScrollbars();
    void fitHeightToWidth();
    std::vector<OverlayLine> unavailableLayout(int width, int height);

    // For tests and the controller's checks (GUI thread).
    bool stretchMode() const { return m_stretchMode; }
    bool keepAspect() const { return m_keepAspect; }
    // The picture point at the window's top-left corner in 1:1 view.
    int offsetX() const { return m_offsetX; }
    int offsetY() const { return m_offsetY; }
    QSize scaledSize() const { return QSize(m_scaledWidth, m_scaledHeight); }
    QScrollBar* horizontalBar() const { return m_hBar; }
    QScrollBar* verticalBar() const { return m_vBar; }
    FullScreenHeader* header() const { return m_header; }
    MouseTracker presenterTracker();
    MouseTracker localTracker();
    CursorsEngine& cursors() { return m_cursors; }
    // A copy of the frame, under the picture lock.
    void copyFrame(VideoFrame& out);
    // Test hook: false paints the stretched view through pieces of picture of its own even where
    // it could scale into the window's backing image.
    bool scaleIntoBackingStore = true;

signals:
    void toggleZoom();
    void updateBitmap();
    void redrawMouse(ViewerDlg::MouseTracker* tracker);
    void repositionViewerWindow();
    void adjustScrollbars();
    void setWndMouseCursor();
    void sendFileToPresenter();
    void sendAltF4ToPresenter();
    void zoomChanged(bool zoom);
    void fullscreen();
    void togglePanel();
    void updateScreen();
    void updateStretchedBitmap();
    void screenDimensionChanged(int width, int height);

public slots:
    void onDestroy();
    void onRedrawMouse(ViewerDlg::MouseTracker* tracker);
    void onToggleZoom();
    void onUpdateBitmap();
    void onUpdateStretchedBitmap();
    void onRepositionViewerWindow();
    void onVScrollValueChanged(int pos);
    void onHScrollValueChanged(int pos);
    void onAdjustScrollbars();
    void onSetWndMouseCursor();
    void onFullscreen();
    void onUpdateScreen();
    void onScreenDimensionChanged(int width, int height);

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int64_t nowMs() const;
    bool inSession() const;
    bool remoteControl() const;
    bool screenPaused() const;
    // The frame as an image sharing its pixels; picture lock held.
    QImage frameView() const;
    // Paints the area of the stretched view (window coordinates, within picture, the rectangle
    // the scaled frame covers), scaling the frame there; GUI thread, in a paint.
    void paintStretched(QPainter& painter, const QRegion& area, const QRect& picture);
    void setCurrentCursor(int id);
    void requestCursor(int id);
    // Draws the pointer where it meets the area being painted (window coordinates).
    void drawPointer(QPainter& painter, const QRegion& area);
    void drawPausedOverlay(QPainter& painter);
    void drawUnavailableOverlay(QPainter& painter);
    static void drawShade(QPainter& painter, const QRect& rect, const QColor& colour, double opacity);
    void updateLocalCursorShape(int x, int y);
    bool forwardInput(QEvent* e);
    QPoint clientOrigin() const;

    IViewerCommunicator* m_communicator = nullptr;
    Log* m_log = nullptr;
    std::function<int64_t()> m_clockMs;
    IWindowEventsListener* m_windowEvents = nullptr;

    // The boxes of the frame decoded since its last conversion (picture lock).
    class DirtyBoxes {
    public:
        // A new picture of this size: all of it counts as changed.
        void reset(int width, int height);
        void mark(int x, int y, int width, int height);
        void markAll() { m_all = true; }
        bool all() const { return m_all; }
        // The marked boxes as few rectangles, clipped to the picture.
        void rectangles(std::vector<QRect>& out) const;
        void clear();

    private:
        enum { BOX = 16 };
        int m_columns = 0, m_rows = 0, m_width = 0, m_height = 0, m_count = 0;
        bool m_all = true;
        std::vector<uint8_t> m_cells;
    };

    Lock m_pictureLock;
    VideoFrame m_frame;
    DirtyBoxes m_dirty;
    std::atomic<int> m_frameWidth{0}, m_frameHeight{0};
    bool m_pictureChanged = false;
    bool m_bitmapStale = false;
    // The 1:1 view paints straight from the frame, holding the picture lock for the copy into
    // the window; the stretched view scales the frame where it paints, into the window's backing
    // image itself when the paint goes there. This is the frame's size at the last conversion
    // (0 x 0 without a picture).
    int m_shownWidth = 0, m_shownHeight = 0;
    StretchScaler m_scaler;
    // Window parts whose pixels a conversion changed and that are not painted yet.
    QRegion m_converted;
    int m_scaledWidth = 0, m_scaledHeight = 0;
    bool m_stretchMode = true;
    bool m_keepAspect = false;
    int m_offsetX = 0, m_offsetY = 0;
    QScrollBar* m_vBar = nullptr;
    QScrollBar* m_hBar = nullptr;
    std::atomic<bool> m_repaintDeferred{false};
    int64_t m_nextRepaintMs = 0;
    std::atomic<bool> m_repaintPending{false};
    std::atomic<bool> m_destroying{false};
    const QColor m_background{0xFF, 0xFF, 0xFF};
    int m_repaintTimer = -1;

    // Size hand-over: the screen thread waits until the generation moves on.
    std::mutex m_sizeMutex;
    std::condition_variable m_sizeDone;
    uint64_t m_sizeGeneration = 0;

    // Pointer and overlays.
    CursorsEngine m_cursors;
    QImage m_defaultCursorImage;
    MouseTracker m_presenterTracker;
    MouseTracker m_localTracker;
    int m_presenterId = 0;
    bool m_presenterKnown = false;
    std::vector<int> m_heldRequests;
    bool m_showPresenterPointer = true;
    QString m_pausedText;
    QString m_statusText;
    bool m_screenUnavailable = false;
    QFont m_overlayFont;
    const QColor m_pauseTextColor{0x84, 0x02, 0x04};
    const QColor m_statusTextColor{0x64, 0x64, 0xFF};

    // Placement and full screen.
    QPoint m_normalPos;
    QSize m_normalSize;
    QWidget* m_anchor = nullptr;
    bool m_firstShow = true;
    QString m_title;
    FullScreenHeader* m_header = nullptr;
    QPixmap m_largeIcon, m_smallIcon, m_disconnectedPixmap;
};
