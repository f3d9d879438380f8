/*
 * Gives a client binary a fresh temporary directory with its own config.ini, starts it there
 * through ChildProcess and reads back what it wrote. start() sets m_root and m_directory, from
 * which the reading methods build their paths, so it has to come first. The captured output and
 * error files lie in the root, beside the program directory and not in it. The destructor removes
 * the whole tree, so a test must read what it wants while the runner lives.
 */
#include "tests/harness/ClientRunner.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path)
{
    // A file that cannot be opened inserts nothing, so it gives the same "" as an empty one.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

ClientRunner::~ClientRunner()
{
    // The program is stopped before its tree is removed, so it cannot go on writing there;
    // m_process's own destructor would run only after this body.
    m_process.stop(2000);
    std::error_code ignored;
    if (!m_root.empty())
        fs::remove_all(m_root, ignored);
}

std::string ClientRunner::configFor(const std::string& serviceUrl, const std::vector<std::string>& extraLines)
{
    std::string ini = "[General]\nAddressOfWebDb=" + serviceUrl + "\nAddressOfWebDb2=" + serviceUrl + "\n";
    for (const std::string& line : extraLines)
        ini += line + "\n";
    return ini;
}

bool ClientRunner::start(const Launch& launch)
{
    m_error.clear();
    std::string pattern = (fs::temp_directory_path() / "client-XXXXXX").string();
    // mkdtemp() writes the real name over the six X in place, so pattern is the directory's path
    // afterwards.
    if (!mkdtemp(pattern.data())) {
        m_error = "no temporary directory";
        return false;
    }
    m_root = pattern;
    fs::path binary(launch.binary);
    // For the binary /opt/app/client an empty name gives ROOT/client/client, and the name "a"
    // gives ROOT/a/client.
    m_directory = m_root + "/" + (launch.name.empty() ? binary.filename().string() : launch.name);
    std::error_code failed;
    fs::create_directories(m_directory, failed);
    // The client keeps its data beside itself only in a folder writable by nobody else.
    fs::permissions(m_directory, fs::perms::owner_all, failed);
    std::string program = m_directory + "/" + binary.filename().string();
    // A directory that could not be made shows up here, since neither the link nor the copy can
    // then be placed in it.
    fs::create_hard_link(binary, program, failed);
    if (failed) {
        // Another file system: a copy serves as well.
        failed.clear();
        fs::copy_file(binary, program, failed);
        if (failed) {
            m_error = "cannot place " + launch.binary + " in the program directory: " + failed.message();
            return false;
        }
    }
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(m_directory + "/config.ini") << launch.configIni;
    ChildProcess::Options options;
    options.environment = launch.environment;
    options.workingDirectory = m_directory;
    options.outputFile = m_root + "/stdout.txt";
    options.errorFile = m_root + "/stderr.txt";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
    if (!m_process.start(argv, options)) {
        m_error = m_process.error();
        return false;
    }
    return true;
}

std::string ClientRunner::standardError() const
{
    return m_root.empty() ? "" : readFile(m_root + "/stderr.txt");
}

std::string ClientRunner::standardOutput() const
{
    return m_root.empty() ? "" : readFile(m_root + "/stdout.txt");
}

std::string ClientRunner::connectionLog() const
{
    std::vector<std::string> files;
    std::error_code failed;
    // With an error code a missing folder yields the end iterator instead of throwing, so a client
    // without logs gives "".
    for (const auto& entry : fs::directory_iterator(m_directory + "/Logs", failed))
        files.push_back(entry.path().string());
    // Directory iteration has no set order.
    std::sort(files.begin(), files.end());
    std::string out;
    for (const std::string& file : files)
        out += readFile(file);
    return out;
}

ChildProcess::StopReport ClientRunner::stop(int termMs)
{
    return m_process.stop(termMs);
}
