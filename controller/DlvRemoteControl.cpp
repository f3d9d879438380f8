// The controller's side of remote control that a viewer sees: the presenter's notices of who
// holds control, and the remote keyboard they open.
#include "controller/Dlv.h"

#include "controller/ModulePayloads.h"
#include "ui/mainwindow/Panel.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/RemoteKeyboardPanel.h"
#include "ui/panels/RemoteKeyboardWidget.h"

void Dlv::onRemoteControlNotice(ControllerEvent& event)
{
    const QString text = ModulePayloads::readText(event.bytes(), event.byteLength());
    log("OnRemoteControlNotice");
    const int first = text.indexOf(';');
    const int second = first < 0 ? -1 : text.indexOf(';', first + 1);
    bool numeric = false;
    const int id = first < 0 ? 0 : text.left(first).toInt(&numeric);
    if (second < 0 || !numeric) {
        log("OnRemoteControlNotice: not \"id;action;platform\"");
        return;
    }
    const bool started = text.mid(first + 1, second - first - 1) == QLatin1String("start");
    const QString platform = text.mid(second + 1);

    auto* keyboard = static_cast<RemoteKeyboardPanel*>(panel(REMOTE_KEYBOARD_PANEL));
    const bool wasAllowed = keyboard && keyboard->isAllowed();
    ParticipantList::instance()->setRemoteControl(id, started);
    updateActionButtons();
    // The session information panel shows the holder's icon once it exists.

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
