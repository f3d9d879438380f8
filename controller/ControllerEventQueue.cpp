/*
 * Moves events from the posting threads to the GUI thread and frees whatever the handlers leave
 * attached. A post stores the record under m_mutex and wakes the GUI thread, where customEvent
 * takes records one by one and dispatch passes them to the handler. Received module messages enter
 * the same way, after relayModuleMessage has looked up their event in a table. Ownership moves
 * with the record: from the poster to the queue, and then to the handler or to releaseEvent.
 */
#include "ControllerEventQueue.h"

#include "IControllerEventHandler.h"
#include "SessionSettingsMessage.h"

#include "config/CommThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include <memory>

namespace {

const int QUEUE_GROW_BY = 64;

// RELAY_COPY_SENDER: a copy as RELAY_COPY, the sender's id in the high word of the length's
// argument (the whiteboard checks the sender's drawing right).
enum RelayArguments { RELAY_NONE, RELAY_COPY, RELAY_SENDER, RELAY_KEY_CODE, RELAY_COPY_SENDER };

// One table row: the module sub-type received, the event it becomes, and how the event's arguments
// are filled.
struct Relay {
    int subType;
    int32_t event;
    RelayArguments arguments;
};

// The event of a row that copies bytes must be PAYLOAD_BYTES in ControllerEvent::payloadKind, or
// the copy would not be freed.
const Relay RELAYS[] = {
    {60, EVENT_URL_PUSHED, RELAY_COPY},
    {61, EVENT_CHAT_MESSAGE, RELAY_COPY},
    {62, EVENT_GROUP_CHAT_ALLOWED, RELAY_NONE},
    {63, EVENT_GROUP_CHAT_NOT_ALLOWED, RELAY_NONE},
    {64, EVENT_GROUP_CHAT_QUERY, RELAY_SENDER},
    {65, EVENT_STATUS_MESSAGE, RELAY_COPY},
    {66, EVENT_PARTICIPANT_RENAMED, RELAY_COPY},
    {67, EVENT_REMOTE_CONTROL_REQUEST, RELAY_SENDER},
    {68, EVENT_REMOTE_CONTROL_NOTICE, RELAY_COPY},
    {69, EVENT_CALL_INFO, RELAY_COPY},
    {70, EVENT_REMOTE_KEY_COMBINATION, RELAY_KEY_CODE},
    {71, EVENT_DRAWING_ALLOWED, RELAY_NONE},
    {72, EVENT_DRAWING_REVOKED, RELAY_NONE},
    {73, EVENT_WHITEBOARD_OBJECT, RELAY_COPY_SENDER},
    {74, EVENT_WHITEBOARD_POINTER_ACK, RELAY_NONE},
    {75, EVENT_PARTICIPANT_COLOR, RELAY_COPY},
    {76, EVENT_COMPANY_LOGO, RELAY_COPY},
    {77, EVENT_SESSION_LOCKED, RELAY_NONE},
    {78, EVENT_SESSION_UNLOCKED, RELAY_NONE},
    {79, EVENT_PARTICIPANT_COLOR_REQUEST, RELAY_COPY},
};

} // namespace

ControllerEventQueue::ControllerEventQueue(IControllerEventHandler& handler, QObject* parent)
    : QObject(parent), m_handler(handler)
{
    m_events.setGrowBy(QUEUE_GROW_BY);
}

ControllerEventQueue::~ControllerEventQueue()
{
    // Events of the last moments (workers stopping at exit) were never handled; their payloads
    // would otherwise be lost with the element buffer.
    while (ControllerEvent* event = takeEvent())
        releaseEvent(event);
}

void ControllerEventQueue::postEvent(int32_t type, int64_t argument1, int64_t argument2)
{
    // Holds the record until the array has accepted it. If add throws, the record is freed here
    // while the payload stays with the caller.
    std::unique_ptr<ControllerEvent> event(new ControllerEvent);
    event->type = type;
    event->argument1 = argument1;
    event->argument2 = argument2;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.add(event.get());
    event.release();
    // Qt takes ownership of the posted QEvent and deletes it after delivery.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(WAKE_EVENT)));
}

