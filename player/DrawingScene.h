// The graphics scene that shows a recording: the decoded picture (received box by box from the
// engine's decoder into its own picture under the frame lock), the presenter's cursor and the
// overlay text, with the control bar embedded as a proxy widget.
//
// Decoder and view operations come from the playback thread during playback and seeking and from
// the GUI thread while a recording is opened; whatever they change beyond the picture and the
// cursor store (overlay, repaints, the window's layout) is handed to the GUI thread as queued
// calls in call order. Painting runs on the GUI thread. The cursor store has its own lock; the
// painter copies a cursor out under it, since the playback thread may rewrite it mid-draw.
#pragma once

#include "base/Lock.h"
#include "codec/CursorsEngine.h"
#include "codec/IViewerView.h"
#include "codec/VideoFrame.h"

#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <functional>

class IPlayerWindow;
class QGraphicsProxyWidget;
class QWidget;

class DrawingScene : public QGraphicsScene, public IViewerView {
    Q_OBJECT

public:
    DrawingScene(IPlayerWindow* window, QObject* parent);
    ~DrawingScene() override;

    void onFrameSizeChanged(int width, int height) override;
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override;
    void onFrameDecoded() override;
    void refresh() override;

    void resetView() override;
    void updateView() override;
    void showPaused(bool paused) override;
    void moveCursor(int x, int y, int cursorId, int extra) override;
    void setCursorImage(int cursorId, const char* bytes, int length) override;

    void addControlBar(QWidget* controlBar);
    QGraphicsProxyWidget* controlBarProxy() const { return m_controlBarProxy; }
    void showText(const QString& text);
    QString overlayText() const { return m_text; }
    void frameSize(int& width, int& height);
    // A copy of the picture, taken under the frame lock.
    void copyFrame(VideoFrame& out);
    // The rectangle resized to the picture's aspect ratio at (0, 0); false without stretching.
    bool fitRect(QRectF& rect);
    void updateScaledSize();
    QSize scaledSize() const { return QSize(m_scaledWidth, m_scaledHeight); }
    QPoint cursorPosition() const { return QPoint(m_cursorX, m_cursorY); }

    // Written by the window (and the engine on opening); read on both threads.
    std::atomic<bool> fitWindowOnNextSize;
    std::atomic<bool> stretch;
    std::atomic<bool> seeking;

signals:
    void redrawMouse(int x, int y, int cursorId);

public slots:
    void onRedrawMouse(int x, int y, int cursorId);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    // Runs the call now on the GUI thread, or queues it there from any other thread.
    void onGuiThread(std::function<void()> call);
    void frameToPixmap();
    void rescalePixmap();
    void drawCursor(QPainter* painter);
    void drawText(QPainter* painter);
    QPointF mapFramePoint(int x, int y) const;
    void scaleCursorSize(int& width, int& height);

    QWidget* m_controlBar;
    QGraphicsProxyWidget* m_controlBarProxy;
    VideoFrame m_picture;
    QPixmap m_pixmap;
    QPixmap m_scaledPixmap;
    QString m_text;
    QFont m_font;
    CursorsEngine m_cursors;
    IPlayerWindow* m_window;
    Lock m_frameLock;
    std::atomic<bool> m_pictureChanged;
    std::atomic<bool> m_pixmapStale;
    bool m_scaledPixmapStale;
    int m_cursorX;
    int m_cursorY;
    int m_cursorId;
    int m_previousX;
    int m_previousY;
    int m_previousId;
    QImage m_defaultCursor;
    int m_scaledWidth;
    int m_scaledHeight;
};
