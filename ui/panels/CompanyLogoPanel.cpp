/*
 * Shows the company logo as a notification widget of the main window when the account and a logo
 * file, or a logo shown for the session, permit it. open checks isAllowed, which looks at the file
 * anew, and creates the widget on first use. close takes it out of the window but keeps the
 * pointer for the next open.
 */
#include "ui/panels/CompanyLogoPanel.h"

#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/CompanyLogoWidget.h"

#include "config/AccountFeatures.h"
#include "config/SettingsKeys.h"

#include <QCoreApplication>
#include <QFileInfo>

CompanyLogoPanel::CompanyLogoPanel()
{
    refreshLogoAvailable();
}

QString CompanyLogoPanel::title() const
{
    // The context is "QObject", not the class name; changing it loses the translation.
    return QCoreApplication::translate("QObject", "Company logo");
}

QString CompanyLogoPanel::logoFile()
{
    Dlv* controller = Dlv::instance();
    return controller ? controller->configurationManager().readString(SettingsKeys::PFN_COMPANY_LOGO, QString())
                      : QString();
}

bool CompanyLogoPanel::refreshLogoAvailable() const
{
    const QString file = logoFile();
    // An unset path, a missing file and a directory all count as no logo.
    m_logoAvailable = !file.isEmpty() && QFileInfo(file).isFile();
    return m_logoAvailable;
}

bool CompanyLogoPanel::isAllowed() const
{
    refreshLogoAvailable();
    Dlv* controller = Dlv::instance();
    const bool granted = controller && controller->configurationManager().accountFeatures.isOn(
                                           AccountFeatures::AllowCompanyLogoCustomization);
    // A session logo needs neither the account feature nor a local file.
    return (granted && m_logoAvailable) || m_sessionLogoShown;
}

IPanelWidget* CompanyLogoPanel::widget() const
{
    return m_widget;
}

IPanelWidget* CompanyLogoPanel::createWidget(QWidget* parent)
{
    if (!m_widget)
        m_widget = new CompanyLogoWidget(this, parent);
    return m_widget;
}

void CompanyLogoPanel::open()
{
    MainWindow* window = MainWindow::instance();
    if (!window || !isAllowed())
        return;
    window->addNotificationWidget(createWidget(window->centralWidget()), false);
    m_shown = true;
}

void CompanyLogoPanel::close()
{
    if (MainWindow* window = MainWindow::instance())
        if (m_widget)
            window->removeNotificationWidget(m_widget, false);
    // Reset even when there was no window or widget to remove.
    m_shown = false;
}
