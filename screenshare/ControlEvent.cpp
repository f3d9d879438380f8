/*
 * Translates Qt input events into four-word records and converts those records to and from bytes.
 * The constructor picks the message code from the event type, then fills position and value by
 * kind: mouse events pack coordinates, the wheel adds its delta, and keys go through the keysym
 * lookups. Fields a kind does not use stay zero. write and read are exact inverses, so a record
 * survives the round trip unchanged.
 */
#include "screenshare/ControlEvent.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

// Each coordinate keeps its low 16 bits in two's complement, so x = 5, y = -1 packs to 0xFFFF0005.
// The mask on x stops a negative x from overwriting the y half.
uint32_t packPosition(int x, int y)
{
    return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF);
}

void put32(unsigned char* out, uint32_t word)
{
    out[0] = (unsigned char)(word >> 24);
    out[1] = (unsigned char)(word >> 16);
    out[2] = (unsigned char)(word >> 8);
    out[3] = (unsigned char)word;
}

uint32_t get32(const unsigned char* in)
{
    // Each byte is widened to unsigned before the shift; otherwise a first byte of 0x80 or more
    // would be shifted into the sign bit of an int.
    return (uint32_t)in[0] << 24 | (uint32_t)in[1] << 16 | (uint32_t)in[2] << 8 | in[3];
}

} // namespace

ControlEvent::ControlEvent(const QEvent* event) : message(0), reserved(0), position(0), value(0)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const QMouseEvent* mouse = static_cast<const QMouseEvent*>(event);
        message = messageCode(event->type(), mouse->button());
        const QPoint at = mouse->position().toPoint();
        position = packPosition(at.x(), at.y());
        break;
    }
    case QEvent::Wheel: {
        const QWheelEvent* wheel = static_cast<const QWheelEvent*>(event);
        message = MOUSE_WHEEL;
        const QPoint at = wheel->position().toPoint();
        position = packPosition(at.x(), at.y());
        // The horizontal delta is used only when there is no vertical one. The cast comes before
        // the shift so that a negative delta wraps: 120 gives 0x00780000 and -120 gives
        // 0xFF880000.
        const int delta = wheel->angleDelta().y() ? wheel->angleDelta().y() : wheel->angleDelta().x();
        value = (uint32_t)delta << 16;
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const QKeyEvent* key = static_cast<const QKeyEvent*>(event);
        message = messageCode(event->type(), Qt::NoButton);
        // Without a keysym only the modifiers can be recognised, and no extended flag is set.
        // Either path can leave NO_VIRTUAL_KEY in value: the record is still built, so whoever
        // uses it has to check.
        const uint32_t keysym = key->nativeVirtualKey();
        if (keysym == 0) {
            value = virtualKeyFromQtKey(key->key());
        } else {
            value = virtualKeyFromKeysym(keysym);
            position = extendedKeyFlag(keysym);
        }
        break;
    }
    default:
        break;
    }
}

uint32_t ControlEvent::messageCode(QEvent::Type type, Qt::MouseButton button)
{
    // Per event type: left, right, middle; any other button is the wheel code.
    uint32_t base;
    switch (type) {
    case QEvent::MouseButtonPress:
        base = LEFT_BUTTON_DOWN;
        break;
    case QEvent::MouseButtonRelease:
        base = LEFT_BUTTON_UP;
        break;
    case QEvent::MouseButtonDblClick:
        base = LEFT_BUTTON_DOUBLE_CLICK;
        break;
    case QEvent::MouseMove:
        return MOUSE_MOVE;
    case QEvent::Wheel:
        return MOUSE_WHEEL;
    case QEvent::KeyPress:
        return KEY_DOWN;
    case QEvent::KeyRelease:
        return KEY_UP;
    default:
        return 0;
    }
    // The codes run in threes (down, up, double click) per button, so the right button's release
    // is 0x202 + 3 = 0x205.
    switch (button) {
    case Qt::LeftButton:
        return base;
    case Qt::RightButton:
        return base + 3;
    case Qt::MiddleButton:
        return base + 6;
    default:
        return MOUSE_WHEEL;
    }
}

