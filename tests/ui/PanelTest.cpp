// The panel framework: a panel's tool button and its open, close and roll steps at the edges,
// the title bar's layout and signals, the panel widget's opener, the panel list, and the control
// bar panel.
#include "tests/ui/UiTest.h"

#include "tests/harness/XdgOpenRecorder.h"

#include "ui/mainwindow/PanelList.h"
#include "ui/panels/ControlbarPanel.h"
#include "ui/panels/ControlbarWidget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolBar>

#include <stdlib.h>

#include <memory>

namespace {

// Drives real panels, title bars and the panel list on the test display and checks what they leave
// behind: sizes, button states, signals and log entries. Most window tests start from shownWindow,
// add a TestPanel to the window's panel list, and open or close it while watching the window's
// height. That height rests at BAR, 44 pixels, with only the control bar showing, and grows by an
// open panel's height, so a 100 pixel panel makes it 144. The title bar, panel widget and list
// tests need no main window. Each test first requires the display.
constexpr int BAR = 44;

// Panels are created before the window is shown, and events then run until its height has come
// down to BAR. Without that wait, the exact heights the tests compare could be read from a layout
// that has not settled.
std::unique_ptr<TestMainWindow> shownWindow()
{
    auto window = std::make_unique<TestMainWindow>();
    window->createPanels();
    window->show();
    processEventsUntil([&] { return window->height() == BAR; });
    return window;
}

// A new panel that belongs to no window yet: its button has no parent, there is no toolbar action,
// and a layout index of -1 stands for not being placed. Equal minimum and maximum sizes pin the
// button at 34 by 34.
TEST(Panel, setsUpItsToolButton)
{
    REQUIRE_UI(uiDisplay());
    TestPanel panel(CHAT_PANEL, "chat", 100);
    QPushButton* button = panel.toolButton();
    EXPECT_EQ(button->minimumSize(), QSize(34, 34));
    EXPECT_EQ(button->maximumSize(), QSize(34, 34));
    EXPECT_EQ(button->iconSize(), QSize(34, 34));
    EXPECT_TRUE(button->isCheckable());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->toolTip(), "chat");
    EXPECT_EQ(button->property("class").toString(), "chat toolbutton");
    EXPECT_EQ(button->parent(), nullptr);
    EXPECT_EQ(panel.toolbarAction(), nullptr);
    EXPECT_TRUE(panel.isUnrolled());
    EXPECT_FALSE(panel.isRolledUp() || panel.isRolledUpInLayout() || panel.isOpen());
    EXPECT_EQ(panel.layoutIndex(), -1);
}

TEST(Panel, openDoesNothingForAPanelThatIsNeitherAllowedNorEnabled)
{
    REQUIRE_UI(uiDisplay());
    auto window = shownWindow();
    auto* panel = new TestPanel(CHAT_PANEL, "chat", 100);
    window->panelList().append(panel);
    // Both flags are cleared before open. The refusal has to come before anything is built, which
    // is why the widget is still null afterwards and the window has not grown.
    panel->allowed = panel->enabled = false;
    panel->open();
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(panel->toolButton()->isChecked());
    EXPECT_EQ(panel->widget(), nullptr);
    EXPECT_EQ(window->height(), BAR);
}

TEST(Panel, openingAnOpenPanelOnlyChecksItsButton)
{
    REQUIRE_UI(uiDisplay());
    auto window = shownWindow();
    auto* panel = new TestPanel(CHAT_PANEL, "chat", 100);
    window->panelList().append(panel);
    panel->open();
    EXPECT_EQ(window->currentPanel(), panel);
    EXPECT_EQ(window->height(), BAR + 100);
    // The button is unchecked by hand so that the second open has something to put right. Height
    // and layout count are read after that call, to show that it added nothing more.
    panel->toolButton()->setChecked(false);
    panel->open();
    EXPECT_TRUE(panel->toolButton()->isChecked());
    EXPECT_EQ(window->height(), BAR + 100);
    EXPECT_EQ(window->centralWidget()->layout()->count(), 2);
    panel->close();
    EXPECT_EQ(window->currentPanel(), nullptr);
}

