/*
 * Downloads packages from a local nginx and the service fixture, and checks what
 * DownloadUpdatesThread leaves on disk and signals when it succeeds, fails or is stopped.
 * DownloadRun fills in address, file name and directory and connects its recorders before the
 * thread starts; run then waits for the finished state, after which signals and progress are read.
 * Two rules run through the tests: the target changes only when a whole package has arrived, and
 * no temporary file is left beside it. The name and address rules are also checked directly,
 * without a thread.
 */
#include "config/DownloadUpdatesThread.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/WaitUntil.h"
#include "tests/config/FileChecks.h"
#include "tests/http/PeerProcess.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <memory>
#include <mutex>

namespace {

// The service must send exactly these bytes for /download/package, so the formula is fixed. i * 7
// alone would repeat every 256 bytes; the i / 251 part shifts the pattern, so byte 0 is 0 but byte
// 256 is 1, and a lost or doubled block shows up.
std::string package()
{
    std::string bytes(23456, '\0');
    for (int i = 0; i < 23456; ++i)
        bytes[(size_t)i] = (char)((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A directory is listed in no particular order, so the names are sorted to be compared with a
// fixed list.
std::vector<std::string> entries(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One download thread into a private folder, its signals recorded as they are emitted.
class DownloadRun {
public:
    DownloadRun(const std::string& url, const std::string& localFile, const std::string& directory)
    {
        auto* info = new UpdateInfo;
        info->url = QString::fromStdString(url);
        info->localFile = QString::fromStdString(localFile);
        thread.updateInfo = info;
        thread.setDirectory(QString::fromStdString(directory));
        thread.setTimeout(10);
        // Connected without a receiver object, the lambdas run in the emitting thread while the
        // test thread may be reading; hence the lock around each write.
        auto note = [this](const std::string& what) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_signals.push_back(what);
        };
        QObject::connect(&thread, &DownloadUpdatesThread::downloadCompleted, [=](const QString& path) {
            note("completed " + path.toStdString());
        });
        QObject::connect(&thread, &DownloadUpdatesThread::downloadFailed, [=] { note("failed"); });
        QObject::connect(&thread, &DownloadUpdatesThread::updateProgressRange,
                         [=](int total) { note("range " + std::to_string(total)); });
        QObject::connect(&thread, &DownloadUpdatesThread::updateProgress, [this](int received) {
            std::lock_guard<std::mutex> hold(m_lock);
            progress.push_back(received);
        });
    }
    // Runs the thread to its end; false when it did not end in time.
    bool run()
    {
        thread.start();
        return waitUntil([this] { return thread.getState() == THREAD_FINISHED; });
    }
    std::vector<std::string> signalsSeen()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_signals;
    }

    DownloadUpdatesThread thread;
    // The tests read this directly, without the lock, and so only after run has returned true.
    std::vector<int> progress;

private:
    std::mutex m_lock;
    std::vector<std::string> m_signals;
};

// Progress grows in steps of at most 5000 bytes and ends at the size.
void expectSteps(const std::vector<int>& progress, size_t size)
{
    // Stops here when nothing was reported, since back() needs an element. A package of 23456
    // bytes takes at least five steps, for example 5000, 10000, 15000, 20000, 23456.
    ASSERT_FALSE(progress.empty());
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_LE(progress[i] - (i ? progress[i - 1] : 0), 5000) << "step " << i;
    EXPECT_EQ((size_t)progress.back(), size);
}

class DownloadUpdatesThreadTest : public testing::Test {
protected:
    std::string target() const { return dir.path() + "/x.run"; }
    TemporaryDirectory dir;
};

TEST_F(DownloadUpdatesThreadTest, storesWholePackagesWithAndWithoutALength)
{
    NginxPeer nginx;
    ServiceFixture service;
    const std::string fixture = "http://127.0.0.1:" + std::to_string(service.port("web"));
    // nginx sends the chunked folder without a length; its filter turns apple into pear.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + " apple\n";
    nginx.writeFile("pkg.bin", package());
    nginx.writeFile("chunked/pkg.txt", text);
    std::string pears = text;
    for (size_t at; (at = pears.find("apple")) != std::string::npos;)
        pears.replace(at, 5, "pear");
    struct Case {
        std::string url;
        std::string content;
        bool sized;
    } cases[] = {
        {nginx.url("/pkg.bin"), package(), true},
        {nginx.url("/chunked/pkg.txt"), pears, false},
        {fixture + "/download/package", package(), true},
        {fixture + "/download/package_unsized", package(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // An older package is replaced.
        std::ofstream(target(), std::ios::binary) << "old package";
        DownloadRun run(c.url, "x.run", dir.path());
        ASSERT_TRUE(run.run());
        // A size the server does not announce is reported as 0, so the same package gives range
        // 23456 when sized and range 0 when not.
        const std::string range = "range " + std::to_string(c.sized ? c.content.size() : 0);
        EXPECT_EQ(run.signalsSeen(), (std::vector<std::string>{range, "completed " + target()}));
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not the whole
        // content.
        EXPECT_TRUE(readAll(target()) == c.content) << readAll(target()).size() << " bytes";
        expectSteps(run.progress, c.content.size());
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"x.run"})) << "no temporary file is left";
        EXPECT_EQ(modeOf(target()) & 0111, 0u) << "nothing makes the package runnable";
    }
}

TEST_F(DownloadUpdatesThreadTest, aFailedDownloadLeavesNoFileAndTheOldPackageUntouched)
{
    NginxPeer nginx;
    ServiceFixture service;
    const std::string fixture = "http://127.0.0.1:" + std::to_string(service.port("web"));
    struct Case {
        std::string url;
        std::string localFile;
    } cases[] = {
        {fixture + "/download/short", "x.run"},   // Content-Length 1000, 20 bytes, then the close
        {nginx.url("/missing.bin"), "x.run"},     // 404
        {fixture + "/download/package", ""},
        {fixture + "/download/package", "."},
        {fixture + "/download/package", ".."},
        {fixture + "/download/package", "sub/x.run"},
        {fixture + "/download/package", "../x.run"},
        {fixture + "/download/package", "/tmp/x.run"},
        {"file://" + dir.path() + "/x.run", "y.run"},
        {"ftp://127.0.0.1/x.run", "y.run"},
        {"/download/package", "y.run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " as " + c.localFile);
        std::ofstream(target(), std::ios::binary) << "old package";
        DownloadRun run(c.url, c.localFile, dir.path());
        ASSERT_TRUE(run.run());
        std::vector<std::string> seen = run.signalsSeen();
        ASSERT_FALSE(seen.empty());
        // Only the last signal is checked, because a download that breaks off halfway may have
        // reported a range before.
        EXPECT_EQ(seen.back(), "failed");
        EXPECT_EQ(readAll(target()), "old package");
        EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"x.run"}));
    }
}

