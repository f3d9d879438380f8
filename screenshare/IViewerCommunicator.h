// What the viewer window needs of the viewer side: the session and control state it asks, the
// input and messages it hands over, and the controller's two notices (close request, dropped
// files) that the viewer communicator passes to its event listener.
//
// The window calls on the GUI thread, except: screenChannelStopping() is polled by the screen
// thread while it waits for the GUI thread to take a new screen size, and sendExtendedControl()
// (cursor-image requests) comes from the control thread or the session communicator thread. Implementations make
// their flags safe to read from either thread. The window does not own the implementation.
#pragma once

#include <QStringList>

#include <cstdint>

class ControlEvent;

class IViewerCommunicator {
public:
    virtual ~IViewerCommunicator() {}

    // A session is attached and relaying or leaving.
    virtual bool isInSession() const = 0;
    virtual bool isScreenPaused() const = 0;
    virtual bool isRemoteControlActive() const = 0;
    // The screen channel is stopping, stopped or starting anew: a screen thread waiting on the GUI
    // thread gives up, since the GUI thread may itself be waiting for that thread.
    virtual bool screenChannelStopping() const = 0;
    // Has left the session, or its thread has ended: the window's destruction stops waiting.
    virtual bool hasLeftSession() const = 0;

    // An input event already mapped to presenter pixels; the implementation drops it unless
    // remote control is active and the screen is not paused.
    virtual void queueInputEvent(const ControlEvent& event) = 0;
    // A viewer click (without control) at a presenter point, shown as a click pointer there.
    virtual void sendViewerClick(int x, int y) = 0;
    virtual void sendExtendedControl(int subType, int receiverId, const char* data, int length) = 0;
    virtual void sendLeaveSession() = 0;

    // Listener slot 44: the user asked to close the window during a session.
    virtual void onCloseRequest() = 0;
    // Listener slot 51: existing local files dropped on the window, in drop order.
    virtual void onFilesDropped(const QStringList& paths) = 0;
};
