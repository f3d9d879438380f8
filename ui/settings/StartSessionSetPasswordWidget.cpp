/*
 * Collects a session password and passes it to the controller's startSession(), together with the
 * preferred session key if that is switched on and the account's display name. The button and the
 * keyboard both end in onBtnOk(), while closing only returns to the start page.
 */
#include "ui/settings/StartSessionSetPasswordWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/StartSessionPanel.h"

#include "config/SettingsKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using namespace SettingsKeys;

StartSessionSetPasswordWidget::StartSessionSetPasswordWidget(StartSessionPanel* panel, Dlv* controller,
                                                             QWidget* parent)
    : StartSessionPageWidget(panel, controller, parent, "StartSessionSetPasswordWidget", 110)
{
    m_lblPassword = formChild<QLabel>(this, "m_lblPassword", QRect(10, 30, 240, 16));
    m_editPassword = formChild<QCustomLineEdit>(this, "m_editPassword", QRect(10, 50, 230, 20));
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_btnOk = formChild<QPushButton>(this, "m_btnOk", QRect(170, 80, 71, 24));
    connect(m_btnOk, &QPushButton::clicked, this, &StartSessionSetPasswordWidget::onBtnOk);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &StartSessionSetPasswordWidget::onBtnClose);
    // Comes last because it writes to the label and the button made above.
    retranslate();
}

void StartSessionSetPasswordWidget::retranslate()
{
    StartSessionPageWidget::retranslate();
    m_lblPassword->setText(QCoreApplication::translate("StartSessionSetPasswordWidget", "Set Session Password"));
    m_btnOk->setText(QCoreApplication::translate("StartSessionSetPasswordWidget", "OK"));
}

void StartSessionSetPasswordWidget::onBtnOk()
{
    if (!m_controller)
        return;
    ConfigurationManager& store = m_controller->configurationManager();
    // Stays empty unless the setting for a preferred key is on; a stored key alone is not enough.
    QString key;
    if (store.readBool(USE_PREFERRED_SESSION_KEY, false))
        key = store.readString(PREFERRED_SESSION_KEY, QString());
    // Copied before clear(), which would otherwise empty the text that startSession() needs.
    const QString password = m_editPassword->text();
    m_editPassword->clear();
    m_controller->startSession(key, password, m_controller->accountDisplayName(), false);
}

void StartSessionSetPasswordWidget::onBtnClose()
{
    m_panel->showPage(START_PAGE_INSTANT_SESSIONS, true);
}

void StartSessionSetPasswordWidget::showEvent(QShowEvent* event)
{
    StartSessionPageWidget::showEvent(event);
    m_editPassword->setFocus(Qt::OtherFocusReason);
    // Closing the page leaves typed text in the field. Selecting it at the next show lets new
    // typing replace it.
    m_editPassword->selectAll();
}

void StartSessionSetPasswordWidget::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both are tested. The
    // handled key is not passed on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        onBtnOk();
        return;
    }
    StartSessionPageWidget::keyPressEvent(event);
}
