// The toolbar at the top centre of the full-screen viewer window: title, pin, close, restore,
// minimize and the viewer's own buttons; fades in under the pointer, fades out 3 s after the
// pointer left unless pinned.
//
// GUI thread only. A child widget of the viewer window (the frameless and stays-on-bottom hints
// never make it a top-level). Button clicks go to one EventListener as ids: 1 close, 2 restore
// (also any double click), 3 minimize, -1 pin, others as the viewer adds them.
// animationTick() and autohide() are public so that tests drive the 50 ms and 3000 ms timers.
#pragma once

#include <QColor>
#include <QImage>
#include <QPolygon>
#include <QTimer>
#include <QWidget>

#include <vector>

class FullScreenHeader : public QWidget {
    Q_OBJECT

public:
    class EventListener {
    public:
        virtual ~EventListener() {}
        virtual void onHeaderButton(int id) { (void)id; }
    };

    struct HeaderButton {
        QRect rect;
        QImage normal;
        QImage hover;
        int id;
    };

    enum State { HIDDEN = 0, FADING_IN = 1, FADING_OUT = 2, SHOWN = 3 };
    enum { HEIGHT = 24, BUTTON_SIZE = 20, TICK_MS = 50, AUTOHIDE_MS = 3000 };
    static const int NONE = -1024;

    explicit FullScreenHeader(QWidget* viewer = nullptr);
    ~FullScreenHeader() override;

    void setViewer(QWidget* viewer);
    void setEventListener(EventListener* listener) { m_listener = listener; }
    void setTitle(const QString& text);
    QString title() const { return m_title; }
    void setTextColor(const QColor& c);
    void setShadowColor(const QColor& c);
    void setGradientColors(const QColor& top, const QColor& bottom);
    void setEdgeColors(const QColor& light, const QColor& dark);
    void setFadeTimes(int fadeInMs, int fadeOutMs);
    void addButton(int id, const QImage& normal, const QImage& hover);
    void setButtonImages(int id, const QImage& normal, const QImage& hover);
    void setPinned(bool pinned);
    bool isPinned() const { return m_pinned; }

    void startShow();
    void startHide();
    // One step of the fade animation, as the 50 ms timer runs it.
    void animationTick();

    int state() const { return m_state; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    bool animating() const { return m_animationTimer != -1; }
    bool autohidePending() const { return m_autohideTimer.isActive(); }
    const std::vector<HeaderButton>& buttons() const { return m_buttons; }
    const HeaderButton* button(int id) const;
    QRect titleRect() const { return m_titleRect; }
    QPolygon shape() const { return m_shape; }

public slots:
    void reposition();
    void autohide();
    void onShowHeader();

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    static int buttonX(int id, int width);
    void layout(int width);
    int buttonAt(const QPoint& p) const;
    void stopAnimation();

    QWidget* m_viewer = nullptr;
    EventListener* m_listener = nullptr;
    QString m_title;
    QRect m_titleRect;
    std::vector<HeaderButton> m_buttons;
    QColor m_textColor{255, 255, 255};
    QColor m_shadowColor{0x55, 0x55, 0x55};
    QColor m_gradientTop{0xA0, 0xB7, 0xD7};
    QColor m_gradientBottom{0x67, 0x88, 0xB2};
    QColor m_lightEdge{0xAE, 0xC2, 0xDC};
    QColor m_darkEdge{0x50, 0x69, 0x8A};
    int m_fadeInMs = 1000;
    int m_fadeOutMs = 1500;
    int m_animationTimer = -1;
    QPolygon m_shape;
    bool m_pinned = true;
    int m_state = HIDDEN;
    QTimer m_autohideTimer;
    QImage m_pinnedNormal, m_pinnedHover, m_unpinnedNormal, m_unpinnedHover;
    double m_opacity = 0.0;
    int m_hovered = NONE;
    int m_pressed = NONE;
};
