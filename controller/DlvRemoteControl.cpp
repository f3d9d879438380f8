// The controller's side of remote control that a viewer sees: the presenter's notices of who
// holds control, the remote keyboard they open, and the control channel telling this viewer that
// it got, lost or was refused control.
#include "controller/Dlv.h"

#include "controller/ModulePayloads.h"
#include "ui/mainwindow/Panel.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/RemoteKeyboardPanel.h"
#include "ui/panels/RemoteKeyboardWidget.h"
#include "ui/panels/SessionInformationWidget.h"

void Dlv::onRemoteControlNotice(ControllerEvent& event)
{
    const QString text = ModulePayloads::readText(event.bytes(), event.byteLength());
    log("OnRemoteControlNotice");
    // The notices go to every entry of the list, the presenter's own among them. The presenter set
    // its state as it handed control out; its echo of an older notice, arriving late, would undo a
    // newer change.
    if (m_presenterRole) {
        log("OnRemoteControlNotice: ignored while presenting");
        return;
    }
    int id = 0;
    bool started = false;
    QString platform;
    if (!ModulePayloads::readRemoteControl(text, id, started, platform)) {
        log("OnRemoteControlNotice: not \"id;action;platform\"");
        return;
    }

    auto* keyboard = static_cast<RemoteKeyboardPanel*>(panel(REMOTE_KEYBOARD_PANEL));
    const bool wasAllowed = keyboard && keyboard->isAllowed();
    ParticipantList::instance()->setRemoteControl(id, started);
    updateActionButtons();
    if (Panel* information = panel(SESSION_INFORMATION_PANEL))
        if (!information->isOpen())
            information->open();
    if (SessionInformationWidget* w = sessionInformationWidget())
        w->setRemoteControlIcon(id, started);

    if (!keyboard)
        return;
    const bool allowed = keyboard->isAllowed();
    if (allowed == wasAllowed) {
        // Reopening on every notice would only make the panel jump.
        if (RemoteKeyboardWidget* widget = keyboard->keyboardWidget())
            widget->updateLabels(platform);
        return;
    }
    keyboard->open();
    if (RemoteKeyboardWidget* widget = keyboard->keyboardWidget())
        widget->updateLabels(platform);
    // Laid out anew at its own height.
    keyboard->close();
    keyboard->open();
}

void Dlv::onRemoteControlGiven()
{
    m_trayManager.showMessage(tr("You have remote keyboard and mouse control."));
    // Our own pointer is the one that counts now.
    m_viewerDlg.setLocalPointerMode();
}

void Dlv::onRemoteControlTaken()
{
    m_trayManager.showMessage(tr("Remote keyboard and mouse control has been disabled."));
    m_viewerDlg.setPresenterPointerMode();
}

void Dlv::onRemoteControlRefused()
{
    m_trayManager.showMessage(tr("Remote keyboard and mouse control has been denied."));
}
