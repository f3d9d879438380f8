// The controller's calls into the participant list panel: its mode, the session's ID and password
// after a start or join, and its clearing when the session goes.
#include "controller/Dlv.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/SessionInformationPanel.h"

namespace {

SessionInformationPanel* sessionInformationPanel(const Dlv& dlv)
{
    // A test may have put a panel of its own under that id.
    return qobject_cast<SessionInformationPanel*>(dlv.panel(SESSION_INFORMATION_PANEL));
}

} // namespace

SessionInformationWidget* Dlv::sessionInformationWidget() const
{
    SessionInformationPanel* found = sessionInformationPanel(*this);
    return found ? found->informationWidget() : nullptr;
}

void Dlv::showSessionInformation(int mode)
{
    SessionInformationPanel* found = sessionInformationPanel(*this);
    if (!found)
        return;
    found->setMode(mode, true);
    // A panel the session does not offer yet has not made its widget.
    if (!found->informationWidget() && m_mainWindow)
        found->createWidget(m_mainWindow->centralWidget());
    if (SessionInformationWidget* w = found->informationWidget()) {
        w->setSessionId(m_sessionKey);
        w->setSessionPassword(m_sessionPassword);
    }
    found->open();
}

void Dlv::clearSessionInformationRoles()
{
    if (SessionInformationPanel* found = sessionInformationPanel(*this))
        found->clearRoleCombos();
}

void Dlv::clearSessionInformationRows()
{
    if (SessionInformationWidget* w = sessionInformationWidget())
        w->clearParticipants();
}
