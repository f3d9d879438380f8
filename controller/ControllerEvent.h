// The record that worker threads hand to the GUI thread through Dlv::postEvent, and its type numbers.
//
// Each argument is 64-bit and is also read as two 32-bit words, low word first. Small numbers go in
// the low word with zero above; pointers and lengths are passed sign-extended.
//
// Payload ownership: the event owns what its arguments point to until a handler takes it
// (takeBytes, takeObject). Whatever is still attached when the dispatcher is done with the event is
// freed by freePayload, so a handler that returns early, or a type without a handler, loses nothing
// and leaks nothing.
#pragma once

#include <cstdint>

enum ControllerEventType : int32_t {
    EVENT_SESSION_ENDED = 1,
    EVENT_SESSION_CREATED = 2,             // arg 1: heap text, the session ID
    EVENT_SESSION_NOT_CREATED = 3,         // arg 1: code; arg 2: heap text
    EVENT_SESSION_LEFT = 4,                // arg 1: the session left (carriedSession), 0: not said
    EVENT_SESSION_RECONNECTED = 5,
    EVENT_SERVER_UNREACHABLE = 9,
    EVENT_CONNECTION_LOST_PRESENTER = 10,
    EVENT_CONNECTION_LOST_VIEWER = 11,
    EVENT_PARTICIPANT_INACTIVE = 12,       // arg 1: flag byte; arg 2: participant id
    EVENT_PARTICIPANT_ACTIVE = 13,         // arg 1: flag byte; arg 2: heap ParticipantInfo
    EVENT_VIEWER_JOINED = 14,              // arg 1: flag byte; arg 2: heap ParticipantInfo
    EVENT_VIEWER_LEFT = 15,                // arg 1: flag byte; arg 2: participant id
    EVENT_PRESENTER_INFO = 16,             // arg 1: changed flag; arg 2: presenter's id
    EVENT_VIEWER_ASK_PASSWORD = 17,
    EVENT_VIEWER_JOIN_FAILED = 18,         // arg 1: code; arg 2: heap text
    EVENT_VIEWER_JOIN_SUCCESS = 19,
    EVENT_JOIN_COMMUNICATION_FAILED = 20,
    EVENT_DISCONNECTED_BY_PRESENTER = 21,
    EVENT_WAITING_FOR_PRESENTER = 22,      // arg 1: heap text, the session description
    EVENT_JOIN_CANCELLED = 23,
    EVENT_SESSION_RECONNECT_FAILED = 24,   // arg 1: code; arg 2: heap text
    EVENT_TESTING_CONNECTION = 25,         // arg 1: attempt
    EVENT_TESTING_CONNECTION_COMPLETED = 26,
    EVENT_TESTING_CONNECTION_FAILED = 27,
    EVENT_VIEWING_STARTED = 28,
    EVENT_SESSION_SETTINGS_CHANGED = 29,   // arg 1: heap SessionSettingsMessage (21 or 22); arg 2: payload length
    EVENT_REMOTE_CONTROL_STOPPED = 30,
    EVENT_REMOTE_CONTROL_REQUEST = 31,     // arg 1: the viewer's id
    EVENT_BECOME_ORGANIZER = 32,
    EVENT_ORGANIZER_INFO = 33,             // arg 1: flag byte; arg 2: organizer's id
    EVENT_BECOME_VIEWER = 34,
    EVENT_BECOME_PRESENTER = 35,
    EVENT_SWITCH_ROLE_RELEASED = 36,
    EVENT_SWITCH_COMPLETED = 37,
    EVENT_SWITCH_ABORTED = 38,
    EVENT_SESSION_TIME_LIMIT = 39,         // arg 1: a value; arg 2: seconds left
    EVENT_QUIT_REQUESTED = 40,
    EVENT_REMOTE_CONTROL_GIVEN = 41,
    EVENT_REMOTE_CONTROL_TAKEN = 42,
    EVENT_REMOTE_CONTROL_REFUSED = 43,
    EVENT_REQUEST_SWITCH_PROVIDER = 55,    // arg 1: requester's id; arg 2: with-control flag byte
    EVENT_REQUEST_CANCEL_SWITCH_PROVIDER = 56,
    EVENT_BECOME_PRESENTER_ACCEPTED = 57,
    EVENT_BECOME_PRESENTER_DECLINED = 58,
    EVENT_PRESENTER_SPARE_NOTICE = 60,     // posted, never handled
    EVENT_PROXY_CREDENTIALS_REQUESTED = 61,
    EVENT_START_ERROR = 70,                // arg 1: code
    EVENT_JOIN_CANCELLED_BY_USER = 92,
    EVENT_START_CANCELLED_BY_USER = 93,
    // arg 1: 2 or 3, its high word 1 when the sender directs watching; arg 2: sender's id
    EVENT_WATCH_OR_WATCH_CONTROL = 100,
    EVENT_PRESENTER_GUI_WORK = 105,        // arg 1: a ProviderCommunicator hand-over type; arg 2: its object
    EVENT_URL_PUSHED = 106,                // bytes
    EVENT_PARTICIPANT_RENAMED = 108,       // bytes
    EVENT_STATUS_MESSAGE = 109,            // bytes
    EVENT_CHAT_MESSAGE = 110,              // bytes
    EVENT_GROUP_CHAT_ALLOWED = 111,
    EVENT_GROUP_CHAT_NOT_ALLOWED = 112,
    EVENT_GROUP_CHAT_QUERY = 113,          // arg 1: the asking participant's id
    EVENT_REMOTE_CONTROL_NOTICE = 114,     // bytes
    EVENT_CALL_INFO = 115,                 // bytes
    EVENT_REMOTE_KEY_COMBINATION = 116,    // arg 1: key code; arg 2: length; posted, never handled
    EVENT_PREVIEW_FRAME = 117,             // arg 1: heap QImage
    EVENT_DRAWING_ALLOWED = 118,
    EVENT_DRAWING_REVOKED = 119,
    EVENT_WHITEBOARD_OBJECT = 120,         // bytes; arg 2's high word: the sender's id
    EVENT_WHITEBOARD_POINTER_ACK = 121,
    EVENT_PARTICIPANT_COLOR = 122,         // bytes
    EVENT_COMPANY_LOGO = 123,              // bytes
    EVENT_WEB_SERVICE_RESULT = 124,        // arg 1: heap WebServiceRequest; arg 2: outcome code
    EVENT_SESSION_LOCKED = 125,
    EVENT_SESSION_UNLOCKED = 126,
    EVENT_PARTICIPANT_COLOR_REQUEST = 128, // bytes
};

