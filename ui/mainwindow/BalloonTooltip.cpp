/*
 * Builds, places and paints a panel widget's speech-bubble help window. showBalloon first asks
 * shouldShow, which reads the settings, then lets the event filter hold the balloon back for a
 * modal dialog, and otherwise calls reposition and shows it. reposition works out position,
 * pointer side and pointer line; from these buildOutline makes the polygon that both updateMask
 * and paintEvent draw, so the window's shape and its picture agree. The settings store is one
 * static pointer shared by the balloons.
 */
#include "ui/mainwindow/BalloonTooltip.h"

#include "config/ConfigurationManager.h"
#include "config/SettingsKeys.h"
#include "ui/mainwindow/BalloonEventFilter.h"
#include "ui/mainwindow/IPanelWidget.h"
#include "ui/mainwindow/MainWindow.h"

#include <QBitmap>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QPushButton>
#include <QScreen>

// Xlib's macros break Qt's names: Xlib comes last.
#include <X11/Xlib.h>

namespace {

ConfigurationManager* s_store = nullptr;

constexpr int WIDTH = 245;
constexpr int RADIUS = 10;

// One quarter of a midpoint circle of radius 10, from the point on the first axis to the one on
// the second; each corner maps it onto its own quadrant.
QList<QPoint> quarterArc()
{
    QList<QPoint> first, second;
    // Each step adds a point to one half of the arc and its mirror image to the other. decision
    // goes -10, -9, -6, -1, 6; reaching 6 lowers r to 9 and decision to -12. The diagonal point
    // (7,7) is added once, so the arc has 8 + 7 = 15 points.
    int r = RADIUS;
    int decision = -RADIUS;
    for (int i = 0; r >= i; ++i) {
        first.append(QPoint(r, i));
        if (r != i)
            second.prepend(QPoint(i, r));
        decision += 2 * i + 1;
        if (decision >= 0) {
            --r;
            decision -= 2 * r;
        }
    }
    return first + second;
}

enum Corner { TOP_LEFT, TOP_RIGHT, BOTTOM_RIGHT, BOTTOM_LEFT };

// The corner's points in clockwise order; below > -1 drops those whose y is that or less.
void appendCorner(QList<QPoint>& outline, Corner corner, int cx, int cy, int below = -1)
{
    static const QList<QPoint> arc = quarterArc();
    // Each mapping keeps the points clockwise on the screen, where y grows downwards: TOP_LEFT
    // around (10,10) runs from (0,10) to (10,0). A reversed corner would make the outline cross
    // itself.
    for (const QPoint& p : arc) {
        QPoint q;
        switch (corner) {
        case TOP_LEFT: q = QPoint(cx - p.x(), cy - p.y()); break;
        case TOP_RIGHT: q = QPoint(cx + p.y(), cy - p.x()); break;
        case BOTTOM_RIGHT: q = QPoint(cx + p.x(), cy + p.y()); break;
        case BOTTOM_LEFT: q = QPoint(cx - p.y(), cy + p.x()); break;
        }
        if (below >= 0 && q.y() <= below)
            continue;
        outline.append(q);
    }
}

// Without a compositing manager a translucent window shows black where it is transparent.
bool compositorRuns()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // By X convention the compositing manager of screen n owns the selection _NET_WM_CM_Sn, so an
    // unowned selection means that none runs.
    QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != None;
}

