/*
 * Draws a title bar with image buttons over a full-screen viewer and fades it in and out by
 * changing one opacity value. Hover events drive it: entering calls startShow(), leaving starts
 * the autohide timer or, during a fade, calls startHide(). Both fades share one repeating timer,
 * whose ticks move m_opacity in the direction given by m_state until it reaches 0 or 1. Mouse
 * positions are turned into indexes of m_buttons, and the listener receives the id stored there.
 */
#include "screenshare/FullScreenHeader.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cstdlib>

FullScreenHeader::FullScreenHeader(QWidget* viewer) : QWidget(viewer), m_viewer(viewer)
{
    // Hints only, no window type: the header must stay a child of the viewer, or it would be a
    // separate top-level kept below the full-screen window.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    m_pinnedNormal = QImage(":/images/fullscreen_header/pinned_small.png");
    m_pinnedHover = QImage(":/images/fullscreen_header/pinned_big.png");
    m_unpinnedNormal = QImage(":/images/fullscreen_header/unpinned_small.png");
    m_unpinnedHover = QImage(":/images/fullscreen_header/unpinned_big.png");

    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    setGeometry(screenWidth / 4, 0, screenWidth / 2, HEIGHT);
    layout(screenWidth / 2);

    // The pin button must be added first, because setPinned() changes the images of
    // m_buttons.front(). The geometry is set before this, since addButton() places buttons by the
    // current width.
    addButton(-1, m_pinnedNormal, m_pinnedHover);
    addButton(1, QImage(":/images/fullscreen_header/close_small.png"), QImage(":/images/fullscreen_header/close_big.png"));
    addButton(2, QImage(":/images/fullscreen_header/restore_small.png"),
              QImage(":/images/fullscreen_header/restore_big.png"));
    addButton(3, QImage(":/images/fullscreen_header/minimize_small.png"),
              QImage(":/images/fullscreen_header/minimize_big.png"));

    m_autohideTimer.setSingleShot(true);
    m_autohideTimer.setInterval(AUTOHIDE_MS);
    connect(&m_autohideTimer, &QTimer::timeout, this, &FullScreenHeader::autohide);
    if (screen)
        connect(screen, &QScreen::geometryChanged, this, &FullScreenHeader::reposition);
    hide();
}

FullScreenHeader::~FullScreenHeader()
{
    stopAnimation();
}

// Qt hides a widget when its parent changes; the next startShow() makes it visible again.
void FullScreenHeader::setViewer(QWidget* viewer)
{
    m_viewer = viewer;
    // setParent keeps the hints and drops any window type: still a child.
    setParent(viewer);
}

void FullScreenHeader::setTitle(const QString& text)
{
    m_title = text;
    update();
}

void FullScreenHeader::setTextColor(const QColor& c)
{
    m_textColor = c;
    update();
}

void FullScreenHeader::setShadowColor(const QColor& c)
{
    m_shadowColor = c;
    update();
}

void FullScreenHeader::setGradientColors(const QColor& top, const QColor& bottom)
{
    m_gradientTop = top;
    m_gradientBottom = bottom;
    update();
}

void FullScreenHeader::setEdgeColors(const QColor& light, const QColor& dark)
{
    m_lightEdge = light;
    m_darkEdge = dark;
    update();
}

void FullScreenHeader::setFadeTimes(int fadeInMs, int fadeOutMs)
{
    // A zero time would divide by zero in the tick; one tick is the shortest fade.
    m_fadeInMs = fadeInMs > 0 ? fadeInMs : TICK_MS;
    m_fadeOutMs = fadeOutMs > 0 ? fadeOutMs : TICK_MS;
}

// Negative ids line up from the left edge, positive ones from the right, 20 pixels apart. In a
// header 960 wide, -1 gives 24 and -2 gives 44, while 1 gives 916, 2 gives 896 and 3 gives 876.
int FullScreenHeader::buttonX(int id, int width)
{
    return id < 0 ? 24 + std::abs(20 * id + 20) : width - 24 - 20 * id;
}

