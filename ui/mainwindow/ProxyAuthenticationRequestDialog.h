// Asks the user for the credentials a proxy wants, on behalf of a worker thread that waits for
// the controller's handler of event 61. Run modally; the caller reads the three edits after
// exec() whatever the result (empty after Cancel, Escape or the close button). GUI thread.
#pragma once

#include <QDialog>

class QCustomLineEdit;
class QLabel;
class QPushButton;

class ProxyAuthenticationRequestDialog : public QDialog {
    Q_OBJECT
public:
    // proxyType in the proxy client's numbering: 2 (SOCKS4) asks for a user id only, 3 (SOCKS5)
    // for no domain.
    ProxyAuthenticationRequestDialog(QWidget* parent, const QString& proxyText, int proxyType, bool wantDomain);

    QCustomLineEdit* m_editProxyUsername;
    QCustomLineEdit* m_editProxyPassword;
    QCustomLineEdit* m_editDomain;

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onBtnOk();
    void onBtnCancel();

private:
    void retranslate();

    QLabel* m_lblTitle;
    QLabel* m_lblProxyInfo;
    QLabel* m_lblDescription;
    QLabel* m_lblProxyUsername;
    QLabel* m_lblProxyPassword;
    QLabel* m_lblDomain;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
};