QRect mainWindowArea(QWidget* fallback)
{
    QScreen* screen = nullptr;
    if (MainWindow* window = MainWindow::instance())
        screen = QGuiApplication::screenAt(window->pos());
    if (!screen && fallback)
        screen = fallback->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

BalloonTooltip::BalloonTooltip(const QString& text, IPanelWidget* owner, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint),
      m_owner(owner),
      m_lblIcon(new QLabel(this)),
      m_lblText(new QLabel(this)),
      m_btnClose(new QPushButton(this)),
      m_chkbShow(new QCheckBox(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(WIDTH);

    m_lblIcon->setObjectName("m_lblIcon");
    m_lblIcon->setPixmap(QPixmap(":/images/decoration/information.png"));
    m_lblIcon->setAlignment(Qt::AlignCenter);

    m_lblText->setObjectName("m_lblText");
    m_lblText->setTextFormat(Qt::RichText);
    m_lblText->setOpenExternalLinks(true);
    m_lblText->setWordWrap(true);
    m_lblText->setFixedWidth(175);
    m_lblText->setText("<font color=\t#606060>" + text + "</font>");

    m_btnClose->setObjectName("m_btnClose");
    m_btnClose->setIcon(QIcon(":/images/decoration/close_balloon.png"));
    m_btnClose->setIconSize(QSize(16, 16));
    m_btnClose->setProperty("class", "closebutton balloon");

    m_chkbShow->setObjectName("m_chkbShow");
    m_chkbShow->setText(tr("Show this balloon help tip."));
    m_chkbShow->setStyleSheet("color: #606060; font-weight: bold;");
    m_chkbShow->setChecked(true);

    // The 18 is 6 pixels above the text, 6 between text and check box and 6 below, matching
    // layoutChildren. Text, label width and style sheet must be set before, as the size hints
    // depend on them.
    m_height = m_chkbShow->sizeHint().height() + m_lblText->sizeHint().height() + 18;
    setFixedHeight(m_height);
    m_pointerLine = m_height - 26;

    // setChecked does not emit clicked, so shouldShow can set the box without this slot writing a
    // setting.
    connect(m_chkbShow, &QCheckBox::clicked, this, &BalloonTooltip::onChkbShowClicked);
    connect(m_btnClose, &QPushButton::clicked, this, &BalloonTooltip::onBtnCloseClicked);
    if (BalloonEventFilter* filter = BalloonEventFilter::instance())
        installEventFilter(filter);
    hide();
}

BalloonTooltip::~BalloonTooltip()
{
    hide();
}

void BalloonTooltip::setSettingsStore(ConfigurationManager* store)
{
    s_store = store;
}

void BalloonTooltip::showBalloon()
{
    if (!shouldShow())
        return;
    // Asked after shouldShow, so that a balloon that is switched off is not kept back for later.
    if (BalloonEventFilter* filter = BalloonEventFilter::instance(); filter && filter->holdBackWhileModal(this))
        return;
    reposition();
    show();
}

bool BalloonTooltip::shouldShow()
{
    if (!m_owner || !s_store)
        return false;
    QString key = m_owner->balloonKey();
    if (key.isEmpty() || !s_store->readBool(SettingsKeys::SHOW_HELP_BALLOONS, true))
        return false;
    bool show = s_store->readBalloonFlag(key, true);
    m_chkbShow->setChecked(show);
    return show;
}

void BalloonTooltip::reposition()
{
    if (!m_owner)
        return;
    QPoint p = m_owner->mapToGlobal(QPoint(0, m_owner->height() / 2));
    // The pointer's tip is at column 244, so it lands two pixels left of the owner's edge.
    int x = p.x() - 246;
    int y = p.y() - (m_height - 26);
    QRect area = mainWindowArea(m_owner);
    m_pointerOnLeft = false;
    int shift = 0;
    if (y < area.top()) {
        shift = area.top() - y;
        y = area.top();
    }
    if (y + m_height - 1 > area.bottom()) {
        shift = area.bottom() - (y + m_height - 1);
        y += shift;
    }
    if (x < area.left()) {
        m_pointerOnLeft = true;
        x = p.x() + m_owner->width();
    }
    m_pointerLine = m_height - 26 - shift;
    buildOutline();
    layoutChildren();
    move(x, y);
    updateMask();
    update();
}

// The body takes columns 0 to 234 with the pointer on the right, or 10 to 244 with it on the left.
// Points run clockwise, and drawPolygon joins the last to the first. bottom is the corner centre,
// so bottom + 10 is the last pixel row.
void BalloonTooltip::buildOutline()
{
    const int e = m_pointerLine;
    const int bottom = m_height - 11;
    m_outline.clear();
    if (!m_pointerOnLeft) {
        appendCorner(m_outline, TOP_LEFT, 10, 10);
        appendCorner(m_outline, TOP_RIGHT, 224, 10);
        m_outline << QPoint(234, e - 10) << QPoint(244, e) << QPoint(234, e);
        // A balloon pushed up from the screen's lower edge can have its pointer line inside this
        // corner. Points down to that line are dropped, or the outline would run back up: with
        // m_height 100 and e 94, only y 95 to 99 stay.
        appendCorner(m_outline, BOTTOM_RIGHT, 224, bottom, e);
        appendCorner(m_outline, BOTTOM_LEFT, 10, bottom);
    } else {
        m_outline << QPoint(0, e) << QPoint(10, e - 10);
        appendCorner(m_outline, TOP_LEFT, 20, 10);
        appendCorner(m_outline, TOP_RIGHT, 234, 10);
        appendCorner(m_outline, BOTTOM_RIGHT, 234, bottom);
        appendCorner(m_outline, BOTTOM_LEFT, 20, bottom, e);
        m_outline << QPoint(10, e);
    }
}

void BalloonTooltip::layoutChildren()
{
    const int c = m_pointerOnLeft ? 37 : 27;
    const int textHeight = m_lblText->sizeHint().height();
    m_lblIcon->setGeometry(c - 21, 6, 22, 22);
    m_lblText->setGeometry(c + 7, 6, m_lblText->width(), textHeight);
    m_btnClose->setGeometry(m_lblText->width() + 40 + (m_pointerOnLeft ? 10 : 0), 3, 16, 16);
    m_chkbShow->setGeometry(QRect(QPoint(c + 7, textHeight + 12), m_chkbShow->sizeHint()));
}

void BalloonTooltip::updateMask()
{
    // A compositor may have started or ended since the last placement, so the mask is cleared or
    // rebuilt each time.
    if (compositorRuns()) {
        clearMask();
        return;
    }
    QPolygon polygon(m_outline);
    QRect bounds = polygon.boundingRect();
    QPixmap shape(bounds.right() + 1, bounds.bottom() + 1);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawPolygon(polygon);
    painter.end();
    setMask(shape.mask());
}

void BalloonTooltip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(0.6, QColor(225, 225, 225));
    gradient.setColorAt(1, Qt::white);
    painter.setBrush(gradient);
    painter.setPen(QColor(110, 143, 174));
    painter.drawPolygon(QPolygon(m_outline), Qt::OddEvenFill);
}

void BalloonTooltip::onChkbShowClicked(bool checked)
{
    if (checked)
        return;
    // shouldShow reads this same flag, so later offers of the balloon stop there.
    if (m_owner && s_store)
        s_store->writeBalloonFlag(m_owner->balloonKey(), false);
    hide();
}

// Writes no setting, so the next showBalloon can bring the balloon back.
void BalloonTooltip::onBtnCloseClicked()
{
    hide();
}
