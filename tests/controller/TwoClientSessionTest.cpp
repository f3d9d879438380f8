// Two real clients on two displays through the service fixture: the presenter creates the
// automatic session with the pattern program on screen, the viewer joins it (automatically or
// through his launch name), and the presenter's screen reaches the viewer's window.
#include "tests/harness/ClientRunner.h"
#include "tests/base/TestDeadline.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"

#include "base/MD5.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <set>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

const int ALICE_WIDTH = 800, ALICE_HEIGHT = 600;

std::string upperMd5(const char* text)
{
    return QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper().toStdString();
}

std::string configOf(const std::string& web, const std::vector<std::string>& lines)
{
    std::vector<std::string> all = {"AddressOfUpdates=" + web, "DefaultAccountUser=abc",
                                    "DefaultAccountPassword=builtin-pw", "[APPLICATION_SETTINGS]",
                                    "CREATE_CONN_LOG=true"};
    all.insert(all.end(), lines.begin(), lines.end());
    return ClientRunner::configFor(web + "/ws", all);
}

// The built-in account, session 123456789 with the viewing direction given; the web address.
std::string prepareService(ServiceFixture& service, int direction)
{
    service.set("account:006100620063", upperMd5("builtin-pw"));
    service.set("session_key", "123456789");
    service.set("profile_direction", std::to_string(direction));
    service.set("web_manifest", "4.5");
    return "http://127.0.0.1:" + std::to_string(service.port("web"));
}

// Alice's client on her display, creating the automatic session; launch keeps the program.
testing::AssertionResult startCreator(ClientRunner& alice, ClientRunner::Launch& launch, TestDisplay& display,
                                      ServiceFixture& service, const std::string& web)
{
    launch.binary = ORVANE_PROGRAM;
    launch.environment = display.environment("C.UTF-8");
    launch.configIni = configOf(web, {"AUTO_CREATE_SESSION\\TIME=1", "[ACCOUNT_INFORMATION]", "display_name=Alice"});
    if (!alice.start(launch))
        return testing::AssertionFailure() << alice.error();
    if (!service.waitForLog("web: CREATE_SESSION session_key=123456789"))
        return testing::AssertionFailure() << service.log() << alice.connectionLog();
    return testing::AssertionSuccess();
}

