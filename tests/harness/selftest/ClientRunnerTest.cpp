/*
 * Starts the pattern program on private X displays and checks it from two sides: through the files
 * it leaves in its own directory, and through a separate X connection that finds, grabs and drives
 * its window. The display must be up before the program starts, since the program's environment
 * comes from it. Most checks poll, because the program, the X server and the window manager each
 * work at their own pace. Mouse and key input goes in through the X connection and comes back as
 * lines in the program's event file, which is how a test knows that it arrived.
 */
#include "tests/harness/ClientRunner.h"

#include "tests/harness/PatternPicture.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"
#include "tests/base/WaitUntil.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// A file that does not exist yet reads as an empty string, so polling may begin before the program
// has created it.
std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pattern program through the runner, on one display, with its events written beside the test.
struct Pattern {
    // Only records whether the start worked, because gtest's fatal assertions cannot be used in a
    // constructor. Each test therefore asserts on started before it goes on.
    Pattern(TestDisplay& display, const std::string& title, QRect where)
    {
        ClientRunner::Launch launch;
        launch.binary = HARNESS_PATTERN_PROGRAM;
        launch.environment = display.environment("C.UTF-8");
        launch.configIni = ClientRunner::configFor("http://127.0.0.1:8080/getServer.aspx", {"LANGUAGE=de"});
        launch.arguments = {"--window-title", title, "--place",
                            std::to_string(where.x()) + "," + std::to_string(where.y()) + "," +
                                std::to_string(where.width()) + "," + std::to_string(where.height()),
                            "--events", "events.txt"};
        started = runner.start(launch);
        // The program was given the bare name events.txt, so the file lands here only because the
        // runner starts it with its own directory as the working directory.
        events = runner.programDirectory() + "/events.txt";
    }
    // Searches the whole file so far, so text from an earlier event also counts. A text with a
    // line break in it matches only when the two events follow each other directly.
    bool waitFor(const std::string& text, int ms = kWaitMs)
    {
        return waitUntil([&] { return readAll(events).find(text) != std::string::npos; }, ms);
    }
    ClientRunner runner;
    std::string events;
    bool started = false;
};

TEST(ClientRunner, runsAProgramFromItsOwnDirectoryAndStopsIt)
{
    TestDisplay display;
    ASSERT_TRUE(display.start({})) << display.error();
    Pattern pattern(display, "runner", QRect(40, 50, 200, 100));
    ASSERT_TRUE(pattern.started) << pattern.runner.error();
    ASSERT_TRUE(pattern.waitFor("ready runner")) << pattern.runner.standardError();

    // A hard link: same file, not a symbolic link that Qt would follow back to the build folder.
    std::string program = pattern.runner.programDirectory() + "/harness_pattern";
    // lstat looks at the entry itself where stat would follow a symbolic link, so only lstat can
    // show that the entry is not one.
    struct stat linked, original;
    ASSERT_EQ(lstat(program.c_str(), &linked), 0);
    ASSERT_EQ(stat(HARNESS_PATTERN_PROGRAM, &original), 0);
    EXPECT_FALSE(S_ISLNK(linked.st_mode));
    // The one address given to configFor stands under both keys, and the extra lines follow in the
    // same section.
    EXPECT_EQ(readAll(pattern.runner.programDirectory() + "/config.ini"),
              "[General]\nAddressOfWebDb=http://127.0.0.1:8080/getServer.aspx\n"
              "AddressOfWebDb2=http://127.0.0.1:8080/getServer.aspx\nLANGUAGE=de\n");

    // The logs are made by hand, the later name first, so the expected text shows that they are
    // joined by name and not by age: 261214 comes before 261215.
    mkdir((pattern.runner.programDirectory() + "/Logs").c_str(), 0755);
    std::ofstream(pattern.runner.programDirectory() + "/Logs/harness_pattern_261215.log") << "second\n";
    std::ofstream(pattern.runner.programDirectory() + "/Logs/harness_pattern_261214.log") << "first\n";
    EXPECT_EQ(pattern.runner.connectionLog(), "first\nsecond\n");

    // The pattern program has to end within the 5 seconds by itself; killed would mean that it had
    // to be forced.
    ChildProcess::StopReport report = pattern.runner.stop(5000);
    EXPECT_TRUE(report.wasRunning);
    EXPECT_FALSE(report.killed) << report.describe();
    EXPECT_FALSE(pattern.runner.running());
}

