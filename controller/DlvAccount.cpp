// The running program's account and the built-in account offered when a start is refused for
// the account. GUI thread; the web-service thread reads the account under the settings lock.
#include "controller/Dlv.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/AccountInformationPanel.h"
#include "ui/settings/AccountInformationWidget.h"
#include "ui/settings/StartFreeAccountSessionDialog.h"
#include "ui/settings/StartSessionPanel.h"

#include "config/SettingsKeys.h"

// Holds the running account's user name, password digest and display name as three strings behind
// m_settingsLock, each getter returning a copy made under the lock. The rest handles the outcome
// of a login: acceptance and refusal go to the account widget, with a flag on the panel as the
// fallback for a refusal. When the built-in account is offered, the answer decides whether the
// loading page or the instant-sessions page comes next.
QString Dlv::accountUserName() const
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    return m_accountUserName;
}

QString Dlv::accountPasswordDigest() const
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    return m_accountPasswordDigest;
}

QString Dlv::accountDisplayName() const
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    return m_accountDisplayName;
}

void Dlv::setAccountUserName(const QString& name)
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    m_accountUserName = name;
}

void Dlv::setAccountPasswordDigest(const QString& digest)
{
    std::lock_guard<std::mutex> hold(m_settingsLock);
    m_accountPasswordDigest = digest;
}

void Dlv::setAccountDisplayName(const QString& name)
{
    {
        // The inner scope releases the lock before setOwnScreenName runs. std::mutex is not
        // recursive, so calling an account getter with the lock still held would block this thread
        // on itself.
        std::lock_guard<std::mutex> hold(m_settingsLock);
        m_accountDisplayName = name;
    }
    setOwnScreenName(name);
}

void Dlv::createAccountWidget()
{
    Panel* account = panel(ACCOUNT_INFORMATION_PANEL);
    if (!account || !m_mainWindow)
        return;
    if (auto* widget = qobject_cast<AccountInformationWidget*>(account->createWidget(m_mainWindow->centralWidget())))
        connect(widget, &AccountInformationWidget::clearScheduledSessionsList, this,
                &Dlv::onClearScheduledSessionsList);
}

namespace {

// Finds an existing widget and creates none. A null panel, or one whose widget is absent or of
// another type, gives nullptr.
AccountInformationWidget* accountWidget(Panel* account)
{
    return account ? qobject_cast<AccountInformationWidget*>(account->widget()) : nullptr;
}

} // namespace

void Dlv::acceptLogin()
{
    if (AccountInformationWidget* widget = accountWidget(panel(ACCOUNT_INFORMATION_PANEL)))
        widget->acceptLogin();
}

void Dlv::refuseLogin(bool answered)
{
    auto* account = qobject_cast<AccountInformationPanel*>(panel(ACCOUNT_INFORMATION_PANEL));
    AccountInformationWidget* widget = accountWidget(account);
    // The widget is told of the refusal even when answered is false, because its call comes before
    // that test. Profiles are reloaded when it returns true for an answered refusal; otherwise an
    // answered refusal sets the panel's login request.
    if (widget && widget->refuseLogin(answered) && answered) {
        // The refusal emptied the profile list; the account before it gets its own back.
        log("refuseLogin: the account before it runs again");
        m_configurationManager.loadProfiles();
    } else if (account && answered) {
        account->setLoginRequested(true);
    }
}

void Dlv::askForBuiltInAccount()
{
    // Without a configured built-in account the offer could only fail again.
    if (m_configurationManager.topLevelString(SettingsKeys::DEFAULT_ACCOUNT_USER, QString()).isEmpty()) {
        log("askForBuiltInAccount: no built-in account");
        showStartPage(START_PAGE_INSTANT_SESSIONS, true);
        return;
    }
    StartFreeAccountSessionDialog dialog(m_mainWindow);
    if (dialog.exec() == QDialog::Accepted) {
        log("askForBuiltInAccount: accepted");
        showStartPage(START_PAGE_LOADING, true);
        startWithBuiltInAccount();
    } else {
        log("askForBuiltInAccount: refused");
        showStartPage(START_PAGE_INSTANT_SESSIONS, true);
    }
}
