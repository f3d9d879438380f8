// The main window on a private display: where it first shows, the height bookkeeping through
// opening, closing, rolling, notification widgets and panels that change their height, keeping
// the window on the screen, the action toolbar, closing and minimising with and without a tray
// and window manager, and the stays-on-top hint.
#include "tests/ui/UiTest.h"

#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"

#include "ui/mainwindow/SnappingWidget.h"
#include "ui/panels/ControlbarWidget.h"

#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>
#include <sstream>

namespace {

// Height of the control bar alone, in pixels. The expected window heights below are this plus the
// open panels, so a window with nothing open measures 44.
constexpr int BAR = 44;

// One window with the panels a test adds to it and a separate X connection to check it from
// outside. The pointers in panels are kept to drive and inspect the panels, and Rig itself does
// not delete them. Members go in reverse order, so x is destroyed before the window.
struct Rig {
    std::unique_ptr<TestMainWindow> window = std::make_unique<TestMainWindow>();
    std::vector<TestPanel*> panels;
    XSession x;

    // The control bar first, then the test's panels in the order given.
    TestPanel* add(PanelId id, const char* name, int full, int title = 24)
    {
        // Appending puts the panel behind those createPanels() made, so this has to run after
        // makeRig() has called that. The default title of 24 is the height a rolled-up panel adds
        // in the sums below.
        auto* panel = new TestPanel(id, name, full, title);
        window->panelList().append(panel);
        panels.push_back(panel);
        return panel;
    }

    // Until the X server shows the window's pixels, not the black of the bare root.
    bool painted()
    {
        // Samples every fourth pixel across and down, which for the bare 250 x 44 bar is 63 x 11 =
        // 693 points. The mask drops the alpha byte, so that opaque black, 0xff000000, still
        // counts as black.
        return processEventsUntil([&] {
            QImage shown = x.grab(window->frameGeometry());
            for (int y = 0; y < shown.height(); y += 4)
                for (int i = 0; i < shown.width(); i += 4)
                    if ((shown.pixel(i, y) & 0xffffff) != 0)
                        return true;
            // An empty grab has no pixels to loop over and ends here too, so it is simply tried
            // again on the next turn.
            return false;
        });
    }

    // Has to run before a test uses x, since the X connection is opened here. It gives false when
    // the display can't be opened or no window of that title turns up.
    bool showAndWait()
    {
        // Comes before show() so that panels added since createPanels() have their buttons in the
        // toolbar when the window first appears.
        window->updateActionButtons();
        window->show();
        return x.open(guiDisplay().name()) && x.findWindow("Orvane") != 0;
    }

    // The id holds for the current native window. A change of window flags replaces that window,
    // so an id kept from before is then out of date.
    unsigned long id() { return window->winId(); }

    // The X server's view of the window's height, once it has caught up.
    bool heightReaches(int height)
    {
        // Qt's height changes at once while the X server's follows later, so both are polled until
        // they agree with the wanted height in the same turn.
        return processEventsUntil([&] { return window->height() == height && x.geometry(id()).height() == height; });
    }

    // The widgets stacked in the window, top to bottom, by short names.
    std::string order()
    {
        // Needs a central widget with a layout that holds widgets alone: a spacer or nested layout
        // would give a null widget() on the next lines. The logo is recognised by having no object
        // name, so another unnamed widget would also read as "logo".
        QLayout* layout = window->centralWidget()->layout();
        std::string out;
        for (int i = 0; i < layout->count(); ++i) {
            QString name = layout->itemAt(i)->widget()->objectName();
            out += (out.empty() ? "" : ",") +
                   (name == "ControlbarWidgetClass" ? std::string("bar") : name.isEmpty() ? "logo" : name.toStdString());
        }
        return out;
    }
};

// createPanels() runs here, before any add(), so that the control bar and the window's own start,
// join and account panels lead the list. The caller takes ownership, and the tests put the result
// in a unique_ptr.
Rig* makeRig()
{
    auto* rig = new Rig;
    rig->window->createPanels();
    return rig;
}

// The tool buttons in the action toolbar, left to right, by panel name.
std::string toolbarOrder(MainWindow& window)
{
    // A button is named by the first word of its "class" property, so further words after a space
    // don't matter. An action without a widget shows as "?" and can't pass for a missing entry.
    std::string out;
    for (QAction* action : window.toolbar()->actions()) {
        QWidget* button = window.toolbar()->widgetForAction(action);
        out += (out.empty() ? "" : ",") + (button ? button->property("class").toString().section(' ', 0, 0).toStdString() : "?");
    }
    return out;
}

// The numbers come from a 1280 x 1024 screen: x is 1280 - 250 = 1030, which puts the bar flush
// with the right edge, and y is a tenth of 1024, cut to 102.
TEST(MainWindow, firstShowPutsTheControlBarAtTheRightEdgeAndATenthDown)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    ASSERT_TRUE(rig->showAndWait());
    unsigned long found = rig->x.findWindow("Orvane");
    EXPECT_EQ(found, rig->id());
    // Polled, because the window can be mapped before its final position has reached the X server.
    EXPECT_TRUE(processEventsUntil([&] { return rig->x.geometry(found) == QRect(1030, 102, 250, BAR); }))
        << rig->x.geometry(found).x() << "," << rig->x.geometry(found).y() << " " << rig->x.geometry(found).width() << "x"
        << rig->x.geometry(found).height();
    EXPECT_EQ(rig->window->frameGeometry(), QRect(1030, 102, 250, BAR));
    EXPECT_EQ(rig->window->windowTitle(), "Orvane");
    EXPECT_EQ(rig->order(), "bar");
    Panel* bar = rig->window->panelList().findById(CONTROLBAR_PANEL);
    ASSERT_NE(bar, nullptr);
    // The bar stands in the window from the first show although its panel reports itself closed,
    // so isOpen() can't be used to tell whether the bar is visible.
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(bar->widget()->size(), QSize(250, BAR));
    EXPECT_EQ(bar->title(), "Control Bar");
    // The control bar is no button of its own toolbar, and no whiteboard panel is made; the start,
    // join and account panels, which the window makes itself, have theirs outside a session.
    EXPECT_EQ(toolbarOrder(*rig->window), "start_session,join_session,account_information");
    EXPECT_EQ(rig->window->panelList().findById(WHITEBOARD_PANEL), nullptr);
    EXPECT_EQ(rig->window->toolbar()->parentWidget(), bar->widget());
    // A second show places nothing again.
    rig->window->move(400, 300);
    // Hiding and showing again must not run the first placement a second time, or the window would
    // jump from 400, 300 back to the right edge.
    rig->window->hide();
    rig->window->show();
    EXPECT_TRUE(processEventsUntil([&] { return rig->x.geometry(found).topLeft() == QPoint(400, 300); }));
    EXPECT_EQ(rig->order(), "bar");
    // Back to the first place, so that the saved picture shows the window where the first show put
    // it.
    rig->window->move(1030, 102);
    processEventsUntil([&] { return rig->x.geometry(found).topLeft() == QPoint(1030, 102); });
    ASSERT_TRUE(rig->painted());
    EXPECT_NE(saveScreenGrab("first-show"), "");
}

