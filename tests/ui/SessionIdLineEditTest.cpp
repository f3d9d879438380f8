// The session ID entry and the display-name entry: formatting, real keys typed into a focused
// edit, the edit's own paste and copy, and the input checks the join form runs.
#include "tests/ui/InputRig.h"

#include "ui/mainwindow/DisplayNameLineEdit.h"
#include "ui/mainwindow/SessionIdLineEdit.h"

#include <QClipboard>

namespace {

struct FormatCase {
    const char* input;
    const char* shown;
};

class SessionIdFormat : public testing::TestWithParam<FormatCase> {};

// Calls the static function alone, with no widget and no display. A dash comes as soon as a group
// of three is full, so "123" becomes "123-" and "123456" becomes "123-456-". After the ninth digit
// there is none, and a tenth digit is dropped. Dashes in the input are ignored and set anew, so
// "--1-" leaves "1".
TEST_P(SessionIdFormat, keepsDigitsWithADashAfterTheThirdAndSixthAndNineAtMost)
{
    EXPECT_EQ(GetParam().shown, SessionIdLineEdit::format(GetParam().input).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Texts, SessionIdFormat,
                         testing::Values(FormatCase{"", ""}, FormatCase{"12", "12"}, FormatCase{"123", "123-"},
                                         FormatCase{"12345", "123-45"}, FormatCase{"123456", "123-456-"},
                                         FormatCase{"12345678", "123-456-78"},
                                         FormatCase{"123-456-789", "123-456-789"},
                                         FormatCase{"1234567890", "123-456-789"},
                                         FormatCase{"ab 123 45x6789 zz", "123-456-789"},
                                         FormatCase{"--1-", "1"}));

// One run of key presses: the text and cursor before them, the keys, and the text, cursor and
// textEdited signals expected afterwards. An empty edited list is a claim of its own: typing must
// not have emitted the signal at all.
struct KeyCase {
    const char* name;
    const char* start;
    int cursor;
    std::vector<std::pair<const char*, const char*>> keys;  // keysym, modifier held ("" none)
    const char* shown;
    int cursorAfter;
    std::vector<const char*> edited;  // what textEdited carried, in order
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Turns "123" into three key presses without a modifier. The text may hold only the characters 0
// to 9, since each one indexes the table. The table is static and the names are literals, so the
// pointers in the result stay valid after the return.
std::vector<std::pair<const char*, const char*>> digits(const char* text)
{
    static const char* names[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    std::vector<std::pair<const char*, const char*>> keys;
    for (const char* c = text; *c; ++c)
        keys.push_back({names[*c - '0'], ""});
    return keys;
}

class SessionIdKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(SessionIdKeys, typedIntoTheFocusedEdit)
{
    REQUIRE_UI(uiDisplay());
    const KeyCase& c = GetParam();
    InputRig rig;
    auto* edit = new SessionIdLineEdit(rig.window.get());
    edit->setGeometry(10, 10, 200, 24);
    edit->setText(c.start);
    // Set after the text, because setText() moves the cursor to the end.
    edit->setCursorPosition(c.cursor);
    std::vector<std::string> got;
    // Collects every textEdited in order, so a case can tell one signal from several and none from
    // one.
    QObject::connect(edit, &QLineEdit::textEdited, [&](const QString& t) { got.push_back(t.toStdString()); });
    ASSERT_TRUE(rig.showFocused(edit));
    for (const auto& [key, modifier] : c.keys)
        rig.x.key(key, modifier);
    // Waits until the keys have worked their way through the server to the edit. Where the text
    // should stay as it was, this is true at once, so the settle and the second comparison below
    // are what catch a change that arrives late.
    EXPECT_TRUE(processEventsUntil([&] { return edit->text() == c.shown; })) << edit->text().toStdString();
    InputRig::settle();
    EXPECT_EQ(c.shown, edit->text().toStdString());
    EXPECT_EQ(c.cursorAfter, edit->cursorPosition());
    // The expected C strings are turned into std::string first; comparing the pointers would say
    // nothing about the characters.
    EXPECT_EQ(std::vector<std::string>(c.edited.begin(), c.edited.end()), got);
}

// Two cases traced: typing 9 at position 3 of "123-456" gives the digits 1239456, shown as
// "123-945-6" with the cursor at 5, behind the 9. BackSpace at position 6 of "123-456-789" removes
// the 5, the later digits move up to "123-467-89", and the cursor stands at 5. Only the ninth
// digit is expected to emit textEdited.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionIdKeys,
    testing::Values(
        KeyCase{"threeDigitsShowADash", "", 0, digits("123"), "123-", 4, {}},
        KeyCase{"theNinthDigitEmitsOnce", "", 0, digits("123456789"), "123-456-789", 11, {"123-456-789"}},
        // A full ID takes no more digits, wherever the cursor stands; Ctrl+A lets them replace it.
        KeyCase{"aFullIdTakesNoDigitAtTheStart", "123-456-789", 0, digits("0"), "123-456-789", 0, {}},
        KeyCase{"aFullIdTakesNoDigitsInside", "216-953-267", 8, digits("123"), "216-953-267", 8, {}},
        KeyCase{"aFullIdTakesNoDigitsAtTheEnd", "216-953-267", 11, digits("123"), "216-953-267", 11, {}},
        KeyCase{"controlASelectsAllForTheNextDigits", "216-953-267", 5, {{"a", "Control_L"}, {"1", ""}, {"2", ""}},
                "12", 2, {}},
        KeyCase{"aDigitBeforeADashGoesAfterIt", "123-456", 3, digits("9"), "123-945-6", 5, {}},
        KeyCase{"backspaceAfterTheDashTakesItAndTheDigit", "123-", 4, {{"BackSpace", ""}}, "12", 2, {}},
        KeyCase{"backspaceInTheSecondGroup", "123-456-789", 6, {{"BackSpace", ""}}, "123-467-89", 5, {}},
        KeyCase{"backspaceOverASelection", "123-456-789", 11, {{"Home", "Shift_L"}, {"BackSpace", ""}}, "", 0, {}},
        KeyCase{"deleteBeforeADashTakesTheNextDigit", "123-456", 3, {{"Delete", ""}}, "123-56", 3, {}},
        KeyCase{"deleteLeavesNoCursorBeforeAnEndingDash", "123-456-", 7, {{"Delete", ""}}, "123-456-", 8, {}},
        KeyCase{"deleteAtTheEndChangesNothing", "123-45", 6, {{"Delete", ""}}, "123-45", 6, {}},
        KeyCase{"lettersAndSignsAreNotTyped", "12", 2, {{"a", ""}, {"minus", ""}, {"space", ""}, {"A", "Shift_L"}},
                "12", 2, {}},
        KeyCase{"arrowsMoveForTheNextDigit", "123-45", 6, {{"Left", ""}, {"Left", ""}, {"7", ""}}, "123-745-", 5, {}},
        KeyCase{"homeAndEnd", "123-45", 6, {{"Home", ""}, {"4", ""}, {"End", ""}, {"6", ""}}, "412-345-6", 9, {}}));

// Pasted text is reduced to its digits and then obeys the same grouping. With "456" selected in a
// full ID, "x0 0 0" puts 000 in its place and the cursor goes behind the following dash, at 8.
// Without a selection a full ID takes nothing, and the cursor stays at 4.
TEST(SessionIdLineEdit, controlVPastesTheClipboardsDigitsAtTheCursor)
{
    REQUIRE_UI(uiDisplay());
    struct Case {
        const char* start;
        int from, length;  // selection, or the cursor when length is 0
        const char* clipboard;
        const char* shown;
        int cursor;
    } cases[] = {
        {"", 0, 0, "ab 123 45x6789 zz", "123-456-789", 11},
        {"123-", 4, 0, "45-6", "123-456-", 8},
        {"123-456-789", 4, 3, "x0 0 0", "123-000-789", 8},
        {"12", 2, 0, "no digits", "12", 2},
        {"123-456-789", 4, 0, "000", "123-456-789", 4},
    };
    InputRig rig;
    auto* edit = new SessionIdLineEdit(rig.window.get());
    edit->setGeometry(10, 10, 200, 24);
    ASSERT_TRUE(rig.showFocused(edit));
    // The one edit serves all cases, so each round sets text and cursor or selection afresh.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        edit->setText(c.start);
        if (c.length)
            edit->setSelection(c.from, c.length);
        else
            edit->setCursorPosition(c.from);
        QApplication::clipboard()->setText(c.clipboard);
        // The clipboard has to hold the new text before Ctrl+V is sent, or the edit could paste
        // that of the previous round.
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::clipboard()->text() == c.clipboard; }));
        // Waits for the key and not for a new text, since two of the cases leave the text as it
        // was and would offer nothing to wait for.
        ASSERT_TRUE(rig.keyAndWait(edit, "v", "Control_L", Qt::Key_V));
        EXPECT_EQ(c.shown, edit->text().toStdString());
        EXPECT_EQ(c.cursor, edit->cursorPosition());
    }
}

