/*
 * Checks how ControlEvent packs Qt mouse, wheel and key events into a message code, a value and a
 * position, and how X keysyms map to virtual keys and back. The first half calls the static
 * translators directly or builds Qt events by hand. The second half, after the Xlib includes,
 * sends input through an X session to a real window, which turns what it receives into records
 * that the tests then read. For mouse and wheel events the position holds y in the high half and x
 * in the low half; for key events it holds the extended-key flag.
 */
#include "screenshare/ControlEvent.h"

#include "screenshare/RemoteControlInputEvent.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Serialises through write(), which gets a bare pointer, so the buffer must already have WIRE_SIZE
// bytes when it is passed.
std::vector<unsigned char> wire(const ControlEvent& event)
{
    std::vector<unsigned char> bytes(ControlEvent::WIRE_SIZE);
    event.write(bytes.data());
    return bytes;
}

TEST(ControlEvent, leftClickHasTheWireFormOfFourBigEndianWords)
{
    // Qt events need the application: it owns the input devices they name.
    ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480)));
    // The local point (100, 50) and the global point (700, 450) differ on purpose of the check: a
    // record built from the global one would fail the byte comparison below.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 50), QPointF(700, 450),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(100, 50), QPointF(700, 450),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The message 0x201 is the first word and the position the third: y 50 is 0x0032 in the high
    // half, x 100 is 0x0064 in the low half, each with its high byte first.
    const std::vector<unsigned char> down = {0x00, 0x00, 0x02, 0x01, 0, 0, 0, 0,
                                             0x00, 0x32, 0x00, 0x64, 0, 0, 0, 0};
    EXPECT_EQ(wire(ControlEvent(&press)), down);
    std::vector<unsigned char> up = down;
    // Between press and release just the lowest byte of the message word changes, 0x201 to 0x202.
    up[3] = 0x02;
    EXPECT_EQ(wire(ControlEvent(&release)), up);
    // Reading the bytes back and writing them again must give the same bytes, so read() and
    // write() have to change together.
    const ControlEvent back = ControlEvent::read(down.data());
    EXPECT_EQ(back.message, 0x201u);
    EXPECT_EQ(back.position, (50u << 16) | 100u);
    EXPECT_EQ(back.value, 0u);
    EXPECT_EQ(wire(back), down);
}

// One row of the table: the keysym that goes in, and the virtual key and flag expected from two
// separate lookups.
struct KeysymCase {
    uint32_t keysym;
    uint32_t virtualKey;
    uint32_t flags;
};

class ControlEventKeysyms : public ::testing::TestWithParam<KeysymCase> {};

TEST_P(ControlEventKeysyms, translatesToTheVirtualKeyAndFlag)
{
    EXPECT_EQ(ControlEvent::virtualKeyFromKeysym(GetParam().keysym), GetParam().virtualKey);
    EXPECT_EQ(ControlEvent::extendedKeyFlag(GetParam().keysym), GetParam().flags);
}

// kExt is compared both with the result of extendedKeyFlag() and, in the keyboard test at the end,
// with the position word of a key record.
const uint32_t kNone = ControlEvent::NO_VIRTUAL_KEY;
const uint32_t kExt = ControlEvent::EXTENDED_KEY;

// Several rows share a virtual key and differ just in the flag, as Control_R and Control_L do with
// 17. The flag does not depend on a translation being found: Num_Lock has no virtual key and still
// carries it. Shifted characters give the key they sit on: 0x29, a closing parenthesis, becomes
// 48, the digit 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlEventKeysyms,
    ::testing::Values(KeysymCase{0xFFE4, 17, kExt},   // Control_R
                      KeysymCase{0xFFE3, 17, 0},      // Control_L
                      KeysymCase{0xFF7F, kNone, kExt}, // Num_Lock
                      KeysymCase{0xFF13, kNone, 0},   // Pause
                      KeysymCase{0xFF61, kNone, 0},   // Print
                      KeysymCase{0x41, 65, 0}, KeysymCase{0x7A, 90, 0}, KeysymCase{0x29, 48, 0},
                      KeysymCase{0x2A, 56, 0}, KeysymCase{0x7E, 192, 0}, KeysymCase{0x3A, 186, 0},
                      KeysymCase{0xD7, 106, 0},
                      KeysymCase{0xFFAA, 106, 0}, // KP_Multiply
                      KeysymCase{0xFF8D, 13, kExt}, KeysymCase{0xFF0D, 13, 0},
                      KeysymCase{0xFF9F, 46, 0}, KeysymCase{0xFFFF, 46, kExt},
                      KeysymCase{0xFFAF, 111, kExt}, KeysymCase{0xFF50, 36, kExt},
                      KeysymCase{0xFF57, 35, kExt}, KeysymCase{0xFFB9, 105, 0},
                      KeysymCase{0xFFC9, 123, 0}, KeysymCase{0xFFEA, 18, kExt},
                      KeysymCase{0xFFED, 93, 0}, KeysymCase{0xFFE0, kNone, 0},
                      KeysymCase{0, kNone, 0}));