TEST(MainWindow, firstShowOpensTheCompanyLogoBelowTheControlBar)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    // Put into the list before the window is shown, because it is the first show that opens the
    // logo.
    rig->window->panelList().replace(new BottomPanel(60));
    ASSERT_TRUE(rig->showAndWait());
    EXPECT_EQ(rig->order(), "bar,logo");
    EXPECT_TRUE(rig->heightReaches(BAR + 60));
    // The top stays at 102 while the height becomes 44 + 60 = 104, so the window has grown
    // downwards.
    EXPECT_EQ(rig->x.geometry(rig->id()), QRect(1030, 102, 250, BAR + 60));
}

TEST(MainWindow, panelsStackBelowTheControlBarAsTheUserSeesThem)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    // In mode 1 a click on a tool button leaves the other panels open. In mode 0 it closes them,
    // and the stack below would never hold more than one panel.
    rig->window->mode = 1;
    rig->add(START_SESSION_PANEL, "start_session", 120);
    rig->add(SPARE_PANEL, "spare", 160);
    rig->add(CHAT_PANEL, "chat", 90);
    // Different colours let someone looking at the saved pictures tell the stacked panels apart.
    rig->panels[1]->colour = QColor(0x50, 0xa0, 0x60);
    rig->panels[2]->colour = QColor(0xb0, 0x60, 0x50);
    ASSERT_TRUE(rig->showAndWait());
    rig->panels[0]->toolButton()->click();
    rig->panels[1]->toolButton()->click();
    rig->panels[2]->toolButton()->click();
    // Rolls up the middle panel, so the picture shows a bare title bar between two full panels.
    // The height is then 44 + 90 + 24 + 120 = 278, with chat on top because it was opened last.
    rig->panels[1]->form()->title()->rollButton()->click();
    ASSERT_TRUE(rig->heightReaches(BAR + 90 + 24 + 120));
    // The start, join and account panels keep the buttons they had before the first show.
    EXPECT_EQ(toolbarOrder(*rig->window), "start_session,join_session,account_information,start_session,spare,chat");
    ASSERT_TRUE(rig->painted());
    EXPECT_NE(saveScreenGrab("panels"), "");
    EXPECT_NE(saveGrab(rig->window.get(), "panels-window"), "");
}

// The ways to change the stack. CLICK goes through the toolbar button, which opens a closed panel,
// rolls up an open one and unrolls a rolled-up one. OPEN and CLOSE call the panel directly, and
// the TITLE ones press the buttons in its title bar.
enum Op { CLICK, OPEN, CLOSE, ROLL_TITLE, CLOSE_TITLE, GROW, BAR_OPEN, BAR_CLOSE, LOGO_OPEN, LOGO_CLOSE };

// One action and the state expected right after it. The BAR and LOGO actions don't use panel, but
// it must still be a valid index because the test looks the panel up before it switches on op.
struct Step {
    Op op;
    int panel;  // A = 0, B = 1, C = 2
    int value;  // GROW: the new full height
    // The whole window's height after the step, with the bar and the logo counted in while they
    // are shown.
    int height;
    const char* order;  // "" leaves the order unchecked
};

