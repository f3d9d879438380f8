// The participant list panel in a real presenter session against the service fixture: the login
// address the account is granted, the countdown driven by the server's time limit through the
// tray's tick on a test clock, rows that follow scripted participants, and the invitation handed
// to the desktop's opener and to the clipboard.
#include "ClientApplication.h"
#include "ListenerTestTools.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/ControllerEvent.h"
#include "controller/Dlv.h"

#include "config/TextHelpers.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XdgOpenRecorder.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/DLVTray.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/TrayManager.h"
#include "ui/panels/ParticipantList.h"
#include "ui/panels/SessionInformationPanel.h"
#include "ui/panels/SessionInformationWidget.h"

#include <QLabel>
#include <QProcess>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Each test starts from a running presenter session whose list holds one row, its own. SetUp waits
// for every stage, so a test can use ownId, widget and panel without checking them.
class SessionInformationSession : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (!claimInit())
            GTEST_SKIP() << "needs a process of its own";
        service.set("session_key", "123456789");
        initAt(service);
        // A failed ASSERT inside initAt only returns from initAt, so SetUp has to look for the
        // failure itself and stop here.
        if (HasFatalFailure())
            return;
        // Stored before the session starts, so the address is already granted when the panel comes
        // up.
        store().accountFeatures.setByName("allow_session_login_url_customization", "http://login.example/ours");
        Dlv& dlv = controller();
        dlv.sessionInfo().setClockForTests([this] { return clock.load(); });
        dlv.startSessionWithProfile(true);
        // Both are needed before going on: the own entry marked as presenter, and the widget that
        // the pointers below are taken from.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const ParticipantInfo* own = ParticipantList::instance()->findById(dlv.sessionCommunicator().partyId.load());
                return own && own->isPresenter && dlv.sessionInformationWidget();
            }, kWaitMs))
            << service.log() << connectionLog().constData();
        ownId = dlv.sessionCommunicator().partyId.load();
        widget = dlv.sessionInformationWidget();
        panel = static_cast<SessionInformationPanel*>(dlv.panel(SESSION_INFORMATION_PANEL));
        // The widget can exist before its tree is filled, and the tests count rows from this one.
        ASSERT_TRUE(processEventsUntil([&] { return widget->tree()->topLevelItemCount() == 1; }));
    }

    QLabel* label(const char* name) { return widget->findChild<QLabel*>(name); }

    // The clipboard as another X client reads it; this process answers while it waits.
    std::string clipboardSeenByXclip()
    {
        QProcess xclip;
        xclip.start("xclip", {"-selection", "clipboard", "-o"});
        // Waiting has to process events: QProcess::waitForFinished would block the loop that hands
        // the clipboard data to xclip, and both would wait for each other. The state is also
        // NotRunning when xclip could not be started, and the text is then empty.
        EXPECT_TRUE(processEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }));
        return xclip.readAllStandardOutput().toStdString();
    }

    ServiceFixture service;
    // Atomic, so the clock function may be called from a thread other than the test's. It moves
    // only when a test adds to it.
    std::atomic<int64_t> clock{1700000000};
    int ownId = 0;
    SessionInformationWidget* widget = nullptr;
    SessionInformationPanel* panel = nullptr;
};

TEST_F(SessionInformationSession, showsTheSessionAndTheGrantedLoginAddress)
{
    EXPECT_EQ(0, panel->mode());
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ("<b>123-456-789</b>", label("m_lblSessionID")->text().toStdString());
    // The account's address shows without its scheme and still opens as given.
    EXPECT_EQ("<b><a href=\"http://login.example/ours\">login.example/ours</a></b>",
              label("m_lblLogin")->text().toStdString());
    EXPECT_EQ(84, widget->participantBlockTop());
    EXPECT_EQ(widget->expandedHeight(), widget->height());
}