// Letters of either case give the capital's code, so 'a' (97) becomes 65. The keypad digits and
// function keys are contiguous runs and are shifted as blocks: 0xFFB5 gives 101, and 0xFFC9 gives
// 123. Everything else is looked up in the table.
uint32_t ControlEvent::virtualKeyFromKeysym(uint32_t keysym)
{
    if (keysym >= 'A' && keysym <= 'Z')
        return keysym;
    if (keysym >= 'a' && keysym <= 'z')
        return keysym - 32;
    if (keysym >= '0' && keysym <= '9')
        return keysym;
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9)
        return keysym - 0xFFB0 + 96;
    if (keysym >= 0xFFBE && keysym <= 0xFFC9)
        return keysym - 0xFFBE + 112;
    struct Pair {
        uint32_t keysym;
        uint32_t code;
    };
    // Both characters of a US-layout key share one code: '+' and '=' give 187, '!' gives the code
    // of '1'. The character's shift state is therefore lost here; Shift has entries of its own
    // (0xFFE1, 0xFFE2).
    static const Pair table[] = {
        {0x20, 32},    {0x21, 49},    {0x40, 50},    {0x23, 51},    {0x24, 52},    {0x25, 53},
        {0x5E, 54},    {0x26, 55},    {0x2A, 56},    {0x28, 57},    {0x29, 48},    {0x22, 222},
        {0x27, 222},   {0x2B, 187},   {0x3D, 187},   {0x2C, 188},   {0x3C, 188},   {0x2D, 189},
        {0x5F, 189},   {0x2E, 190},   {0x3E, 190},   {0x2F, 191},   {0x3F, 191},   {0x3A, 186},
        {0x3B, 186},   {0x5B, 219},   {0x7B, 219},   {0x5C, 220},   {0x7C, 220},   {0x5D, 221},
        {0x7D, 221},   {0x60, 192},   {0x7E, 192},   {0xD7, 106},   {0xFF08, 8},   {0xFF09, 9},
        {0xFF0D, 13},  {0xFF1B, 27},  {0xFF50, 36},  {0xFF51, 37},  {0xFF52, 38},  {0xFF53, 39},
        {0xFF54, 40},  {0xFF55, 33},  {0xFF56, 34},  {0xFF57, 35},  {0xFF63, 45},  {0xFF6A, 47},
        {0xFF8D, 13},  {0xFF95, 36},  {0xFF96, 37},  {0xFF97, 38},  {0xFF98, 39},  {0xFF99, 40},
        {0xFF9A, 33},  {0xFF9B, 34},  {0xFF9C, 35},  {0xFF9E, 45},  {0xFF9F, 46},  {0xFFAB, 107},
        {0xFFAD, 109}, {0xFFAE, 110}, {0xFFAF, 111}, {0xFFE1, 16},  {0xFFE2, 16},  {0xFFE3, 17},
        {0xFFE4, 17},  {0xFFE5, 20},  {0xFFE9, 18},  {0xFFEA, 18},  {0xFFEB, 91},  {0xFFEC, 92},
        {0xFFED, 93},  {0xFFFF, 46},
        // The keypad's multiply key: without it the presenter could never receive 106, whose
        // multiplication sign no keyboard map carries.
        {0xFFAA, 106},
    };
    for (const Pair& pair : table)
        if (pair.keysym == keysym)
            return pair.code;
    return NO_VIRTUAL_KEY;
}

// Tells apart keys that share a virtual-key code. Return (0xFF0D) and keypad Enter (0xFF8D) both
// map to 13, and only the second gets the flag; likewise Home at 0xFF50 is flagged while its
// keypad twin at 0xFF95 is not.
uint32_t ControlEvent::extendedKeyFlag(uint32_t keysym)
{
    if (keysym >= 0xFF50 && keysym <= 0xFF57)
        return EXTENDED_KEY;
    switch (keysym) {
    case 0xFF63: // Insert
    case 0xFF7F: // Num_Lock
    case 0xFF8D: // KP_Enter
    case 0xFFAF: // KP_Divide
    case 0xFFE4: // Control_R
    case 0xFFEA: // Alt_R
    case 0xFFFF: // Delete
        return EXTENDED_KEY;
    default:
        return 0;
    }
}

uint32_t ControlEvent::virtualKeyFromQtKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Meta:
        return 91;
    default:
        return NO_VIRTUAL_KEY;
    }
}

void ControlEvent::write(unsigned char* out) const
{
    put32(out, message);
    put32(out + 4, reserved);
    put32(out + 8, position);
    put32(out + 12, value);
}

// Reads WIRE_SIZE bytes without checking a length or the message code. The constructor zeroes
// reserved, so the received word is put back afterwards.
ControlEvent ControlEvent::read(const unsigned char* in)
{
    ControlEvent event(get32(in), get32(in + 8), get32(in + 12));
    event.reserved = get32(in + 4);
    return event;
}
