// One private X server and one QApplication for the whole test process (ctest runs each test as
// a process of its own, so each gets its own server). The test thread is the GUI thread: it
// waits by turning the event loop, never by sleeping.
#pragma once

#include "../codec/XvfbServer.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

class GuiSession {
public:
    // Starts the server with the given screen ("WxHxDEPTH") and the application on first use;
    // later calls answer whether that worked (the first call's screen stays). The display
    // name also goes to DISPLAY, so every X client of the process meets this server.
    static bool start(const std::string& screen = "1920x480x24",
                      const std::vector<std::string>& extra = {})
    {
        GuiSession& s = get();
        if (s.m_app)
            return true;
        if (s.m_tried)
            return false;
        s.m_tried = true;
        privateRuntimeDir();
        const std::string name = s.m_server.start(screen, extra);
        if (name.empty())
            return false;
        setenv("DISPLAY", name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus: Qt's accessibility probe would otherwise leave libdbus's buffers behind
        // on every shown window, which the leak checker reports.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        s.m_app = new QApplication(s.m_argc, s.m_argv);
        return true;
    }

    static std::string displayName() { return get().m_server.display(); }

    // Turns the event loop until done() holds or the time runs out; answers done().
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return done();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // A private XDG_RUNTIME_DIR keeps Qt quiet when running as root.
    static void privateRuntimeDir()
    {
        if (getenv("XDG_RUNTIME_DIR"))
            return;
        char folder[] = "/tmp/orvane-runtime-XXXXXX";
        if (mkdtemp(folder)) {
            chmod(folder, 0700);
            setenv("XDG_RUNTIME_DIR", folder, 1);
        }
    }

private:
    static GuiSession& get()
    {
        static GuiSession session;
        return session;
    }
    GuiSession() : m_argc(1), m_argv{m_name, nullptr} {}
    // The application is never destroyed: at exit Qt's own statics are gone before ours, and
    // its destructor would crash. The server ends with the process.
    ~GuiSession() { m_server.stop(); }

    XvfbServer m_server;
    QApplication* m_app = nullptr;
    bool m_tried = false;
    int m_argc;
    char m_name[20] = "screenshare_tests";
    char* m_argv[2];
};

// Collects the toolkit's warnings while it lives.
class WarningCollector {
public:
    WarningCollector() : m_previous(qInstallMessageHandler(&WarningCollector::record))
    {
        lines().clear();
    }
    ~WarningCollector() { qInstallMessageHandler(m_previous); }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> collected;
        return collected;
    }
    int count(const std::string& part) const
    {
        int n = 0;
        for (const std::string& line : lines())
            n += line.find(part) != std::string::npos;
        return n;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg)
            lines().push_back(text.toStdString());
    }
    QtMessageHandler m_previous;
};
