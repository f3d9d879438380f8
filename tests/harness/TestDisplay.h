// A private X display for one test: Xvfb at 96 dpi and depth 24 unless asked otherwise, found through -displayfd, with
// monitors, a window manager (openbox) and a system tray (trayer) on request. A test that changes
// global X state (pointer, clipboard, monitors) starts its own. Main thread only.
#pragma once

#include "tests/harness/ChildProcess.h"
#include "tests/harness/XvfbServer.h"

#include <memory>
#include <string>
#include <vector>

struct MonitorRect {
    int x, y, width, height;
};

class TestDisplay {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        std::vector<MonitorRect> monitors;  // empty: the whole screen is one monitor
        bool windowManager = false;         // openbox: placement, decorations, real minimise
        bool tray = false;                  // trayer --edge top: only then is a tray available
        bool trayReservesItsStrip = false;  // the tray as a desktop panel: windows are kept below it
        int depth = 24;                     // bits per pixel; Qt's widgets want 24

        // A plain screen of this size: no monitors, no window manager, no tray.
        static Options ofSize(int width, int height, int depth = 24)
        {
            Options o;
            o.width = width;
            o.height = height;
            o.depth = depth;
            return o;
        }
    };

    TestDisplay() = default;
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;
    ~TestDisplay() { stop(); }

    // False, with the reason in error(), when the server or a requested helper did not come up.
    bool start(const Options& options);
    void stop();

    const std::string& name() const { return m_server.display(); }
    // The X server's process, for measuring what it spends.
    pid_t serverPid() const { return m_server.pid(); }
    const std::string& error() const { return m_error; }

    // The fixed environment of a GUI program on this display with the given LANG (see TestEnvironment.h).
    Environment environment(const std::string& lang) const;

private:
    bool waitForRootAtom(const char* atom, bool selection, int ms);
    bool waitForManagedProbe(int ms);

    XvfbServer m_server;
    ChildProcess m_windowManager;
    ChildProcess m_tray;
    std::string m_error;
};
