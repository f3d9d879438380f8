/*
 * Runs the web-service request thread against the local service fixture and checks which routes it
 * tries, what it sends and who gets the answer. A test queues requests and starts the thread; each
 * finished request comes back as an event in CommHost, and pump dispatches it on the test's thread
 * to the requesters, whose calls are recorded as text. The fixture's log shows the other end: the
 * proxies and sites reached and the request lines received. Faults, accounts and stored
 * configurations are normally set before the start, because the thread works on its own from then
 * on.
 */
#include "config/CommThread.h"
#include "config/ConfigurationManager.h"
#include "config/ConnectionConfigurationList.h"
#include "config/ReservationData.h"
#include "config/SettingsKeys.h"

#include "base/MD5.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestZone.h"
#include "tests/base/WaitUntil.h"
#include "tests/config/CommHost.h"
#include "tests/config/FileChecks.h"
#include "tests/config/PrivateKey.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace SettingsKeys;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class CommThreadTest : public testing::Test, public CommRig {
protected:
    // A type-4 proxy configuration through one of the fixture's proxies.
    ProxyInfo viaProxy(int number)
    {
        return ProxyInfo(4, "127.0.0.1", service.port("proxy" + std::to_string(number)), "", "", "");
    }
    void store3Proxies()
    {
        // A newly added configuration goes to the front of the list, so adding 3, 2, 1 makes the
        // thread try them as 1, 2, 3.
        for (int n = 3; n >= 1; --n) {
            ProxyInfo p = viaProxy(n);
            list.add(&p);
        }
        list.save();
    }

    // "N:main" or "N:mirror" for every request a fixture proxy saw, in order.
    std::vector<std::string> proxyHits()
    {
        std::vector<std::string> hits;
        std::regex line("proxy (\\d): \\w+ http://127\\.0\\.0\\.1:(\\d+)/");
        for (const std::string& l : lines(service.log())) {
            std::smatch m;
            // The port in the requested address tells the two sites apart: the port of "web" is
            // the main site, and any other is taken as the mirror.
            if (std::regex_search(l, m, line))
                hits.push_back(m[1].str() + (std::stoi(m[2].str()) == service.port("web") ? ":main" : ":mirror"));
        }
        return hits;
    }

    std::string connectionsFile() { return readAll(dir.path() + "/connections.ini"); }
};

TEST_F(CommThreadTest, triesEveryStoredConfigurationOnMainThenMirrorBeforeGivingUp)
{
    store3Proxies();
    std::string before = connectionsFile();
    host.mainWindowVisible = false;
    // Each proxy holds its request: the time-out is the socket error.
    thread.setTimeout(1);
    thread.listReservations();
    thread.start();
    EXPECT_EQ(WS_RESULT_NO_CONNECTION, host.pump(thread));
    // The three configurations are tried on the main site in list order. When the last one fails
    // there, the same configuration tries the mirror, and then the list runs once more from its
    // start on the mirror. That makes 3 + 1 + 3 = 7 attempts, matching the seven socket errors
    // counted below.
    EXPECT_EQ((std::vector<std::string>{"1:main", "2:main", "3:main", "3:mirror", "1:mirror", "2:mirror",
                                        "3:mirror"}),
              proxyHits());
    EXPECT_EQ(before, connectionsFile()) << "nothing worked, so nothing is remembered";
    EXPECT_FALSE(thread.isPaused()) << "a hidden main window resumes the queue";
    EXPECT_EQ((std::vector<std::string>{"reservation failed 0 tag 0 result 1"}), host.replies);
    auto logLines = host.takeLog();
    EXPECT_EQ(7, std::count(logLines.begin(), logLines.end(), "CommThread::executeRequest> SocketException"));
}

