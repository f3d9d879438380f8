// The session settings between real clients through the service fixture: this process presents,
// a viewer client runs as its own program on a display of its own, and a scripted participant of
// the fixture listens and speaks out of turn. The presenter's feature switches reach every other
// participant; the viewer applies settings from the presenter only.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ParticipantList.h"
#include "ui/settings/SessionSettingsWidget.h"

#include "base/MD5.h"
#include "tests/harness/ClientRunner.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestDisplay.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include <atomic>
#include <memory>
#include <thread>
#include <sstream>

namespace {

const char KEY[] = "123456789";

std::string upperMd5(const char* text)
{
    return QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper().toStdString();
}

std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string currentSettingsText()
{
    std::unique_ptr<XMLItem> element(controller().sessionSettings().toXml());
    return element->toText(-1, true).c_str();
}

int otherParticipant(int own, int notThis = 0)
{
    ParticipantList* list = ParticipantList::instance();
    for (int i = 0; i < list->count(); ++i)
        if (list->at(i)->id != own && list->at(i)->id != notThis)
            return list->at(i)->id;
    return 0;
}

std::string extendedTo(int sub, int from, int to)
{
    char text[80];
    snprintf(text, sizeof text, "session: extended 0x%02X from %d to %d length", sub, from, to);
    return text;
}

TEST(SessionSettingsExchange, switchesReachEveryOtherParticipantAndTheViewerTrustsOnlyThePresenter)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    TestDisplay bobDisplay;
    ASSERT_TRUE(bobDisplay.start(TestDisplay::Options::ofSize(1024, 768))) << bobDisplay.error();
    ServiceFixture service;
    service.set("session_key", KEY);
    service.set("profile_direction", "0");
    service.set("web_features", "file_transfer=|record=|chat=");
    service.set("account:006100620063", upperMd5("builtin-pw"));
    initAt(service);
    Dlv& dlv = controller();
    dlv.startSessionWithProfile(true);
    ASSERT_TRUE(processEventsUntil([] { return clientApplication().sessionMode() == PRESENTING; }))
        << service.log();
    ASSERT_TRUE(service.waitForLog("session: control 0x4C")) << service.log();
    const int own = dlv.sessionCommunicator().partyId.load();

    Panel* panel = dlv.panel(SESSION_SETTINGS_PANEL);
    ASSERT_NE(nullptr, panel);
    ASSERT_TRUE(panel->isAllowed());
    MainWindow::instance()->togglePanel(panel);
    ASSERT_TRUE(panel->isOpen());
    auto* widget = qobject_cast<SessionSettingsWidget*>(panel->widget());
    ASSERT_NE(nullptr, widget);
    QCheckBox* fileTransfer = widget->featureBox(SessionSettingsWidget::ViewerFileTransfer);
    ASSERT_NE(nullptr, fileTransfer);
    ASSERT_TRUE(fileTransfer->isChecked());
    // Alone in the session: the switch goes into the record and nowhere else.
    fileTransfer->click();
    EXPECT_FALSE(dlv.sessionSettings().viewerFeatures().fileTransfer());
    fileTransfer->click();
    EXPECT_TRUE(dlv.sessionSettings().viewerFeatures().fileTransfer());

    ClientRunner bob;
    ClientRunner::Launch launch;
    launch.binary = ORVANE_PROGRAM;
    launch.environment = bobDisplay.environment("C.UTF-8");
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    launch.configIni = ClientRunner::configFor(
        web + "/ws", {"AddressOfUpdates=" + web, "DefaultAccountUser=abc", "DefaultAccountPassword=builtin-pw",
                      "[APPLICATION_SETTINGS]", "CREATE_CONN_LOG=true", "AUTO_JOIN_SESSION\\TIME=1",
                      std::string("AUTO_JOIN_SESSION\\KEY=") + KEY, "AUTO_JOIN_SESSION\\SCREEN_NAME=Bob"});
    ASSERT_TRUE(bob.start(launch)) << bob.error();
    ASSERT_TRUE(processEventsUntil([] { return ParticipantList::instance()->count() == 2; }, 40000))
        << service.log() << bob.connectionLog();
    const int viewer = otherParticipant(own);
    // The organizer hands the joining viewer the settings as they stand.
    ASSERT_TRUE(service.waitForLog(extendedTo(0x15, own, viewer))) << service.log();
    // Counted whole lines: settings that come before the organizer is known are logged once as
    // held, then once more as taken.
    ASSERT_TRUE(processEventsUntil([&] {
        return countOf(bob.connectionLog(), "onSessionSettingsChanged: sub-type 21 from " + std::to_string(own) + "\n") == 1;
    }, kWaitMs)) << bob.connectionLog();

