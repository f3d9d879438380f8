// The join panel in the real main window: the form's checks, focus and keys, the error area, the
// connecting widget and its cancel; against the service fixture a join typed into the form, and a
// cancelled join that reopens the form and leaves its password behind.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "tests/harness/GuiTest.h"
#include "tests/harness/XSession.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/DisplayNameLineEdit.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/PanelTitle.h"
#include "ui/mainwindow/SessionIdLineEdit.h"
#include "ui/panels/JoinConnectingWidget.h"
#include "ui/panels/JoinSessionPanel.h"
#include "ui/panels/JoinSessionWidget.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

#include <memory>

namespace {

const char* const JOIN_LINE = "-------- JOIN SESSION";

// Types text as real keys of the test's own X connection.
void typeKeys(XSession& x, const std::string& text)
{
    for (char c : text)
        x.key(c == ' ' ? std::string("space") : c == '-' ? std::string("minus") : std::string(1, c));
}

// Until window is active and field has the keyboard focus; a busy machine may hand the focus
// on late, or take it away once, so both are asked for again while waiting.
bool focusOn(QWidget* window, QWidget* field)
{
    return processEventsUntil(
        [&] {
            if (!window->isActiveWindow())
                window->activateWindow();
            else if (!field->hasFocus())
                field->setFocus(Qt::OtherFocusReason);
            return window->isActiveWindow() && field->hasFocus();
        }, kWaitMs);
}

// The main window shown and active, for the tests without a session: a window of the test's own
// whose panels are created as the application creates them.
class JoinPanelRig : public testing::Test {
protected:
    void SetUp() override
    {
        logToFile();
        before = static_cast<MainWindow*>(dlv().mainWindow());
        window = std::make_unique<MainWindow>();
        window->createPanels();
        dlv().setMainWindow(window.get());
        panel = JoinSessionPanel::find(&dlv());
        ASSERT_NE(nullptr, panel);
        window->move(700, 100);
        window->show();
        ASSERT_TRUE(x.open(guiDisplay().name()));
        ASSERT_NE(0u, x.findWindow("Orvane"));
        window->activateWindow();
        ASSERT_TRUE(processEventsUntil([&] { return window->isActiveWindow(); }));
    }

    void TearDown() override
    {
        dlv().setMainWindow(before);
        window.reset();
    }

    static Dlv& dlv() { return controller(); }

    JoinSessionWidget* openForm()
    {
        if (!clickOnceEnabled(panel->toolButton()))
            return nullptr;
        JoinSessionWidget* form = panel->form();
        if (!form || !processEventsUntil([&] { return form->isVisible(); }))
            return nullptr;
        return form;
    }

