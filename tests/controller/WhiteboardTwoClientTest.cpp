// The whiteboard between two clients through the service fixture: this process is the presenter,
// the viewer is the client program with the whiteboard panel on a display of its own. The
// presenter grants the right, which fixture participants cannot; the viewer's button blinks and
// opens the panel, his stroke reaches the presenter and comes back in the shared screen, his laser
// pointer goes position by position against the presenter's acknowledgements; a participant
// without the right paints nothing; closing the presenter's panel withdraws the right again.
#include "ClientApplication.h"
#include "RunningController.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/panels/ParticipantList.h"
#include "whiteboard/HighlightToolbar.h"
#include "whiteboard/LayeredWindow.h"
#include "whiteboard/WhiteboardPanel.h"

#include "base/MD5.h"
#include "tests/harness/ClientRunner.h"
#include "tests/harness/GuiTest.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"
#include "tests/session/ServiceFixture.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

namespace {

const int BOB_WIDTH = 1600, BOB_HEIGHT = 1200;

std::string upperMd5(const char* text)
{
    return QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper().toStdString();
}

// The viewer's program with the built-in account, joining session 123456789 as Bob.
std::string bobConfig(const std::string& web)
{
    return ClientRunner::configFor(web + "/ws", {"AddressOfUpdates=" + web, "DefaultAccountUser=abc",
                                                 "DefaultAccountPassword=builtin-pw", "[APPLICATION_SETTINGS]",
                                                 "CREATE_CONN_LOG=true", "AUTO_JOIN_SESSION\\TIME=1",
                                                 "AUTO_JOIN_SESSION\\KEY=123456789",
                                                 "AUTO_JOIN_SESSION\\SCREEN_NAME=Bob"});
}

// Turns the event loop until the condition holds: the presenter lives in this process, and its
// screen goes out only while its loop turns.
template <class Condition>
bool serveUntil(Condition condition, int ms = kWaitMs)
{
    return processEventsUntil(condition, ms);
}

bool logged(ServiceFixture& service, const std::string& text, int ms = kWaitMs)
{
    return serveUntil([&] { return service.waitForLog(text, 20); }, ms);
}

// A 0x28 frame as a participant sends it: sub-type, sender, one receiver, no payload.
std::string extendedHex(int subType, int sender, int receiver)
{
    std::string frame = std::string("\x28", 1) + char(subType) + std::to_string(sender) + '\0' +
                        std::to_string(receiver) + '\0' + '\0';
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : frame)
        hex += std::string{digits[c >> 4], digits[c & 15]};
    return hex;
}

// The hex of a drawing object: its 32-bit big-endian words.
std::string wordsHex(std::initializer_list<int> words)
{
    char digits[9];
    std::string hex;
    for (int word : words) {
        std::snprintf(digits, sizeof digits, "%08x", (unsigned)word);
        hex += digits;
    }
    return hex;
}

