/*
 * Decides from the live session state whether the remote keyboard is offered, and builds its form
 * on first demand. Nothing is cached but the form.
 */
#include "ui/panels/RemoteKeyboardPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/RemoteKeyboardWidget.h"

#include <QCoreApplication>

RemoteKeyboardPanel::RemoteKeyboardPanel()
{
    setupToolButton();
}

QString RemoteKeyboardPanel::title() const
{
    return QCoreApplication::translate("RemoteKeyboardPanel", "Remote Keyboard");
}

bool RemoteKeyboardPanel::isAllowed() const
{
    Dlv* controller = Dlv::instance();
    Application* application = Application::instance();
    // Either may be absent outside a running program; the calls below need both.
    if (!controller || !application)
        return false;
    const int mode = application->sessionMode();
    if ((mode != PRESENTING && mode != VIEWING) || !controller->isViewerRole()
        || !controller->sessionSettings().viewerFeatures().remoteKeys())
        return false;
    // Control is read from this client's own list entry, found by party id; until that entry is in
    // the list, the panel is not allowed.
    const ParticipantInfo* own =
        ParticipantList::instance()->findById(controller->sessionCommunicator().partyId.load());
    return own && own->hasRemoteControl;
}

IPanelWidget* RemoteKeyboardPanel::widget() const
{
    return m_widget;
}

IPanelWidget* RemoteKeyboardPanel::createWidget(QWidget* parent)
{
    // Built once: later calls return the same form and ignore their parent argument.
    if (!m_widget)
        m_widget = new RemoteKeyboardWidget(this, parent);
    return m_widget;
}