// The steps of one case run on one window without a reset between them, so each expected height
// builds on the step before. Inserting or removing a step means working out the later ones again.
struct HeightCase {
    const char* name;
    int mode;
    std::vector<Step> steps;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeightCase. It makes a failure show the case's name instead of the raw bytes of the struct.
void PrintTo(const HeightCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowHeights : public testing::TestWithParam<HeightCase> {};

// A = start_session 120 (title 24), B = join_session 200 (title 24), C = chat 80 (title 30),
// the logo 60 at the bottom, the control bar 44 at the top.
TEST_P(MainWindowHeights, equalTheControlBarPlusOpenPanelsAfterEveryStep)
{
    REQUIRE_UI(uiDisplay());
    const HeightCase& c = GetParam();
    std::unique_ptr<Rig> rig(makeRig());
    rig->window->mode = c.mode;
    // The short names become the object names that order() reads back, so they must match the
    // letters in the expected orders.
    rig->add(START_SESSION_PANEL, "A", 120);
    rig->add(SPARE_PANEL, "B", 200);
    rig->add(CHAT_PANEL, "C", 80, 30);
    Panel* bar = rig->window->panelList().findById(CONTROLBAR_PANEL);
    ASSERT_TRUE(rig->showAndWait());
    // Added after the first show, which would open it.
    auto* logo = new BottomPanel(60);
    // Appended last and still closed, so the steps themselves decide when its 60 pixels start to
    // count.
    rig->window->panelList().append(logo);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        TestPanel* p = rig->panels[size_t(s.panel)];
        switch (s.op) {
        // In mode 0 a click on another panel's button swaps the panels: with A open at 164,
        // clicking B gives 44 + 200 = 244 and not 364. A second click on the same button rolls up,
        // as C goes from 124 to 44 + 30 = 74.
        case CLICK: p->toolButton()->click(); break;
        // Opening directly does not close the others, even in mode 0: with A open at 164, open()
        // on C gives 164 + 80 = 244 and the order bar,C,A.
        case OPEN: p->open(); break;
        case CLOSE: p->close(); break;
        case ROLL_TITLE: p->form()->title()->rollButton()->click(); break;
        // Closing forgets the rolled-up state. In severalOpenInASession B is closed while rolled
        // up, 188 - 24 = 164, and the next click brings it back at its full 200, which makes 364.
        case CLOSE_TITLE: p->form()->title()->closeButton()->click(); break;
        case GROW:
            // A panel may be grown before it was ever opened, so its widget is created first. B is
            // grown to 260 while closed: the window stays at 134, and the new height counts once B
            // opens, 134 + 260 = 394.
            p->createWidget(rig->window->centralWidget());
            // A rolled-up panel takes the new height without showing it. A, rolled up at 44 + 24 =
            // 68, is set to 90 and the window stays at 68; unrolling then gives 44 + 90 = 134.
            p->form()->changeHeight(s.value);
            break;
        case BAR_OPEN: bar->open(); break;
        // The bar can leave like the others: 304 - 44 = 260, with the order then starting at C.
        // Opening it puts it back on top.
        case BAR_CLOSE: bar->close(); break;
        // Opening an already open logo must not add its height twice. The window stays at 260 on
        // the second LOGO_OPEN, and likewise at 244 on the second LOGO_CLOSE.
        case LOGO_OPEN: logo->open(); break;
        case LOGO_CLOSE: logo->close(); break;
        }
        // Counted from 1, so that a failure names the step as one counts it in the table.
        SCOPED_TRACE("step " + std::to_string(i + 1));
        EXPECT_TRUE(rig->heightReaches(s.height)) << "window " << rig->window->height() << ", X "
                                                  << rig->x.geometry(rig->id()).height() << ", wanted " << s.height;
        if (*s.order) {
            EXPECT_EQ(rig->order(), s.order);
        }
        // The total alone could be right with two panels wrong by opposite amounts, so the open
        // panels are also measured one by one. Both buttons must be checked exactly while the
        // panel is unrolled, whichever way it got there.
        for (TestPanel* panel : rig->panels) {
            if (!panel->isOpen())
                continue;
            IPanelWidget* w = panel->widget();
            int shown = panel->isRolledUp() ? w->titleHeight() : w->expandedHeight();
            EXPECT_EQ(w->height(), shown) << panel->panelName().toStdString();
            EXPECT_EQ(panel->toolButton()->isChecked(), !panel->isRolledUp()) << panel->panelName().toStdString();
            EXPECT_EQ(panel->form()->title()->rollButton()->isChecked(), !panel->isRolledUp());
        }
    }
}

// The notification case adds up as 44 + 60 = 104, A makes 224 and C 304. Rolling C up to its title
// of 30 takes off 50, 244 to 194, which shows that the panel's own title height is used and not a
// fixed 24. New panels go in below the bar and above the logo.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MainWindowHeights,
    testing::Values(
        HeightCase{"severalOpenInASession",
                   1,
                   {{CLICK, 0, 0, 164, "bar,A"},
                    {CLICK, 1, 0, 364, "bar,B,A"},
                    {ROLL_TITLE, 0, 0, 268, "bar,B,A"},
                    {CLICK, 0, 0, 364, "bar,B,A"},
                    {CLICK, 1, 0, 188, "bar,B,A"},
                    {CLOSE_TITLE, 1, 0, 164, "bar,A"},
                    {CLICK, 1, 0, 364, "bar,B,A"},
                    {CLOSE, 0, 0, 244, "bar,B"}}},
        HeightCase{"oneAtATimeOutsideASession",
                   0,
                   {{CLICK, 0, 0, 164, "bar,A"},
                    {CLICK, 1, 0, 244, "bar,B"},
                    {CLICK, 2, 0, 124, "bar,C"},
                    {CLICK, 2, 0, 74, "bar,C"},
                    {CLICK, 0, 0, 164, "bar,A"},
                    {OPEN, 2, 0, 244, "bar,C,A"},
                    {CLOSE, 2, 0, 164, "bar,A"}}},
        HeightCase{"notificationWidgetsAroundThePanels",
                   1,
                   {{LOGO_OPEN, 0, 0, 104, "bar,logo"},
                    {CLICK, 0, 0, 224, "bar,A,logo"},
                    {CLICK, 2, 0, 304, "bar,C,A,logo"},
                    {BAR_CLOSE, 0, 0, 260, "C,A,logo"},
                    {LOGO_OPEN, 0, 0, 260, "C,A,logo"},
                    {BAR_OPEN, 0, 0, 304, "bar,C,A,logo"},
                    {LOGO_CLOSE, 0, 0, 244, "bar,C,A"},
                    {LOGO_CLOSE, 0, 0, 244, "bar,C,A"},
                    {ROLL_TITLE, 2, 0, 194, "bar,C,A"},
                    {LOGO_OPEN, 0, 0, 254, "bar,C,A,logo"},
                    {CLOSE_TITLE, 2, 0, 224, "bar,A,logo"},
                    {CLICK, 2, 0, 304, "bar,C,A,logo"}}},
        HeightCase{"panelsThatChangeTheirHeight",
                   1,
                   {{CLICK, 0, 0, 164, "bar,A"},
                    {GROW, 0, 150, 194, ""},
                    {ROLL_TITLE, 0, 0, 68, ""},
                    {GROW, 0, 90, 68, ""},
                    {ROLL_TITLE, 0, 0, 134, ""},
                    {GROW, 1, 260, 134, "bar,A"},
                    {CLICK, 1, 0, 394, "bar,B,A"},
                    {CLOSE_TITLE, 0, 0, 304, "bar,B"},
                    {GROW, 1, 100, 144, "bar,B"}}}));

// A window at a given height on the screen, the panels opened one after another, and where it must
// end up. There is room for three heights at most, as the test has three ids and names.
struct ScreenCase {
    const char* name;
    // Measured at the top of the frame, which is the window's own top when no window manager adds
    // a frame.
    int y;                    // where the window stands before the panels open
    std::vector<int> heights; // full heights of the panels, opened in this order
    int wantedY;
    int wantedHeight;
    // One character per panel in the order of opening, "x" for rolled up and "-" for full height.
    // The first character is thus the lowest panel in the window.
    std::string rolled;       // which panels end rolled up, by position: "--x"
    // The last panel opened is closed at the end, and those rolled up to make room for it stay
    // rolled up. This checks that their title heights were booked correctly.
    int heightAfterClosingLast;
    bool windowManager = false;  // then wantedY is -1: the frame's bottom on the screen's last row
};

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowKeepOnScreen : public testing::TestWithParam<ScreenCase> {};

