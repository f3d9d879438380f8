/*
 * Edits the web-service account and runs a login in two stages. saveAndClose makes the typed
 * account the controller's running one, keeps it in m_login beside the account before it, and
 * starts loading profiles. The outcome arrives as acceptLogin, which writes the settings, or as
 * refuseLogin, which puts the earlier account back; m_loginPending marks the time between and
 * makes a repeated outcome do nothing. After a refusal, the name and the error flag wait for the
 * next showEvent, which otherwise refills the fields from the controller. The password field shows
 * a placeholder for a known digest.
 */
#include "ui/settings/AccountInformationWidget.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/BalloonTooltip.h"
#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/settings/AccountInformationPanel.h"

#include "config/SettingsKeys.h"
#include "config/TextHelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace SettingsKeys;

// Line breaks are not typed into a one-line field, so this text can be told apart from a password
// the user entered. It stands for a digest that is known but cannot be turned back into text.
const QString AccountInformationWidget::PASSWORD_PLACEHOLDER = QStringLiteral("\n\n\n\n\n\n\n\n");

namespace {

const int DISPLAY_NAME_LENGTH = 25;

QString formText(const char* text)
{
    return QCoreApplication::translate("AccountInformationWidget", text);
}

QCustomLineEdit* makeEdit(QWidget* parent, const char* name, const QRect& geometry)
{
    return formChild<QCustomLineEdit>(parent, name, geometry);
}

} // namespace

AccountInformationWidget::AccountInformationWidget(AccountInformationPanel* panel, QWidget* parent)
    : IPanelWidget(parent), m_panel(panel)
{
    setObjectName(QStringLiteral("AccountInformationWidget"));
    setFixedSize(250, 314);
    const Qt::Alignment caption = Qt::AlignLeft | Qt::AlignVCenter;
    m_frTitle = formChild<PanelTitle>(this, "m_frTitle", QRect(0, 0, 250, 23));
    m_frTitle->setFrameShape(QFrame::StyledPanel);
    m_frTitle->setFrameShadow(QFrame::Raised);
    m_lblUsername = formLabel(this, "m_lblUsername", QRect(10, 30, 230, 21), caption);
    m_Username = makeEdit(this, "m_Username", QRect(10, 53, 231, 20));
    m_lblCreateAccount = formLabel(this, "m_lblCreateAccount", QRect(10, 75, 231, 21), Qt::AlignRight | Qt::AlignTop);
    m_lblCreateAccount->setWordWrap(true);
    m_lblPassword = formLabel(this, "m_lblPassword", QRect(10, 97, 231, 21), caption);
    m_Password = makeEdit(this, "m_Password", QRect(10, 120, 231, 20));
    m_lblForgotPassword =
        formLabel(this, "m_lblForgotPassword", QRect(10, 142, 231, 21), Qt::AlignRight | Qt::AlignTop);
    m_lblYourName = formLabel(this, "m_lblYourName", QRect(10, 164, 150, 21), caption);
    m_DisplayName = makeEdit(this, "m_DisplayName", QRect(10, 187, 151, 20));
    QFont small = m_DisplayName->font();
    small.setPointSize(8);
    m_DisplayName->setFont(small);
    m_SaveUsernameAndPassword = formChild<QCheckBox>(this, "m_SaveUsernameAndPassword", QRect(10, 210, 241, 41));
    m_SaveUsernameAndPassword->setChecked(true);
    m_OK = formChild<QPushButton>(this, "m_OK", QRect(10, 250, 81, 25));
    m_OK->setDefault(true);
    m_lblErrorMessage = formLabel(this, "m_lblErrorMessage", QRect(10, 278, 230, 31), caption);
    m_lblErrorMessage->setStyleSheet(QStringLiteral("color: red"));
    m_lblErrorMessage->setFrameShape(QFrame::NoFrame);
    m_lblErrorMessage->setAutoFillBackground(false);
    m_lblErrorMessage->setWordWrap(true);
    m_lblErrorMessage->hide();
    // The links go to the one opener of panel links (xdg-open), not to Qt's own guess of a browser.
    m_lblCreateAccount->setOpenExternalLinks(false);
    m_lblForgotPassword->setOpenExternalLinks(false);
    m_lblCreateAccount->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    m_lblForgotPassword->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setTabOrder(m_Username, m_Password);
    setTabOrder(m_Password, m_DisplayName);
    setTabOrder(m_DisplayName, m_SaveUsernameAndPassword);
    setTabOrder(m_SaveUsernameAndPassword, m_OK);
    // The panel must not be null: it is used here without a test, and again on closing.
    panel->setTitleBar(m_frTitle);

    // The fields are filled before the signals are connected, so this does not count as typing.
    loadFields(true);
    m_Password->setEchoMode(QLineEdit::Password);
    m_DisplayName->setMaxLength(DISPLAY_NAME_LENGTH);

    connect(m_Password, &QLineEdit::textChanged, this, &AccountInformationWidget::onPasswordChanged);
    connect(m_Username, &QLineEdit::textChanged, this, &AccountInformationWidget::onUsernameChanged);
    connect(m_lblCreateAccount, &QLabel::linkActivated, this, &AccountInformationWidget::showCreateAccountWebPage);
    connect(m_lblForgotPassword, &QLabel::linkActivated, this, &AccountInformationWidget::showRetrievePasswordWebPage);
    connect(m_OK, &QPushButton::clicked, this, &AccountInformationWidget::saveAndClose);
    connect(m_frTitle, &PanelTitle::btnClosePanel, this, &AccountInformationWidget::close);
    connect(m_frTitle, &PanelTitle::btnRollPanel, panel, &Panel::onBtnRollPanel);

    setExpandedHeight(height());
    setTitleHeight(m_frTitle->height());
    m_loginRequested = false;

    // The widget filters its own events; a language change reaches retranslate through
    // eventFilter.
    installEventFilter(this);
    retranslate();
    m_passwordChanged = false;
}