// An id already present gets new images and keeps its place; id 0 is ignored.
void FullScreenHeader::addButton(int id, const QImage& normal, const QImage& hover)
{
    if (id == 0)
        return;
    for (HeaderButton& b : m_buttons) {
        if (b.id == id) {
            b.normal = normal;
            b.hover = hover;
            update();
            return;
        }
    }
    m_buttons.push_back({QRect(buttonX(id, width()), 2, BUTTON_SIZE, BUTTON_SIZE), normal, hover, id});
    update();
}

void FullScreenHeader::setButtonImages(int id, const QImage& normal, const QImage& hover)
{
    for (HeaderButton& b : m_buttons) {
        if (b.id == id) {
            b.normal = normal;
            b.hover = hover;
            break;
        }
    }
    update();
}

// The pointer goes into the vector, so adding another button can invalidate it.
const FullScreenHeader::HeaderButton* FullScreenHeader::button(int id) const
{
    for (const HeaderButton& b : m_buttons)
        if (b.id == id)
            return &b;
    return nullptr;
}

// Pinning jumps to full opacity and ends a running fade. A hidden header stays hidden, but its
// next startShow() goes straight to SHOWN. The pin images are copied from the stored pairs here,
// replacing any that setButtonImages() gave the first button.
void FullScreenHeader::setPinned(bool pinned)
{
    m_pinned = pinned;
    if (!m_buttons.empty()) {
        m_buttons.front().normal = pinned ? m_pinnedNormal : m_unpinnedNormal;
        m_buttons.front().hover = pinned ? m_pinnedHover : m_unpinnedHover;
    }
    if (pinned) {
        m_opacity = 1.0;
        stopAnimation();
        // The fade that was running is over: the header is simply shown.
        if (m_state != HIDDEN)
            m_state = SHOWN;
    }
    repaint();
}

void FullScreenHeader::layout(int width)
{
    const int w = width - 1;
    // A trapezoid whose sides slope inwards by 23 pixels: for width 960 the top runs from x 0 to
    // 959 and the bottom from 23 to 936. paintEvent() relies on this order of corners.
    m_shape = QPolygon({QPoint(0, 0), QPoint(w, 0), QPoint(w - 23, 23), QPoint(23, 23)});
    m_titleRect = QRect(width / 4, 1, width / 2, 20);
}

// Takes the middle half of the viewer's width: 1920 gives x 480 and width 960. Button rectangles
// are relative to the header, so they are recomputed from the new width too.
void FullScreenHeader::reposition()
{
    if (!m_viewer || !m_viewer->isFullScreen())
        return;
    const int v = m_viewer->width();
    setGeometry(v / 4, 0, v / 2, HEIGHT);
    layout(v / 2);
    for (HeaderButton& b : m_buttons)
        b.rect = QRect(buttonX(b.id, v / 2), 2, BUTTON_SIZE, BUTTON_SIZE);
    repaint();
}

void FullScreenHeader::autohide()
{
    if (!m_pinned)
        startHide();
}

void FullScreenHeader::onShowHeader()
{
    startShow();
}

void FullScreenHeader::startShow()
{
    reposition();
    if (isHidden())
        show();
    // The exact comparison works because the tick and setPinned() store exactly 1.0 at the top. A
    // fade out under way turns round from its present opacity and keeps its timer.
    if (m_opacity != 1.0) {
        m_state = FADING_IN;
        if (m_animationTimer == -1)
            m_animationTimer = startTimer(TICK_MS);
    } else {
        m_state = SHOWN;
    }
}

// A fade in is not interrupted. The widget itself is hidden only if the opacity is already 0 on
// entry; otherwise the timer takes over.
void FullScreenHeader::startHide()
{
    if (m_state == FADING_IN)
        return;
    if (m_opacity <= 0.0) {
        m_state = HIDDEN;
        hide();
        return;
    }
    m_state = FADING_OUT;
    if (m_animationTimer == -1)
        m_animationTimer = startTimer(TICK_MS);
}

void FullScreenHeader::stopAnimation()
{
    if (m_animationTimer != -1) {
        killTimer(m_animationTimer);
        m_animationTimer = -1;
    }
}

