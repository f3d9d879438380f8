// The session password question on a private display: its form, and real keys typed into it,
// answered with Return or given up with Escape.
#include "tests/ui/InputRig.h"

#include "ui/mainwindow/QCustomLineEdit.h"
#include "ui/mainwindow/SessionPasswordRequestDialog.h"

#include <QLabel>
#include <QPushButton>

namespace {

// Checks a fixed-size modal password form in three ways: its static layout and properties, its
// response to typed keys, and its look and position on screen. The layout test reads the child
// widgets directly and never shows the dialog. The key tests run one body over a table of cases,
// with a timer typing into the dialog while exec() blocks, then compare the result code and the
// password left behind. The last test shows the dialog without exec(), fills the field from code
// and grabs it.
TEST(SessionPasswordRequestDialog, showsTheSessionAndAsksForItsPassword)
{
    REQUIRE_UI(uiDisplay());
    SessionPasswordRequestDialog dialog("123-456-789", nullptr);
    EXPECT_EQ("Orvane", dialog.windowTitle().toStdString());
    EXPECT_EQ(QSize(263, 178), dialog.size());
    EXPECT_EQ(QSize(263, 178), dialog.minimumSize());
    EXPECT_EQ(QSize(263, 178), dialog.maximumSize());
    EXPECT_EQ("whiteBackground dialog", dialog.property("class").toString().toStdString());
    struct Expect {
        const char* name;
        QRect geometry;
        const char* text;
    } labels[] = {{"label", {19, 20, 231, 20}, "This session is password protected."},
                  {"label_2", {20, 40, 231, 20}, "Please enter the session password."},
                  {"label_3", {10, 81, 86, 20}, "Session ID"},
                  {"label_4", {10, 111, 86, 20}, "Password"}};
    for (const Expect& e : labels) {
        auto* label = dialog.findChild<QLabel*>(e.name);
        // Asserts rather than expects, because the lines below dereference the label.
        ASSERT_NE(nullptr, label) << e.name;
        EXPECT_EQ(e.geometry, label->geometry()) << e.name;
        EXPECT_EQ(e.text, label->text().toStdString());
    }
    EXPECT_EQ("123-456-789", dialog.m_txtSessionID->text().toStdString());
    EXPECT_TRUE(dialog.m_txtSessionID->isReadOnly());
    EXPECT_EQ(QRect(100, 81, 141, 20), dialog.m_txtSessionID->geometry());
    EXPECT_EQ(QLineEdit::Password, dialog.m_txtPassword->echoMode());
    EXPECT_EQ(QRect(100, 111, 141, 20), dialog.m_txtPassword->geometry());
    EXPECT_EQ("Join Session", dialog.m_btnJoinSession->text().toStdString());
    EXPECT_TRUE(dialog.m_btnJoinSession->isDefault());
    EXPECT_EQ(QRect(100, 143, 75, 23), dialog.m_btnJoinSession->geometry());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.findChildren<QPushButton*>().size() == 1) << "no Cancel button";
}

// One run of the dialog: keys are sent in list order, an empty modifier means none is held, and
// result is the value exec() must return.
struct AnswerCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // keysym, modifier held
    int result;
    const char* password;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase; failures then show the case name instead of raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionPasswordAnswer : public testing::TestWithParam<AnswerCase> {};

// The keys go to the focused password field; Return is Join Session, Escape gives up.
TEST_P(SessionPasswordAnswer, typedAndAnswered)
{
    REQUIRE_UI(uiDisplay());
    const AnswerCase& c = GetParam();
    QWidget parent;
    parent.setGeometry(50, 50, 300, 200);
    parent.show();
    SessionPasswordRequestDialog dialog("123-456-789", &parent);
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    bool typed = false;
    QTimer typing;
    // Ticks are delivered by the event loop inside exec(). Each one returns early until the dialog
    // is the active modal window and its password field has focus, since keys sent sooner could
    // land elsewhere.
    QObject::connect(&typing, &QTimer::timeout, [&] {
        if (typed || QApplication::activeModalWidget() != &dialog || !dialog.isActiveWindow() ||
            !dialog.m_txtPassword->hasFocus())
            return;
        // Set before any key is sent, so later ticks cannot type the sequence again.
        typed = true;
        // Grabbed before the first key, while the field is still empty, and in one case only so
        // the image is written once.
        if (std::string(c.name) == "joins")
            saveGrab(&dialog, "session-password-dialog-empty");
        for (const auto& [key, modifier] : c.keys)
            x.key(key, modifier);
    });
    typing.start(20);
    // Ends exec() after ten seconds if nothing else has. The -1 matches no expected result, so a
    // stuck dialog fails instead of hanging.
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });
    const int result = dialog.exec();
    EXPECT_TRUE(typed);
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.password, dialog.password().toStdString());
}

// In "joins", p, Shift+W and 1 leave "pW1" and Return gives 1. In "escapeGivesUp" the result is 0
// yet password() still returns "s", so only the result tells the two outcomes apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPasswordAnswer,
    testing::Values(AnswerCase{"joins", {{"p", ""}, {"W", "Shift_L"}, {"1", ""}, {"Return", ""}}, 1, "pW1"},
                    AnswerCase{"backspaceCorrects", {{"x", ""}, {"BackSpace", ""}, {"y", ""}, {"KP_Enter", ""}}, 1, "y"},
                    AnswerCase{"emptyJoinsToo", {{"Return", ""}}, 1, ""},
                    AnswerCase{"escapeGivesUp", {{"s", ""}, {"Escape", ""}}, 0, "s"}));

TEST(SessionPasswordRequestDialog, screenshotWithATypedPassword)
{
    REQUIRE_UI(uiDisplay());
    SessionPasswordRequestDialog dialog("123-456-789", nullptr);
    dialog.show();
    dialog.m_txtPassword->setText("secret");
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_NE(0u, x.findWindow("Orvane"));
    InputRig::settle();
    EXPECT_NE("", saveGrab(&dialog, "session-password-dialog"));
    // Centred on the screen.
    EXPECT_EQ((1280 - 263) / 2, dialog.x());
    // Integer division gives x = 1017 / 2 = 508 and y = 846 / 2 = 423, which holds only on a 1280
    // by 1024 screen.
    EXPECT_EQ((1024 - 178) / 2, dialog.y());
}

} // namespace