struct ControllerEvent {
    // What an event's arguments own.
    enum PayloadKind {
        PAYLOAD_NONE,
        PAYLOAD_BYTES,        // arg 1: new char[] of arg 2 bytes
        PAYLOAD_TEXT_FIRST,   // arg 1: new char[], zero-terminated
        PAYLOAD_TEXT_SECOND,  // arg 2: new char[], zero-terminated
        PAYLOAD_PARTICIPANT,  // arg 2: ParticipantInfo, freed by its owner's discarder
        PAYLOAD_IMAGE,        // arg 1: QImage
        PAYLOAD_WEB_REQUEST,  // arg 1: WebServiceRequest
        PAYLOAD_PRESENTER,    // arg 2: object of ProviderCommunicator::handleGuiEvent
        PAYLOAD_SETTINGS,     // arg 1: SessionSettingsMessage; arg 2: its payload's length
    };

    int32_t type = 0;
    int64_t argument1 = 0;
    int64_t argument2 = 0;

    static PayloadKind payloadKind(int32_t type);
    // Whether the type has a handler; the others are dropped unseen.
    static bool hasHandler(int32_t type);

    static int32_t lowWord(int64_t argument) { return (int32_t)(uint32_t)((uint64_t)argument & 0xffffffffu); }
    static int32_t highWord(int64_t argument) { return (int32_t)(uint32_t)((uint64_t)argument >> 32); }
    static int64_t fromWords(int32_t low, int32_t high)
    {
        return (int64_t)(((uint64_t)(uint32_t)high << 32) | (uint32_t)low);
    }
    static int64_t fromPointer(const void* pointer) { return (int64_t)(intptr_t)pointer; }

    // A heap copy of exactly length bytes (no terminator), as posters of byte payloads make it.
    static char* copyBytes(const char* data, int length);
    // A heap copy with its terminator; null reads as empty.
    static char* copyText(const char* text);

    // The attached bytes or text (a settings message's payload), still owned by the event; null
    // when none.
    const char* bytes() const;
    int byteLength() const
    {
        const PayloadKind kind = payloadKind(type);
        return kind == PAYLOAD_BYTES || kind == PAYLOAD_SETTINGS ? lowWord(argument2) : 0;
    }
    // Hands the bytes or text to the caller (delete[]), or the object of the other kinds (the
    // caller knows its type); the event keeps nothing.
    char* takeBytes();
    void* takeObject();
};