TEST_F(CommThreadTest, aNameErrorFallsBackAndTheWorkingConfigurationMovesToTheFront)
{
    // Only proxy 2 lets requests through.
    service.set("proxy_pass:2", "yes");
    ProxyInfo working = viaProxy(2), named(4, "proxy.invalid", 3128, "", "", "");
    list.add(&working);
    // Added last and therefore tried first. Names under .invalid are reserved and do not resolve,
    // so this one must fail before the working proxy gets its turn.
    list.add(&named);
    list.save();
    thread.listReservations();
    thread.start();
    ASSERT_EQ(WS_RESULT_SUCCESS, host.pump(thread));
    EXPECT_EQ(std::string("127.0.0.1"), list.at(0)->host.c_str());
    EXPECT_EQ(service.port("proxy2"), list.at(0)->port);
    // Position 0 means that the working configuration is also first in the file, not only in
    // memory.
    EXPECT_EQ(0u, connectionsFile().find("type=4;host=127.0.0.1;port=" + std::to_string(service.port("proxy2")) + ";"));
    EXPECT_EQ((std::vector<std::string>{"2:main", "2:main"}), proxyHits()) << "key request and post, on main";
    auto logLines = host.takeLog();
    // Through a web proxy the name error comes as a proxy error.
    EXPECT_NE(logLines.end(), std::find(logLines.begin(), logLines.end(), "CommThread::executeRequest> ProxyException"))
        << testing::PrintToString(logLines);
    ASSERT_EQ(1u, host.replies.size());
    EXPECT_EQ(0u, host.replies[0].find("reservation 0 tag 0 <xml err_code=\"-1\">")) << host.replies[0];
}

struct SiteCase {
    const char* name;
    const char* mainFault;
    const char* mirrorFault;
    // Points the main address at a host name that does not resolve, so the main site of the
    // fixture sees nothing.
    bool mainNameError;
    int result;
    // Requests logged per site. A successful exchange counts two, the key request and the post;
    // one refused with a fault counts one.
    int mainHits, mirrorHits;
};

class CommThreadSiteTest : public CommThreadTest, public testing::WithParamInterface<SiteCase> {};

TEST_P(CommThreadSiteTest, theMirrorTakesOverOnceForTheSameConfiguration)
{
    const SiteCase& c = GetParam();
    ProxyInfo direct(0, "", 0, "", "", "");
    // With a direct configuration listed, the only thing left to switch is the site.
    list.add(&direct);
    service.set("web_fault:main", c.mainFault);
    service.set("web_fault:mirror", c.mirrorFault);
    if (c.mainNameError)
        store.setTopLevelString(ADDRESS_OF_WEB_DB, "http://service.invalid/ws");
    host.mainWindowVisible = false;
    thread.loadProfiles();
    thread.start();
    EXPECT_EQ(c.result, host.pump(thread));
    std::string log = service.log();
    EXPECT_EQ(c.mainHits, countOf(log, "site=main")) << log;
    EXPECT_EQ(c.mirrorHits, countOf(log, "site=mirror")) << log;
}

// In badThenGood the main site refuses the first request, which is one hit, and the mirror then
// serves key and post, which are two. In badTwice the mirror's refusal ends the request; the main
// site is not asked again.
INSTANTIATE_TEST_SUITE_P(Cases, CommThreadSiteTest,
                         testing::Values(SiteCase{"badTwice", "500", "500", false, WS_RESULT_BAD_RESPONSE, 1, 1},
                                         SiteCase{"badThenGood", "500", "", false, WS_RESULT_SUCCESS, 1, 2},
                                         SiteCase{"nameErrorThenGood", "", "", true, WS_RESULT_SUCCESS, 0, 2},
                                         SiteCase{"nameErrorThenBad", "", "500", true, WS_RESULT_BAD_RESPONSE, 0, 1}),
                         [](const testing::TestParamInfo<SiteCase>& info) { return info.param.name; });

TEST_F(CommThreadTest, aProxyErrorWithNothingLeftTriesDirect)
{
    // The list holds nothing but a proxy whose name cannot be resolved, so the thread has to come
    // up with the direct connection itself.
    ProxyInfo named(4, "proxy.invalid", 3128, "", "", "");
    list.add(&named);
    thread.listReservations();
    thread.start();
    ASSERT_EQ(WS_RESULT_SUCCESS, host.pump(thread));
    auto logLines = host.takeLog();
    EXPECT_NE(logLines.end(), std::find(logLines.begin(), logLines.end(),
                                        "CommThread::executeRequest> No other connect configurations. Try direct connection."));
    EXPECT_EQ(0u, connectionsFile().find("type=0;host=;port=0;")) << "direct worked and comes first";
    // Direct was added to the list; the failed proxy keeps its place behind it.
    EXPECT_EQ(2, list.count());
}

