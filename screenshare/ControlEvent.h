// One remote-control input event as a viewer sends it: four 32-bit words in the vocabulary of
// Windows window messages and virtual-key codes.
//
// Built on the GUI thread from the viewer window's Qt input events, queued and sent by the viewer's
// threads, read back by the presenter's player. A plain record: no lock, one owner at a time.
//
// Wire form, 16 bytes, every word big-endian:
//   message  4  the message code (KEY_DOWN, LEFT_BUTTON_DOWN ...)
//   reserved 4  always 0
//   position 4  mouse and wheel: (y << 16) | x; keys: the key flags (EXTENDED_KEY or 0)
//   value    4  keys: the virtual-key code; wheel: delta << 16; buttons and moves: 0
#pragma once

#include <QEvent>

#include <cstdint>

class ControlEvent {
public:
    enum : uint32_t {
        KEY_DOWN = 0x100,
        KEY_UP = 0x101,
        SYSTEM_KEY_DOWN = 0x104,
        SYSTEM_KEY_UP = 0x105,
        MOUSE_MOVE = 0x200,
        LEFT_BUTTON_DOWN = 0x201,
        LEFT_BUTTON_UP = 0x202,
        LEFT_BUTTON_DOUBLE_CLICK = 0x203,
        RIGHT_BUTTON_DOWN = 0x204,
        RIGHT_BUTTON_UP = 0x205,
        RIGHT_BUTTON_DOUBLE_CLICK = 0x206,
        MIDDLE_BUTTON_DOWN = 0x207,
        MIDDLE_BUTTON_UP = 0x208,
        MIDDLE_BUTTON_DOUBLE_CLICK = 0x209,
        MOUSE_WHEEL = 0x20A,
    };
    static const uint32_t EXTENDED_KEY = 0x01000000;
    static const uint32_t NO_VIRTUAL_KEY = 0xFFFFFFFF;
    static const int WIRE_SIZE = 16;

    // From a Qt mouse press, release, double click, move, key press, key release or wheel event;
    // any other event gives a record of zeros.
    explicit ControlEvent(const QEvent* event);
    ControlEvent(uint32_t message, uint32_t position, uint32_t value)
        : message(message), reserved(0), position(position), value(value)
    {
    }
    virtual ~ControlEvent() {}

    // The message code of a Qt event type and, for buttons, the Qt button; 0 for other types.
    static uint32_t messageCode(QEvent::Type type, Qt::MouseButton button);
    // The virtual-key code of an X keysym; NO_VIRTUAL_KEY for keysyms without one.
    static uint32_t virtualKeyFromKeysym(uint32_t keysym);
    // EXTENDED_KEY for the keysyms of the extended keys, else 0.
    static uint32_t extendedKeyFlag(uint32_t keysym);
    // For key events that carry no keysym (releases made up on focus loss): the code of a Qt
    // modifier key, NO_VIRTUAL_KEY for other keys.
    static uint32_t virtualKeyFromQtKey(int key);

    // Writes the 16-byte wire form.
    void write(unsigned char* out) const;
    // Reads the 16-byte wire form.
    static ControlEvent read(const unsigned char* in);

    uint32_t message;
    uint32_t reserved;
    uint32_t position;
    uint32_t value;
};
