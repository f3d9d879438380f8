/*
 * Exercises the whiteboard toolbar and the widget that carries it, without a real session behind
 * them. The fixture fills the shared participant list, make() builds a layer and a toolbar on it,
 * and the tests then press buttons and menu entries as a user would. Effects are read back from
 * the layer's state and from the messages and overlays that the LayerRig records. The participant
 * list is shared by all tests, so it is emptied before and after each one. Tests of opening,
 * closing and received objects build a WhiteboardWidget instead, which brings its own toolbar and
 * layer.
 */
#include "LayerRig.h"

#include "ui/mainwindow/PanelTitle.h"
#include "ui/panels/ParticipantList.h"
#include "whiteboard/ColorWindow.h"
#include "whiteboard/HighlightToolbar.h"
#include "whiteboard/PenWidthWindow.h"
#include "whiteboard/WhiteboardPanel.h"
#include "whiteboard/WhiteboardWidget.h"

#include <QAction>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalMapper>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>

namespace {

// One row of the participant table; canDraw ends up as the entry's canMultiUserWhiteboard flag,
// which decides whether its menu entry is enabled.
struct Person {
    int id;
    const char* name;
    bool canDraw;
};

// The local participant is 5; 14 lacks the whiteboard right.
const Person PEOPLE[] = {{5, "Me", true}, {11, "Ann", true}, {12, "Bob", true}, {13, "Cid", true}, {14, "Dan", false}};

// Holds the rig and the toolbar under test, plus helpers that read the participants menu by id and
// drain the recorded messages. SetUp creates no toolbar, because each test chooses between the
// presenter and the viewer side through make().
class HighlightToolbarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a usable display the test is skipped before any widget exists. GoogleTest still
        // runs TearDown afterwards, which then merely resets empty pointers and clears the list.
        if (!layerApplication())
            GTEST_SKIP() << guiDisplay().error();
        p.reset(new Parts);
        // The list must be complete before make() runs, since the tests expect the menu entries as
        // soon as the toolbar is built.
        ParticipantList::instance()->clear();
        // Inside this loop p is the table row and hides the fixture's member of the same name.
        for (const Person& p : PEOPLE) {
            ParticipantInfo* entry = new ParticipantInfo(p.id, p.name);
            entry->canMultiUserWhiteboard = p.canDraw;
            ParticipantList::instance()->add(entry);
        }
    }
    void TearDown() override
    {
        // The toolbar goes first because it was given pointers to the panel, the layer and the
        // host, all of which live in the parts released next.
        toolbar.reset();
        p.reset();
        ParticipantList::instance()->clear();
    }

    // Builds the layer for the given side, then a toolbar on top of it. The fixture keeps
    // ownership, so the returned pointer is good until the next make() or TearDown.
    HighlightToolbar* make(bool presenter)
    {
        LayeredWindow* layer = p->rig.makeLayer(presenter);
        toolbar.reset(new HighlightToolbar(&p->panel, layer, &p->host));
        return toolbar.get();
    }

    // Finds a menu entry by the participant id stored in its data, 0 being "All users". The
    // separator has to be skipped explicitly: an action without data also reads as 0. Gives null
    // when the id has no entry.
    QAction* entry(int id)
    {
        for (QAction* action : toolbar->participantsMenu()->actions())
            if (!action->isSeparator() && action->data().toInt() == id)
                return action;
        return nullptr;
    }

    // The ids whose entries are checked, "All users" as 0.
    std::vector<int> marks()
    {
        std::vector<int> out;
        // The result follows the order of the menu, so the expected lists have to be written in
        // that order too.
        for (QAction* action : toolbar->participantsMenu()->actions())
            if (!action->isSeparator() && action->isChecked())
                out.push_back(action->data().toInt());
        return out;
    }

    // Returns the recorded messages as pairs of subtype and receiver, and empties the record. A
    // second call therefore shows just what was sent since the first, and a bare call serves to
    // discard the messages of a preparing step.
    std::vector<std::pair<int, int>> sends()
    {
        std::vector<std::pair<int, int>> out;
        for (const SentMessage& m : p->rig.sent)
            out.push_back({m.subType, m.receiver});
        p->rig.sent.clear();
        return out;
    }

    // Widgets wait for the application that SetUp starts.
    struct Parts {
        LayerRig rig;
        WhiteboardPanel panel;
        QWidget host;
    };
    // Declared before the toolbar, so that even plain member destruction, which runs in reverse,
    // removes the toolbar before the objects it points to.
    std::unique_ptr<Parts> p;
    std::unique_ptr<HighlightToolbar> toolbar;
};

