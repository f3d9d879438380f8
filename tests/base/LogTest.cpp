/*
 * Checks the logs from the formatting of a line to the place where it ends up. Log formats the
 * message, adds the stamp and hands the finished line to output(), where MemoryLog keeps it for
 * inspection; the file and console tests read back real files instead. A LogGroup passes one text
 * to its members, and each of them stamps and ends it by its own settings. Tests that depend on
 * the date or the stamp set the time zone first, and those with many threads write numbered lines,
 * so that lost or mixed ones show.
 */
#include "base/Exception.h"
#include "base/Log.h"
#include "base/LogConsole.h"
#include "base/LogFile.h"
#include "base/LogGroup.h"

#include "NumberedLines.h"
#include "TemporaryDirectory.h"
#include "TestZone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps each finished line as output() receives it. It has no lock, so it is for tests with one
// thread only.
class MemoryLog : public Log {
public:
    void output(const String& line) override { lines.push_back(std::string(line.c_str(), line.length())); }
    std::vector<std::string> lines;
};

// Fails on every line, to show that a group still serves the members behind a failing one.
class ThrowingLog : public Log {
public:
    void output(const String&) override { throw IOException(); }
};

std::string readWhole(const std::string& path)
{
    // A file that does not exist reads as an empty string, just like an empty one. Tests that must
    // tell the two apart count the files.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The local date as the C library gives it, for the dated file names.
std::string localDate(time_t t)
{
    struct tm parts;
    localtime_r(&t, &parts);
    char text[16];
    strftime(text, sizeof text, "%y%m%d", &parts);
    return text;
}

// Whether the time stamp in front of a line was made between the two instants.
bool stampedBetween(const std::string& line, time_t before, time_t after)
{
    // The clock may tick between the two readings, so each second from before to after, both
    // included, is tried as the stamp.
    for (time_t t = before; t <= after; ++t) {
        std::string stamp = std::string(DateTime(t).toLogString().c_str()) + " ";
        if (line.compare(0, stamp.size(), stamp) == 0)
            return true;
    }
    return false;
}

// Regular files anywhere below the directory.
int countFiles(const std::string& dir)
{
    int n = 0;
    // Directories are not counted, so one that a test creates beforehand does not change the
    // number.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        n += entry.is_regular_file() ? 1 : 0;
    return n;
}

// Empties the directory but keeps it, because the fixture goes on using its path.
void clearDirectory(const std::string& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(entry.path());
}

} // namespace

TEST(Log, linesWithoutStampsAreTheMessageAndLf)
{
    MemoryLog log;
    log.setTimeStamps(false);
    log.write("%s=%d %02x", "port", 8080, 0xab);
    log.write("100%% sure");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "port=8080 ab\n");
    EXPECT_EQ(log.lines[1], "100% sure\n");
}

namespace {
// writePrefixed() takes a va_list, so this wrapper turns ordinary arguments into one.
void writeTagged(Log& log, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log.writePrefixed("CONNECTOR: ", format, args);
    va_end(args);
}
} // namespace

TEST(Log, prefixedLinesPutThePrefixBehindTheStamp)
{
    MemoryLog log;
    log.setTimeStamps(false);
    writeTagged(log, "%s:%d", "host", 5);
    log.setTimeStamps(true);
    writeTagged(log, "100%%");
    log.setEnabled(false);
    writeTagged(log, "%s", "gone");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "CONNECTOR: host:5\n");
    // The stamp in front varies, so only the end is compared: " CONNECTOR: 100%" and the LF are 17
    // characters.
    EXPECT_EQ(log.lines[1].substr(log.lines[1].size() - 17), " CONNECTOR: 100%\n");
}

