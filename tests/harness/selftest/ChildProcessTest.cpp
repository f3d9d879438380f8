/*
 * Runs small shell programs as children and checks what they were given and how they ended. Output
 * comes back either as a string from run() or through a temporary file that the child writes and
 * the test reads by name. The input test feeds a child through an open pipe until it is closed,
 * and the parameterised stop test signals a running child and then reads the wait status kept in
 * the report.
 */
#include "tests/harness/ChildProcess.h"

#include "tests/base/WaitUntil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

TEST(ChildProcess, setsAndRemovesEnvironmentNames)
{
    // Set in the test's own process, so the child would inherit it unless start-up takes it out.
    setenv("HARNESS_REMOVED", "still here", 1);
    std::string out;
    // An empty value in the map asks for removal. The shell's ${NAME-unset}, without a colon,
    // gives "unset" only for a missing name, so a name merely emptied would print "a b|" instead.
    EXPECT_EQ(ChildProcess::run({"/bin/sh", "-c", "echo \"$HARNESS_SET|${HARNESS_REMOVED-unset}\""},
                                {{"HARNESS_SET", "a b"}, {"HARNESS_REMOVED", ""}}, &out),
              0);
    EXPECT_EQ(out, "a b|unset\n");
    unsetenv("HARNESS_REMOVED");
}

TEST(ChildProcess, reportsAProgramThatCannotStart)
{
    ChildProcess child;
    EXPECT_FALSE(child.start({"/nonexistent/program"}, {}));
    EXPECT_NE(child.error().find("/nonexistent/program"), std::string::npos) << child.error();
    EXPECT_EQ(ChildProcess::run({"/nonexistent/program"}, {}), -1);
}

TEST(ChildProcess, feedsStandardInputUntilClosedAndFailsSendsAfterTheProgramEnded)
{
    char path[] = "/tmp/harness-input-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ChildProcess child;
    ChildProcess::Options options;
    options.outputFile = path;
    options.input = true;
    ASSERT_TRUE(child.start({"/bin/cat"}, options)) << child.error();
    EXPECT_TRUE(child.send("one\n"));
    EXPECT_TRUE(child.send("two\n"));
    // cat runs until its input ends, so without this the wait below would use up its 10 seconds.
    child.closeInput();
    ASSERT_TRUE(child.waitForExit(10000)) << "cat saw no end of its input";
    EXPECT_TRUE(WIFEXITED(child.exitStatus()) && WEXITSTATUS(child.exitStatus()) == 0);
    EXPECT_FALSE(child.send("three\n"));

    // A program that has ended without reading: the write fails instead of raising SIGPIPE.
    ChildProcess gone;
    // The same options serve again with input still on, now without an output file.
    options.outputFile = "";
    ASSERT_TRUE(gone.start({"/bin/true"}, options)) << gone.error();
    ASSERT_TRUE(gone.waitForExit(10000));
    EXPECT_FALSE(gone.send("anyone there?\n"));

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "one\ntwo\n");
    unlink(path);
}

struct StopCase {
    const char* name;
    const char* script;
    bool killed;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChildProcessStop : public testing::TestWithParam<StopCase> {};

TEST_P(ChildProcessStop, saysHowTheProgramEnded)
{
    char path[] = "/tmp/harness-stop-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ChildProcess child;
    ChildProcess::Options options;
    options.outputFile = path;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", GetParam().script}, options)) << child.error();
    // The signal comes once the shell said it has set its trap.
    const bool ready = waitUntil([&] {
        std::ifstream in(path);
        std::string line;
        return std::getline(in, line) && line == "ready";
    });
    // Removed before the assertion, which may leave the test early; a child that still has the
    // file open can go on writing.
    unlink(path);
    ASSERT_TRUE(ready) << "the shell never said it was ready";
    // The program gets 300 ms to end on SIGTERM. "endsOnTerm" dies of it at once, while
    // "ignoresTerm" outlasts it and must be reported as killed, with SIGKILL in its status.
    ChildProcess::StopReport report = child.stop(300);
    EXPECT_TRUE(report.wasRunning);
    EXPECT_EQ(report.killed, GetParam().killed) << report.describe();
    EXPECT_TRUE(WIFSIGNALED(report.status));
    EXPECT_EQ(WTERMSIG(report.status), GetParam().killed ? SIGKILL : SIGTERM);
    EXPECT_FALSE(child.running());
}

// With exec, sleep takes the shell's place, so the signal meets the process that was started and
// no sleeping child is left behind.
INSTANTIATE_TEST_SUITE_P(Cases, ChildProcessStop,
                         testing::Values(StopCase{"endsOnTerm", "echo ready; exec sleep 30", false},
                                         StopCase{"ignoresTerm", "trap '' TERM; echo ready; while :; do sleep 0.05; done", true}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
