// The run command's launcher (scripts/run_client.py) end to end on private displays: with the
// settings naming no service it starts the service fixture as the local service and points the
// client at it, --second joins a second client to it, and SIGTERM ends them all; a configured
// service is used as it is. Both programs' window icons, and the screenshots for the README.
#include "tests/harness/ChildProcess.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"

#include "base/MD5.h"
#include "tests/base/TemporaryDirectory.h"
#include "tests/base/WaitUntil.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

bool waitForText(const std::string& path, const std::string& text, int ms)
{
    return waitUntil([&] { return readFile(path).find(text) != std::string::npos; }, ms);
}

// The client placed in a folder of its own, whose config.ini is then the user's configuration.
std::string placeProgram(const std::string& folder)
{
    fs::create_directories(folder);
    const std::string program = folder + "/Orvane";
    std::error_code failed;
    fs::create_hard_link(ORVANE_PROGRAM, program, failed);
    if (failed)
        fs::copy_file(ORVANE_PROGRAM, program);
    return program;
}

bool startLauncher(ChildProcess& launcher, const std::string& program, const std::string& state,
                   const Environment& environment, const std::string& errorFile,
                   const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = {"/usr/bin/python3", RUN_CLIENT_SCRIPT, "--program", program, "--state", state};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ChildProcess::Options options;
    options.environment = environment;
    options.errorFile = errorFile;
    return launcher.start(argv, options);
}

// Processes whose command line holds text.
std::vector<int> processesMentioning(const std::string& text)
{
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = readFile(entry.path().string() + "/cmdline");
        if (line.find(text) != std::string::npos)
            out.push_back(std::stoi(name));
    }
    return out;
}

bool gone(int pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The window's _NET_WM_ICON entry of the given size; a null image when it has none.
QImage windowIcon(XSession& x, unsigned long window, int size)
{
    Atom atom = XInternAtom(x.display(), "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QImage out;
    if (XGetWindowProperty(x.display(), window, atom, 0, 1 << 22, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success || !data)
        return out;
    // Format 32 comes as longs, one value each.
    const unsigned long* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
        const unsigned long width = values[at], height = values[at + 1];
        if (at + 2 + width * height > count)
            break;
        if ((int)width == size && (int)height == size) {
            out = QImage(size, size, QImage::Format_ARGB32);
            for (int i = 0; i < size * size; ++i)
                out.setPixel(i % size, i / size, (QRgb)values[at + 2 + i]);
            break;
        }
        at += 2 + width * height;
    }
    XFree(data);
    return out;
}

// Pixels that differ between the two pictures by more than the rounding of a translucent pixel
// (Qt hands the icon over premultiplied and back).
int unequalPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int alpha = std::max(qAlpha(p), qAlpha(q));
            const int slack = alpha == 255 ? 0 : 1 + 255 / std::max(1, alpha);
            if (std::abs(qAlpha(p) - qAlpha(q)) > 1 ||
                (alpha > 0 && (std::abs(qRed(p) - qRed(q)) > slack || std::abs(qGreen(p) - qGreen(q)) > slack ||
                               std::abs(qBlue(p) - qBlue(q)) > slack)))
                ++count;
        }
    return count;
}

// The union of the display's viewable windows narrower than its screen.
QRect clientWindows(XSession& x)
{
    QRect shown;
    for (const XSession::TopLevel& window : x.viewableTopLevels())
        if (window.rect.width() < 1280)
            shown |= window.rect;
    return shown;
}

std::string upperMd5(const char* text)
{
    return QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper().toStdString();
}

