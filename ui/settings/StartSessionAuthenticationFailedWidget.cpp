/*
 * Shows the refused account again so that the user can correct it. The constructor builds the form
 * and fills in the names the controller holds; setMode() then picks the field to mark and the
 * message. The message depends on m_mode, which both setMode() and retranslate() pass through
 * applyModeTexts(), so a language change keeps the right one. OK writes the account to the
 * controller and its configuration store, while closing writes nothing; both then lead to the
 * instant sessions page.
 */
#include "ui/settings/StartSessionAuthenticationFailedWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/AccountInformationWidget.h"
#include "ui/settings/StartSessionPanel.h"

#include "config/TextHelpers.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Serves as the translation context for the fixed texts. applyModeTexts() uses tr(), whose context
// is the class name, so the two must stay the same for all the texts to be found under one
// context.
const char* const FORM = "StartSessionAuthenticationFailedWidget";
const QString RED = QStringLiteral("background-color: red");

// The address goes in after translation, so translators handle only the [url] mark and the
// catalogue never holds an address. A translation has to keep that mark, or the link loses its
// target.
QString linkText(const char* text, const char* path)
{
    QString link = QCoreApplication::translate(FORM, text);
    link.replace(QLatin1String("[url]"), AccountInformationWidget::sitePage(path));
    return link;
}

} // namespace

StartSessionAuthenticationFailedWidget::StartSessionAuthenticationFailedWidget(StartSessionPanel* panel,
                                                                               Dlv* controller, QWidget* parent)
    : StartSessionPageWidget(panel, controller, parent, FORM, 270)
{
    const Qt::Alignment caption = Qt::AlignRight | Qt::AlignVCenter;
    m_lblRow1 = formChild<QLabel>(this, "m_lblRow1", QRect(19, 30, 231, 20));
    m_lblRow2 = formChild<QLabel>(this, "m_lblRow2", QRect(19, 50, 231, 20));
    m_btnForgottenPass = formChild<QPushButton>(this, "m_btnForgottenPass", QRect(10, 72, 230, 23));
    // Stays hidden until setMode() selects the password mode. The constructor does not call
    // setMode(), so a new widget shows the password messages from m_mode's default but has no red
    // field and no button yet.
    m_btnForgottenPass->hide();
    line = formChild<QFrame>(this, "line", QRect(0, 100, 250, 16));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_lblUsername = formLabel(this, "m_lblUsername", QRect(1, 120, 86, 20), caption);
    m_editUsername = formChild<QCustomLineEdit>(this, "m_editUsername", QRect(90, 120, 150, 20));
    m_lblCreateAccount = formChild<QLabel>(this, "m_lblCreateAccount", QRect(90, 140, 160, 16));
    // With this on, QLabel opens the link itself and does not emit linkActivated. The slots
    // connected to that signal are empty, so turning it off would leave the link without effect.
    // The same holds for m_lblForgotPass.
    m_lblCreateAccount->setOpenExternalLinks(true);
    m_lblPassword = formLabel(this, "m_lblPassword", QRect(0, 165, 86, 20), caption);
    m_editPassword = formChild<QCustomLineEdit>(this, "m_editPassword", QRect(90, 165, 150, 20));
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_lblForgotPass = formChild<QLabel>(this, "m_lblForgotPass", QRect(90, 187, 161, 16));
    m_lblForgotPass->setOpenExternalLinks(true);
    m_lblYourName = formLabel(this, "m_lblYourName", QRect(0, 209, 86, 20), caption);
    m_editYourname = formChild<QCustomLineEdit>(this, "m_editYourname", QRect(90, 209, 150, 20));
    m_btnOk = formChild<QPushButton>(this, "m_btnOk", QRect(80, 237, 71, 24));
    // Tab follows creation order by default, which would put m_btnForgottenPass ahead of the
    // fields. This chain runs user name, password, your name, OK and only then that button; each
    // call continues from the widget placed by the one before.
    setTabOrder(m_editUsername, m_editPassword);
    setTabOrder(m_editPassword, m_editYourname);
    setTabOrder(m_editYourname, m_btnOk);
    setTabOrder(m_btnOk, m_btnForgottenPass);

    // Without a controller the name fields start empty and onBtnOk() does nothing. The password
    // field starts empty in either case.
    if (controller) {
        m_editUsername->setText(controller->accountUserName());
        m_editYourname->setText(controller->accountDisplayName());
    }
    m_editPassword->setFocus(Qt::OtherFocusReason);

    connect(m_btnOk, &QPushButton::clicked, this, &StartSessionAuthenticationFailedWidget::onBtnOk);
    connect(m_btnForgottenPass, &QPushButton::clicked, this, &StartSessionAuthenticationFailedWidget::onBtnForgotPassword);
    connect(m_lblCreateAccount, &QLabel::linkActivated, this,
            &StartSessionAuthenticationFailedWidget::showCreateAccountWebPage);
    connect(m_lblForgotPass, &QLabel::linkActivated, this,
            &StartSessionAuthenticationFailedWidget::showRetrievePasswordWebPage);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &StartSessionAuthenticationFailedWidget::onBtnClose);
    // During construction this virtual call runs this class's own version, which needs every label
    // and button created above.
    retranslate();
}