// Room is made in two stages: as long as the whole window fits on the screen it is moved up, and
// if it is too tall the panels opened earliest are rolled up until it fits. The panel just opened
// is left unrolled even when that is not enough.
TEST_P(MainWindowKeepOnScreen, movesUpThenRollsUpTheLowestPanels)
{
    const ScreenCase& c = GetParam();
    REQUIRE_UI(uiDisplay(c.windowManager));
    std::unique_ptr<Rig> rig(makeRig());
    rig->window->mode = 1;
    const PanelId ids[] = {START_SESSION_PANEL, SPARE_PANEL, CHAT_PANEL};
    const char* names[] = {"P1", "P2", "P3"};
    for (size_t i = 0; i < c.heights.size(); ++i)
        rig->add(ids[i], names[i], c.heights[i]);
    ASSERT_TRUE(rig->showAndWait());
    unsigned long id = rig->id();
    // The frame, as far as a window manager adds one; the window's own rectangle without.
    auto frameTop = [&] { return rig->x.geometry(id).y() - rig->x.frameExtents(id).y(); };
    // Going by its use here, frameExtents() carries the border above the window in y and the one
    // below in height.
    auto frameBottom = [&] { return rig->x.geometry(id).bottom() + rig->x.frameExtents(id).height(); };
    if (c.windowManager) {
        // The window manager adds its frame some time after the window is mapped. QWidget::move()
        // places the frame's corner, so both X and Qt must know the frame before the move below.
        ASSERT_TRUE(processEventsUntil([&] { return rig->x.frameExtents(id).y() > 0 && rig->window->frameGeometry().height() > BAR; }));
    }
    rig->window->move(1030, c.y);
    // The panels must not open before the move has arrived, or the room would be reckoned from the
    // old position.
    ASSERT_TRUE(processEventsUntil([&] { return frameTop() == c.y; }));
    for (TestPanel* p : rig->panels)
        p->toolButton()->click();
    EXPECT_TRUE(rig->heightReaches(c.wantedHeight)) << rig->window->height();
    if (c.wantedY >= 0) {
        // X moves the window before Qt hears of it: wait for both to agree.
        EXPECT_TRUE(processEventsUntil([&] { return frameTop() == c.wantedY && rig->window->frameGeometry().y() == c.wantedY; }))
            << frameTop() << " " << rig->window->frameGeometry().y();
    } else {
        // Row 1023 is the last one on a screen 1024 high, because QRect::bottom() is y + height -
        // 1. The bottom is checked here because the top depends on how thick the window manager's
        // frame is.
        EXPECT_TRUE(processEventsUntil([&] { return frameBottom() == 1023 && rig->window->frameGeometry().bottom() == 1023; }))
            << frameBottom() << " " << rig->window->frameGeometry().bottom();
    }
    std::string rolled;
    for (TestPanel* p : rig->panels) {
        EXPECT_TRUE(p->isOpen());
        rolled += p->isRolledUp() ? 'x' : '-';
        // The buttons tell the same as the stack.
        EXPECT_EQ(p->isUnrolled(), !p->isRolledUp());
        EXPECT_EQ(p->toolButton()->isChecked(), !p->isRolledUp());
        EXPECT_EQ(p->form()->title()->rollButton()->isChecked(), !p->isRolledUp());
        EXPECT_EQ(p->widget()->height(), p->isRolledUp() ? 24 : p->widget()->expandedHeight());
    }
    EXPECT_EQ(rolled, c.rolled);
    // In rollsUpTheLowestPanel this removes the 500 and leaves 44 + 300 + 24 = 368.
    rig->panels.back()->close();
    EXPECT_TRUE(rig->heightReaches(c.heightAfterClosingLast)) << rig->window->height();
}

// At 900 the window would end at 900 + 164 = 1064, so it moves up to 860. With 400 and 580 it is
// exactly 1024 high and just fits at 0. With 400, 300 and 700 it would be 1444: rolling up the
// first gives 1068, still too tall, and rolling up the second gives 792, which fits from 102
// without a move.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowKeepOnScreen,
    testing::Values(ScreenCase{"fitsWhereItIs", 102, {300, 400}, 102, BAR + 700, "--", BAR + 300},
                    ScreenCase{"movesUpNearTheBottom", 900, {120}, 1024 - (BAR + 120), BAR + 120, "-", BAR},
                    // The title bar and borders of the frame count too.
                    ScreenCase{"movesUpWithItsFrame", 900, {120}, -1, BAR + 120, "-", BAR, true},
                    ScreenCase{"movesUpToTheTopExactly", 300, {400, 580}, 0, BAR + 980, "--", BAR + 400},
                    ScreenCase{"rollsUpTheLowestPanel", 102, {400, 300, 500}, 102, BAR + 500 + 300 + 24, "x--", BAR + 300 + 24},
                    ScreenCase{"rollsUpPanelsOneByOne", 102, {400, 300, 700}, 102, BAR + 700 + 24 + 24, "xx-", BAR + 48},
                    // Too tall even alone: the others roll up, the one asked for stays readable, and
                    // closing it leaves the count right.
                    ScreenCase{"thePanelAskedForStaysUnrolled", 102, {300, 1000}, 102, BAR + 1000 + 24, "x-", BAR + 24}));

// A desktop whose tray is a panel along the top: opening panels never moves the window over it,
// and once they close the window stands where it stood before.
TEST(MainWindowUnderATopPanel, staysBelowItAndReturnsWhenThePanelsClose)
{
    TestDisplay::Options options = uiDisplay(true, true);
    // Set before REQUIRE_UI gets the options, as the display is set up from them.
    options.trayReservesItsStrip = true;
    REQUIRE_UI(options);
    // The strip at the top is 24 pixels high and reaches Qt some time after the tray has started.
    // Without it the rest of the test would prove nothing about staying below a panel.
    ASSERT_TRUE(processEventsUntil([] { return QGuiApplication::primaryScreen()->availableGeometry().top() == 24; })) << "the tray reserves no strip";
    std::unique_ptr<Rig> rig(makeRig());
    rig->window->mode = 1;
    const PanelId ids[] = {START_SESSION_PANEL, SPARE_PANEL, CHAT_PANEL};
    const char* names[] = {"P1", "P2", "P3"};
    // With the frame a little over 1000 pixels high: room below the screen's top, none below the tray.
    const int heights[] = {400, 300, 245};
    for (int i = 0; i < 3; ++i)
        rig->add(ids[i], names[i], heights[i]);
    ASSERT_TRUE(rig->showAndWait());
    unsigned long id = rig->id();
    auto frameTop = [&] { return rig->x.geometry(id).y() - rig->x.frameExtents(id).y(); };
    ASSERT_TRUE(processEventsUntil([&] { return rig->x.frameExtents(id).y() > 0 && rig->window->frameGeometry().height() > BAR; }));
    // Taken after the frame is known and before any panel opens. This is the place the window has
    // to return to at the end.
    const int placed = rig->window->frameGeometry().y();
    ASSERT_TRUE(processEventsUntil([&] { return frameTop() == placed; })) << frameTop() << " " << placed << " " << rig->x.geometry(id).y() << " " << rig->x.frameExtents(id).y();
    for (TestPanel* p : rig->panels)
        p->toolButton()->click();
    // Settled: every panel open, and X and Qt agree on the window's place and height.
    ASSERT_TRUE(processEventsUntil([&] {
        return rig->panels.back()->isOpen() && rig->x.geometry(id).height() == rig->window->height() &&
               frameTop() == rig->window->frameGeometry().y() && rig->window->height() > BAR + 400;
    }));
    // Rows 0 to 23 belong to the tray, so 24 is the first row the frame may use.
    EXPECT_GE(frameTop(), 24);
    EXPECT_LE(rig->window->frameGeometry().bottom(), 1023);
    EXPECT_NE(saveScreenGrab("under-a-top-panel-all-open"), "");
    // Closing in the order of opening takes the lowest panel first, so the return must not rely on
    // the last opened panel going first.
    for (TestPanel* p : rig->panels)
        p->close();
    EXPECT_TRUE(rig->heightReaches(BAR));
    EXPECT_TRUE(processEventsUntil([&] { return frameTop() == placed && rig->window->frameGeometry().y() == placed; }))
        << frameTop() << " " << placed;
    EXPECT_NE(saveScreenGrab("under-a-top-panel-closed"), "");
}

