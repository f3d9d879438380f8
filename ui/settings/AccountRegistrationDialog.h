// The dialog that asks the web service for a free account: names, e-mail
// address and password are checked here and sent as a registration request
// (CommThread::registerAccount); the controller hands the outcome back through
// onRegistrationReply or onRegistrationFailed. Built hidden by the controller
// at start-up and kept for the whole run; showDialog opens it. GUI thread only.
//
// A created account becomes the saved and the running account (user name the
// e-mail address lower-cased, password the digest of the password the service
// returns), and the profiles are loaded for it. A reply without a password
// creates nothing here: the account could not log in.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class XMLItem;

class AccountRegistrationDialog : public QDialog {
    Q_OBJECT
public:
    explicit AccountRegistrationDialog(QWidget* parent);

    // Empty fields, no error, focus in the first name; shown, raised and
    // activated.
    void showDialog();
    void onRegistrationReply(const XMLItem& reply);
    void onRegistrationFailed();

    // An at sign after the first character, no second one, and a full stop
    // somewhere after it.
    static bool isValidEmail(const QString& text);
    // The locale's name up to its first "_" (de_DE gives de, C gives C).
    static QString languageCode(const QString& localeName);
    // The e-mail of the last request, lower-cased.
    const QString& requestedEmail() const { return m_email; }

    // The form.
    QLabel* m_lblQuestion;
    QLabel* m_lblFree;
    QLabel* m_lblInfo;
    QLabel* m_lblFirstName;
    QLineEdit* m_lineFirstName;
    QLabel* m_lblLastName;
    QLineEdit* m_lineLastName;
    QLabel* m_lblEmail;
    QLineEdit* m_lineEmail;
    QLabel* m_lblPassword;
    QLineEdit* m_linePassword;
    QLabel* m_lblErrorMsg;
    QPushButton* m_btnOk;

public slots:
    void onBtnOkClicked();
    void retranslate();

protected:
    // Closing only hides: a request may still be answered into this dialog.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showError(const QString& message, QLineEdit* field);
    void showAgain();
    void showFailureBox();
    void showBox(const QString& text);

    QString m_email;
};