// The settings name no service: the launcher starts the local service (told to listen on an
// address, so it prints what another machine's client needs), the first client reaches it and
// creates the automatic session, a --second client joins it through its automatic-join settings,
// and SIGTERM to the first launcher ends both clients and the service with status 0.
TEST(RunCommand, localServiceCarriesASessionOfTwoClientsAndEndsWithSigterm)
{
    TestDisplay aliceDisplay, bobDisplay;
    ASSERT_TRUE(aliceDisplay.start({})) << aliceDisplay.error();
    ASSERT_TRUE(bobDisplay.start({})) << bobDisplay.error();
    TemporaryDirectory root;
    const std::string program = placeProgram(root.path() + "/bin");
    const std::string state = root.path() + "/state";
    const std::string serviceLog = state + "/service.log";
    writeFile(state + "/first/config.ini", "[APPLICATION_SETTINGS]\nCREATE_CONN_LOG=true\nAUTO_CREATE_SESSION\\TIME=1\n"
                                           "[ACCOUNT_INFORMATION]\ndisplay_name=Alice\n");

    ChildProcess first, second;
    ASSERT_TRUE(startLauncher(first, program, state, aliceDisplay.environment("C.UTF-8"), root.path() + "/first.err",
                              {"--listen", "127.0.0.1"}))
        << first.error();
    EXPECT_TRUE(waitForText(serviceLog, "pcmd=\"load\"", 30000)) << readFile(serviceLog) << readFile(root.path() + "/first.err");
    // The log tells who met whom: the user's alone.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(serviceLog).permissions() & fs::perms::all);
    // Every address line of the other machine's config.ini, and the ports to open, mirror included.
    {
        const std::string printed = readFile(root.path() + "/first.err");
        std::smatch port;
        const std::string ports = readFile(state + "/service.json");
        ASSERT_TRUE(std::regex_search(ports, port, std::regex("\"web2\": ([0-9]+)"))) << ports;
        const std::string mirror = port[1];
        ASSERT_TRUE(std::regex_search(ports, port, std::regex("\"web\": ([0-9]+)"))) << ports;
        const std::string web = "http://127.0.0.1:" + port[1].str();
        for (const std::string& line :
             {"AddressOfWebDb=" + web + "/getServer.aspx", "AddressOfWebDb2=http://127.0.0.1:" + mirror + "/getServer.aspx",
              "AddressOfUpdates=" + web + "\n", "AddressOfRegistration=" + web + "\n", mirror + " (its mirror site)",
              std::string("DefaultAccountUser=local\n")})
            EXPECT_NE(std::string::npos, printed.find(line)) << line << "\n" << printed;
    }
    EXPECT_TRUE(waitForText(serviceLog, "path=/4_5/version_linux.xml", 30000)) << readFile(serviceLog);
    ASSERT_TRUE(waitForText(serviceLog, "web: CREATE_SESSION session_key=", 30000)) << readFile(serviceLog);
    std::smatch created;
    const std::string log = readFile(serviceLog);
    ASSERT_TRUE(std::regex_search(log, created, std::regex("web: CREATE_SESSION session_key=([0-9]{9})"))) << log;
    const std::string key = created[1];
    // The service's own config stays apart from what the user set up: nothing beside the program.
    EXPECT_FALSE(fs::exists(root.path() + "/bin/config.ini"));

    writeFile(state + "/second/config.ini", "[APPLICATION_SETTINGS]\nAUTO_JOIN_SESSION\\TIME=1\nAUTO_JOIN_SESSION\\KEY=" +
                                                key + "\nAUTO_JOIN_SESSION\\SCREEN_NAME=Bob\n");
    ASSERT_TRUE(startLauncher(second, program, state, bobDisplay.environment("C.UTF-8"), root.path() + "/second.err",
                              {"--second"}))
        << second.error();
    EXPECT_TRUE(waitForText(serviceLog, "web: JOIN_SESSION session_key=" + key, 30000)) << readFile(serviceLog);
    // Bob's handshake names him (hex-Unicode "Bob").
    EXPECT_TRUE(waitForText(serviceLog, "screen_name=0042006F0062", 30000)) << readFile(serviceLog);

    XSession aliceX, bobX;
    ASSERT_TRUE(aliceX.open(aliceDisplay.name()));
    ASSERT_TRUE(bobX.open(bobDisplay.name()));
    const std::string viewerTitle = "Orvane - Alice / " + key.substr(0, 3) + "-" + key.substr(3, 3) + "-" + key.substr(6);
    EXPECT_NE(0ul, bobX.findWindow(viewerTitle, 30000)) << readFile(root.path() + "/second.err");
    const unsigned long mainWindow = aliceX.findWindow("Orvane", 15000);
    ASSERT_NE(0ul, mainWindow);
    // The screenshot: the participant list opened from the bar's first button, beside it the
    // help balloon, with the presenter's notice.
    XSession::TopLevel bar{0, QRect(0, 800, 0, 0), false};
    for (const XSession::TopLevel& window : aliceX.viewableTopLevels())
        if (window.rect.width() < 1280 && window.rect.top() < bar.rect.top())
            bar = window;
    aliceX.moveTo(bar.rect.left() + 22, bar.rect.top() + 22);
    aliceX.click(1);
    QRect shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = clientWindows(aliceX);
            return aliceX.geometry(bar.window).height() > bar.rect.height() + 150 && shown.left() < bar.rect.left() - 100;
        }, kWaitMs));
    shown = QRect(QPoint(shown.left(), 0), QPoint(1279, shown.bottom())) & QRect(0, 0, 1280, 800);
    // The panel slides open: the picture is taken once two looks in a row agree.
    QImage picture = aliceX.grab(shown), before;
    EXPECT_TRUE(waitUntil([&] { return (before = picture) == (picture = aliceX.grab(shown)); }, kWaitMs));
    const std::string folder = TestEnvironment::artefactFolder();
    picture.save(QString::fromStdString(folder + "/main-window-in-session.png"));
    bobX.grab(QRect(0, 0, 1280, 800)).save(QString::fromStdString(folder + "/second-client.png"));
    // The window icon is the program's own 48-pixel picture.
    const QImage icon = windowIcon(aliceX, mainWindow, 48);
    ASSERT_FALSE(icon.isNull()) << "no 48x48 _NET_WM_ICON";
    EXPECT_EQ(0, unequalPixels(icon, QImage(PICTURE_ROOT "/images/orvane_48x48.png").convertToFormat(QImage::Format_ARGB32)));

    std::smatch pid;
    const std::string service = readFile(state + "/service.json");
    ASSERT_TRUE(std::regex_search(service, pid, std::regex("\"pid\": ([0-9]+)"))) << service;
    const int servicePid = std::stoi(pid[1]);
    ASSERT_FALSE(gone(servicePid));

    ASSERT_EQ(0, kill(first.pid(), SIGTERM));
    ASSERT_TRUE(first.waitForExit(30000)) << readFile(root.path() + "/first.err");
    EXPECT_TRUE(WIFEXITED(first.exitStatus()) && WEXITSTATUS(first.exitStatus()) == 0)
        << first.exitStatus() << readFile(root.path() + "/first.err");
    ASSERT_TRUE(second.waitForExit(30000)) << readFile(root.path() + "/second.err");
    EXPECT_TRUE(WIFEXITED(second.exitStatus()) && WEXITSTATUS(second.exitStatus()) == 0)
        << second.exitStatus() << readFile(root.path() + "/second.err");
    // The second client's name stays in its settings for its next start.
    EXPECT_NE(std::string::npos, readFile(state + "/second/config.ini").find("display_name=Bob"))
        << readFile(state + "/second/config.ini");
    EXPECT_TRUE(gone(servicePid));
    EXPECT_TRUE(processesMentioning(root.path()).empty());
    EXPECT_FALSE(fs::exists(state + "/service.json"));
}