    MainWindow* before = nullptr;
    std::unique_ptr<MainWindow> window;
    JoinSessionPanel* panel = nullptr;
    XSession x;
};

// The button waits for the profile list: until then neither a click nor Return joins; a form
// made after the list came starts enabled.
TEST_F(JoinPanelRig, joinsOnlyOnceTheProfilesAreIn)
{
    JoinSessionWidget* form = openForm();
    ASSERT_NE(nullptr, form);
    EXPECT_FALSE(form->joinButton()->isEnabled());
    EXPECT_EQ(0, store().profileCount());
    panel->onSettingsChanged();
    EXPECT_FALSE(form->joinButton()->isEnabled());
    form->m_editSessionId->setText("123-456-789");
    form->m_editYourName->setText("Bob");
    ASSERT_TRUE(focusOn(window.get(), form->m_editYourName));
    x.key("Return");
    processEventsUntil([] { return false; }, 150);
    EXPECT_FALSE(connectionLog().contains(JOIN_LINE));
    EXPECT_EQ(JoinSessionPanel::FORM, panel->mode());

    panel->enableJoin();
    EXPECT_TRUE(form->joinButton()->isEnabled());
    EXPECT_TRUE(form->joinButton()->isDefault());
    EXPECT_EQ(QSize(250, JoinSessionWidget::HEIGHT_WITHOUT_ERROR), form->size());
    EXPECT_EQ("<b>Session ID</b>", form->m_lblSessionId->text().toStdString());
    EXPECT_EQ("<b>Your Name</b>", form->m_lblYourName->text().toStdString());
    EXPECT_EQ(25, form->m_editYourName->maxLength());
    EXPECT_EQ(QRect(10, 138, 120, 25), form->joinButton()->geometry());
    saveGrab(window.get(), "join_form");
}

struct CheckCase {
    const char* name;
    const char* sessionId;
    const char* yourName;
    const char* message;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class JoinPanelChecks : public JoinPanelRig, public testing::WithParamInterface<CheckCase> {};

// A refused input says why in a message box and sends nothing: the form stays as it was.
TEST_P(JoinPanelChecks, refuseTheInputAndSendNothing)
{
    const CheckCase& c = GetParam();
    JoinSessionWidget* form = openForm();
    ASSERT_NE(nullptr, form);
    panel->enableJoin();
    form->m_editSessionId->setText(c.sessionId);
    form->m_editYourName->setText(c.yourName);
    ModalAnswer answer({}, "OK");
    form->joinButton()->click();
    ASSERT_TRUE(answer.wait());
    EXPECT_EQ("", answer.error().toStdString());
    EXPECT_TRUE(answer.dialogText().contains(c.message)) << answer.dialogText().toStdString();
    EXPECT_FALSE(connectionLog().contains(JOIN_LINE));
    EXPECT_EQ(JoinSessionPanel::FORM, panel->mode());
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(CS_IDLE, dlv().sessionCommunicator().state());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPanelChecks,
    testing::Values(CheckCase{"noSessionId", "", "Bob", "Please enter a session ID."},
                    CheckCase{"eightDigits", "123-456-78", "Bob", "Please enter a 9-digit session ID."},
                    CheckCase{"noName", "123-456-789", "", "Please enter your name."},
                    // Blanks alone would reach the server as an empty name once trimmed.
                    CheckCase{"blanksOnly", "123-456-789", "   ", "Please enter your name."}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Typed key by key, the ID keeps the focus up to its tenth character and hands it to the name,
// cursor at its end, with the eleventh.
TEST_F(JoinPanelRig, movesTheFocusToTheNameWithTheLastDigit)
{
    JoinSessionWidget* form = openForm();
    ASSERT_NE(nullptr, form);
    ASSERT_TRUE(focusOn(window.get(), form->m_editSessionId));
    EXPECT_FALSE(form->m_editYourName->text().isEmpty());
    typeKeys(x, "12345678");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editSessionId->text() == "123-456-78"; }))
        << form->m_editSessionId->text().toStdString();
    EXPECT_TRUE(form->m_editSessionId->hasFocus());
    typeKeys(x, "9");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editYourName->hasFocus(); }));
    EXPECT_EQ("123-456-789", form->m_editSessionId->text().toStdString());
    EXPECT_EQ(form->m_editYourName->text().size(), form->m_editYourName->cursorPosition());
}

// Digits typed on past the ninth belong to the ID, not to the name that took the focus: they
// are dropped. What is typed after another key is the name's, digits too; so are digits typed
// once the name was clicked.
TEST_F(JoinPanelRig, dropsDigitsTypedPastTheNinth)
{
    JoinSessionWidget* form = openForm();
    ASSERT_NE(nullptr, form);
    ASSERT_TRUE(focusOn(window.get(), form->m_editSessionId));
    form->m_editYourName->setText("Bob");
    typeKeys(x, "1234567890123");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editYourName->hasFocus(); }));
    typeKeys(x, "456 7");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editYourName->text().endsWith("7"); }))
        << form->m_editYourName->text().toStdString();
    EXPECT_EQ("Bob 7", form->m_editYourName->text().toStdString());
    EXPECT_EQ("123-456-789", form->m_editSessionId->text().toStdString());

    // Once more, then a click into the name before the digits.
    form->m_editSessionId->clear();
    form->m_editYourName->setText("Ann");
    ASSERT_TRUE(focusOn(window.get(), form->m_editSessionId));
    typeKeys(x, "987654321");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editYourName->hasFocus(); }));
    const QPoint inName = form->m_editYourName->mapToGlobal(form->m_editYourName->rect().center());
    x.moveTo(inName.x(), inName.y());
    x.click(1);
    x.key("End");
    typeKeys(x, "42");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editYourName->text().endsWith("2"); }))
        << form->m_editYourName->text().toStdString();
    EXPECT_EQ("Ann42", form->m_editYourName->text().toStdString());
    saveGrab(window.get(), "join_digits_past_the_ninth");
}

