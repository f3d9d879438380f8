// Injects a viewer's keys, buttons and pointer moves into the presenter's X display through
// XTest, on a display connection of its own.
//
// Not locked: its owner (RemoteControlPlayer) serialises every call. Remembers what it pressed,
// so releaseAll() can let go of every key and button still held when control ends. Without a
// display every operation does nothing. A key whose keysym has no keycode on this display is
// dropped with one warning; keycode 0 never reaches the server.
#pragma once

#include <cstdint>
#include <set>

class RemoteControlInputEventPrivate;

class RemoteControlInputEvent {
public:
    RemoteControlInputEvent();
    virtual ~RemoteControlInputEvent();

    // The X keysym played for a virtual-key code, 0 for codes without one.
    static uint32_t keysymFromVirtualKey(uint32_t vk);

    bool hasDisplay() const;
    void keyPress(uint32_t vk);
    void keyRelease(uint32_t vk);
    // X buttons 1, 2 and 3.
    void buttonPress(int button);
    void buttonRelease(int button);
    void click(int button);
    // Word 3 of a wheel record: the signed delta in the high half, 120 per notch.
    void wheel(uint32_t value);
    void moveTo(int x, int y);
    // Releases every key and button pressed through this object and not released since.
    void releaseAll();
    // The root window's size, for clamping positions; (0, 0) without a display.
    void rootSize(int& width, int& height) const;

private:
    RemoteControlInputEvent(const RemoteControlInputEvent&) = delete;
    RemoteControlInputEvent& operator=(const RemoteControlInputEvent&) = delete;

    void key(uint32_t vk, bool press);
    void button(int button, bool press);

    RemoteControlInputEventPrivate* d;
    std::set<unsigned> m_pressedKeys;
    std::set<int> m_pressedButtons;
};