void StartSessionAuthenticationFailedWidget::retranslate()
{
    StartSessionPageWidget::retranslate();
    m_btnForgottenPass->setText(QCoreApplication::translate(FORM, "Click here if you forgot your password."));
    m_lblUsername->setText(QCoreApplication::translate(FORM, "Username"));
    m_lblCreateAccount->setText(linkText("<a href=\"[url]\">Don't have an account?</a>", "/jump/register"));
    m_lblPassword->setText(QCoreApplication::translate(FORM, "Password"));
    m_lblForgotPass->setText(linkText("<a href=\"[url]\">Forgot your password?</a>", "/jump/forgotpassword"));
    m_lblYourName->setText(QCoreApplication::translate(FORM, "Your Name"));
    m_btnOk->setText(QCoreApplication::translate(FORM, "OK"));
    applyModeTexts();
}

// Any value other than USERNAME_MODE is treated as the password mode. m_mode has to be set before
// applyModeTexts(), which reads it instead of taking a parameter.
void StartSessionAuthenticationFailedWidget::setMode(int mode)
{
    m_mode = mode;
    if (mode == USERNAME_MODE) {
        m_editUsername->setStyleSheet(RED);
        m_btnForgottenPass->hide();
    } else {
        m_editPassword->setStyleSheet(RED);
        m_btnForgottenPass->show();
    }
    applyModeTexts();
}

void StartSessionAuthenticationFailedWidget::applyModeTexts()
{
    if (m_mode == USERNAME_MODE) {
        m_lblRow1->setText(tr("The session could not be started."));
        m_lblRow2->setText(tr("This username is incorrect."));
    } else {
        m_lblRow1->setText(tr("This password is incorrect."));
        m_lblRow2->setText(tr("Please check your password."));
    }
}

void StartSessionAuthenticationFailedWidget::onBtnOk()
{
    if (!m_controller)
        return;
    // Only the names are trimmed: blanks around a password are part of it.
    const QString displayName = m_editYourname->text().trimmed();
    const QString user = m_editUsername->text().trimmed();
    // The plain text goes no further than this call; the controller and the store both receive the
    // digest. For example, a user name typed as " anna " is stored as "anna", but a password with
    // the same blanks is digested with them.
    const QString digest = passwordDigest(m_editPassword->text());
    m_controller->setAccountUserName(user);
    m_controller->setAccountPasswordDigest(digest);
    m_controller->setAccountDisplayName(displayName);
    ConfigurationManager& store = m_controller->configurationManager();
    store.setAccountDisplayName(displayName);
    store.setAccountUsername(user);
    store.setAccountPassword(digest);
    // Comes after the three setters so that the profiles are loaded with the account just entered,
    // not the previous one.
    store.loadProfiles();
    m_panel->close();
    m_panel->showPage(START_PAGE_INSTANT_SESSIONS, false);
}

// Leaves for the same page as OK, but what was typed reaches neither the controller nor the store.
void StartSessionAuthenticationFailedWidget::onBtnClose()
{
    m_panel->close();
    m_panel->showPage(START_PAGE_INSTANT_SESSIONS, false);
}

void StartSessionAuthenticationFailedWidget::onBtnForgotPassword()
{
    // Same path as the link under the password field, which retranslate() sets; change both
    // together.
    openUrl(AccountInformationWidget::sitePage("/jump/forgotpassword"));
}

void StartSessionAuthenticationFailedWidget::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main key as Key_Return and the keypad key as Key_Enter, so both are tested. A
    // press arrives here when the focused child has not consumed it, and it is not passed on to
    // the base class once handled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        onBtnOk();
        return;
    }
    StartSessionPageWidget::keyPressEvent(event);
}