TEST_F(CommThreadTest, changedProxySettingsComeBeforeTheStoredList)
{
    store3Proxies();
    service.set("proxy_pass:2", "yes");
    // Writing these settings marks them as changed; the rig cleared that mark when it was set up.
    // The stored list would begin with proxy 1, so hits on proxy 2 alone show that the changed
    // settings came first.
    store.writeInt(WEB_PROXY_TYPE, 4, LAST_CONFIG_SETTINGS);
    store.writeString(WEB_PROXY_HOST, "127.0.0.1", LAST_CONFIG_SETTINGS);
    store.writeInt(WEB_PROXY_PORT, service.port("proxy2"), LAST_CONFIG_SETTINGS);
    thread.listReservations();
    thread.start();
    ASSERT_EQ(WS_RESULT_SUCCESS, host.pump(thread));
    EXPECT_EQ((std::vector<std::string>{"2:main", "2:main"}), proxyHits());
    // The success wrote the settings again, which raised the flag anew; before that it was taken.
    EXPECT_TRUE(store.takeProxySettingsChanged());
    EXPECT_EQ(service.port("proxy2"), list.at(0)->port);
}

TEST_F(CommThreadTest, firstStartTestsTheConnectionAndRemembersDirect)
{
    thread.listReservations();
    thread.start();
    ASSERT_EQ(WS_RESULT_SUCCESS, host.pump(thread));
    // The list was empty, so this line comes from the connection test: type 0 without a host is
    // the direct connection.
    EXPECT_EQ("type=0;host=;port=0;username=;password=;domain=\r\n", connectionsFile());
    // Stored configurations may hold credentials, so the file must be readable and writable for
    // its owner only.
    EXPECT_EQ(0600u, modeOf(dir.path() + "/connections.ini"));
    ASSERT_FALSE(host.busy().empty());
    EXPECT_EQ("Testing connection...", host.busy()[0]);
}

struct DialogCase {
    const char* name;
    bool visible;
    bool confirm;
    // How many requests for a new reservation the fixture must have received in the end; 1 means
    // that the failed one was sent again.
    int newReservationsAtFixture;
    std::vector<std::string> replies;
};

class CommThreadDialogTest : public CommThreadTest, public testing::WithParamInterface<DialogCase> {};

TEST_P(CommThreadDialogTest, noConnectionIsRetriedOnlyWhenTheUserConfirms)
{
    const DialogCase& c = GetParam();
    host.mainWindowVisible = c.visible;
    host.confirmDialog = c.confirm;
    service.set("web_fault:main", "silent");
    service.set("web_fault:mirror", "silent");
    // A silent site costs the whole time-out on each attempt, so it is kept short.
    thread.setTimeout(1);
    auto reservation = QSharedPointer<ReservationData>::create();
    reservation->start = QDateTime(QDate(2027, 1, 2), QTime(9, 5));
    thread.newReservation(reservation);
    thread.loadProfiles();
    thread.start();
    // Runs after the failure has been posted but before it is dispatched. From here on the service
    // answers, so whatever is sent again or was still queued can succeed.
    host.beforeDispatch = [this] {
        service.set("web_fault:main", "");
        service.set("web_fault:mirror", "");
    };
    ASSERT_EQ(WS_RESULT_NO_CONNECTION, host.pump(thread)) << "the connection test finds nothing";
    EXPECT_FALSE(thread.isPaused());
    // Whatever is still queued is performed and answered now: the answers the case expects (on a
    // loaded machine each may take longer than the short wait below), then nothing more.
    while (host.replies.size() < c.replies.size() && host.pump(thread) != -99) {
    }
    // pump returns -99 when nothing arrives in time; the short wait shows that no further reply is
    // on its way.
    while (host.pump(thread, 1500) != -99) {
    }
    EXPECT_EQ(0, thread.queuedCount());
    std::string log = service.log();
    EXPECT_EQ(c.newReservationsAtFixture, countOf(log, "rcmd=\"new\"")) << log;
    std::string tag = CommHost::tagOf(reservation);
    std::vector<std::string> got;
    for (std::string r : host.replies) {
        // The tag is the record's address and differs from run to run, so it becomes R. The
        // reply's XML is cut off at " <", as only kind and order matter here.
        if (r.find(tag) != std::string::npos)
            r.replace(r.find(tag), tag.size(), "R");
        got.push_back(r.substr(0, r.find(" <")));
    }
    EXPECT_EQ(c.replies, got);
    // The dialog appears once for a visible window and not at all for a hidden one, although more
    // requests may follow.
    EXPECT_EQ(c.visible ? 1 : 0, std::count(host.calls.begin(), host.calls.end(), "connection failure dialog"));
    // A dismissed dialog drops the waiting profile request, and answers it as failed.
    EXPECT_EQ(c.visible && !c.confirm ? 1 : 0, std::count(host.calls.begin(), host.calls.end(), "closeAllPanels"));
}

