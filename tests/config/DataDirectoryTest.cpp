#include "config/DataDirectory.h"

#include "FileChecks.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    std::string m_old;
};

TEST(DataDirectory, usesTheProgramDirectoryWhenAFileCanBeCreatedThere)
{
    TemporaryDirectory program;
    EXPECT_EQ(QString::fromStdString(program.path()), DataDirectory::resolve(QString::fromStdString(program.path())));
    EXPECT_EQ("", runCommand("ls -A " + program.path())) << "the probe is removed";
}

// A program folder the user may keep the data in, or one another user could write to or a
// package put the program in: there the fallback is used, and a config.ini planted in the folder
// is never the one read.
struct FolderCase {
    const char* name;
    mode_t mode;
    bool otherOwner;  // owned by another user (only root can set that up)
    bool installed;   // the desktop entry `cmake --install` puts beside the program
    bool kept;        // the program folder is the data directory
};

void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataDirectoryFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(DataDirectoryFolder, isTheProgramFolderOnlyWhenItIsTheUsersOwn)
{
    const FolderCase& c = GetParam();
    if (c.otherOwner && geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    TemporaryDirectory root;
    const std::string program = root.path() + "/prefix/bin";
    std::filesystem::create_directories(program);
    writeBytes(program, "config.ini", "[General]\nAddressOfWebDb=http://planted.test/\n");
    if (c.installed) {
        const std::filesystem::path entry = program + "/" ORVANE_INSTALLED_ENTRY;
        std::filesystem::create_directories(entry.parent_path());
        writeBytes(entry.parent_path().string(), entry.filename().string(), "[Desktop Entry]\n");
    }
    ASSERT_EQ(0, chmod(program.c_str(), c.mode));
    if (c.otherOwner)
        ASSERT_EQ(0, chown(program.c_str(), 65534, 65534));
    ScopedEnv env("XDG_CONFIG_HOME", (root.path() + "/xdg").c_str());

    const std::string dir = DataDirectory::resolve(QString::fromStdString(program)).toStdString();
    EXPECT_EQ(c.kept ? program : root.path() + "/xdg/Orvane", dir);
    EXPECT_EQ(c.kept, DataDirectory::qualifies(QString::fromStdString(program)));
    if (!c.kept) {
        EXPECT_EQ(0700u, modeOf(dir));
        EXPECT_FALSE(std::filesystem::exists(dir + "/config.ini"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataDirectoryFolder,
    testing::Values(FolderCase{"ownPrivate", 0700, false, false, true},
                    FolderCase{"ownReadableByAll", 0755, false, false, true},
                    FolderCase{"groupWritable", 0775, false, false, false},
                    FolderCase{"worldWritable", 0757, false, false, false},
                    FolderCase{"sharedSticky", 01777, false, false, false},
                    FolderCase{"anotherUsers", 0755, true, false, false},
                    FolderCase{"installed", 0755, false, true, false}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(DataDirectory, fallsBackToAPrivateConfigDirectory)
{
    TemporaryDirectory home;
    struct Case {
        const char* what;
        const char* xdg; // relative to home; null: unset
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME set", "/xdg", home.path() + "/xdg/Orvane"},
        {"XDG_CONFIG_HOME unset", nullptr, home.path() + "/.config/Orvane"},
        {"XDG_CONFIG_HOME not absolute", "", home.path() + "/.config/Orvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.path() + "/xdg");
        std::filesystem::remove_all(home.path() + "/.config");
        std::string xdg = c.xdg && *c.xdg ? home.path() + c.xdg : "relative/dir";
        ScopedEnv env("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
        ScopedEnv homeEnv("HOME", home.path().c_str());
        // No file can be created under /proc, whatever the user.
        QString dir = DataDirectory::resolve("/proc");
        EXPECT_EQ(QString::fromStdString(c.expected), dir);
        EXPECT_EQ(0700u, modeOf(c.expected));
        // A second run finds it and keeps what is inside.
        writeBytes(c.expected, "config.ini", "[General]\n");
        EXPECT_EQ(dir, DataDirectory::resolve("/proc/self"));
        EXPECT_EQ("[General]\n", runCommand("cat " + c.expected + "/config.ini"));
    }
}

TEST(DataDirectory, anExistingFallbackKeepsItsMode)
{
    TemporaryDirectory home;
    std::string dir = home.path() + "/Orvane";
    mkdir(dir.c_str(), 0750);
    chmod(dir.c_str(), 0750);
    ScopedEnv env("XDG_CONFIG_HOME", home.path().c_str());
    EXPECT_EQ(QString::fromStdString(dir), DataDirectory::resolve("/proc"));
    EXPECT_EQ(0750u, modeOf(dir));
}

TEST(DataDirectory, emptyWhenNeitherPlaceWorks)
{
    ScopedEnv env("XDG_CONFIG_HOME", "/proc/none");
    EXPECT_EQ(QString(), DataDirectory::resolve("/proc"));
    EXPECT_FALSE(DataDirectory::canCreateFileIn(QString()));
}

// The real program: a copy of the binary keeps its files beside itself.
TEST(DataDirectory, aProgramKeepsItsFilesBesideItsBinary)
{
    TemporaryDirectory program;
    std::string copy = program.path() + "/probe";
    std::filesystem::copy_file(PROBE_PROGRAM, copy);
    std::string out = runCommand(copy);
    EXPECT_EQ(program.path() + "\n" + program.path() + "/Logs\n", out);

    // Where another user may write, the same program keeps its files in the user's own folder.
    ASSERT_EQ(0, chmod(program.path().c_str(), 0777));
    TemporaryDirectory config;
    out = runCommand("XDG_CONFIG_HOME=" + config.path() + " " + copy);
    EXPECT_EQ(config.path() + "/Orvane\n" + config.path() + "/Orvane/Logs\n", out);
}

} // namespace
