/*
 * Collects a session ID and a name, checks them and hands them to the controller together with the
 * session password it holds. A full ID moves the focus on to the name field, where an event filter
 * drops surplus digits. A failure comes back through showError(), which grows the form by 40
 * pixels and tells the main window, so the layout can follow. The stored error is used up by one
 * layout pass, so the next show returns the form to its short height.
 */
#include "ui/panels/JoinSessionWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/DisplayNameLineEdit.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/SessionIdLineEdit.h"
#include "ui/panels/JoinSessionPanel.h"

#include "config/SettingsKeys.h"
#include "config/TextHelpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

JoinSessionWidget::JoinSessionWidget(JoinSessionPanel* panel, QWidget* parent) : IPanelWidget(parent), m_panel(panel)
{
    setObjectName(QStringLiteral("JoinSessionWidget"));
    resize(250, HEIGHT_WITH_ERROR);
    setMinimumHeight(200);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_lblSessionId = formLabel(this, "m_lblSessionId", QRect(10, 32, 150, 16), left);
    m_editSessionId = formChild<SessionIdLineEdit>(this, "m_editSessionId", QRect(10, 51, 100, 20));
    m_lblYourName = formLabel(this, "m_lblYourName", QRect(10, 82, 170, 16), left);
    m_editYourName = formChild<DisplayNameLineEdit>(this, "m_editYourName", QRect(10, 101, 171, 20));
    m_editYourName->setMaxLength(25);
    m_btnJoinSession = formChild<QPushButton>(this, "m_btnJoinSession", QRect(10, 138, 120, 25));
    m_btnJoinSession->setDefault(true);
    m_lblErrorMessage = formLabel(this, "m_lblErrorMessage", QRect(0, 170, 250, 37), Qt::AlignCenter);
    m_lblErrorMessage->setWordWrap(true);
    m_lblErrorMessage->setStyleSheet(QStringLiteral("color: red;"));
    setTabOrder(m_editSessionId, m_editYourName);
    setTabOrder(m_editYourName, m_btnJoinSession);

    setTitleHeight(m_frTitle->height());
    setExpandedHeight(HEIGHT_WITHOUT_ERROR);
    // Replaces the resize and the minimum height above: the form starts without an error, and from
    // here on its height changes only through updateErrorArea().
    setFixedSize(250, HEIGHT_WITHOUT_ERROR);
    setBalloon(new BalloonTooltip(balloonText(), this, this));
    m_lblErrorMessage->hide();
    // The profiles may have been loaded before this form was made; enableJoin() could then only
    // leave its flag in the panel.
    m_btnJoinSession->setEnabled(panel->isJoinEnabled());
    retranslate();

    // Lets eventFilter() see the name field's keys before the field does.
    m_editYourName->installEventFilter(this);
    connect(m_btnJoinSession, &QPushButton::clicked, this, &JoinSessionWidget::onBtnJoinMeeting);
    // textEdited fires on user edits only, so an ID set by code with setText() does not move the
    // focus.
    connect(m_editSessionId, &QLineEdit::textEdited, this, &JoinSessionWidget::onSessionKeyChanged);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &JoinSessionWidget::onBtnClose);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);
}

QString JoinSessionWidget::balloonKey() const
{
    return SettingsKeys::SHOW_JOIN_SESSION;
}

QString JoinSessionWidget::balloonText() const
{
    return tr("To join a session, ask the organizer for the 9-digit session ID and enter it here.");
}

void JoinSessionWidget::retranslate()
{
    m_lblSessionId->setText(tr("Session ID"));
    m_lblYourName->setText(tr("Your Name"));
    m_btnJoinSession->setText(tr("Join Session"));
    m_lblErrorMessage->setText(tr("Session has been locked."));
    m_frTitle->titleLabel()->setText(m_panel->title());
    // Reads back the plain texts set above, so it must come after them.
    Dlv::setBoldLabelText(m_lblSessionId, m_lblSessionId->text());
    Dlv::setBoldLabelText(m_lblYourName, m_lblYourName->text());
}

void JoinSessionWidget::showError(int code, const QString& text)
{
    // Call this with the form already shown: the code is spent at once by updateErrorArea(), and a
    // later showEvent() runs that again with code 0, which hides the message.
    m_errorCode = code;
    m_errorText = text;
    updateErrorArea();
}

