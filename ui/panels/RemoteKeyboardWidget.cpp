/*
 * Shows three key buttons and passes the position of the pressed one to the controller. The
 * platform code is the shared state: updateLabels() stores it and sets the buttons' texts and
 * enabled state by it, and balloon() asks it whether there is a hint to show. retranslateUi()
 * writes texts without regard to the platform, so changeEvent() has to run updateLabels() after
 * it.
 */
#include "ui/panels/RemoteKeyboardWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/panels/RemoteKeyboardPanel.h"

#include "config/SettingsKeys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int FORM_HEIGHT = 60;
constexpr int TITLE_HEIGHT = 23;

// Qt looks translations up by context, and the form's texts have their own, separate from the one
// balloonText() uses.
QString formText(const char* text)
{
    return QCoreApplication::translate("RemoteKeyboardWndClass", text);
}

// A label's position in the row is the key code its button sends, so reordering labels would make
// a button send another combination than it names.
struct PlatformLabels {
    const char* code;
    const char* labels[3];
};

const PlatformLabels kLabels[] = {
    {"w", {"Ctrl+Alt+Del", "Alt+Esc", "Win+E"}},
    {"m", {"Cmd+Q", "Cmd+Tab", "Cmd+N"}},
    {"l", {"n/a", "n/a", "n/a"}},
};

} // namespace

RemoteKeyboardWidget::RemoteKeyboardWidget(RemoteKeyboardPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel)
{
    setObjectName("RemoteKeyboardWndClass");
    setFixedSize(250, FORM_HEIGHT);
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, TITLE_HEIGHT));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_btnCtrlAltDel = formChild<QPushButton>(this, "m_btnCtrlAltDel", QRect(2, 27, 101, 23));
    m_btnAltEsc = formChild<QPushButton>(this, "m_btnAltEsc", QRect(105, 27, 70, 23));
    m_btnWinE = formChild<QPushButton>(this, "m_btnWinE", QRect(177, 27, 70, 23));
    m_lblImgPresenter = formChild<QLabel>(this, "m_lblImgPresenter", QRect(20, 27, 31, 21));
    m_lblImgRemoteCtrl = formChild<QLabel>(this, "m_lblImgRemoteCtrl", QRect(20, 70, 31, 21));

    panel->setTitleBar(m_frTitle);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &RemoteKeyboardWidget::onBtnClose);
    connect(m_btnCtrlAltDel, &QPushButton::clicked, this, &RemoteKeyboardWidget::onBtnCtrlAltDel);
    connect(m_btnAltEsc, &QPushButton::clicked, this, &RemoteKeyboardWidget::onBtnAltEsc);
    connect(m_btnWinE, &QPushButton::clicked, this, &RemoteKeyboardWidget::onBtnWinE);
    setExpandedHeight(FORM_HEIGHT);
    setTitleHeight(TITLE_HEIGHT);
    setBalloon(new BalloonTooltip(balloonText(), this, this));
    retranslateUi();
}

QString RemoteKeyboardWidget::balloonKey() const
{
    return SettingsKeys::SHOW_REMOTE_KEYBOARD;
}

QString RemoteKeyboardWidget::balloonText() const
{
    return QCoreApplication::translate("RemoteKeyboardWidget",
                                       "You are remotely controlling a Linux computer. The remote keyboard "
                                       "combinations are not yet supported for Linux.[newline][newline]")
        .replace("[newline]", "<br/>");
}

// The tooltip exists from construction on and is only withheld here. The platform starts as "w",
// so there is none until updateLabels("l").
BalloonTooltip* RemoteKeyboardWidget::balloon() const
{
    return m_platform == "l" ? IPanelWidget::balloon() : nullptr;
}

// Code 4, Alt+F4, can be sent but has no button, so it gives null here like any other code outside
// 0 to 2.
QPushButton* RemoteKeyboardWidget::button(int code) const
{
    switch (code) {
    case 0:
        return m_btnCtrlAltDel;
    case 1:
        return m_btnAltEsc;
    case 2:
        return m_btnWinE;
    default:
        return nullptr;
    }
}

void RemoteKeyboardWidget::sendKeyCombination(int code)
{
    // Without a controller the press is dropped silently.
    if (Dlv* controller = Dlv::instance())
        controller->sendRemoteKey(code);
}

void RemoteKeyboardWidget::updateLabels(const QString& platform)
{
    // Stored even when unknown, because changeEvent() passes it in again later.
    m_platform = platform;
    const PlatformLabels* known = nullptr;
    for (const PlatformLabels& row : kLabels)
        if (platform == row.code)
            known = &row;
    // "m" is known and gives Cmd+Q, Cmd+Tab and Cmd+N, enabled. "l" is known too, so its "n/a"
    // labels are set, but the buttons are disabled. An unknown code leaves no row: the texts stay
    // and the buttons are disabled.
    const bool enabled = known && platform != "l";
    for (int code = 0; code < 3; ++code) {
        if (known)
            button(code)->setText(known->labels[code]);
        button(code)->setEnabled(enabled);
    }
}

void RemoteKeyboardWidget::onBtnClose()
{
    m_panel->close();
}

void RemoteKeyboardWidget::retranslateUi()
{
    m_frTitle->titleLabel()->setText(formText("Remote Keyboard Combinations"));
    m_btnCtrlAltDel->setText(formText("Ctrl+Shift+Esc"));
    m_btnAltEsc->setText(formText("Alt+Esc"));
    m_btnWinE->setText(formText("Win+E"));
}

// Runs for every kind of change event, not only for a new language. updateLabels() changes only
// the child buttons, which get their own change events, so it does not lead back here.
void RemoteKeyboardWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    IPanelWidget::changeEvent(event);
    // The form's texts are the Windows names; the presenter's platform decides what shows.
    updateLabels(m_platform);
}
