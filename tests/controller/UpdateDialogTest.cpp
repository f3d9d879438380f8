/*
 * Drives the update dialog and the received-link dialog through the running application and
 * compares their layout, texts and way of ending with fixed values. The update tests point the
 * static download directory into a temporary folder before they build the dialog and hand back an
 * empty string at the end, so the setting does not reach the next test. How a dialog ended is read
 * from the exit code of the event loop: 0 when the dialog quit the application, 7 when a timer of
 * the test had to stop a loop still running.
 */
#include "ClientApplication.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/UpdateDialog.h"
#include "ui/mainwindow/UrlReceivedNotificationDialog.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/GuiTest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

struct Geometry {
    const char* name;
    QRect rect;
};

// N is deduced from the array, so a table of parts needs no count beside it. Children are found by
// object name at any depth, while the compared rectangle is relative to the child's own parent. A
// missing child ends only this helper; the calling test goes on.
template <size_t N>
void expectParts(QWidget& form, const Geometry (&parts)[N])
{
    for (const Geometry& part : parts) {
        QWidget* child = form.findChild<QWidget*>(part.name);
        ASSERT_NE(nullptr, child) << part.name;
        EXPECT_EQ(part.rect, child->geometry()) << part.name;
    }
}

// A download that waits for its folder to appear (tests give a missing one) until stopped.
UpdateInfo record(bool quit, const char* localFile = "update.bin")
{
    UpdateInfo info;
    // What the tests call the quit flag is the record's mandatory field.
    info.mandatory = quit;
    info.version = "4.6";
    // The address is on the loopback, so even a download that did start would not leave the
    // machine.
    info.url = "http://127.0.0.1:1/update.bin";
    info.localFile = localFile;
    return info;
}

TEST(UpdateDialog, isTheFixedFormWithATitleBarOnly)
{
    // Called for its effect alone: Qt needs the application object before the first widget is
    // built.
    clientApplication();
    TemporaryDirectory folder;
    UpdateDialog::setDownloadDirectoryForTests(QString::fromStdString(folder.path() + "/missing"));
    const UpdateInfo info = record(false);
    UpdateDialog dialog(nullptr, &info);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(0x2001001, (int)dialog.windowFlags());
    EXPECT_EQ(QSize(352, 102), dialog.size());
    // Equal minimum and maximum sizes are what keep the user from resizing the form.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ("Orvane update", dialog.windowTitle());
    EXPECT_EQ("UpdateDialogClass", dialog.objectName());
    const Geometry parts[] = {{"lblUpdateTitle", QRect(10, 10, 211, 16)},
                              {"progressUpdate", QRect(10, 30, 332, 23)},
                              {"btnCancel", QRect(240, 70, 100, 25)},
                              {"lblUpdateProgress", QRect(232, 10, 111, 20)}};
    expectParts(dialog, parts);
    EXPECT_EQ("Updating...", dialog.ui.lblUpdateTitle->text());
    EXPECT_EQ("Cancel", dialog.ui.btnCancel->text());
    EXPECT_FALSE(dialog.ui.progressUpdate->isTextVisible());
    EXPECT_EQ(Qt::AlignRight | Qt::AlignVCenter, dialog.ui.lblUpdateProgress->alignment());

    // The percentage, in 64 bits; a range of 0 leaves the text alone.
    struct Step {
        int maximum, value;
        const char* shown;
    } steps[] = {{200, 50, "25%"}, {200, 200, "100%"}, {30000000, 25000000, "83%"}, {0, 0, "83%"}};
    // The steps build on each other. 50 of 200 gives 25%; 25000000 * 100 is 2500000000, above the
    // 32-bit limit of 2147483647, and divided by 30000000 it is cut to 83. The last step has no
    // range to divide by and so expects the 83% of the step before it.
    for (const Step& step : steps) {
        emit dialog.thread().updateProgressRange(step.maximum);
        emit dialog.thread().updateProgress(step.value);
        // The wait looks at the bar only, so a wrong label fails the comparison below with its
        // text shown.
        EXPECT_TRUE(processEventsUntil([&] {
            return dialog.ui.progressUpdate->maximum() == step.maximum && dialog.ui.progressUpdate->value() == step.value;
        }));
        EXPECT_EQ(step.shown, dialog.ui.lblUpdateProgress->text()) << step.maximum << " " << step.value;
    }
    // The last step left the bar with a range of 0, so a quarter is set again for the saved
    // picture.
    emit dialog.thread().updateProgressRange(200);
    emit dialog.thread().updateProgress(50);
    processEventsUntil([&] { return dialog.ui.lblUpdateProgress->text() == "25%"; });
    saveGrab(&dialog, "update-dialog");
    UpdateDialog::setDownloadDirectoryForTests(QString());
}