void JoinSessionWidget::updateErrorArea()
{
    // Taken before setExpandedHeight() overwrites it, as the main window needs both heights. With
    // code 1 on a short form it reports 170 to 210; the next pass, with the code back at 0,
    // reports 210 to 170.
    const int oldHeight = expandedHeight();
    m_fullHeight = m_errorCode != 0 ? HEIGHT_WITH_ERROR : HEIGHT_WITHOUT_ERROR;
    setExpandedHeight(m_fullHeight);
    setFixedHeight(m_fullHeight);
    // A hidden form only stores its new height; there is no visible layout to adjust.
    if (isVisible())
        if (MainWindow* window = MainWindow::instance())
            window->panelHeightChanged(m_panel, oldHeight, m_fullHeight);
    // Has to run before the two resets below, since it reads m_errorText.
    showErrorLabel(m_errorCode != 0);
    m_errorText.clear();
    m_errorCode = 0;
}

void JoinSessionWidget::showErrorLabel(bool show)
{
    // The reasons come from the server, too: plain text.
    m_lblErrorMessage->setTextFormat(Qt::PlainText);
    m_lblErrorMessage->setText(m_errorText);
    m_lblErrorMessage->setVisible(show);
}

void JoinSessionWidget::onBtnJoinMeeting()
{
    // Hides the old message at once but leaves the height alone; a form at 210 stays so until the
    // next updateErrorArea().
    m_lblErrorMessage->hide();
    bool ok = false;
    // The ID is checked first, and a failure ends the attempt before the name is touched.
    SessionIdLineEdit::validate(m_editSessionId, this, ok);
    if (!ok)
        return;
    // A name of blanks would pass the check and reach the server empty.
    m_editYourName->setText(m_editYourName->text().trimmed());
    DisplayNameLineEdit::validate(m_editYourName, this, ok);
    if (!ok)
        return;
    if (Dlv* controller = Dlv::instance())
        controller->joinSession(m_editSessionId->text(), controller->sessionPassword(), m_editYourName->text());
}

void JoinSessionWidget::onSessionKeyChanged(QString text)
{
    // The 11th character completes the ID; at 10 nothing happens yet.
    if (text.size() > 10) {
        m_editYourName->setFocus(Qt::OtherFocusReason);
        // Puts the cursor behind the prefilled name, so that typing adds to it.
        m_editYourName->setCursorPosition(m_editYourName->text().size());
        m_idTypedOn = true;
    }
}

bool JoinSessionWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Example: after the ID is complete, a typed 5 is swallowed here. A letter then clears the
    // flag and reaches the field, and a 5 after it is ordinary input.
    if (watched == m_editYourName && m_idTypedOn) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shortcuts such as Ctrl+1 are let through and end the dropping. The keypad modifier
            // is not in the mask, so keypad digits are dropped like the others.
            const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            if (!command && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
                return true;
            m_idTypedOn = false;
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusOut) {
            m_idTypedOn = false;
        }
    }
    return IPanelWidget::eventFilter(watched, event);
}

void JoinSessionWidget::onBtnClose()
{
    m_panel->close();
    m_errorCode = 0;
}

void JoinSessionWidget::keyPressEvent(QKeyEvent* event)
{
    // Without the isEnabled() check, Return could start a join while the button is still disabled
    // for lack of profiles.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_btnJoinSession->isEnabled()) {
        onBtnJoinMeeting();
        return;
    }
    IPanelWidget::keyPressEvent(event);
}

void JoinSessionWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    m_editSessionId->setCursor(Qt::IBeamCursor);
    m_editSessionId->setCursorPosition(0);
    m_editSessionId->setFocus(Qt::OtherFocusReason);
    Dlv* controller = Dlv::instance();
    const QString name = controller ? controller->screenName() : QString();
    // Refilled on each show, so a name typed earlier gives way to the controller's screen name or,
    // if that is empty, to the login name.
    m_editYourName->setText(name.isEmpty() ? loginUserName() : name);
    updateErrorArea();
    m_editSessionId->setFocus(Qt::OtherFocusReason);
    m_panel->setTitleBar(m_frTitle);
}

void JoinSessionWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The tooltip got its text when it was constructed, so a new language needs a new one; the
        // old one is deleted before its pointer is replaced.
        delete balloon();
        setBalloon(new BalloonTooltip(balloonText(), this, this));
    }
    IPanelWidget::changeEvent(event);
}