ControllerEvent* ControllerEventQueue::takeEvent()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_events.isEmpty())
        return nullptr;
    ControllerEvent* event = m_events[0];
    m_events.removeAt(0, 1);
    return event;
}

int ControllerEventQueue::pendingCount()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events.size();
}

bool ControllerEventQueue::relayModuleMessage(int subType, int senderId, const char* data, int length)
{
    // A null pointer is accepted with length 0, since nothing is read from it then.
    if (length < 0 || (length > 0 && !data))
        return false;
    for (const Relay& relay : RELAYS) {
        if (relay.subType != subType)
            continue;
        switch (relay.arguments) {
        case RELAY_NONE:
            postEvent(relay.event);
            break;
        case RELAY_SENDER:
            postEvent(relay.event, senderId);
            break;
        case RELAY_KEY_CODE: {
            // Tested before anything is posted, because the four bytes read below must exist.
            if (length < 4)
                return false;
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
            // Most significant byte first: the bytes 0, 0, 1, 2 give 258. The casts to unsigned
            // keep a first byte of 128 or more from being shifted into a signed int's sign bit.
            uint32_t code = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
            postEvent(relay.event, (int64_t)code, length);
            break;
        }
        case RELAY_COPY:
        case RELAY_COPY_SENDER: {
            // Owned here until the post has succeeded; after that the event owns the copy, so it
            // is released and not deleted.
            std::unique_ptr<char[]> copy(ControllerEvent::copyBytes(data, length));
            const int32_t sender = relay.arguments == RELAY_COPY_SENDER ? senderId : 0;
            // The length takes the low word, where byteLength reads it. Length 10 from sender 3
            // gives 3 * 2^32 + 10 = 12884901898.
            postEvent(relay.event, ControllerEvent::fromPointer(copy.get()), ControllerEvent::fromWords(length, sender));
            copy.release();
            break;
        }
        }
        return true;
    }
    return false;
}

void ControllerEventQueue::releaseEvent(ControllerEvent* event)
{
    if (!event)
        return;
    // Frees the record itself on leaving, whichever payload case runs.
    std::unique_ptr<ControllerEvent> owned(event);
    switch (ControllerEvent::payloadKind(event->type)) {
    case ControllerEvent::PAYLOAD_NONE:
        break;
    case ControllerEvent::PAYLOAD_BYTES:
    case ControllerEvent::PAYLOAD_TEXT_FIRST:
    case ControllerEvent::PAYLOAD_TEXT_SECOND:
        // Null when a handler has already taken the bytes, and delete[] on null does nothing.
        delete[] event->takeBytes();
        break;
    case ControllerEvent::PAYLOAD_IMAGE:
        delete static_cast<QImage*>(event->takeObject());
        break;
    case ControllerEvent::PAYLOAD_WEB_REQUEST:
        delete static_cast<WebServiceRequest*>(event->takeObject());
        break;
    case ControllerEvent::PAYLOAD_SETTINGS:
        delete static_cast<SessionSettingsMessage*>(event->takeObject());
        break;
    case ControllerEvent::PAYLOAD_PARTICIPANT:
    case ControllerEvent::PAYLOAD_PRESENTER:
        // Zero means the object was taken or never attached. Otherwise the handler's owner frees
        // it, as it knows the concrete type.
        if (event->argument2 != 0)
            m_handler.discardPayload(*event);
        break;
    }
}

void ControllerEventQueue::customEvent(QEvent*)
{
    while (ControllerEvent* event = takeEvent())
        dispatch(*event);
}

void ControllerEventQueue::dispatch(ControllerEvent& event)
{
    // Frees the record and what is left of its payload also when a handler throws.
    struct Release {
        ControllerEventQueue& queue;
        ControllerEvent& event;
        ~Release() { queue.releaseEvent(&event); }
    } release{*this, event};

    if (ControllerEvent::hasHandler(event.type))
        m_handler.handleControllerEvent(event);
    // Runs for types without a handler too, but is skipped when the handler throws.
    m_handler.afterControllerEvent();
}