QString AccountInformationWidget::balloonKey() const
{
    return SHOW_ACCOUNT_INFO;
}

QString AccountInformationWidget::balloonText() const
{
    QString text = tr("If you want to schedule sessions in advance or use advanced features, you need to register "
                      "for a free account on our website.[newline][newline][urltag1][url][urltag2]Why should I "
                      "register?[closeurltag][newline][newline]");
    text.replace(QLatin1String("[newline]"), QLatin1String("<br/>"));
    text.replace(QLatin1String("[urltag1]"), QLatin1String("<a href=\""));
    text.replace(QLatin1String("[urltag2]"), QLatin1String("\">"));
    text.replace(QLatin1String("[closeurltag]"), QLatin1String("</a>"));
    // The address goes in last, so nothing inside it is taken for one of the other tokens. The
    // closing bracket keeps [url] from matching within [urltag1].
    text.replace(QLatin1String("[url]"), sitePage("/jump/whyregister"));
    return text;
}

QString AccountInformationWidget::sitePage(const char* path)
{
    Dlv* controller = Dlv::instance();
    QString site = controller ? controller->configurationManager().topLevelString(ADDRESS_OF_REGISTRATION,
                                                                                  DEFAULT_REGISTRATION_ADDRESS)
                              : DEFAULT_REGISTRATION_ADDRESS;
    // The paths passed in begin with a slash, so all trailing ones are cut from the configured
    // address to avoid a double slash at the joint.
    while (site.endsWith('/'))
        site.chop(1);
    return site + QLatin1String(path);
}

QString AccountInformationWidget::defaultDisplayName(const QStringList& arguments)
{
    const int at = arguments.indexOf(QStringLiteral("-service"));
    // The name is the second argument after -service: in "prog -service A B" the option is at 1
    // and the size is 4, so B is returned. With A alone, 3 < 3 fails and the OS login name is
    // used.
    if (at >= 0 && at + 2 < arguments.size())
        return arguments.at(at + 2);
    return loginUserName();
}

void AccountInformationWidget::loadFields(bool fromSettings)
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    ConfigurationManager& store = controller->configurationManager();
    // The settings hold the saved account, the controller the running one. They differ while a
    // login is unanswered or when the user chose not to save.
    const QString digest = fromSettings ? store.accountPassword() : controller->accountPasswordDigest();
    const QString user = fromSettings ? store.accountUsername() : controller->accountUserName();
    QString displayName = fromSettings ? store.accountDisplayName() : controller->accountDisplayName();
    if (displayName.isEmpty()) {
        // The default is written back to the place that was read, so it is there next time. It is
        // cut here because the field's own length limit does not apply to the stored value.
        displayName = defaultDisplayName(QCoreApplication::arguments()).left(DISPLAY_NAME_LENGTH);
        if (fromSettings)
            store.setAccountDisplayName(displayName);
        else
            controller->setAccountDisplayName(displayName);
    }
    m_Password->setText(digest.isEmpty() ? QString() : PASSWORD_PLACEHOLDER);
    m_Username->setText(user);
    m_DisplayName->setText(displayName);
}

void AccountInformationWidget::close()
{
    // Leaves without saving. The follow-up panel and the error flag belong to this one showing and
    // must not carry over to the next; a login still waiting for its outcome is not touched. Typed
    // text is replaced when showEvent loads the fields again.
    m_panel->close();
    m_panelAfterLogin = nullptr;
    m_loginRequested = false;
}