TEST(Log, stampsPutTheLocalLogDateInFront)
{
    TestZone zone("Europe/Berlin");
    MemoryLog log;
    time_t before = time(nullptr);
    log.write("joined %s", "session");
    time_t after = time(nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string& line = log.lines[0];
    EXPECT_TRUE(stampedBetween(line, before, after)) << line;
    EXPECT_EQ(line.substr(line.size() - 16), " joined session\n");
    // Berlin is one hour ahead of GMT in winter and two in summer, so "GMT+0" fits both.
    EXPECT_NE(line.find(" GMT+0"), std::string::npos) << line;
}

TEST(Log, switchedOffFormatsAndWritesNothing)
{
    MemoryLog log;
    log.setTimeStamps(false);
    log.setEnabled(false);
    int formatted = -1;
    log.write("ab%n", &formatted);
    EXPECT_EQ(formatted, -1);
    EXPECT_TRUE(log.lines.empty());
    log.setEnabled(true);
    log.write("ab%nc", &formatted);
    EXPECT_EQ(formatted, 2);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "abc\n");
}

namespace {

class LogFileTest : public testing::Test {
protected:
    // Without a directory, path("a.log") would be "/a.log" in the root; a failure here keeps the
    // test body from running.
    void SetUp() override { ASSERT_FALSE(m_dir.path().empty()); }
    std::string path(const std::string& name) const { return m_dir.path() + "/" + name; }
    // The leading :: reaches the free function, which this member's name would otherwise hide.
    int countFiles() const { return ::countFiles(m_dir.path()); }
    TemporaryDirectory m_dir;
};

} // namespace

TEST_F(LogFileTest, dailyNameSplitsAtTheLastDotOfThePath)
{
    // Names split at the last dot of the whole path.
    if (m_dir.path().find('.') != std::string::npos)
        GTEST_SKIP() << "the temporary directory's path has a dot";
    time_t now = time(nullptr);
    // Local noon, so that no midnight falls inside the test.
    TestZone zone(TestZone::zoneWithLocalTime(now, 12, 0, 0).c_str());
    // Has to come after the zone change, because localDate() works in the current zone.
    std::string d = localDate(now);
    struct Case {
        const char* base;
        bool daily;
        std::string written;
    };
    // For "logs.d/conn" the last dot is in the directory's name, so the date goes in there: on 29
    // February 2024 the file would be logs_240229.d/conn.
    const Case cases[] = {
        {"conn.log", true, "conn_" + d + ".log"},
        {"conn", true, "conn_" + d},
        {"conn.tar.gz", true, "conn.tar_" + d + ".gz"},
        {".log", true, "_" + d + ".log"},
        {"logs.d/conn", true, "logs_" + d + ".d/conn"},
        {"plain.log", false, "plain.log"},
    };
    // LogFile does not create directories, so the dated one must exist before its line is written.
    mkdir(path("logs_" + d + ".d").c_str(), 0755);
    for (const Case& c : cases) {
        LogFile log(path(c.base).c_str(), c.daily);
        log.setTimeStamps(false);
        log.write("line of %s", c.base);
        EXPECT_EQ(readWhole(path(c.written)), std::string("line of ") + c.base + "\n") << c.base;
        // The log reports the name it was given, without the date.
        EXPECT_STREQ(log.getFileName().c_str(), path(c.base).c_str());
    }
    // Nothing was written anywhere else.
    EXPECT_EQ(countFiles(), 6);
}

