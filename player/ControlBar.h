// The player's translucent control panel: buttons, speed, session id, time and a progress bar
// that seeks when clicked. The window creates it, the scene embeds it, each button is wired to a
// slot of the window, and the window drives it back through the operations below. It fades in
// when the pointer enters and fades out a while after the pointer left. GUI thread only.
#pragma once

#include <QFrame>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class Tapeloom;

// The bar's widgets, placed absolutely on a 446 x 94 frame.
struct ControlBarForm {
    QPushButton* m_btnOpen;
    QPushButton* m_btnStop;
    QPushButton* m_btnPlay;
    QPushButton* m_bntDecSpeed;
    QLabel* m_lblSpeed;
    QPushButton* m_btnIncSpeed;
    QPushButton* m_btnBackword;
    QPushButton* m_btnForward;
    QPushButton* m_btnZoom;
    QPushButton* m_btnFullScreen;
    QProgressBar* m_progressBar;
    QLabel* m_lblSessionID;
    QLabel* m_lblTimeText;
    QLabel* m_lblTime;
    void setupUi(QFrame* bar);
};

class ControlBar : public QFrame {
    Q_OBJECT

public:
    static const int FADE_TICK_MS = 50;
    // The proxy of a hidden bar: the scene still finds it under the pointer, nothing shows.
    static constexpr double HIDDEN_PROXY_OPACITY = 0.001;

    ControlBar(Tapeloom* window, QWidget* parent);
    ~ControlBar() override;

    void updateButtons(bool enabled, int status);
    void setSessionId(const QString& id);
    void setDuration(int seconds);
    void setTime(const QString& text, int seconds);
    void setSpeedText(const QString& text);
    void setZoomIcon(bool stretched);
    void setFullScreenIcon(bool fullScreen);
    void showPlaybackMode();
    void showIndexingMode();
    void showFading();
    static QString progressBarStyle(bool indexing);

    double opacity() const { return m_opacity; }
    bool fading() const { return m_fadeTimer != -1; }
    // Tests shorten the 4000 ms before a fade out.
    void setHideDelay(int ms) { m_hideTimer.setInterval(ms); }
    ControlBarForm ui;

public slots:
    void hideFading();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setupButtons();
    void applyOpacity();

    Tapeloom* m_window;
    QTimer m_hideTimer;
    int m_fadeTimer;
    bool m_fadingIn;
    double m_opacity;
    int m_fadeInMs;
    int m_fadeOutMs;
};
