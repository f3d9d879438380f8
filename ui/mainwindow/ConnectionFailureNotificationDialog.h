// Shown when the client could not connect: firewall and proxy help, and the proxy's address,
// port and type to try next. The help links to the maker's firewall and support pages; a
// placeholder page (config/TextHelpers.h) is left out with the sentence that sends the user to
// it. The controller fills the fields, runs exec() and reads them back when it returns 1 (OK).
// GUI thread; no parent.
#pragma once

#include <QDialog>

class QComboBox;
class QCustomLineEdit;
class QLabel;
class QPushButton;

class ConnectionFailureNotificationDialog : public QDialog {
    Q_OBJECT
public:
    // The built-in pages unless others are given.
    explicit ConnectionFailureNotificationDialog(QWidget* parent, const QString& firewallsPage = firewallsAddress(),
                                                 const QString& supportPage = supportAddress());
    static QString firewallsAddress();
    static QString supportAddress();

    // The proxy client's type number of the chosen row (0 none, 1 HTTPS, 2 SOCKS4, 3 SOCKS5,
    // 4 HTTP tunnel).
    int proxyType() const;
    // Row of a stored type number; numbers without a row give row 0 ("No Proxy").
    static int rowOfType(int type);
    // An empty port or one of 1 to 65535.
    static bool isValidPort(const QString& text);

    QLabel* m_lblTitle;
    QLabel* m_lblProxyAddress;
    QLabel* m_lblProxyPort;
    QCustomLineEdit* m_editProxyAddress;
    QCustomLineEdit* m_editProxyPort;
    QPushButton* m_btnOk;
    QLabel* m_lblDescription;
    QLabel* m_lblProxyType;
    QComboBox* m_comboProxyType;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onBtnOk();

private:
    void retranslate();
    void updateOk();

    QString m_firewallsPage;
    QString m_supportPage;
};