void AccountInformationWidget::onUsernameChanged()
{
    m_lblErrorMessage->hide();
}

void AccountInformationWidget::onPasswordChanged()
{
    // Putting in the placeholder also emits textChanged, so only a different text counts as typed.
    if (m_Password->text() != PASSWORD_PLACEHOLDER)
        m_passwordChanged = true;
    m_lblErrorMessage->hide();
}

void AccountInformationWidget::onCheckBoxSaveClicked()
{
    m_SaveUsernameAndPassword->toggle();
}

void AccountInformationWidget::showCreateAccountWebPage(const QString& link)
{
    openUrl(link);
}

void AccountInformationWidget::showRetrievePasswordWebPage(const QString& link)
{
    openUrl(link);
}

void AccountInformationWidget::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter both act as OK when the focused child leaves the key
    // unhandled.
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        saveAndClose();
        return;
    }
    IPanelWidget::keyPressEvent(event);
}

bool AccountInformationWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::LanguageChange)
        retranslate();
    return IPanelWidget::eventFilter(watched, event);
}

void AccountInformationWidget::showEvent(QShowEvent* event)
{
    IPanelWidget::showEvent(event);
    m_Username->setFocus(Qt::OtherFocusReason);
    // Reads the running account, not the settings, so an account used without saving is shown too.
    // This must come before the refused name is put in, which it would overwrite.
    loadFields(false);
    // The refused name stays for the user to correct; the account in use is the one before.
    if (m_loginRequested && !m_refusedUser.isEmpty())
        m_Username->setText(m_refusedUser);
    m_refusedUser.clear();
    // This has to follow the setText calls above: their textChanged signals run handlers that hide
    // the message. The flag is then cleared, so the message appears for one showing only.
    m_lblErrorMessage->setVisible(m_loginRequested);
    m_loginRequested = false;
}

void AccountInformationWidget::saveAndClose()
{
    Dlv* controller = Dlv::instance();
    if (!controller)
        return;
    ConfigurationManager& store = controller->configurationManager();

    // The service keeps the digest of the password without surrounding blanks.
    Login login;
    login.save = m_SaveUsernameAndPassword->isChecked();
    login.displayName = m_DisplayName->text().trimmed();
    login.user = m_Username->text().trimmed();
    // The flag alone is not enough: it stays set when the user types a password and closes the
    // panel, after which showEvent puts the placeholder back. Without the comparison the
    // placeholder itself would be digested as a password.
    login.passwordTyped = m_passwordChanged && m_Password->text() != PASSWORD_PLACEHOLDER;
    // An untouched password field reuses the running digest, also when only the user name was
    // changed.
    login.digest = login.passwordTyped ? passwordDigest(m_Password->text().trimmed()) : controller->accountPasswordDigest();
    login.previousUser = controller->accountUserName();
    login.previousDigest = controller->accountPasswordDigest();
    login.previousDisplayName = controller->accountDisplayName();
    // Say A was accepted, B was submitted and is unanswered, and now C is submitted. The
    // controller already reports B, so A has to be taken from m_login.
    if (m_loginPending) {
        // Still unanswered: a refusal goes back to the account the service last accepted.
        login.previousUser = m_login.previousUser;
        login.previousDigest = m_login.previousDigest;
        login.previousDisplayName = m_login.previousDisplayName;
    }
    m_passwordChanged = false;

    // The box only informs: the login goes on with an empty name, and loadFields supplies the
    // default at the next showing if the controller still has none.
    if (login.displayName.isEmpty()) {
        QString text = tr("The field \"[lbl_title]\" is empty.[n][app_name] will use your OS login name.");
        text.replace(QLatin1String("[lbl_title]"), m_lblYourName->text());
        text.replace(QLatin1String("[app_name]"), Dlv::productName());
        text.replace(QLatin1String("[n]"), QLatin1String("<br>\n"));
        QMessageBox box(QMessageBox::Warning, Dlv::productName(), text, QMessageBox::Ok, controller->mainWindow(),
                        Qt::Window | Qt::WindowTitleHint);
        box.exec();
    }

    // The web-service thread asks the service with the running account, so the new one runs until
    // the service answers; only its acceptance keeps it (acceptLogin), a refusal restores the one
    // before (refuseLogin).
    useAccount(login.user, login.digest, login.displayName);
    // The clear text goes at once; the field shows the placeholder when a digest is known.
    {
        // Without the blocker an empty text would run onPasswordChanged and set m_passwordChanged
        // again, just after it was cleared.
        const QSignalBlocker quiet(m_Password);
        m_Password->setText(login.digest.isEmpty() ? QString() : PASSWORD_PLACEHOLDER);
    }

    // The controller is asked after useAccount, when it already holds the values just entered.
    const bool complete = (!login.digest.isEmpty() && !login.user.isEmpty()) || controller->usesBuiltInAccount();
    if (!complete) {
        // An incomplete login stops here without a request: the earlier account runs again and the
        // panel stays open with the message. m_login is not overwritten.
        useAccount(login.previousUser, login.previousDigest, login.previousDisplayName);
        m_lblErrorMessage->show();
        return;
    }
    m_login = login;
    m_loginPending = true;
    // Copied out because the member is cleared below. The QPointer turns null if the panel is
    // deleted before it is to be opened.
    QPointer<Panel> next = m_panelAfterLogin;
    m_panel->close();
    m_panelAfterLogin = nullptr;
    m_loginRequested = false;
    // The built-in account has no password of its own for the service to refuse: it is kept at
    // once, and a service that keeps no profiles for it refuses nothing the user typed.
    if (controller->usesBuiltInAccount())
        acceptLogin();
    else
        store.panelToOpenOnFailure = ACCOUNT_INFORMATION_PANEL;
    // Comes after m_login, m_loginPending and panelToOpenOnFailure are set, so that the outcome
    // finds them in place whenever it arrives.
    store.loadProfiles();
    if (next)
        next->open();
}

