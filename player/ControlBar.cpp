/*
 * Builds the player's control bar, passes its clicks to the Tapeloom window and shows the playback
 * state the setters are given. Clicks on the progress bar reach eventFilter(), which turns them
 * into seeks. Visibility follows the pointer: event() starts or reverses a fade, m_hideTimer
 * delays the fade-out, and timerEvent() changes m_opacity step by step and has applyOpacity() show
 * it. m_fadeTimer and m_fadingIn are shared by these methods, so one timer serves both directions.
 */
#include "player/ControlBar.h"

#include "player/FilePlayer.h"
#include "player/Tapeloom.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

// The bar becomes the parent and so deletes the button. The buttons share one row, at y 10 and 24
// high.
QPushButton* button(QFrame* bar, const char* name, int x, int width)
{
    auto* b = new QPushButton(bar);
    b->setObjectName(name);
    b->setGeometry(x, 10, width, 24);
    return b;
}

QLabel* label(QFrame* bar, const char* name, QRect geometry, const QString& text, int points, Qt::Alignment align)
{
    auto* l = new QLabel(text, bar);
    l->setObjectName(name);
    l->setGeometry(geometry);
    l->setFont(QFont("Arial", points));
    l->setAlignment(align);
    return l;
}

} // namespace

void ControlBarForm::setupUi(QFrame* bar)
{
    if (bar->objectName().isEmpty())
        bar->setObjectName("ControlBarClass");
    bar->resize(446, 94);
    bar->setWindowTitle(QCoreApplication::translate("ControlBarClass", "ControlBar"));
    bar->setAcceptDrops(true);
    m_btnOpen = button(bar, "m_btnOpen", 60, 24);
    m_btnStop = button(bar, "m_btnStop", 100, 24);
    m_btnPlay = button(bar, "m_btnPlay", 122, 24);
    m_bntDecSpeed = button(bar, "m_bntDecSpeed", 163, 24);
    m_lblSpeed = label(bar, "m_lblSpeed", QRect(188, 10, 31, 23), "1x", 11, Qt::AlignCenter);
    m_btnIncSpeed = button(bar, "m_btnIncSpeed", 222, 24);
    m_btnBackword = button(bar, "m_btnBackword", 266, 24);
    m_btnForward = button(bar, "m_btnForward", 288, 24);
    m_btnZoom = button(bar, "m_btnZoom", 338, 30);
    m_btnFullScreen = button(bar, "m_btnFullScreen", 360, 30);
    m_progressBar = new QProgressBar(bar);
    m_progressBar->setObjectName("m_progressBar");
    m_progressBar->setGeometry(60, 43, 328, 13);
    // A range of 0 to 0 would turn the QProgressBar into a moving busy indicator, so the maximum
    // starts at 1.
    m_progressBar->setMaximum(1);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_lblSessionID = label(bar, "m_lblSessionID", QRect(60, 66, 142, 16),
                           QCoreApplication::translate("ControlBarClass", "Session ID: xxx-xxx-xxx"), 9,
                           Qt::AlignLeft | Qt::AlignVCenter);
    m_lblTimeText = label(bar, "m_lblTimeText", QRect(197, 66, 81, 16),
                          QCoreApplication::translate("ControlBarClass", "Time:"), 9, Qt::AlignRight | Qt::AlignVCenter);
    // Ends at 278 + 110 = 388, the right edge of the progress bar (60 + 328).
    m_lblTime = label(bar, "m_lblTime", QRect(278, 66, 110, 16), "00:00:00 / 00:00:00", 9,
                      Qt::AlignRight | Qt::AlignVCenter);
}

