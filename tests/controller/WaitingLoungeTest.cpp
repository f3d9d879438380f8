// The waiting lounge against the service fixture: a join of a scheduled session that has not
// started shows the organizer's description and picture, the picture is fetched once for two
// sessions, the viewer joins when the session starts, and closing the lounge leaves.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Dlv.h"

#include "base/String.h"
#include "tests/harness/GuiTest.h"
#include "tests/session/ServiceFixture.h"
#include "ui/mainwindow/QCustomTextEdit.h"
#include "ui/mainwindow/WaitingLoungeDialog.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

namespace {

// The search moves on by one character after a hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Fills in what the service tells a waiting viewer, so it has to run before the join. The topic
// carries markup characters and the organizer a letter outside ASCII to test escaping and UTF-8.
// The picture's address uses the port this fixture got, which makes its fetch appear in the
// service's log.
void describe(ServiceFixture& service, const std::string& picture)
{
    service.set("lounge_topic", "Quarterly <review> & plans");
    service.set("lounge_organizer", "Zoë Ortiz");
    service.set("lounge_duration", "135");
    service.set("lounge_start_time", "20260715120000");
    service.set("lounge_include_call_info", "yes");
    service.set("lounge_wl_url",
                "http://127.0.0.1:" + std::to_string(service.port("web")) + "/download/lounge/" + picture);
}

// The session layer asks for a reserved session again after 10 s; here after 200 ms.
class WaitingLounge : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but GoogleTest still calls TearDown, which
        // therefore must not touch the fixture or the lounge.
        if (!claimInit())
            GTEST_SKIP() << "needs a process of its own";
        // Set before the controller is started, so the short wait already holds for the first
        // join.
        SessionCommunicator::setReservedWaitForTests(200);
        fixture = std::make_unique<ServiceFixture>();
        initAt(*fixture);
        lounge = controller().waitingLounge();
        ASSERT_NE(nullptr, lounge);
        EXPECT_FALSE(lounge->isVisible());
    }

    // The wait is static and would otherwise stay at 200 ms for later tests in the process.
    void TearDown() override { SessionCommunicator::setReservedWaitForTests(SessionCommunicator::RESERVED_WAIT_MILLIS); }

    std::unique_ptr<ServiceFixture> fixture;
    // Borrowed from the controller; the test must not delete it.
    WaitingLoungeDialog* lounge = nullptr;
};

TEST_F(WaitingLounge, showsTheDescriptionFetchesThePictureOnceAndJoinsWhenTheSessionStarts)
{
    ServiceFixture& service = *fixture;
    Dlv& dlv = controller();
    describe(service, "orvane_blue.png");

    // Both rounds belong in one test: the fixture and its log are new for each test, and the
    // single fetch shows only when the second session uses the same picture address.
    for (const char* key : {"314159265", "271828182"}) {
        SCOPED_TRACE(key);
        service.request(std::string("/session?key=") + key + "&route=yes");
        service.request(std::string("/script?key=") + key + "&name=Alice");
        // This mark is what keeps the viewer waiting; clearing it further down lets him in.
        service.set(std::string("reserved:") + key, "yes");
        dlv.joinSession(key, "", "Bob");
        ASSERT_TRUE(processEventsUntil([&] { return lounge->isVisible(); }))
            << service.log() << connectionLog().constData();
        EXPECT_TRUE(dlv.isAwaitingPresenter());
        // The lounge may be visible before its picture has arrived, so the picture needs a wait of
        // its own.
        ASSERT_TRUE(processEventsUntil([&] { return !lounge->isPicturePending(); })) << service.log();
        EXPECT_EQ(lounge->picture().size(), QSize(600, 294));
        // The centre of the 600 by 294 picture; its colour shows that the image was decoded, not
        // just sized.
        EXPECT_EQ(lounge->picture().toImage().pixel(300, 147), qRgb(0x20, 0x80, 0xC0));
        EXPECT_EQ(lounge->label("m_lblTopicVar")->text(), "<b>Quarterly &lt;review&gt; &amp; plans</b>");
        EXPECT_EQ(lounge->label("m_lblOrganizerVar")->text(), QString::fromUtf8("<b>Zoë Ortiz</b>"));
        EXPECT_EQ(lounge->label("m_lblParticipantVar")->text(), "<b>Bob</b>");
        // 135 minutes are 2 * 60 + 15.
        EXPECT_EQ(lounge->label("m_lblDurationVar")->text(), "<b>2 hours 15 min</b>");
        // The second position counts the hyphen already inserted: 314159265 becomes 314-159265,
        // then 314-159-265.
        QString shownKey = key;
        shownKey.insert(3, '-').insert(7, '-');
        EXPECT_EQ(lounge->label("m_lblSessionIDVar")->text(), "<b>" + shownKey + "</b>");
        EXPECT_TRUE(lounge->callInfoEdit()->toPlainText().contains(shownKey));
        EXPECT_EQ(lounge->height(), 600);
        saveGrab(lounge, std::string("waiting_lounge_") + key);

        // The organizer starts the session: the next re-query joins.
        service.set(std::string("reserved:") + key, "");
        // The session layer is in the session before the controller hears of the join.
        ASSERT_TRUE(processEventsUntil(
            [&] { return dlv.isViewerInSession() && !lounge->isVisible() && !dlv.isAwaitingPresenter(); }, kWaitMs))
            << service.log() << connectionLog().constData();
        EXPECT_TRUE(logHolds("OnViewerJoinSuccess"));
        // The next key may be joined only from the idle state, so the round ends by leaving and
        // waiting for it.
        dlv.leaveSession();
        ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_IDLE && !dlv.isViewerRole(); }, kWaitMs))
            << connectionLog().constData();
    }
    // The log covers both rounds, so a second fetch for the second key would make this 2.
    EXPECT_EQ(countOf(service.log(), "web: GET path=/download/lounge/orvane_blue.png"), 1) << service.log();
}

TEST_F(WaitingLounge, closingItLeavesWithoutAFailureNotice)
{
    ServiceFixture& service = *fixture;
    Dlv& dlv = controller();
    describe(service, "orvane_red.png");
    service.request("/session?key=161803398&route=yes");
    service.set("reserved:161803398", "yes");
    // The notice is remembered before the join, so one raised by the join or by the close would
    // differ from it at the end.
    markNotice();
    const QString before = notice();
    dlv.joinSession("161803398", "", "Bob");
    ASSERT_TRUE(processEventsUntil([&] { return lounge->isVisible(); })) << service.log();
    lounge->close();
    ASSERT_TRUE(processEventsUntil([&] { return dlv.sessionCommunicator().state() == CS_IDLE; }))
        << connectionLog().constData();
    // An idle session alone would also fit a join that failed; the log line tells the cancel
    // apart.
    ASSERT_TRUE(logHolds("OnJoinCancelled")) << connectionLog().constData();
    EXPECT_FALSE(lounge->isVisible());
    EXPECT_FALSE(dlv.isAwaitingPresenter());
    EXPECT_FALSE(dlv.isViewerRole());
    EXPECT_EQ(notice(), before) << notice().toStdString();
}

} // namespace