// The server's time limit of 300 seconds reaches the countdown through the tray's real tick.
TEST_F(SessionInformationSession, countsDownTheServersTimeLimit)
{
    DLVTray* tray = controller().trayManager().trayIcon();
    ASSERT_NE(nullptr, tray);
    QLabel* left = widget->timeLeftLabel();
    tray->tick();
    // isHidden tells whether the label itself was hidden, whether or not the window is on screen,
    // so it works here without showing the window.
    EXPECT_TRUE(left->isHidden());

    service.request("/timelimit?party=" + std::to_string(ownId) + "&seconds=300");
    // The clock stands still while the limit travels, so the expiry can be compared exactly.
    ASSERT_TRUE(processEventsUntil([&] { return controller().sessionInfo().expiryTime() == clock + 300; }))
        << service.log();
    tray->tick();
    EXPECT_FALSE(left->isHidden());
    EXPECT_EQ("00:05:00", left->text().toStdString());
    // 299 of the 300 seconds are used up, which leaves one to show.
    clock += 299;
    tray->tick();
    EXPECT_EQ("00:00:01", left->text().toStdString());
    // Now the clock equals the expiry time. Nothing is left to count, so the label goes, although
    // SessionInfo calls the limit expired only one second later.
    clock += 1;
    tray->tick();
    EXPECT_TRUE(left->isHidden());
    EXPECT_EQ("", left->text().toStdString());
}

// The server says a participant's connection is lost (0x3E): its row stays, greyed and marked,
// until the server says it is back (0x3F) or drops it (0x3D).
TEST_F(SessionInformationSession, showsAParticipantWhoseConnectionIsLostUntilBackOrDropped)
{
    MainWindow* window = MainWindow::instance();
    QTreeWidget* tree = widget->tree();
    const std::string key = controller().sessionKey().toStdString();
    ScriptedParticipant ann(service, key, "Ann");
    ScriptedParticipant bob(service, key, "Bob");
    ASSERT_TRUE(processEventsUntil([&] { return tree->topLevelItemCount() == 3; })) << service.log();
    // Has the service send this client a message: the type as two hex digits, a zero byte, the
    // participant's id in decimal digits, a zero byte, then the name. The name is encoded twice,
    // first by toHexUnicode and then, like the id, as bytes of the payload. The head buffer fits
    // two digits and the terminator.
    auto push = [&](int type, const ScriptedParticipant& who, const char* name) {
        char head[3];
        snprintf(head, sizeof head, "%02X", type);
        const std::string id = std::to_string(who.id);
        const std::string hexName = toHexUnicode(QString::fromUtf8(name)).c_str();
        service.request("/push?party=" + std::to_string(ownId) + "&payload=" + head + "00"
                        + ScriptedParticipant::hex(id) + "00" + ScriptedParticipant::hex(hexName));
    };
    // Finds a row by the id kept in column 1, because its position and text change during the
    // test. Null means the participant is no longer listed, which the last step waits for.
    auto row = [&](int id) -> QTreeWidgetItem* {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(1, Qt::UserRole).toInt() == id)
                return tree->topLevelItem(i);
        return nullptr;
    };
    // Bob's connection is never reported lost, so his colour is the reference for Ann's row after
    // her return.
    const QColor normal = row(bob.id)->foreground(1).color();

    push(0x3E, ann, "Ann");
    // The row is looked up anew on each poll, so no item pointer is kept across a change of the
    // list.
    ASSERT_TRUE(processEventsUntil([&] { return row(ann.id) && row(ann.id)->text(1) == "Ann (connection lost)"; }))
        << service.log() << connectionLog().constData();
    // This pointer is read again after the 0x3F message, so the list has to update the entry in
    // place. It must not be used after 0x3D, which drops the participant.
    const ParticipantInfo* entry = ParticipantList::instance()->findById(ann.id);
    ASSERT_NE(nullptr, entry);
    EXPECT_TRUE(entry->connectionLost);
    EXPECT_FALSE(entry->active);
    EXPECT_EQ(QColor(150, 150, 150), row(ann.id)->foreground(1).color());
    EXPECT_TRUE(row(ann.id)->toolTip(1).contains("connection of Ann is lost")) << row(ann.id)->toolTip(1).toStdString();
    // Only Ann's row may change, and none may go.
    EXPECT_EQ("Bob", row(bob.id)->text(1).toStdString());
    EXPECT_EQ(3, tree->topLevelItemCount());
    window->show();
    // A widget is visible only once its window is shown too, so this waits for both before the
    // picture is taken.
    ASSERT_TRUE(processEventsUntil([&] { return widget->isVisible(); }));
    window->grab().save(QString::fromStdString(TestEnvironment::artefactFolder()) + "/participants_connection_lost.png");

    // Another change of the list keeps the mark.
    ScriptedParticipant cy(service, key, "Cy");
    // Four rows: the own one, Ann, Bob and Cy.
    ASSERT_TRUE(processEventsUntil([&] { return tree->topLevelItemCount() == 4; })) << service.log();
    EXPECT_EQ("Ann (connection lost)", row(ann.id)->text(1).toStdString());

    push(0x3F, ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return row(ann.id)->text(1) == "Ann"; })) << connectionLog().constData();
    EXPECT_FALSE(entry->connectionLost);
    EXPECT_TRUE(entry->active);
    EXPECT_EQ(normal, row(ann.id)->foreground(1).color());
    EXPECT_TRUE(row(ann.id)->toolTip(1).isEmpty());

    // Lost again, then dropped when its return is not awaited any more.
    push(0x3E, ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return row(ann.id)->text(1) == "Ann (connection lost)"; }));
    push(0x3D, ann, "Ann");
    ASSERT_TRUE(processEventsUntil([&] { return row(ann.id) == nullptr; })) << connectionLog().constData();
    // The own row, Bob and Cy remain.
    EXPECT_EQ(3, tree->topLevelItemCount());
}

