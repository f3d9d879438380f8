/*
 * Turns key codes, button numbers, wheel words and root coordinates into XTest and pointer
 * requests on one X connection, which the constructor opens and the destructor closes. A key
 * passes two lookups, code to keysym and keysym to this display's keycode, and either may drop it.
 * Presses enter a set and releases leave it, so releaseAll has only to replay what remains. Each
 * injecting method syncs before it returns, so the server has processed its requests by then.
 */
#include "screenshare/RemoteControlInputEvent.h"

#include "screenshare/XErrorRecorder.h"

#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class RemoteControlInputEventPrivate {
public:
    Display* display = nullptr;
    Window root = 0;
    KeySym* keyboardMapping = nullptr;
    int screenNumber = 0;
    int minKeycode = 0;
    int maxKeycode = 0;
    int keysymsPerKeycode = 0;
};

RemoteControlInputEvent::RemoteControlInputEvent() : d(new RemoteControlInputEventPrivate)
{
    XErrorRecorder::install();
    d->display = XOpenDisplay(nullptr);
    if (!d->display)
        return;
    d->screenNumber = DefaultScreen(d->display);
    d->root = RootWindow(d->display, d->screenNumber);
    XDisplayKeycodes(d->display, &d->minKeycode, &d->maxKeycode);
    d->keyboardMapping = XGetKeyboardMapping(d->display, (KeyCode)d->minKeycode,
                                             d->maxKeycode - d->minKeycode + 1,
                                             &d->keysymsPerKeycode);
}

RemoteControlInputEvent::~RemoteControlInputEvent()
{
    if (d->keyboardMapping)
        XFree(d->keyboardMapping);
    if (d->display) {
        XErrorRecorder::forget(d->display);
        XCloseDisplay(d->display);
    }
    delete d;
}

uint32_t RemoteControlInputEvent::keysymFromVirtualKey(uint32_t vk)
{
    if (vk >= 48 && vk <= 57)
        return vk;
    // 65 becomes 97, the keysym of 'a'. Capitals come from a held Shift, which is played as a key
    // of its own.
    if (vk >= 65 && vk <= 90)
        return vk + 32;
    // The codes run Page Up, Page Down, End, Home, then the arrows, while X numbers Home first: 36
    // picks index 3, 0xFF50.
    if (vk >= 33 && vk <= 40) {
        static const uint32_t moves[] = {0xFF55, 0xFF56, 0xFF57, 0xFF50,
                                         0xFF51, 0xFF52, 0xFF53, 0xFF54};
        return moves[vk - 33];
    }
    if (vk >= 96 && vk <= 105)
        return 0xFFB0 + vk - 96;
    if (vk >= 112 && vk <= 123)
        return 0xFFBE + vk - 112;
    switch (vk) {
    case 8: return 0xFF08;
    case 9: return 0xFF09;
    case 13: return 0xFF8D; // KP_Enter
    case 16: return 0xFFE1;
    case 17: return 0xFFE3;
    // Alt_L: the Menu key would make Alt+Tab and Alt+F4 open a menu instead.
    case 18: return 0xFFE9;
    case 20: return 0xFFE5;
    case 27: return 0xFF1B;
    case 32: return 0x20;
    case 45: return 0xFF63;
    case 46: return 0xFFFF;
    case 47: return 0xFF6A;
    case 91: return 0xFFEB;
    case 92: return 0xFFEC;
    case 93: return 0xFFED;
    // KP_Multiply: the multiplication sign has no key on any keyboard map.
    case 106: return 0xFFAA;
    case 107: return 0xFFAB;
    case 109: return 0xFFAD;
    case 110: return 0xFFAE;
    case 111: return 0xFFAF;
    // From here the keysyms equal the ASCII codes of a US keyboard's unshifted signs: 186 gives
    // 0x3B, the semicolon.
    case 186: return 0x3B;
    case 187: return 0x3D;
    case 188: return 0x2C;
    case 189: return 0x2D;
    case 190: return 0x2E;
    case 191: return 0x2F;
    case 192: return 0x60;
    case 219: return 0x5B;
    case 220: return 0x5C;
    case 221: return 0x5D;
    case 222: return 0x27;
    default: return 0;
    }
}

