// The form of the account information panel: user name, password, display name and whether they
// are kept in config.ini. The password leaves the form only as its digest (passwordDigest); while
// a digest is known the password field shows PASSWORD_PLACEHOLDER, which saving reads as "left
// unchanged". A complete save reloads the profiles with the new account, which runs meanwhile but
// is kept (settings written, scheduled-session lists cleared) only when the web service accepts
// it; a refusal, like an incomplete save, leaves the account as it was before, and the settings
// store reopens this panel with the error label. GUI thread.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include <QPointer>
#include <QStringList>

class AccountInformationPanel;
class Panel;
class PanelTitle;
class QCheckBox;
class QCustomLineEdit;
class QLabel;
class QPushButton;

class AccountInformationWidget : public IPanelWidget {
    Q_OBJECT
public:
    // Eight newlines, shown as eight bullets.
    static const QString PASSWORD_PLACEHOLDER;

    AccountInformationWidget(AccountInformationPanel* panel, QWidget* parent);

    QString balloonKey() const override;
    QString balloonText() const override;

    void setPanelAfterLogin(Panel* panel) { m_panelAfterLogin = panel; }
    Panel* panelAfterLogin() const { return m_panelAfterLogin; }
    void setLoginRequested(bool requested) { m_loginRequested = requested; }
    bool isLoginRequested() const { return m_loginRequested; }
    bool isPasswordChanged() const { return m_passwordChanged; }
    // The web service's answer to the account of the last complete save. acceptLogin stores it
    // (when saving is on); refuseLogin restores the account before it, asks for the error
    // label at the next showing when the service answered, and says whether a save was waiting.
    void acceptLogin();
    bool refuseLogin(bool answered);

    // A page of the service's web site (registration, forgotten password): the site address
    // setting, without trailing slashes, followed by path.
    static QString sitePage(const char* path);
    // The second argument after "-service" when two follow it, else the login name.
    static QString defaultDisplayName(const QStringList& arguments);

    PanelTitle* m_frTitle;
    QLabel* m_lblUsername;
    QCustomLineEdit* m_Username;
    QLabel* m_lblCreateAccount;
    QLabel* m_lblPassword;
    QCustomLineEdit* m_Password;
    QLabel* m_lblForgotPassword;
    QLabel* m_lblYourName;
    QCustomLineEdit* m_DisplayName;
    QCheckBox* m_SaveUsernameAndPassword;
    QPushButton* m_OK;
    QLabel* m_lblErrorMessage;

signals:
    void clearScheduledSessionsList();

public slots:
    void close();
    void saveAndClose();
    void showCreateAccountWebPage(const QString& link);
    void showRetrievePasswordWebPage(const QString& link);
    void onCheckBoxSaveClicked();
    void onPasswordChanged();
    void onUsernameChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // From the settings at construction (a chosen default display name is stored), or from the
    // controller's account when shown (a default goes to the controller only).
    void loadFields(bool fromSettings);
    void retranslate();
    void useAccount(const QString& user, const QString& digest, const QString& displayName);

    // A save waiting for the service's answer.
    struct Login {
        bool save = false;
        bool passwordTyped = false;
        QString user, digest, displayName;
        QString previousUser, previousDigest, previousDisplayName;
    };

    AccountInformationPanel* m_panel;
    QPointer<Panel> m_panelAfterLogin;
    bool m_passwordChanged = false;
    bool m_loginRequested = false;
    bool m_loginPending = false;
    Login m_login;
    QString m_refusedUser;
};
