// The presenter in a process of its own (presenter_peer) on display A, the viewer in the test's
// process on display B: nothing reaches A but through the session of the service fixture. The
// test paints A and reads it back as a second X client of A, and drives the presenter through
// the program's standard input.
#include "PresenterRig.h"
#include "ViewerSupport.h"
#include "ViewerTools.h"
#include "WindowViewer.h"

#include "screenshare/ViewerClickPointer.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/TestEnvironment.h"

#include <QPixmap>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Xlib's macros break gtest's and Qt's headers: Xlib comes last.
#include <X11/Xlib.h>
#include <sys/wait.h>

namespace {

using namespace presenter_rig;

// Generous: the CI machine runs these beside other tests on two cores.
constexpr int kPatience = 30000;

// presenter_peer on a display, its answers read back from its output file.
class PresenterProgram {
public:
    // Starts the program with display A's environment and waits for its ready line, giving up
    // early if the program ends first. A line such as "ready key=K id=7" sets key to K and id to
    // 7; without one both keep their defaults and the answer is false.
    bool start(const TestDisplay& display, int webPort)
    {
        ChildProcess::Options options;
        options.environment = display.environment("C.UTF-8");
        options.outputFile = m_folder.path() + "/out";
        options.errorFile = m_folder.path() + "/err";
        options.input = true;
        if (!m_process.start({PRESENTER_PEER_PROGRAM, std::to_string(webPort)}, options))
            return false;
        std::string ready;
        processEventsUntil(
            [&] {
                // The output file is read from its beginning on each turn, so it doesn't matter in
                // how many pieces the program wrote it.
                for (const std::string& line : lines())
                    if (line.rfind("ready ", 0) == 0)
                        ready = line;
                return !ready.empty() || !m_process.running();
            },
            kPatience);
        std::istringstream words(ready);
        for (std::string word; words >> word;) {
            if (word.rfind("key=", 0) == 0)
                key = word.substr(4);
            if (word.rfind("id=", 0) == 0)
                id = std::stoi(word.substr(3));
        }
        return !key.empty() && id > 0;
    }

    // Sends one command line and waits, turning the event loop, for its answer ("" when none came).
    std::string command(const std::string& line)
    {
        // Answers are matched to commands by position: with three earlier answers, the new one is
        // now[3]. So a command must have been answered before the next is sent.
        const size_t before = answers().size();
        if (!m_process.send(line + "\n"))
            return "";
        std::vector<std::string> now;
        processEventsUntil([&] { return (now = answers()).size() > before || !m_process.running(); }, kPatience);
        return now.size() > before ? now[before] : "";
    }

    // Quits and waits for the program's end; true when it ended by itself with status 0.
    bool quit()
    {
        const bool answered = command("quit") == "ok quit";
        // Input is closed after the answer and before the wait. The exit status is looked at only
        // once waitForExit has succeeded.
        m_process.closeInput();
        return answered && m_process.waitForExit(kPatience) && WIFEXITED(m_process.exitStatus())
               && WEXITSTATUS(m_process.exitStatus()) == 0;
    }

    // Both outputs, for failure messages.
    std::string report() { return "presenter output:\n" + read("/out") + "presenter errors:\n" + read("/err"); }

    std::string key;
    int id = 0;

private:
    // Gives an empty text when the file can't be opened, so callers can poll before the program
    // has written anything.
    std::string read(const std::string& name)
    {
        std::ifstream in(m_folder.path() + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::istringstream text(read("/out"));
        for (std::string line; std::getline(text, line);)
            out.push_back(line);
        return out;
    }
    // Leaves out the ready line and other output, which would shift the positions that command()
    // counts on.
    std::vector<std::string> answers()
    {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.rfind("ok", 0) == 0 || line.rfind("error", 0) == 0)
                out.push_back(line);
        return out;
    }

