/*
 * Builds a small question form with a title, a link label and Yes and No buttons, and renews its
 * translated texts when the application language changes.
 */
#include "ui/mainwindow/UrlReceivedNotificationDialog.h"

#include "ui/mainwindow/FormChild.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

UrlReceivedNotificationDialog::UrlReceivedNotificationDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("UrlReceivedNotificationDialog");
    resize(301, 113);
    m_lblTitle = formChild<QLabel>(this, "m_lblTitle", QRect(10, 10, 281, 31));
    // Set explicitly so that the <br/> in the translated text breaks the line, whatever Qt would
    // guess from the text itself.
    m_lblTitle->setTextFormat(Qt::RichText);
    m_lblLink = formChild<QLabel>(this, "m_lblLink", QRect(10, 50, 281, 16));
    m_btnYes = formChild<QPushButton>(this, "m_btnYes", QRect(10, 80, 75, 23));
    m_btnNo = formChild<QPushButton>(this, "m_btnNo", QRect(90, 80, 75, 23));
    // Needs the label and both buttons to exist. The constructor and the language change share it,
    // so both give the same texts.
    retranslate();
    setWindowTitle(QObject::tr("Orvane"));
}

void UrlReceivedNotificationDialog::retranslate()
{
    m_lblTitle->setText(QCoreApplication::translate(
        "UrlReceivedNotificationDialog",
        "The presenter has sent you the following link.<br/>Do you wish to open this link in your browser?"));
    m_btnYes->setText(QCoreApplication::translate("UrlReceivedNotificationDialog", "Yes"));
    m_btnNo->setText(QCoreApplication::translate("UrlReceivedNotificationDialog", "No"));
}

void UrlReceivedNotificationDialog::changeEvent(QEvent* event)
{
    // Qt delivers this event when a translator is installed or removed. The base class gets the
    // event as well, whatever its type.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}
