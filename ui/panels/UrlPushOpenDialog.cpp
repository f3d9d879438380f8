/*
 * Asks the user about an address pushed by another participant and opens it on consent. setUrl
 * keeps the raw text, while the label, the Yes button and a click on the link all rely on
 * normalizeUrl, so the address shown and the one opened come from the same conversion. An empty
 * result from it means refused: that disables Yes and makes openAddress fail. The dialog closes
 * only after an address was passed on or the user declined, and closing deletes it, so a caller
 * must not use its pointer after that.
 */
#include "ui/panels/UrlPushOpenDialog.h"

#include "ui/mainwindow/FormChild.h"
#include "ui/mainwindow/IPanelWidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// A pushed mail link may start a message to its address with a subject and a text, nothing more:
// other fields (attach=, cc=, bcc=, any header) would have the mail program attach the user's
// files or copy the message elsewhere. Field names count in any case, also percent-encoded.
QUrl withAddressSubjectAndBodyOnly(const QUrl& mail)
{
    QStringList kept;
    // The query is split while still encoded, so a %26 inside a text stays in that text and does
    // not begin a new field. For example, subject=Hi&Cc=x&body=Yo leaves subject=Hi&body=Yo.
    const QStringList fields = mail.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& field : fields) {
        const QString name = QUrl::fromPercentEncoding(field.section(QLatin1Char('='), 0, 0).toLatin1()).toLower();
        if (name == QLatin1String("subject") || name == QLatin1String("body"))
            kept.append(field);
    }
    QUrl out(mail);
    out.setFragment(QString());
    // A null string removes the query together with its question mark.
    out.setQuery(kept.isEmpty() ? QString() : kept.join(QLatin1Char('&')));
    return out;
}

} // namespace

UrlPushOpenDialog::UrlPushOpenDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("UrlPushOpenDialog");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowOpacity(0.99);
    resize(252, 119);
    m_lblInfo = formChild<QLabel>(this, "m_lblInfo", QRect(10, 10, 301, 41));
    m_lblLink = formChild<QLabel>(this, "m_lblLink", QRect(10, 60, 221, 21));
    m_lblLink->setTextFormat(Qt::RichText);
    // Links go through onLinkActivated, which checks them, never straight to the desktop.
    m_lblLink->setOpenExternalLinks(false);
    m_btnYes = formChild<QPushButton>(this, "m_btnYes", QRect(10, 90, 75, 23));
    m_btnYes->setDefault(true);
    m_btnNo = formChild<QPushButton>(this, "m_btnNo", QRect(90, 90, 75, 23));
    connect(m_btnYes, &QPushButton::clicked, this, &UrlPushOpenDialog::onBtnYes);
    connect(m_btnNo, &QPushButton::clicked, this, &UrlPushOpenDialog::onBtnNo);
    connect(m_lblLink, &QLabel::linkActivated, this, &UrlPushOpenDialog::onLinkActivated);
    retranslate();
}

void UrlPushOpenDialog::retranslate()
{
    setWindowTitle(QCoreApplication::translate("QObject", "Orvane"));
    m_lblInfo->setText(QCoreApplication::translate(
        "UrlPushOpenDialog", "The presenter has sent you the following link.\nDo you wish to open this link in your browser?"));
    m_btnYes->setText(QCoreApplication::translate("UrlPushOpenDialog", "Yes"));
    m_btnNo->setText(QCoreApplication::translate("UrlPushOpenDialog", "No"));
    // The constructor calls this before an address is set; without the test the label would get an
    // empty link and Yes would be disabled.
    if (!m_url.isEmpty())
        updateLinkLabel();
}

void UrlPushOpenDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void UrlPushOpenDialog::setUrl(const QString& url)
{
    m_url = url;
    updateLinkLabel();
}

void UrlPushOpenDialog::updateLinkLabel()
{
    // What opens is shown, not what was sent; both are escaped, so the text cannot add markup.
    const QUrl target = normalizeUrl(m_url);
    const QString shown = target.isEmpty() ? m_url : target.toDisplayString();
    const QString href = target.isEmpty() ? QString() : QString::fromLatin1(target.toEncoded());
    m_lblLink->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(href.toHtmlEscaped(), shown.toHtmlEscaped()));
    m_lblLink->setToolTip(shown.toHtmlEscaped());
    // A refused text stays visible as it was sent, but with an empty href and no Yes.
    m_btnYes->setEnabled(!target.isEmpty());
}

bool UrlPushOpenDialog::isOpenable(const QUrl& url)
{
    static const QStringList schemes{"http", "https", "ftp", "mailto"};
    // QUrl stores the scheme in lower case, so an exact comparison also accepts HTTP.
    if (!url.isValid() || !schemes.contains(url.scheme()))
        return false;
    return url.scheme() == QLatin1String("mailto") || !url.host().isEmpty();
}

QUrl UrlPushOpenDialog::normalizeUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    QUrl result;
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z]+\\:.*$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    // Letters followed by a colon count as a scheme, so localhost:8080 is read as scheme localhost
    // and refused below, while example.com:8080 has a dot before its colon and goes on to the next
    // branch. The dot option lets the pattern match text with line breaks in it.
    if (scheme.match(trimmed).hasMatch()) {
        result = QUrl::fromEncoded(trimmed.toUtf8(), QUrl::TolerantMode);
    } else if (trimmed.contains(QLatin1Char('.'))) {
        // A local file of that name is not looked for: the name comes from another participant.
        const QString first = trimmed.left(trimmed.indexOf(QLatin1Char('.'))).toLower();
        result = QUrl(QString::fromLatin1(first == QLatin1String("ftp") ? "ftp://" : "http://") + trimmed,
                      QUrl::TolerantMode);
    } else {
        result = QUrl(trimmed, QUrl::TolerantMode);
        if (result.scheme().isEmpty())
            result = QUrl(QStringLiteral("http://") + trimmed, QUrl::TolerantMode);
    }
    // All three branches meet here, so no address leaves without the scheme and host test.
    if (!isOpenable(result))
        return QUrl();
    return result.scheme() == QLatin1String("mailto") ? withAddressSubjectAndBodyOnly(result) : result;
}

bool UrlPushOpenDialog::openAddress(const QString& text)
{
    // The text is converted again right before opening, so this does not depend on the button's
    // state or on what the label holds.
    const QUrl target = normalizeUrl(text);
    if (target.isEmpty()) {
        // Both callers close only on true, so after a refusal the dialog stays up with this text
        // in place of the question.
        m_lblInfo->setText(QCoreApplication::translate(
            "UrlPushOpenDialog", "This link cannot be opened.\nOnly web, FTP and e-mail addresses are opened."));
        m_btnYes->setEnabled(false);
        return false;
    }
    IPanelWidget::openUrl(QString::fromLatin1(target.toEncoded()));
    return true;
}

void UrlPushOpenDialog::onBtnYes()
{
    if (openAddress(m_url))
        close();
}

void UrlPushOpenDialog::onBtnNo()
{
    close();
}

void UrlPushOpenDialog::onLinkActivated(const QString& link)
{
    // The link is the encoded href from updateLinkLabel; it goes through the same test as the raw
    // text behind Yes.
    if (openAddress(link))
        close();
}
