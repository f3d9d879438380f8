// The controller's side of the whiteboard panel: the presenter's grants and withdrawals of the
// drawing right (71, 72, taken only from the presenter before they become events), the objects
// viewers send (73) and the pointer acknowledgements (74).
#include "controller/Dlv.h"

#include "controller/ControllerEvent.h"
#include "ui/mainwindow/MainWindow.h"
#include "whiteboard/HighlightToolbar.h"
#include "whiteboard/WhiteboardPanel.h"
#include "whiteboard/WhiteboardWidget.h"

#include <QPixmap>

#include <memory>

namespace {

// How long the panel's button blinks after a grant.
constexpr int GRANT_BLINK_MS = 3000;

// Null both when the controller has no such panel and when the panel is of another type, so every
// caller below tests the result.
WhiteboardPanel* whiteboardOf(const Dlv& dlv)
{
    return dynamic_cast<WhiteboardPanel*>(dlv.panel(WHITEBOARD_PANEL));
}

} // namespace

void Dlv::onDrawingAllowed()
{
    log("OnDrawingAllowed");
    WhiteboardPanel* whiteboard = whiteboardOf(*this);
    if (!whiteboard)
        return;
    QPixmap active, normal;
    whiteboard->activeIcon(active);
    whiteboard->icon(normal);
    m_blinkingManager.startBlinking(whiteboard->toolButton(), active, normal, GRANT_BLINK_MS);
    // The right is set before the refresh below, so that whatever is redrawn from the panel's
    // state already sees the grant.
    whiteboard->setDrawingAllowed(true);
    if (m_mainWindow) {
        m_mainWindow->updateActionButtons();
        m_mainWindow->panelList().notifyStateChanged();
    }
    // The panel may have no widget, and then there is no flag to set.
    if (WhiteboardWidget* widget = whiteboard->whiteboardWidget())
        widget->setResetFlag(true);
}

void Dlv::onDrawingRevoked()
{
    log("OnDrawingRevoked");
    WhiteboardPanel* whiteboard = whiteboardOf(*this);
    if (!whiteboard)
        return;
    // A withdrawal within the 3000 ms after a grant would otherwise leave the button blinking for
    // a right that is gone.
    m_blinkingManager.stopBlinking(whiteboard->toolButton());
    whiteboard->setDrawingAllowed(false);
    if (m_mainWindow)
        m_mainWindow->updateActionButtons();
}

void Dlv::onWhiteboardObject(ControllerEvent& event)
{
    const int length = ControllerEvent::lowWord(event.argument2);
    const int sender = ControllerEvent::highWord(event.argument2);
    // Taking the bytes detaches them from the event, so the queue no longer frees them. This
    // pointer does so when there is no widget to receive the object.
    std::unique_ptr<char[]> bytes(event.takeBytes());
    WhiteboardPanel* whiteboard = whiteboardOf(*this);
    WhiteboardWidget* widget = whiteboard ? whiteboard->whiteboardWidget() : nullptr;
    if (widget && bytes)
        widget->receiveObject(sender, bytes.release(), length);
}

void Dlv::onWhiteboardPointerAck()
{
    WhiteboardPanel* whiteboard = whiteboardOf(*this);
    if (WhiteboardWidget* widget = whiteboard ? whiteboard->whiteboardWidget() : nullptr)
        widget->sendPointerState();
}

// Changes only the panel's flag: unlike onDrawingRevoked, it leaves a running blink and the action
// buttons as they are.
void Dlv::clearDrawingRight()
{
    if (WhiteboardPanel* whiteboard = whiteboardOf(*this))
        whiteboard->setDrawingAllowed(false);
}

void Dlv::updateWhiteboardParticipants()
{
    WhiteboardPanel* whiteboard = whiteboardOf(*this);
    // The toolbar is tested apart from the widget, because a widget may be without one.
    if (WhiteboardWidget* widget = whiteboard ? whiteboard->whiteboardWidget() : nullptr)
        if (widget->toolbar())
            widget->toolbar()->updateParticipants();
}
