/*
 * Tells the user that connecting failed and takes a proxy address, port and type by hand. The
 * constructor builds the fixed form, fills the type box from TYPE_ROWS and lets retranslate write
 * the texts, which depend on whether the two given pages are placeholders. Each change of the port
 * text runs updateOk, which enables OK only for an empty or valid port, and onBtnOk checks once
 * more before it accepts.
 */
#include "ui/mainwindow/ConnectionFailureNotificationDialog.h"

#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/QCustomLineEdit.h"

#include "config/TextHelpers.h"

#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>

namespace {

// Handed out by firewallsAddress and supportAddress only; the links in the dialog use the pages
// given to the constructor.
const char* const FIREWALLS_ADDRESS = "https://www.orvane.invalid/support/firewalls";
const char* const HELP_ADDRESS = "https://www.orvane.invalid/support";

struct TypeRow {
    const char* text;
    int type;
};

// The order is that of the list on screen, and the number is the type code kept with each item.
// The two differ: HTTP is row 1 but type 4, so a row index must not be used as a type.
const TypeRow TYPE_ROWS[] = {{"No Proxy", 0}, {"HTTP", 4}, {"HTTPS", 1}, {"SOCKS4", 2}, {"SOCKS5", 3}};

} // namespace

ConnectionFailureNotificationDialog::ConnectionFailureNotificationDialog(QWidget* parent, const QString& firewallsPage,
                                                                         const QString& supportPage)
    : QDialog(parent), m_firewallsPage(firewallsPage), m_supportPage(supportPage)
{
    setObjectName(QStringLiteral("ConnectionFailureNotificationDialog"));
    resize(288, 547);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    m_lblTitle = formLabel(this, "m_lblTitle", QRect(10, 10, 271, 271), Qt::AlignLeft | Qt::AlignTop);
    m_lblTitle->setTextFormat(Qt::RichText);
    m_lblTitle->setWordWrap(true);
    m_lblTitle->setOpenExternalLinks(true);
    m_lblProxyAddress = formLabel(this, "m_lblProxyAddress", QRect(10, 280, 111, 21), right);
    m_lblProxyPort = formLabel(this, "m_lblProxyPort", QRect(10, 310, 111, 21), right);
    m_editProxyAddress = new QCustomLineEdit(this);
    m_editProxyAddress->setObjectName(QStringLiteral("m_editProxyAddress"));
    m_editProxyAddress->setGeometry(129, 282, 141, 20);
    m_editProxyPort = new QCustomLineEdit(this);
    m_editProxyPort->setObjectName(QStringLiteral("m_editProxyPort"));
    m_editProxyPort->setGeometry(130, 310, 71, 20);
    m_btnOk = new QPushButton(this);
    m_btnOk->setObjectName(QStringLiteral("m_btnOk"));
    m_btnOk->setGeometry(130, 370, 91, 25);
    m_lblDescription = formLabel(this, "m_lblDescription", QRect(10, 410, 271, 131), Qt::AlignLeft | Qt::AlignVCenter);
    m_lblDescription->setTextFormat(Qt::RichText);
    m_lblDescription->setWordWrap(true);
    m_lblDescription->setOpenExternalLinks(true);
    m_lblProxyType = formLabel(this, "m_lblProxyType", QRect(10, 342, 111, 16), right);
    m_comboProxyType = new QComboBox(this);
    m_comboProxyType->setObjectName(QStringLiteral("m_comboProxyType"));
    m_comboProxyType->setGeometry(130, 338, 140, 22);
    // The fixed form's two texts overflow their boxes at the desktop's default font.
    QFont small = font();
    // A size in pixels fits the form, whose boxes are also laid out in pixels, whatever the
    // desktop's font size is.
    small.setPixelSize(11);
    m_lblTitle->setFont(small);
    m_lblDescription->setFont(small);
    // Set by hand because the type box is created after OK, and by default the Tab key follows the
    // order of creation.
    setTabOrder(m_editProxyAddress, m_editProxyPort);
    setTabOrder(m_editProxyPort, m_comboProxyType);
    setTabOrder(m_comboProxyType, m_btnOk);

    setWindowTitle(QObject::tr("Orvane"));
    // Ports are 16-bit and 0 is none; the validator alone lets "0" or "70000" stand while typed,
    // so OK is also held back until the text is a port.
    m_editProxyPort->setValidator(new QIntValidator(1, 65535, m_editProxyPort));
    // Adding the rows in table order keeps the index from rowOfType equal to the item's index in
    // the box.
    for (const TypeRow& row : TYPE_ROWS)
        m_comboProxyType->addItem(QString::fromLatin1(row.text), row.type);
    connect(m_btnOk, &QPushButton::clicked, this, &ConnectionFailureNotificationDialog::onBtnOk);
    connect(m_editProxyPort, &QLineEdit::textChanged, this, &ConnectionFailureNotificationDialog::updateOk);
    // Comes after the widgets, validator and rows exist, as it ends in updateOk; the port is still
    // empty then, so OK starts enabled.
    retranslate();
    setWindowOpacity(0.99);
}