// The pattern program over the display's top left 800 x 600, once its window is there; it writes
// the keys and buttons it gets to events.
testing::AssertionResult startPattern(ChildProcess& pattern, TestDisplay& display, XSession& x,
                                      const std::string& events = "/dev/null")
{
    ChildProcess::Options options;
    options.environment = display.environment("C.UTF-8");
    if (!pattern.start({PATTERN_PROGRAM, "--window-title", "pattern", "--place", "0,0,800,600", "--events", events},
                       options))
        return testing::AssertionFailure() << pattern.error();
    if (x.findWindow("pattern") == 0)
        return testing::AssertionFailure() << "no pattern window";
    return testing::AssertionSuccess();
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t countFrom(const std::string& text, const std::string& part, size_t from)
{
    size_t count = 0;
    for (size_t at = text.find(part, from); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The fixture's payload log of a module text: UTF-16 little-endian with its closing zero, in hex.
std::string moduleTextPayload(const std::string& text)
{
    std::string out;
    for (unsigned char c : text + std::string(1, '\0')) {
        char unit[5];
        snprintf(unit, sizeof unit, "%02x00", c);
        out += unit;
    }
    return out;
}

// The fixture's payload log of a clipboard text: its hex-Unicode form, as bytes in hex.
std::string clipboardPayload(const std::string& text)
{
    std::string hexUnicode, out;
    for (unsigned char c : text) {
        char unit[5];
        snprintf(unit, sizeof unit, "%04X", c);
        hexUnicode += unit;
    }
    for (unsigned char c : hexUnicode) {
        char byte[3];
        snprintf(byte, sizeof byte, "%02x", c);
        out += byte;
    }
    return out;
}

template <class Condition>
bool pollUntil(Condition condition, int ms)
{
    auto deadline = deadlineIn(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

QRgb greyOf(QRgb p)
{
    const int level = (qRed(p) + qGreen(p) + qBlue(p)) / 48;
    return 0xff000000u | (uint32_t)(level * 0x111111);
}

struct Comparison {
    QPoint offset{-1, -1};  // where Alice's screen starts in the viewer's picture
    int exactBoxes = 0;     // 16 x 16 boxes of at most 16 colours: sent without loss
    int unequalExact = -1;  // their pixels that differ
    int lossyMax = -1;      // largest channel difference in the other boxes (JPEG-coded)
    double lossyMean = -1;
};

// Alice's screen against the viewer window's picture, expected as is or in grey levels. The
// presenter codes a 16 x 16 box of up to 16 colours without loss and any other box as JPEG.
Comparison compare(const QImage& alice, const QImage& viewer, bool grey, const QRect& pointerBox)
{
    Comparison out;
    auto expected = [&](int x, int y) { return grey ? greyOf(alice.pixel(x, y)) : alice.pixel(x, y) | 0xff000000u; };
    const QPoint probes[] = {{0, 0}, {ALICE_WIDTH / 4, 10}, {10, ALICE_HEIGHT / 2 - 1}, {ALICE_WIDTH - 1, 0}};
    for (int y = 0; y + ALICE_HEIGHT <= viewer.height() && out.offset.x() < 0; ++y)
        for (int x = 0; x + ALICE_WIDTH <= viewer.width(); ++x) {
            bool all = true;
            for (const QPoint& p : probes)
                all = all && (viewer.pixel(x + p.x(), y + p.y()) | 0xff000000u) == expected(p.x(), p.y());
            if (all) {
                out.offset = QPoint(x, y);
                break;
            }
        }
    if (out.offset.x() < 0)
        return out;
    out.unequalExact = 0;
    out.lossyMax = 0;
    double sum = 0;
    int count = 0;
    for (int top = 0; top < ALICE_HEIGHT; top += 16)
        for (int left = 0; left < ALICE_WIDTH; left += 16) {
            const QRect box = QRect(left, top, 16, 16) & QRect(0, 0, ALICE_WIDTH, ALICE_HEIGHT);
            if (box.intersects(pointerBox))
                continue;
            std::set<QRgb> colours;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    colours.insert(expected(x, y));
            const bool exact = colours.size() <= 16;
            out.exactBoxes += exact;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QRgb want = expected(x, y);
                    const QRgb got = viewer.pixel(out.offset.x() + x, out.offset.y() + y) | 0xff000000u;
                    if (exact) {
                        out.unequalExact += want != got;
                        continue;
                    }
                    const int d = std::max({std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                                            std::abs(qBlue(want) - qBlue(got))});
                    out.lossyMax = std::max(out.lossyMax, d);
                    sum += d;
                    ++count;
                }
        }
    out.lossyMean = count ? sum / count : 0;
    return out;
}

struct TwoClientCase {
    const char* name;
    bool launchName;  // Bob joins through his program's file name instead of AUTO_JOIN_SESSION
    int quality;
};

void PrintTo(const TwoClientCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwoClientSession : public testing::TestWithParam<TwoClientCase> {};

TEST_P(TwoClientSession, presenterCreatesViewerJoinsAndSeesTheScreenOneToOne)
{
    const TwoClientCase& c = GetParam();
    TestDisplay aliceDisplay, bobDisplay;
    ASSERT_TRUE(aliceDisplay.start(TestDisplay::Options::ofSize(ALICE_WIDTH, ALICE_HEIGHT))) << aliceDisplay.error();
    ASSERT_TRUE(bobDisplay.start(TestDisplay::Options::ofSize(1600, 1200))) << bobDisplay.error();
    ServiceFixture service;
    service.set("profile_quality", std::to_string(c.quality));
    const std::string web = prepareService(service, 0);

    ChildProcess pattern;
    XSession aliceX, bobX;
    ASSERT_TRUE(aliceX.open(aliceDisplay.name()));
    ASSERT_TRUE(bobX.open(bobDisplay.name()));
    ASSERT_TRUE(startPattern(pattern, aliceDisplay, aliceX));
    // The pointer rests in a corner of the text strip, and that corner is left out.
    aliceX.moveTo(2, ALICE_HEIGHT - 3);
    const QRect pointerBox(0, ALICE_HEIGHT - 40, 40, 40);

    ClientRunner alice, bob;
    ClientRunner::Launch launch;
    ASSERT_TRUE(startCreator(alice, launch, aliceDisplay, service, web));

    TemporaryDirectory programs;
    launch.environment = bobDisplay.environment("C.UTF-8");
    if (c.launchName) {
        // Hex-Unicode "Bob" after the key.
        launch.binary = programs.path() + "/Orvane_123456789_-00426F62";
        std::filesystem::copy_file(ORVANE_PROGRAM, launch.binary);
        std::filesystem::permissions(launch.binary, std::filesystem::perms::owner_all);
        launch.configIni = configOf(web, {});
    } else {
        launch.configIni = configOf(web, {"AUTO_JOIN_SESSION\\TIME=1", "AUTO_JOIN_SESSION\\KEY=123456789",
                                          "AUTO_JOIN_SESSION\\SCREEN_NAME=Bob"});
    }
    ASSERT_TRUE(bob.start(launch)) << bob.error();
    ASSERT_TRUE(service.waitForLog("web: JOIN_SESSION session_key=123456789"))
        << service.log() << bob.connectionLog();
    // Bob's handshake names him (hex-Unicode "Bob"), after Alice's create.
    ASSERT_TRUE(service.waitForLog("screen_name=0042006F0062")) << service.log();
    const std::string log = service.log();
    EXPECT_LT(log.find("web: CREATE_SESSION"), log.find("web: JOIN_SESSION")) << log;

    // The title names the presenter, from Bob's participant list, and the session.
    const Window viewer =
        bobX.findWindowWhere([&](const std::string& name) { return name == "Orvane - Alice / 123-456-789"; });
    ASSERT_NE(0u, viewer) << bob.connectionLog() << bob.standardError();
    const QRect frame = bobX.geometry(viewer);
    // Alice's screen fits Bob's: shown one to one, so a match is found within the window. The
    // lossy boxes may still be on their way when the exact ones match: the poll waits for all.
    // The flat blocks at least are boxes of one colour; with 16 grey levels every box is one
    // of few colours.
    const int boxes = (ALICE_WIDTH / 16) * ((ALICE_HEIGHT + 15) / 16);
    const int leastExactBoxes = c.quality == 0 ? boxes * 9 / 10 : boxes * 4 / 10;
    Comparison result;
    QImage aliceScreen, bobWindow;
    const bool matched = pollUntil(
        [&] {
            aliceScreen = aliceX.grab(QRect(0, 0, ALICE_WIDTH, ALICE_HEIGHT));
            bobWindow = bobX.grab(frame);
            result = compare(aliceScreen, bobWindow, c.quality == 0, pointerBox);
            return result.offset.x() >= 0 && result.unequalExact == 0 && result.exactBoxes > leastExactBoxes &&
                   result.lossyMean <= 6.0 && result.lossyMax <= 64;
        },
        30000);
    const std::string folder = TestEnvironment::artefactFolder();
    aliceScreen.save(QString::fromStdString(folder + "/two_clients_" + c.name + "_alice.png"));
    bobX.grab(QRect(0, 0, 1600, 1200)).save(QString::fromStdString(folder + "/two_clients_" + c.name + "_bob.png"));
    EXPECT_TRUE(matched) << "offset " << result.offset.x() << "," << result.offset.y() << " unequal "
                         << result.unequalExact << " in " << frame.width() << "x" << frame.height() << "; " << folder;
    EXPECT_GT(result.exactBoxes, leastExactBoxes);
    EXPECT_LE(result.lossyMean, 6.0);
    EXPECT_LE(result.lossyMax, 64);

    for (ClientRunner* runner : {&bob, &alice}) {
        ChildProcess::StopReport report = runner->stop(15000);
        EXPECT_FALSE(report.killed) << report.describe() << runner->standardError();
    }
    pattern.stop(5000);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoClientSession,
                         testing::Values(TwoClientCase{"autoJoinFullColour", false, 4},
                                         TwoClientCase{"launchNameFullColour", true, 4},
                                         TwoClientCase{"autoJoinGrey", false, 0}),
                         [](const testing::TestParamInfo<TwoClientCase>& info) { return std::string(info.param.name); });

// The organizer creates the session with the newcomer as presenter and control for herself: Bob's
// client asks him, and his answer by key either hands him the role, with control for Alice, or
// tells Alice that he refused. With control Alice's pointer, clicks, keys and clipboard reach
// Bob's desktop until he takes control back with Ctrl+F12.
struct SwitchCase {
    const char* name;
    const char* answerKey;
};

void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class TwoClientSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(TwoClientSwitch, theNewcomerIsAskedToPresentWithControlForTheOrganizer)
{
    const SwitchCase& c = GetParam();
    const bool accept = std::string(c.answerKey) == "Return";
    TestDisplay aliceDisplay, bobDisplay;
    ASSERT_TRUE(aliceDisplay.start(TestDisplay::Options::ofSize(1600, 1200))) << aliceDisplay.error();
    ASSERT_TRUE(bobDisplay.start(TestDisplay::Options::ofSize(800, 600))) << bobDisplay.error();
    ServiceFixture service;
    // Full colour: Bob presents at the level Alice's session settings give him.
    service.set("profile_quality", "4");
    const std::string web = prepareService(service, 2);

    ChildProcess pattern;
    XSession aliceX, bobX;
    ASSERT_TRUE(aliceX.open(aliceDisplay.name()));
    ASSERT_TRUE(bobX.open(bobDisplay.name()));
    TemporaryDirectory files;
    const std::string events = files.path() + "/pattern_events";
    ASSERT_TRUE(startPattern(pattern, bobDisplay, bobX, events));

    ClientRunner alice, bob;
    ClientRunner::Launch launch;
    ASSERT_TRUE(startCreator(alice, launch, aliceDisplay, service, web));
    launch.environment = bobDisplay.environment("C.UTF-8");
    launch.configIni = configOf(web, {"AUTO_JOIN_SESSION\\TIME=1", "AUTO_JOIN_SESSION\\KEY=123456789",
                                      "AUTO_JOIN_SESSION\\SCREEN_NAME=Bob"});
    ASSERT_TRUE(bob.start(launch)) << bob.error();

    ASSERT_TRUE(service.waitForLog("session: extended 0xE2 from ")) << service.log() << alice.connectionLog();
    const std::string folder = TestEnvironment::artefactFolder();
    const Window question = bobX.findWindow("Switch Presenter Request");
    ASSERT_NE(0ul, question) << bob.connectionLog();
    const QRect box = bobX.geometry(question);
    EXPECT_EQ(QSize(295, 200), box.size());
    bobX.grab(QRect(0, 0, 800, 600)).save(QString::fromStdString(folder + "/switch_" + c.name + "_bob_asked.png"));
    // Keys go to the window under the pointer without a window manager; Yes has the focus.
    bobX.moveTo(box.center().x(), box.center().y());
    bobX.key(c.answerKey);

    const std::string answer = accept ? "session: control 0x4D from " : "session: extended 0xE5 from ";
    ASSERT_TRUE(service.waitForLog(answer)) << service.log() << bob.connectionLog() << alice.connectionLog();
    const std::string log = service.log();
    const size_t asked = log.find("session: extended 0xE2 from ");
    std::istringstream ids(log.substr(asked + std::string("session: extended 0xE2 from ").size()));
    std::string aliceId, word, bobId;
    ids >> aliceId >> word >> bobId;
    ASSERT_EQ("to", word) << log;
    if (accept) {
        // In this order: asked, accepted, released, handed over, started.
        size_t at = asked;
        for (const std::string& step :
             {"session: extended 0xE4 from " + bobId + " to " + aliceId, "session: control 0x4A from " + aliceId,
              "session: control 0x4B from " + aliceId, "session: control 0x4C from " + aliceId,
              "session: control 0x4D from " + bobId}) {
            const size_t next = log.find(step, at);
            ASSERT_NE(std::string::npos, next) << step << " after " << at << "\n" << log;
            at = next;
        }
        // The new presenter gives Alice control: he knows her from the join's roster.
        const std::string granted = "session: 0x16 from " + bobId + " names " + aliceId;
        ASSERT_TRUE(service.waitForLog(granted)) << service.log() << bob.connectionLog();
        EXPECT_LT(at, service.log().find(granted)) << service.log();
    } else {
        EXPECT_NE(std::string::npos, log.find("session: extended 0xE5 from " + bobId + " to " + aliceId)) << log;
        EXPECT_TRUE(pollUntil([&] { return alice.connectionLog().find("OnBecomePresenterDeclined") != std::string::npos; },
                              20000));
        EXPECT_EQ(std::string::npos, log.find("session: control 0x4A from ")) << log;
    }
    if (accept) {
        // Alice watches Bob now, one to one: his screen fits hers.
        const Window viewer =
            aliceX.findWindowWhere([](const std::string& name) { return name.rfind("Orvane - ", 0) == 0; });
        ASSERT_NE(0ul, viewer) << alice.connectionLog();
        // Bob's pointer rests in a corner of the text strip, and that corner is left out.
        bobX.moveTo(2, ALICE_HEIGHT - 3);
        const QRect pointerBox(0, ALICE_HEIGHT - 40, 40, 40);
        const QRect frame = aliceX.geometry(viewer);
        Comparison result;
        QImage bobScreen, aliceWindow;
        const bool matched = pollUntil(
            [&] {
                bobScreen = bobX.grab(QRect(0, 0, 800, 600));
                aliceWindow = aliceX.grab(frame);
                result = compare(bobScreen, aliceWindow, false, pointerBox);
                return result.offset.x() >= 0 && result.unequalExact == 0;
            },
            30000);
        aliceWindow.save(QString::fromStdString(folder + "/switch_" + c.name + "_alice_viewer.png"));
        bobScreen.save(QString::fromStdString(folder + "/switch_" + c.name + "_bob_screen.png"));
        ASSERT_TRUE(matched) << "offset " << result.offset.x() << "," << result.offset.y() << " unequal "
                             << result.unequalExact << " in " << frame.width() << "x" << frame.height() << "; "
                             << folder << "\n" << bob.connectionLog() << alice.connectionLog();
        const int boxes = (ALICE_WIDTH / 16) * ((ALICE_HEIGHT + 15) / 16);
        EXPECT_GT(result.exactBoxes, boxes * 4 / 10);
        EXPECT_LE(result.lossyMean, 6.0);
        EXPECT_LE(result.lossyMax, 64);

        // Alice's pointer over a point of her viewer window puts Bob's on that point of his
        // screen; her click and key reach the pattern program there.
        const QPoint origin = frame.topLeft() + result.offset;
        const QPoint target(300, 150);
        aliceX.moveTo(origin.x() + target.x(), origin.y() + target.y());
        ASSERT_TRUE(pollUntil([&] { return bobX.pointer() == target; }, 20000))
            << bobX.pointer().x() << "," << bobX.pointer().y() << "\n" << alice.connectionLog();
        aliceX.click(1);
        EXPECT_TRUE(pollUntil(
            [&] {
                const std::string seen = fileText(events);
                return seen.find("button press 1 300 150") != std::string::npos
                       && seen.find("button release 1 300 150") != std::string::npos;
            },
            20000))
            << fileText(events);
        // A key typed while Alice's client still takes in the click's activation is not yet the
        // viewer window's; a loaded machine can take that long, so the key comes again until Bob
        // has one.
        int typed = 0;
        EXPECT_TRUE(pollUntil(
            [&] {
                if (fileText(events).find(" 68 300 150") != std::string::npos)
                    return true;
                if (typed++ % 20 == 0)
                    aliceX.key("h");
                return false;
            },
            20000))
            << fileText(events);
        bobX.grab(QRect(0, 0, 800, 600)).save(QString::fromStdString(folder + "/switch_" + c.name + "_bob_controlled.png"));

        // The clipboard goes between the two while Alice holds control: each text once, and
        // neither side sends back what it was given. Bob's last text closes the sequence, so an
        // echo of Alice's would stand before it.
        service.set("log_extended", "14");
        const std::string frames = "session: extended 0x14 from ";
        const size_t before = service.log().size();
        ASSERT_TRUE(bobX.setClipboard("Hz"));
        ASSERT_TRUE(service.waitForLog(frames + bobId + " payload=" + clipboardPayload("Hz"))) << service.log();
        EXPECT_TRUE(pollUntil([&] { return aliceX.clipboard() == "Hz"; }, 20000)) << aliceX.clipboard();
        ASSERT_TRUE(aliceX.setClipboard("ok"));
        EXPECT_TRUE(pollUntil([&] { return bobX.clipboard() == "ok"; }, 20000)) << bobX.clipboard();
        ASSERT_TRUE(bobX.setClipboard("end"));
        ASSERT_TRUE(service.waitForLog(frames + bobId + " payload=" + clipboardPayload("end"))) << service.log();
        std::vector<std::string> sent;
        {
            std::istringstream lines(service.log().substr(before));
            for (std::string l; std::getline(lines, l);)
                if (l.rfind(frames, 0) == 0 && l.find(" payload=") != std::string::npos)
                    sent.push_back(l);
        }
        EXPECT_EQ((std::vector<std::string>{frames + bobId + " payload=" + clipboardPayload("Hz"),
                                            frames + aliceId + " payload=" + clipboardPayload("ok"),
                                            frames + bobId + " payload=" + clipboardPayload("end")}),
                  sent);

        // Ctrl+F12 on Bob's desktop takes control back; Alice's motion moves nothing then.
        service.set("log_extended", "44");
        const std::string notice = "OnRemoteControlNotice";
        const size_t noticesBefore = countFrom(alice.connectionLog(), notice, 0);
        bobX.key("F12", "Control_L");
        const std::string stop = "session: 0x17 from " + bobId + " to " + aliceId;
        ASSERT_TRUE(service.waitForLog(stop)) << service.log() << bob.connectionLog();
        // Bob tells Alice her control ended, and her client takes her icon off.
        EXPECT_TRUE(service.waitForLog("session: extended 0x44 from " + bobId + " payload="
                                           + moduleTextPayload(aliceId + ";stop;l"), kWaitMs))
            << service.log();
        EXPECT_TRUE(pollUntil([&] { return countFrom(alice.connectionLog(), notice, 0) > noticesBefore; }, 20000))
            << alice.connectionLog();
        // Out of control, Alice's click in her viewer is a click mark for Bob (0x42): once one
        // is there, her motion and clicks have been taken and Bob's pointer has stayed.
        const std::string marks = "session: control 0x42 from " + aliceId;
        const size_t stopAt = service.log().find(stop);
        const QPoint still = bobX.pointer();
        aliceX.moveTo(origin.x() + 500, origin.y() + 400);
        EXPECT_TRUE(pollUntil(
            [&] {
                aliceX.click(1);
                return countFrom(service.log(), marks, stopAt) > 0;
            },
            20000))
            << service.log();
        EXPECT_EQ(still, bobX.pointer());
        EXPECT_EQ(std::string::npos, fileText(events).find("button press 1 500 400")) << fileText(events);
    }
    aliceX.grab(QRect(0, 0, 1600, 1200)).save(QString::fromStdString(folder + "/switch_" + c.name + "_alice.png"));
    bobX.grab(QRect(0, 0, 800, 600)).save(QString::fromStdString(folder + "/switch_" + c.name + "_bob.png"));

    for (ClientRunner* runner : {&bob, &alice}) {
        ChildProcess::StopReport report = runner->stop(15000);
        EXPECT_FALSE(report.killed) << report.describe() << runner->standardError();
    }
    pattern.stop(5000);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoClientSwitch,
                         testing::Values(SwitchCase{"accepted", "Return"}, SwitchCase{"refused", "Escape"}),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

} // namespace
