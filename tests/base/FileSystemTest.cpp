/*
 * Exercises the file helpers and FileSystem functions on real files, mostly inside a temporary
 * directory that the shared fixture makes anew for each test. The suite names are aliases of that
 * one fixture, used to group tests for contents, paths, queries, changes and descriptors. Set-up
 * and verification lean on the standard library and plain system calls, through helpers such as
 * spill, slurp and entries, so that the functions under test do not vouch for themselves. Tests
 * that alter the working directory, umask, size limit or signal handling put them back before they
 * end.
 */
#include "base/FileSystem.h"

#include "TemporaryDirectory.h"
#include "TestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// Copies by length rather than up to the first zero byte, so embedded zeros take part in
// comparisons.
std::string bytes(const String& s)
{
    return std::string(s.c_str(), (size_t)s.length());
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void spill(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Keeps the permission, set-id and sticky bits and drops the file type. A failed stat gives 0,
// which looks the same as a file with no permissions.
mode_t modeOf(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Lists names in sorted order, without the dot entries, so a test can compare the whole directory
// and notice leftovers.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Resolves symbolic links in the path of the temporary directory itself, which canonical paths
// would otherwise not match. Returns "" when realpath fails.
std::string realPath(const std::string& path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : "";
}

bool runningAsRoot()
{
    return geteuid() == 0;
}

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    std::string at(const std::string& name) const { return dir + "/" + name; }

    // Declared before dir, whose initialiser reads it.
    TemporaryDirectory temporary;
    const std::string dir = temporary.path();
};

// Restores the working directory when a test changes it.
class WorkingDirectory {
public:
    // The old directory is saved in the initialiser list, before the body moves away from it.
    explicit WorkingDirectory(const std::string& path) : m_saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    // As a local of the test body, the guard is destroyed before the fixture, so the process has
    // left the temporary directory by the time that is torn down.
    ~WorkingDirectory() { std::filesystem::current_path(m_saved); }

private:
    std::filesystem::path m_saved;
};

} // namespace

using FileSystemFiles = FileSystemTest;

TEST_F(FileSystemFiles, readFileReadsTheWholeFileIntoTextAndBytes)
{
    // The s suffix builds the string from the literal's full length; a plain literal would stop at
    // the embedded zero. The file gets 17 + 100000 = 100017 bytes.
    std::string content = "line one\n\0binary\xff"s + std::string(100000, 'x');
    spill(at("data"), content);

    // Old contents must be replaced, not appended to.
    String text("stale");
    EXPECT_TRUE(readFile(at("data").c_str(), text));
    EXPECT_EQ(bytes(text), content);

    ByteArray raw;
    EXPECT_TRUE(readFile(at("data").c_str(), raw));
    ASSERT_EQ(raw.size(), (int)content.size());
    EXPECT_EQ(std::string(raw.data(), (size_t)raw.size()), content);

    // From here the bare name "data" resolves against the temporary directory.
    WorkingDirectory inside(dir);
    EXPECT_TRUE(readFile("data", text));
    EXPECT_EQ(text.length(), (int)content.size());
}

TEST_F(FileSystemFiles, readFileOfNothingReadableIsFalseAndEmpty)
{
    spill(at("empty"), "");
    // An empty file is reported just like a missing one: false, with the old contents of the
    // output cleared.
    for (const std::string& path : {at("missing"), at("empty")}) {
        String text("stale");
        EXPECT_FALSE(readFile(path.c_str(), text)) << path;
        EXPECT_EQ(text.length(), 0) << path;
        ByteArray raw;
        raw.setSize(3);
        EXPECT_FALSE(readFile(path.c_str(), raw)) << path;
        EXPECT_EQ(raw.size(), 0) << path;
    }
    String text;
    EXPECT_FALSE(readFile(nullptr, text));
    EXPECT_FALSE(readFile(dir.c_str(), text));
}

TEST(FileSystemRead, bytesNoReadReachedNeverShowOldMemory)
{
    // sysfs reports a page as the size and delivers a few bytes.
    const char* path = "/sys/devices/system/cpu/online";
    // A missing file also has a size of at most 16 here, so systems without sysfs skip the test.
    if (FileSystem::getFileSize(path) <= 16)
        GTEST_SKIP() << "no file here that is shorter than its reported size";
    ByteArray raw;
    // Filling the buffer with a recognisable byte first means any part that readFile leaves
    // untouched would show up as 'Z'.
    raw.setSize(8192);
    std::memset(raw.data(), 'Z', 8192);
    ASSERT_TRUE(readFile(path, raw));
    // The content ends with its newline, so the index plus one is its length. Without a newline,
    // find returns npos, which casts to -1 and gives 0, and the next assertion stops the test.
    int content = (int)std::string(raw.data(), (size_t)raw.size()).find('\n') + 1;
    ASSERT_GT(content, 0);
    // Past the delivered bytes, a ByteArray must hold zeros up to the reported size.
    for (int i = content; i < raw.size(); ++i)
        ASSERT_EQ(raw[i], 0) << "byte " << i;

    String text;
    text.setLength(8192);
    std::memset(text.data(), 'Z', 8192);
    ASSERT_TRUE(readFile(path, text));
    // A text is padded with spaces instead of zeros.
    for (int i = content; i < text.length(); ++i)
        ASSERT_EQ(text[i], ' ') << "byte " << i;
}

TEST_F(FileSystemFiles, readFileRefusesAFileLargerThanATextCanHold)
{
    int fd = ::open(at("huge").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The cast comes before the addition, since INT_MAX + 10 would overflow an int.
    ASSERT_EQ(ftruncate(fd, (off_t)INT_MAX + 10), 0); // sparse: no disk used
    ::close(fd);
    String text("stale");
    EXPECT_FALSE(readFile(at("huge").c_str(), text));
    EXPECT_EQ(text.length(), 0);
    ByteArray raw;
    EXPECT_FALSE(readFile(at("huge").c_str(), raw));
    EXPECT_EQ(raw.size(), 0);
}

TEST_F(FileSystemFiles, writeFileCreatesAndReplaces)
{
    EXPECT_TRUE(writeFile(at("out").c_str(), "first version", 13));
    EXPECT_EQ(slurp(at("out")), "first version");
    // umask can only be read by setting it, so it is set to 0 and restored at once. A mask of 022
    // leaves 0644, and 077 leaves 0600.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(modeOf(at("out")), 0644 & ~mask);

    EXPECT_TRUE(writeFile(at("out").c_str(), "v2", 2));
    EXPECT_EQ(slurp(at("out")), "v2");
    // A length of 0 still replaces the file, leaving it empty whatever the data pointer holds.
    EXPECT_TRUE(writeFile(at("out").c_str(), "ignored", 0));
    EXPECT_EQ(slurp(at("out")), "");
    // Null data counts as no data, even with a length of 5, and the file is still created.
    EXPECT_TRUE(writeFile(at("new-empty").c_str(), nullptr, 5));
    EXPECT_EQ(std::filesystem::file_size(at("new-empty")), 0u);

    EXPECT_FALSE(writeFile(nullptr, "x", 1));
    EXPECT_FALSE(writeFile(at("no/such/dir").c_str(), "x", 1));
    // No temporary files are left beside the written ones.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"new-empty", "out"}));
}

TEST_F(FileSystemFiles, writeFileKeepsModeAndLinksOfTheFileItReplaces)
{
    spill(at("secret"), "old");
    chmod(at("secret").c_str(), 0600);
    // The replacement must take over the private mode 0600 instead of the 0644 a new file starts
    // from.
    EXPECT_TRUE(writeFile(at("secret").c_str(), "new password", 12));
    EXPECT_EQ(modeOf(at("secret")), 0600u);
    EXPECT_EQ(slurp(at("secret")), "new password");

    std::filesystem::create_directory(at("real"));
    spill(at("real/target"), "old");
    // The link target is relative to the folder holding the link, so it resolves without changing
    // the working directory.
    std::filesystem::create_symlink("real/target", at("link"));
    EXPECT_TRUE(writeFile(at("link").c_str(), "through", 7));
    // Replacing the path itself would turn the link into a regular file; the new content has to
    // arrive in the target instead.
    EXPECT_TRUE(std::filesystem::is_symlink(at("link")));
    EXPECT_EQ(slurp(at("real/target")), "through");
    EXPECT_EQ(entries(at("real")), std::vector<std::string>{"target"});
}

TEST_F(FileSystemFiles, failedWriteLeavesTheOldFileWhole)
{
    spill(at("settings.xml"), "<old/>");
    std::string big(16 * 1024, 'n');

    // The file size limit makes the write fail part-way, as a full disk would.
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct sigaction ignore = {}, previous;
    // Exceeding the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write returns an error that writeFile can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    // Only the soft limit is lowered, to 4096 bytes against 16384 to write. The hard limit stays,
    // so an unprivileged process can raise the soft one again.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked later, so that limit and signal handling are restored before
    // an expectation can print or the files are examined.
    bool written = writeFile(at("settings.xml").c_str(), big.data(), (int)big.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(slurp(at("settings.xml")), "<old/>");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"settings.xml"});
}

TEST_F(FileSystemFiles, writeFileWritesDevicesInPlace)
{
    EXPECT_TRUE(writeFile("/dev/null", "x", 1));
    // Writes to /dev/full fail with "no space left", which makes a failing device available
    // without filling a disk.
    EXPECT_FALSE(writeFile("/dev/full", "x", 1));
    EXPECT_TRUE(appendFile("/dev/null", "x", 1));
    EXPECT_FALSE(appendFile("/dev/full", "x", 1));
    EXPECT_EQ(FileSystem::getFileType("/dev/null"), FileSystem::EXISTS);
}

// With the common limit of 255 bytes per name, 250 leaves room for only five more characters in a
// sibling's name. The write must still succeed, and must leave no second file.
TEST_F(FileSystemFiles, writeFileFallsBackToInPlaceWhenNoFileFitsBeside)
{
    // A name so long that no longer sibling name is allowed.
    std::string name(250, 'n');
    spill(at(name), "old");
    EXPECT_TRUE(writeFile(at(name).c_str(), "new", 3));
    EXPECT_EQ(slurp(at(name)), "new");
    EXPECT_EQ(entries(dir), std::vector<std::string>{name});
}

// What the permission checks below found wrong in folder, as the user this process runs as; ""
// when all held.
static std::string permissionFaults(const std::string& folder)
{
    std::string faults;
    const std::string locked = folder + "/locked", shut = folder + "/shut";
    spill(locked, "old");
    // The folder is writable, so putting a new file in place of this one would be permitted. The
    // file's own missing write bit must be what refuses the write.
    chmod(locked.c_str(), 0444);
    if (writeFile(locked.c_str(), "new", 3) || slurp(locked) != "old")
        faults += "a read-only file was written; ";
    std::filesystem::create_directory(shut);
    spill(shut + "/open", "old");
    // No sibling can be created in a folder without write permission, so the content can only be
    // written into the existing file.
    chmod(shut.c_str(), 0555);
    if (!writeFile((shut + "/open").c_str(), "new", 3) || slurp(shut + "/open") != "new")
        faults += "a writable file in a read-only folder was not written; ";
    // Deleting the file inside needs write permission on its folder, so the bit is restored for
    // the later clean-up.
    chmod(shut.c_str(), 0755);
    return faults;
}

TEST_F(FileSystemFiles, writeFileHonoursPermissions)
{
    if (!runningAsRoot()) {
        EXPECT_EQ(permissionFaults(dir), "");
        return;
    }
    // Root may write any file: the checks run in a child that has become an unprivileged user.
    const uid_t nobody = 65534;
    // The child needs to own the folder to create its test files there after it gives up root.
    ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
    // An expectation failing in the child would not be recorded in the parent, so the findings
    // travel back through a pipe as text.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // The group has to change first: once the user is no longer root, setgid would be refused.
        std::string faults = setgid(nobody) == 0 && setuid(nobody) == 0 ? permissionFaults(dir) : "no user change; ";
        // An explicit "ok" tells success apart from a child that died before writing, which leaves
        // the parent with an empty string.
        if (faults.empty())
            faults = "ok";
        if (write(report[1], faults.data(), faults.size()) < 0)
            _exit(2);
        // _exit skips destructors and exit handlers, so the child neither runs the rest of the
        // test program nor removes the directory the parent still uses.
        _exit(0);
    }
    // While the parent keeps its own copy of the write end open, the read loop below would never
    // see end-of-file.
    close(report[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, (size_t)n);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(got, "ok");
}

TEST_F(FileSystemFiles, appendFileAddsAtTheEnd)
{
    EXPECT_TRUE(appendFile(at("log").c_str(), "one\n", 4));
    EXPECT_TRUE(appendFile(at("log").c_str(), "two\n", 4));
    // Null data succeeds and adds nothing, as the content check on the next line shows.
    EXPECT_TRUE(appendFile(at("log").c_str(), nullptr, 4));
    EXPECT_EQ(slurp(at("log")), "one\ntwo\n");
    // Logs are for the user alone, whatever the umask lets through.
    struct stat status;
    ASSERT_EQ(0, stat(at("log").c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    EXPECT_FALSE(appendFile(nullptr, "x", 1));
    EXPECT_FALSE(appendFile(at("no/such/log").c_str(), "x", 1));
}

TEST_F(FileSystemFiles, recordLocksOfOthersStopNothing)
{
    spill(at("shared"), "held");
    // The first pipe tells the parent how locking went; the second keeps the child alive, and its
    // lock held, until the parent has finished.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // Record locks belong to a process and never conflict with its own, so another process has to
    // hold this one.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10); // never outlive a stuck parent
        ::close(ready[0]);
        ::close(release[1]);
        int fd = ::open(at("shared").c_str(), O_RDWR);
        struct flock lock = {};
        // Start and length stay zero from the initialiser, which covers the whole file however far
        // it grows.
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // F_SETLK returns at once instead of waiting, so a refused lock is reported as 'n'.
        char byte = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char locked = 0;
    // Blocks until the child has tried to take the lock, so the reads and writes below really run
    // against it. A child that dies early gives 0 bytes and fails here.
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y');

    String text;
    EXPECT_TRUE(readFile(at("shared").c_str(), text));
    EXPECT_EQ(bytes(text), "held");
    EXPECT_TRUE(appendFile(at("shared").c_str(), "+", 1));
    EXPECT_TRUE(writeFile(at("shared").c_str(), "mine", 4));
    EXPECT_EQ(slurp(at("shared")), "mine");

    ::close(release[1]);
    // Closing the last write end of the release pipe, just above, ends the child's read, and it
    // exits. Waiting before that would block until the child's alarm.
    waitpid(child, nullptr, 0);
    ::close(ready[0]);
}

TEST_F(FileSystemFiles, openFileThrowsByItsFlags)
{
    // Starts from a value other than -1, so the check below proves that a failed open resets the
    // descriptor.
    int fd = 7;
    // Creating and truncating together selects the "create" exception; further down, O_CREAT
    // without O_TRUNC gives the "open" one for the same kind of path.
    EXPECT_THROW(openFile(fd, at("no/dir/f").c_str(), O_RDWR | O_CREAT | O_TRUNC), FileCantCreateException);
    EXPECT_EQ(fd, -1);
    fd = 7;
    EXPECT_THROW(openFile(fd, at("missing").c_str(), O_RDONLY), FileCantOpenException);
    EXPECT_EQ(fd, -1);
    EXPECT_THROW(openFile(fd, at("no/dir/f").c_str(), O_WRONLY | O_CREAT), FileCantOpenException);
    EXPECT_THROW(openFile(fd, nullptr, O_RDONLY), FileCantOpenException);

    openFile(fd, at("made").c_str(), O_RDWR | O_CREAT | O_TRUNC);
    EXPECT_GE(fd, 0);
    closeFileDescriptor(fd);
    EXPECT_EQ(fd, -1);
    closeFileDescriptor(fd); // -1: nothing to do
    EXPECT_EQ(fd, -1);
    EXPECT_TRUE(std::filesystem::exists(at("made")));
}

// Programs the system starts (a browser, a mail client) must not hold its files open.
TEST_F(FileSystemFiles, openedFilesAreClosedOnExec)
{
    spill(at("kept"), "x");
    // Covers reading, creating afresh and appending, so that no combination of flags loses the
    // close-on-exec setting.
    for (int flags : {O_RDONLY, O_RDWR | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_APPEND}) {
        int fd = -1;
        openFile(fd, at("kept").c_str(), flags);
        std::string target = descriptorTarget(fd);
        ASSERT_FALSE(target.empty());
        EXPECT_FALSE(childInherits(target)) << "flags " << flags;
        closeFileDescriptor(fd);
    }
    // The check itself: a descriptor left open on exec is seen.
    int plain = ::open(at("kept").c_str(), O_RDONLY);
    // A plain open without O_CLOEXEC survives exec. If this were not detected, the negative
    // results above would prove nothing.
    EXPECT_TRUE(childInherits(descriptorTarget(plain)));
    ::close(plain);
}

TEST_F(FileSystemFiles, failedCloseKeepsTheDescriptor)
{
    int fd = ::open(at(".").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd); // now stale
    // The number no longer names an open file, so closing it again fails. Nothing may open a file
    // in between, since the system would hand out this same number again.
    int stale = fd;
    EXPECT_THROW(closeFileDescriptor(stale), FileCantCloseException);
    EXPECT_EQ(stale, fd);
    EXPECT_NO_THROW(closeFileDescriptorQuietly(stale));
    // A failed close leaves the variable unchanged in both variants; only the throwing one reports
    // it.
    EXPECT_EQ(stale, fd);
}

using FileSystemPaths = FileSystemTest;

TEST_F(FileSystemPaths, absolutePathsAreNotNormalised)
{
    WorkingDirectory inside(dir);
    // Asked from the system instead of taken from dir, which may contain a symbolic link that the
    // working directory shows resolved.
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(bytes(FileSystem::getAbsolutePath("a/../b")), cwd + "/a/../b");
    EXPECT_EQ(bytes(FileSystem::getAbsolutePath("/x")), "/x");
    EXPECT_EQ(bytes(FileSystem::getAbsolutePath("")), "");
    EXPECT_EQ(bytes(FileSystem::getAbsolutePath(nullptr)), "");
    EXPECT_EQ(bytes(FileSystem::getCurrentDirectory()), cwd);
}

TEST(FileSystem, normalizePath)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    // In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so
    // "../b" remains. Double slashes collapse in "a//b/./c" but survive in "a//b", which has no
    // dot segment.
    const Case cases[] = {
        {"a/./b/../c", "a/c"},
        {"../a", "../a"},
        {"../../a", "../../a"},
        {"a/../../b", "../b"},
        {"/a/b/../../c", "/c"},
        {"/a/./b/", "/a/b"},
        {"a//b/./c", "a/b/c"},
        {"a/..", ""},
        {"a/b", "a/b"},
        {"a//b", "a//b"},
        {".", "."},
        {"/..", "/.."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes(FileSystem::normalizePath(c.path)), c.expected) << c.path;
}

TEST_F(FileSystemPaths, canonicalPathResolvesWhatExists)
{
    std::string real = realPath(dir);
    std::filesystem::create_directory(at("real"));
    std::filesystem::create_directory_symlink("real", at("link"));
    // This link points to itself, so resolving it can never finish and has to end as an error.
    std::filesystem::create_symlink("loop", at("loop"));

    struct Case {
        std::string path;
        std::string expected;
    };
    // Links are resolved as far as the path exists, and the rest is normalised as text: in
    // "link/missing/../other" the missing folder simply cancels out. Paths that cannot be
    // resolved, here the loop and a name beyond the usual 4096-byte path limit, give a String
    // reading "null".
    const std::vector<Case> cases = {
        {at("link"), real + "/real"},
        {at("link/."), real + "/real"},
        {at("link/missing/../other"), real + "/real/other"},
        {at("link/a/b/../../c"), real + "/real/c"},
        {at("loop/x"), "null"},
        {"/no-such-top-dir-4711/a/../b", "/no-such-top-dir-4711/b"},
        {"/" + std::string(4100, 'a'), "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytes(FileSystem::getCanonicalPath(c.path.c_str())), c.expected) << c.path;

    WorkingDirectory inside(dir);
    EXPECT_EQ(bytes(FileSystem::getCanonicalPath("link/x")), real + "/real/x");
}

using FileSystemQueries = FileSystemTest;

TEST_F(FileSystemQueries, fileTypeAndSize)
{
    spill(at("file"), "12345");
    struct Case {
        std::string path;
        int type;
        int64_t size;
    };
    // A regular file yields 3, a device 1 and a missing path 0; the directory checked below yields
    // 5.
    const Case cases[] = {
        {at("file"), 3, 5},
        {"/dev/null", 1, 0},
        {at("missing"), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSystem::getFileType(c.path.c_str()), c.type) << c.path;
        EXPECT_EQ(FileSystem::getFileSize(c.path.c_str()), c.size) << c.path;
    }
    EXPECT_EQ(FileSystem::getFileType(dir.c_str()), 5);
    EXPECT_EQ(FileSystem::getFileType(nullptr), 0);
    // Null is told apart from a missing file, whose size is 0.
    EXPECT_EQ(FileSystem::getFileSize(nullptr), -1);
}

TEST_F(FileSystemQueries, modificationTimeIsSetAndTheAccessTimeKept)
{
    spill(at("file"), "x");
    // The first entry is the access time, set to a known value with 500 nanoseconds; UTIME_OMIT
    // leaves the modification time alone.
    struct timespec times[2] = {{123456789, 500}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, at("file").c_str(), times, 0), 0);

    EXPECT_TRUE(FileSystem::setLastModified(at("file").c_str(), 1000000000));
    EXPECT_EQ(FileSystem::getLastModified(at("file").c_str()), 1000000000);
    struct stat status;
    ASSERT_EQ(::stat(at("file").c_str(), &status), 0);
    // The time is given in whole seconds, so the fraction must become zero, while the access time
    // keeps its 500 nanoseconds.
    EXPECT_EQ(status.st_mtim.tv_nsec, 0);
    EXPECT_EQ(status.st_atim.tv_sec, 123456789);
    EXPECT_EQ(status.st_atim.tv_nsec, 500);

    EXPECT_FALSE(FileSystem::setLastModified(at("missing").c_str(), 1));
    EXPECT_FALSE(FileSystem::setLastModified(nullptr, 1));
    EXPECT_EQ(FileSystem::getLastModified(at("missing").c_str()), 0);
    EXPECT_EQ(FileSystem::getLastModified(nullptr), 0);
}

TEST_F(FileSystemQueries, readOnlyClearsEveryWriteBitAndKeepsTheRest)
{
    spill(at("file"), "x");
    // Clearing the write bits 0222 from 01777 leaves 01555: the sticky bit and the read and
    // execute bits survive.
    chmod(at("file").c_str(), 01777);
    EXPECT_TRUE(FileSystem::setReadOnly(at("file").c_str()));
    EXPECT_EQ(modeOf(at("file")), 01555u);
    EXPECT_FALSE(FileSystem::setReadOnly(at("missing").c_str()));

    EXPECT_TRUE(FileSystem::canAccess(at("file").c_str(), false));
    EXPECT_FALSE(FileSystem::canAccess(at("missing").c_str(), false));
    EXPECT_FALSE(FileSystem::canAccess(nullptr, true));
    // Root passes write checks whatever the mode bits say, so this refusal only shows for other
    // users.
    if (!runningAsRoot()) {
        EXPECT_FALSE(FileSystem::canAccess(at("file").c_str(), true));
    }
}

using FileSystemChanges = FileSystemTest;

TEST_F(FileSystemChanges, createNewFileOnlyWhenMissing)
{
    EXPECT_GE(FileSystem::createNewFile(at("fresh").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(at("fresh")));
    // -2 means the name is already taken; other failures, such as a missing parent or a null path,
    // give -1.
    EXPECT_EQ(FileSystem::createNewFile(at("fresh").c_str()), -2);
    EXPECT_EQ(FileSystem::createNewFile(at("no/dir/f").c_str()), -1);
    EXPECT_EQ(FileSystem::createNewFile(nullptr), -1);
}

TEST_F(FileSystemChanges, removeAndRename)
{
    spill(at("a"), "x");
    EXPECT_TRUE(FileSystem::rename(at("a").c_str(), at("b").c_str()));
    EXPECT_EQ(slurp(at("b")), "x");
    EXPECT_FALSE(FileSystem::rename(at("a").c_str(), at("c").c_str()));
    EXPECT_FALSE(FileSystem::rename(nullptr, at("c").c_str()));
    EXPECT_FALSE(FileSystem::rename(at("b").c_str(), nullptr));

    std::filesystem::create_directories(at("full/inner"));
    // A folder that still has entries is refused, so it goes only after its inner folder.
    EXPECT_FALSE(FileSystem::remove(at("full").c_str()));
    EXPECT_TRUE(FileSystem::remove(at("full/inner").c_str()));
    EXPECT_TRUE(FileSystem::remove(at("full").c_str()));
    EXPECT_TRUE(FileSystem::remove(at("b").c_str()));
    EXPECT_FALSE(FileSystem::remove(at("b").c_str()));
    EXPECT_FALSE(FileSystem::remove(nullptr));
}

TEST_F(FileSystemChanges, mkdirsCreatesMissingParentsOnce)
{
    EXPECT_TRUE(FileSystem::mkdirs(at("a/b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(at("a/b/c")));
    // True means something was created, so repeating the call on an existing folder gives false.
    EXPECT_FALSE(FileSystem::mkdirs(at("a/b/c").c_str()));
    EXPECT_TRUE(FileSystem::mkdirs(at("a/d/").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(at("a/d")));
    spill(at("file"), "x");
    EXPECT_FALSE(FileSystem::mkdirs(at("file/sub").c_str()));
    EXPECT_FALSE(FileSystem::mkdirs(nullptr));

    WorkingDirectory inside(dir);
    EXPECT_TRUE(FileSystem::mkdirs("rel/x"));
    EXPECT_TRUE(std::filesystem::is_directory(at("rel/x")));
}

TEST_F(FileSystemChanges, listDirectoryNamesEveryEntry)
{
    spill(at("one"), "");
    std::filesystem::create_directory(at("two"));
    // The link's target does not exist, yet the link is an entry of the directory and has to be
    // listed.
    std::filesystem::create_symlink("nowhere", at("three"));
    Array<String> names;
    // Listing replaces the array's contents, so this name must be gone afterwards.
    names.add(String("stale"));
    FileSystem::listDirectory(dir.c_str(), names);
    std::vector<std::string> listed;
    for (int i = 0; i < names.size(); ++i)
        listed.push_back(bytes(names[i]));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"one", "three", "two"}));

    FileSystem::listDirectory(at("missing").c_str(), names);
    EXPECT_EQ(names.size(), 0);
}

TEST_F(FileSystemChanges, removeRecursivelyNeverFollowsLinks)
{
    std::filesystem::create_directories(at("outside/keep"));
    spill(at("outside/keep/precious"), "p");
    std::filesystem::create_directories(at("tree/sub/deeper"));
    spill(at("tree/a"), "a");
    spill(at("tree/sub/b"), "b");
    spill(at("tree/sub/deeper/c"), "c");
    // If the removal followed this link, it would delete the files under "outside", which are
    // checked afterwards.
    std::filesystem::create_directory_symlink(at("outside"), at("tree/sub/dirlink"));
    std::filesystem::create_symlink(at("outside/keep/precious"), at("tree/filelink"));

    // 3 files, 2 links, 2 directories below, and the top.
    EXPECT_EQ(FileSystem::removeRecursively(at("tree/").c_str()), 8);
    EXPECT_FALSE(std::filesystem::exists(at("tree")));
    EXPECT_EQ(slurp(at("outside/keep/precious")), "p");

    std::filesystem::create_directory_symlink(at("outside"), at("toplink"));
    // A link given as the top path is itself removed and counted once; the folder it points to
    // stays.
    EXPECT_EQ(FileSystem::removeRecursively(at("toplink").c_str()), 1);
    EXPECT_FALSE(std::filesystem::is_symlink(at("toplink")));
    EXPECT_EQ(slurp(at("outside/keep/precious")), "p");
}

TEST_F(FileSystemChanges, removeRecursivelyLeavesSpecialFiles)
{
    std::filesystem::create_directory(at("tree"));
    spill(at("tree/a"), "a");
    // A fifo is neither file, link nor directory. It stays where it is and thereby keeps its
    // folder from being removed.
    ASSERT_EQ(mkfifo(at("tree/pipe").c_str(), 0644), 0);
    EXPECT_EQ(FileSystem::removeRecursively(at("tree").c_str()), 2);
    EXPECT_EQ(entries(at("tree")), std::vector<std::string>{"pipe"});
}

using FileSystemDescriptors = FileSystemTest;

TEST_F(FileSystemDescriptors, lengthPositionAndTruncation)
{
    spill(at("f"), "0123456789");
    int fd = ::open(at("f").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Position 3 of 10 leaves 7 bytes available, and measuring the length must not move it.
    lseek(fd, 3, SEEK_SET);
    EXPECT_EQ(FileSystem::getLength(fd), 10);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
    EXPECT_EQ(FileSystem::isAtEnd(fd), 0);
    EXPECT_EQ(FileSystem::available(fd), 7);
    lseek(fd, 0, SEEK_END);
    EXPECT_EQ(FileSystem::isAtEnd(fd), 1);
    EXPECT_EQ(FileSystem::available(fd), 0);

    // Truncating to a larger size extends the file. The position stays at 10, so it is no longer
    // at the end.
    FileSystem::truncate(fd, 20);
    EXPECT_EQ(FileSystem::getLength(fd), 20);
    EXPECT_EQ(FileSystem::isAtEnd(fd), 0);
    FileSystem::truncate(fd, 4);
    EXPECT_EQ(std::filesystem::file_size(at("f")), 4u);
    ::close(fd);

    // The descriptor is closed by now, so both queries report -1 instead of a usable answer.
    EXPECT_EQ(FileSystem::isAtEnd(fd), -1);
    EXPECT_EQ(FileSystem::getLength(fd), -1);
}

TEST(FileSystem, availableCountsTheBytesWaitingInAPipe)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(FileSystem::available(ends[0]), 0);
    ASSERT_EQ(::write(ends[1], "hello", 5), 5);
    EXPECT_EQ(FileSystem::available(ends[0]), 5);
    // A pipe has no position to compare with a length, so the end cannot be determined even though
    // waiting bytes can be counted.
    EXPECT_EQ(FileSystem::isAtEnd(ends[0]), -1);
    ::close(ends[0]);
    ::close(ends[1]);
}
