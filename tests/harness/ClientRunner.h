// Runs one client program as its own process for a GUI test: on a given display, from its own
// program directory (a hard link or copy of the binary, since Qt resolves symbolic links when it
// looks for the program's directory), with a config.ini written by the test. It keeps the
// program's standard error and its connection log ("Logs/" in the program directory) and stops it
// with SIGTERM and a bounded wait, killing it after that and saying so. Main thread only.
//
// Two clients on two displays: two TestDisplay objects and two ClientRunner objects, each runner
// given one display's environment and the same service address in its config.
#pragma once

#include "tests/harness/ChildProcess.h"

#include <string>
#include <vector>

class ClientRunner {
public:
    struct Launch {
        std::string binary;              // the program to run (absolute path)
        Environment environment;         // TestDisplay::environment(lang), plus e.g. XdgOpenRecorder's
        std::string configIni;           // written as config.ini; see configFor
        std::vector<std::string> arguments;
        std::string name;                // the program directory's name; "" takes the binary's
    };

    ClientRunner() = default;
    ClientRunner(const ClientRunner&) = delete;
    ClientRunner& operator=(const ClientRunner&) = delete;
    ~ClientRunner();

    // A config.ini pointing both service addresses (AddressOfWebDb, AddressOfWebDb2) at serviceUrl,
    // with further "key=value" lines of the top-level group appended.
    static std::string configFor(const std::string& serviceUrl, const std::vector<std::string>& extraLines = {});

    // False, with the reason in error(), when the directory could not be made or the program did not start.
    bool start(const Launch& launch);
    bool running() { return m_process.running(); }
    pid_t pid() const { return m_process.pid(); }
    const std::string& error() const { return m_error; }

    const std::string& programDirectory() const { return m_directory; }
    std::string standardError() const;
    std::string standardOutput() const;
    // Every file under Logs/ in the program directory, in name order, joined.
    std::string connectionLog() const;

    // SIGTERM, up to termMs, then SIGKILL; the report says which it took.
    ChildProcess::StopReport stop(int termMs = 5000);

private:
    ChildProcess m_process;
    std::string m_root;
    std::string m_directory;
    std::string m_error;
};
