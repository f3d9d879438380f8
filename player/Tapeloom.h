// The player's main window: a graphics view of the drawing scene with the control bar embedded
// at the bottom, owning the playback engine, turning buttons, keys, mouse actions and dropped
// files into engine calls, and laying the picture out at actual size or stretched, in a window or
// in full screen. GUI thread only; the engine's reports arrive as queued signals.
#pragma once

#include "player/FilePlayer.h"
#include "player/IPlayerWindow.h"

#include <QGraphicsView>
#include <QString>

class ControlBar;
class DrawingScene;

// A file association record; registering it does nothing on this platform.
class FileTypeAccess {
public:
    virtual ~FileTypeAccess() {}
    void clear();
    void registerType() {}

    QString extension, description, contentType, typeId, openCommand, openWithCommand, defaultIcon, shellNew,
        verb, friendlyName, application;
};

class Tapeloom : public QGraphicsView, public IPlayerWindow {
    Q_OBJECT

public:
    explicit Tapeloom(QWidget* parent = nullptr, PlayerClock* clock = nullptr);
    ~Tapeloom() override;

    void openCommandLineFile(const QStringList& arguments);
    // The program's end from outside (a termination signal): playback and an index build stop
    // without a question, and the window closes as its close button closes it.
    void closeWithoutAsking();
    void seekTo(qint64 seconds);
    static QString formatTime(quint64 seconds);
    static QString formatSessionId(const QString& id);

    QObject* windowObject() override { return this; }
    void setTitleFile(const QString& title) override;
    void showWindow() override { show(); }
    bool playAfterOpen() const override { return m_playAfterOpen; }
    bool isFullScreenView() const override { return m_fullScreen; }
    bool isStretched() const override { return m_stretched; }
    void showFullScreenFrame(int width, int height) override;
    void fitWindowToFrame(int width, int height) override;
    void stretchToWindow() override;
    void showActualSize() override;
    QSize viewSize() const override { return size(); }
    QRectF visibleSceneRect() const override;

    FilePlayer& player() { return m_player; }
    DrawingScene* scene() { return m_scene; }
    ControlBar* controlBar() { return m_controlBar; }
    int speed() const { return m_speed; }
    bool ctrlHeld() const { return m_ctrlHeld; }

signals:
    void calcStretch();

public slots:
    void onBtnOpenClicked();
    void onBtnStopClicked();
    void onBtnPlayClicked();
    void onBtnDecSpeedClicked();
    void onBtnIncSpeedClicked();
    void onBtnBackwordClicked();
    void onBtnForwardClicked();
    void onBtnZoomClicked();
    void onBtnFullScreenClicked();
    void onPlayerStatus(int status) override;
    void onPlayerPositionChanged(quint64 seconds) override;
    void onInvalidFileFormat() override;
    void onSliderMoved();
    void calcFullscreenStretched() override;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool recordingOpened() const { return m_player.recordingHeader().duration != 0 || m_duration != 0; }
    void onFileOpened();
    void setInitialGeometry();
    void placeControlBar();
    void applyStretch(bool stretched);
    void registerFileType();
    QRect availableArea() const;
    // The frame's extra width and height; false while the window manager has not framed it yet.
    bool frameExtra(int& dw, int& dh) const;
    void onAvailableAreaChanged();

    DrawingScene* m_scene;
    ControlBar* m_controlBar;
    FilePlayer m_player;
    QString m_title;
    QString m_sessionId;
    QString m_durationText;
    quint64 m_duration;
    int m_speed;
    bool m_stretched;
    bool m_fullScreen;
    bool m_ctrlHeld;
    bool m_playAfterOpen;
    // The window has been closed: what a question box held up does not go on to play.
    bool m_closed = false;
    // The picture size the window was last fitted to, while the window manager had not yet told
    // the frame's size: the fit is made again once it has (empty when none is pending).
    QSize m_fitPending;
    QSize m_fitted;
};
