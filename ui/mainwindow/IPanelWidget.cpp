#include "ui/mainwindow/IPanelWidget.h"

#include <QProcess>
#include <QStringList>
#include <QtDebug>

IPanelWidget::IPanelWidget(QWidget* parent) : QWidget(parent)
{
    hide();
}

void IPanelWidget::openUrl(const QString& url)
{
    // The link is not logged: invitation links carry session passwords.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{url}))
        qWarning("IPanelWidget::openUrl: could not start xdg-open");
}