// A fade timer of -1 means that none is running. The bar starts fully visible, and the constructor
// only prepares m_hideTimer; HoverLeave starts it.
ControlBar::ControlBar(Tapeloom* window, QWidget* parent)
    : QFrame(parent), m_window(window), m_fadeTimer(-1), m_fadingIn(false), m_opacity(1.0), m_fadeInMs(500),
      m_fadeOutMs(2000)
{
    // Creates the widgets used by the lines below, so it has to come first.
    ui.setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Lets what lies behind the bar show through where the gradient of paintEvent() is
    // transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without this attribute Qt sends the bar no HoverEnter or HoverLeave, and event() would start
    // no fade.
    setAttribute(Qt::WA_Hover);
    setAutoFillBackground(false);
    setupButtons();
    connect(ui.m_btnOpen, &QPushButton::clicked, window, &Tapeloom::onBtnOpenClicked);
    connect(ui.m_btnStop, &QPushButton::clicked, window, &Tapeloom::onBtnStopClicked);
    connect(ui.m_btnPlay, &QPushButton::clicked, window, &Tapeloom::onBtnPlayClicked);
    connect(ui.m_bntDecSpeed, &QPushButton::clicked, window, &Tapeloom::onBtnDecSpeedClicked);
    connect(ui.m_btnIncSpeed, &QPushButton::clicked, window, &Tapeloom::onBtnIncSpeedClicked);
    connect(ui.m_btnBackword, &QPushButton::clicked, window, &Tapeloom::onBtnBackwordClicked);
    connect(ui.m_btnForward, &QPushButton::clicked, window, &Tapeloom::onBtnForwardClicked);
    connect(ui.m_btnZoom, &QPushButton::clicked, window, &Tapeloom::onBtnZoomClicked);
    connect(ui.m_btnFullScreen, &QPushButton::clicked, window, &Tapeloom::onBtnFullScreenClicked);
    connect(&m_hideTimer, &QTimer::timeout, this, &ControlBar::hideFading);
    ui.m_progressBar->setStyleSheet(progressBarStyle(false));
    // QProgressBar has no signal for clicks, so its mouse presses are caught by eventFilter().
    ui.m_progressBar->installEventFilter(this);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(4000);
}

ControlBar::~ControlBar() {}

void ControlBar::setupButtons()
{
    // The first zoom and full-screen icons are those that setZoomIcon(true) and
    // setFullScreenIcon(false) choose.
    const struct {
        QPushButton* b;
        const char* icon;
        int size;
        QString toolTip;
    } buttons[] = {{ui.m_btnOpen, ":/images/btn_file.png", 16, tr("Open")},
                   {ui.m_btnStop, ":/images/btn_stop.png", 16, tr("Stop")},
                   {ui.m_btnPlay, ":/images/btn_play.png", 16, tr("Play")},
                   {ui.m_bntDecSpeed, ":/images/btn_slowdown.png", 16, tr("Slower")},
                   {ui.m_btnIncSpeed, ":/images/btn_speedup.png", 16, tr("Faster")},
                   {ui.m_btnBackword, ":/images/btn_stepback.png", 16, tr("Step back")},
                   {ui.m_btnForward, ":/images/btn_stepforward.png", 16, tr("Step forward")},
                   {ui.m_btnZoom, ":/images/btn_zoom_a.png", 18, tr("Zoom")},
                   {ui.m_btnFullScreen, ":/images/btn_fullscreen_a.png", 18, tr("Full screen")}};
    for (const auto& entry : buttons) {
        entry.b->setToolTip(entry.toolTip);
        entry.b->setText(QString());
        entry.b->setFlat(true);
        // A click on a button leaves the keyboard focus where it was.
        entry.b->setFocusPolicy(Qt::NoFocus);
        entry.b->setProperty("class", "controlbar button");
        entry.b->setIcon(QIcon(entry.icon));
        entry.b->setIconSize(QSize(entry.size, entry.size));
    }
}

// The colour selects both images: while indexing, red_inactive.png fills the groove and
// red_active.png the part already done.
QString ControlBar::progressBarStyle(bool indexing)
{
    const QString colour = indexing ? "red" : "green";
    return "QProgressBar {" + QString("border: none;") + "border-image: none;" + "background: url(':/images/" +
           colour + "_inactive.png') top left repeat-x;" + "}" + "QProgressBar::chunk {" +
           "background: url(':/images/" + colour + "_active.png') top left no-repeat;" + "width: 3px;" + "}";
}

