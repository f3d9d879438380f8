/*
 * Shows the end-of-session notice with its widgets at fixed pixel positions. The constructor
 * decides once, from the given address, whether the offer and its link appear, shortens the dialog
 * if not, and only then reads and fixes the size. Translated texts come from retranslate, run at
 * the end of construction and again on a language change; the link holds nothing translated and so
 * is built once.
 */
#include "ui/mainwindow/SessionEndNotificationDialog.h"

#include "controller/Dlv.h"

#include "config/TextHelpers.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <cstring>

namespace {

const char* const DOWNLOAD_ADDRESS = "https://www.orvane.invalid/download/organizer";

} // namespace

SessionEndNotificationDialog::SessionEndNotificationDialog(QWidget* parent, const QString& download) : QDialog(parent)
{
    setObjectName(QStringLiteral("SessionEndNotificationDialog"));
    resize(256, 156);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_lblTrialOffer = new QLabel(this);
    m_lblTrialOffer->setObjectName(QStringLiteral("m_lblTrialOffer"));
    m_lblTrialOffer->setGeometry(10, 60, 241, 71);
    m_lblTrialOffer->setWordWrap(true);
    m_lnkTrial = new QLabel(this);
    m_lnkTrial->setObjectName(QStringLiteral("m_lnkTrial"));
    m_lnkTrial->setGeometry(10, 130, 281, 20);
    m_lnkTrial->setTextFormat(Qt::RichText);
    m_lnkTrial->setOpenExternalLinks(true);
    m_btnOk = new QPushButton(this);
    m_btnOk->setObjectName(QStringLiteral("m_btnOk"));
    m_btnOk->setGeometry(10, 33, 75, 23);
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(10, 10, 240, 16);
    // With no page to download from, neither the offer nor its link: the notice and OK alone.
    const bool offer = !isPlaceholderAddress(download);
    m_lblTrialOffer->setVisible(offer);
    m_lnkTrial->setVisible(offer);
    // OK ends at 33 + 23 - 1 = 55, since bottom() is inclusive; one more plus the notice's own top
    // gap of 10 gives a height of 66.
    if (!offer)
        resize(width(), m_btnOk->geometry().bottom() + 1 + label->y());
    m_width = width();
    m_height = height();
    connect(m_btnOk, &QPushButton::clicked, this, &SessionEndNotificationDialog::onBtnOk);
    setWindowOpacity(0.99);
    Dlv::centerWidget(this, true, true);
    setFixedSize(m_width, m_height);
    // The label reads this as rich text, so both values are escaped: an ampersand in the address
    // could otherwise be taken as the start of an entity.
    QString link = QStringLiteral("<a href=\"[url]\">[url_title]</a>");
    link.replace(QLatin1String("[url]"), download.toHtmlEscaped());
    link.replace(QLatin1String("[url_title]"), linkTitle(download).toHtmlEscaped());
    m_lnkTrial->setText(link);
    retranslate();
}

QString SessionEndNotificationDialog::downloadAddress()
{
    return QString::fromLatin1(DOWNLOAD_ADDRESS);
}

// The scheme is matched in upper or lower case and cut by its length; an address that starts with
// neither comes back whole.
QString SessionEndNotificationDialog::linkTitle(const QString& address)
{
    // Cutting only up to "http://" would leave an https address whole, or cut it in the middle
    // when "http://" turns up later in it.
    for (const char* scheme : {"https://", "http://"})
        if (address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return address.mid(int(strlen(scheme)));
    return address;
}

void SessionEndNotificationDialog::onBtnOk()
{
    accept();
}

void SessionEndNotificationDialog::retranslate()
{
    setWindowTitle(tr("Session ended"));
    // The line-break tag makes the label take the text as rich text, hence the escaped product
    // name.
    QString offer = tr("Do you want to use [app_name] for yourself?<br>Click on the link to download the organizer "
                       "software.");
    offer.replace(QLatin1String("[app_name]"), QObject::tr("Orvane").toHtmlEscaped());
    m_lblTrialOffer->setText(offer);
    m_btnOk->setText(tr("OK"));
    label->setText(tr("The session has ended."));
}

void SessionEndNotificationDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