TEST(Panel, closingAClosedPanelOnlyUnchecksItsButton)
{
    REQUIRE_UI(uiDisplay());
    auto window = shownWindow();
    // The two panels reach the closed state differently: one has never been opened and so has no
    // widget, the other has been opened and closed again. Close has to cope with both.
    auto* never = new TestPanel(CHAT_PANEL, "chat", 100);
    auto* was = new TestPanel(SPARE_PANEL, "join_session", 100);
    window->panelList().append(never);
    window->panelList().append(was);
    was->open();
    was->close();
    for (TestPanel* panel : {never, was}) {
        panel->toolButton()->setChecked(true);
        panel->close();
        EXPECT_FALSE(panel->toolButton()->isChecked());
        EXPECT_EQ(window->height(), BAR);
    }
    // Closing must not create the widget as a side effect; only opening may bring it into being.
    EXPECT_EQ(never->widget(), nullptr);
    // Rolling or unrolling a closed panel changes nothing either.
    was->rollUp();
    was->unroll();
    EXPECT_FALSE(was->isOpen());
    EXPECT_EQ(window->height(), BAR);
}

// One title bar of the given width and height, with the left edges expected for its two buttons
// and the top edge they share.
struct TitleCase {
    const char* name;
    const char* text;
    int width;
    int height;
    int closeX;
    int rollX;
    int y;
};

// GoogleTest finds this overload through the argument's type and prints the case name in its
// messages instead of the struct's raw bytes.
void PrintTo(const TitleCase& c, std::ostream* out)
{
    *out << c.name;
}

class PanelTitleLayout : public testing::TestWithParam<TitleCase> {};

