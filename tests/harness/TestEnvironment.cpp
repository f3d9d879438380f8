#include "tests/harness/TestEnvironment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

struct PrivateFolder {
    PrivateFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "harness-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
        chmod(path.c_str(), 0700);
    }
    ~PrivateFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

namespace TestEnvironment {

const std::string& privateFolder()
{
    static PrivateFolder folder;
    return folder.path;
}

const std::string& fontConfigFile()
{
    static std::string path = [] {
        std::string file = privateFolder() + "/fonts.conf";
        // Only these two folders: system-wide configuration would let other installed fonts win.
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                               "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                               "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
                               "  <cachedir>" << privateFolder() << "/fontcache</cachedir>\n"
                               "  <alias binding=\"same\"><family>Arial</family><accept><family>Liberation Sans</family></accept></alias>\n"
                               "  <selectfont><rejectfont><glob>*MathTeXGyre*</glob></rejectfont></selectfont>\n"
                               "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                               "  <alias><family>Sans Serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                               "  <alias><family>sans</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
                               "  <alias><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>\n"
                               "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
                               "</fontconfig>\n";
        return file;
    }();
    return path;
}

Environment forDisplay(const std::string& display, const std::string& lang)
{
    std::string runtime = privateFolder() + "/runtime";
    mkdir(runtime.c_str(), 0700);
    // Programs started on the display go without the leak check: Qt's D-Bus thread now and then
    // leaves objects of its own at exit (no frame of ours), which turned their status into a
    // failure. Their code runs leak-checked inside the test programs. (A running process reads
    // its options once, so setting this here changes nothing for the test itself.)
    const char* sanitizer = getenv("ASAN_OPTIONS");
    const std::string childSanitizer =
        std::string(sanitizer && *sanitizer ? sanitizer : "abort_on_error=1") + ":detect_leaks=0";
    return {
        {"ASAN_OPTIONS", childSanitizer},
        {"DISPLAY", display},
        {"QT_QPA_PLATFORM", "xcb"},
        {"XDG_RUNTIME_DIR", runtime},
        {"LANG", lang},
        {"LANGUAGE", lang},
        {"LC_ALL", ""},
        {"FONTCONFIG_FILE", fontConfigFile()},
        {"FONTCONFIG_PATH", ""},
        // No desktop integration to guess at: Qt's own dialogs and plain xcb behaviour.
        {"QT_QPA_PLATFORMTHEME", ""},
        {"XDG_CURRENT_DESKTOP", ""},
        {"DESKTOP_SESSION", ""},
        // No session bus: a test desktop offers nothing there, and Qt's attempt to reach one leaks in libdbus.
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
        {"QT_SCALE_FACTOR", ""},
        {"QT_SCREEN_SCALE_FACTORS", ""},
        {"QT_AUTO_SCREEN_SCALE_FACTOR", ""},
        {"QT_ENABLE_HIGHDPI_SCALING", "0"},
    };
}

void applyHere(const std::string& display, const std::string& lang)
{
    for (const auto& [name, value] : forDisplay(display, lang)) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
}

std::string artefactFolder()
{
    const char* base = getenv("ORVANE_TEST_ARTEFACTS");
    std::string root = base && *base ? base : HARNESS_ARTEFACT_DIR;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-tests";
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::string folder = root + "/" + name;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

}  // namespace TestEnvironment