TEST_F(LogFileTest, firstLineOfANewDayOpensANewFile)
{
    // A zone in which it is 23:59:59 right now; the next second is the next local day.
    std::string before, after;
    time_t start = 0;
    std::unique_ptr<LogFile> log;
    std::unique_ptr<TestZone> zone;
    // "late" counts only if it was written within the second that the zone was computed for. If
    // the clock ticked meanwhile, the line may be in the next day's file, so everything is cleared
    // and tried again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        start = time(nullptr);
        // Ends the old zone first. reset(new ...) alone would build the new zone before destroying
        // the old one, whose end could then undo it.
        zone.reset();
        zone.reset(new TestZone(TestZone::zoneWithLocalTime(start, 23, 59, 59).c_str()));
        log.reset(new LogFile(path("conn.log").c_str(), true));
        log->setTimeStamps(false);
        log->write("late");
        if (time(nullptr) == start)
            break;
        clearDirectory(m_dir.path());
    }
    ASSERT_EQ(time(nullptr), start) << "the clock kept passing a second boundary";
    before = localDate(start);
    // start is 23:59:59 in this zone, so one second more is the next day.
    after = localDate(start + 1);
    ASSERT_NE(before, after);
    while (time(nullptr) == start)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The same object writes again, so the date must be worked out for this line and not kept from
    // the first.
    log->write("early");
    EXPECT_EQ(readWhole(path("conn_" + before + ".log")), "late\n");
    EXPECT_EQ(readWhole(path("conn_" + after + ".log")), "early\n");
    EXPECT_EQ(countFiles(), 2);
}

TEST_F(LogFileTest, appendsToWhatIsThere)
{
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the log appends.
    std::ofstream(path("plain.log")) << "kept\n";
    LogFile log(path("plain.log").c_str(), false);
    log.setTimeStamps(false);
    log.write("one");
    log.write("two");
    EXPECT_EQ(readWhole(path("plain.log")), "kept\none\ntwo\n");
}

TEST_F(LogFileTest, emptyNameWritesNothing)
{
    // An empty name can come from the default constructor, from a null pointer or from a later
    // setFileName(); each one drops the lines without an error.
    LogFile unnamed;
    unnamed.write("lost");
    LogFile null(nullptr, true);
    null.write("lost");
    EXPECT_TRUE(null.getFileName().isEmpty());
    // The final count of 0 also shows that naming a file does not create it; only a written line
    // does.
    LogFile renamed(path("a.log").c_str(), false);
    renamed.setFileName("", false);
    renamed.write("lost");
    EXPECT_EQ(countFiles(), 0);
}

TEST_F(LogFileTest, missingDirectoryLosesLinesUntilItExists)
{
    LogFile log(path("later/conn.log").c_str(), false);
    log.setTimeStamps(false);
    log.write("lost");
    ASSERT_EQ(mkdir(path("later").c_str(), 0755), 0);
    // The log tries the path again for this line. The lost one was not kept for later, so the file
    // holds "kept" alone.
    log.write("kept");
    EXPECT_EQ(readWhole(path("later/conn.log")), "kept\n");
}

TEST_F(LogFileTest, setFileNameMovesTheNextLine)
{
    LogFile log(path("first.log").c_str(), false);
    log.setTimeStamps(false);
    log.write("a");
    log.setFileName(path("second.log").c_str(), false);
    log.write("b");
    EXPECT_STREQ(log.getFileName().c_str(), path("second.log").c_str());
    EXPECT_EQ(readWhole(path("first.log")), "a\n");
    EXPECT_EQ(readWhole(path("second.log")), "b\n");
}

// Threads sharing one log, and threads with logs of their own on the same file (as separate
// processes would), never mix the bytes of their lines.
TEST_F(LogFileTest, linesOfManyWritersStayWhole)
{
    const int kThreads = 8;
    const int kLines = 400;
    LogFile shared(path("conn.log").c_str(), false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            LogFile own(path("conn.log").c_str(), false);
            // Odd threads share one log and even ones use their own, four of each, for 8 x 400 =
            // 3200 lines in one file.
            writeNumberedLines(t % 2 ? static_cast<Log&>(shared) : own, t, kLines);
        });
    }
    for (std::thread& th : threads)
        th.join();
    expectNumberedLines(readWhole(path("conn.log")), kThreads, kLines);
}

