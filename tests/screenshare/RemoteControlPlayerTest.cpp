/*
 * Feeds hand-built packets of remote input to RemoteControlPlayer on a virtual X display and
 * checks what the X server makes of them. batch() writes the events in wire form, play() hands the
 * packet to the player, and a separate X session, m_scene, records the resulting key and button
 * events. seen() turns that record into comparable values, while moves are checked by asking for
 * the pointer's position. The record grows until forgetEvents(), so a test that plays several
 * batches must clear it or count on from what is there.
 */
#include "screenshare/RemoteControlPlayer.h"

#include "base/System.h"
#include "screenshare/ControlEvent.h"
#include "screenshare/DesktopMonitor.h"
#include "screenshare/ScreenLayout.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Builds the packet that playBatch() reads: the byte 0x18, the event count with its high byte
// first, then WIRE_SIZE bytes for each event. A count of 0 or more goes into the header as given,
// even if it differs from the number of events, so a test can announce 9 and deliver 3.
std::vector<unsigned char> batch(const std::vector<ControlEvent>& events, int count = -1)
{
    if (count < 0)
        count = (int)events.size();
    std::vector<unsigned char> packet = {0x18, (unsigned char)(count >> 8), (unsigned char)count};
    for (const ControlEvent& event : events) {
        unsigned char bytes[ControlEvent::WIRE_SIZE];
        event.write(bytes);
        packet.insert(packet.end(), bytes, bytes + sizeof bytes);
    }
    return packet;
}

// Packs y into the high 16 bits and x into the low ones: at(300, 200) is 200 * 65536 + 300 =
// 13107500. Neither half is masked, so both must lie within 0 to 65535.
uint32_t at(int x, int y)
{
    return (uint32_t)y << 16 | (uint32_t)x;
}

// The position is left 0, so a listener is asked about a key as if it happened at 0,0.
ControlEvent key(uint32_t message, uint32_t vk)
{
    return ControlEvent(message, 0, vk);
}

ControlEvent mouse(uint32_t message, int x, int y, uint32_t value = 0)
{
    return ControlEvent(message, at(x, y), value);
}

// What the observing window got: the event type, the keycode or button, the root position.
struct Seen {
    int type;
    unsigned detail;
    int x;
    int y;
    bool operator==(const Seen& o) const
    {
        return type == o.type && detail == o.detail && x == o.x && y == o.y;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{type " << s.type << ", " << s.detail << " at " << s.x << "," << s.y << "}";
}

// Turns down whatever it is asked about and keeps the packed positions in order, so a test can
// check which events were put to it.
class Refusing : public RemoteControlPlayer::EventListener {
public:
    bool onInputEvent(int x, int y) override
    {
        asked.push_back(at(x, y));
        return false;
    }
    std::vector<uint32_t> asked;
};

class RemoteControlPlayerOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480)));
        m_scene.reset(new XSession);
        ASSERT_TRUE(m_scene->open(guiDisplay().name()));
        m_scene->watch(0, 0, 1920, 480);
        m_player.reset(new RemoteControlPlayer);
        ASSERT_TRUE(m_player->input().hasDisplay());
    }
    // gtest calls this after a failed SetUp() too, when there may be no player yet. Pressed keys
    // are state of the X server and would outlast the player that pressed them.
    void TearDown() override
    {
        if (m_player)
            m_player->releaseKeys();
    }

    void play(const std::vector<ControlEvent>& events, int zoom = 100, int count = -1)
    {
        const std::vector<unsigned char> packet = batch(events, count);
        m_player->playBatch(packet.data(), (int)packet.size(), zoom);
    }

    // Key events give the keycode and no position; button events their root position.
    std::vector<Seen> seen()
    {
        std::vector<Seen> out;
        // The record is read without being emptied. What is not a key event is taken for a button
        // event, so the scene must not record other kinds.
        for (const XEvent& e : m_scene->events()) {
            if (e.type == KeyPress || e.type == KeyRelease)
                out.push_back({e.type, e.xkey.keycode, 0, 0});
            else
                out.push_back({e.type, e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root});
        }
        return out;
    }

    Seen keyEvent(int type, KeySym keysym)
    {
        return {type, XKeysymToKeycode(m_scene->display(), keysym), 0, 0};
    }

    // The player only flushes its warp: poll until the server has it.
    void expectPointer(int x, int y)
    {
        QPoint p;
        processEventsUntil([&] {
            p = m_scene->pointer();
            return p == QPoint(x, y);
        }, kWaitMs);
        EXPECT_EQ(p.x(), x);
        EXPECT_EQ(p.y(), y);
    }

    std::unique_ptr<XSession> m_scene;
    std::unique_ptr<RemoteControlPlayer> m_player;
};