// After a confirmation the failed reservation is queued again behind the waiting profile request:
// the failure is reported, the profiles are answered and then the reservation succeeds. Dismissing
// sends nothing more. A hidden window has nobody to ask, so the reservation is not repeated, but
// the profile request still goes out.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommThreadDialogTest,
    testing::Values(
        DialogCase{"confirmed", true, true, 1,
                   {"reservation failed 1 tag R result 1", "enable start and join", "reservation 1 tag R"}},
        DialogCase{"dismissed", true, false, 0, {"reservation failed 1 tag R result 1"}},
        DialogCase{"hidden", false, false, 0, {"reservation failed 1 tag R result 1", "enable start and join"}}),
    [](const testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

TEST_F(CommThreadTest, aSilentServiceEndsInAFailureAndShutdownReturns)
{
    ProxyInfo direct(0, "", 0, "", "", "");
    list.add(&direct);
    list.save();
    std::string before = connectionsFile();
    service.set("web_fault:main", "silent");
    service.set("web_fault:mirror", "silent");
    thread.setTimeout(1);
    host.mainWindowVisible = false;
    thread.listReservations();
    thread.listReservations();
    thread.start();
    // Only the arrival of the event is awaited, without dispatching it, because the state between
    // the two is what the next checks are about.
    waitUntil([&] { return host.pendingEvents() != 0; }, 20000);
    ASSERT_EQ(1u, host.pendingEvents());
    EXPECT_TRUE(thread.isPaused()) << "the second request waits for the GUI side";
    EXPECT_EQ(1, thread.queuedCount());
    // The queue is still paused with a request in it, and stop must return all the same.
    thread.stop(true);
    // The event was posted before the stop and still lies in the host's queue, so it can be
    // dispatched after the thread has ended.
    EXPECT_EQ(WS_RESULT_NO_CONNECTION, host.pump(thread));
    EXPECT_EQ(before, connectionsFile());
}

TEST_F(CommThreadTest, aRequestMetAtExitIsFreedUnanswered)
{
    ProxyInfo direct(0, "", 0, "", "", "");
    list.add(&direct);
    // Set before the start, so that the thread meets both requests when the program is already
    // exiting.
    host.exiting = true;
    thread.listReservations();
    thread.loadProfiles();
    thread.start();
    waitUntil([&] { return thread.queuedCount() == 0; }, 4000);
    EXPECT_EQ(0, thread.queuedCount());
    // The queue is empty, yet no event came: the requests were dropped without a result for the
    // GUI side.
    EXPECT_EQ(-99, host.pump(thread, 200));
    EXPECT_EQ(std::string::npos, service.log().find("site=")) << "nothing was sent";
}

// The compact request lines the fixture decrypted, in arrival order.
std::vector<std::string> requestLines(const std::string& log)
{
    std::vector<std::string> out;
    for (const std::string& l : lines(log))
        if (l.rfind("web: xml=", 0) == 0)
            out.push_back(l.substr(9));
    // The prefix "web: xml=" is nine characters long.
    return out;
}

// The attribute names of a compact line, in order.
std::string childNames(const std::string& line)
{
    std::string names;
    std::regex attribute(" (\\w+)=\"");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), attribute); it != std::sregex_iterator(); ++it)
        names += (names.empty() ? "" : ",") + (*it)[1].str();
    return names;
}

