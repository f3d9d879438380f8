/*
 * Lays out the credential form by hand and lets the proxy's type decide which edits can be used.
 * The constructor makes labels and edits through two local helpers, disables or hides what is not
 * wanted and then fills in the texts. OK accepts and leaves the edits as typed for the caller,
 * while Cancel goes through reject, which empties them first. A language change runs retranslate
 * again, which leaves the proxy line and the typed text alone.
 */
#include "ui/mainwindow/ProxyAuthenticationRequestDialog.h"

#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/QCustomLineEdit.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// Plain text keeps a proxy description with angle brackets from being taken for markup.
QLabel* label(QWidget* parent, const char* name, int x, int y, int w, int h, Qt::Alignment alignment)
{
    QLabel* result = formLabel(parent, name, QRect(x, y, w, h), alignment);
    result->setTextFormat(Qt::PlainText);
    return result;
}

QCustomLineEdit* edit(QWidget* parent, const char* name, int x, int y)
{
    QCustomLineEdit* result = new QCustomLineEdit(parent);
    result->setObjectName(QLatin1String(name));
    result->setGeometry(x, y, 150, 20);
    return result;
}

} // namespace

ProxyAuthenticationRequestDialog::ProxyAuthenticationRequestDialog(QWidget* parent, const QString& proxyText,
                                                                   int proxyType, bool wantDomain)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProxyAuthenticationRequestDialog"));
    resize(315, 301);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    m_lblTitle = label(this, "m_lblTitle", 10, 10, 290, 30, Qt::AlignLeft | Qt::AlignVCenter);
    m_lblProxyInfo = label(this, "m_lblProxyInfo", 10, 50, 290, 16, Qt::AlignLeft | Qt::AlignVCenter);
    // Set once here and not in retranslate, because the caller hands over the finished text.
    m_lblProxyInfo->setText(proxyText);
    m_lblDescription = label(this, "m_lblDescription", 10, 80, 290, 81, Qt::AlignLeft | Qt::AlignTop);
    m_lblDescription->setWordWrap(true);
    m_lblProxyUsername = label(this, "m_lblProxyUsername", 10, 172, 110, 16, right);
    m_lblProxyPassword = label(this, "m_lblProxyPassword", 10, 200, 110, 16, right);
    m_editProxyUsername = edit(this, "m_editProxyUsername", 130, 170);
    m_editProxyPassword = edit(this, "m_editProxyPassword", 130, 198);
    m_editProxyPassword->setEchoMode(QLineEdit::Password);
    m_btnOk = new QPushButton(this);
    m_btnOk->setObjectName(QStringLiteral("m_btnOk"));
    m_btnOk->setGeometry(100, 266, 81, 23);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(this);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    m_btnCancel->setGeometry(190, 266, 81, 23);
    m_lblDomain = label(this, "m_lblDomain", 10, 228, 110, 16, right);
    m_editDomain = edit(this, "m_editDomain", 130, 226);
    // The domain edit is created after the buttons, so the default tab order, which follows
    // creation, would reach it last. This chain puts it between the password and OK.
    setTabOrder(m_editProxyUsername, m_editProxyPassword);
    setTabOrder(m_editProxyPassword, m_editDomain);
    setTabOrder(m_editDomain, m_btnOk);
    setTabOrder(m_btnOk, m_btnCancel);

    // Disabled edits stay visible but take no typing, so the caller reads them as empty. Types
    // other than these two leave all three edits enabled.
    if (proxyType == 2) {
        m_editProxyPassword->setEnabled(false);
        m_editDomain->setEnabled(false);
    } else if (proxyType == 3) {
        m_editDomain->setEnabled(false);
    }
    // Hiding does not depend on the type: type 3 with wantDomain set shows the domain edit greyed
    // out, and without it the row is gone.
    if (!wantDomain) {
        m_lblDomain->hide();
        m_editDomain->hide();
    }
    connect(m_btnOk, &QPushButton::clicked, this, &ProxyAuthenticationRequestDialog::onBtnOk);
    connect(m_btnCancel, &QPushButton::clicked, this, &ProxyAuthenticationRequestDialog::onBtnCancel);
    retranslate();
    m_editProxyUsername->setFocus();
}

void ProxyAuthenticationRequestDialog::retranslate()
{
    setWindowTitle(QObject::tr("Orvane"));
    m_lblTitle->setText(tr("This proxy requires authentication"));
    m_lblDescription->setText(tr("Your proxy or Internet access is password-protected.\n\nPlease enter the name and "
                                 "password you use to connect to the Internet or log into Windows."));
    m_lblProxyUsername->setText(tr("Proxy Username"));
    m_lblProxyPassword->setText(tr("Proxy Password"));
    m_lblDomain->setText(tr("Domain"));
    m_btnOk->setText(tr("OK"));
    m_btnCancel->setText(tr("Cancel"));
}

void ProxyAuthenticationRequestDialog::onBtnOk()
{
    accept();
}

void ProxyAuthenticationRequestDialog::onBtnCancel()
{
    // This is the override below, so the button clears the edits as well.
    reject();
}

void ProxyAuthenticationRequestDialog::reject()
{
    // Escape and the close button end here too: they answer like Cancel, with nothing typed.
    m_editProxyUsername->clear();
    m_editProxyPassword->clear();
    m_editDomain->clear();
    // The edits are emptied before this call, which hides the dialog and ends exec(), so the
    // caller finds nothing left in them.
    QDialog::reject();
}

void ProxyAuthenticationRequestDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
