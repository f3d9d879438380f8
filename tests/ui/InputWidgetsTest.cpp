// The text edit's own menu and the picture-quality slider, driven by real buttons and keys.
#include "tests/ui/InputRig.h"

#include "ui/mainwindow/PictureQualitySlider.h"
#include "ui/mainwindow/QCustomTextEdit.h"

#include <QClipboard>

namespace {

// Matches by prefix because an entry's text continues with a tab and its shortcut. The owner must
// already have a menu; the result is null when no entry starts with name.
QAction* action(QWidget& owner, const QString& name)
{
    for (QAction* candidate : owner.findChild<QMenu*>()->actions())
        if (candidate->text().startsWith(name))
            return candidate;
    return nullptr;
}

TEST(QCustomTextEdit, offersCutCopyPasteASeparatorAndSelectAll)
{
    REQUIRE_UI(uiDisplay());
    QCustomTextEdit edit;
    std::vector<std::string> texts;
    // The separator is written as "|" so that its position is checked along with the texts.
    for (QAction* a : edit.findChild<QMenu*>()->actions())
        texts.push_back(a->isSeparator() ? "|" : a->text().toStdString());
    EXPECT_EQ((std::vector<std::string>{"Cut\tCtrl+X", "Copy\tCtrl+C", "Paste\tCtrl+V", "|", "Select All\tCtrl+A"}),
              texts);
}

struct MenuCase {
    const char* name;
    const char* text;
    bool readOnly;
    const char* clipboard;
    std::vector<std::string> entries;  // "-" before a disabled one
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class QCustomTextEditMenu : public testing::TestWithParam<MenuCase> {};

// A real right click opens the menu; what it offers is read while it is up, then it is closed.
TEST_P(QCustomTextEditMenu, offersWhatTheTextAndClipboardAllow)
{
    REQUIRE_UI(uiDisplay());
    const MenuCase& c = GetParam();
    InputRig rig;
    // The rig's window is the parent and deletes the edit, so the test must not.
    auto* edit = new QCustomTextEdit(rig.window.get());
    edit->setGeometry(10, 10, 200, 80);
    edit->setPlainText(c.text);
    edit->setReadOnly(c.readOnly);
    ASSERT_TRUE(rig.showFocused(edit, QSize(240, 120)));
    QApplication::clipboard()->setText(c.clipboard);
    // The menu must not open before the clipboard reads back as set, since the Paste entry's
    // expected state depends on it.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::clipboard()->text() == c.clipboard; }));
    EXPECT_EQ(c.entries, rig.contextMenu(edit, QPoint(40, 20)));
}

// The first case has everything enabled; each of the others changes one condition, so a differing
// entry points to that condition.
INSTANTIATE_TEST_SUITE_P(
    Cases, QCustomTextEditMenu,
    testing::Values(MenuCase{"textAndClipboard", "hello", false, "clip", {"Cut", "Copy", "Paste", "Select All"}},
                    MenuCase{"emptyText", "", false, "clip", {"-Cut", "-Copy", "Paste", "-Select All"}},
                    MenuCase{"readOnly", "hello", true, "clip", {"-Cut", "Copy", "-Paste", "Select All"}},
                    MenuCase{"emptyClipboard", "hello", false, "", {"Cut", "Copy", "-Paste", "Select All"}}));

// Cut takes the selection to the clipboard and leaves the rest of what was typed.
TEST(QCustomTextEdit, cutRemovesOnlyTheSelectionAndSelectAllTakesEverything)
{
    REQUIRE_UI(uiDisplay());
    QCustomTextEdit edit;
    edit.setPlainText("keep-cut-keep");
    QTextCursor cursor = edit.textCursor();
    // Positions lie between characters: 5 is just after "keep-" and 8 just after "cut". KeepAnchor
    // holds the start at 5, so exactly "cut" is selected and both dashes survive.
    cursor.setPosition(5);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    // textCursor() returned a copy, so the selection reaches the edit only here.
    edit.setTextCursor(cursor);
    action(edit, "Cut")->trigger();
    EXPECT_EQ("keep--keep", edit.toPlainText().toStdString());
    EXPECT_TRUE(processEventsUntil([] { return QApplication::clipboard()->text() == "cut"; }));
    action(edit, "Select All")->trigger();
    EXPECT_EQ("keep--keep", edit.textCursor().selectedText().toStdString());
    // Paste replaces the selection, which is now the whole text, leaving just the "cut" taken
    // earlier.
    action(edit, "Paste")->trigger();
    EXPECT_EQ("cut", edit.toPlainText().toStdString());
}

TEST(PictureQualitySlider, movesOneStepPerKeyAndPage)
{
    REQUIRE_UI(uiDisplay());
    // The steps build on each other from the starting value 3, so their order matters. Prior and
    // Next are the page keys and move by one like the arrows: End gives 10, then Next gives 9. The
    // final Left at 0 must stay at the minimum.
    struct Case {
        const char* key;
        int value;
    } steps[] = {{"Right", 4}, {"Prior", 5}, {"Left", 4}, {"Next", 3}, {"End", 10}, {"Next", 9}, {"Home", 0}, {"Left", 0}};
    InputRig rig;
    auto* slider = new PictureQualitySlider(rig.window.get());
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 10);
    slider->setValue(3);
    slider->setGeometry(10, 10, 200, 24);
    // Real keys go to whatever holds the keyboard focus, so the slider must have it before the
    // first one is sent.
    ASSERT_TRUE(rig.showFocused(slider));
    for (const Case& step : steps) {
        rig.x.key(step.key);
        EXPECT_TRUE(processEventsUntil([&] { return slider->quality() == step.value; }))
            << step.key << " gave " << slider->quality();
    }
}

} // namespace