TEST(LogConsole, writesLinesUnchangedAndWhole)
{
    TemporaryDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    std::string file = dir.path() + "/stdout";
    // Flushes what is already buffered, or it would land in the file ahead of the console's lines.
    fflush(stdout);
    int saved = dup(1);
    FILE* target = fopen(file.c_str(), "w");
    ASSERT_NE(target, nullptr);
    // From here until the second dup2() everything written to standard output goes to the file, so
    // there is no assertion in between that could return early and leave it so.
    dup2(fileno(target), 1);
    {
        LogConsole console;
        console.setTimeStamps(false);
        console.write("%s", "100% %d %s");
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] { writeNumberedLines(console, t, 200); });
        for (std::thread& th : threads)
            th.join();
    }
    // Must come before standard output is restored; text still buffered would otherwise go to the
    // old target and be missing from the file.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(target);

    std::string text = readWhole(file);
    const std::string first = "100% %d %s\n";
    ASSERT_EQ(text.compare(0, first.size(), first), 0) << text.substr(0, 40);
    expectNumberedLines(text.substr(first.size()), 4, 200);
}

TEST(LogGroup, keepsOneEntryPerLogAndOwnsNone)
{
    LogGroup group;
    MemoryLog a, b;
    group.add(&a);
    group.add(&a);
    // Null is ignored, and so is the second &a above, which leaves two entries.
    group.add(nullptr);
    group.add(&b);
    EXPECT_EQ(group.count(), 2);
    EXPECT_EQ(group.indexOf(&b), 1);
    EXPECT_EQ(group.indexOf(nullptr), -1);
    EXPECT_EQ(group.at(0), &a);
    EXPECT_EQ(group.at(2), nullptr);
    group.remove(&a);
    EXPECT_EQ(group.indexOf(&a), -1);
    EXPECT_EQ(group.at(0), &b);
    a.setTimeStamps(false);
    a.write("still alive");
    EXPECT_EQ(a.lines.back(), "still alive\n");
    group.removeAll();
    EXPECT_EQ(group.count(), 0);
    {
        // Ends with b still in it. b lives on the stack, and the writes below show that the group
        // did not destroy it.
        LogGroup shortLived;
        shortLived.add(&b);
    }
    b.setTimeStamps(false);
    b.write("outlives its group");
    EXPECT_EQ(b.lines.back(), "outlives its group\n");
}

TEST(LogGroup, membersStampAndEndTheTextThemselves)
{
    TestZone zone("UTC");
    LogGroup group;
    EXPECT_FALSE(group.hasTimeStamps());
    MemoryLog plain, stamped, off;
    ThrowingLog failing;
    plain.setTimeStamps(false);
    off.setTimeStamps(false);
    off.setEnabled(false);
    // Added first, so its exception would keep the others from getting the line if the group let
    // it through.
    group.add(&failing);
    group.add(&plain);
    group.add(&off);
    group.add(&stamped);

    time_t before = time(nullptr);
    // The blank, tab, CR and LF at the end are cut off before each member adds its own LF.
    group.write("%s", "50% of %s done \t\r\n");
    time_t after = time(nullptr);

    ASSERT_EQ(plain.lines.size(), 1u);
    EXPECT_EQ(plain.lines[0], "50% of %s done\n");
    EXPECT_TRUE(off.lines.empty());
    ASSERT_EQ(stamped.lines.size(), 1u);
    EXPECT_TRUE(stampedBetween(stamped.lines[0], before, after)) << stamped.lines[0];
    // "50% of %s done" and the LF are 15 characters; the stamp stands before them.
    EXPECT_EQ(stamped.lines[0].substr(stamped.lines[0].size() - 15), "50% of %s done\n");
}

TEST_F(LogFileTest, groupPassesPercentTextToTheFileUnchanged)
{
    LogFile file(path("conn.log").c_str(), false);
    file.setTimeStamps(false);
    LogGroup group;
    group.add(&file);
    // The text passes through two logs. Used as a format in the second, its "%%" would shrink to
    // "%" and its "%d" would read an argument that is not there.
    group.write("%s", "rate 100%d%%s");
    EXPECT_EQ(readWhole(path("conn.log")), "rate 100%d%%s\n");
}