std::string attribute(const std::string& line, const std::string& name)
{
    std::smatch m;
    std::regex pattern(" " + name + "=\"([^\"]*)\"");
    return std::regex_search(line, m, pattern) ? m[1].str() : "<none>";
}

TEST_F(CommThreadTest, reservationRequestsCarryTheirChildrenInOrderAndUtcTimes)
{
    // start_time is the wall-clock time minus the offset: 09:05 at offset 2 is sent as 07:05, at
    // -5 as 14:05, and 01:30 on 31 October at offset 2 falls on 23:30 of the day before. The local
    // time is sent unchanged, followed by the offset in three characters, "002" or "-05", or by
    // nothing but "UTC" for zero.
    struct Case {
        QDate day;
        QTime start;
        int offset;
        const char* startTime;
        const char* localTime;
    } cases[] = {
        {QDate(2027, 1, 2), QTime(9, 5), 2, "20270102070500", "20270102090500 (UTC002)"},
        {QDate(2027, 1, 2), QTime(9, 5), -5, "20270102140500", "20270102090500 (UTC-05)"},
        {QDate(2027, 1, 2), QTime(15, 30), 0, "20270102153000", "20270102153000 (UTC)"},
        // Berlin, the computer's zone here, skips 02:00 to 03:00 on 2027-03-28 and repeats
        // 02:00 to 03:00 on 2027-10-31: starts before, inside and after, within the offset.
        {QDate(2027, 3, 28), QTime(1, 30), 1, "20270328003000", "20270328013000 (UTC001)"},
        {QDate(2027, 3, 28), QTime(2, 30), 1, "20270328013000", "20270328023000 (UTC001)"},
        {QDate(2027, 3, 28), QTime(3, 30), 2, "20270328013000", "20270328033000 (UTC002)"},
        {QDate(2027, 10, 31), QTime(1, 30), 2, "20271030233000", "20271031013000 (UTC002)"},
        {QDate(2027, 10, 31), QTime(2, 30), 1, "20271031013000", "20271031023000 (UTC001)"},
        {QDate(2027, 10, 31), QTime(3, 30), 2, "20271031013000", "20271031033000 (UTC002)"},
    };
    const size_t n = std::size(cases);
    // The computer's zone plays no part, not even near its daylight-saving changes.
    TestZone zone("Europe/Berlin");
    std::vector<QSharedPointer<ReservationData>> records;
    for (size_t i = 0; i < n; ++i) {
        records.push_back(QSharedPointer<ReservationData>::create());
        ReservationData& r = *records.back();
        r.key = "key" + QString::number(i);
        r.pass = "pw";
        // wallClock keeps day and time as given. A plain local QDateTime would not do for 02:30 on
        // 28 March, an hour that does not exist in Berlin.
        r.start = ReservationData::wallClock(cases[i].day, cases[i].start);
        r.utcOffset = cases[i].offset;
        r.topic = QString::fromUtf8("T\xc3\xbcr");
        r.organizer = "O";
        r.duration = 45;
        r.recurrence = 2;
        r.profile = 7;
        r.include_call_info = true;
        r.remind_me = true;
        r.remind_email = "a@b.example";
        // Record 1 goes out as an update and the others as new, so the same expected children and
        // times cover both commands.
        i == 1 ? thread.updateReservation(records.back()) : thread.newReservation(records.back());
    }
    // Record 0 is queued a second time. Requests are sent in the order they were queued, so the
    // delete is line n and the list is line n + 1.
    thread.deleteReservation(records[0]);
    thread.listReservations();
    // The service masks session passwords in its log unless asked to keep them.
    service.set("log_passwords", "yes");
    thread.start();
    for (size_t i = 0; i < n + 2; ++i)
        ASSERT_EQ(WS_RESULT_SUCCESS, host.pump(thread));
    auto sent = requestLines(service.log());
    ASSERT_EQ(n + 2, sent.size());
    const std::string full = "cmd,rcmd,uid,session_key,session_password,start_time,start_local_time,topic,organizer,"
                             "duration,recurrence,profile,include_call_info,use_external_call_info,call_info,"
                             "remind_me,remind_email";
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(sent[i]);
        EXPECT_EQ(full, childNames(sent[i]));
        EXPECT_EQ(i == 1 ? "update" : "new", attribute(sent[i], "rcmd"));
        EXPECT_EQ(cases[i].startTime, attribute(sent[i], "start_time"));
        EXPECT_EQ(cases[i].localTime, attribute(sent[i], "start_local_time"));
        // Texts travel as four hex digits per UTF-16 unit: T, ü and r are 0054, 00FC and 0072. The
        // key is sent as it is.
        EXPECT_EQ("005400FC0072", attribute(sent[i], "topic"));
        EXPECT_EQ("key" + std::to_string(i), attribute(sent[i], "session_key"));
        EXPECT_EQ("00700077", attribute(sent[i], "session_password"));
        EXPECT_EQ("0061006C006900630065", attribute(sent[i], "uid"));
        EXPECT_EQ("1", attribute(sent[i], "include_call_info"));
        EXPECT_EQ("0", attribute(sent[i], "use_external_call_info"));
    }
    EXPECT_EQ("cmd,rcmd,uid,session_key", childNames(sent[n]));
    EXPECT_EQ("delete", attribute(sent[n], "rcmd"));
    EXPECT_EQ("cmd,rcmd,uid", childNames(sent[n + 1]));
    EXPECT_EQ("list", attribute(sent[n + 1], "rcmd"));
    // The tag handed back is the record; the service gives the new reservation a 9-digit key.
    EXPECT_TRUE(std::regex_search(host.replies[0], std::regex("^reservation 1 tag " + CommHost::tagOf(records[0]) +
                                                              " <xml err_code=\"-1\"><session key=\"[1-9][0-9]{8}\"/>")))
        << host.replies[0];
}