TEST_F(SessionInformationSession, growsAndShrinksTheTreeWithScriptedParticipants)
{
    MainWindow* window = MainWindow::instance();
    QTreeWidget* tree = widget->tree();
    // Sizes with the own row alone. Each further row must add 21 pixels to the tree, the expanded
    // height and the window alike: Ann makes two rows and +21, Bob three rows and +42.
    const int treeHeight = tree->height(), full = widget->expandedHeight(), windowHeight = window->contentHeight();
    const std::string key = controller().sessionKey().toStdString();

    // Held by pointer, so growing the vector doesn't move a participant that has already joined.
    std::vector<std::unique_ptr<ScriptedParticipant>> joined;
    for (const char* name : {"Ann", "Bob"}) {
        joined.push_back(std::make_unique<ScriptedParticipant>(service, key, name));
        const int rows = (int)joined.size() + 1;
        // Only the tree's height is waited for; the checks below run right after it, so the row
        // count, the panel and the window must have followed by then.
        ASSERT_TRUE(processEventsUntil([&] { return tree->height() == treeHeight + 21 * (rows - 1); }))
            << name << " " << tree->height() << "\n" << service.log();
        EXPECT_EQ(rows, tree->topLevelItemCount());
        // A new participant is appended, so the row is the last one.
        EXPECT_EQ(name, tree->topLevelItem(rows - 1)->text(1).toStdString());
        EXPECT_EQ(full + 21 * (rows - 1), widget->expandedHeight());
        EXPECT_EQ(windowHeight + 21 * (rows - 1), window->contentHeight());
    }
    // Ann leaves first, so Bob has to move up from index 2 to 1 and the sizes drop by one row, not
    // back to the start.
    joined[0]->leave();
    ASSERT_TRUE(processEventsUntil([&] { return tree->topLevelItemCount() == 2; })) << service.log();
    EXPECT_EQ("Bob", tree->topLevelItem(1)->text(1).toStdString());
    EXPECT_EQ(treeHeight + 21, tree->height());
    EXPECT_EQ(full + 21, widget->expandedHeight());
    EXPECT_EQ(windowHeight + 21, window->contentHeight());
    joined[1]->leave();
    ASSERT_TRUE(processEventsUntil([&] { return tree->topLevelItemCount() == 1; })) << service.log();
    EXPECT_EQ(treeHeight, tree->height());
    EXPECT_EQ(full, widget->expandedHeight());
    EXPECT_EQ(windowHeight, window->contentHeight());
}

