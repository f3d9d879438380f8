// What the controller's event queue calls on the GUI thread: the controller's handlers, one event
// at a time in posting order. The controller implements it; tests hand in a recording double.
#pragma once

struct ControllerEvent;

class IControllerEventHandler {
public:
    virtual ~IControllerEventHandler() = default;

    // GUI thread, never under the queue lock, for every type that has a handler
    // (ControllerEvent::hasHandler). A handler may post further events and may run a nested event
    // loop (a modal dialog), which drains the queue from inside it. It takes the payload it keeps
    // (takeBytes, takeObject); the queue frees the rest when the call returns or throws.
    virtual void handleControllerEvent(ControllerEvent& event) = 0;

    // GUI thread: frees a payload whose type only the controller knows (ParticipantInfo of events
    // 13 and 14, the presenter's hand-over object of event 105) that is still attached after
    // handling, or that belongs to an event dropped unhandled at shutdown. event.takeObject()
    // gives the object.
    virtual void discardPayload(ControllerEvent& event) = 0;

    // After every event, handled or not (the curtain manager's hook; empty on this platform).
    virtual void afterControllerEvent() {}
};
