/*
 * Decides when the profile manager may be offered and what happens when it opens. With account
 * credentials it shows one widget, created on first need, puts it back into list mode and refills
 * it. Without them it hands over to the account panel and names itself as the follow-up panel. A
 * settings change refills the same widget, if there is one.
 */
#include "ui/settings/ProfileManagerPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/AccountInformationPanel.h"
#include "ui/settings/ProfileManagerWidget.h"

#include "config/AccountFeatures.h"
#include "config/ConfigurationManager.h"

ProfileManagerPanel::ProfileManagerPanel()
{
    setupToolButton();
}

QString ProfileManagerPanel::title() const
{
    return tr("Profile Manager");
}

bool ProfileManagerPanel::isAllowed() const
{
    Dlv* controller = Dlv::instance();
    Application* application = Application::instance();
    // A missing Application counts as no session, while a missing controller means not allowed.
    if (!controller || (application && application->sessionMode() != NO_SESSION))
        return false;
    return !controller->usesBuiltInAccount() &&
        controller->configurationManager().accountFeatures.isOn(AccountFeatures::ProfileManager);
}

IPanelWidget* ProfileManagerPanel::widget() const
{
    return m_widget;
}

IPanelWidget* ProfileManagerPanel::createWidget(QWidget* parent)
{
    if (!m_widget)
        m_widget = new ProfileManagerWidget(this, parent);
    return m_widget;
}

void ProfileManagerPanel::onSettingsChanged()
{
    if (m_widget)
        m_widget->reloadProfiles();
}

bool ProfileManagerPanel::prepareOpen()
{
    Dlv* controller = Dlv::instance();
    MainWindow* window = MainWindow::instance();
    if (!controller)
        return true;
    if (controller->hasAccountCredentials()) {
        // The widget is parented to the main window's central widget, so without a window none is
        // created here.
        if (!m_widget && window)
            createWidget(window->centralWidget());
        if (!m_widget)
            return true;
        if (!m_widget->isListMode())
            m_widget->showListMode();
        m_widget->reloadProfiles();
        return true;
    }
    auto* account = qobject_cast<AccountInformationPanel*>(controller->panel(ACCOUNT_INFORMATION_PANEL));
    if (account) {
        account->setLoginRequested(true);
        // An open account panel is closed first, so that open() below runs on a closed panel with
        // the login request already set.
        if (account->isOpen())
            account->close();
    }
    Application* application = Application::instance();
    if (window && (!application || application->sessionMode() == NO_SESSION))
        window->closeAllPanels();
    if (account) {
        account->open();
        account->setFollowUpPanel(this);
    }
    close();
    return false;
}