TEST_F(CommThreadTest, profileRequestsPutTheProfileFirstAndUseTheDefaultAccount)
{
    store.setTopLevelString(DEFAULT_ACCOUNT_USER, "abc");
    store.setTopLevelString(DEFAULT_ACCOUNT_PASSWORD, "builtin-pw");
    // The fixture knows accounts by the hex form of the user name and the upper-case digest of the
    // password; this entry is the user "abc".
    service.set("account:006100620063", upperMd5("builtin-pw"));
    host.builtInAccount = true;
    store.addProfile("Mine", false);
    store.profileAt(0)->setId(5);
    thread.saveProfile(5);
    // No profile has this id, so four calls lead to only three requests.
    thread.saveProfile(99);
    thread.deleteProfile(5);
    thread.loadProfiles();
    thread.start();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(WS_RESULT_SUCCESS, host.pump(thread));
    EXPECT_EQ(-99, host.pump(thread, 300)) << "an unknown profile id queues nothing";
    auto sent = requestLines(service.log());
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("name,standard,options,cmd,pcmd,uid,id", childNames(sent[0]));
    EXPECT_EQ("save", attribute(sent[0], "pcmd"));
    EXPECT_EQ("5", attribute(sent[0], "id"));
    EXPECT_EQ("cmd,pcmd,uid,id", childNames(sent[1]));
    EXPECT_EQ("cmd,pcmd,uid", childNames(sent[2]));
    // Only the list request names the default account; the transport uses it for all three.
    EXPECT_EQ("0061006C006900630065", attribute(sent[0], "uid"));
    EXPECT_EQ("0061006C006900630065", attribute(sent[1], "uid"));
    EXPECT_EQ("006100620063", attribute(sent[2], "uid"));
    // One key request for each of the three, all under the default account, whatever uid the
    // request itself carries.
    EXPECT_EQ(3, countOf(service.log(), "web: key uid=006100620063 bytes=32"));
    EXPECT_TRUE(store.profilesLoaded());
    EXPECT_EQ(3, std::count(host.replies.begin(), host.replies.end(), "enable start and join"));
    for (const std::string& line : host.takeLog()) {
        EXPECT_EQ(std::string::npos, line.find("builtin-pw")) << line;
        // The digest must stay out of the log just as the password does.
        EXPECT_EQ(std::string::npos, line.find(upperMd5("builtin-pw"))) << line;
    }
}

