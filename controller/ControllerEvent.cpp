/*
 * Ties each event type to the kind of payload its arguments own, and lets handlers read or take
 * that payload. payloadKind decides which argument holds the pointer, and both the accessors here
 * and the queue's releaseEvent depend on it. Taking an object zeroes its slot, which is how the
 * queue later knows that nothing is left to free.
 */
#include "ControllerEvent.h"

#include "SessionSettingsMessage.h"

#include "base/Exception.h"

#include <cstring>
#include <new>

// A type missing here counts as PAYLOAD_NONE: takeObject returns null and the queue frees nothing.
// A new type that carries a pointer therefore needs its case here, besides its number in
// hasHandler.
ControllerEvent::PayloadKind ControllerEvent::payloadKind(int32_t type)
{
    switch (type) {
    case EVENT_SESSION_SETTINGS_CHANGED:
        return PAYLOAD_SETTINGS;
    case EVENT_URL_PUSHED:
    case EVENT_PARTICIPANT_RENAMED:
    case EVENT_STATUS_MESSAGE:
    case EVENT_CHAT_MESSAGE:
    case EVENT_REMOTE_CONTROL_NOTICE:
    case EVENT_CALL_INFO:
    case EVENT_WHITEBOARD_OBJECT:
    case EVENT_PARTICIPANT_COLOR:
    case EVENT_COMPANY_LOGO:
    case EVENT_PARTICIPANT_COLOR_REQUEST:
        return PAYLOAD_BYTES;
    case EVENT_SESSION_CREATED:
    case EVENT_WAITING_FOR_PRESENTER:
        return PAYLOAD_TEXT_FIRST;
    case EVENT_SESSION_NOT_CREATED:
    case EVENT_VIEWER_JOIN_FAILED:
    case EVENT_SESSION_RECONNECT_FAILED:
        return PAYLOAD_TEXT_SECOND;
    case EVENT_PARTICIPANT_ACTIVE:
    case EVENT_VIEWER_JOINED:
        return PAYLOAD_PARTICIPANT;
    case EVENT_PREVIEW_FRAME:
        return PAYLOAD_IMAGE;
    case EVENT_WEB_SERVICE_RESULT:
        return PAYLOAD_WEB_REQUEST;
    case EVENT_PRESENTER_GUI_WORK:
        return PAYLOAD_PRESENTER;
    default:
        return PAYLOAD_NONE;
    }
}

bool ControllerEvent::hasHandler(int32_t type)
{
    if (type == EVENT_PRESENTER_SPARE_NOTICE || type == EVENT_REMOTE_KEY_COMBINATION)
        return false;
    if ((type >= 1 && type <= 5) || (type >= 9 && type <= 43) || (type >= 55 && type <= 58))
        return true;
    switch (type) {
    case 61: case 70: case 92: case 93: case 100: case 105: case 106:
    case 108: case 109: case 110: case 111: case 112: case 113: case 114: case 115:
    case 117: case 118: case 119: case 120: case 121: case 122: case 123:
    case 124: case 125: case 126: case 128:
        return true;
    default:
        return false;
    }
}

char* ControllerEvent::copyBytes(const char* data, int length)
{
    if (length < 0)
        throw MemoryException();
    // Length 0 still yields a block that can be freed with delete[], and data is not read then, so
    // it may be null.
    char* copy = new char[length > 0 ? length : 1];
    if (length > 0)
        std::memcpy(copy, data, (size_t)length);
    return copy;
}

char* ControllerEvent::copyText(const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    char* copy = new char[length + 1];
    std::memcpy(copy, text ? text : "", length);
    copy[length] = 0;
    return copy;
}

const char* ControllerEvent::bytes() const
{
    switch (payloadKind(type)) {
    case PAYLOAD_BYTES:
    case PAYLOAD_TEXT_FIRST:
        return reinterpret_cast<const char*>((intptr_t)argument1);
    case PAYLOAD_TEXT_SECOND:
        return reinterpret_cast<const char*>((intptr_t)argument2);
    case PAYLOAD_SETTINGS:
        // A settings event points to a message object, so the bytes lie one step further, in its
        // payload.
        if (const auto* message = reinterpret_cast<const SessionSettingsMessage*>((intptr_t)argument1))
            return message->payload.data();
        return nullptr;
    default:
        return nullptr;
    }
}

char* ControllerEvent::takeBytes()
{
    PayloadKind kind = payloadKind(type);
    // Settings are refused although bytes() can read them: their slot holds a
    // SessionSettingsMessage, which must not be freed with delete[].
    if (kind != PAYLOAD_BYTES && kind != PAYLOAD_TEXT_FIRST && kind != PAYLOAD_TEXT_SECOND)
        return nullptr;
    return static_cast<char*>(takeObject());
}

void* ControllerEvent::takeObject()
{
    int64_t* slot = nullptr;
    switch (payloadKind(type)) {
    case PAYLOAD_NONE:
        return nullptr;
    case PAYLOAD_BYTES:
    case PAYLOAD_TEXT_FIRST:
    case PAYLOAD_IMAGE:
    case PAYLOAD_WEB_REQUEST:
    case PAYLOAD_SETTINGS:
        slot = &argument1;
        break;
    // Covers the second-argument text, participant and presenter kinds. A new kind with its
    // pointer in argument 1 has to be listed above.
    default:
        slot = &argument2;
        break;
    }
    void* object = reinterpret_cast<void*>((intptr_t)*slot);
    *slot = 0;
    return object;
}