bool RemoteControlInputEvent::hasDisplay() const
{
    return d->display != nullptr;
}

void RemoteControlInputEvent::key(uint32_t vk, bool press)
{
    const uint32_t keysym = keysymFromVirtualKey(vk);
    if (!d->display || !keysym)
        return;
    // Only the keycode is sent, so the symbol that results depends on the modifiers held at that
    // moment.
    const KeyCode keycode = XKeysymToKeycode(d->display, keysym);
    if (keycode == 0) {
        qWarning("RemoteControlInputEvent: no key for virtual key %u (keysym 0x%X) on this display; "
                 "dropped",
                 vk, keysym);
        return;
    }
    XTestFakeKeyEvent(d->display, keycode, press ? True : False, 0);
    XSync(d->display, False);
    // Kept by keycode in a set: a key that repeats its press is held once, and one release clears
    // it.
    if (press)
        m_pressedKeys.insert(keycode);
    else
        m_pressedKeys.erase(keycode);
}

void RemoteControlInputEvent::keyPress(uint32_t vk)
{
    key(vk, true);
}

void RemoteControlInputEvent::keyRelease(uint32_t vk)
{
    key(vk, false);
}

void RemoteControlInputEvent::button(int button, bool press)
{
    if (!d->display)
        return;
    XTestFakeButtonEvent(d->display, (unsigned)button, press ? True : False, 0);
    XSync(d->display, False);
    XFlush(d->display);
    if (press)
        m_pressedButtons.insert(button);
    else
        m_pressedButtons.erase(button);
}

void RemoteControlInputEvent::buttonPress(int b)
{
    button(b, true);
}

void RemoteControlInputEvent::buttonRelease(int b)
{
    button(b, false);
}

void RemoteControlInputEvent::click(int b)
{
    // Both halves go through button(), so the click leaves the button out of the held set, even if
    // it was held before.
    button(b, true);
    button(b, false);
}

void RemoteControlInputEvent::wheel(uint32_t value)
{
    if (!d->display)
        return;
    // The cast restores the sign: 0xFF880000 gives 0xFF88, which is -120, one notch of button 5.
    // Widened to int, even -32768 can be negated.
    int n = (int16_t)(value >> 16);
    int b = 4;
    if (n < 0) {
        b = 5;
        n = -n;
    }
    // Whole notches only: 300 plays two and the remaining 60 is dropped, not carried to the next
    // call. Each press has its release here, so the held set is not involved.
    for (; n >= 120; n -= 120) {
        XTestFakeButtonEvent(d->display, (unsigned)b, True, 0);
        XTestFakeButtonEvent(d->display, (unsigned)b, False, 0);
    }
    XSync(d->display, False);
    XFlush(d->display);
}

void RemoteControlInputEvent::moveTo(int x, int y)
{
    if (!d->display)
        return;
    XWarpPointer(d->display, 0, d->root, 0, 0, 0, 0, x, y);
    // Synced as keys and buttons are: a batch is acknowledged once the server has moved the
    // pointer, not merely once the move is on its way to it.
    XSync(d->display, False);
}

void RemoteControlInputEvent::releaseAll()
{
    if (!d->display)
        return;
    for (unsigned keycode : m_pressedKeys)
        XTestFakeKeyEvent(d->display, keycode, False, 0);
    // Sent directly rather than through button(), which would erase from the set while the loop
    // walks it.
    for (int b : m_pressedButtons)
        XTestFakeButtonEvent(d->display, (unsigned)b, False, 0);
    m_pressedKeys.clear();
    m_pressedButtons.clear();
    XSync(d->display, False);
}

void RemoteControlInputEvent::rootSize(int& width, int& height) const
{
    width = height = 0;
    if (!d->display)
        return;
    width = DisplayWidth(d->display, d->screenNumber);
    height = DisplayHeight(d->display, d->screenNumber);
}