    // Declared before the process, so it is destroyed after it: the folder of the output files
    // outlives the object that runs the program.
    TemporaryDirectory m_folder;
    ChildProcess m_process;
};

// Builds both ends of a session for each test. The member order matters: destruction runs
// backwards, so viewers and presenter go before display A, and the service fixture goes last.
class PresenterInAnotherProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(startViewerApplication(TestDisplay::Options::ofSize(1600, 1200), error)) << error;
        ASSERT_TRUE(displayA.start(TestDisplay::Options::ofSize(kWidth, kHeight))) << displayA.error();
        ASSERT_TRUE(sceneA.open(displayA.name()));
        // The desktop is painted before the presenter starts, so the first picture a viewer gets
        // already has these windows.
        paintDesktop(sceneA, windows, 1);
        ASSERT_TRUE(presenter.start(displayA, accounts.fixture.port("web"))) << presenter.report();
    }
    void TearDown() override
    {
        // The viewers leave while the presenter still runs; then the program has to answer quit
        // and end with status 0, which makes its orderly end part of each test.
        viewers.clear();
        windowViewer.reset();
        EXPECT_TRUE(presenter.quit()) << presenter.report();
    }

    // The reference stays valid when more viewers join, because the vector moves only the
    // pointers; it ends with TearDown.
    RemoteViewer& join(const char* name)
    {
        viewers.emplace_back(new RemoteViewer(accounts.fixture.port("web"), presenter.key, name));
        return *viewers.back();
    }
    std::vector<uint32_t> desktopA()
    {
        sceneA.sync();
        return sceneA.rootPixels(QRect(0, 0, kWidth, kHeight));
    }
    // The caller's pixels are taken once, before the wait, so display A must stay unchanged until
    // the viewer has caught up.
    bool shows(RemoteViewer& viewer, const std::vector<uint32_t>& pixels, int width = kWidth, int height = kHeight)
    {
        return processEventsUntil([&] { return viewer.view.equals(pixels, width, height); }, kPatience);
    }

    FixtureWithAccount accounts;
    TestDisplay displayA;
    XSession sceneA;
    std::vector<unsigned long> windows;
    PresenterProgram presenter;
    std::vector<std::unique_ptr<RemoteViewer>> viewers;
    std::unique_ptr<WindowViewer> windowViewer;
};

TEST_F(PresenterInAnotherProcess, theViewersPictureEqualsDisplayAAfterEachChange)
{
    RemoteViewer& viewer = join("Zo\xc3\xab");
    ASSERT_TRUE(shows(viewer, desktopA())) << viewer.log.text() << presenter.report();

    // About 5% of the screen.
    XMoveWindow(sceneA.display(), windows[2], 760, 560);
    // desktopA() syncs the connection before reading, so the move just requested is already in the
    // expected pixels.
    ASSERT_TRUE(shows(viewer, desktopA())) << viewer.log.text();

    paintDesktop(sceneA, windows, 2);
    ASSERT_TRUE(shows(viewer, desktopA())) << viewer.log.text();
    // The two later changes must not be announced as a first screen again.
    EXPECT_EQ(viewer.listener.count("screen(first)"), 1);
    EXPECT_EQ(viewer.view.read(&PictureView::presenterId), presenter.id) << "the program is the announced presenter";
}

TEST_F(PresenterInAnotherProcess, commandsReachTheViewerAndBadOnesAreRefusedWithoutHarm)
{
    RemoteViewer& viewer = join("Zo\xc3\xab");
    ASSERT_TRUE(shows(viewer, desktopA())) << viewer.log.text() << presenter.report();

    for (const char* bad : {"zoom 0", "zoom 256", "zoom fifty", "zoom -5", "grant", "grant 12x", "grant -3",
                            "revoke now", "dance", ""})
        EXPECT_EQ(presenter.command(bad).rfind("error ", 0), 0u) << "\"" << bad << "\"";

    ASSERT_EQ(presenter.command("pause Ad\xc3\xa4 is away"), "ok pause Ad\xc3\xa4 is away");
    ASSERT_TRUE(processEventsUntil([&] { return viewer.viewer.isScreenPaused(); }, kPatience)) << viewer.log.text();
    EXPECT_EQ(viewer.view.read(&PictureView::pausedText), QString::fromUtf8("Ad\xc3\xa4 is away"));

    // Painted during the pause, so the viewer must fetch a change it was not shown at the time.
    paintDesktop(sceneA, windows, 3);
    ASSERT_EQ(presenter.command("resume"), "ok resume");
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.viewer.isScreenPaused(); }, kPatience));
    ASSERT_TRUE(shows(viewer, desktopA())) << viewer.log.text();

    // At half size the viewer holds A's picture as the presenter scales it.
    ASSERT_EQ(presenter.command("zoom 50"), "ok zoom 50");
    const std::vector<uint32_t> pixels = desktopA();
    std::vector<int> words(pixels.begin(), pixels.end());
    for (int& word : words)
        word &= 0xFFFFFF;
    VideoFrame scaled;
    scaled.setPixels(words.data(), kWidth, kHeight);
    // The expected picture is scaled by VideoFrame itself, which allows an exact comparison
    // instead of a tolerance.
    scaled.resize(kWidth / 2, kHeight / 2);
    EXPECT_TRUE(processEventsUntil([&] { return viewer.view.equals(scaled); }, kPatience)) << viewer.log.text();
}