// A failure shows under the button at 210 pixels, the window growing with it, once: closing and
// opening the form again takes it away.
TEST_F(JoinPanelRig, showsAnErrorOnceAtItsFullHeight)
{
    JoinSessionWidget* form = openForm();
    ASSERT_NE(nullptr, form);
    const int withoutError = window->height();
    const QString text = "Failed to join the session.\nSession has been locked.";
    form->showError(1, text);
    EXPECT_EQ(JoinSessionWidget::HEIGHT_WITH_ERROR, form->height());
    EXPECT_EQ(withoutError + 40, window->height());
    ASSERT_TRUE(processEventsUntil([&] { return form->m_lblErrorMessage->isVisible(); }));
    EXPECT_EQ(text, form->m_lblErrorMessage->text());
    EXPECT_EQ(QRect(0, 170, 250, 37), form->m_lblErrorMessage->geometry());
    ASSERT_TRUE(processEventsUntil([&] { return x.geometry(window->winId()).height() == withoutError + 40; }));
    saveGrab(window.get(), "join_error");

    // Shown from outside, an error is plain text.
    form->showError(1, "<b>bold</b>");
    EXPECT_EQ(Qt::PlainText, form->m_lblErrorMessage->textFormat());

    form->m_frTitle->closeButton()->click();
    EXPECT_FALSE(panel->isOpen());
    ASSERT_EQ(form, openForm());
    EXPECT_EQ(JoinSessionWidget::HEIGHT_WITHOUT_ERROR, form->height());
    EXPECT_FALSE(form->m_lblErrorMessage->isVisible());
    EXPECT_EQ(withoutError, window->height());
}

// The connecting widget in the form's place: its texts, the animation, no roll button; its close
// button cancels through the controller and leaves the form, closed.
TEST_F(JoinPanelRig, connectingWidgetShowsItsTextsAndItsCloseCancelsTheJoin)
{
    ASSERT_NE(nullptr, openForm());
    panel->setMode(JoinSessionPanel::CONNECTING, true);
    JoinConnectingWidget* connecting = panel->connectingWidget();
    ASSERT_NE(nullptr, connecting);
    ASSERT_TRUE(processEventsUntil([&] { return connecting->isVisible(); }));
    EXPECT_FALSE(panel->form()->isVisible());
    EXPECT_EQ(QSize(250, 71), connecting->size());
    EXPECT_FALSE(connecting->m_frTitle->rollButton()->isVisible());
    EXPECT_TRUE(connecting->m_frTitle->closeButton()->isVisible());
    EXPECT_EQ("Join Session", connecting->m_frTitle->titleLabel()->text().toStdString());
    EXPECT_EQ("Connecting to the session...", connecting->m_lblConnectingSession->text().toStdString());
    ASSERT_NE(nullptr, connecting->m_lblImageLoading->movie());
    EXPECT_EQ(QMovie::Running, connecting->m_lblImageLoading->movie()->state());
    EXPECT_TRUE(connecting->m_lblImageLoading->movie()->isValid());

    panel->setConnectingText(true);
    EXPECT_EQ("Awaiting presenter...", connecting->m_lblConnectingSession->text().toStdString());
    saveGrab(window.get(), "join_connecting");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(connecting, &change);
    EXPECT_EQ("Connecting to the session...", connecting->m_lblConnectingSession->text().toStdString());

    connecting->m_frTitle->closeButton()->click();
    ASSERT_TRUE(logHolds("OnJoinCancelledByUser"));
    EXPECT_EQ(JoinSessionPanel::FORM, panel->mode());
    EXPECT_FALSE(panel->isOpen());
    EXPECT_FALSE(connecting->isVisible());
}

