/*
 * Connects the account form to the panel system. The form is made by the first createWidget call,
 * and the follow-up panel and the login flag are only passed on to it.
 */
#include "ui/settings/AccountInformationPanel.h"

#include "controller/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/AccountInformationWidget.h"

AccountInformationPanel::AccountInformationPanel()
{
    setupToolButton();
}

QString AccountInformationPanel::title() const
{
    return tr("Account Information");
}

bool AccountInformationPanel::isAllowed() const
{
    MainWindow* window = MainWindow::instance();
    // Without a main window there is no session mode to ask for, and the panel counts as allowed.
    return !window || window->sessionMode() == NO_SESSION;
}

IPanelWidget* AccountInformationPanel::widget() const
{
    return m_widget;
}

IPanelWidget* AccountInformationPanel::createWidget(QWidget* parent)
{
    // Later calls return the same widget and ignore their parent argument.
    if (!m_widget)
        m_widget = new AccountInformationWidget(this, parent);
    return m_widget;
}

void AccountInformationPanel::setFollowUpPanel(Panel* panel)
{
    if (m_widget)
        m_widget->setPanelAfterLogin(panel);
}

void AccountInformationPanel::setLoginRequested(bool requested)
{
    if (m_widget)
        m_widget->setLoginRequested(requested);
}