// A service address in the user's settings is used as it is: the launcher becomes the client
// (nothing else started) and the client reaches that service. --second then has nothing to join.
TEST(RunCommand, aConfiguredServiceStartsNothing)
{
    TestDisplay display;
    ASSERT_TRUE(display.start({})) << display.error();
    ServiceFixture service;
    service.set("account:006100620063", upperMd5("builtin-pw"));
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));
    TemporaryDirectory root;
    const std::string program = placeProgram(root.path() + "/bin");
    const std::string state = root.path() + "/state";
    writeFile(root.path() + "/bin/config.ini", "[General]\nAddressOfWebDb=" + web + "/ws\nAddressOfWebDb2=" + web +
                                                   "/ws\nAddressOfUpdates=" + web +
                                                   "\nDefaultAccountUser=abc\nDefaultAccountPassword=builtin-pw\n");

    ChildProcess refused;
    ASSERT_TRUE(startLauncher(refused, program, state, display.environment("C.UTF-8"), root.path() + "/refused.err",
                              {"--second"}));
    ASSERT_TRUE(refused.waitForExit(15000));
    EXPECT_NE(0, WEXITSTATUS(refused.exitStatus()));
    EXPECT_NE(std::string::npos, readFile(root.path() + "/refused.err").find("--second")) << readFile(root.path() + "/refused.err");

    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher, program, state, display.environment("C.UTF-8"), root.path() + "/client.err"));
    EXPECT_TRUE(service.waitForLog("pcmd=\"load\"", kWaitMs)) << service.log() << readFile(root.path() + "/client.err");
    EXPECT_EQ(fs::canonical(program), fs::canonical("/proc/" + std::to_string(launcher.pid()) + "/exe"));
    EXPECT_FALSE(fs::exists(state + "/service.log"));
    ASSERT_EQ(0, kill(launcher.pid(), SIGTERM));
    ASSERT_TRUE(launcher.waitForExit(30000));
    EXPECT_TRUE(WIFEXITED(launcher.exitStatus()) && WEXITSTATUS(launcher.exitStatus()) == 0) << launcher.exitStatus();
}