// Copy from the menu takes the whole ID with its dashes; Ctrl+C only what is selected.
TEST(SessionIdLineEdit, menuCopyTakesTheWholeIdAndControlCTheSelection)
{
    REQUIRE_UI(uiDisplay());
    InputRig rig;
    auto* edit = new SessionIdLineEdit(rig.window.get());
    edit->setGeometry(10, 10, 200, 24);
    edit->setText("123-456-789");
    ASSERT_TRUE(rig.showFocused(edit));
    // Part of the ID is selected before the menu's copy, which must ignore the selection and take
    // all eleven characters. Ctrl+C afterwards must put just "456" there, so the two results
    // cannot be mistaken for each other.
    edit->setSelection(4, 3);
    edit->onActionCopy();
    EXPECT_TRUE(processEventsUntil([] { return QApplication::clipboard()->text() == "123-456-789"; }));
    rig.x.key("c", "Control_L");
    EXPECT_TRUE(processEventsUntil([] { return QApplication::clipboard()->text() == "456"; }));
    EXPECT_EQ("123-456-789", edit->text().toStdString());
}

// Its own two entries, offered even with nothing to copy or paste.
TEST(SessionIdLineEdit, contextMenuOffersItsOwnCopyAndPasteAlways)
{
    REQUIRE_UI(uiDisplay());
    InputRig rig;
    auto* edit = new SessionIdLineEdit(rig.window.get());
    edit->setGeometry(10, 10, 200, 24);
    ASSERT_TRUE(rig.showFocused(edit));
    // With an empty edit and an empty clipboard there is nothing to act on, and the menu must
    // still list both entries. The second round repeats this with a read-only edit.
    QApplication::clipboard()->clear();
    EXPECT_EQ((std::vector<std::string>{"Copy", "Paste"}), rig.contextMenu(edit, QPoint(20, 12)));
    edit->setText("123-456-789");
    edit->setReadOnly(true);
    EXPECT_EQ((std::vector<std::string>{"Copy", "Paste"}), rig.contextMenu(edit, QPoint(20, 12)));
}

