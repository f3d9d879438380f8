/*
 * Checks the helpers for tests that run Qt widgets inside the test process. A modal dialog holds
 * the test in exec(), so its answer is set up beforehand and works while the dialog's own event
 * loop runs; afterwards the test waits for the answer and reads its error. The other tests cover
 * the watch for dialogs nobody answers, saved grabs, the pinned fonts and the clipboard shared
 * with other X programs. Each begins by asking for the shared application, without which no widget
 * can be made.
 */
#include "tests/harness/GuiTest.h"

#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"

#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// A small dialog like the client's request dialogs: a text, a line edit and two buttons.
struct AskDialog : QDialog {
    // The children belong to the dialog, which deletes them. The object names are what the cases
    // below look the field and the button up by; Cancel has none and can be found only by its
    // text.
    AskDialog()
    {
        auto* text = new QLabel("Please enter the session password.", this);
        text->move(10, 10);
        edit = new QLineEdit(this);
        edit->setObjectName("m_txtPassword");
        edit->move(10, 40);
        auto* ok = new QPushButton("&Join Session", this);
        ok->setObjectName("m_btnJoinSession");
        ok->move(10, 80);
        auto* cancel = new QPushButton("Cancel", this);
        cancel->move(120, 80);
        // The two buttons end exec() with different results, so the result tells which of them was
        // pressed.
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        resize(260, 120);
    }
    QLineEdit* edit;
};

// One answer to AskDialog: the field to fill, the button to press by name or text, and the result
// and error expected from it.
struct AnswerCase {
    const char* name;
    const char* field;
    const char* button;
    int result;
    const char* error;  // "" when the answer must succeed
};

// Names the case in test listings instead of its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModalAnswerCases : public testing::TestWithParam<AnswerCase> {};

TEST_P(ModalAnswerCases, answersOrFailsWithTheDialogsText)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    const AnswerCase& c = GetParam();
    AskDialog dialog;
    // Has to exist before exec(), which does not return until the dialog is closed.
    ModalAnswer answer({{c.field, "s3cret"}}, c.button, 3000);
    int result = dialog.exec();
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(result, c.result);
    // On success the typed text must have reached the line edit. On failure the error has to name
    // what was missing and also quote the dialog's label, so that a log shows which dialog was
    // open.
    if (*c.error == 0) {
        EXPECT_EQ(answer.error(), "");
        EXPECT_EQ(dialog.edit->text(), "s3cret");
    } else {
        EXPECT_TRUE(answer.error().contains(c.error)) << answer.error().toStdString();
        EXPECT_TRUE(answer.error().contains("Please enter the session password.")) << answer.error().toStdString();
    }
}

// In "missingField" the button does exist, yet the result is Rejected: a failed answer closes the
// dialog without pressing Join Session, and exec() still returns.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModalAnswerCases,
    testing::Values(AnswerCase{"buttonByName", "m_txtPassword", "m_btnJoinSession", QDialog::Accepted, ""},
                    AnswerCase{"buttonByText", "m_txtPassword", "Cancel", QDialog::Rejected, ""},
                    AnswerCase{"missingButton", "m_txtPassword", "m_btnYes", QDialog::Rejected, "no button m_btnYes"},
                    AnswerCase{"missingField", "m_editDomain", "m_btnJoinSession", QDialog::Rejected,
                               "no field m_editDomain"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(ModalAnswer, failsWhenNoDialogComes)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    // With no dialog open, the answer gives up after its own 200 ms, well inside the 5 seconds
    // allowed for the wait.
    ModalAnswer answer({}, "OK", 200);
    ASSERT_TRUE(answer.wait(5000));
    EXPECT_EQ(answer.error(), "no modal dialog within 200 ms");
}

// The dialog comes back rejected instead of holding the test for good, and the failure names it
// (its texts follow the name).
void runUnansweredDialog()
{
    // The dialog gets 300 ms without an answer. Its exec() then has to return Rejected, since a
    // failed check here would be a second failure where the caller expects exactly one.
    watchForUnansweredDialogs(*guiApplication(), 300);
    AskDialog dialog;
    dialog.setWindowTitle("Stranded");
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(UnansweredDialog, failsTheTestWithItsTextsAndIsRejected)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    // The macro catches the failure that the watch reports and passes only if it holds this text.
    // Its statement cannot use local variables of the test, so the dialog lives in a function of
    // its own.
    EXPECT_NONFATAL_FAILURE(runUnansweredDialog(), "a modal dialog (Stranded) stayed unanswered");
}

TEST(ModalAnswer, fillsQtsOwnFileChooser)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    QTemporaryDir dir;
    QString file = dir.filePath("recording.vq4");
    // The file must be there before the chooser opens, because getOpenFileName accepts only
    // existing files. The unnamed stream is closed at the end of this statement.
    std::ofstream(file.toStdString()) << "x";
    // fileNameEdit is the object name that Qt's own file dialog gives its name field; a chooser of
    // the desktop would have no such widget.
    ModalAnswer answer({{"fileNameEdit", file}}, "Open");
    QString chosen = QFileDialog::getOpenFileName(nullptr, "Open a recording", dir.path());
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ(answer.error(), "");
    EXPECT_EQ(chosen, file);
}