TEST_F(HighlightToolbarTest, formHasItsButtonsAndToolTips)
{
    HighlightToolbar* bar = make(true);
    EXPECT_EQ("HighlightWndClass", bar->objectName());
    EXPECT_EQ(QSize(250, 60), bar->size());
    EXPECT_EQ(QSize(250, 60), bar->minimumSize());
    EXPECT_EQ(QSize(250, 60), bar->maximumSize());
    EXPECT_EQ(60, bar->expandedHeight());
    EXPECT_EQ(23, bar->titleHeight());
    // Buttons are 30 pixels wide with a gap of 3, so each x is 33 more than the last: 4, 37, 70
    // and so on to 202. The row starts at y = 25, just below the title bar of 23.
    const struct {
        const char* name;
        int x;
        const char* tip;
    } buttons[] = {{"m_btnTools", 4, "Tools"},   {"m_btnColor", 37, "Color"},       {"m_btnStrength", 70, "Strength"},
                   {"m_btnText", 103, "Text"},   {"m_btnEraser", 136, "Eraser"},    {"m_btnSave", 169, "Save"},
                   {"m_btnParticipants", 202, "Participants"}};
    for (const auto& b : buttons) {
        QPushButton* button = bar->findChild<QPushButton*>(b.name);
        ASSERT_NE(nullptr, button) << b.name;
        EXPECT_EQ(QRect(b.x, 25, 30, 30), button->geometry()) << b.name;
        EXPECT_EQ(b.tip, button->toolTip()) << b.name;
        EXPECT_TRUE(button->isFlat()) << b.name;
        EXPECT_EQ(QSize(30, 30), button->iconSize()) << b.name;
        EXPECT_FALSE(button->icon().isNull()) << b.name;
    }
    EXPECT_EQ(QRect(0, 0, 250, 23), bar->titleBar()->geometry());
    EXPECT_EQ("Whiteboard", bar->titleBar()->titleLabel()->text());
    EXPECT_EQ("SHOW_WHITEBOARD", bar->balloonKey());
    EXPECT_TRUE(bar->balloonText().startsWith("The whiteboard allows you to draw on your screen.<br/><br/>"));
    EXPECT_FALSE(bar->balloonText().contains("[newline]"));

    // Listed in the order of the bar, which is not the order of the ids: free hand (2) comes
    // before line (1). The id is what the action carries as data.
    const std::vector<std::pair<int, QString>> tools = {
        {2, "Free Hand"}, {1, "Line"}, {3, "Rectangle"}, {4, "Filled rectangle"}, {5, "Ellipse"},
        {6, "Filled ellipse"}, {7, "Right arrow"}, {8, "Left arrow"}, {9, "Filled right arrow"},
        {10, "Filled left arrorw"}, {11, "Laser pointer"}};
    const QList<QAction*> actions = bar->toolsBar()->actions();
    // Has to be an assertion that stops the test, because the loop below indexes the expected list
    // by the position in the actual one.
    ASSERT_EQ((int)tools.size(), actions.size());
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(tools[i].first, actions[i]->data().toInt());
        EXPECT_EQ(tools[i].second, actions[i]->toolTip());
        EXPECT_EQ(bar->toolsBar(), actions[i]->parent());
    }
    EXPECT_EQ(Qt::Vertical, bar->toolsBar()->orientation());
    EXPECT_TRUE(bar->toolsBar()->windowFlags() & Qt::Popup);
    EXPECT_EQ(nullptr, bar->toolsBar()->parent());
    // The sizes follow from the cells: 6 by 6 colours of 16 pixels make 96, and 5 width rows of 31
    // pixels make 155. The tests that click into these windows rely on that grid.
    EXPECT_EQ(QSize(96, 96), bar->colorWindow()->size());
    EXPECT_EQ(QSize(31, 155), bar->penWidthWindow()->size());
    const QList<QAction*> erasers = bar->erasersMenu()->actions();
    ASSERT_EQ(2, erasers.size());
    EXPECT_EQ("Erase all", erasers[0]->text());
    EXPECT_EQ("Eraser", erasers[1]->text());
}

