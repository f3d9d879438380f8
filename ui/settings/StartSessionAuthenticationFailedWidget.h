// Pages 4 (password mode, 0) and 5 (user-name mode, 1) of the start panel, one widget: the
// account refused, with fields to try again. OK (or Return or Enter) stores the account, the
// password only as its digest, and loads the profiles with it. A field once marked red stays red.
// GUI thread only.
#pragma once

#include "ui/settings/StartSessionPageWidget.h"

class QCustomLineEdit;
class QFrame;
class QLabel;
class QPushButton;

class StartSessionAuthenticationFailedWidget : public StartSessionPageWidget {
    Q_OBJECT
public:
    enum Mode { PASSWORD_MODE = 0, USERNAME_MODE = 1 };

    StartSessionAuthenticationFailedWidget(StartSessionPanel* panel, Dlv* controller, QWidget* parent);

    void setMode(int mode);
    int mode() const { return m_mode; }

    QLabel* m_lblRow1;
    QLabel* m_lblRow2;
    QPushButton* m_btnForgottenPass;
    QFrame* line;
    QLabel* m_lblUsername;
    QCustomLineEdit* m_editUsername;
    QLabel* m_lblCreateAccount;
    QLabel* m_lblPassword;
    QCustomLineEdit* m_editPassword;
    QLabel* m_lblForgotPass;
    QLabel* m_lblYourName;
    QCustomLineEdit* m_editYourname;
    QPushButton* m_btnOk;

public slots:
    void onBtnOk();
    void onBtnClose();
    void onBtnForgotPassword();
    // The labels open their links themselves.
    void showCreateAccountWebPage(const QString&) {}
    void showRetrievePasswordWebPage(const QString&) {}

protected:
    void retranslate() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyModeTexts();

    int m_mode = PASSWORD_MODE;
};