// Moved up to make room, the window goes back down as the panels close; placed elsewhere by the
// user meanwhile, it stays where the user put it.
TEST(MainWindowUnderATopPanel, goesBackDownUnlessTheUserMovedIt)
{
    TestDisplay::Options options = uiDisplay(true, true);
    options.trayReservesItsStrip = true;
    REQUIRE_UI(options);
    ASSERT_TRUE(processEventsUntil([] { return QGuiApplication::primaryScreen()->availableGeometry().top() == 24; })) << "the tray reserves no strip";
    std::unique_ptr<Rig> rig(makeRig());
    rig->window->mode = 1;
    rig->add(START_SESSION_PANEL, "P1", 300);
    ASSERT_TRUE(rig->showAndWait());
    unsigned long id = rig->id();
    auto frameTop = [&] { return rig->x.geometry(id).y() - rig->x.frameExtents(id).y(); };
    ASSERT_TRUE(processEventsUntil([&] { return rig->x.frameExtents(id).y() > 0 && rig->window->frameGeometry().height() > BAR; }));
    // Both rounds use the same window. The second starts by placing it at 900 again, so nothing
    // remembered from the first round may disturb it.
    for (bool userMoves : {false, true}) {
        SCOPED_TRACE(userMoves ? "moved by the user" : "left alone");
        rig->window->move(1030, 900);
        ASSERT_TRUE(processEventsUntil([&] { return frameTop() == 900 && rig->window->frameGeometry().y() == 900; }));
        rig->panels[0]->toolButton()->click();
        // The bar and the panel need 44 + 300 = 344 and the frame, more than the 124 rows left
        // below 900. The window must therefore have moved up until its frame ends on the last row.
        ASSERT_TRUE(processEventsUntil([&] { return rig->window->frameGeometry().bottom() == 1023 && frameTop() < 900; }));
        if (userMoves) {
            // Stands for the user dragging the window while the panel is open. The earlier place
            // at 900 must be dropped from here on.
            rig->window->move(1030, 500);
            ASSERT_TRUE(processEventsUntil([&] { return rig->window->frameGeometry().y() == 500; }));
        }
        rig->panels[0]->close();
        ASSERT_TRUE(rig->heightReaches(BAR));
        // The place from before the panel opened if the window was left alone, otherwise the one
        // chosen while it was open.
        const int wanted = userMoves ? 500 : 900;
        EXPECT_TRUE(processEventsUntil([&] { return frameTop() == wanted && rig->window->frameGeometry().y() == wanted; }))
            << frameTop();
    }
}

TEST(MainWindow, toolButtonsStandInListOrderAndLeaveOnlyAfterTheFirstShow)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    const char* names[] = {"start_session", "spare", "scheduler", "profile_manager", "chat"};
    const PanelId ids[] = {START_SESSION_PANEL, SPARE_PANEL, SCHEDULER_PANEL, PROFILE_MANAGER_PANEL, CHAT_PANEL};
    // The panels start out not allowed, so their buttons can be brought in one at a time below.
    for (int i = 0; i < 5; ++i)
        rig->add(ids[i], names[i], 100)->allowed = false;
    rig->window->updateActionButtons();
    // The start, join and account panels, which the window makes itself, come first.
    EXPECT_EQ(toolbarOrder(*rig->window), "start_session,join_session,account_information");
    // The panels are allowed out of list order on purpose. Adding new buttons at the end would
    // pass the first step, but allowing spare after chat has to put it in front of chat.
    struct {
        int allow;
        const char* order;
    } steps[] = {{4, "start_session,join_session,account_information,chat"},
                 {1, "start_session,join_session,account_information,spare,chat"},
                 {3, "start_session,join_session,account_information,spare,profile_manager,chat"},
                 {0, "start_session,join_session,account_information,start_session,spare,profile_manager,chat"},
                 {2, "start_session,join_session,account_information,start_session,spare,scheduler,profile_manager,chat"}};
    // The flags stay set from one round to the next, so each expected order holds the earlier
    // buttons as well.
    for (auto& s : steps) {
        rig->panels[size_t(s.allow)]->allowed = true;
        rig->window->updateActionButtons();
        EXPECT_EQ(toolbarOrder(*rig->window), s.order);
    }
    // Before the first show a panel that is no longer allowed keeps its button.
    rig->panels[1]->allowed = false;
    rig->window->updateActionButtons();
    EXPECT_EQ(toolbarOrder(*rig->window),
              "start_session,join_session,account_information,start_session,spare,scheduler,profile_manager,chat");
    ASSERT_TRUE(rig->showAndWait());
    rig->window->mode = 1;
    rig->panels[2]->toolButton()->click();
    rig->panels[1]->allowed = true;
    rig->panels[1]->toolButton()->click();
    // In mode 1 both panels stay open at 100 each, so the window is 44 + 200 high before they are
    // taken away.
    ASSERT_TRUE(rig->heightReaches(BAR + 200));
    rig->panels[1]->allowed = false;
    rig->panels[2]->allowed = false;
    rig->window->updateActionButtons();
    // The window's own start, join and account buttons are gone as well, since mode is now 1. The
    // start_session that remains belongs to the panel added by the test.
    EXPECT_EQ(toolbarOrder(*rig->window), "start_session,profile_manager,chat");
    // Losing its button also closes an open panel, and the window must shrink by its height.
    // Otherwise a panel would stay open with no button to close it from the toolbar.
    EXPECT_FALSE(rig->panels[1]->isOpen());
    EXPECT_FALSE(rig->panels[2]->isOpen());
    EXPECT_TRUE(rig->heightReaches(BAR));
    EXPECT_FALSE(rig->panels[1]->toolButton()->isVisible());
    // Back in their places, and a click works through the new mapping.
    rig->panels[2]->allowed = true;
    rig->panels[1]->allowed = true;
    rig->window->updateActionButtons();
    EXPECT_EQ(toolbarOrder(*rig->window), "start_session,spare,scheduler,profile_manager,chat");
    rig->panels[2]->toolButton()->click();
    EXPECT_TRUE(rig->panels[2]->isOpen());
    EXPECT_TRUE(rig->heightReaches(BAR + 100));
    // A panel that stops wanting a button leaves the toolbar while it stays allowed.
    struct NoButton : TestPanel {
        using TestPanel::TestPanel;
        // Changed by the test while the panel is in the list, so hasToolButton() must be asked
        // again on each update and not once at the start.
        bool wants = true;
        bool hasToolButton() const override { return wants; }
    };
    // Appended last to the list, so its button comes after chat.
    auto* later = new NoButton(REMOTE_KEYBOARD_PANEL, "remote_keyboard", 100);
    rig->window->panelList().append(later);
    rig->window->updateActionButtons();
    EXPECT_EQ(toolbarOrder(*rig->window), "start_session,spare,scheduler,profile_manager,chat,remote_keyboard");
    later->wants = false;
    rig->window->updateActionButtons();
    EXPECT_EQ(toolbarOrder(*rig->window), "start_session,spare,scheduler,profile_manager,chat");
}