// The requester that queued a record may drop it at once (a list emptied meanwhile): the request
// keeps it for every requester of the reply and lets it go once the reply has been handed out.
TEST_F(CommThreadTest, aRequestKeepsItsRecordUntilItsReplyIsHandedOut)
{
    host.mainWindowVisible = false;
    // Weak pointers see whether a record is alive without keeping it alive.
    QWeakPointer<ReservationData> watched[2];
    for (int i = 0; i < 2; ++i) {
        auto record = QSharedPointer<ReservationData>::create();
        record->key = "12345678" + QString::number(i);
        record->start = QDateTime(QDate(2027, 1, 2), QTime(10, 0));
        i == 0 ? thread.deleteReservation(record) : thread.updateReservation(record);
        // The only strong reference of the test ends with this pass of the loop; after it the
        // queued request alone holds the record.
        watched[i] = record;
    }
    std::vector<QString> seen;
    host.onReservation = [&](const QSharedPointer<ReservationData>& record) {
        // The record must still be there while the reply is handed out, and the check after pump
        // shows that it is gone right afterwards.
        ASSERT_TRUE(record);
        seen.push_back(record->key);
    };
    thread.start();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(watched[i].toStrongRef()) << i;
        ASSERT_EQ(WS_RESULT_SUCCESS, host.pump(thread));
        EXPECT_FALSE(watched[i].toStrongRef()) << i;
    }
    EXPECT_EQ((std::vector<QString>{"123456780", "123456781"}), seen);
}

TEST_F(CommThreadTest, repliesReachTheirRequestersWithTheirCodes)
{
    host.mainWindowVisible = false;
    // The service answers the update with an error code. That is still a reply, so it goes to
    // onReservationReply and not to the failure call.
    service.set("web_code:update", "4");
    auto r = QSharedPointer<ReservationData>::create();
    r->start = QDateTime(QDate(2027, 1, 2), QTime(10, 0));
    thread.updateReservation(r);
    std::string tag = CommHost::tagOf(r);
    thread.downloadFile((base("web") + "/download/png").c_str(), 1);
    // An empty file is a successful download of 0 bytes, whereas the short one ends in the failure
    // call.
    thread.downloadFile((base("web") + "/download/empty").c_str(), 2);
    thread.downloadFile((base("web") + "/download/short").c_str(), 0);
    RegistrationData form{"0041", "0042", "0061004000620063", "0070", "de"};
    thread.registerAccount(form);
    thread.checkForUpdates();
    thread.start();
    // One update, three downloads, one registration and one update check make six. Any result will
    // do here except -99, because one of the downloads is meant to fail.
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(-99, host.pump(thread));
    // Changed only after the first six are answered, since those must still see the ordinary
    // replies. The thread is running and takes the next two requests as they are queued.
    service.set("web_no_err_code", "yes");
    service.set("web_register", "2");
    thread.listReservations();
    thread.registerAccount(form);
    for (int i = 0; i < 2; ++i)
        ASSERT_NE(-99, host.pump(thread));
    std::vector<std::string> expected = {
        "reservation 2 tag " + tag + " <xml err_code=\"4\"/>",
        "download 1 bytes 69",
        "download 2 bytes 0",
        "download failed 0 bytes 0",
        "registration <xml status=\"1\" password=\"0070006100730073\"/>",
        "manifest <xml mandatory=\"0\" version=\"4.6\" url=\"http://127.0.0.1/x.run\" web=\"http://127.0.0.1/\" "
        "local_file=\"x.run\"/>",
        "reservation 0 tag 0 <xml><list><reservation active=\"1\" key=\"123456789\" pass=\"00700077\" "
        "start_local_time=\"20270102130500 (UTC002)\" topic=\"00540031\" organizer=\"004F\" duration=\"45\" "
        "recurrence=\"0\" profile=\"7\" include_call_info=\"0\" use_external_call_info=\"0\" call_info=\"\" "
        "remind_me=\"1\" remind_email=\"a@b.example\"/></list></xml>",
        "registration <xml status=\"2\"/>",
    };
    // The whole list is compared, so each reply must reach its own requester once and in the order
    // of the requests.
    EXPECT_EQ(expected, host.replies);
    // The downloaded bytes begin with the PNG signature, so they were kept as binary and not
    // converted as text.
    EXPECT_EQ(0, host.downloads[1].compare(0, 4, "\x89PNG"));
    std::string log = service.log();
    EXPECT_NE(std::string::npos,
              log.find("web: register ct=register firstname=0041 lastname=0042 email=0061004000620063 language=de "
                       "client=true password_length=4 order=ct,firstname,lastname,email,password,language,client"))
        << log;
    // The registration request carries the password, so its address must not show up in the
    // thread's log.
    for (const std::string& line : host.takeLog())
        EXPECT_EQ(std::string::npos, line.find("register_with_client")) << line;
}