TEST_P(PanelTitleLayout, putsTheButtonsAtTheTrailingEndOfTheText)
{
    REQUIRE_UI(uiDisplay());
    const TitleCase& c = GetParam();
    QWidget form;
    form.resize(c.width, 100);
    // The form is the parent and deletes the bar when it goes out of scope, so the bar needs no
    // delete of its own.
    auto* bar = new PanelTitle(&form);
    bar->setGeometry(0, 0, c.width, c.height);
    bar->titleLabel()->setText(c.text);
    form.show();
    ASSERT_TRUE(processEventsUntil([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->titleLabel()->geometry(), QRect(0, 0, c.width, c.height));
    EXPECT_EQ(bar->closeButton()->geometry(), QRect(c.closeX, c.y, 21, 21));
    EXPECT_EQ(bar->rollButton()->geometry(), QRect(c.rollX, c.y, 21, 21));
    // A language change of the label lays the bar out again for the other direction.
    bool rtl = QString(c.text).isRightToLeft();
    // The text is swapped for one of the opposite direction, then the event is sent straight to
    // the label. Delivery is synchronous, so the new positions can be read at once: at width 250
    // the close button goes from 230 to 1, or from 1 to 230.
    bar->titleLabel()->setText(rtl ? "Chat" : "\u05e6'\u05d0\u05d8");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(bar->titleLabel(), &change);
    EXPECT_EQ(bar->closeButton()->x(), rtl ? c.width - 20 : 1);
    EXPECT_EQ(bar->rollButton()->x(), rtl ? c.width - 40 : 21);
}

// For left-to-right text the close button starts at width - 20 and the roll button at width - 40,
// so 250 gives 230 and 210. For right-to-left text they start at 1 and 21. The top is half the
// spare height rounded down: (26 - 21) / 2 = 2 and (30 - 21) / 2 = 4. Leading digits have no
// strong direction, so the first Arabic letter decides the last case.
INSTANTIATE_TEST_SUITE_P(Cases, PanelTitleLayout,
                         testing::Values(TitleCase{"leftToRight", "Chat", 250, 24, 230, 210, 1},
                                         TitleCase{"oddSpareHeight", "File Transfer", 250, 26, 230, 210, 2},
                                         TitleCase{"narrowBar", "Chat", 120, 21, 100, 80, 0},
                                         TitleCase{"hebrew", "\u05e6'\u05d0\u05d8", 250, 24, 1, 21, 1},
                                         TitleCase{"arabicAfterDigits", "12 \u062f\u0631\u062f\u0634\u0629", 250, 30, 1, 21, 4}));

TEST(PanelTitle, buttonsAndTheLeftPressOnTheLabelEmitItsSignals)
{
    REQUIRE_UI(uiDisplay());
    QWidget form;
    auto* bar = new PanelTitle(&form);
    bar->setGeometry(0, 0, 250, 24);
    QPushButton* roll = bar->rollButton();
    QPushButton* close = bar->closeButton();
    EXPECT_EQ(roll->property("class").toString(), "hide button");
    EXPECT_EQ(close->property("class").toString(), "close button");
    EXPECT_EQ(bar->titleLabel()->property("class").toString(), "title label");
    EXPECT_TRUE(roll->isCheckable());
    EXPECT_TRUE(roll->isChecked());
    EXPECT_FALSE(close->isCheckable());
    for (QPushButton* b : {roll, close}) {
        EXPECT_EQ(b->size(), QSize(21, 21));
        EXPECT_EQ(b->iconSize(), QSize(10, 10));
    }
    int rolls = 0;
    int closes = 0;
    QObject::connect(bar, &PanelTitle::btnRollPanel, [&] { ++rolls; });
    QObject::connect(bar, &PanelTitle::btnClosePanel, [&] { ++closes; });
    roll->click();
    EXPECT_EQ(rolls, 1);
    EXPECT_FALSE(roll->isChecked());
    // Setting the check mark from code must not emit the roll signal: the count stands at 1 here,
    // and the first left press below expects exactly 2.
    bar->setRollChecked(true);
    EXPECT_TRUE(roll->isChecked());
    close->click();
    EXPECT_EQ(closes, 1);
    // The wanted value is a running total, not a count per press. The left presses raise it from 1
    // to 2 and from 2 to 3, while the right and middle presses leave it at 2.
    struct Press {
        Qt::MouseButton button;
        int wanted;
    } presses[] = {{Qt::LeftButton, 2}, {Qt::RightButton, 2}, {Qt::MiddleButton, 2}, {Qt::LeftButton, 3}};
    for (const Press& p : presses) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 10), QPointF(30, 10), p.button, p.button, Qt::NoModifier);
        QCoreApplication::sendEvent(bar->titleLabel(), &press);
        EXPECT_EQ(rolls, p.wanted);
    }
    EXPECT_EQ(closes, 1);
}

TEST(IPanelWidget, startsHiddenWithNoHeightsAndNoBalloon)
{
    REQUIRE_UI(uiDisplay());
    QWidget parent;
    // The parent is shown first, so the child's being invisible is its own state and not a result
    // of a hidden parent.
    parent.show();
    auto* w = new IPanelWidget(&parent);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(w->expandedHeight(), 0);
    EXPECT_EQ(w->titleHeight(), 0);
    EXPECT_FALSE(w->isRolledUp());
    EXPECT_EQ(w->balloon(), nullptr);
    EXPECT_EQ(w->balloonKey(), "");
    EXPECT_EQ(w->balloonText(), "");
}