    const std::string scripted = service.request(std::string("/scripted/join?key=") + KEY + "&name=00530061006D");
    const int sam = std::atoi(scripted.c_str());
    ASSERT_GT(sam, 0) << scripted;
    ASSERT_TRUE(processEventsUntil([] { return ParticipantList::instance()->count() == 3; })) << service.log();
    // Nothing of the toggles made alone reached anybody.
    EXPECT_EQ(0, countOf(service.log(), "session: extended 0x16")) << service.log();
    const int appliedBefore = countOf(bob.connectionLog(), "applyChangedSessionSettings");

    fileTransfer->click();
    const std::string off = currentSettingsText();
    fileTransfer->click();
    const std::string on = currentSettingsText();
    ASSERT_NE(off, on);
    ASSERT_TRUE(processEventsUntil([&] {
        const std::string log = service.log();
        return countOf(log, extendedTo(0x16, own, viewer)) == 2 && countOf(log, extendedTo(0x16, own, sam)) == 2;
    }, kWaitMs)) << service.log();
    const std::string taken = service.request("/scripted/take?party=" + std::to_string(sam) +
                                              "&channel=control&sub=16&form=module&count=2&ms=10000");
    const std::string prefix = "sub=16 sender=" + std::to_string(own) + " to=" + std::to_string(sam) + " payload=";
    EXPECT_EQ(prefix + hexOf(off) + "\n" + prefix + hexOf(on) + "\n", taken);
    ASSERT_TRUE(processEventsUntil([&] {
        return countOf(bob.connectionLog(), "onSessionSettingsChanged: sub-type 22 from " + std::to_string(own) + "\n") == 2 &&
               countOf(bob.connectionLog(), "applyChangedSessionSettings") == appliedBefore + 2;
    }, kWaitMs)) << bob.connectionLog();

    // The fixture's participant is not the presenter: its settings are not taken. The server
    // drops a viewer's 22; a lenient one lets the client's own check see it.
    service.set("lenient_roles", "yes");
    service.request("/scripted/module?party=" + std::to_string(sam) + "&sub=16&to=" + std::to_string(viewer) +
                    "&payload=" + hexOf(off));
    auto droppedFrom = [](const std::string& sender) {
        return "sub-type 22 from " + sender + " dropped: the sender's role does not allow it";
    };
    ASSERT_TRUE(processEventsUntil([&] { return countOf(bob.connectionLog(), droppedFrom(std::to_string(sam))) == 1; }, kWaitMs))
        << bob.connectionLog();

    // Nor are the settings of an id nobody holds, even when the server lets the claim through.
    const std::string raw = service.request(std::string("/raw/join?key=") + KEY + "&password=&name=Mal");
    ASSERT_EQ(0u, raw.find("party=")) << raw;
    const std::string mal = raw.substr(6, raw.find_first_not_of("0123456789", 6) - 6);
    service.set("forge_sender", "yes");
    service.request("/raw/module?party=" + mal + "&sub=16&to=" + std::to_string(viewer) + "&sender=9999&payload=" +
                    hexOf(off));
    ASSERT_TRUE(service.waitForLog("claims sender '9999', forwarded by switch")) << service.log();
    ASSERT_TRUE(processEventsUntil([&] { return countOf(bob.connectionLog(), droppedFrom("9999")) == 1; }))
        << bob.connectionLog();
    EXPECT_EQ(0, countOf(bob.connectionLog(), "onSessionSettingsChanged: sub-type 22 from " + std::to_string(sam)));
    EXPECT_EQ(0, countOf(bob.connectionLog(), "onSessionSettingsChanged: sub-type 22 from 9999"));
    EXPECT_EQ(appliedBefore + 2, countOf(bob.connectionLog(), "applyChangedSessionSettings"));
    saveGrab(widget, "presenter_session_settings");

    ChildProcess::StopReport report = bob.stop(15000);
    EXPECT_FALSE(report.killed) << report.describe() << bob.standardError();
    // Ended, so that the program's end does not wait on a running session.
    dlv.endSession();
    EXPECT_TRUE(service.waitForLog("session: control 0x08 from " + std::to_string(own))) << service.log();
    EXPECT_EQ(NO_SESSION, clientApplication().sessionMode());
    // The screen channel's captures are served by the GUI thread's timer: as the program's exit
    // thread does, stop the workers while the event loop still turns.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        dlv.stopWorkerThreads();
        stopped = true;
    });
    EXPECT_TRUE(processEventsUntil([&] { return stopped.load(); }));
    stopper.join();
}

} // namespace
