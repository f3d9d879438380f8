#include "config/DataDirectory.h"

#include "FileChecks.h"

#include "tests/base/TemporaryDirectory.h"
#include "tests/base/TestTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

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
}

} // namespace
