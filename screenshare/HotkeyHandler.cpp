/*
 * Turns key combinations into passive X key grabs on the root window and reports key presses back
 * in Qt codes. Requests arrive as queued signals, so the slots run in the object's own thread and
 * need no lock for m_shortcuts and m_handling. The list can change at any time, but grabs exist
 * only between onStartHandling and onStopHandling: starting grabs what is listed, and a later add
 * or remove adjusts the grab at once. Presses come in through nativeEventFilter, which reads the
 * static listener and never consumes an event.
 */
#include "screenshare/HotkeyHandler.h"

#include "screenshare/XErrorRecorder.h"

#include <QGuiApplication>
#include <QKeySequence>

#include <algorithm>

#include <xcb/xcb.h>
// Xlib's macros clash with Qt's headers: Xlib comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

std::atomic<HotkeyHandler::HotkeyListener*> HotkeyHandler::m_eventListener(nullptr);

namespace {

// Shift 0x02000000, Control 0x04000000, Alt 0x08000000 and Meta 0x10000000 together; Qt's keypad
// bit is not among them.
const quint32 kModifierBits = 0x1E000000;

Display* toolkitDisplay()
{
    // Null without an application or when Qt runs on a platform other than X11; callers then do
    // nothing.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

KeySym keysymOfQtKey(quint32 key)
{
    // Qt's portable text is "Esc", which X does not know as a key name.
    if (key == Qt::Key_Escape)
        return XK_Escape;
    // Both ranges are contiguous, so the offset carries over: F10 becomes XK_F1 + 9.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    const QByteArray name = QKeySequence((int)key).toString(QKeySequence::PortableText).toLatin1();
    KeySym keysym = XStringToKeysym(name.constData());
    // X names are case-sensitive: Qt's "Space" is found only as "space".
    if (keysym == NoSymbol)
        keysym = XStringToKeysym(name.toLower().constData());
    return keysym;
}

} // namespace

HotkeyHandler::HotkeyHandler() : m_handling(false)
{
    // The pointer is static, so constructing a handler drops a listener set earlier: set it
    // afterwards.
    m_eventListener = nullptr;
    connect(this, &HotkeyHandler::addShortcut, this, &HotkeyHandler::onAddShortcut,
            Qt::QueuedConnection);
    connect(this, &HotkeyHandler::removeShortcut, this, &HotkeyHandler::onRemoveShortcut,
            Qt::QueuedConnection);
    connect(this, &HotkeyHandler::startHandling, this, &HotkeyHandler::onStartHandling,
            Qt::QueuedConnection);
    connect(this, &HotkeyHandler::stopHandling, this, &HotkeyHandler::onStopHandling,
            Qt::QueuedConnection);
    XErrorRecorder::install();
}

HotkeyHandler::~HotkeyHandler()
{
    // Called directly, because a queued call would not be delivered to an object already
    // destroyed.
    onStopHandling();
}

unsigned HotkeyHandler::xModifiers(quint32 qt)
{
    unsigned mask = 0;
    if (qt & Qt::ShiftModifier)
        mask |= ShiftMask;
    if (qt & Qt::ControlModifier)
        mask |= ControlMask;
    if (qt & Qt::AltModifier)
        mask |= Mod1Mask;
    if (qt & Qt::MetaModifier)
        mask |= Mod4Mask;
    return mask;
}

quint32 HotkeyHandler::qtModifiers(unsigned state)
{
    quint32 qt = 0;
    if (state & ShiftMask)
        qt |= Qt::ShiftModifier;
    if (state & ControlMask)
        qt |= Qt::ControlModifier;
    if (state & Mod1Mask)
        qt |= Qt::AltModifier;
    if (state & Mod4Mask)
        qt |= Qt::MetaModifier;
    return qt;
}

void HotkeyHandler::grab(quint32 modifiers, quint32 key, bool on)
{
    Display* display = toolkitDisplay();
    if (!display)
        return;
    const KeyCode keycode = XKeysymToKeycode(display, keysymOfQtKey(key));
    // Zero must not go further: XGrabKey takes keycode 0 as AnyKey and would grab the whole
    // keyboard.
    if (keycode == 0) {
        qWarning("HotkeyHandler: no key for the combination %s",
                 qPrintable(QKeySequence((int)(modifiers | key)).toString()));
        return;
    }
    const Window root = DefaultRootWindow(display);
    const unsigned mask = xModifiers(modifiers);
    // Num Lock and Caps Lock must not let the combination slip past the grab.
    const unsigned locks[] = {0, Mod2Mask, LockMask, Mod2Mask | LockMask};
    // Forgets earlier errors, so that what is read below belongs to these requests.
    XErrorRecorder::clear(display);
    // A grab matches the modifier state exactly, hence four grabs each: Control (4) is grabbed as
    // 4, 0x14, 6 and 0x16.
    for (unsigned lock : locks) {
        if (on)
            XGrabKey(display, keycode, mask | lock, root, True, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(display, keycode, mask | lock, root);
    }
    // Grab errors arrive asynchronously; this waits until the server has handled the requests, so
    // their errors are in before last() is asked.
    XSync(display, False);
    const XErrorRecorder::Error error = XErrorRecorder::last(display);
    if (on && error.code == BadAccess)
        qWarning("HotkeyHandler: another program holds the combination %s; it stays with that "
                 "program",
                 qPrintable(QKeySequence((int)(modifiers | key)).toString()));
    else if (error.code)
        qWarning("HotkeyHandler: X error %d while %s the combination %s", error.code,
                 on ? "grabbing" : "releasing",
                 qPrintable(QKeySequence((int)(modifiers | key)).toString()));
}

void HotkeyHandler::onAddShortcut(quint32 kbMod, quint32 kbKey)
{
    const std::pair<quint32, quint32> shortcut(kbMod & kModifierBits, kbKey & ~kModifierBits);
    // A duplicate is ignored, so one removal is enough to release the combination.
    if (std::find(m_shortcuts.begin(), m_shortcuts.end(), shortcut) != m_shortcuts.end())
        return;
    m_shortcuts.push_back(shortcut);
    if (m_handling)
        grab(shortcut.first, shortcut.second, true);
}

void HotkeyHandler::onRemoveShortcut(quint32 kbMod, quint32 kbKey)
{
    // Either argument may carry the modifiers: split them out of the sum.
    const quint32 combined = kbMod + kbKey;
    // Control 0x04000000 plus Escape 0x01000000 gives 0x05000000, which splits back into those
    // two, however the caller divided them.
    const std::pair<quint32, quint32> shortcut(combined & kModifierBits, combined & ~kModifierBits);
    auto found = std::find(m_shortcuts.begin(), m_shortcuts.end(), shortcut);
    if (found == m_shortcuts.end())
        return;
    m_shortcuts.erase(found);
    if (m_handling)
        grab(shortcut.first, shortcut.second, false);
}

void HotkeyHandler::onStartHandling()
{
    if (m_handling)
        return;
    m_handling = true;
    // Needs a living application object, unlike the stopping side, which may run after it is gone.
    qGuiApp->installNativeEventFilter(this);
    for (const auto& shortcut : m_shortcuts)
        grab(shortcut.first, shortcut.second, true);
}

void HotkeyHandler::onStopHandling()
{
    if (!m_handling)
        return;
    m_handling = false;
    for (const auto& shortcut : m_shortcuts)
        grab(shortcut.first, shortcut.second, false);
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool HotkeyHandler::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes it.
    HotkeyListener* listener = m_eventListener;
    if (!listener || eventType != "xcb_generic_event_t")
        return false;
    const xcb_generic_event_t* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; it is masked off before comparing.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    const xcb_key_press_event_t* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    Display* display = toolkitDisplay();
    if (!display)
        return false;
    // Group 0, level 0 is the unshifted symbol, so the key comes out the same whether or not Shift
    // is held.
    const KeySym keysym = XkbKeycodeToKeysym(display, press->detail, 0, 0);
    const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
    // Stays 0 when the symbol has no name or Qt cannot parse it; the listener is still called.
    quint32 key = 0;
    if (name) {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromLatin1(name));
        if (!sequence.isEmpty())
            key = (quint32)sequence[0].key();
    }
    // qtModifiers drops the lock bits: state 0x14 (Control with Num Lock) is reported as plain
    // ControlModifier.
    listener->onHotkeyPressed(qtModifiers(press->state), key);
    return false;
}