TEST_F(DownloadUpdatesThreadTest, replacesALinkAtTheTargetInsteadOfWritingThroughIt)
{
    ServiceFixture service;
    TemporaryDirectory elsewhere;
    const std::string outside = elsewhere.path() + "/victim";
    std::ofstream(outside) << "keep me";
    // A plain write to x.run would follow this link and overwrite the file outside. The package
    // has to take the place of the link itself.
    std::filesystem::create_symlink(outside, target());
    DownloadRun run("http://127.0.0.1:" + std::to_string(service.port("web")) + "/download/package", "x.run",
                    dir.path());
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.signalsSeen().back(), "completed " + target());
    EXPECT_EQ(readAll(outside), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(target()));
    EXPECT_TRUE(readAll(target()) == package());
}

TEST_F(DownloadUpdatesThreadTest, anOpenThatKeepsFailingGivesUpAfterTheWindow)
{
    DownloadRun run("http://127.0.0.1:1/x", "x.run", dir.path() + "/missing");
    // Set before the start. The directory does not exist, so opening the temporary file fails on
    // every try, and the small values keep the test from waiting out the normal window.
    run.thread.setOpenRetry(40, 5);
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.signalsSeen(), (std::vector<std::string>{"failed"}));
}

TEST_F(DownloadUpdatesThreadTest, aStopEndsWithoutSignalOrFile)
{
    // While the temporary file cannot be opened, inside the real 10 s window.
    {
        DownloadRun run("http://127.0.0.1:1/x", "x.run", dir.path() + "/missing");
        run.thread.start();
        run.thread.stop(true);
        EXPECT_TRUE(run.signalsSeen().empty());
    }
    // While the answer is on its way.
    ServiceFixture service;
    // Long enough that the stop surely comes before the answer.
    service.set("web_fault:main", "delay:2000");
    std::ofstream(target(), std::ios::binary) << "old package";
    DownloadRun run("http://127.0.0.1:" + std::to_string(service.port("web")) + "/download/package", "x.run",
                    dir.path());
    run.thread.start();
    // Waits until the service has logged the request, so that the stop hits a download in progress
    // and not one that has yet to connect.
    ASSERT_TRUE(service.waitForLog("web: GET path=/download/package"));
    run.thread.stop(true);
    EXPECT_TRUE(run.signalsSeen().empty()) << testing::PrintToString(run.signalsSeen());
    EXPECT_EQ(readAll(target()), "old package");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"x.run"}));
}

TEST(DownloadUpdatesThread, takesOnlyPlainNamesAndHttpUrls)
{
    for (const char* name : {"x.run", "..x", ".hidden", "a b", "a:b"})
        EXPECT_TRUE(DownloadUpdatesThread::isPlainFileName(name)) << name;
    // These are QStrings because a const char* cannot carry a name with a zero character inside
    // it. A leading colon is refused, as Qt reads such paths as resources, while a:b passes above.
    for (QString name : {QString(), QString("."), QString(".."), QString("a/b"), QString("/x"), QString("x/"),
                         QString(":."), QString(":/images/x"), QString("a") + QChar(0) + "b"})
        EXPECT_FALSE(DownloadUpdatesThread::isPlainFileName(name)) << name.toStdString();
    EXPECT_TRUE(DownloadUpdatesThread::isHttpUrl("HTTP://127.0.0.1/x"));
    for (const char* url : {"https://h/x", "file:///etc/passwd", "http://", "//h/x", " http://h/x"})
        EXPECT_FALSE(DownloadUpdatesThread::isHttpUrl(url)) << url;
}

} // namespace