TEST(MainWindow, aPanelThatDeclinesToOpenLeavesTheOpenOneAndItsButtonUnchecked)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    TestPanel* a = rig->add(START_SESSION_PANEL, "A", 120);
    TestPanel* b = rig->add(SPARE_PANEL, "B", 200);
    ASSERT_TRUE(rig->showAndWait());
    a->toolButton()->click();
    // Makes the panel refuse when it is asked to prepare. The answer has to come before the others
    // are closed, because in this mode a click on B would otherwise have closed A already.
    b->prepareAnswer = false;
    b->toolButton()->click();
    EXPECT_TRUE(a->isOpen());
    EXPECT_FALSE(b->isOpen());
    // A click checks a checkable button by itself, before the panel has its say, so a refusal has
    // to undo that.
    EXPECT_FALSE(b->toolButton()->isChecked());
    EXPECT_TRUE(rig->heightReaches(BAR + 120));
    // Neither allowed nor enabled: nothing opens, and the button a click checked is unchecked again.
    b->prepareAnswer = true;
    b->allowed = b->enabled = false;
    b->toolButton()->click();
    EXPECT_FALSE(b->isOpen());
    EXPECT_FALSE(b->toolButton()->isChecked());
    // Enabled alone is enough.
    b->enabled = true;
    // Now B does open and takes A's place, which gives 44 + 200 and not 44 + 120 + 200.
    b->toolButton()->click();
    EXPECT_TRUE(b->isOpen());
    EXPECT_FALSE(a->isOpen());
    EXPECT_TRUE(rig->heightReaches(BAR + 200));
}

// Moves the real pointer and presses real buttons through the X server. Unlike click() on a button
// object, this also fails when something covers the widget or it stands in the wrong place.
TEST(MainWindow, realClicksOnTheToolButtonAndTheTitleBarDriveThePanel)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    TestPanel* chat = rig->add(CHAT_PANEL, "chat", 150);
    ASSERT_TRUE(rig->showAndWait());
    // Turns a point inside the widget into screen coordinates, so the widget must already be
    // visible and in its final place when this is called.
    auto clickAt = [&](QWidget* w, QPoint local) {
        QPoint p = w->mapToGlobal(local);
        rig->x.moveTo(p.x(), p.y());
        rig->x.click(1);
    };
    ASSERT_TRUE(processEventsUntil([&] { return chat->toolButton()->isVisible(); }));
    clickAt(chat->toolButton(), QPoint(17, 17));
    ASSERT_TRUE(processEventsUntil([&] { return chat->isOpen(); }));
    EXPECT_TRUE(rig->heightReaches(BAR + 150));
    // The panel can report itself open before its title bar is shown, and a click made too early
    // would miss it.
    ASSERT_TRUE(processEventsUntil([&] { return chat->form()->title()->isVisible(); }));
    // A left press on the title text rolls up; a right press does not.
    clickAt(chat->form()->title()->titleLabel(), QPoint(30, 10));
    EXPECT_TRUE(processEventsUntil([&] { return chat->isRolledUp(); }));
    EXPECT_TRUE(rig->heightReaches(BAR + 24));
    QPoint label = chat->form()->title()->titleLabel()->mapToGlobal(QPoint(30, 10));
    rig->x.moveTo(label.x(), label.y());
    rig->x.click(3);
    // The condition never holds, so this runs out its whole time limit. That gives a wrong
    // reaction to the right press time to show before the next line checks that nothing changed.
    processEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(chat->isRolledUp());
    clickAt(chat->form()->title()->rollButton(), QPoint(10, 10));
    EXPECT_TRUE(processEventsUntil([&] { return !chat->isRolledUp(); }));
    EXPECT_TRUE(rig->heightReaches(BAR + 150));
    clickAt(chat->form()->title()->closeButton(), QPoint(10, 10));
    EXPECT_TRUE(processEventsUntil([&] { return !chat->isOpen(); }));
    EXPECT_TRUE(rig->heightReaches(BAR));
}

TEST(MainWindow, closeAllPanelsClosesTheStackButNotTheNotificationWidgets)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    rig->window->mode = 1;
    rig->add(START_SESSION_PANEL, "A", 120);
    rig->add(SPARE_PANEL, "B", 200);
    rig->window->panelList().replace(new BottomPanel(60));
    ASSERT_TRUE(rig->showAndWait());
    rig->panels[0]->open();
    rig->panels[1]->open();
    // Rolled up first, so that closing has to take off 24 for this panel and not its full 120. The
    // window is then 44 + 24 + 200 + 60 = 328 high.
    rig->panels[0]->rollUp();
    ASSERT_TRUE(rig->heightReaches(BAR + 24 + 200 + 60));
    // Still in mode 1, where the call must leave the panels open. It takes effect once mode is 0.
    rig->window->closeAllPanelsIfIdle();
    EXPECT_TRUE(rig->panels[1]->isOpen());
    rig->window->mode = 0;
    rig->window->closeAllPanelsIfIdle();
    EXPECT_FALSE(rig->panels[0]->isOpen());
    EXPECT_FALSE(rig->panels[1]->isOpen());
    EXPECT_EQ(rig->order(), "bar,logo");
    EXPECT_TRUE(rig->heightReaches(BAR + 60));
    // The rolled-up one opens at full height again.
    rig->panels[0]->open();
    // The total is 44 + 120 + 60 = 224. If the rolled-up state had outlived the closing, it would
    // be 44 + 24 + 60 = 128.
    EXPECT_TRUE(rig->heightReaches(BAR + 120 + 60));
}

TEST(MainWindow, toolbarActionsAreDisabledAndEnabledAgain)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    rig->add(START_SESSION_PANEL, "A", 120);
    rig->add(SPARE_PANEL, "B", 200);
    ASSERT_TRUE(rig->showAndWait());
    rig->window->disableToolbarActions();
    for (QAction* action : rig->window->toolbar()->actions())
        EXPECT_FALSE(action->isEnabled());
    // An action that leaves meanwhile is simply forgotten.
    rig->panels[0]->allowed = false;
    // Takes A's action out of the toolbar between disabling and enabling, so enabling must cope
    // with an action it disabled that is no longer there.
    rig->window->updateActionButtons();
    rig->window->enableToolbarActions();
    // B's, the start panel's, the join panel's and the account panel's.
    ASSERT_EQ(rig->window->toolbar()->actions().size(), 4);
    for (QAction* action : rig->window->toolbar()->actions())
        EXPECT_TRUE(action->isEnabled());
}

// What the window's close button leads to in a given state: the question that must appear, if any,
// and whether the window ends up hidden, minimised or as it was.
struct CloseCase {
    const char* name;
    bool tray;
    int mode;
    const char* answer;  // the confirmation's button, "" when none may come
    const char* question;
    bool hidden;
    bool minimised;
};