// Tapeloom's window carries its own icon; the screenshot shows it playing a recording.
TEST(RunCommand, tapeloomHasItsWindowIcon)
{
    TestDisplay display;
    ASSERT_TRUE(display.start({})) << display.error();
    TemporaryDirectory root;
    const std::string recording = root.path() + "/meeting.vq4";
    ASSERT_EQ(0, ChildProcess::run({"/usr/bin/python3", ORVANE_SOURCE_ROOT "/tests/player/recording_writer.py", recording,
                                    "--width", "640", "--height", "400", "--smooth", "--updates", "10"},
                                   {}, nullptr, 60000));
    ChildProcess player;
    ChildProcess::Options options;
    options.environment = display.environment("C.UTF-8");
    options.environment["HOME"] = root.path();
    options.environment["XDG_CONFIG_HOME"] = root.path() + "/config";
    ASSERT_TRUE(player.start({TAPELOOM_PROGRAM, recording}, options)) << player.error();
    XSession x;
    ASSERT_TRUE(x.open(display.name()));
    const unsigned long window =
        x.findWindowWhere([](const std::string& title) { return title.rfind("Tapeloom", 0) == 0; }, kWaitMs);
    ASSERT_NE(0ul, window);
    const QImage icon = windowIcon(x, window, 48);
    ASSERT_FALSE(icon.isNull()) << "no 48x48 _NET_WM_ICON";
    EXPECT_EQ(0, unequalPixels(icon, QImage(ORVANE_SOURCE_ROOT "/Resources/player/images/tapeloom_48x48.png")
                                         .convertToFormat(QImage::Format_ARGB32)));
    // A recording without an index asks for one: Return takes the default, Yes. Then it plays.
    ASSERT_TRUE(waitUntil([&] { return x.viewableTopLevels().size() >= 2; }, kWaitMs));
    const QRect frame = x.geometry(window);
    x.moveTo(frame.center().x(), frame.center().y());
    x.key("Return");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(recording + "x"); }, kWaitMs));
    ASSERT_NE(0ul, x.findWindow("Tapeloom - meeting.vq4", 15000));
    // The question gone and the time past its start: the recording plays.
    ASSERT_TRUE(waitUntil([&] { return x.viewableTopLevels().size() == 1; }, kWaitMs));
    const QImage start = x.grab(frame);
    QImage shot;
    EXPECT_TRUE(waitUntil([&] { return (shot = x.grab(frame)) != start; }, kWaitMs));
    shot.save(QString::fromStdString(TestEnvironment::artefactFolder() + "/tapeloom.png"));
    player.stop(10000);
}

} // namespace