// A language change reaches every text the toolbar shows: its buttons, the tools bar's entries,
// the erasers menu, the title and the balloon; and back again.
TEST_F(HighlightToolbarTest, languageChangeRetranslatesEveryText)
{
    HighlightToolbar* bar = make(true);
    QTranslator german;
    ASSERT_TRUE(german.load(":/languages/dlv_de.qm"));
    QCoreApplication::installTranslator(&german);
    QPushButton* tools = bar->findChild<QPushButton*>("m_btnTools");
    // The new texts arrive through change events, so the test lets events run until one known
    // tooltip has switched. The outcome is kept and asserted later, after the translator has been
    // removed.
    const bool changed = processEventsUntil([&] { return tools->toolTip() == "Werkzeuge"; });
    const QList<QAction*> actions = bar->toolsBar()->actions();
    // The German texts are copied while the translator is installed and compared after it is gone.
    // A failing ASSERT returns at once and would otherwise skip the removal.
    const QString laser = actions.last()->toolTip(), filledLeft = actions[9]->toolTip();
    const QString eraseAll = bar->erasersMenu()->actions()[0]->text();
    const QString participants = bar->findChild<QPushButton*>("m_btnParticipants")->toolTip();
    const QString balloon = bar->balloonText();
    QCoreApplication::removeTranslator(&german);
    ASSERT_TRUE(changed);
    EXPECT_EQ("Laserpointer", laser);
    EXPECT_EQ("Gefüllter Pfeil nach links", filledLeft);
    EXPECT_EQ("Alles löschen", eraseAll);
    EXPECT_EQ("Teilnehmer", participants);
    EXPECT_TRUE(balloon.startsWith("Mit dem Whiteboard")) << balloon.toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return tools->toolTip() == "Tools"; }));
    // Uses the action pointers fetched before the switch back, so entries must be retranslated in
    // place; rebuilding them would leave this list pointing at deleted actions.
    EXPECT_EQ("Laser pointer", actions.last()->toolTip());
    EXPECT_EQ("Whiteboard", bar->titleBar()->titleLabel()->text());
}

TEST_F(HighlightToolbarTest, toolsAndErasersDriveTheLayer)
{
    HighlightToolbar* bar = make(true);
    LayeredWindow* layer = p->rig.layer.get();
    bar->onBtnToolsClicked();
    ASSERT_TRUE(bar->toolsBar()->isVisible());
    // Kept to show that choosing a tool gives the button a different icon; the cache key
    // identifies an icon without comparing pixels.
    const QIcon before = bar->findChild<QPushButton*>("m_btnTools")->icon();
    // The ellipse entry, through the mapper's int signal.
    bar->toolsBar()->actions()[4]->trigger();
    EXPECT_EQ(ToolEllipse, layer->tool());
    EXPECT_FALSE(bar->toolsBar()->isVisible());
    EXPECT_NE(before.cacheKey(), bar->findChild<QPushButton*>("m_btnTools")->icon().cacheKey());

    // Index 1 is "Eraser", while 0 would be "Erase all". The current object must exist right after
    // the choice, without a mouse press.
    bar->erasersMenu()->actions()[1]->trigger();
    // The eraser is a transparent free-hand stroke.
    ASSERT_NE(nullptr, layer->currentObject());
    EXPECT_EQ(QColor(Qt::transparent), layer->currentObject()->color);
    bar->findChild<QPushButton*>("m_btnText")->click();
    EXPECT_EQ(ToolText, layer->tool());
}

TEST_F(HighlightToolbarTest, contrastColours)
{
    // Red, green and blue all move by 120 in the same direction, and alpha stays as it is (77 in
    // the last row). The middle rows mark the border: 129 in all three goes down to 9, but with
    // red at 128 the whole colour goes up, to 248, 249, 249.
    const struct {
        QColor in, out;
    } cases[] = {{QColor(255, 255, 255), QColor(135, 135, 135)},
                 {QColor(0, 0, 0), QColor(120, 120, 120)},
                 {QColor(129, 129, 129), QColor(9, 9, 9)},
                 {QColor(128, 129, 129), QColor(248, 249, 249)},
                 {QColor(10, 20, 30, 77), QColor(130, 140, 150, 77)}};
    for (const auto& c : cases)
        EXPECT_EQ(c.out, HighlightToolbar::contrastColor(c.in)) << c.in.name().toStdString();
}