void PrintTo(const CloseCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowClose : public testing::TestWithParam<CloseCase> {};

// In all four cases close() returns false, meaning that the close event was refused. The window
// may hide or minimise itself, but it is not closed.
TEST_P(MainWindowClose, neverEndsTheProgram)
{
    const CloseCase& c = GetParam();
    REQUIRE_UI(uiDisplay(false, c.tray));
    std::unique_ptr<Rig> rig(makeRig());
    rig->window->mode = c.mode;
    rig->window->setMinimizeMode(c.mode != 0);
    TestPanel* a = rig->add(START_SESSION_PANEL, "A", 120);
    ASSERT_TRUE(rig->showAndWait());
    a->open();
    // Qt emits lastWindowClosed when the last visible window has been closed, and by default the
    // application quits on it. The flag must therefore stay false.
    bool lastClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { lastClosed = true; });
    std::unique_ptr<ModalAnswer> answer;
    // Made before close(), so that it is already watching when the question comes up. Where no
    // question may appear none is made.
    if (*c.answer)
        answer = std::make_unique<ModalAnswer>(std::map<QString, QString>{}, c.answer);
    EXPECT_FALSE(rig->window->close());
    if (answer) {
        ASSERT_TRUE(answer->wait());
        EXPECT_EQ(answer->error(), "");
        EXPECT_TRUE(answer->dialogText().contains(c.question)) << answer->dialogText().toStdString();
    }
    // Hiding reaches the X server (the window unmapped) after close() returns.
    EXPECT_TRUE(processEventsUntil([&] {
        // All conditions are polled in one go, so that a state passed on the way does not count.
        // The checks after it repeat them one by one, so that a failure tells which of them is
        // wrong.
        return !rig->window->isVisible() == c.hidden && rig->window->isMinimized() == c.minimised &&
               (rig->x.findWindow("Orvane", 0) == 0) == c.hidden;
    }));
    EXPECT_EQ(!rig->window->isVisible(), c.hidden);
    EXPECT_EQ(rig->window->isMinimized(), c.minimised);
    EXPECT_EQ(rig->x.findWindow("Orvane", 0) == 0, c.hidden);
    EXPECT_FALSE(lastClosed);
    // Hiding or minimising leaves the panels alone, so the window comes back with the same content
    // and height.
    EXPECT_TRUE(a->isOpen());
    EXPECT_EQ(rig->window->height(), BAR + 120);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowClose,
    testing::Values(CloseCase{"outsideASessionItGoesToTheTray", true, 0, "", "", true, false},
                    // Hidden without a tray there would be no way back.
                    CloseCase{"withoutATrayItIsMinimised", false, 0, "", "", false, true},
                    CloseCase{"thePresenterDeclinesToEnd", false, 1, "No", "Are you sure you want to end the session?", false, false},
                    CloseCase{"theViewerIsAskedToQuit", true, 2, "Yes", "Are you sure you want to quit the session?", false, false}));

// The parameter tells whether the display has a tray, which decides how hideWindow() puts the
// window away.
class MainWindowBringToFront : public testing::TestWithParam<bool> {};

// Hidden in the tray, or minimised where there is none: a panel that opens brings the window back.
TEST_P(MainWindowBringToFront, whenAPanelOpens)
{
    bool tray = GetParam();
    REQUIRE_UI(uiDisplay(false, tray));
    std::unique_ptr<Rig> rig(makeRig());
    TestPanel* a = rig->add(START_SESSION_PANEL, "A", 120);
    ASSERT_TRUE(rig->showAndWait());
    rig->window->hideWindow();
    // Waits until the window is really away, or opening the panel would have nothing to bring
    // back.
    ASSERT_TRUE(processEventsUntil([&] { return tray ? !rig->window->isVisible() : rig->window->isMinimized(); }));
    a->open();
    // Checked without waiting: open() itself must show the window before it returns. The height
    // has to reach the X server and is polled.
    EXPECT_TRUE(rig->window->isVisible());
    EXPECT_FALSE(rig->window->isMinimized());
    EXPECT_NE(rig->x.findWindow("Orvane"), 0u);
    EXPECT_TRUE(rig->heightReaches(BAR + 120));
    // Placed once only: the window comes back where it was.
    EXPECT_EQ(rig->window->frameGeometry().topLeft(), QPoint(1030, 102));
}

// Names the two runs by what they test, instead of the plain numbers googletest would give them.
INSTANTIATE_TEST_SUITE_P(TrayOrNot, MainWindowBringToFront, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "fromTheTray" : "fromMinimised"; });

// Three ways to minimise: through Qt, from outside through the X server as a window manager or
// another program does it, and through the window's own hideWindow().
enum How { SHOW_MINIMIZED, X_ICONIFY, HIDE_WINDOW };

struct MinimiseCase {
    const char* name;
    bool windowManager;
    bool tray;
    int mode;
    How how;
    bool hidden;  // else it stays minimised
};

void PrintTo(const MinimiseCase& c, std::ostream* out)
{
    *out << c.name;
}

class MainWindowMinimise : public testing::TestWithParam<MinimiseCase> {};

TEST_P(MainWindowMinimise, hidesToTheTrayOnlyOutsideASessionAndWhereThereIsATray)
{
    const MinimiseCase& c = GetParam();
    REQUIRE_UI(uiDisplay(c.windowManager, c.tray));
    std::unique_ptr<Rig> rig(makeRig());
    rig->window->setMode(c.mode);
    ASSERT_TRUE(rig->showAndWait());
    unsigned long id = rig->id();
    // Under a window manager the activation of the first map comes first.
    if (c.windowManager) {
        // The states compared here are those of the ICCCM's WM_STATE: 1 is normal, 3 iconic and 0
        // withdrawn. An activation that arrives after the minimising could otherwise be taken for
        // the user bringing the window back.
        ASSERT_TRUE(processEventsUntil([&] { return rig->x.windowState(id) == 1 && rig->window->isActiveWindow(); }));
    }
    switch (c.how) {
    case SHOW_MINIMIZED:
        rig->window->showMinimized();
        // The hide waits for the event loop's next turn.
        EXPECT_TRUE(rig->window->isVisible());
        // One turn of the event loop has to be enough for the hide. Hiding right inside
        // showMinimized() would fail the check before this one, and hiding later would fail the
        // check after it.
        QCoreApplication::processEvents();
        if (c.hidden) {
            EXPECT_FALSE(rig->window->isVisible());
        }
        break;
    case HIDE_WINDOW:
        rig->window->hideWindow();
        break;
    case X_ICONIFY:
        // xdotool runs in the environment of the private display, so that it reaches this window
        // and not one on the desktop of whoever runs the tests.
        ASSERT_EQ(ChildProcess::run({"xdotool", "windowminimize", std::to_string(id)}, guiDisplay().environment("C.UTF-8")), 0);
        break;
    }
    if (c.hidden) {
        EXPECT_TRUE(processEventsUntil([&] { return !rig->window->isVisible(); }));
        // Qt counts the window as hidden before the X server has unmapped it, so the server's view
        // gets a wait of its own.
        EXPECT_TRUE(processEventsUntil([&] { return rig->x.findWindow("Orvane", 0) == 0; }));
        if (c.windowManager) {
            EXPECT_EQ(rig->x.windowState(id), 0);
        }
    } else {
        EXPECT_TRUE(processEventsUntil([&] { return rig->window->isMinimized(); }));
        if (c.windowManager) {
            EXPECT_TRUE(processEventsUntil([&] { return rig->x.windowState(id) == 3; }));
        }
        // Uses up its full time limit, since a hide that comes too late would be missed by
        // checking straight after the window is minimised.
        processEventsUntil([] { return false; }, 300);
        EXPECT_TRUE(rig->window->isVisible());
        EXPECT_TRUE(rig->window->isMinimized());
        if (c.mode != 0) {
            // In a session the minimised window must be fully opaque, so that it does not come
            // back see-through.
            EXPECT_EQ(rig->window->windowOpacity(), 1.0);
        }
    }
}

