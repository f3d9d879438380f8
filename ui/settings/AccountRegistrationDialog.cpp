/*
 * Builds a fixed-size form, checks its fields from top to bottom and turns them into a
 * registration request for the communication thread. Pressing OK closes the form once the request
 * is handed over, so the outcome normally arrives while it is hidden: success and failure are told
 * in message boxes, and only an address already in use brings the form back. m_email carries the
 * address from the request to the reply, where it becomes the account's user name.
 */
#include "ui/settings/AccountRegistrationDialog.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/FormChild.h"

#include "base/String.h"
#include "base/XMLItem.h"
#include "config/CommThread.h"
#include "config/ConfigurationManager.h"
#include "config/TextHelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The context is given by name, so the form's fixed texts are looked up under
// "AccountRegistrationDialogClass", while the messages that go through tr() are looked up under
// the class's own name.
QString formText(const char* text)
{
    return QCoreApplication::translate("AccountRegistrationDialogClass", text);
}

// Right-aligned in x 0 to 105, so the text ends 5 pixels before the input fields, which start at
// 110.
QLabel* fieldLabel(QWidget* parent, const char* name, int y)
{
    return formLabel(parent, name, QRect(0, y, 105, 16), Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace

AccountRegistrationDialog::AccountRegistrationDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AccountRegistrationDialogClass"));
    setFixedSize(283, 300);
    m_lblQuestion = formChild<QLabel>(this, "m_lblQuestion", QRect(10, 10, 261, 16));
    m_lblFree = formChild<QLabel>(this, "m_lblFree", QRect(10, 36, 261, 16));
    m_lblInfo = formChild<QLabel>(this, "m_lblInfo", QRect(10, 60, 261, 50));
    m_lblInfo->setWordWrap(true);
    m_lblFirstName = fieldLabel(this, "m_lblFirstName", 130);
    m_lineFirstName = formChild<QLineEdit>(this, "m_lineFirstName", QRect(110, 128, 161, 20));
    m_lblLastName = fieldLabel(this, "m_lblLastName", 157);
    m_lineLastName = formChild<QLineEdit>(this, "m_lineLastName", QRect(110, 155, 161, 20));
    m_lblEmail = fieldLabel(this, "m_lblEmail", 184);
    m_lineEmail = formChild<QLineEdit>(this, "m_lineEmail", QRect(110, 182, 161, 20));
    m_lblPassword = fieldLabel(this, "m_lblPassword", 210);
    m_linePassword = formChild<QLineEdit>(this, "m_linePassword", QRect(110, 210, 161, 20));
    m_linePassword->setEchoMode(QLineEdit::Password);
    m_lblErrorMsg = formLabel(this, "m_lblErrorMsg", QRect(7, 240, 270, 20), Qt::AlignCenter);
    // Messages are shown literally; with automatic detection, text that looks like markup would be
    // rendered as rich text.
    m_lblErrorMsg->setTextFormat(Qt::PlainText);
    m_lblErrorMsg->setStyleSheet(QStringLiteral("color: #ff0000;"));
    m_lblErrorMsg->hide();
    m_btnOk = formChild<QPushButton>(this, "m_btnOk", QRect(100, 270, 75, 23));
    // Each call places its second widget directly after its first, so the chain has to be built in
    // this order, from the first name down to the button.
    setTabOrder(m_lineFirstName, m_lineLastName);
    setTabOrder(m_lineLastName, m_lineEmail);
    setTabOrder(m_lineEmail, m_linePassword);
    setTabOrder(m_linePassword, m_btnOk);
    setModal(false);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The controls have no texts until this call; a later language change runs the same method.
    retranslate();
    connect(m_btnOk, &QPushButton::clicked, this, &AccountRegistrationDialog::onBtnOkClicked);
}

void AccountRegistrationDialog::retranslate()
{
    m_lblQuestion->setText(formText("Do you want to get your own account?"));
    Dlv::setBoldLabelText(m_lblFree, formText("It's free!"));
    m_lblInfo->setText(formText("Just enter your name and email address and then "
                                "hit the OK button, and we will "
                                "create a free account for you right away. We "
                                "will send you an email with your "
                                "account details."));
    m_lblFirstName->setText(formText("First Name"));
    m_lblLastName->setText(formText("Last Name"));
    m_lblEmail->setText(formText("Email Address"));
    m_lblPassword->setText(formText("Password"));
    m_lblErrorMsg->setText(formText("Error message"));
    m_btnOk->setText(formText("OK"));
    setWindowTitle(Dlv::productName());
}

// The same dialog object serves every opening, so what was typed last time, the password included,
// is cleared here. raise and activateWindow matter when the non-modal dialog is already open
// behind another window.
void AccountRegistrationDialog::showDialog()
{
    setWindowTitle(Dlv::productName());
    m_lineFirstName->clear();
    m_lineLastName->clear();
    m_lineEmail->clear();
    m_linePassword->clear();
    m_lblErrorMsg->hide();
    setFocus();
    m_lineFirstName->setFocus();
    show();
    raise();
    activateWindow();
}

bool AccountRegistrationDialog::isValidEmail(const QString& text)
{
    const int at = text.indexOf(QLatin1Char('@'));
    // Covers both a missing sign (-1) and one in first place (0).
    if (at <= 0)
        return false;
    const QString domain = text.mid(at + 1);
    // For "a@b@c" the domain is "b@c", and its second sign fails it; "a@b" fails for want of a
    // full stop.
    return !domain.contains(QLatin1Char('@')) && domain.contains(QLatin1Char('.'));
}

QString AccountRegistrationDialog::languageCode(const QString& localeName)
{
    const int underscore = localeName.indexOf(QLatin1Char('_'));
    return underscore < 0 ? localeName : localeName.left(underscore);
}

void AccountRegistrationDialog::showError(const QString& message, QLineEdit* field)
{
    m_lblErrorMsg->setText(message);
    m_lblErrorMsg->show();
    field->setFocus();
}

// Stops at the first field that fails, so one message shows at a time and the focus goes to the
// field it is about. Nothing is sent and m_email keeps its old value until all checks have passed.
void AccountRegistrationDialog::onBtnOkClicked()
{
    m_lblErrorMsg->hide();
    // Taken as they stand: names of blanks are names.
    const QString first = m_lineFirstName->text();
    const QString last = m_lineLastName->text();
    const QString email = m_lineEmail->text();
    const QString password = m_linePassword->text();
    if (first.isEmpty())
        return showError(tr("Please enter your first name."), m_lineFirstName);
    if (last.isEmpty())
        return showError(tr("Please enter your last name."), m_lineLastName);
    if (email.isEmpty())
        return showError(tr("Please enter your email address."), m_lineEmail);
    if (!isValidEmail(email))
        return showError(tr("Please provide a valid email address."), m_lineEmail);
    if (password.isEmpty())
        return showError(tr("Please enter a password."), m_linePassword);

    // Only the copy kept for the reply is lower-cased; the request below carries the address as it
    // was typed.
    m_email = email.toLower();
    RegistrationData data;
    data.firstName = toHexUnicode(first);
    data.lastName = toHexUnicode(last);
    data.email = toHexUnicode(email);
    data.password = toHexUnicode(password);
    // This is the language of the system's locale, not the one chosen in the program.
    data.language = toCString(languageCode(QLocale::system().name()));
    if (Dlv* controller = Dlv::instance())
        controller->commThread().registerAccount(data);
    // Hides the dialog but leaves its fields filled, so showAgain can offer the same entries for
    // correction.
    accept();
}

// Handles the answer to the last request, since the account name is taken from m_email and not
// from the reply. Status 1 means created, 2 means the address is taken, and any other number
// counts as a failure, as does an empty status.
void AccountRegistrationDialog::onRegistrationReply(const XMLItem& reply)
{
    const String& status = reply.child("status").text;
    if (status.isEmpty()) {
        showFailureBox();
        reject();
        return;
    }
    switch (status.toInt()) {
    case 1: {
        // Without a password the service made an account this client could never
        // log in to.
        const String& password = reply.child("password").text;
        if (reply.findChild("password") < 0 || password.isEmpty()) {
            showFailureBox();
            reject();
            return;
        }
        // The box runs its own event loop until it is dismissed, so the new account is stored and
        // put to use only after the user has closed it. The controller is looked up after that
        // wait.
        showBox(tr("We have created a [appname] account for you.\nPlease check "
                   "your email.")
                    .replace(QLatin1String("[appname]"), Dlv::productName()));
        const QString digest = passwordDigest(QString::fromUtf8(password.c_str()));
        Dlv* controller = Dlv::instance();
        if (!controller)
            return;
        ConfigurationManager& store = controller->configurationManager();
        store.setAccountUsername(m_email);
        store.setAccountPassword(digest);
        // The profile request names the running account, so it has to be this one
        // too.
        controller->setAccountUserName(m_email);
        controller->setAccountPasswordDigest(digest);
        store.loadProfiles();
        return;
    }
    case 2:
        // The form is normally hidden at this point; the label is made ready first and appears
        // together with it, because showAgain leaves the error label alone.
        m_lblErrorMsg->setText(tr("The specified email address is already in use."));
        m_lblErrorMsg->show();
        showAgain();
        return;
    default:
        showFailureBox();
        // Closes the form if it was opened again since the request; after a plain OK it is hidden
        // already.
        reject();
        return;
    }
}

// Leaves the form as it is, whereas a failure reported in a reply also closes it.
void AccountRegistrationDialog::onRegistrationFailed()
{
    showFailureBox();
}

// Unlike showDialog, this keeps the entries and the error message, and puts the focus in the
// address, the field to be corrected.
void AccountRegistrationDialog::showAgain()
{
    setFocus();
    m_lineEmail->setFocus();
    show();
    raise();
    activateWindow();
}

// Blocks its caller until the user dismisses the box. The box has no parent, so it does not depend
// on the dialog being visible.
void AccountRegistrationDialog::showBox(const QString& text)
{
    QMessageBox box(QMessageBox::Information, Dlv::productName(), text, QMessageBox::Ok);
    box.exec();
}

void AccountRegistrationDialog::showFailureBox()
{
    showBox(tr("Failed to create new account."));
}

// The event is ignored and the dialog hidden directly, so neither accepted nor rejected is
// emitted.
void AccountRegistrationDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void AccountRegistrationDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}