TEST(IPanelWidget, openUrlHandsTheLinkOverAsOneArgumentUnchanged)
{
    REQUIRE_UI(uiDisplay());
    XdgOpenRecorder recorder;
    recorder.installHere();
    // Blanks, quotes, backticks, pipes and a leading dash are characters that a shell or an option
    // parser would act on. Each link must still arrive as the single argument of its own call.
    const std::vector<std::string> links = {
        "https://a.example/path with blanks?q=1&r=2",
        "mailto:?body=Join%20us&subject=it's \"here\"; rm -rf /",
        "http://b.example/`id`$(id)|cat>x",
        "-n",
        "",
    };
    for (const std::string& link : links)
        IPanelWidget::openUrl(QString::fromStdString(link));
    ASSERT_TRUE(recorder.waitForCalls(links.size()));
    std::vector<std::vector<std::string>> calls = recorder.calls();
    // Each start is its own process, so the calls may come in any order.
    std::vector<std::vector<std::string>> wanted;
    for (const std::string& link : links)
        wanted.push_back({link});
    std::sort(calls.begin(), calls.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(calls, wanted);
}

TEST(IPanelWidget, openUrlLogsWhenTheOpenerCannotStart)
{
    REQUIRE_UI(uiDisplay());
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const char* path = getenv("PATH");
    std::string saved = path ? path : "";
    // With the search path pointing at an empty directory the opener cannot be found, so starting
    // it fails. The path is put back right after the call, before the checks, so that later tests
    // find their programs again.
    setenv("PATH", empty.path().toLocal8Bit().constData(), 1);
    WarningCollector warnings;
    IPanelWidget::openUrl("https://a.example/?secret=s3cret");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(warnings.count("could not start xdg-open"), 1);
    // The warning reports the failure without the link's query, since links can carry private
    // values.
    EXPECT_EQ(warnings.count("s3cret"), 0);
}

TEST(PanelList, findsOnlyCreatedIdsAndAnswersNoneOutsideItsRange)
{
    REQUIRE_UI(uiDisplay());
    PanelList list;
    list.append(new TestPanel(START_SESSION_PANEL, "a", 10));
    list.append(new TestPanel(CHAT_PANEL, "b", 10));
    list.append(new TestPanel(CHAT_PANEL, "c", 10));
    EXPECT_EQ(list.count(), 3);
    // Two panels share this id, and the search returns the one added first, at index 1 rather than
    // 2.
    EXPECT_EQ(list.findById(CHAT_PANEL), list.at(1));
    EXPECT_EQ(list.findById(START_SESSION_PANEL), list.at(0));
    for (int id : {1, 7, 8, 13, 15, 20, -1, 99})
        EXPECT_EQ(list.findById(id), nullptr) << id;
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_NE(list.at(2), nullptr);
}

TEST(PanelList, broadcastsReachEveryPanelInOrderAndDeleteAllGoesFirstToLast)
{
    REQUIRE_UI(uiDisplay());
    std::vector<std::string> log;
    PanelList list;
    auto* a = new TestPanel(START_SESSION_PANEL, "a", 10, 24, &log);
    auto* b = new TestPanel(CHAT_PANEL, "b", 10, 24, &log);
    // The second panel is neither allowed nor enabled, yet the log expects it to receive every
    // notification: broadcasts do not filter on those flags.
    b->allowed = b->enabled = false;
    list.append(a);
    list.append(b);
    list.notifyStateChanged();
    list.notifySettingsChanged();
    list.notifyParticipantAdded(nullptr);
    list.notifyParticipantRemoved(nullptr);
    list.deleteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"a state", "b state", "a settings", "b settings", "a added", "b added",
                                             "a removed", "b removed", "a deleted", "b deleted"}));
    EXPECT_EQ(list.count(), 0);
    // A broadcast after deleteAll finds an empty list, so the log stays at its ten entries and no
    // deleted panel is called.
    list.notifyStateChanged();
    EXPECT_EQ(log.size(), 10u);
}