// ---- Against the service fixture ----

JoinSessionPanel* joinPanel()
{
    return JoinSessionPanel::find(&controller());
}

// The application's own main window, active, with the join form open from its tool button; or
// none, and why.
JoinSessionWidget* openFormOfTheApplication(XSession& x, std::string& why)
{
    auto* window = static_cast<MainWindow*>(controller().mainWindow());
    if (!window || !x.open(guiDisplay().name()) || x.findWindow("Orvane") == 0) {
        why = "no main window";
        return nullptr;
    }
    JoinSessionPanel* panel = joinPanel();
    if (!panel->isOpen() && !clickOnceEnabled(panel->toolButton())) {
        why = "the join panel's button stayed disabled";
        return nullptr;
    }
    JoinSessionWidget* form = panel->form();
    if (!form || !processEventsUntil([&] { return form->isVisible(); })) {
        why = "no form shown";
        return nullptr;
    }
    if (!focusOn(window, form->m_editSessionId)) {
        why = "no focus";
        return nullptr;
    }
    return form;
}

TEST(JoinSessionPanelAtServer, aJoinTypedIntoTheFormReachesTheSession)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    addScriptedSession(service, "222333444", "", "Alice");
    XSession x;
    std::string why;
    JoinSessionWidget* form = openFormOfTheApplication(x, why);
    ASSERT_NE(nullptr, form) << why;
    // The profile reply enabled it.
    ASSERT_TRUE(processEventsUntil([&] { return form->joinButton()->isEnabled(); }));
    typeKeys(x, "222333444");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editYourName->hasFocus(); }));
    x.key("a", "Control_L");
    typeKeys(x, "  bob ");
    ASSERT_TRUE(processEventsUntil([&] { return form->m_editYourName->text() == "  bob "; }))
        << form->m_editYourName->text().toStdString();
    x.key("Return");
    Dlv& dlv = controller();
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
        << service.log() << connectionLog().constData();
    EXPECT_TRUE(connectionLog().contains("-------- JOIN SESSION: 222-333-444"));
    EXPECT_EQ("bob", dlv.screenName().toStdString());
    // Kept in the settings: the next start offers it again.
    EXPECT_EQ("bob", store().accountDisplayName().toStdString());
    // The name travels as hex-Unicode: "bob".
    EXPECT_TRUE(service.waitForLog("screen_name=0062006F0062 ")) << service.log();
    // Joined, the connecting widget stays until the first picture; the scripted presenter sends
    // none, so the viewer's report of it is posted here.
    JoinConnectingWidget* connecting = joinPanel()->connectingWidget();
    ASSERT_NE(nullptr, connecting);
    EXPECT_TRUE(connecting->isVisible());
    EXPECT_EQ(JoinSessionPanel::CONNECTING, joinPanel()->mode());
    dlv.postEvent(EVENT_VIEWING_STARTED);
    ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == VIEWING; }));
    EXPECT_EQ(JoinSessionPanel::FORM, joinPanel()->mode());
    EXPECT_FALSE(joinPanel()->isOpen());
    EXPECT_FALSE(joinPanel()->isAllowed());
}