TEST_F(RemoteControlPlayerOnXvfb, zoomedMoveLandsOnTheDesktopAndStaysOnIt)
{
    // At a zoom of 50 the position 300,200 becomes 300 * 100 / 50 = 600 and 200 * 100 / 50 = 400.
    play({mouse(0x200, 300, 200)}, 50);
    expectPointer(600, 400);
    // After a zoom of 10 the x of 10000 is 100000: kept on the desktop, never spilled into y.
    play({mouse(0x200, 10000, 20)}, 10);
    expectPointer(1919, 200);
    play({mouse(0x200, 50, 47)}, 10);
    expectPointer(500, 470);
    play({mouse(0x200, 50, 60)}, 10);
    expectPointer(500, 479);
}

TEST_F(RemoteControlPlayerOnXvfb, positionsAreMappedFromTheSharedMonitor)
{
    ScreenLayout layout;
    for (int i = 0; i < 3; ++i)
        layout.screens.push_back(QRect(i * 640, 0, 640, 480));
    FixedScreenLayoutSource source(layout);
    DesktopMonitor monitor(&source);
    // The player is not handed the monitor, yet it follows the last change: 2 selects the second
    // of the 640 pixel wide screens, so x 10 lands at 640 + 10 = 650.
    monitor.onCapturingChanged(1);
    monitor.onCapturingChanged(2);
    play({mouse(0x201, 10, 20), mouse(0x202, 10, 20)});
    EXPECT_EQ(seen(), (std::vector<Seen>{{ButtonPress, 1, 650, 20}, {ButtonRelease, 1, 650, 20}}));
}

TEST_F(RemoteControlPlayerOnXvfb, wheelPlaysOneClickPerWholeNotch)
{
    // The wheel delta sits in the high 16 bits, 120 to a notch: -240 gives two clicks of button 5,
    // 60 gives none and 130 gives one click of button 4. Carrying the 60 over would not change
    // that, as 190 also holds one whole notch. The clicks land at 100,100, where the move left the
    // pointer, not at the event's 5,5.
    play({mouse(0x200, 100, 100), mouse(0x20A, 5, 5, (uint32_t)-240 << 16),
          mouse(0x20A, 5, 5, 60u << 16), mouse(0x20A, 5, 5, 130u << 16)});
    EXPECT_EQ(seen(), (std::vector<Seen>{{ButtonPress, 5, 100, 100},
                                         {ButtonRelease, 5, 100, 100},
                                         {ButtonPress, 5, 100, 100},
                                         {ButtonRelease, 5, 100, 100},
                                         {ButtonPress, 4, 100, 100},
                                         {ButtonRelease, 4, 100, 100}}));
}

TEST_F(RemoteControlPlayerOnXvfb, keysPlayTheirKeysyms)
{
    struct Case {
        uint32_t vk;
        KeySym keysym;
    };
    // 13 is the keypad's Enter; 18 is Alt, so that Alt+Tab works; 106 is the keypad's *.
    const Case cases[] = {{13, XK_KP_Enter}, {18, XK_Alt_L}, {106, XK_KP_Multiply},
                          {65, XK_a},        {112, XK_F1},   {40, XK_Down}};
    for (const Case& c : cases) {
        m_scene->forgetEvents();
        play({key(0x100, c.vk), key(0x101, c.vk)});
        EXPECT_EQ(seen(), (std::vector<Seen>{keyEvent(KeyPress, c.keysym),
                                             keyEvent(KeyRelease, c.keysym)}))
            << "vk " << c.vk;
    }
    // Codes without a keysym play nothing.
    m_scene->forgetEvents();
    play({key(0x100, 7), key(0x100, 59), key(0x100, 0xFFFFFFFF)});
    EXPECT_TRUE(seen().empty());
}

TEST_F(RemoteControlPlayerOnXvfb, buttonsLandAtTheirOwnPosition)
{
    // 0x203 alone yields a press and a release of button 1, whereas 0x204 with 0x205 and 0x207
    // with 0x208 yield one half each. 0x209 and 0x2FF yield nothing, and the move leaves no entry
    // either.
    play({mouse(0x200, 10, 10), mouse(0x203, 300, 100), mouse(0x209, 400, 100),
          mouse(0x204, 500, 200), mouse(0x205, 510, 210), mouse(0x207, 5, 6),
          mouse(0x208, 5, 6), mouse(0x2FF, 1, 1)});
    EXPECT_EQ(seen(), (std::vector<Seen>{{ButtonPress, 1, 300, 100},
                                         {ButtonRelease, 1, 300, 100},
                                         {ButtonPress, 3, 500, 200},
                                         {ButtonRelease, 3, 510, 210},
                                         {ButtonPress, 2, 5, 6},
                                         {ButtonRelease, 2, 5, 6}}));
}