TEST(ControlEvent, keysymTableHoldsTheListedKeysymsAndKeypadMultiply)
{
    int listed = 0;
    // Tries all 16-bit keysyms and adds one for each that has a translation, so a new or dropped
    // table entry changes the total even if no row above names it.
    for (uint32_t keysym = 0; keysym <= 0xFFFF; ++keysym)
        listed += ControlEvent::virtualKeyFromKeysym(keysym) != kNone;
    EXPECT_EQ(listed, 158 + 1);
}

// What the viewer sends the presenter plays as a key that sends the same code back: keypad *
// (106) was lost both ways, the presenter's Menu for Alt (18) came back as no code at all.
TEST(ControlEvent, everyPlayedVirtualKeyTranslatesBack)
{
    // Counts the virtual keys that have a keysym; without the exact total below, a table that
    // returned 0 throughout would pass the loop unnoticed.
    int played = 0;
    for (uint32_t vk = 0; vk < 256; ++vk) {
        const uint32_t keysym = RemoteControlInputEvent::keysymFromVirtualKey(vk);
        if (!keysym)
            continue;
        ++played;
        EXPECT_EQ(ControlEvent::virtualKeyFromKeysym(keysym), vk) << "vk " << vk;
    }
    EXPECT_EQ(played, 97);
    EXPECT_EQ(RemoteControlInputEvent::keysymFromVirtualKey(18), 0xFFE9u); // Alt_L
    // Return and KP_Enter both translate to 13, but one keysym has to be chosen for the way back,
    // and it is KP_Enter.
    EXPECT_EQ(RemoteControlInputEvent::keysymFromVirtualKey(13), 0xFF8Du); // KP_Enter
    EXPECT_EQ(RemoteControlInputEvent::keysymFromVirtualKey(7), 0u);
    EXPECT_EQ(RemoteControlInputEvent::keysymFromVirtualKey(223), 0u);
}

TEST(ControlEvent, messageCodesFollowTypeAndButton)
{
    struct Case {
        QEvent::Type type;
        Qt::MouseButton button;
        uint32_t code;
    };
    // Left starts at 0x201, right at 0x204 and middle at 0x207, with press, release and double
    // click one apart. The back and forward buttons share 0x20A with the wheel, and a type without
    // a code gives 0.
    const Case cases[] = {
        {QEvent::MouseButtonPress, Qt::LeftButton, 0x201},
        {QEvent::MouseButtonPress, Qt::RightButton, 0x204},
        {QEvent::MouseButtonPress, Qt::MiddleButton, 0x207},
        {QEvent::MouseButtonPress, Qt::BackButton, 0x20A},
        {QEvent::MouseButtonRelease, Qt::LeftButton, 0x202},
        {QEvent::MouseButtonRelease, Qt::RightButton, 0x205},
        {QEvent::MouseButtonRelease, Qt::MiddleButton, 0x208},
        {QEvent::MouseButtonRelease, Qt::ForwardButton, 0x20A},
        {QEvent::MouseButtonDblClick, Qt::LeftButton, 0x203},
        {QEvent::MouseButtonDblClick, Qt::RightButton, 0x206},
        {QEvent::MouseButtonDblClick, Qt::MiddleButton, 0x209},
        {QEvent::MouseMove, Qt::NoButton, 0x200},
        {QEvent::Wheel, Qt::NoButton, 0x20A},
        {QEvent::KeyPress, Qt::NoButton, 0x100},
        {QEvent::KeyRelease, Qt::NoButton, 0x101},
        {QEvent::FocusIn, Qt::NoButton, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlEvent::messageCode(c.type, c.button), c.code) << c.type << " " << c.button;
}

TEST(ControlEvent, wheelCarriesTheSignedDeltaInTheHighHalf)
{
    ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480)));
    // A delta of 120 is 0x0078 and gives 0x00780000; -120 is 0xFF88 in 16 bits and gives
    // 0xFF880000, so the sign survives in the high half.
    for (int delta : {120, -120, 240}) {
        QWheelEvent wheel(QPointF(30, 40), QPointF(30, 40), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        const ControlEvent event(&wheel);
        EXPECT_EQ(event.message, 0x20Au);
        EXPECT_EQ(event.position, (40u << 16) | 30u);
        EXPECT_EQ(event.value, (uint32_t)delta << 16);
    }
    QWheelEvent away(QPointF(0, 0), QPointF(0, 0), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_EQ(ControlEvent(&away).value, 0x00780000u);
    QWheelEvent towards(QPointF(0, 0), QPointF(0, 0), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_EQ(ControlEvent(&towards).value, 0xFF880000u);
}

// Releases made up on focus loss carry no keysym: the Qt key names the modifier.
TEST(ControlEvent, keyWithoutNativeKeyTakesTheCodeOfTheQtModifier)
{
    ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480)));
    // This QKeyEvent constructor leaves the native key fields at zero, so the Qt key is all there
    // is to go by. The four modifiers have a fallback code; A and F12 get NO_VIRTUAL_KEY.
    const std::pair<int, uint32_t> cases[] = {{Qt::Key_Control, 17}, {Qt::Key_Shift, 16},
                                              {Qt::Key_Alt, 18},     {Qt::Key_Meta, 91},
                                              {Qt::Key_A, kNone},    {Qt::Key_F12, kNone}};
    for (const auto& c : cases) {
        QKeyEvent release(QEvent::KeyRelease, c.first, Qt::NoModifier);
        const ControlEvent event(&release);
        EXPECT_EQ(event.message, 0x101u);
        EXPECT_EQ(event.value, c.second) << c.first;
        EXPECT_EQ(event.position, 0u);
    }
}