TEST_F(PresenterInAnotherProcess, aGrantedViewersInputWorksDisplayAUntilRevoked)
{
    RemoteViewer& viewer = join("Zo\xc3\xab");
    ASSERT_TRUE(shows(viewer, desktopA())) << viewer.log.text() << presenter.report();
    // The observer covers x 250 to 449 and y 150 to 299, so the click at (300, 200) falls inside
    // it.
    const unsigned long observer = sceneA.watch(250, 150, 200, 150);
    sceneA.sync();
    sceneA.forgetEvents();

    ASSERT_EQ(presenter.command("grant " + viewer.id()), "ok grant " + viewer.id());
    // Input is queued only after the grant has reached the viewer; the presenter's "ok" alone
    // doesn't show that.
    ASSERT_TRUE(processEventsUntil([&] { return viewer.viewer.isRemoteControlActive(); }, kPatience))
        << viewer.log.text();
    // Packs y into the high and x into the low 16 bits: (300, 200) becomes 0x00C8012C.
    const uint32_t at = 200u << 16 | 300u;
    viewer.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, at, 0));
    viewer.viewer.queueInputEvent(ControlEvent(ControlEvent::LEFT_BUTTON_DOWN, at, 0));
    viewer.viewer.queueInputEvent(ControlEvent(ControlEvent::LEFT_BUTTON_UP, at, 0));
    ASSERT_TRUE(processEventsUntil([&] { return sceneA.pointer() == QPoint(300, 200); }, kPatience))
        << presenter.report();
    // The flags outlive a single turn of the wait, so press and release may show up in different
    // turns.
    bool pressed = false, released = false;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            for (const XEvent& e : sceneA.events()) {
                pressed |= e.type == ButtonPress && e.xbutton.button == 1 && e.xbutton.window == observer;
                released |= e.type == ButtonRelease && e.xbutton.button == 1 && e.xbutton.window == observer;
            }
            return pressed && released;
        },
        kPatience))
        << "pressed " << pressed << ", released " << released;

    ASSERT_EQ(presenter.command("revoke"), "ok revoke");
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.viewer.isRemoteControlActive(); }, kPatience));
    EXPECT_EQ(viewer.listener.count("disabled"), 1);
    viewer.viewer.queueInputEvent(ControlEvent(ControlEvent::MOUSE_MOVE, 10u << 16 | 10u, 0));
    // Without control the event is dropped on queueing, so nothing is left that could be sent
    // later.
    EXPECT_EQ(viewer.viewer.queuedInputEvents(), 0);
}

