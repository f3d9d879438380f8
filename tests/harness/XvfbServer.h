// A private X server for one test: Xvfb picks a free display itself (-displayfd), so tests that
// change the root cursor or the pointer never meet another test's display.
#pragma once

#include "tests/base/TestDeadline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class XvfbServer {
public:
    XvfbServer() : m_pid(-1) {}
    ~XvfbServer() { stop(); }

    // Starts the server with one screen of the given geometry ("WxHxDEPTH") and any further
    // arguments, and returns its display name (":N"), or "" when it did not come up.
    std::string start(const std::string& screen = "640x480x24",
                      const std::vector<std::string>& extra = {})
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "";
        // Built before the fork: the child of a threaded process may only exec. Nothing tested
        // draws with OpenGL, and GLX would load the software renderer, half of each start.
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                         "0", screen, "-nolisten", "tcp", "-extension", "GLX"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        // The server writes its display number once it accepts connections.
        while (m_pid > 0 && poll(&p, 1, scaledMs(kWaitMs)) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return "";
        }
        m_display = ":" + number;
        return m_display;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    const std::string& display() const { return m_display; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
    std::string m_display;
};