void ControlBar::updateButtons(bool enabled, int status)
{
    // Uses the progress bar's present value, so a new position must go through setTime() before
    // this call. Stop is disabled only at position 0 with status 0.
    ui.m_btnStop->setEnabled(ui.m_progressBar->value() != 0 || status != 0);
    for (QPushButton* b : {ui.m_btnPlay, ui.m_bntDecSpeed, ui.m_btnIncSpeed, ui.m_btnBackword, ui.m_btnForward})
        b->setEnabled(enabled);
    ui.m_btnOpen->setEnabled(true);
    // The button shows what the next click does: pause while playing, otherwise play.
    ui.m_btnPlay->setIcon(QIcon(status == PLAYER_PLAYING ? ":/images/btn_pause.png" : ":/images/btn_play.png"));
    ui.m_btnPlay->setToolTip(status == PLAYER_PLAYING ? tr("Pause") : tr("Play"));
}

void ControlBar::setSessionId(const QString& id)
{
    ui.m_lblSessionID->setText(tr("Session ID:") + " " + id);
}

void ControlBar::setDuration(int seconds)
{
    // A zero or negative duration becomes 1, which keeps the bar out of its busy display.
    ui.m_progressBar->setMaximum(seconds > 0 ? seconds : 1);
}

void ControlBar::setTime(const QString& text, int seconds)
{
    ui.m_lblTime->setText(text);
    // QProgressBar ignores a value outside its range, so setDuration() has to come first: with the
    // maximum still 1, a value of 30 changes nothing.
    ui.m_progressBar->setValue(seconds);
}

void ControlBar::setSpeedText(const QString& text)
{
    ui.m_lblSpeed->setText(text);
}

void ControlBar::setZoomIcon(bool stretched)
{
    ui.m_btnZoom->setIcon(QIcon(stretched ? ":/images/btn_zoom_a.png" : ":/images/btn_zoom.png"));
}

void ControlBar::setFullScreenIcon(bool fullScreen)
{
    // Here the _a image stands for the state being off, while in setZoomIcon() it stands for on.
    ui.m_btnFullScreen->setIcon(QIcon(fullScreen ? ":/images/btn_fullscreen.png" : ":/images/btn_fullscreen_a.png"));
}

// Takes back the caption and colour of showIndexingMode() but not its disabled buttons;
// updateButtons() sets those.
void ControlBar::showPlaybackMode()
{
    ui.m_lblTimeText->setText(tr("Time:"));
    ui.m_progressBar->setStyleSheet(progressBarStyle(false));
}

void ControlBar::showIndexingMode()
{
    // Stop stays usable during indexing while the other playback buttons go off; zoom and full
    // screen keep their state.
    ui.m_btnStop->setEnabled(true);
    for (QPushButton* b : {ui.m_btnPlay, ui.m_btnOpen, ui.m_bntDecSpeed, ui.m_btnIncSpeed, ui.m_btnBackword,
                           ui.m_btnForward})
        b->setEnabled(false);
    ui.m_lblTimeText->setText(tr("Now indexing:"));
    ui.m_progressBar->setStyleSheet(progressBarStyle(true));
}

bool ControlBar::event(QEvent* e)
{
    if (e->type() == QEvent::HoverEnter) {
        // The pointer came back within the wait, so the pending fade-out is dropped.
        if (m_hideTimer.isActive())
            m_hideTimer.stop();
        showFading();
    } else if (e->type() == QEvent::HoverLeave) {
        // With no fade running, the bar waits out the hide interval of 4000 ms first. If the
        // pointer leaves in the middle of a fade-in, the bar turns round at once without that
        // wait.
        if (m_fadeTimer == -1)
            m_hideTimer.start();
        else
            hideFading();
    }
    return QWidget::event(e);
}

