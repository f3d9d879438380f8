// Asks for the password of the password-protected session being joined. Run modally by the
// controller's handler that learns of the protection, with the main window as parent: accepted
// (Join Session) means password() is the answer; rejected (Escape, the close button) means the
// user gave up joining. There is no Cancel button. GUI thread.
#pragma once

#include <QDialog>

class QCustomLineEdit;
class QLabel;
class QPushButton;

class SessionPasswordRequestDialog : public QDialog {
    Q_OBJECT
public:
    // sessionIdText is shown as given, read-only ("123-456-789").
    SessionPasswordRequestDialog(const QString& sessionIdText, QWidget* parent);

    QString password() const;

    QLabel* label;
    QLabel* label_2;
    QLabel* label_3;
    QLabel* label_4;
    QCustomLineEdit* m_txtSessionID;
    QCustomLineEdit* m_txtPassword;
    QPushButton* m_btnJoinSession;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
};