// A Qt window that turns every input event it gets into a record.
class RecordingWindow : public QWidget {
public:
    std::vector<ControlEvent> records;

protected:
    // Recorded events are accepted and go no further. Mouse moves and focus changes take the
    // default path, so moving the pointer into place adds no record that would shift the indexes
    // the tests use.
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            records.push_back(ControlEvent(event));
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

} // namespace

// Xlib's macros (KeyPress, FocusIn, None ...) break Qt's names: everything above this line
// stays free of Xlib.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

class ControlEventFromX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guiApplication(TestDisplay::Options::ofSize(1920, 480)));
        m_scene.reset(new XSession);
        ASSERT_TRUE(m_scene->open(guiDisplay().name()));
        m_window.reset(new RecordingWindow);
        m_window->setGeometry(0, 0, 400, 300);
        m_window->show();
        m_window->activateWindow();
        // The X server sends keys to the focused window, so typing before the window is active
        // could lose them.
        ASSERT_TRUE(processEventsUntil([this] { return m_window->isActiveWindow(); }));
        // With the window's origin at the screen's origin, the pointer's screen coordinates are
        // also the positions expected in the records.
        ASSERT_EQ(m_window->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    }
    // Waits until the window holds n records.
    bool received(size_t n)
    {
        // Stops at n or more records, so callers must wait for the full number they expect before
        // indexing.
        return processEventsUntil([&] { return m_window->records.size() >= n; });
    }

    std::unique_ptr<XSession> m_scene;
    std::unique_ptr<RecordingWindow> m_window;
};

TEST_F(ControlEventFromX, buttonsAndWheelOfARealPointer)
{
    m_scene->moveTo(100, 50);
    for (unsigned button : {1u, 4u, 5u, 8u}) {
        m_scene->press(button, true);
        m_scene->press(button, false);
    }
    // Button 1: press and release; 4 and 5: one wheel event each; 8: press and release.
    ASSERT_TRUE(received(6));
    const std::vector<ControlEvent>& r = m_window->records;
    const uint32_t at = (50u << 16) | 100u;
    EXPECT_EQ(r[0].message, 0x201u);
    EXPECT_EQ(r[0].position, at);
    EXPECT_EQ(r[1].message, 0x202u);
    EXPECT_EQ(r[2].message, 0x20Au);
    EXPECT_EQ(r[2].value, 0x00780000u);
    EXPECT_EQ(r[2].position, at);
    EXPECT_EQ(r[3].value, 0xFF880000u);
    // X button 8 is the back button: its press and release carry the wheel's code, and the zero
    // value is what tells them from a wheel step.
    EXPECT_EQ(r[4].message, 0x20Au);
    EXPECT_EQ(r[4].value, 0u);
    EXPECT_EQ(r[5].message, 0x20Au);
    EXPECT_EQ(r[5].value, 0u);
}

TEST_F(ControlEventFromX, keysOfARealKeyboard)
{
    m_scene->type({XK_Shift_L, XK_a});
    m_scene->type({XK_Control_R});
    m_scene->type({XK_KP_Multiply});
    ASSERT_TRUE(received(8));
    const std::vector<ControlEvent>& r = m_window->records;
    // Keys typed together go down in order and come up in reverse: Shift, A, A, Shift. With two
    // records each for Control_R and keypad multiply that makes eight.
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {0x100, 16}, {0x100, 65}, {0x101, 65}, {0x101, 16},
        {0x100, 17}, {0x101, 17}, {0x100, 106}, {0x101, 106}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r[i].message, want[i].first) << i;
        EXPECT_EQ(r[i].value, want[i].second) << i;
        // Records 4 and 5 are the press and release of Control_R, the one extended key typed here.
        EXPECT_EQ(r[i].position, i == 4 || i == 5 ? kExt : 0u) << i;
    }
}

} // namespace
