// The built-in account question on a private display: its form, its centring, the answers by
// button, key and the window's close request, and its title after a change to German.
#include "tests/ui/InputRig.h"

#include "ui/settings/StartFreeAccountSessionDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Checks the dialog in three situations: shown without a modal loop to read its form, run by
// exec() while a timer gives one answer, and open while the application's translator changes. An
// XSession opened on the same display by name looks at the window from outside and sends the key
// and the close request, so these take the way through the X server. The message is kept here
// because its line breaks are part of what is compared.
const char MESSAGE[] = "The username and/or password that you entered \nis incorrect. Please verify the information "
                       "you entered\nunder Account Information.\nAlternatively, would you like to start a session "
                       "now \nwith basic features using the built-in free account?";

TEST(StartFreeAccountSessionDialog, showsItsQuestionCentredWithoutContextHelp)
{
    REQUIRE_UI(uiDisplay());
    StartFreeAccountSessionDialog dialog(nullptr);
    EXPECT_EQ("StartFreeAccountSessionDialog", dialog.objectName().toStdString());
    EXPECT_EQ(QSize(300, 130), dialog.minimumSize());
    EXPECT_EQ(QSize(300, 130), dialog.maximumSize());
    EXPECT_EQ("Orvane", dialog.windowTitle().toStdString());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(MESSAGE, dialog.m_lblMessage->text().toStdString());
    EXPECT_EQ(QRect(10, 0, 281, 101), dialog.m_lblMessage->geometry());
    EXPECT_TRUE(dialog.m_lblMessage->wordWrap());
    EXPECT_EQ(Qt::AlignLeft | Qt::AlignVCenter, dialog.m_lblMessage->alignment());
    EXPECT_EQ(QRect(70, 100, 81, 23), dialog.m_btnYes->geometry());
    EXPECT_EQ(QRect(154, 100, 81, 23), dialog.m_btnNo->geometry());
    EXPECT_EQ("Yes", dialog.m_btnYes->text().toStdString());
    EXPECT_EQ("Use standard profile", dialog.m_btnYes->toolTip().toStdString());
    EXPECT_EQ("No", dialog.m_btnNo->text().toStdString());
    EXPECT_EQ("Cancel", dialog.m_btnNo->toolTip().toStdString());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The position is already right before show(). An available area of 1280 by 1024 at the origin
    // gives x (1280 - 300) / 2 = 490 and y (1024 - 130) / 2 = 447.
    EXPECT_EQ(area.x() + (area.width() - 300) / 2, dialog.x());
    EXPECT_EQ(area.y() + (area.height() - 130) / 2, dialog.y());
    dialog.show();
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    ASSERT_NE(0u, x.findWindow("Orvane"));
    InputRig::settle();
    EXPECT_NE("", saveGrab(&dialog, "built-in-account-dialog"));
}

// What the window manager's close button sends.
void requestClose(XSession& x, QWidget& window)
{
    Display* display = x.display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window.winId();
    // The close request is a client message of type WM_PROTOCOLS whose first value is
    // WM_DELETE_WINDOW. It asks the program to close the window, so Qt gets to run its close
    // handling.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // here the Qt application.
    XSendEvent(display, (Window)window.winId(), False, NoEventMask, &event);
    // Xlib buffers requests; without the flush the message could stay in this connection's buffer.
    XFlush(display);
}

// The name also chooses the action in the test: any name other than yes, no and escape sends the
// close request.
struct AnswerCase {
    const char* name;
    int result;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartFreeAccountSessionAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(StartFreeAccountSessionAnswer, acceptsOnlyYes)
{
    REQUIRE_UI(uiDisplay());
    const AnswerCase& c = GetParam();
    const std::string how = c.name;
    StartFreeAccountSessionDialog dialog(nullptr);
    XSession x;
    ASSERT_TRUE(x.open(guiDisplay().name()));
    bool answered = false;
    // exec() does not return until the dialog is answered, so the answer has to come from a timer
    // running in its event loop.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // The timer repeats, so this waits until the dialog is modal and active, as a key pressed
        // earlier could miss it, and then lets one answer through.
        if (answered || QApplication::activeModalWidget() != &dialog || !dialog.isActiveWindow())
            return;
        answered = true;
        if (how == "yes")
            dialog.m_btnYes->click();
        else if (how == "no")
            dialog.m_btnNo->click();
        else if (how == "escape")
            x.key("Escape");
        else
            requestClose(x, dialog);
    });
    answer.start(20);
    // Ends a dialog that got no answer. The result -1 is neither Accepted nor Rejected, so the
    // case fails instead of hanging.
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(-1); });
    EXPECT_EQ(c.result, dialog.exec());
    EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFreeAccountSessionAnswer,
                         testing::Values(AnswerCase{"yes", QDialog::Accepted}, AnswerCase{"no", QDialog::Rejected},
                                         AnswerCase{"escape", QDialog::Rejected},
                                         AnswerCase{"closeButton", QDialog::Rejected}),
                         [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(StartFreeAccountSessionDialog, keepsTheProductNameAsTitleAfterALanguageChange)
{
    REQUIRE_UI(uiDisplay());
    StartFreeAccountSessionDialog dialog(nullptr);
    dialog.show();
    QTranslator german;
    ASSERT_TRUE(german.load(":/languages/dlv_de.qm"));
    QCoreApplication::installTranslator(&german);
    const bool changed = processEventsUntil([&] { return dialog.m_btnYes->text() == "Ja"; });
    // The texts are copied before the translator goes, because its removal turns the dialog back
    // to English.
    const std::string title = dialog.windowTitle().toStdString();
    const std::string no = dialog.m_btnNo->text().toStdString();
    QCoreApplication::removeTranslator(&german);
    ASSERT_TRUE(changed) << "the texts were translated again";
    EXPECT_EQ("Nein", no);
    EXPECT_EQ("Orvane", title) << "never the placeholder";
    EXPECT_TRUE(processEventsUntil([&] { return dialog.m_btnYes->text() == "Yes"; }));
}

} // namespace