TEST_F(HighlightToolbarTest, colourCellsGiveTheirColoursAndAnyPressHides)
{
    HighlightToolbar* bar = make(true);
    LayeredWindow* layer = p->rig.layer.get();
    ColorWindow* window = bar->colorWindow();
    // A position divided by 16 gives the cell: (65, 17) is column 4, row 1, and (95, 95) is the
    // very last cell, column 5, row 5. The right-button press lands on a cell as well but must not
    // choose its colour.
    const struct {
        QPoint at;
        Qt::MouseButton button;
        QColor expected;  // invalid: the colour stays
    } cases[] = {
        {{1, 1}, Qt::LeftButton, QColor(Qt::transparent)},
        {{1 + 16 * 4, 1 + 16 * 1}, Qt::LeftButton, QColor(0xFF, 0x00, 0x00)},
        {{95, 95}, Qt::LeftButton, QColor(0x8C, 0x62, 0x39)},
        {{1 + 16 * 2, 1 + 16 * 3}, Qt::RightButton, QColor()},
    };
    for (const auto& c : cases) {
        // Each case starts from a colour that none of the cases expects from a cell, so an
        // unchanged colour can be told from a chosen one.
        bar->setColor(QColor(1, 2, 3));
        bar->onBtnColorClicked();
        ASSERT_TRUE(window->isVisible());
        mouse(window, QEvent::MouseButtonPress, c.at, c.button, c.button);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(c.expected.isValid() ? c.expected : QColor(1, 2, 3), layer->penColor()) << c.at.x() << "," << c.at.y();
    }
    // The transparent cell's picture: a grey square with a white grid.
    bar->setColor(QColor(Qt::transparent));
    const QImage icon = bar->findChild<QPushButton*>("m_btnColor")->icon().pixmap(30, 30).toImage();
    // Setting the alpha bits on the read pixel limits the comparison to red, green and blue.
    EXPECT_EQ(qRgb(255, 255, 255), icon.pixel(4, 4) | 0xff000000);
    EXPECT_EQ(QColor(Qt::gray).rgb(), icon.pixel(3, 3) | 0xff000000);
}

TEST_F(HighlightToolbarTest, penWidthRowsWhateverTheButton)
{
    HighlightToolbar* bar = make(true);
    LayeredWindow* layer = p->rig.layer.get();
    PenWidthWindow* window = bar->penWidthWindow();
    // The width is 1 + 5 * (y / 31) with integer division. The rows test both sides of the
    // borders: 30 still gives 1, 31 gives 6, 92 gives 11, 123 gives 16, and 154, the last pixel,
    // gives 21. Unlike the colour window, the right and middle buttons choose too.
    const struct {
        int y;
        Qt::MouseButton button;
        int width;
    } cases[] = {{0, Qt::LeftButton, 1}, {30, Qt::RightButton, 1}, {31, Qt::LeftButton, 6}, {92, Qt::MiddleButton, 11},
                 {123, Qt::LeftButton, 16}, {154, Qt::RightButton, 21}};
    for (const auto& c : cases) {
        bar->onBtnWidthClicked();
        mouse(window, QEvent::MouseButtonPress, QPoint(10, c.y), c.button, c.button);
        EXPECT_EQ(c.width, layer->penWidth()) << c.y;
        EXPECT_FALSE(window->isVisible());
    }
}

// Presses on the menu, then what went out and what the menu marks.
struct MenuCase {
    const char* name;
    std::vector<int> clicks;  // ids of the entries triggered, in order
    std::vector<std::pair<int, int>> sent;
    std::vector<int> marks;
};

// GoogleTest finds this by the parameter's type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParticipantsMenuTest : public HighlightToolbarTest, public ::testing::WithParamInterface<MenuCase> {};

// Compares the whole sequence of messages, so both their order and the absence of extra ones are
// checked; the marks are read after the last click.
TEST_P(ParticipantsMenuTest, sendsAndMarks)
{
    make(true);
    for (int id : GetParam().clicks)
        entry(id)->trigger();
    EXPECT_EQ(GetParam().sent, sends());
    EXPECT_EQ(GetParam().marks, marks());
}

