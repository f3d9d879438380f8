// The blinking of tool buttons, driven tick by tick: the 600/200 ms phases, the end after the
// duration, the re-arm to 3000 ms, several buttons on the one timer, stopping and destroyed
// buttons, and the state a panel's button shows when its blinking ends.
#include "tests/ui/UiTest.h"

#include "ui/mainwindow/BlinkingManager.h"

#include <QPixmap>

#include <memory>

namespace {

// The button's checked state after each of the next n ticks, as '1' and '0'.
std::string run(BlinkingManager& manager, QAbstractButton& button, int n)
{
    // The state is read after the tick, so the first character is the state once one tick has
    // passed, not the state the button started with.
    std::string states;
    for (int i = 0; i < n; ++i) {
        manager.tick();
        states += button.isChecked() ? '1' : '0';
    }
    return states;
}

// Lets the expected states be written phase by phase: at 50 ms a tick, twelve characters stand for
// 600 ms and four for 200 ms.
std::string repeat(char c, int n)
{
    return std::string(size_t(n), c);
}

// A button that joins while another one blinks keeps its own state for its first 12 ticks. Whether
// ticksBefore is even or odd then decides if the first switch unchecks or checks it.
struct PhaseCase {
    const char* name;
    bool checked;       // the button's state when blinking starts
    int ticksBefore;    // ticks of another blinking button before this one starts
    std::string states; // after each of the first 40 ticks
};

// GoogleTest finds this overload through the namespace of its argument and prints the case's name
// in a failure message instead of the raw bytes of the struct.
void PrintTo(const PhaseCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlinkingManagerPhases : public testing::TestWithParam<PhaseCase> {};

TEST_P(BlinkingManagerPhases, keepTheFirstStateFor600msThenAlternate600And200)
{
    REQUIRE_UI(uiDisplay());
    const PhaseCase& c = GetParam();
    BlinkingManager manager(nullptr);
    // Declared after the manager, so both buttons are destroyed before it while they still blink;
    // the manager has to cope with that here too.
    QPushButton other;
    other.setCheckable(true);
    manager.startBlinking(&other, QPixmap(), QPixmap(), 10000);
    for (int i = 0; i < c.ticksBefore; ++i)
        manager.tick();
    QPushButton button;
    button.setCheckable(true);
    button.setChecked(c.checked);
    // 10000 ms are 200 ticks, so neither button can reach its end within the 3 + 40 ticks that a
    // case runs at most.
    manager.startBlinking(&button, QPixmap(), QPixmap(), 10000);
    EXPECT_EQ(run(manager, button, 40), c.states);
}

// Every string covers 40 ticks: 12 + 4 + 12 + 4 + 8 for an even start, 12 + 12 + 4 + 12 for an odd
// one. In the last case the first switch checks a button that is checked already, so its first
// visible change comes only after 24 ticks.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlinkingManagerPhases,
    testing::Values(
        // Started in the checked phase: the first switch unchecks.
        PhaseCase{"uncheckedOnAnEvenTick", false, 0,
                  repeat('0', 12) + repeat('0', 4) + repeat('1', 12) + repeat('0', 4) + repeat('1', 8)},
        PhaseCase{"checkedOnAnEvenTick", true, 2,
                  repeat('1', 12) + repeat('0', 4) + repeat('1', 12) + repeat('0', 4) + repeat('1', 8)},
        // Started in the unchecked phase: the first switch checks and holds 600 ms.
        PhaseCase{"uncheckedOnAnOddTick", false, 1,
                  repeat('0', 12) + repeat('1', 12) + repeat('0', 4) + repeat('1', 12)},
        PhaseCase{"checkedOnAnOddTick", true, 3,
                  repeat('1', 12) + repeat('1', 12) + repeat('0', 4) + repeat('1', 12)}));

struct EndCase {
    const char* name;
    int duration;
    int rearmAfter;  // ticks after which startBlinking comes again; -1 for never
    int ticksBlinking;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlinkingManagerEnd : public testing::TestWithParam<EndCase> {};

// Counts the ticks until the manager drops the button. With 175 ms, 3.5 ticks round up to 4, and
// the fifth tick ends the blinking; with 0 ms the very first tick does.
TEST_P(BlinkingManagerEnd, endsAfterTheDurationRoundedUpToWholeTicks)
{
    REQUIRE_UI(uiDisplay());
    const EndCase& c = GetParam();
    BlinkingManager manager(nullptr);
    QPushButton button;
    button.setCheckable(true);
    button.setChecked(true);
    QPixmap active(34, 34);
    // Both pixmaps are filled, so an empty icon at the end can only mean that the manager cleared
    // it, not that it set a pixmap it was given.
    active.fill(Qt::red);
    manager.startBlinking(&button, active, active, c.duration);
    EXPECT_TRUE(manager.isTimerRunning());
    int ticks = 0;
    // The bound of 1000 ticks turns a blinking that never ends into a failed count instead of a
    // hanging test.
    while (manager.isBlinking(&button) && ticks < 1000) {
        // The second start comes before the tick of the same round, so exactly rearmAfter ticks
        // have passed when the time is set again.
        if (ticks == c.rearmAfter)
            manager.startBlinking(&button, active, active, 10000);
        manager.tick();
        ++ticks;
    }
    // The last tick is the one that finds no time left.
    EXPECT_EQ(ticks - 1, c.ticksBlinking);
    EXPECT_FALSE(manager.isTimerRunning());
    EXPECT_EQ(manager.blinkingCount(), 0);
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_TRUE(button.isChecked());
}

// A second start ignores the duration it is given and leaves 3000 ms, or 60 ticks, from that
// moment. It shortens the early case, where 190 ticks were left, and lengthens the late one, where
// only 10 were.
INSTANTIATE_TEST_SUITE_P(Cases, BlinkingManagerEnd,
                         testing::Values(EndCase{"tenSeconds", 10000, -1, 200},
                                         EndCase{"partOfATick", 175, -1, 4},
                                         EndCase{"nothingLeft", 0, -1, 0},
                                         EndCase{"reArmedToThreeSecondsEarly", 10000, 10, 10 + 60},
                                         EndCase{"reArmedToThreeSecondsLate", 10000, 190, 190 + 60},
                                         EndCase{"reArmedAfterAShortStart", 500, 5, 5 + 60}));

TEST(BlinkingManager, severalButtonsShareTheTimerEachWithItsOwnTime)
{
    REQUIRE_UI(uiDisplay());
    BlinkingManager manager(nullptr);
    QPushButton a, b, c;
    for (QPushButton* button : {&a, &b, &c})
        button->setCheckable(true);
    // At 50 ms a tick, a has 20 ticks, b has 10, and c has 20 but starts one tick later. Each ends
    // on the tick after its last: b on the 11th, a on the 21st, c on the 22nd.
    manager.startBlinking(&a, QPixmap(), QPixmap(), 1000);
    manager.startBlinking(&b, QPixmap(), QPixmap(), 500);
    manager.tick();
    manager.startBlinking(&c, QPixmap(), QPixmap(), 1000);
    EXPECT_EQ(manager.blinkingCount(), 3);
    for (int i = 0; i < 10; ++i)
        manager.tick();
    EXPECT_FALSE(manager.isBlinking(&b));
    EXPECT_TRUE(manager.isBlinking(&a));
    EXPECT_TRUE(manager.isBlinking(&c));
    for (int i = 0; i < 10; ++i)
        manager.tick();
    EXPECT_FALSE(manager.isBlinking(&a));
    EXPECT_TRUE(manager.isBlinking(&c));
    EXPECT_TRUE(manager.isTimerRunning());
    // The 22nd tick ends the last button, and the shared timer must stop with it and not before.
    manager.tick();
    EXPECT_FALSE(manager.isBlinking(&c));
    EXPECT_FALSE(manager.isTimerRunning());
}

TEST(BlinkingManager, stoppingAButtonThatDoesNotBlinkChangesNoButton)
{
    REQUIRE_UI(uiDisplay());
    BlinkingManager manager(nullptr);
    QPushButton blinking, idle;
    blinking.setCheckable(true);
    idle.setCheckable(true);
    idle.setChecked(true);
    // A stop clears the icon of a blinking button, so the idle one gets an icon of its own to show
    // that it is left untouched.
    QIcon own(QPixmap(8, 8));
    idle.setIcon(own);
    manager.stopBlinking(&idle);
    EXPECT_FALSE(manager.isTimerRunning());
    manager.startBlinking(&blinking, QPixmap(), QPixmap(), 10000);
    manager.stopBlinking(&idle);
    EXPECT_TRUE(manager.isTimerRunning());
    EXPECT_TRUE(idle.isChecked());
    EXPECT_FALSE(idle.icon().isNull());
    manager.stopBlinking(&blinking);
    EXPECT_FALSE(manager.isTimerRunning());
    // Null is accepted by both calls and must not start the timer, which would otherwise run with
    // nothing to blink.
    manager.stopBlinking(nullptr);
    manager.startBlinking(nullptr, QPixmap(), QPixmap(), 10000);
    EXPECT_FALSE(manager.isTimerRunning());
}

TEST(BlinkingManager, aDestroyedButtonLeavesNoEntry)
{
    REQUIRE_UI(uiDisplay());
    BlinkingManager manager(nullptr);
    QPushButton stays;
    auto gone = std::make_unique<QPushButton>();
    manager.startBlinking(gone.get(), QPixmap(), QPixmap(), 10000);
    manager.startBlinking(&stays, QPixmap(), QPixmap(), 10000);
    gone.reset();
    EXPECT_EQ(manager.blinkingCount(), 1);
    EXPECT_TRUE(manager.isTimerRunning());
    // These ticks would reach the destroyed button if its entry had stayed in the list.
    for (int i = 0; i < 30; ++i)
        manager.tick();
    // The first half destroyed one of two buttons, so the timer ran on; here the only blinking
    // button goes, and the timer has to stop without a tick or a stopBlinking call.
    auto last = std::make_unique<QPushButton>();
    manager.stopBlinking(&stays);
    manager.startBlinking(last.get(), QPixmap(), QPixmap(), 10000);
    last.reset();
    EXPECT_EQ(manager.blinkingCount(), 0);
    EXPECT_FALSE(manager.isTimerRunning());
}

TEST(BlinkingManager, itsTimerDrivesTheTicks)
{
    REQUIRE_UI(uiDisplay());
    BlinkingManager manager(nullptr);
    QPushButton button;
    // No tick is called by hand: 100 ms are two ticks, and the event loop must deliver a third one
    // to end the blinking.
    manager.startBlinking(&button, QPixmap(), QPixmap(), 100);
    EXPECT_TRUE(processEventsUntil([&] { return !manager.isBlinking(&button); }));
    EXPECT_FALSE(manager.isTimerRunning());
}

enum Change { NONE, OPEN, CLOSE, ROLL_UP };

struct EndStateCase {
    const char* name;
    bool openAtStart;
    Change change;  // what happens to the panel while its button blinks
    bool byTime;    // else stopBlinking ends it
    bool checked;
};

void PrintTo(const EndStateCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlinkingManagerEndState : public testing::TestWithParam<EndStateCase> {};

// The state at the end comes from the panel, not from the blink phase or from the state before
// blinking. A rolled-up panel counts as not showing.
TEST_P(BlinkingManagerEndState, isWhetherThePanelShowsNow)
{
    REQUIRE_UI(uiDisplay());
    const EndStateCase& c = GetParam();
    auto window = std::make_unique<TestMainWindow>();
    window->mode = 1;
    window->createPanels();
    auto* panel = new TestPanel(CHAT_PANEL, "chat", 100);
    window->panelList().append(panel);
    window->updateActionButtons();
    window->show();
    if (c.openAtStart)
        panel->open();
    // Declared after the window, so the manager is destroyed while the window it was given still
    // exists.
    BlinkingManager manager(window.get());
    manager.startBlinking(panel->toolButton(), QPixmap(), QPixmap(), 2000);
    // After 14 ticks the blink is in its first unchecked phase, ticks 13 to 16. The change to the
    // panel comes there, and the three further ticks lead to tick 17, where the blink checks the
    // button again.
    for (int i = 0; i < 14; ++i)
        manager.tick();
    switch (c.change) {
    case NONE: break;
    case OPEN: panel->open(); break;
    case CLOSE: panel->close(); break;
    case ROLL_UP: panel->rollUp(); break;
    }
    for (int i = 0; i < 3; ++i)
        manager.tick();
    // The 2000 ms are 40 ticks, and the blink leaves the button checked at the 40th. A closed
    // panel must therefore have it unchecked by the tick that ends the blinking.
    if (c.byTime)
        while (manager.isBlinking(panel->toolButton()))
            manager.tick();
    else
        manager.stopBlinking(panel->toolButton());
    EXPECT_EQ(panel->toolButton()->isChecked(), c.checked);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlinkingManagerEndState,
                         testing::Values(EndStateCase{"closedThroughout", false, NONE, true, false},
                                         EndStateCase{"openThroughout", true, NONE, true, true},
                                         EndStateCase{"openedMeanwhile", false, OPEN, true, true},
                                         EndStateCase{"closedMeanwhile", true, CLOSE, true, false},
                                         EndStateCase{"rolledUpMeanwhile", true, ROLL_UP, true, false},
                                         EndStateCase{"openedThenStopped", false, OPEN, false, true},
                                         EndStateCase{"closedThenStopped", true, CLOSE, false, false}));

}  // namespace