TEST_F(SessionInformationSession, handsTheInvitationToTheMailProgramAndTheClipboard)
{
    XdgOpenRecorder recorder;
    // Has to be in place before the menu is used, or the link would go to the desktop's real
    // opener.
    recorder.installHere();
    // Entry 0 hands the invitation to the mail program, 1 copies the same text, and 2 copies the
    // session key alone.
    widget->onMenuInvitationChange(0);
    ASSERT_TRUE(recorder.waitForCalls(1));
    const std::vector<std::vector<std::string>> calls = recorder.calls();
    ASSERT_EQ(1u, calls.size());
    // One inner list per call, holding its arguments: the whole link must arrive as a single one.
    ASSERT_EQ(1u, calls[0].size());
    const std::string link = calls[0][0];
    const std::string text = widget->invitationText().toStdString();
    EXPECT_EQ("mailto:?body=" + percentEncode(QString::fromStdString(text)).toStdString()
                  + "&subject=Join%20my%20Orvane%20session",
              link);
    // One argument, and the body holds nothing that would end it or start another field.
    const std::string body = link.substr(13, link.find("&subject=") - 13);
    EXPECT_EQ(std::string::npos, body.find_first_of(" \n&#?"));
    // Decoding must give back the exact text, line breaks included.
    EXPECT_EQ(text, QUrl::fromPercentEncoding(QByteArray::fromStdString(body)).toStdString());
    EXPECT_NE(std::string::npos, text.find("\nSession ID: 123-456-789\nSession Login: http://login.example/ours\n"));

    widget->onMenuInvitationChange(1);
    EXPECT_EQ(text, clipboardSeenByXclip());
    widget->onMenuInvitationChange(2);
    // The key is copied without the dashes that the panel and the invitation show.
    EXPECT_EQ("123456789", clipboardSeenByXclip());
}

// A viewer who joins sees the session row only, with the ID dashed; the picture is kept to look at.
TEST(SessionInformationViewer, showsTheJoinedSessionsIdOnly)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    initAt(service);
    ASSERT_FALSE(HasFatalFailure());
    const std::string key = "444555666";
    // The session and Alice are set up on the service first, since joinSession refers to them by
    // key.
    service.request("/session?key=" + key + "&password=&route=yes&locked=no");
    service.request("/script?key=" + key + "&name=Alice");
    Dlv& dlv = controller();
    dlv.joinSession(QString::fromStdString(key), "", "Bob");
    ASSERT_TRUE(processEventsUntil([&] { return dlv.isViewerInSession(); }))
        << service.log() << connectionLog().constData();
    // The presenter's details must have come in before the event below is posted.
    ASSERT_TRUE(processEventsUntil([] { return connectionLog().contains("OnPresenterInfo"); }));
    // What the viewer listener posts when the first picture arrives.
    dlv.postEvent(EVENT_VIEWING_STARTED);
    // The event is posted, not handled at once, so the widget appears only after events have been
    // processed.
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionInformationWidget() != nullptr; }));
    auto* panel = static_cast<SessionInformationPanel*>(dlv.panel(SESSION_INFORMATION_PANEL));
    EXPECT_EQ(1, panel->mode());
    SessionInformationWidget* widget = dlv.sessionInformationWidget();
    panel->onStateChanged();
    EXPECT_EQ("<b>444-555-666</b>", widget->findChild<QLabel*>("m_lblSessionID")->text().toStdString());
    EXPECT_TRUE(widget->findChild<QLabel*>("m_lblLogin")->isHidden());
    EXPECT_TRUE(widget->findChild<QLabel*>("m_lblPassword")->isHidden());
    // 20 pixels less than the 84 of the presenter's panel, as the login and password labels are
    // hidden here.
    EXPECT_EQ(64, widget->participantBlockTop());
    EXPECT_EQ(nullptr, widget->balloon());
    // An empty result from saveGrab counts as a failure.
    EXPECT_NE("", saveGrab(widget, "viewer_session_information"));
}

} // namespace