void AccountInformationWidget::useAccount(const QString& user, const QString& digest, const QString& displayName)
{
    // Sets the running account on the controller; the settings are written in acceptLogin. The
    // controller is not tested here: saveAndClose tests it first, and refuseLogin gets this far
    // only with a login that saveAndClose began.
    Dlv* controller = Dlv::instance();
    controller->setAccountUserName(user);
    controller->setAccountPasswordDigest(digest);
    controller->setAccountDisplayName(displayName);
}

void AccountInformationWidget::acceptLogin()
{
    Dlv* controller = Dlv::instance();
    if (!m_loginPending || !controller)
        return;
    m_loginPending = false;
    ConfigurationManager& store = controller->configurationManager();
    // The choice itself is stored either way; the account values follow only when saving was
    // chosen.
    store.setSaveAccountInfo(m_login.save);
    if (m_login.save) {
        store.setAccountUsername(m_login.user);
        store.setAccountDisplayName(m_login.displayName);
        // A digest that was merely reused is not written, so the stored one stays as it is.
        if (m_login.passwordTyped)
            store.setAccountPassword(m_login.digest);
    }
    // The scheduled sessions belong to a user, so a new password or display name alone leaves the
    // list. The new name was trimmed on entry, hence the trim on the old one; a difference in case
    // counts as another user.
    if (m_login.previousUser.trimmed() != m_login.user)
        emit clearScheduledSessionsList();
}

bool AccountInformationWidget::refuseLogin(bool answered)
{
    // False tells the caller that no login was waiting and nothing was changed.
    if (!m_loginPending)
        return false;
    m_loginPending = false;
    useAccount(m_login.previousUser, m_login.previousDigest, m_login.previousDisplayName);
    // Without an answer the earlier account still comes back, but the next showing has neither the
    // error nor the refused name, since nothing was found wrong with the input.
    if (answered) {
        m_refusedUser = m_login.user;
        m_loginRequested = true;
    }
    return true;
}

void AccountInformationWidget::retranslate()
{
    Dlv::setBoldLabelText(m_lblUsername, formText("Username"));
    Dlv::setBoldLabelText(m_lblPassword, formText("Password"));
    Dlv::setBoldLabelText(m_lblYourName, formText("Your Name"));
    QString create = formText("<a href=\"[url]\">Don't have an account yet?</a>");
    create.replace(QLatin1String("[app_name]"), Dlv::productName());
    // The links are rebuilt along with the texts, so they use the registration address configured
    // at this moment.
    create.replace(QLatin1String("[url]"), sitePage("/jump/register"));
    m_lblCreateAccount->setText(create);
    QString forgot = formText("<a href=\"[url]\">Forgot your password?</a>");
    forgot.replace(QLatin1String("[url]"), sitePage("/jump/forgotpassword"));
    m_lblForgotPassword->setText(forgot);
    m_SaveUsernameAndPassword->setText(formText("Save username and password"));
    m_OK->setText(formText("OK"));
    m_lblErrorMessage->setText(formText("Incorrect username or password."));

    // The balloon receives its text when constructed, so a language change needs a new one.
    delete balloon();
    setBalloon(new BalloonTooltip(balloonText(), this, this));
    m_frTitle->titleLabel()->setText(tr("Account Information"));
}