TEST(MainWindow, itsPanelsGoBeforeTheirWidgets)
{
    REQUIRE_UI(uiDisplay());
    struct Watching : TestPanel {
        using TestPanel::TestPanel;
        bool* widgetAlive = nullptr;
        QPointer<QWidget> watched;
        // This body runs while the panel is being destroyed and notes whether its widget still
        // exists, as the QPointer turns null once the widget is gone. The result goes to a
        // variable outside the panel because the panel no longer exists when it is checked. That
        // variable starts false, so a destructor that never ran would fail the test too.
        ~Watching() override { *widgetAlive = !watched.isNull(); }
    };
    bool widgetAlive = false;
    {
        auto window = shownWindow();
        auto* panel = new Watching(CHAT_PANEL, "chat", 100);
        panel->widgetAlive = &widgetAlive;
        window->panelList().append(panel);
        window->updateActionButtons();
        panel->open();
        // The widget can be watched only after open, which creates it. The end of this block then
        // destroys the window together with the panel and the widget.
        panel->watched = panel->widget();
    }
    EXPECT_TRUE(widgetAlive);
}

TEST(ControlbarPanel, holdsTheToolbarAndStaysThroughEverySessionMode)
{
    REQUIRE_UI(uiDisplay());
    auto window = shownWindow();
    auto* bar = static_cast<ControlbarPanel*>(window->panelList().findById(CONTROLBAR_PANEL));
    ASSERT_NE(bar, nullptr);
    // The control bar comes after the session panels, the company logo last.
    const PanelList& panels = window->panelList();
    ASSERT_GE(panels.count(), 2);
    EXPECT_EQ(panels.at(panels.count() - 1)->panelId(), COMPANY_LOGO_PANEL);
    // The session toolbar panel is optional and, when present, sits between the control bar and
    // the logo. With ten panels the control bar is at index 8 without it and at 7 with it.
    const int toolbars = panels.findById(SESSION_TOOLBAR_PANEL) ? 1 : 0;
    ASSERT_GE(panels.count(), 2 + toolbars);
    EXPECT_EQ(panels.at(panels.count() - 2 - toolbars), bar);
    auto* widget = qobject_cast<ControlbarWidget*>(bar->widget());
    ASSERT_NE(widget, nullptr);
    // Asking for the widget again must hand back the existing one, not build a second.
    EXPECT_EQ(bar->createWidget(window->centralWidget()), widget);
    EXPECT_EQ(widget->objectName(), "ControlbarWidgetClass");
    EXPECT_EQ(widget->size(), QSize(250, 44));
    EXPECT_EQ(widget->expandedHeight(), 44);
    EXPECT_EQ(widget->titleHeight(), 0);
    auto* background = widget->findChild<QLabel*>("m_lblBackground");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->geometry(), QRect(0, 0, 250, 44));
    EXPECT_EQ(background->text(), "");
    EXPECT_FALSE(background->pixmap().isNull());
    auto* layout = qobject_cast<QHBoxLayout*>(widget->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins(1, 0, 0, 0));
    EXPECT_EQ(layout->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(layout->indexOf(window->toolbar()), 0);
    EXPECT_EQ(bar->panelName(), "controlbar");
    EXPECT_FALSE(bar->hasToolButton());
    // Mode 0 comes last, so the close and open steps after the loop run outside a session.
    for (int mode : {1, 2, 0}) {
        window->setMode(mode);
        EXPECT_TRUE(bar->isAllowed() && bar->isEnabled());
        EXPECT_TRUE(processEventsUntil([&] { return widget->isVisible(); })) << mode;
        EXPECT_EQ(window->height(), BAR) << mode;
        // No button of its own: outside a session only the start, join and account panels' stand
        // there.
        EXPECT_EQ(window->toolbar()->actions().size(), mode == 0 ? 3 : 0) << mode;
    }
    // Its open and close leave its open flag alone.
    bar->close();
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(window->contentHeight(), 0);
    // Opening twice must end as opening once does: the window is back at 44 pixels, and isOpen
    // still answers false although the bar is showing.
    bar->open();
    bar->open();
    EXPECT_FALSE(bar->isOpen());
    EXPECT_EQ(window->height(), BAR);
}

}  // namespace