// The plain URL client cannot speak TLS: an https registration address must not turn into the
// password in clear on port 80, so nothing goes out and the dialog hears of a failure.
TEST_F(CommThreadTest, registrationToAnAddressThatIsNotPlainHttpSendsNothing)
{
    // Dropping the four characters of "http" leaves the rest of the fixture's address to be joined
    // to "https".
    store.setTopLevelString(ADDRESS_OF_REGISTRATION, QString::fromStdString("https" + base("web").substr(4)));
    thread.registerAccount(RegistrationData{"0041", "0042", "0061004000620063", "0070", "de"});
    thread.start();
    ASSERT_EQ(WS_RESULT_OTHER_ERROR, host.pump(thread));
    EXPECT_EQ(std::vector<std::string>{"registration failed"}, host.replies);
    // The fixture saw no registration at all, so the request was turned down before anything was
    // sent.
    EXPECT_EQ(std::string::npos, service.log().find("register")) << service.log();
    for (const std::string& line : host.takeLog())
        EXPECT_EQ(std::string::npos, line.find("password=")) << line;
}

TEST(ReservationData, readsTheReplyReservation)
{
    XMLItem item;
    // The key is plain text, while pass and topic are in hex: 0070 0077 reads as "pw".
    ASSERT_TRUE(item.parse("<reservation active=\"1\" key=\"123\" pass=\"00700077\" "
                           "start_local_time=\"20270102130500 (UTC-05)\" topic=\"005400FC\" duration=\"45\" "
                           "recurrence=\"2\" profile=\"7\" remind_me=\"1\" remind_email=\"a@b.example\"/>"));
    ReservationData r;
    r.fromXml(item);
    EXPECT_TRUE(r.active);
    EXPECT_EQ(QString("123"), r.key);
    EXPECT_EQ(QString("pw"), r.pass);
    // The start stays at the wall-clock time 13:05; the offset of -5 is kept beside it and not
    // applied to it.
    EXPECT_EQ(QDateTime(QDate(2027, 1, 2), QTime(13, 5)), r.start);
    EXPECT_EQ(-5, r.utcOffset);
    EXPECT_EQ(QString::fromUtf8("T\xc3\xbc"), r.topic);
    EXPECT_EQ(45, r.duration);
    EXPECT_EQ(2, r.recurrence);
    EXPECT_EQ(7, r.profile);
    // Start and offset together give back exactly the text they were read from.
    EXPECT_STREQ("20270102130500 (UTC-05)", r.timeZoneText().c_str());
}

} // namespace