// Where the viewer's program last said the button with this tool tip is; false while hidden.
bool buttonPlace(const std::string& report, const std::string& tip, QRect& place)
{
    const std::string head = "button '" + tip + "' ";
    const size_t at = report.rfind(head);
    int x, y, w, h;
    if (at == std::string::npos ||
        std::sscanf(report.c_str() + at + head.size(), "at %d,%d %dx%d", &x, &y, &w, &h) != 4)
        return false;
    place = QRect(x, y, w, h);
    return true;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(WhiteboardTwoClient, onlyThePresenterGrantsAndClosingItsPanelWithdraws)
{
    if (!claimInit())
        GTEST_SKIP() << "needs a process of its own";
    ServiceFixture service;
    service.set("session_key", "123456789");
    service.set("profile_direction", "0");
    service.set("web_features", "whiteboard=1|chat=1|record=1");
    service.set("account:006100620063", upperMd5("builtin-pw"));
    initAt(service);
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    MainWindow* window = clientApplication().mainWindow();
    auto* alicePanel = new WhiteboardPanel;
    window->panelList().append(alicePanel);
    window->updateActionButtons();
    Dlv& dlv = controller();
    dlv.startSessionWithProfile(true);
    ASSERT_TRUE(serveUntil([] { return clientApplication().sessionMode() == PRESENTING; }, 20000)) << service.log();
    ASSERT_TRUE(logged(service, "session: control 0x4C")) << service.log();

    TestDisplay bobDisplay;
    ASSERT_TRUE(bobDisplay.start(TestDisplay::Options::ofSize(BOB_WIDTH, BOB_HEIGHT))) << bobDisplay.error();
    XSession bobX;
    ASSERT_TRUE(bobX.open(bobDisplay.name()));
    ClientRunner bob;
    ClientRunner::Launch launch;
    launch.binary = WHITEBOARD_PROGRAM;
    launch.environment = bobDisplay.environment("C.UTF-8");
    launch.configIni = bobConfig(web);
    ASSERT_TRUE(bob.start(launch)) << bob.error();
    // Bob joins: he is the one other entry of the presenter's list.
    ParticipantList* list = ParticipantList::instance();
    ASSERT_TRUE(serveUntil([&] { return list->count() >= 2; }, 30000)) << service.log() << bob.connectionLog();
    const int aliceId = dlv.ownParticipantId();
    int bobId = 0;
    for (int i = 0; i < list->count(); ++i)
        if (list->at(i)->id != aliceId)
            bobId = list->at(i)->id;
    ASSERT_NE(0, bobId);
    const std::string head = "Orvane - ";
    unsigned long viewer = 0;
    serveUntil([&] {
        viewer = bobX.findWindowWhere([&](const std::string& name) { return name.rfind(head, 0) == 0; }, 20);
        return viewer != 0;
    }, 30000);
    ASSERT_NE(0ul, viewer) << bob.connectionLog() << "\n--- presenter:\n" << connectionLog().constData();

    // Fixture participants may not grant: a scripted one, and one that forges an unknown sender.
    // The server drops a viewer's grant; a lenient one lets Bob's own check see both.
    service.set("lenient_roles", "yes");
    const std::string scripted = service.request("/scripted/join?key=123456789&name=0043");
    const int carolId = std::atoi(scripted.c_str());
    ASSERT_GT(carolId, 0) << scripted;
    service.request("/scripted/send?party=" + std::to_string(carolId) +
                    "&channel=control&payload=" + extendedHex(71, carolId, bobId));
    service.set("forge_sender", "yes");
    service.request("/scripted/send?party=" + std::to_string(carolId) +
                    "&channel=control&payload=" + extendedHex(71, 999, bobId));
    ASSERT_TRUE(logged(service, "claims sender '999', forwarded by switch")) << service.log();

    const std::string folder = TestEnvironment::artefactFolder();
    const QImage bobBefore = bobX.grab(QRect(0, 0, BOB_WIDTH, BOB_HEIGHT));
    bobBefore.save(QString::fromStdString(folder + "/whiteboard_bob_before.png"));

    // The presenter opens the panel and grants Bob.
    ASSERT_TRUE(clickOnceEnabled(alicePanel->toolButton()));
    ASSERT_TRUE(alicePanel->isOpen());
    ASSERT_NE(nullptr, alicePanel->whiteboardWidget());
    HighlightToolbar* aliceToolbar = alicePanel->whiteboardWidget()->toolbar();
    QAction* bobEntry = nullptr;
    for (QAction* action : aliceToolbar->participantsMenu()->actions())
        if (!action->isSeparator() && action->data().toInt() == bobId)
            bobEntry = action;
    ASSERT_NE(nullptr, bobEntry);
    ASSERT_TRUE(bobEntry->isEnabled());
    bobEntry->trigger();
    const std::string grant = "session: extended 0x47 from " + std::to_string(aliceId) + " to " + std::to_string(bobId);
    ASSERT_TRUE(logged(service, grant)) << service.log();
    ASSERT_TRUE(serveUntil([&] { return bob.connectionLog().find("OnDrawingAllowed") != std::string::npos; }, 20000))
        << bob.connectionLog();
    const std::string bobLog = bob.connectionLog();
    EXPECT_EQ(1, count(bobLog, "OnDrawingAllowed")) << bobLog;
    EXPECT_EQ(2, count(bobLog, "sub-type 71 from ")) << bobLog;

    // Carol, who holds no right, sends the presenter a filled rectangle in a colour of her own.
    // It travels on the presenter's one connection before Bob's stroke, so once that stroke is in
    // the picture the rectangle has been seen and dropped.
    const QColor carolColour(17, 34, 51);
    service.request("/scripted/module?party=" + std::to_string(carolId) + "&sub=49&to=" + std::to_string(aliceId) +
                    "&payload=" +
                    wordsHex({4, 40, 40, 400, 300, 11, carolColour.red(), carolColour.green(), carolColour.blue(), 255}));
    ASSERT_TRUE(logged(service, "whiteboard: object from " + std::to_string(carolId) + " type=4 ")) << service.log();

    // Bob's whiteboard button has come into his toolbar; his program says where. (It blinks for
    // three seconds only, which a loaded machine can spend before a look at the screen.)
    const QRect viewerFrame = bobX.geometry(viewer);
    QRect button;
    ASSERT_TRUE(serveUntil([&] { return buttonPlace(bob.standardError(), "Whiteboard", button); })) << bob.standardError();
    bobX.grab(QRect(0, 0, BOB_WIDTH, BOB_HEIGHT)).save(QString::fromStdString(folder + "/whiteboard_bob_granted.png"));
    bobX.moveTo(button.center().x(), button.center().y());
    bobX.click(1);
    serveUntil([] { return false; }, 500);
    // The opening shows Bob's layer over his viewer window, so the stroke lands on it.
    ASSERT_TRUE(serveUntil([&] {
        const std::vector<XSession::TopLevel> shown = bobX.viewableTopLevels();
        bool aboveViewer = false;
        for (const XSession::TopLevel& top : shown) {
            if (aboveViewer && top.rect == viewerFrame)
                return true;
            aboveViewer |= top.window == viewer;
        }
        return false;
    }, 20000)) << [&] {
        std::ostringstream out;
        out << "viewer " << viewer << " at " << viewerFrame.x() << "," << viewerFrame.y() << " "
            << viewerFrame.width() << "x" << viewerFrame.height() << "; shown:";
        for (const XSession::TopLevel& top : bobX.viewableTopLevels())
            out << " " << top.window << "@" << top.rect.x() << "," << top.rect.y() << " " << top.rect.width()
                << "x" << top.rect.height();
        return out.str();
    }();
    bobX.grab(QRect(0, 0, BOB_WIDTH, BOB_HEIGHT)).save(QString::fromStdString(folder + "/whiteboard_bob_opened.png"));

    // Bob's stroke goes to the presenter as one free-hand object in his pen colour.
    const int strokeY = viewerFrame.top() + viewerFrame.height() / 3;
    const int strokeLeft = viewerFrame.left() + viewerFrame.width() / 4, strokeRight = strokeLeft + 200;
    bobX.moveTo(strokeLeft, strokeY);
    bobX.press(1, true);
    for (int x = strokeLeft + 10; x <= strokeRight; x += 10) {
        bobX.moveTo(x, strokeY);
        bobX.sync();
    }
    bobX.press(1, false);
    bobX.sync();
    const std::string object = "whiteboard: object from " + std::to_string(bobId) + " type=";
    ASSERT_TRUE(logged(service, object)) << service.log() << bob.connectionLog();
    const std::string fixtureLog = service.log();
    EXPECT_EQ(1, count(fixtureLog, object)) << fixtureLog;
    const size_t at = fixtureLog.find(object);
    const std::string line = fixtureLog.substr(at, fixtureLog.find('\n', at) - at);
    EXPECT_EQ(0u, line.find(object + "2 ")) << line;
    int r = -1, g = -1, b = -1, a = -1;
    const size_t colourAt = line.find("colour=");
    ASSERT_NE(std::string::npos, colourAt) << line;
    ASSERT_EQ(4, std::sscanf(line.c_str() + colourAt, "colour=%d,%d,%d,%d", &r, &g, &b, &a)) << line;
    EXPECT_EQ(255, a) << line;
    // Bob's pen starts in his own colour, one of the palette's; his process hands them out itself.
    bool palette = false;
    for (const char* name : ColorManager::ParticipantColors)
        palette |= QColor(QString::fromLatin1(name)) == QColor(r, g, b);
    EXPECT_TRUE(palette) << line;

    // The laser pointer: Bob takes it from the tools bar and holds it on his layer where the stroke
    // began. Each position waits for the presenter's acknowledgement (74); after the release the
    // next one is answered with pointer off, which ends the exchange.
    QRect tools, laser, gone;
    ASSERT_TRUE(serveUntil([&] { return buttonPlace(bob.standardError(), "Tools", tools); }, 20000))
        << bob.standardError();
    bobX.moveTo(tools.center().x(), tools.center().y());
    bobX.click(1);
    ASSERT_TRUE(serveUntil([&] { return buttonPlace(bob.standardError(), "Laser pointer", laser); }, 20000))
        << bob.standardError();
    bobX.moveTo(laser.center().x(), laser.center().y());
    bobX.click(1);
    ASSERT_TRUE(serveUntil([&] { return !buttonPlace(bob.standardError(), "Laser pointer", gone); }, 20000));
    const std::string pointer = "whiteboard: object from " + std::to_string(bobId) + " type=11 ";
    const std::string pointerOff = "whiteboard: object from " + std::to_string(bobId) + " type=16 ";
    const std::string ack = "session: extended 0x4A from " + std::to_string(aliceId) + " to " + std::to_string(bobId);
    bobX.moveTo(strokeLeft, strokeY);
    bobX.press(1, true);
    bobX.sync();
    ASSERT_TRUE(logged(service, pointer)) << service.log() << bob.connectionLog();
    for (int step = 1; step <= 6; ++step) {
        bobX.moveTo(strokeLeft + 15 * step, strokeY);
        bobX.sync();
        serveUntil([] { return false; }, 150);
    }
    bobX.press(1, false);
    bobX.sync();
    ASSERT_TRUE(logged(service, pointerOff)) << service.log();
    serveUntil([] { return false; }, 500);
    std::string exchange;
    std::istringstream lines(service.log());
    std::string firstPointer;
    for (std::string entry; std::getline(lines, entry);) {
        if (entry.find(pointer) != std::string::npos) {
            exchange += 'P';
            if (firstPointer.empty())
                firstPointer = entry;
        } else if (entry.find(ack) != std::string::npos) {
            exchange += 'A';
        } else if (entry.find(pointerOff) != std::string::npos) {
            exchange += 'O';
        }
    }

    // Positions and acknowledgements alternate, at least two rounds while held, then pointer off.
    EXPECT_GE(exchange.size(), 5u) << exchange;
    bool alternating = exchange.size() >= 3 && exchange.back() == 'O';
    for (size_t i = 0; i + 1 < exchange.size(); ++i)
        alternating &= exchange[i] == (i % 2 == 0 ? 'P' : 'A');
    EXPECT_TRUE(alternating) << exchange << "\n" << service.log();
    // The press is mapped into the picture as the stroke's first point was.
    int strokeX0 = -1, strokeY0 = -1, pointerX = -2, pointerY = -2, owner = 0;
    const size_t boxAt = line.find("box=");
    ASSERT_NE(std::string::npos, boxAt) << line;
    std::sscanf(line.c_str() + boxAt, "box=%d,%d", &strokeX0, &strokeY0);
    const size_t pointAt = firstPointer.find("at=");
    ASSERT_NE(std::string::npos, pointAt) << firstPointer;
    std::sscanf(firstPointer.c_str() + pointAt, "at=%d,%d owner=%d", &pointerX, &pointerY, &owner);
    EXPECT_LE(std::abs(pointerX - strokeX0), 1) << firstPointer << "\n" << line;
    EXPECT_LE(std::abs(pointerY - strokeY0), 1) << firstPointer << "\n" << line;
    EXPECT_EQ(bobId, owner) << firstPointer;

    // The presenter paints it into its shared screen, which comes back into Bob's viewer window.
    // Without a compositor the layer's clear pixels hide the window: a right click puts it away.
    bobX.moveTo(strokeLeft, strokeY + 40);
    bobX.click(3);
    ASSERT_TRUE(serveUntil([&] {
        const std::vector<XSession::TopLevel> shown = bobX.viewableTopLevels();
        for (const XSession::TopLevel& top : shown)
            if (top.window != viewer && top.rect == viewerFrame)
                return false;
        return true;
    }, 20000));
    auto near = [](QRgb pixel, int red, int green, int blue) {
        return std::abs(qRed(pixel) - red) <= 48 && std::abs(qGreen(pixel) - green) <= 48 &&
               std::abs(qBlue(pixel) - blue) <= 48;
    };
    QImage drawn;
    EXPECT_TRUE(serveUntil([&] {
        drawn = bobX.grab(viewerFrame);
        int hits = 0;
        for (int x = strokeLeft + 20; x <= strokeRight - 20; x += 20)
            for (int dy = -3; dy <= 3; ++dy)
                if (near(drawn.pixel(x - viewerFrame.left(), strokeY + dy - viewerFrame.top()), r, g, b)) {
                    ++hits;
                    break;
                }
        return hits >= 6;
    }, 30000)) << line;
    drawn.save(QString::fromStdString(folder + "/whiteboard_bob_stroke.png"));
    QImage shared;
    dlv.whiteboardOverlay(shared);
    ASSERT_FALSE(shared.isNull());
    int carolPixels = 0, strokePixels = 0;
    for (int y = 0; y < shared.height(); ++y)
        for (int x = 0; x < shared.width(); ++x) {
            const QColor pixel = shared.pixelColor(x, y);
            carolPixels += pixel.alpha() == 255 && pixel.rgb() == carolColour.rgb();
            strokePixels += pixel.alpha() == 255 && pixel.rgb() == QColor(r, g, b).rgb();
        }
    EXPECT_EQ(0, carolPixels);
    EXPECT_GT(strokePixels, 0);

    // Closing the presenter's panel withdraws the right and takes the drawing off the screen.
    alicePanel->close();
    QImage overlay;
    dlv.whiteboardOverlay(overlay);
    EXPECT_TRUE(overlay.isNull());
    const std::string withdrawal =
        "session: extended 0x48 from " + std::to_string(aliceId) + " to " + std::to_string(bobId);
    EXPECT_TRUE(logged(service, withdrawal)) << service.log();
    EXPECT_TRUE(serveUntil([&] { return bob.connectionLog().find("OnDrawingRevoked") != std::string::npos; }, 20000));

    for (ClientRunner* runner : {&bob}) {
        ChildProcess::StopReport report = runner->stop(15000);
        EXPECT_FALSE(report.killed) << report.describe() << runner->standardError();
    }
}

} // namespace