TEST_F(RemoteControlPlayerOnXvfb, refusedEventsAreDroppedButMovesPlay)
{
    Refusing listener;
    m_player->setListener(&listener);
    play({mouse(0x200, 70, 80), mouse(0x201, 90, 95), key(0x100, 65), mouse(0x300, 1, 2)});
    expectPointer(70, 80);
    EXPECT_TRUE(seen().empty());
    // Three questions for four events: the move is played without asking.
    EXPECT_EQ(listener.asked, (std::vector<uint32_t>{at(90, 95), at(0, 0), at(1, 2)}));
    // The listener ends with this test body, while the player is still used in TearDown().
    m_player->setListener(nullptr);
}

TEST_F(RemoteControlPlayerOnXvfb, playsOnlyWholeEventsAndKeepsTheDeadlineOnAnEmptyBatch)
{
    EXPECT_EQ(m_player->lastInputDeadline(), 0u);
    // The header announces 9 events, but three follow and the last loses its final byte below.
    // That leaves two whole ones, each giving a press and a release, hence 4 entries.
    std::vector<unsigned char> packet =
        batch({mouse(0x203, 10, 10), mouse(0x203, 20, 20), mouse(0x203, 30, 30)}, 9);
    packet.resize(packet.size() - 1);
    const uint64_t before = (uint64_t)System::currentTimeMillis();
    m_player->playBatch(packet.data(), (int)packet.size(), 100);
    EXPECT_EQ(seen().size(), 4u) << "two whole double clicks";
    const uint64_t deadline = m_player->lastInputDeadline();
    // The deadline is 600 ms after the moment of playing, which lies between the two clock
    // readings.
    EXPECT_GE(deadline, before + 600);
    EXPECT_LE(deadline, (uint64_t)System::currentTimeMillis() + 600);

    // An event follows, but the header counts 0, so nothing plays. The stub after it is shorter
    // than the three header bytes. Neither may move the deadline.
    play({mouse(0x203, 40, 40)}, 100, 0);
    const unsigned char stub[2] = {0x18, 0};
    m_player->playBatch(stub, 2, 100);
    EXPECT_EQ(m_player->lastInputDeadline(), deadline);
    EXPECT_EQ(seen().size(), 4u);
    m_player->reset();
    EXPECT_EQ(m_player->lastInputDeadline(), 0u);
}

// Control ending with keys or a button still down must leave nothing pressed.
TEST_F(RemoteControlPlayerOnXvfb, releaseKeysLetsGoOfEverythingPressed)
{
    play({key(0x100, 16), key(0x100, 17), key(0x104, 18), key(0x100, 56), key(0x100, 55),
          mouse(0x201, 30, 40)});
    for (KeySym held : {XK_Shift_L, XK_Control_L, XK_Alt_L, XK_8, XK_7})
        EXPECT_TRUE(m_scene->isDown(held)) << held;
    unsigned mask = 0;
    m_scene->pointer(&mask);
    EXPECT_TRUE(mask & Button1Mask);
    m_player->releaseKeys();
    EXPECT_TRUE(m_scene->keysDown().empty());
    m_scene->pointer(&mask);
    EXPECT_FALSE(mask & (Button1Mask | Button2Mask | Button3Mask));
    // A key released by the viewer is not released a second time.
    m_scene->forgetEvents();
    play({key(0x100, 65), key(0x101, 65)});
    m_player->releaseKeys();
    EXPECT_EQ(seen().size(), 2u);
}

// A keysym the keyboard map lacks is dropped with a warning, never sent as keycode 0.
TEST_F(RemoteControlPlayerOnXvfb, keyWithoutKeycodeIsDroppedWithOneWarning)
{
    Display* display = m_scene->display();
    // Taking XK_Help out of the server's keyboard map leaves virtual key 47 without a keycode. The
    // check comes before the change, so a failure here leaves the map intact.
    const KeyCode help = XKeysymToKeycode(display, XK_Help);
    ASSERT_NE(help, 0);
    int perKeycode;
    KeySym* saved = XGetKeyboardMapping(display, help, 1, &perKeycode);
    std::vector<KeySym> empty(perKeycode, NoSymbol);
    XChangeKeyboardMapping(display, help, perKeycode, empty.data(), 1);
    XSync(display, False);
    {
        // Built after the change, so it cannot hold a lookup from the old map. The block uses
        // EXPECT only, since a failed ASSERT would return before the map is restored.
        RemoteControlPlayer player;
        WarningCollector warnings;
        m_scene->forgetEvents();
        const std::vector<unsigned char> packet = batch({key(0x100, 47), key(0x100, 65),
                                                         key(0x101, 65)});
        player.playBatch(packet.data(), (int)packet.size(), 100);
        EXPECT_EQ(warnings.count("virtual key 47"), 1);
        EXPECT_EQ(seen(), (std::vector<Seen>{keyEvent(KeyPress, XK_a),
                                             keyEvent(KeyRelease, XK_a)}));
    }
    XChangeKeyboardMapping(display, help, perKeycode, saved, 1);
    XFree(saved);
    XSync(display, False);
}

} // namespace
