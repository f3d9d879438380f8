// The presenter's floating preview of the shared screen: a frameless, always-on-top box in the
// bottom-right corner of the screen that keeps the outgoing picture's aspect, shows the pause
// sign while paused, can be dragged (snapping to the screen edges) and takes files dropped on it
// for the file-transfer panel.
//
// Threads: showPreview comes from the curtain manager under its lock, on the GUI thread or on the
// presenter's screen channel thread; it scales there and hands the picture to the GUI thread with
// a queued call (at most one waiting). Everything that touches the window runs on the GUI thread.
// The controller registers it with the curtain manager only while it is shown.
#pragma once

#include "screenshare/CurtainManager.h"
#include "ui/mainwindow/PreviewPicture.h"

#include <QFrame>
#include <QPixmap>
#include <QStringList>

#include <atomic>
#include <functional>

class BackMonitorDialog : public QFrame, public CurtainManager::EventListener {
    Q_OBJECT
public:
    explicit BackMonitorDialog(QWidget* parent);

    virtual bool isShown() const { return isVisible(); }
    // Fits the window to a picture of width x height: its width is the picture's / 6.4 and its
    // height follows the picture's aspect; a window of that aspect already stays as it is. Keeps
    // the window inside the available area of the screen that holds it.
    QSize adaptSize(int width, int height);
    // The size adaptSize gives a window of current size for a picture of width x height.
    static QSize adaptedSize(int width, int height, const QSize& current);
    void paintPauseSign();

    const QPixmap& preview() const { return m_preview; }
    bool isPauseSignShown() const { return m_pauseSignShown; }
    bool isDragging() const { return m_dragging; }
    bool isPreviewPending() const { return m_picture.isPending(); }

    // Where dropped files go; by default the file-transfer panel.
    using FileSink = std::function<void(const QStringList&)>;
    void setFileSinkForTests(FileSink sink) { m_fileSink = std::move(sink); }

    // CurtainManager::EventListener: only the frames matter here.
    bool isActive() override { return m_listening.load(); }
    void showPreview(const VideoFrame& frame) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // GUI thread: the picture scaled for a frame of frameWidth x frameHeight.
    void takePicture(QImage image, int frameWidth, int frameHeight);
    void handOverFiles(const QStringList& paths);
    void rememberSize();

    QPixmap m_preview;
    bool m_pauseSignShown = false;
    bool m_dragging = false;
    PreviewPicture m_picture;
    // The window's size for the scaling thread, which may not ask the window.
    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    std::atomic<bool> m_listening{false};
    FileSink m_fileSink;
};
