/*
 * Shows two fixed lines of text, the failed connection and its reason, in a small frame whose
 * labels are filled again whenever the application's language changes.
 */
#include "scheduler/SchedulerErrorDialog.h"

#include "ui/mainwindow/FormChild.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

SchedulerErrorDialog::SchedulerErrorDialog(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SchedulerErrorDialog"));
    resize(240, 70);
    setAutoFillBackground(true);
    lblError = formChild<QLabel>(this, "lblError", QRect(10, 10, 220, 30));
    lblError->setWordWrap(true);
    lblErrorReason = formChild<QLabel>(this, "lblErrorReason", QRect(10, 40, 221, 20));
    lblErrorReason->setWordWrap(true);
    // Needs both labels to exist, so it follows their creation; changeEvent calls it again later.
    retranslate();
    // Pins the 240 by 70 set above, so the labels' fixed positions keep fitting.
    setFixedSize(size());
    setWindowOpacity(0.99);
    setProperty("class", QStringLiteral("settings_viewer info"));
}

void SchedulerErrorDialog::retranslate()
{
    setWindowTitle(QString());
    lblError->setText(QCoreApplication::translate("SchedulerErrorDialog", "Scheduler failed to establish a connection."));
    lblErrorReason->setText(QCoreApplication::translate("SchedulerErrorDialog", "Incorrect Username or Password."));
}

void SchedulerErrorDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}