struct EndCase {
    const char* name;
    bool quit;
    // A plain function pointer is enough because the cases pass lambdas without captures.
    void (*end)(UpdateDialog&);
    int result;  // 0 the application quit, 7 it ran on
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateDialogEnd : public testing::TestWithParam<EndCase> {};

TEST_P(UpdateDialogEnd, stopsTheDownloadAndQuitsOnlyWithTheQuitFlag)
{
    const EndCase& c = GetParam();
    Application& app = clientApplication();
    // As in the program, which lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    TemporaryDirectory folder;
    UpdateDialog::setDownloadDirectoryForTests(QString::fromStdString(folder.path() + "/missing"));
    const UpdateInfo info = record(c.quit);
    UpdateDialog dialog(nullptr, &info);
    // The zero timer fires only once exec is running, as a quit before that would be lost. The
    // inner timer is set after the end was triggered, so a quit made by the dialog comes first
    // with 0 and only a loop that is still running returns 7.
    QTimer::singleShot(0, [&] {
        c.end(dialog);
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    EXPECT_EQ(c.result, app.exec());
    EXPECT_FALSE(dialog.isVisible());
    // Read with no wait in between: the dialog must have its thread stopped by the time the loop
    // ends.
    EXPECT_EQ(THREAD_FINISHED, dialog.thread().getState());
    // Nothing arrives later: no failure notice after the cancel.
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
    UpdateDialog::setDownloadDirectoryForTests(QString());
}

// Button and window close are each crossed with both flag values, and only the flag changes the
// result. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, UpdateDialogEnd,
    testing::Values(EndCase{"cancelWithQuitFlag", true, [](UpdateDialog& d) { d.ui.btnCancel->click(); }, 0},
                    EndCase{"cancel", false, [](UpdateDialog& d) { d.ui.btnCancel->click(); }, 7},
                    EndCase{"closeWithQuitFlag", true, [](UpdateDialog& d) { d.close(); }, 0},
                    EndCase{"close", false, [](UpdateDialog& d) { d.close(); }, 7}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

class UpdateDialogFailure : public testing::TestWithParam<bool> {};

TEST_P(UpdateDialogFailure, showsTheNoticeThenEndsAsACancel)
{
    Application& app = clientApplication();
    // As in the program, which lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    TemporaryDirectory folder;
    UpdateDialog::setDownloadDirectoryForTests(QString::fromStdString(folder.path()));
    // A file name that would leave the folder: the thread refuses it and reports a failure.
    const UpdateInfo info = record(GetParam(), "../update.bin");
    // Set to true beforehand so that the check at the end can see the failure path clear it.
    clientApplication().controller().autoUpdate().userInitiated = true;
    UpdateDialog dialog(nullptr, &info);
    // With the quit flag, exec could return 0 without a notice; these would then keep their
    // initial values and fail the checks below.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer timer;
    // The notice appears when the thread reports, so it is polled for every 20 ms. Its texts and
    // icon are copied before the click, since the box may be gone when exec returns.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        saveGrab(box, "update-failed");
        box->buttons().at(0)->click();
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
    });
    timer.start(20);
    EXPECT_EQ(GetParam() ? 0 : 7, app.exec());
    EXPECT_EQ("Orvane", title);
    EXPECT_EQ("Update failed!", text);
    EXPECT_EQ(QMessageBox::Critical, icon);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(clientApplication().controller().autoUpdate().userInitiated);
    UpdateDialog::setDownloadDirectoryForTests(QString());
}

INSTANTIATE_TEST_SUITE_P(QuitFlag, UpdateDialogFailure, testing::Bool());

TEST(UrlReceivedNotificationDialog, isTheFormWithNothingConnected)
{
    clientApplication();
    UrlReceivedNotificationDialog dialog(nullptr);
    EXPECT_EQ(QSize(301, 113), dialog.size());
    EXPECT_EQ("Orvane", dialog.windowTitle());
    const Geometry parts[] = {{"m_lblTitle", QRect(10, 10, 281, 31)},
                              {"m_lblLink", QRect(10, 50, 281, 16)},
                              {"m_btnYes", QRect(10, 80, 75, 23)},
                              {"m_btnNo", QRect(90, 80, 75, 23)}};
    expectParts(dialog, parts);
    EXPECT_EQ(Qt::RichText, dialog.m_lblTitle->textFormat());
    EXPECT_TRUE(dialog.m_lblLink->text().isEmpty());
    EXPECT_EQ("Yes", dialog.m_btnYes->text());
    EXPECT_EQ("No", dialog.m_btnNo->text());
    dialog.show();
    // Accepting or rejecting a dialog hides it, so one still visible after the click was not ended
    // by it.
    dialog.m_btnYes->click();
    EXPECT_TRUE(dialog.isVisible()) << "the buttons do nothing";
    saveGrab(&dialog, "url-received");
}

} // namespace