TEST_F(PresenterInAnotherProcess, aClickOnTheWindowWithoutControlShowsAClickPointerOnDisplayA)
{
    // A second client of display B plays the user: it moves the pointer, clicks, and reads what
    // the window really shows.
    XSession sceneB;
    ASSERT_TRUE(sceneB.open(guiDisplay().name()));
    windowViewer.reset(new WindowViewer(accounts.fixture.port("web"), presenter.key));
    ViewerDlg& window = windowViewer->window;
    window.move(0, 0);
    // No stretching, and a window of A's size, so that the pixels of both displays can be compared
    // directly.
    window.setStretchMode(false, -1, -1);
    window.resize(kWidth, kHeight);
    window.show();
    // The striped window of A, away from A's pointer, drawn 1:1 on B: the picture has arrived.
    const QRect stripes(40, 30, 500, 300);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            if (window.pictureRect().size() != QSize(kWidth, kHeight))
                return false;
            // Worked out anew on each turn, since the window may still move or lay itself out
            // while the picture is awaited.
            const QPoint origin = window.mapToGlobal(window.pictureRect().topLeft());
            return sceneB.grab(stripes.translated(origin)).convertToFormat(QImage::Format_RGB32)
                   == sceneA.grab(stripes).convertToFormat(QImage::Format_RGB32);
        },
        kPatience))
        << windowViewer->log.text() << presenter.report() << saveGrab(&window, "before-click");
    // Taken before the click, so that a window appearing afterwards can be told from those already
    // there.
    const std::vector<XSession::TopLevel> before = sceneA.viewableTopLevels();

    int wx = 0, wy = 0;
    // Goes from A's coordinates to the widget's and then to B's screen, so the click lands on the
    // spot that shows A's (300, 200).
    ASSERT_TRUE(window.screenToWidget(300, 200, wx, wy));
    const QPoint onB = window.mapToGlobal(QPoint(wx, wy));
    sceneB.moveTo(onB.x(), onB.y());
    sceneB.click(1);
    sceneB.sync();

    // The pointer the presenter builds for this viewer, to compare with what A shows.
    const QPixmap arrow(":/images/viewer_arrow.png");
    ASSERT_FALSE(arrow.isNull());
    // Built here only for its size, which depends on the viewer's own id and name; it is compared
    // with the rectangle of the window on A.
    ViewerClickPointer expected(windowViewer->viewer.ownParticipantId(), windowViewer->comm.screenName);
    expected.buildPicture(arrow, QColor(Qt::blue).rgb());

    // Window 0 stands for not found yet. A match must be new since the click and
    // override-redirect, meaning a window manager leaves it alone.
    XSession::TopLevel shown = {};
    ASSERT_TRUE(processEventsUntil(
        [&] {
            for (const XSession::TopLevel& top : sceneA.viewableTopLevels()) {
                bool old = false;
                for (const XSession::TopLevel& earlier : before)
                    old |= earlier.window == top.window;
                if (!old && top.overrideRedirect)
                    shown = top;
            }
            return shown.window != 0;
        },
        kPatience))
        << presenter.report();
    EXPECT_EQ(shown.rect, QRect(QPoint(300, 200), expected.size()));

    // The arrow's first opaque pixel, tinted halfway to the viewer's colour, is on A's screen.
    const QImage image = arrow.toImage().convertToFormat(QImage::Format_ARGB32);
    QPoint tip(-1, -1);
    // Scans row by row; both loops stop as soon as tip.x() is no longer negative, and -1 after
    // them means no opaque pixel.
    for (int y = 0; y < image.height() && tip.x() < 0; ++y)
        for (int x = 0; x < image.width() && tip.x() < 0; ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                tip = QPoint(x, y);
    ASSERT_GE(tip.x(), 0);
    const QRgb source = image.pixel(tip);
    // Averages each channel with blue (0, 0, 255): a white pixel becomes (127, 127, 255), a black
    // one (0, 0, 127). The check below allows 2 a channel for rounding.
    const QRgb want = qRgb(qRed(source) / 2, qGreen(source) / 2, (qBlue(source) + 255) / 2);
    QRgb got = 0;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            // Grabbed again on each turn, because the window can be on the screen before its
            // picture is drawn.
            got = sceneA.grab(QRect(shown.rect.topLeft() + tip, QSize(1, 1))).pixel(0, 0);
            return std::abs(qRed(got) - qRed(want)) <= 2 && std::abs(qGreen(got) - qGreen(want)) <= 2
                   && std::abs(qBlue(got) - qBlue(want)) <= 2;
        },
        kPatience))
        << std::hex << "want " << want << ", got " << got;
    const std::string picture = TestEnvironment::artefactFolder() + "/display-a.png";
    // Both displays are saved for people to look at; no check depends on these pictures.
    sceneA.grab(QRect(0, 0, kWidth, kHeight)).save(QString::fromStdString(picture));
    saveGrab(&window, "display-b");
}

} // namespace
