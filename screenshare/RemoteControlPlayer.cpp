/*
 * Unpacks a batch and plays its events one by one in the order they came. Each position has its
 * zoom undone, is mapped from the picture to the desktop and is clamped; then play sorts the
 * message, asks the listener and injects under the lock. The lock is held for one event, not for
 * the batch, so releaseKeys on another thread can come in between two events.
 */
#include "screenshare/RemoteControlPlayer.h"

#include "base/System.h"
#include "screenshare/ControlEvent.h"
#include "screenshare/DesktopMonitor.h"

namespace {

enum Kind { NOTHING, KEY_PRESS, KEY_RELEASE, MOVE, PRESS, RELEASE, CLICK, WHEEL };

Kind kindOf(uint32_t message, int& button)
{
    button = 0;
    switch (message) {
    case ControlEvent::KEY_DOWN:
    case ControlEvent::SYSTEM_KEY_DOWN:
        return KEY_PRESS;
    case ControlEvent::KEY_UP:
    case ControlEvent::SYSTEM_KEY_UP:
        return KEY_RELEASE;
    case ControlEvent::MOUSE_MOVE:
        return MOVE;
    case ControlEvent::MOUSE_WHEEL:
        return WHEEL;
    default:
        break;
    }
    if (message < ControlEvent::LEFT_BUTTON_DOWN || message > ControlEvent::MIDDLE_BUTTON_DOUBLE_CLICK)
        return NOTHING;
    static const int buttons[] = {1, 3, 2};
    // Relies on the button messages being numbered in a row, three to a button: index 4 is group
    // 1, X button 3, and action 1, a release.
    const int index = (int)(message - ControlEvent::LEFT_BUTTON_DOWN);
    button = buttons[index / 3];
    switch (index % 3) {
    case 0:
        return PRESS;
    case 1:
        return RELEASE;
    default:
        // A middle double click plays nothing.
        return button == 2 ? NOTHING : CLICK;
    }
}

int clampTo(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

} // namespace

void RemoteControlPlayer::playBatch(const unsigned char* packet, int length, int zoomPercent, int windowMillis)
{
    if (!packet || length < 3)
        return;
    int count = packet[1] << 8 | packet[2];
    // Keeps the reads inside the packet: 40 bytes hold (40 - 3) / 16 = 2 events even if the count
    // claims more, and the 5 bytes left over are ignored.
    if (count > (length - 3) / ControlEvent::WIRE_SIZE)
        count = (length - 3) / ControlEvent::WIRE_SIZE;
    if (count == 0)
        return;
    m_lastInputDeadline = (uint64_t)System::currentTimeMillis() + (uint64_t)(windowMillis > 0 ? windowMillis : 1);
    int rootWidth, rootHeight;
    m_input.rootSize(rootWidth, rootHeight);
    for (int i = 0; i < count; ++i) {
        const ControlEvent event = ControlEvent::read(packet + 3 + i * ControlEvent::WIRE_SIZE);
        // Kept as separate numbers: written back into one word, an x above 65535 after the zoom
        // would spill into y.
        int x = (int)(event.position & 0xFFFF);
        int y = (int)(event.position >> 16);
        // At zoom 50 a viewer's 400 is the picture's 800. This comes before the desktop mapping,
        // which takes unzoomed pixels; a zoom of zero or less counts as 100.
        if (zoomPercent > 0 && zoomPercent != 100) {
            x = x * 100 / zoomPercent;
            y = y * 100 / zoomPercent;
        }
        DesktopMonitor::capturedToDesktop(x, y);
        // Without a size the upper bound would be -1, so the clamp is left out.
        if (rootWidth > 0 && rootHeight > 0) {
            x = clampTo(x, 0, rootWidth - 1);
            y = clampTo(y, 0, rootHeight - 1);
        }
        play(event.message, x, y, event.value);
    }
}

void RemoteControlPlayer::play(uint32_t message, int x, int y, uint32_t value)
{
    int button;
    const Kind kind = kindOf(message, button);
    // Read once, so the pointer tested is the one called even if setListener runs meanwhile.
    EventListener* listener = m_listener;
    if (kind != MOVE && listener && !listener->onInputEvent(x, y))
        return;
    ScopedLock<Lock> hold(m_lock);
    switch (kind) {
    case KEY_PRESS:
        m_input.keyPress(value);
        break;
    case KEY_RELEASE:
        m_input.keyRelease(value);
        break;
    case MOVE:
        m_input.moveTo(x, y);
        break;
    // Buttons land where the viewer clicked, not where the last move left the pointer.
    case PRESS:
        m_input.moveTo(x, y);
        m_input.buttonPress(button);
        break;
    case RELEASE:
        m_input.moveTo(x, y);
        m_input.buttonRelease(button);
        break;
    case CLICK:
        m_input.moveTo(x, y);
        m_input.click(button);
        break;
    case WHEEL:
        m_input.wheel(value);
        break;
    case NOTHING:
        break;
    }
}

void RemoteControlPlayer::releaseKeys()
{
    // releaseAll walks the held sets, which play on another thread could otherwise be changing.
    ScopedLock<Lock> hold(m_lock);
    m_input.releaseAll();
}
