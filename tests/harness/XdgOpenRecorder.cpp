/*
 * Keeps its record on disk: the constructor lays out a temporary folder with the script in bin and
 * one file per call in calls. The script learns the log folder from HARNESS_XDG_OPEN_LOG and
 * renames each finished file into place, so calls() reads only whole records, whichever process
 * made them. The destructor deletes the folder, so the recorder must outlive the programs that use
 * it.
 */
#include "tests/harness/XdgOpenRecorder.h"
#include "tests/base/TestDeadline.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// One file per call, named by a counter taken under a lock, the arguments NUL-terminated.
const char* kScript = R"sh(#!/bin/sh
log="${HARNESS_XDG_OPEN_LOG:?}"
exec 9>"$log/.lock"
flock 9
n=$(cat "$log/.count" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$log/.count"
printf '%s\0' "$@" > "$log/.part"
mv "$log/.part" "$log/call.$(printf '%06d' "$n")"
exit 0
)sh";

}  // namespace

XdgOpenRecorder::XdgOpenRecorder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "xdg-open-XXXXXX").string();
    if (mkdtemp(pattern.data()))
        m_root = pattern;
    m_bin = m_root + "/bin";
    m_log = m_root + "/calls";
    std::filesystem::create_directories(m_bin);
    std::filesystem::create_directories(m_log);
    std::string script = m_bin + "/xdg-open";
    // The stream closes within this statement, so the script is complete before it becomes
    // executable.
    std::ofstream(script) << kScript;
    chmod(script.c_str(), 0755);
}

XdgOpenRecorder::~XdgOpenRecorder()
{
    std::error_code ignored;
    if (!m_root.empty())
        std::filesystem::remove_all(m_root, ignored);
}

Environment XdgOpenRecorder::environment() const
{
    const char* path = getenv("PATH");
    return {{"PATH", m_bin + ":" + (path ? path : "/usr/bin:/bin")}, {"HARNESS_XDG_OPEN_LOG", m_log}};
}

void XdgOpenRecorder::installHere() const
{
    for (const auto& [name, value] : environment())
        setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::vector<std::string>> XdgOpenRecorder::calls() const
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_log)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("call.", 0) == 0)
            files.push_back(entry.path().string());
    }
    // Directory order is unspecified; the zero-padded numbers make text order call order, with
    // call.000002 before call.000010.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::string>> out;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string all = bytes.str();
        std::vector<std::string> args;
        size_t start = 0;
        // Each argument ends at its NUL, so the bytes "a", NUL, "b c", NUL give "a" and "b c", and
        // an empty argument survives as an empty string.
        for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(all.substr(start, end - start));
        out.push_back(args);
    }
    return out;
}

bool XdgOpenRecorder::waitForCalls(size_t n, int ms) const
{
    auto deadline = deadlineIn(ms);
    while (calls().size() < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