// The window is hidden in exactly the three cases with mode 0 and a tray, one for each way of
// minimising. Without either of the two it stays minimised, where the taskbar can still reach it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowMinimise,
    testing::Values(MinimiseCase{"withATrayOutsideASession", false, true, 0, SHOW_MINIMIZED, true},
                    MinimiseCase{"withoutATray", false, false, 0, SHOW_MINIMIZED, false},
                    MinimiseCase{"inASession", false, true, 1, SHOW_MINIMIZED, false},
                    MinimiseCase{"hideWindowWithATray", false, true, 0, HIDE_WINDOW, true},
                    MinimiseCase{"hideWindowInASession", false, true, 2, HIDE_WINDOW, false},
                    MinimiseCase{"hideWindowWithoutATray", false, false, 0, HIDE_WINDOW, false},
                    MinimiseCase{"iconifiedByTheWindowManager", true, true, 0, X_ICONIFY, true},
                    MinimiseCase{"iconifiedInASession", true, true, 1, X_ICONIFY, false},
                    MinimiseCase{"iconifiedWithoutATray", true, false, 0, X_ICONIFY, false}));

// The _NET_WM_STATE atoms of the window, as xprop prints them.
std::string netWmState(unsigned long id)
{
    std::string out;
    // xprop prints the atoms by name, so the callers can search the text for the one they want.
    ChildProcess::run({"xprop", "-id", std::to_string(id), "_NET_WM_STATE"}, guiDisplay().environment("C.UTF-8"), &out);
    return out;
}

TEST(MainWindow, staysOnTopThroughChangesOfMinimiseMode)
{
    // Needs a window manager, since that is what keeps _NET_WM_STATE up to date on the window.
    REQUIRE_UI(uiDisplay(true));
    std::unique_ptr<Rig> rig(makeRig());
    ASSERT_TRUE(rig->showAndWait());
    rig->window->setAlwaysOnTop(true);
    // Goes on, off and on again, so that changes in both directions are covered while the window
    // is to stay on top.
    for (bool minimise : {true, false, true}) {
        SCOPED_TRACE(minimise ? "minimise mode on" : "minimise mode off");
        rig->window->setMinimizeMode(minimise);
        EXPECT_TRUE(rig->window->windowFlags() & Qt::WindowStaysOnTopHint);
        // QWidget::setWindowFlags() hides the window, so the change of mode must have shown it
        // again.
        EXPECT_TRUE(rig->window->isVisible());
        // Changing the flags makes a new X window.
        unsigned long id = rig->x.findWindow("Orvane");
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(processEventsUntil([&] { return netWmState(id).find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
            << netWmState(id);
        // The new window must keep the height of the bar, and must not gain a maximise button
        // along with its new flags.
        EXPECT_EQ(rig->window->height(), BAR);
        EXPECT_FALSE(rig->window->windowFlags() & Qt::WindowMaximizeButtonHint);
    }
    rig->window->setAlwaysOnTop(false);
    // Changes the flags once more after the hint was dropped, so a hint remembered from before
    // would come back here.
    rig->window->setMinimizeMode(false);
    EXPECT_FALSE(rig->window->windowFlags() & Qt::WindowStaysOnTopHint);
    unsigned long id = rig->x.findWindow("Orvane");
    EXPECT_TRUE(processEventsUntil([&] { return netWmState(id).find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
}

TEST(MainWindow, collectsTheEdgesOfTwoMonitorsForSnapping)
{
    // Two monitors of 640 x 1024 side by side, which together cover the same 1280 x 1024 as the
    // single screen of the other tests.
    REQUIRE_UI(uiDisplay(false, false, {{0, 0, 640, 1024}, {640, 0, 640, 1024}}));
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    // The axes and the margin are static and shared by all windows in the process, so earlier
    // tests may have filled them. They are cleared before the window is made, because making it is
    // what sets them.
    SnappingWidget::m_xAxes.removeAll();
    SnappingWidget::m_yAxes.removeAll();
    SnappingWidget::m_margin = 0;
    std::unique_ptr<Rig> rig(makeRig());
    // Copied into standard vectors, which googletest can compare and print.
    std::vector<int> x(SnappingWidget::m_xAxes.data(), SnappingWidget::m_xAxes.data() + SnappingWidget::m_xAxes.size());
    std::vector<int> y(SnappingWidget::m_yAxes.data(), SnappingWidget::m_yAxes.data() + SnappingWidget::m_yAxes.size());
    // The first and last column of both monitors: 0 to 639 and 640 to 1279. Both span the same
    // rows, so in y each value is expected once and not twice.
    EXPECT_EQ(x, (std::vector<int>{0, 639, 640, 1279}));
    EXPECT_EQ(y, (std::vector<int>{0, 1023}));
    EXPECT_EQ(SnappingWidget::m_margin, 10);
}

TEST(MainWindow, aLanguageChangeRenewsTheTitleAndTheTooltips)
{
    REQUIRE_UI(uiDisplay());
    std::unique_ptr<Rig> rig(makeRig());
    TestPanel* a = rig->add(START_SESSION_PANEL, "A", 120);
    // Set to a text that can't be right, so the test fails if the event leaves the old one
    // standing.
    a->toolButton()->setToolTip("stale");
    rig->window->setWindowTitle("stale");
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers the event before it returns, so the results can be checked at once and
    // the event may live on the stack.
    QCoreApplication::sendEvent(rig->window.get(), &change);
    EXPECT_EQ(rig->window->windowTitle(), "Orvane");
    EXPECT_EQ(a->toolButton()->toolTip(), "A");
}

}  // namespace