TEST(GuiTest, grabsAWidgetAndTheScreenIntoTheArtefactFolder)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    QLabel label;
    label.setAutoFillBackground(true);
    label.setStyleSheet("background: #3366cc;");
    label.setFixedSize(120, 40);
    label.move(30, 30);
    label.show();
    ASSERT_TRUE(processEventsUntil([&] { return label.isVisible(); }));
    std::string path = saveGrab(&label, "label");
    ASSERT_NE(path, "");
    // rfind with start 0 can match only at the beginning, so 0 means that the path starts with the
    // artefact folder.
    EXPECT_EQ(path.rfind(TestEnvironment::artefactFolder(), 0), 0u);
    QImage image(QString::fromStdString(path));
    EXPECT_EQ(image.size(), QSize(120, 40));
    // The middle of the 120 by 40 label, where the plain background must come through the saved
    // file unchanged.
    EXPECT_EQ(image.pixel(60, 20), qRgb(0x33, 0x66, 0xcc));
    std::string screen = saveScreenGrab("screen");
    ASSERT_NE(screen, "");
    EXPECT_EQ(QImage(QString::fromStdString(screen)).size(), QSize(1280, 800));
}

TEST(GuiTest, pinsTheFonts)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    // QFontInfo tells which font is really used, while QFont holds only the one asked for. A
    // request for Arial must end at Liberation Sans, so that text has the same widths on every
    // machine.
    EXPECT_EQ(QFontInfo(QFont("Arial")).family(), "Liberation Sans");
    EXPECT_EQ(QFontInfo(QFont("DejaVu Sans")).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), "DejaVu Sans");
    EXPECT_EQ(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96);
}

TEST(XSession, sharesTheClipboardWithQt)
{
    ASSERT_NE(guiApplication(), nullptr) << guiDisplay().error();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    // Umlauts, a check mark and a line break show that the text passes as UTF-8 and whole.
    std::string text = "Grüße, ✓ line\nnext";
    ASSERT_TRUE(x.setClipboard(text));
    // Qt learns of the new clipboard owner through X events, so the loop has to run before the
    // text can be seen.
    EXPECT_TRUE(processEventsUntil([&] { return QApplication::clipboard()->text() == QString::fromStdString(text); }))
        << QApplication::clipboard()->text().toStdString();
    // Qt answers xclip from its event loop, so the test keeps that running while xclip reads.
    QApplication::clipboard()->setText("from Qt");
    QTemporaryDir dir;
    ChildProcess xclip;
    ChildProcess::Options options;
    options.environment = TestEnvironment::forDisplay(guiDisplay().name(), "C.UTF-8");
    options.outputFile = dir.filePath("out").toStdString();
    ASSERT_TRUE(xclip.start({"xclip", "-selection", "clipboard", "-out"}, options));
    ASSERT_TRUE(processEventsUntil([&] { return !xclip.running(); }));
    std::ifstream in(options.outputFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "from Qt");
}

}  // namespace
