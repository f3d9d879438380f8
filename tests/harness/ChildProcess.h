// A program that a GUI test starts beside itself: its own environment, working directory and
// output files; it dies with the test (parent-death signal) and is stopped with a bounded wait.
// Used from the test's main thread only.
#pragma once

#include "tests/base/TestDeadline.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

using Environment = std::map<std::string, std::string>;

class ChildProcess {
public:
    struct Options {
        Environment environment;     // set over the test's own environment; "" removes a name
        std::string workingDirectory;  // "" keeps the test's
        std::string outputFile;        // standard output; "" discards it
        std::string errorFile;         // standard error; "" discards it
        bool input = false;            // standard input from send(); otherwise the test's own
    };

    // How a stop went: a program that ignored SIGTERM for the whole wait was killed.
    struct StopReport {
        bool wasRunning = false;
        bool killed = false;
        int status = 0;  // raw wait status
        std::string describe() const;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(1000); }

    // False, with the reason in error(), when the program could not be started (exec failure included).
    bool start(const std::vector<std::string>& argv, const Options& options);
    bool running();
    pid_t pid() const { return m_pid; }
    const std::string& error() const { return m_error; }

    // Writes to the program's standard input (Options::input); false when it is closed or gone.
    bool send(const std::string& text);
    // Ends the program's standard input: it reads end-of-file.
    void closeInput();

    // Waits at most ms for the program to end by itself; true when it did.
    bool waitForExit(int ms);
    int exitStatus() const { return m_status; }

    // SIGTERM, up to termMs for the program to end, then SIGKILL.
    StopReport stop(int termMs);

    // Runs a short command to its end and returns its exit code (-1 when it did not start or
    // did not end within ms and was killed); its standard output goes to *output when given.
    static int run(const std::vector<std::string>& argv, const Environment& environment, std::string* output = nullptr,
                   int ms = kWaitMs);

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_exited = false;
    std::string m_error;
    int m_input = -1;
};