TEST(ClientRunner, keepsTheProgramsStandardError)
{
    TestDisplay display;
    ASSERT_TRUE(display.start({})) << display.error();
    ClientRunner runner;
    ClientRunner::Launch launch;
    launch.binary = HARNESS_PATTERN_PROGRAM;
    launch.environment = display.environment("C.UTF-8");
    // The value "red" is needed although the name is unknown: the program reads its arguments in
    // pairs and would skip a lone last one, then open its window instead of ending with the
    // message.
    launch.arguments = {"--colour", "red"};
    ASSERT_TRUE(runner.start(launch)) << runner.error();
    // The program ends by itself with code 2. Waiting for that makes the message complete and lets
    // the stop() below report that nothing was running.
    ASSERT_TRUE(waitUntil([&] { return !runner.running(); }));
    EXPECT_NE(runner.standardError().find("unknown argument --colour"), std::string::npos) << runner.standardError();
    EXPECT_FALSE(runner.stop().wasRunning);
}

TEST(ClientRunner, refusesAMissingBinary)
{
    ClientRunner runner;
    ClientRunner::Launch launch;
    launch.binary = "/nonexistent/Orvane";
    EXPECT_FALSE(runner.start(launch));
    EXPECT_NE(runner.error().find("/nonexistent/Orvane"), std::string::npos) << runner.error();
}

TEST(XSession, findsReadsAndDrivesAnotherProcesssWindow)
{
    TestDisplay display;
    ASSERT_TRUE(display.start({})) << display.error();
    // No window manager runs here, so nothing adds a frame or moves the window, and its geometry
    // must equal this rectangle exactly.
    const QRect where(60, 40, 400, 240);
    Pattern pattern(display, "pattern window", where);
    ASSERT_TRUE(pattern.started) << pattern.runner.error();
    XSession x;
    ASSERT_TRUE(x.open(display.name()));
    unsigned long window = x.findWindow("pattern window");
    ASSERT_NE(window, 0u);
    // A title that no window has gives 0, the value that the checks on found windows rule out.
    EXPECT_EQ(x.findWindow("no such window", 100), 0u);
    EXPECT_EQ(x.geometry(window), where);

    // Flat blocks and the photo region come back exactly from the server.
    QRgb photoCorner = PatternPicture::photoPixel(7, 5);
    // Moved from window to screen coordinates, because grab() takes a rectangle of the whole
    // screen.
    QRect photo = PatternPicture::photo(where.width(), where.height()).translated(where.topLeft());
    // The window can be found before it has painted. paintEvent draws the photo last, so once this
    // pixel is right the blocks and the text strip have been drawn too. The alpha byte is set on
    // the expected colour because the grabbed picture is opaque.
    ASSERT_TRUE(waitUntil([&] { return x.grab(QRect(photo.topLeft() + QPoint(7, 5), QSize(1, 1))).pixel(0, 0) == (photoCorner | 0xff000000u); }));
    QImage shot = x.grab(where);
    shot.save(QString::fromStdString(TestEnvironment::artefactFolder() + "/pattern.png"));
    for (const auto& block : PatternPicture::blocks(where.width(), where.height()))
        EXPECT_EQ(shot.pixel(block.rect.center()), block.colour | 0xff000000u);
    // The shot begins at the window's corner, so from here on window coordinates are used without
    // the shift.
    QRect local = PatternPicture::photo(where.width(), where.height());
    // The last point is the photo's far corner, at width - 1 and height - 1, which would show a
    // picture cut short or scaled.
    for (QPoint p : {QPoint(0, 0), QPoint(123, 45), QPoint(local.width() - 1, local.height() - 1)})
        EXPECT_EQ(shot.pixel(local.topLeft() + p), PatternPicture::photoPixel(p.x(), p.y()) | 0xff000000u);

    x.moveTo(where.x() + 25, where.y() + 35);
    EXPECT_EQ(x.pointer(), QPoint(where.x() + 25, where.y() + 35));
    x.click(1);
    // The position in the window is 25,35 and on the screen 60 + 25 = 85 and 40 + 35 = 75. Both
    // lines are looked for as one text, so the release must follow the press directly.
    EXPECT_TRUE(pattern.waitFor("button press 1 25 35 85 75\nbutton release 1 25 35")) << readAll(pattern.events);
    x.click(3);
    EXPECT_TRUE(pattern.waitFor("button release 3 25 35")) << readAll(pattern.events);
    // Key lines carry the pointer's position at that moment, still 25,35 from the move above.
    x.key("a");
    // 0x61 is the keysym of "a"; its text is "a" (hex 61).
    EXPECT_TRUE(pattern.waitFor("key press 97 61 25 35\nkey release 97 61 25 35")) << readAll(pattern.events);
}

