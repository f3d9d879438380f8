/*
 * Builds a private X display step by step: an Xvfb server, then the monitors through xrandr, then
 * openbox and trayer if the options ask for them. A started process is not yet a ready one, so
 * start() watches the X server for signs of readiness: a root property, a selection owner, a
 * window moved into a frame. These checks open connections of their own to name(), so the server
 * must be up before them. A failing step leaves its reason in m_error and ends start() at once.
 */
#include "tests/harness/TestDisplay.h"
#include "tests/base/TestDeadline.h"

#include "tests/harness/TestEnvironment.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// xrandr's geometry form: WxH in pixels, a physical size at 96 dpi, and the origin.
std::string monitorGeometry(const MonitorRect& m)
{
    // 254/960 is 25.4 mm per inch over 96 pixels per inch, kept in integers and rounded down. A
    // 1920x1080 monitor at 1920,0 becomes "1920/508x1080/285+1920+0".
    auto mm = [](int px) { return std::to_string(px * 254 / 960); };
    return std::to_string(m.width) + "/" + mm(m.width) + "x" + std::to_string(m.height) + "/" + mm(m.height) + "+" +
           std::to_string(m.x) + "+" + std::to_string(m.y);
}

}  // namespace

bool TestDisplay::start(const Options& options)
{
    m_error.clear();
    std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
    // -noreset: otherwise the server forgets the monitors each time its last client leaves.
    if (m_server.start(screen, {"-dpi", "96", "-noreset"}).empty()) {
        m_error = "Xvfb did not start";
        return false;
    }
    // Built only now because it contains the display's name, which the server's start determines.
    Environment env = environment("C.UTF-8");
    for (size_t i = 0; i < options.monitors.size(); ++i) {
        std::string name = "monitor" + std::to_string(i + 1);
        std::string output;
        // The first takes Xvfb's one output, which removes the automatic monitor of the whole screen.
        if (ChildProcess::run({"xrandr", "--setmonitor", name, monitorGeometry(options.monitors[i]), i == 0 ? "screen" : "none"}, env,
                              &output) != 0) {
            m_error = "xrandr --setmonitor failed for " + name;
            return false;
        }
    }
    if (options.windowManager) {
        ChildProcess::Options o;
        o.environment = env;
        // With a private HOME, settings in the home directory of whoever runs the tests do not
        // change how openbox behaves.
        o.environment["HOME"] = TestEnvironment::privateFolder();
        o.errorFile = TestEnvironment::privateFolder() + "/openbox.err";
        // The order matters: the announcement can only come from a started process, and the probe
        // is worth trying only after it. A failure skips the remaining waits.
        if (!m_windowManager.start({"openbox", "--sm-disable"}, o) || !waitForRootAtom("_NET_SUPPORTING_WM_CHECK", false, kWaitMs) ||
            !waitForManagedProbe(20000)) {
            // A failed start is explained by error(), while an openbox that ran but did not get
            // ready may have written its reason to this file.
            std::ifstream in(o.errorFile);
            m_error = "openbox did not take the display " + m_windowManager.error() +
                      std::string(std::istreambuf_iterator<char>(in), {});
            return false;
        }
    }
    if (options.tray) {
        ChildProcess::Options o;
        o.environment = env;
        std::vector<std::string> command = {"trayer",      "--edge",       "top",   "--align",      "right",
                                            "--widthtype", "pixel",        "--width", "120",        "--heighttype",
                                            "pixel",       "--height",     "24"};
        // The dock type and the strut tell the window manager to keep maximized windows off the
        // strip.
        if (options.trayReservesItsStrip)
            command.insert(command.end(), {"--SetDockType", "true", "--SetPartialStrut", "true"});
        // A tray makes itself known by owning this selection, whose S0 names screen 0; tray icons
        // look for that owner.
        if (!m_tray.start(command, o) ||
            !waitForRootAtom("_NET_SYSTEM_TRAY_S0", true, kWaitMs)) {
            m_error = "trayer did not offer a tray " + m_tray.error();
            return false;
        }
    }
    return true;
}

void TestDisplay::stop()
{
    // The clients go before the server, so they are asked to end while their display still exists
    // instead of losing the connection.
    m_tray.stop(2000);
    m_windowManager.stop(2000);
    m_server.stop();
}

Environment TestDisplay::environment(const std::string& lang) const
{
    return TestEnvironment::forDisplay(name(), lang);
}

// Openbox announces itself before it has read its theme and fonts, and a window mapped meanwhile
// may stay unmanaged; a probe window mapped again until openbox puts it into a frame shows that
// it manages windows now.
bool TestDisplay::waitForManagedProbe(int ms)
{
    Display* x = XOpenDisplay(name().c_str());
    if (!x)
        return false;
    Window root = DefaultRootWindow(x);
    Window probe = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(x, probe);
    // XSync() sends the buffered requests and waits until the server has handled them, so the
    // first query below sees the mapped window.
    XSync(x, False);
    bool managed = false;
    auto deadline = deadlineIn(ms);
    for (int round = 1; !managed && std::chrono::steady_clock::now() < deadline; ++round) {
        // At 20 ms a round the window is mapped afresh about twice a second, in rounds 25, 50 and
        // so on, which gives openbox a new map request to act on.
        if (round % 25 == 0) {
            XUnmapWindow(x, probe);
            XMapWindow(x, probe);
            XSync(x, False);
        }
        Window r, parent, *children = nullptr;
        unsigned int n;
        if (XQueryTree(x, probe, &r, &parent, &children, &n)) {
            // Openbox reparents a window that it manages into its frame, so a parent other than
            // the root is the proof.
            managed = parent != root;
            if (children)
                XFree(children);
        }
        if (!managed)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(x, probe);
    XCloseDisplay(x);
    return managed;
}

bool TestDisplay::waitForRootAtom(const char* atom, bool selection, int ms)
{
    Display* x = XOpenDisplay(name().c_str());
    if (!x)
        return false;
    // False creates the atom if it does not exist yet, so the wait can begin before the other
    // program has used the name.
    Atom a = XInternAtom(x, atom, False);
    bool found = false;
    auto deadline = deadlineIn(ms);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        if (selection) {
            found = XGetSelectionOwner(x, a) != None;
        } else {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            // One unit of data is enough to tell that the property is there. The call also
            // succeeds for a missing property, but then without data, so its return value alone
            // proves nothing.
            if (XGetWindowProperty(x, DefaultRootWindow(x), a, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success && data) {
                found = count > 0;
                XFree(data);
            }
        }
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(x);
    return found;
}