// Subtype 71 grants and 72 withdraws. "All users" grants just those not yet granted: in
// allUsersOverTwo, 11 and 12 come from their own clicks and the last click adds 13 alone. Picking
// 12 while "All users" is on keeps 12 without a new grant and withdraws the rest. Withdrawals also
// go to 14, which was never granted, whereas grants skip it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParticipantsMenuTest,
    ::testing::Values(
        MenuCase{"grantOne", {11}, {{71, 11}}, {11}},
        MenuCase{"grantAndWithdraw", {11, 11}, {{71, 11}, {72, 11}}, {}},
        // The entry without the whiteboard right is not granted.
        MenuCase{"allUsers", {0}, {{71, 11}, {71, 12}, {71, 13}}, {0}},
        MenuCase{"oneOutOfAllUsers", {0, 12}, {{71, 11}, {71, 12}, {71, 13}, {72, 11}, {72, 13}, {72, 14}}, {12}},
        MenuCase{"allUsersOverTwo", {11, 12, 0}, {{71, 11}, {71, 12}, {71, 13}}, {0}},
        MenuCase{"allUsersOffWithdrawsEveryone",
                 {11, 12, 0, 0},
                 {{71, 11}, {71, 12}, {71, 13}, {72, 11}, {72, 12}, {72, 13}, {72, 14}},
                 {}}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The local participant 5 must not appear in the menu. Someone without the right is still listed,
// but greyed out, so that the presenter sees them.
TEST_F(HighlightToolbarTest, menuListsOthersAndDisablesThoseWithoutTheRight)
{
    HighlightToolbar* bar = make(true);
    QStringList texts;
    for (QAction* action : bar->participantsMenu()->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(QStringList({"All users", "-", "Ann", "Bob", "Cid", "Dan"}), texts);
    EXPECT_TRUE(entry(13)->isEnabled());
    EXPECT_FALSE(entry(14)->isEnabled());
    EXPECT_EQ(bar->allUsersAction(), entry(0));
}

TEST_F(HighlightToolbarTest, newcomerUnderAllUsersKeepsTheOthersAndIsNotGranted)
{
    HighlightToolbar* bar = make(true);
    entry(0)->trigger();
    // Discards the three grants of "All users", so the checks below see just what the newcomer
    // causes.
    sends();
    ParticipantInfo newcomer(15, "Eve");
    newcomer.canMultiUserWhiteboard = true;
    bar->addParticipant(&newcomer);
    EXPECT_TRUE(sends().empty());
    // "All users" no longer holds once someone ungranted is present, so its mark gives way to
    // single marks for those who keep the right.
    EXPECT_EQ(std::vector<int>({11, 12, 13}), marks());
    bar->removeParticipant(&newcomer);
    EXPECT_EQ(nullptr, entry(15));
    // A null participant must be accepted and change nothing.
    bar->removeParticipant(nullptr);
    EXPECT_TRUE(sends().empty());
}

// "All users" grants no entry that lacks the whiteboard right, and the layer drops that
// participant's objects.
TEST_F(HighlightToolbarTest, allUsersLeavesOutDisabledEntries)
{
    WhiteboardWidget widget(true, &p->panel, &p->host, &p->rig);
    HighlightToolbar* own = widget.toolbar();
    // The widget has its own toolbar and the fixture's is not built here, so entry() cannot be
    // used and the search is repeated on the widget's menu.
    for (QAction* action : own->participantsMenu()->actions())
        if (action->data().toInt() == 0 && !action->isSeparator())
            action->trigger();
    EXPECT_TRUE(widget.mayDraw(11));
    EXPECT_FALSE(widget.mayDraw(14));
    EXPECT_FALSE(widget.mayDraw(99));
    // A line in wire form: type 1, from (10, 10) to (200, 10), pen 3, opaque red. The same bytes
    // are sent for both participants, so the sender's right alone makes the difference.
    const std::string line = words({1, 10, 10, 200, 10, 3, 200, 0, 0, 255});
    p->rig.overlays.clear();
    widget.receiveObject(14, heapCopy(line), (int)line.size());
    EXPECT_TRUE(p->rig.overlays.empty());
    EXPECT_EQ(0, paintedPixels(layerOf(widget.layer())));
    widget.receiveObject(11, heapCopy(line), (int)line.size());
    EXPECT_GT(paintedPixels(layerOf(widget.layer())), 0);
}

TEST_F(HighlightToolbarTest, rebuildOnThePresenterWithdrawsEveryone)
{
    HighlightToolbar* bar = make(true);
    entry(11)->trigger();
    sends();
    bar->updateParticipants();
    // The rebuild withdraws from all four others, although only 11 had been granted, so no right
    // can outlive the rebuilt menu.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{72, 11}, {72, 12}, {72, 13}, {72, 14}}), sends());
    EXPECT_TRUE(marks().empty());
}

TEST_F(HighlightToolbarTest, rebuildOnAViewerSendsNothing)
{
    HighlightToolbar* bar = make(false);
    bar->updateParticipants();
    EXPECT_TRUE(sends().empty());
}

TEST_F(HighlightToolbarTest, suffixOfTheSavedName)
{
    // A suffix already in the name wins over the filter, as .bmp does over PNG. Otherwise the
    // filter's suffix is added, or png without a filter. The dot in the directory /d.x must not be
    // taken for a suffix.
    const struct {
        const char* name;
        const char* filter;
        const char* saved;
    } cases[] = {{"/d/Untitled", "", "/d/Untitled.png"},
                 {"/d/Untitled", "JPEG (*.jpeg)", "/d/Untitled.jpeg"},
                 {"/d/pic.bmp", "PNG (*.png)", "/d/pic.bmp"},
                 {"/d.x/pic", "", "/d.x/pic.png"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.saved, HighlightToolbar::withSuffix(c.name, c.filter)) << c.name;
    const QString filters = HighlightToolbar::saveFilters();
    EXPECT_TRUE(filters.startsWith(";;"));
    EXPECT_TRUE(filters.contains(";;PNG (*.png)"));
}

TEST_F(HighlightToolbarTest, savesThePresenterDesktopAndReportsAFailedWrite)
{
    HighlightToolbar* bar = make(true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString suggested, answer;
    QStringList failures;
    bar->setSaveDialogs({[&](const QString& s, const QString&, QString* chosen) {
                             suggested = s;
                             *chosen = QString();
                             return answer;
                         },
                         [&](const QString& path) { failures << path; }});
    answer = dir.filePath("Untitled");
    bar->onBtnSaveClicked();
    EXPECT_TRUE(suggested.endsWith(QDir::separator() + QString("Untitled")));
    EXPECT_EQ(QByteArray("png"), QImageReader(dir.filePath("Untitled.png")).format());
    EXPECT_TRUE(failures.isEmpty());

    // The directory does not exist in the fresh temporary one, so the write has to fail and the
    // full path be reported.
    answer = dir.filePath("missing/pic.png");
    bar->onBtnSaveClicked();
    EXPECT_EQ(QStringList({dir.filePath("missing/pic.png")}), failures);

    // A null name means the dialog was cancelled: nothing is written, and the count stays at the
    // one earlier failure.
    answer = QString();
    bar->onBtnSaveClicked();
    EXPECT_EQ(1, failures.size());
}

TEST_F(HighlightToolbarTest, closingThePresenterWithAllUsersWithdrawsEveryEntry)
{
    WhiteboardWidget widget(true, &p->panel, &p->host, &p->rig);
    for (QAction* action : widget.toolbar()->participantsMenu()->actions())
        if (!action->isSeparator() && action->data().toInt() == 0)
            action->trigger();
    // Drops the grants, but nothing is cleared between opening and closing, so the final
    // comparison also proves that opening sends nothing.
    p->rig.sent.clear();
    widget.onActionButtonClicked(true);
    p->rig.overlays.clear();
    widget.onActionButtonClicked(false);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{72, 11}, {72, 12}, {72, 13}, {72, 14}}), sends());
    EXPECT_FALSE(widget.toolbar()->allUsersAction()->isChecked());
    ASSERT_FALSE(p->rig.overlays.empty());
    EXPECT_TRUE(p->rig.overlays.back().isNull());
    EXPECT_FALSE(widget.layer()->isVisible());
}

TEST_F(HighlightToolbarTest, resetFlagGivesAFreshDrawingOnTheNextOpening)
{
    WhiteboardWidget widget(false, &p->panel, &p->host, &p->rig);
    widget.layer()->setTool(ToolRectangle);
    // Changed after the widget was built, so that the id 42 found below must have been fetched
    // during the opening.
    p->rig.presenterId = 42;
    widget.setResetFlag(true);
    widget.onActionButtonClicked(true);
    // The opening uses up the flag; a later one does not reset the drawing again unless the flag
    // is set anew.
    EXPECT_FALSE(widget.resetFlag());
    EXPECT_EQ(ToolFreeHand, widget.layer()->tool());
    EXPECT_EQ(42, widget.layer()->presenterId());
    EXPECT_FALSE(widget.toolbar()->findChild<QPushButton*>("m_btnParticipants")->isEnabled());
}
} // namespace