TEST(XSession, seesTheWindowManagersFrameAndMinimise)
{
    TestDisplay display;
    TestDisplay::Options options;
    options.windowManager = true;
    ASSERT_TRUE(display.start(options)) << display.error();
    Pattern pattern(display, "managed", QRect(200, 150, 300, 200));
    ASSERT_TRUE(pattern.started) << pattern.runner.error();
    XSession x;
    ASSERT_TRUE(x.open(display.name()));
    unsigned long window = x.findWindow("managed");
    ASSERT_NE(window, 0u) << pattern.runner.standardError() << readAll(pattern.events);
    QRect frame;
    // The window manager adds the frame some time after the window appears, so this polls until
    // the top edge has a height. The lambda stores each answer in frame, which leaves the final
    // one for the checks below.
    ASSERT_TRUE(waitUntil([&] { return (frame = x.frameExtents(window)).y() > 0; })) << "no frame from openbox";
    // Qt places the frame's corner where it was asked; the client area lies inside the frame.
    EXPECT_TRUE(waitUntil([&] { return x.geometry(window).topLeft() == QPoint(200 + frame.x(), 150 + frame.y()); }))
        << x.geometry(window).x() << "," << x.geometry(window).y();
    x.grab(QRect(0, 0, 1280, 800)).save(QString::fromStdString(TestEnvironment::artefactFolder() + "/managed.png"));
    // By the ICCCM, a window's state is 1 when it is shown normally and 3 when it is iconic, that
    // is minimised.
    EXPECT_EQ(x.windowState(window), 1);
    // xdotool needs the display's environment, or it would look for the window on the display the
    // tests were started from.
    EXPECT_EQ(ChildProcess::run({"xdotool", "windowminimize", std::to_string(window)}, display.environment("C.UTF-8")), 0);
    // The window manager carries out the request on its own, so the new state may come after
    // xdotool has ended.
    EXPECT_TRUE(waitUntil([&] { return x.windowState(window) == 3; }));
}

TEST(TestDisplay, letsQtSeeBothMonitors)
{
    TestDisplay display;
    TestDisplay::Options options;
    options.width = 1280;
    options.height = 480;
    // Two monitors of 640 pixels side by side fill the 1280 wide screen. The window at x = 700
    // lies on the second one.
    options.monitors = {{0, 0, 640, 480}, {640, 0, 640, 480}};
    ASSERT_TRUE(display.start(options)) << display.error();
    Pattern pattern(display, "monitors", QRect(700, 100, 200, 100));
    ASSERT_TRUE(pattern.started) << pattern.runner.error();
    EXPECT_TRUE(pattern.waitFor("ready monitors screens 2 640x480+0+0 640x480+640+0")) << readAll(pattern.events);
}

TEST(TestDisplay, offersQtATrayOnlyWithTrayer)
{
    // Each turn gets a fresh display, and the program tells only once, in its ready line, whether
    // there is a tray. The line break in the expected text ties the match to the end of that line.
    for (bool tray : {false, true}) {
        TestDisplay display;
        TestDisplay::Options options;
        options.tray = tray;
        ASSERT_TRUE(display.start(options)) << display.error();
        Pattern pattern(display, "tray", QRect(10, 40, 100, 60));
        ASSERT_TRUE(pattern.started) << pattern.runner.error();
        EXPECT_TRUE(pattern.waitFor(tray ? " tray 1\n" : " tray 0\n")) << readAll(pattern.events);
    }
}

// Two clients on two displays, as joining and presenter switching tests run them.
TEST(ClientRunner, runsTwoClientsOnTwoDisplays)
{
    TestDisplay presenterDisplay, viewerDisplay;
    ASSERT_TRUE(presenterDisplay.start({})) << presenterDisplay.error();
    ASSERT_TRUE(viewerDisplay.start({})) << viewerDisplay.error();
    // Both windows bear the same title on purpose: each session must find the one on its own
    // display, and the different places tell them apart.
    Pattern presenter(presenterDisplay, "client", QRect(10, 10, 200, 100));
    Pattern viewer(viewerDisplay, "client", QRect(300, 200, 200, 100));
    ASSERT_TRUE(presenter.started && viewer.started);
    XSession onPresenter, onViewer;
    ASSERT_TRUE(onPresenter.open(presenterDisplay.name()));
    ASSERT_TRUE(onViewer.open(viewerDisplay.name()));
    unsigned long a = onPresenter.findWindow("client"), b = onViewer.findWindow("client");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(onPresenter.geometry(a).topLeft(), QPoint(10, 10));
    EXPECT_EQ(onViewer.geometry(b).topLeft(), QPoint(300, 200));
    onViewer.moveTo(320, 220);
    onViewer.click(1);
    // 320 - 300 = 20 and 220 - 200 = 20. Waiting for the viewer's event first gives weight to the
    // next check, that the presenter got no button event.
    EXPECT_TRUE(viewer.waitFor("button press 1 20 20"));
    EXPECT_EQ(readAll(presenter.events).find("button"), std::string::npos);
    // The same binary runs twice, so separate directories keep the settings, logs and event files
    // of the two apart.
    EXPECT_NE(presenter.runner.programDirectory(), viewer.runner.programDirectory());
}

}  // namespace