bool ControlBar::eventFilter(QObject* watched, QEvent* e)
{
    // Returning false lets the event go on to the progress bar; only a left press is used up here.
    if (watched != ui.m_progressBar || e->type() != QEvent::MouseButtonPress)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(e);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int width = ui.m_progressBar->width();
    // Dividing by width - 1 makes the last pixel reach the end. At width 328 and a maximum of 600,
    // x 327 gives 600, x 163 gives 299 after truncation, and x 0 gives 0. The width test avoids a
    // division by zero.
    const double ratio = width > 1 ? mouse->position().x() / (double)(width - 1) : 0.0;
    m_window->seekTo((qint64)(ui.m_progressBar->maximum() * ratio));
    return true;
}

void ControlBar::showFading()
{
    // The direction is set even when a timer is already running, so a fade-out under way turns at
    // its next tick from the opacity it has reached.
    m_fadingIn = true;
    if (m_opacity != 1.0 && m_fadeTimer == -1)
        m_fadeTimer = startTimer(FADE_TICK_MS);
}

void ControlBar::hideFading()
{
    m_fadingIn = false;
    // Comparing with exactly 0.0 works because timerEvent() sets the end values itself instead of
    // leaving a rounding rest. At 0.0 there is nothing left to fade.
    if (m_opacity != 0.0 && m_fadeTimer == -1)
        m_fadeTimer = startTimer(FADE_TICK_MS);
}

void ControlBar::timerEvent(QTimerEvent* e)
{
    // Timers other than the fade timer belong to the base class; the idle value -1 matches no
    // running timer.
    if (e->timerId() != m_fadeTimer)
        return QFrame::timerEvent(e);
    if (m_fadingIn) {
        // The inner division is an integer one: 50000 / 500 = 100, so each tick adds 0.1 and a
        // full fade-in takes about ten ticks. The durations must stay between 1 and 50000, as a
        // larger one gives a step of 0 and the fade would not end.
        m_opacity += (50000 / m_fadeInMs) / 1000.0;
        if (m_opacity >= 1) {
            m_opacity = 1.0;
            killTimer(m_fadeTimer);
            m_fadeTimer = -1;
        }
    } else {
        // 50000 / 2000 = 25 makes the step 0.025, about 40 ticks from full to hidden.
        m_opacity -= (50000 / m_fadeOutMs) / 1000.0;
        if (m_opacity <= 0) {
            m_opacity = 0.0;
            killTimer(m_fadeTimer);
            m_fadeTimer = -1;
        }
    }
    applyOpacity();
}

void ControlBar::applyOpacity()
{
    // Only the proxy's value is held above zero; m_opacity itself still reaches 0.0, which
    // hideFading() relies on to see that the bar is hidden.
    setWindowOpacity(m_opacity);
    // A widget inside a proxy shows no window opacity of its own: the proxy carries it. The scene
    // finds no item that is fully transparent under the pointer, so a bar at 0 would get no hover
    // again: the proxy keeps the least opacity the scene still hits, which paints nothing.
    if (QGraphicsProxyWidget* proxy = graphicsProxyWidget())
        proxy->setOpacity(std::max(m_opacity, HIDDEN_PROXY_OPACITY));
}

void ControlBar::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dark under the light texts and icons, for a contrast of at least 4.5:1 over any picture.
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, QColor(32, 32, 32, 0));
    // At the initial width of 446 the dark part runs from about x 58 to 388, behind the progress
    // bar and the labels below it, and fades out towards both edges. Alpha 215 of 255 lets about
    // 16% of the background through.
    gradient.setColorAt(0.13, QColor(32, 32, 32, 215));
    gradient.setColorAt(0.87, QColor(32, 32, 32, 215));
    gradient.setColorAt(1, QColor(32, 32, 32, 0));
    painter.fillRect(rect(), gradient);
}