int ConnectionFailureNotificationDialog::proxyType() const
{
    // Reads the code stored with the chosen item, not its index: choosing HTTP gives 4.
    return m_comboProxyType->currentData(Qt::UserRole).toInt();
}

QString ConnectionFailureNotificationDialog::firewallsAddress()
{
    return QString::fromLatin1(FIREWALLS_ADDRESS);
}

QString ConnectionFailureNotificationDialog::supportAddress()
{
    return QString::fromLatin1(HELP_ADDRESS);
}

// The reverse of proxyType, for preselecting a stored type: 4 gives row 1, 3 gives row 4. An
// unknown code gives row 0, "No Proxy".
int ConnectionFailureNotificationDialog::rowOfType(int type)
{
    for (int row = 0; row < int(sizeof TYPE_ROWS / sizeof TYPE_ROWS[0]); ++row)
        if (TYPE_ROWS[row].type == type)
            return row;
    return 0;
}

// An empty text is valid, so the dialog can be accepted without a port. Otherwise the whole text
// must be a number in range: "8080" passes, while "0", "70000" and "80a" fail.
bool ConnectionFailureNotificationDialog::isValidPort(const QString& text)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

// The tooltip tells why OK is disabled and is cleared once the port is valid. retranslate calls
// this too, so that a tooltip showing at a language change is translated.
void ConnectionFailureNotificationDialog::updateOk()
{
    const bool valid = isValidPort(m_editProxyPort->text());
    m_btnOk->setEnabled(valid);
    m_editProxyPort->setToolTip(valid ? QString() : tr("The proxy port must be a number from 1 to 65535."));
}

void ConnectionFailureNotificationDialog::onBtnOk()
{
    // Keeps the dialog open on a bad port even if this slot is reached while OK should be
    // disabled, and puts the focus on the field to correct.
    if (!isValidPort(m_editProxyPort->text())) {
        updateOk();
        m_editProxyPort->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

void ConnectionFailureNotificationDialog::retranslate()
{
    m_lblProxyAddress->setText(tr("Proxy Address"));
    m_lblProxyPort->setText(tr("Proxy Port"));
    m_lblProxyType->setText(tr("Proxy Type"));
    m_btnOk->setText(tr("OK"));
    const QString product = QObject::tr("Orvane");
    // A placeholder page takes the sentence that sends the user there with it.
    QString help =
        isPlaceholderAddress(m_firewallsPage)
            ? tr("[app_name] could not connect. Please verify that you are connected to the Internet.\n<br><br>\n"
                 "If you use a personal firewall software on your computer, please ensure that [app_name] is enabled "
                 "and allowed to connect to the Internet.\n<br><br>\nIf you don't have a personal firewall, you "
                 "probably work in a corporate network and [app_name] was not able to detect the proxy configuration "
                 "automatically. In this case, please enter the proxy information manually.")
            : tr("[app_name] could not connect. Please verify that you are connected to the Internet.\n<br><br>\n"
                 "If you use a personal firewall software on your computer, please ensure that [app_name] is "
                 "enabled and allowed to connect to the Internet.\n<br><br>\nIf you need instructions on how to "
                 "enable [app_name] in your personal firewall, please visit the following website:\n<br><br>\n"
                 "<a href=\"[url_firewalls]\">[url_firewalls]</a>\n<br><br>\nIf you don't have a personal "
                 "firewall, you probably work in a corporate network and [app_name] was not able to detect the "
                 "proxy configuration automatically. In this case, please enter the proxy information manually.");
    // Escaping keeps a quote or ampersand in the page from breaking the link's markup; "&" becomes
    // "&amp;". replace changes every occurrence, so both the link target and its visible text are
    // filled, and it does nothing in the variant without a link. Translations have to keep the
    // bracketed names unchanged, or they stay unfilled.
    help.replace(QLatin1String("[url_firewalls]"), m_firewallsPage.toHtmlEscaped());
    help.replace(QLatin1String("[app_name]"), product.toHtmlEscaped());
    m_lblTitle->setText(help);
    QString support =
        isPlaceholderAddress(m_supportPage)
            ? tr("If you do not know the proxy information for your corporate network, please contact your system "
                 "administrator or IT helpdesk.")
            : tr("If you do not know the proxy information for your corporate network, please contact your "
                 "system administrator or IT helpdesk.\n<br/><br/>\nIf you are still unable to connect, please "
                 "search for a solution in the Support section on our website or contact the [app_name] "
                 "Support Team.\n<br/><br/>\n<a href=\"[url_help]\">[url_help]</a>");
    // Same scheme as above, but this choice depends on the support page alone, so one text can
    // carry a link while the other does not.
    support.replace(QLatin1String("[url_help]"), m_supportPage.toHtmlEscaped());
    support.replace(QLatin1String("[app_name]"), product.toHtmlEscaped());
    m_lblDescription->setText(support);
    updateOk();
}

void ConnectionFailureNotificationDialog::changeEvent(QEvent* event)
{
    // Rewrites the texts in place; the typed address, port and chosen type are not touched.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
