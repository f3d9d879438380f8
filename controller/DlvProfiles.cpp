// What the controller passes to the profile manager and the registration
// dialog: the store's request to refill the profile list, and the registration
// replies of the web-service thread.
#include "controller/Dlv.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/settings/AccountRegistrationDialog.h"
#include "ui/settings/ProfileManagerPanel.h"
#include "ui/settings/ProfileManagerWidget.h"

void Dlv::createAccountRegistrationDialog()
{
    if (m_registrationDialog)
        return;
    // Nothing in the program opens it; it stays hidden until showDialog.
    m_registrationHolder = std::make_unique<QWidget>();
    m_registrationDialog = new AccountRegistrationDialog(m_registrationHolder.get());
    m_registrationDialog->hide();
}

void Dlv::onRegistrationReply(const XMLItem& reply)
{
    if (m_registrationDialog)
        m_registrationDialog->onRegistrationReply(reply);
}

void Dlv::onRegistrationFailed()
{
    if (m_registrationDialog)
        m_registrationDialog->onRegistrationFailed();
}

void Dlv::reloadProfileManager()
{
    auto* manager = qobject_cast<ProfileManagerPanel*>(panel(PROFILE_MANAGER_PANEL));
    if (manager && manager->profileManagerWidget())
        manager->profileManagerWidget()->reloadProfiles();
}