// The checks' messages are modal boxes the user closes with OK.
struct CheckCase {
    // The flag sessionId selects which of the two static checks is run on the text.
    const char* name;
    bool sessionId;
    const char* text;
    const char* message;  // nullptr when the check passes silently
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(InputCheck, passesOrTellsTheUserWhatIsMissing)
{
    REQUIRE_UI(uiDisplay());
    const CheckCase& c = GetParam();
    QWidget parent;
    QLineEdit edit(&parent);
    edit.setText(c.text);
    // The check opens a modal box and does not return until it is closed, so the helper that
    // presses OK must exist before the call. It is made only for cases that expect a message.
    std::unique_ptr<ModalAnswer> answer;
    if (c.message)
        answer = std::make_unique<ModalAnswer>(std::map<QString, QString>{}, "OK");
    bool ok = !c.message;
    if (c.sessionId)
        SessionIdLineEdit::validate(&edit, &parent, ok);
    else
        DisplayNameLineEdit::validate(&edit, &parent, ok);
    EXPECT_EQ(!c.message, ok);
    if (answer) {
        ASSERT_TRUE(answer->wait());
        EXPECT_EQ("", answer->error().toStdString());
        EXPECT_TRUE(answer->dialogText().contains(c.message)) << answer->dialogText().toStdString();
    }
}

// "--" holds no digit and so gets the same message as an empty field, while "123-45" holds five
// and is told that nine are needed. For the name only emptiness counts: a single blank passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputCheck,
    testing::Values(CheckCase{"noSessionId", true, "", "Please enter a session ID."},
                    CheckCase{"dashesOnly", true, "--", "Please enter a session ID."},
                    CheckCase{"fiveDigits", true, "123-45", "Please enter a 9-digit session ID."},
                    CheckCase{"fullId", true, "123-456-789", nullptr},
                    CheckCase{"noName", false, "", "Please enter your name."},
                    CheckCase{"aBlankIsAName", false, " ", nullptr}));

} // namespace
