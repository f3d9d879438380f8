/*
 * Types key combinations through a second X client and checks which of them a HotkeyHandler takes
 * away from that client and which it leaves. The other client's focused window shows the presses
 * that were not grabbed, while a listener and a native event filter record those that reach this
 * program. Shortcuts are added first, then handling is switched on, and the waits turn the event
 * loop because the handler's signals do their work there.
 */
#include "screenshare/HotkeyHandler.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"

#include <QAbstractNativeEventFilter>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

// Keeps the presses in order of arrival, repeats included, so a test can check the sequence as
// well as the presence of a combination.
struct Recorder : HotkeyHandler::HotkeyListener {
    void onHotkeyPressed(quint32 modifiers, quint32 key) override
    {
        presses.emplace_back(modifiers, key);
    }
    bool got(quint32 modifiers, quint32 key) const
    {
        for (const auto& p : presses)
            if (p.first == modifiers && p.second == key)
                return true;
        return false;
    }
    std::vector<std::pair<quint32, quint32>> presses;
};

// The raw state of every key press the program receives.
struct RawKeys : QAbstractNativeEventFilter {
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const xcb_generic_event_t* event = static_cast<const xcb_generic_event_t*>(message);
        // The type is tested first because the cast holds for xcb events alone. The top bit of
        // response_type marks an event made by SendEvent; without it 0x82 counts as key press 2,
        // like a plain one.
        if (type == "xcb_generic_event_t" && (event->response_type & ~0x80) == XCB_KEY_PRESS)
            states.push_back(reinterpret_cast<const xcb_key_press_event_t*>(event)->state);
        // False passes the event on to Qt; true would end its handling here.
        return false;
    }
    std::vector<unsigned> states;
};

const quint32 kCtrl = Qt::ControlModifier;

} // namespace

// Xlib's macros (KeyPress, None ...) break Qt's names: everything above this line stays free of
// Xlib.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

class HotkeyHandlerOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480)));
        m_other.reset(new XSession);
        ASSERT_TRUE(m_other->open(guiDisplay().name()));
        m_handler.reset(new HotkeyHandler);
        qApp->installNativeEventFilter(&m_raw);
    }
    void TearDown() override
    {
        // The pointer is static but the listener is a member of this fixture, so it must be
        // cleared before the fixture goes.
        HotkeyHandler::m_eventListener = nullptr;
        qApp->removeNativeEventFilter(&m_raw);
        m_handler.reset();
    }

    // Switching off leaves the listener in place, so a press that still arrived afterwards would
    // be recorded and noticed.
    void setHandling(bool on)
    {
        if (on) {
            HotkeyHandler::m_eventListener = &m_listener;
            emit m_handler->startHandling();
        } else {
            emit m_handler->stopHandling();
        }
        // A failure here returns from this helper only; the calling test runs on.
        ASSERT_TRUE(processEventsUntil([&] { return m_handler->isHandling() == on; }));
    }
    void add(quint32 modifiers, quint32 key)
    {
        emit m_handler->addShortcut(modifiers, key);
        // The queued slot has run once an event posted after it has.
        bool done = false;
        QMetaObject::invokeMethod(qApp, [&] { done = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(processEventsUntil([&] { return done; }));
    }
    // Key presses of this keysym that reached the other client's focused window.
    int othersPresses(KeySym keysym)
    {
        // X events carry key codes, not keysyms, so the keysym is translated through the server's
        // keyboard mapping before comparing.
        const KeyCode code = XKeysymToKeycode(m_other->display(), keysym);
        int n = 0;
        for (const XEvent& e : m_other->events())
            n += e.type == KeyPress && e.xkey.keycode == code;
        return n;
    }
    // Returns at the first press; an exact number has to be asked of othersPresses afterwards.
    bool othersGot(KeySym keysym)
    {
        return processEventsUntil([&] { return othersPresses(keysym) > 0; });
    }
    bool weGot(quint32 modifiers, quint32 key)
    {
        return processEventsUntil([&] { return m_listener.got(modifiers, key); });
    }

    std::unique_ptr<XSession> m_other;
    std::unique_ptr<HotkeyHandler> m_handler;
    Recorder m_listener;
    RawKeys m_raw;
};

// The expected state adds up X modifier bits: Control 0x4, Caps Lock 0x2 and Num Lock 0x10, so
// both locks with Control give 0x16.
struct LockCase {
    const char* name;
    std::vector<KeySym> toggles;
    unsigned state;
};

void PrintTo(const LockCase& c, std::ostream* out)
{
    *out << c.name;
}

class HotkeyHandlerLocks : public HotkeyHandlerOnXvfb,
                           public ::testing::WithParamInterface<LockCase> {};

TEST_P(HotkeyHandlerLocks, grabbedCombinationReachesUsWhateverLockIsOn)
{
    m_other->watch(0, 0, 800, 400);
    add(kCtrl, Qt::Key_F12);
    setHandling(true);
    // The locks go on after the grab is made, so the grab must already cover these states.
    for (KeySym lock : GetParam().toggles)
        m_other->type({lock});
    m_raw.states.clear();
    m_other->type({XK_Control_L, XK_F12});
    EXPECT_TRUE(weGot(kCtrl, Qt::Key_F12));
    // Asked once our own press has arrived, so the zero is not just a question put too early.
    EXPECT_EQ(othersPresses(XK_F12), 0);
    ASSERT_FALSE(m_raw.states.empty());
    EXPECT_EQ(m_raw.states.back(), GetParam().state);
    // A second press switches each lock off again, since the lock state belongs to the server and
    // not to this client.
    for (KeySym lock : GetParam().toggles)
        m_other->type({lock});
}

INSTANTIATE_TEST_SUITE_P(
    Locks, HotkeyHandlerLocks,
    ::testing::Values(LockCase{"none", {}, 0x4}, LockCase{"numLock", {XK_Num_Lock}, 0x14},
                      LockCase{"capsLock", {XK_Caps_Lock}, 0x6},
                      LockCase{"both", {XK_Num_Lock, XK_Caps_Lock}, 0x16}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

// Nobody in control: the combination belongs to whichever program has the focus.
TEST_F(HotkeyHandlerOnXvfb, combinationIsGrabbedOnlyWhileHandling)
{
    m_other->watch(0, 0, 800, 400);
    add(kCtrl, Qt::Key_F12);
    m_other->type({XK_Control_L, XK_F12});
    EXPECT_TRUE(othersGot(XK_F12));

    setHandling(true);
    // Drops the F12 press of the first part, which would otherwise be counted below.
    m_other->forgetEvents();
    m_other->type({XK_Control_L, XK_F12});
    EXPECT_TRUE(weGot(kCtrl, Qt::Key_F12));
    EXPECT_EQ(othersPresses(XK_F12), 0);

    setHandling(false);
    m_listener.presses.clear();
    m_other->type({XK_Control_L, XK_F12});
    EXPECT_TRUE(othersGot(XK_F12));
    EXPECT_TRUE(m_listener.presses.empty());
}

TEST_F(HotkeyHandlerOnXvfb, ctrlEscapeGrabsOnlyEscapeWithCtrl)
{
    m_other->watch(0, 0, 800, 400);
    add(kCtrl, Qt::Key_Escape);
    setHandling(true);
    m_other->type({XK_Control_L, XK_F11});
    m_other->type({XK_Escape});
    m_other->type({XK_Control_L, XK_Escape});
    // Ctrl+Escape is typed last, so once it has arrived the two earlier combinations have been
    // through the server too.
    EXPECT_TRUE(weGot(kCtrl, Qt::Key_Escape));
    EXPECT_EQ(othersPresses(XK_F11), 1);
    EXPECT_EQ(othersPresses(XK_Escape), 1) << "only the plain Escape";
    EXPECT_FALSE(m_listener.got(kCtrl, Qt::Key_F11));
}

TEST_F(HotkeyHandlerOnXvfb, everyKeyPressInOurWindowIsReported)
{
    QWidget window;
    window.setGeometry(0, 0, 300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return window.isActiveWindow(); }));
    add(kCtrl, Qt::Key_F12);
    setHandling(true);
    m_other->type({XK_Control_L, XK_Shift_L, XK_F12});
    // 0x06000000 is Qt's Control (0x04000000) plus Shift (0x02000000), a combination that was not
    // added as a shortcut.
    EXPECT_TRUE(weGot(0x06000000u, Qt::Key_F12));
    // Control and Shift themselves come first, each as a press of its own.
    ASSERT_GE(m_listener.presses.size(), 3u);
    // A press carries the modifiers held before it: Control comes with none, Shift with Control.
    EXPECT_EQ(m_listener.presses[0].first, 0u);
    EXPECT_EQ(m_listener.presses[1].first, kCtrl);
}

// Another client holding the combination first makes our grab fail with BadAccess.
TEST_F(HotkeyHandlerOnXvfb, refusedGrabIsLogged)
{
    Display* other = m_other->display();
    const KeyCode f12 = XKeysymToKeycode(other, XK_F12);
    XGrabKey(other, f12, ControlMask, m_other->root(), True, GrabModeAsync, GrabModeAsync);
    // Makes the server carry out this grab before the handler asks for the same combination.
    XSync(other, False);
    add(kCtrl, Qt::Key_F12);
    // F10 is free, so the single warning expected below must be about F12.
    add(kCtrl, Qt::Key_F10);
    WarningCollector warnings;
    setHandling(true);
    EXPECT_EQ(warnings.count("another program holds the combination"), 1);
    EXPECT_EQ(warnings.count("F12"), 1);
    setHandling(false);
    XUngrabKey(other, f12, ControlMask, m_other->root());
    XSync(other, False);
}

} // namespace
