// The one-byte message types of the screen-sharing traffic, as the presenter's and the viewer's
// channels speak them: the SCREEN channel's, and the CONTROL channel's.
#pragma once

#include <cstdint>

struct ScreenControlMessages {
    enum ScreenControlType : uint8_t {
        REQ_MOUSE_INFO = 0x0A,
        RESP_MOUSE_INFO = 0x0B,
        REMOTE_CONTROL_GRANTED = 0x16,
        REMOTE_CONTROL_REVOKED = 0x17,
        REMOTE_INPUT_BATCH = 0x18,
        REMOTE_INPUT_ACK = 0x19,
        REMOTE_CONTROL_REQUEST = 0x1A,
        REMOTE_CONTROL_DENIED = 0x1B,
        REMOTE_CONTROL_RELEASE = 0x1C,
        CONTROL_MESSAGE_51 = 0x33,
        CONTROL_MESSAGE_52 = 0x34,
        CONTROL_MESSAGE_54 = 0x36,
        VIEWER_CLICK = 0x42,
        NEW_ORGANIZER = 0x43,
        REQ_FLUSH = 0x51,
        CHANNEL_RECONNECTED = 0xDF,
        RESP_FLUSH = 0xF1,
    };
};

struct ScreenMessages {
    enum ScreenType : uint8_t {
        REQ_FULL_SCREEN = 0xE2,
        REQ_SCREEN_UPDATE = 0xE3,
        RESP_SCREEN_INFO = 0xE9,
        RESP_SCREEN_FIRST_PART = 0xEA,
        RESP_SCREEN_DATA = 0xEB,
        RESP_SCREEN_NEXT_PART = 0xEC,
        RESP_SCREEN_LAST_PART = 0xED,
        RESP_SCREEN_STATUS = 0xEE,
    };
};
