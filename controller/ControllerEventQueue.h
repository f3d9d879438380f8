// The controller's event queue: any thread posts, the GUI thread takes events in posting order and
// hands them to the controller's handlers.
//
// postEvent appends under a plain mutex and posts one Qt event of type 1000 to this object, which
// only wakes the GUI thread; customEvent drains the whole queue, so events posted while a handler
// runs are handled in the same drain after those already queued, and the later Qt events find the
// queue empty. The mutex is never held while a handler runs.
//
// The object lives on the GUI thread. Its owner stops every posting thread before destroying it;
// events still queued then are freed unhandled, payloads included.
#pragma once

#include "ControllerEvent.h"

#include "base/Array.h"

#include <QObject>

#include <mutex>

class IControllerEventHandler;

class ControllerEventQueue : public QObject {
public:
    // The Qt event type that wakes the GUI thread.
    static constexpr int WAKE_EVENT = 1000;

    // The handler outlives the queue.
    explicit ControllerEventQueue(IControllerEventHandler& handler, QObject* parent = nullptr);
    ~ControllerEventQueue() override;

    // Any thread. Never blocks beyond the short append; throws only when memory runs out, and then
    // frees nothing of the caller's (the caller still owns the payload).
    void postEvent(int32_t type, int64_t argument1 = 0, int64_t argument2 = 0);
    // GUI thread: the oldest event, removed from the queue, or null when empty. The caller owns it
    // and frees it with releaseEvent.
    ControllerEvent* takeEvent();
    // GUI thread: frees the payload still attached to the event, then the event.
    void releaseEvent(ControllerEvent* event);
    // Any thread; for tests and the exit log.
    int pendingCount();

    // Session communicator thread (the listeners' onModuleMessage): posts the event of a received
    // module sub-type, with a heap copy of the payload where the event carries one. False when the
    // sub-type has no relay, or a remote key combination is shorter than its four-byte code.
    // Session settings (21, 22) are not relayed here: they travel with the roles they are judged
    // by (ListenerPosts::postSessionSettings).
    bool relayModuleMessage(int subType, int senderId, const char* data, int length);

protected:
    // GUI thread; looks at no field of the Qt event.
    void customEvent(QEvent* event) override;

private:
    void dispatch(ControllerEvent& event);

    IControllerEventHandler& m_handler;
    std::mutex m_mutex;
    // Guarded by m_mutex. Taking from the front moves the rest down: the queue is short, as the
    // GUI thread drains it at every wake.
    Array<ControllerEvent*> m_events;
};
