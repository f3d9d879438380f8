/*
 * Lays a roll and a close button over a label that serves as a panel's title. Clicks only emit
 * signals; the panel does the rolling and then sets the button's state through setRollChecked.
 */
#include "ui/mainwindow/PanelTitle.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

constexpr int BUTTON_SIZE = 21;

QPushButton* titleButton(QWidget* parent, const char* styleClass)
{
    auto* button = new QPushButton(parent);
    button->setProperty("class", QString::fromLatin1(styleClass));
    button->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
    button->setIconSize(QSize(10, 10));
    return button;
}

}  // namespace

PanelTitle::PanelTitle(QWidget* parent)
    : QFrame(parent),
      m_label(new QLabel(this)),
      m_rollButton(titleButton(this, "hide button")),
      m_closeButton(titleButton(this, "close button"))
{
    m_label->setProperty("class", QStringLiteral("title label"));
    m_label->installEventFilter(this);
    m_rollButton->setCheckable(true);
    m_rollButton->setChecked(true);
    // The label shares the bar with the buttons, which must lie above it to be seen and clicked.
    m_rollButton->raise();
    m_closeButton->raise();
    connect(m_rollButton, &QPushButton::clicked, this, &PanelTitle::btnRollPanel);
    connect(m_closeButton, &QPushButton::clicked, this, &PanelTitle::btnClosePanel);
}

PanelTitle::~PanelTitle()
{
    delete m_label;
    delete m_rollButton;
    delete m_closeButton;
}

void PanelTitle::setRollChecked(bool checked)
{
    // Emits no clicked signal, so the panel can call this while rolling without starting another
    // roll. It also corrects the button after a press on the label, which does not toggle it.
    m_rollButton->setChecked(checked);
}

void PanelTitle::layoutButtons()
{
    m_label->setGeometry(geometry());
    int y = (height() - BUTTON_SIZE) / 2;
    // The text's own direction decides, not the application's. In a bar 250 wide, close goes to x
    // 230 and roll to 210; for right-to-left text they go to 1 and 21.
    if (m_label->text().isRightToLeft()) {
        m_closeButton->move(1, y);
        m_rollButton->move(21, y);
    } else {
        m_closeButton->move(width() - 20, y);
        m_rollButton->move(width() - 40, y);
    }
}

bool PanelTitle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label) {
        // A left press anywhere on the title works like the roll button.
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            emit btnRollPanel();
        else if (event->type() == QEvent::LanguageChange)
            layoutButtons();
    }
    return QFrame::eventFilter(watched, event);
}

void PanelTitle::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // The layout needs the bar's actual size, so it waits for a show; clearing the flag spares
    // later shows the work.
    if (m_layoutPending) {
        m_layoutPending = false;
        layoutButtons();
    }
}