TEST(JoinSessionPanelAtServer, aCancelledJoinSendsTheLeaveReopensTheFormAndForgetsItsPassword)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    addScriptedSession(service, "222333444", "secret", "Alice");
    addScriptedSession(service, "555666777", "", "Carol");
    // Each handshake waits at the challenge, so the cancel finds the retry with the password
    // still connecting.
    service.set("delay_challenge", "1500");
    XSession x;
    std::string why;
    JoinSessionWidget* form = openFormOfTheApplication(x, why);
    ASSERT_NE(nullptr, form) << why;
    ASSERT_TRUE(processEventsUntil([&] { return form->joinButton()->isEnabled(); }));
    Dlv& dlv = controller();
    {
        ModalAnswer password({{"m_txtPassword", "secret"}}, "m_btnJoinSession", 20000);
        form->m_editSessionId->setText("222-333-444");
        form->m_editYourName->setText("Bob");
        form->joinButton()->click();
        ASSERT_TRUE(password.wait(20000)) << password.error().toStdString() << service.log();
    }
    ASSERT_TRUE(processEventsUntil([&] { return count(QByteArray::fromStdString(service.log()), "session: join flags") >= 2; }, kWaitMs))
        << service.log();
    EXPECT_EQ("secret", dlv.sessionPassword().toStdString());
    JoinConnectingWidget* connecting = joinPanel()->connectingWidget();
    ASSERT_NE(nullptr, connecting);
    ASSERT_TRUE(connecting->isVisible());
    connecting->m_frTitle->closeButton()->click();
    ASSERT_TRUE(logHolds("OnJoinCancelledByUser"));
    EXPECT_TRUE(dlv.sessionPassword().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_IDLE; }))
        << connectionLog().constData();
    EXPECT_TRUE(connectionLog().contains("sendLeaveSession"));
    // The leave's report brings the form back, open.
    ASSERT_TRUE(processEventsUntil(
        [&] { return joinPanel()->isOpen() && joinPanel()->mode() == JoinSessionPanel::FORM && form->isVisible(); }, kWaitMs))
        << connectionLog().constData();

    service.set("delay_challenge", "");
    form->m_editSessionId->setText("555-666-777");
    form->m_editYourName->setText("Bob");
    form->joinButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
        << service.log() << connectionLog().constData();
    EXPECT_EQ(1, count(connectionLog(), "OnViewerAskPassword"));
}

// Each refusal, and a presenter who never sends a picture, ends the join with its message in the
// form where the ID was typed, and the notice says the same.
TEST(JoinSessionPanelAtServer, everyFailedJoinEndsWithItsMessageInTheForm)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    service.request("/session?key=222333444&password=&route=yes&locked=yes");
    service.request("/script?key=222333444&name=Alice");
    addScriptedSession(service, "555666777", "", "Carol");
    addScriptedSession(service, "888999000", "", "Dora");
    service.request("/script?key=888999000&withhold=yes");
    service.set("max_participants", "1");
    XSession x;
    std::string why;
    JoinSessionWidget* form = openFormOfTheApplication(x, why);
    ASSERT_NE(nullptr, form) << why;
    ASSERT_TRUE(processEventsUntil([&] { return form->joinButton()->isEnabled(); }));
    Dlv& dlv = controller();
    struct Case {
        const char* id;
        const char* reason;
    } cases[] = {
        {"111-111-111", "Incorrect session ID. Please check and try again."},
        {"222-333-444", "Session has been locked."},
        {"555-666-777", "The maximum number of participants has been reached."},
        {"888-999-000", "No presenter answers. The session may have ended."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        if (std::string(c.id) == "888-999-000") {
            service.set("max_participants", "");
            // The connection time-out of the session layer, shortened.
            dlv.sessionCommunicator().timeScale = 0.05;
        }
        const std::string expected = std::string("Failed to join the session.\n") + c.reason;
        form->m_editSessionId->setText(c.id);
        form->m_editYourName->setText("Bob");
        form->joinButton()->click();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                return joinPanel()->mode() == JoinSessionPanel::FORM && form->isVisible() &&
                       form->m_lblErrorMessage->isVisible();
            }, kWaitMs))
            << service.log() << connectionLog().constData();
        EXPECT_EQ(expected, form->m_lblErrorMessage->text().toStdString());
        ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_IDLE; }));
        EXPECT_TRUE(notice().endsWith(QString::fromUtf8(c.reason))) << notice().toStdString();
        EXPECT_FALSE(dlv.isViewerRole());
        processEventsUntil([] { return false; }, 200);
        const QString name = QString("join-failed-%1").arg(c.id);
        EXPECT_NE("", saveGrab(dlv.mainWindow(), name.toStdString()));
    }
    dlv.sessionCommunicator().timeScale = 1.0;
    EXPECT_NE(std::string::npos, service.log().find("web: directory error 3 unknown session")) << service.log();
    EXPECT_NE(std::string::npos, service.log().find("session: refused 106 session locked"));
    EXPECT_NE(std::string::npos, service.log().find("session: refused 104 session full"));
}

} // namespace
