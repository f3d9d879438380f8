// A stand-in for the desktop's "xdg-open": a script in a private folder that a test puts first on
// PATH (pathEntry, or environment() for a child program), which records every call instead of
// opening anything. Each call's arguments are kept apart, byte for byte, so a test can assert that
// one argument reached the opener unchanged.
#pragma once

#include "tests/base/TestDeadline.h"
#include "tests/harness/ChildProcess.h"

#include <string>
#include <vector>

class XdgOpenRecorder {
public:
    XdgOpenRecorder();
    ~XdgOpenRecorder();
    XdgOpenRecorder(const XdgOpenRecorder&) = delete;
    XdgOpenRecorder& operator=(const XdgOpenRecorder&) = delete;

    // The folder that holds the script, to put first on PATH.
    const std::string& pathEntry() const { return m_bin; }
    // PATH with the stand-in first, and where it records: for ChildProcess::Options::environment.
    Environment environment() const;
    // Also set both in this process, for code of the test itself that opens links.
    void installHere() const;

    // Every call so far, in the order they were made; each call is its argument list.
    std::vector<std::vector<std::string>> calls() const;
    // Waits at most ms until at least n calls were recorded.
    bool waitForCalls(size_t n, int ms = kWaitMs) const;

private:
    std::string m_root;
    std::string m_bin;
    std::string m_log;
};