void FullScreenHeader::animationTick()
{
    int step;
    switch (m_state) {
    case FADING_IN:
        // Steps are thousandths of opacity per 50 ms tick. A fade in of 1000 ms gives 50, so 0.05
        // a tick and 20 ticks; a fade out of 1500 ms gives 33 after integer division, so 31 ticks.
        step = 50000 / m_fadeInMs;
        break;
    case FADING_OUT:
        step = -50000 / m_fadeOutMs;
        break;
    case SHOWN:
        startHide();
        repaint();
        return;
    default:
        repaint();
        return;
    }
    m_opacity += step / 1000.0;
    // Clamping removes the overshoot of the last step. At 0 the widget is transparent but not
    // hidden, so the pointer can still enter it and start a fade in.
    if (m_opacity <= 0.0) {
        m_opacity = 0.0;
        stopAnimation();
        m_state = HIDDEN;
    } else if (m_opacity >= 1.0) {
        m_opacity = 1.0;
        stopAnimation();
        m_state = SHOWN;
    }
    repaint();
}

void FullScreenHeader::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_animationTimer)
        animationTick();
    else
        QWidget::timerEvent(e);
}

bool FullScreenHeader::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
        m_autohideTimer.stop();
        startShow();
        break;
    case QEvent::HoverLeave:
        // Clearing both indexes returns the button under the pointer to its normal image.
        m_hovered = m_pressed = NONE;
        if (m_animationTimer == -1)
            m_autohideTimer.start();
        else
            startHide();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

int FullScreenHeader::buttonAt(const QPoint& p) const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].rect.contains(p))
            return (int)i;
    return NONE;
}

void FullScreenHeader::mouseMoveEvent(QMouseEvent* e)
{
    // Mouse tracking, set in the constructor, delivers these moves with no button held down.
    m_hovered = m_pressed = buttonAt(e->position().toPoint());
    repaint();
}

void FullScreenHeader::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int index = buttonAt(e->position().toPoint());
    if (index != NONE && m_listener)
        m_listener->onHeaderButton(m_buttons[index].id);
}

void FullScreenHeader::mouseDoubleClickEvent(QMouseEvent*)
{
    if (m_listener)
        m_listener->onHeaderButton(2);
}

void FullScreenHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);

    QLinearGradient gradient(0, 0, 0, HEIGHT);
    gradient.setColorAt(0, m_gradientTop);
    gradient.setColorAt(1, m_gradientBottom);
    QPen pen(QBrush(gradient), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(gradient);
    painter.drawPolygon(m_shape, Qt::OddEvenFill);

    // Light lines on the left and top and dark ones on the right and bottom make the bar look
    // raised.
    painter.setPen(m_lightEdge);
    painter.drawLine(m_shape[0], m_shape[3]);
    painter.drawLine(m_shape[0], m_shape[1]);
    painter.setPen(m_darkEdge);
    painter.drawLine(m_shape[1], m_shape[2]);
    painter.drawLine(m_shape[2], m_shape[3]);

    QFont font = painter.font();
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const int align = Qt::AlignHCenter | Qt::AlignVCenter;
    painter.setPen(m_lightEdge);
    // The title is drawn three times, light one pixel down and right, shadow one pixel up and
    // left, and the text colour last so that it lies on top.
    painter.drawText(m_titleRect.translated(1, 1), align, m_title);
    painter.setPen(m_shadowColor);
    painter.drawText(m_titleRect.translated(-1, -1), align, m_title);
    painter.setPen(m_textColor);
    painter.drawText(m_titleRect, align, m_title);

    for (int i = 0; i < (int)m_buttons.size(); ++i) {
        const HeaderButton& b = m_buttons[i];
        // The hovered image is scaled to the whole 20x20 rectangle, falling back to the normal one
        // if null; buttons at rest are drawn at their own size, 2 pixels in.
        if (i == m_hovered)
            painter.drawImage(b.rect, b.hover.isNull() ? b.normal : b.hover);
        else if (m_hovered == NONE && i == m_pressed)
            painter.drawImage(b.rect, b.normal);
        else
            painter.drawImage(b.rect.left() + 2, b.rect.top() + 2, b.normal);
    }
}
