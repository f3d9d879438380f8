/*
 * Runs another program as a child process with its own environment, output files and, on request,
 * a socket as standard input. start() prepares everything, forks and waits until the exec has
 * succeeded or failed; running() and waitForExit() then poll and reap, and stop() ends the child
 * and its process group. They share the pid, the exited flag and the raw wait status, so a child
 * has to be stopped before the object starts another. run() wraps the whole cycle for one short
 * command.
 */
#include "tests/harness/ChildProcess.h"
#include "tests/base/TestDeadline.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Overrides win over the inherited variables, and an empty value removes one: {"LANG", ""} leaves
// the child without LANG rather than with an empty one.
std::vector<std::string> mergedEnvironment(const Environment& overrides)
{
    Environment all;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : overrides) {
        if (value.empty())
            all.erase(name);
        else
            all[name] = value;
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : all)
        out.push_back(name + "=" + value);
    return out;
}

// execvpe searches the caller's PATH; the child's own PATH is the one that counts.
std::string resolve(const std::string& program, const std::vector<std::string>& env)
{
    if (program.find('/') != std::string::npos)
        return program;
    std::string path = "/usr/bin:/bin";
    for (const std::string& e : env)
        if (e.rfind("PATH=", 0) == 0)
            path = e.substr(5);
    // With "/a:/b" the starts are 0 and 3, and the next one, 6, lies past the size of 5 and ends
    // the search.
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    // execve does no search of its own, so a name not found here normally comes back as an exec
    // error through start().
    return program;
}

// The pointers borrow the strings' buffers, so the vector must outlive them unchanged until the
// exec; execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

// Append mode lets standard output and standard error name the same file without overwriting each
// other.
int openOutput(const std::string& path)
{
    return open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace

std::string ChildProcess::StopReport::describe() const
{
    std::ostringstream out;
    if (!wasRunning)
        out << "had already ended";
    else if (killed)
        out << "ignored SIGTERM and was killed";
    else
        out << "ended on SIGTERM";
    if (WIFEXITED(status))
        out << " (exit code " << WEXITSTATUS(status) << ")";
    else if (WIFSIGNALED(status))
        out << " (signal " << WTERMSIG(status) << ")";
    return out.str();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options)
{
    m_error.clear();
    m_exited = false;
    // Everything the child needs is built before the fork: the child of a threaded process may only exec.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = mergedEnvironment(options.environment);
    std::string program = resolve(args[0], env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    int out = openOutput(options.outputFile);
    int err = openOutput(options.errorFile);
    int report[2];
    if (out < 0 || err < 0 || pipe2(report, O_CLOEXEC) != 0) {
        m_error = std::string("cannot open the output files: ") + strerror(errno);
        close(out);
        close(err);
        return false;
    }
    // A socket rather than a pipe, so that a write after the program died fails instead of
    // raising SIGPIPE in the test.
    int input[2] = {-1, -1};
    if (options.input && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        m_error = std::string("cannot make the input socket: ") + strerror(errno);
        close(out);
        close(err);
        close(report[0]);
        close(report[1]);
        return false;
    }
    std::string dir = options.workingDirectory;
    pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The kernel kills the child when its parent dies; the getppid() check covers a parent
        // that died before this call took effect.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // A new process group, so that stopping the program also reaches what it started.
        setpgid(0, 0);
        // The copies made by dup2 lose the close-on-exec flag, so only these survive into the
        // program.
        dup2(out, 1);
        dup2(err, 2);
        if (input[1] >= 0)
            dup2(input[1], 0);
        int code = 0;
        if (!dir.empty() && chdir(dir.c_str()) != 0)
            code = errno;
        else {
            execve(program.c_str(), argp.data(), envp.data());
            code = errno;
        }
        (void)!write(report[1], &code, sizeof code);
        _exit(127);
    }
    close(out);
    close(err);
    // While the parent held this end open, the read below would never see end of file after a
    // successful exec.
    close(report[1]);
    if (input[1] >= 0)
        close(input[1]);
    closeInput();
    m_input = input[0];
    int code = 0;
    // Blocks until the exec closes the pipe, giving 0 bytes, or the child writes its errno, giving
    // sizeof code bytes.
    ssize_t got = m_pid > 0 ? read(report[0], &code, sizeof code) : 0;
    close(report[0]);
    if (m_pid < 0) {
        m_error = "fork failed";
        closeInput();
        return false;
    }
    if (got == sizeof code) {
        m_error = "cannot start " + argv[0] + ": " + strerror(code);
        waitpid(m_pid, &m_status, 0);
        m_pid = -1;
        closeInput();
        return false;
    }
    return true;
}

// Loops because a socket may take only part of the text; after false, some of it may already have
// been delivered.
bool ChildProcess::send(const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = m_input < 0 ? -1 : ::send(m_input, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

void ChildProcess::closeInput()
{
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
}

// Reaps the child as a side effect. Without m_exited a second waitpid would fail and the ended
// child would count as running.
bool ChildProcess::running()
{
    if (m_pid <= 0 || m_exited)
        return false;
    if (waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_exited = true;
    return !m_exited;
}

// Looks at least once even with 0 ms; false means the time ran out or there is no child.
bool ChildProcess::waitForExit(int ms)
{
    auto deadline = deadlineIn(ms);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_pid > 0;
}

ChildProcess::StopReport ChildProcess::stop(int termMs)
{
    StopReport report;
    if (m_pid <= 0) {
        closeInput();
        return report;
    }
    report.wasRunning = running();
    if (report.wasRunning) {
        // SIGTERM goes to the program alone, which gets termMs to end by itself; SIGKILL then goes
        // to the whole group, and to the program directly in case it has changed groups.
        kill(m_pid, SIGTERM);
        if (!waitForExit(termMs)) {
            kill(-m_pid, SIGKILL);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &m_status, 0);
            report.killed = true;
        }
    }
    // Whatever the program left in its group goes with it.
    kill(-m_pid, SIGKILL);
    closeInput();
    report.status = m_status;
    m_pid = -1;
    m_exited = false;
    return report;
}

// Returns the exit code, or -1 when the program cannot be started, runs out of time or dies from a
// signal. The output is read back in the last two cases too, so a partial text is kept.
int ChildProcess::run(const std::vector<std::string>& argv, const Environment& environment, std::string* output, int ms)
{
    char path[] = "/tmp/harness-run-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    close(fd);
    ChildProcess child;
    Options options;
    options.environment = environment;
    options.outputFile = path;
    int code = -1;
    if (child.start(argv, options)) {
        if (child.waitForExit(ms) && WIFEXITED(child.exitStatus()))
            code = WEXITSTATUS(child.exitStatus());
        else
            child.stop(0);
        // The child is already reaped and its number may be reused, so no later signal may go to
        // it.
        child.m_pid = -1;
    }
    if (output) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    unlink(path);
    return code;
}
