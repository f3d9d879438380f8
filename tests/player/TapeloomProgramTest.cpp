// The built player in its own process on a private display.
#include "player/IndexBuilder.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/TestEnvironment.h"
#include "tests/harness/XSession.h"
#include "tests/player/PlayerHarness.h"
#include "tests/player/Recordings.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <iterator>

namespace {

// The program playing r.vq4 (written with the given options, indexed or not) from its command
// line on a display of its own, and the test's X connection to that display.
class TapeloomProgramRun {
public:
    void start(const std::vector<std::string>& recording, bool indexed)
    {
        const std::string p = dir.path() + "/r.vq4";
        ASSERT_TRUE(Recordings::write(p, recording));
        if (indexed) {
            IndexBuilder builder;
            ASSERT_TRUE(builder.build(QString::fromStdString(p), 10000));
        }
        ASSERT_TRUE(display.start({})) << display.error();
        ChildProcess::Options options;
        options.environment = display.environment("C.UTF-8");
        options.environment["XDG_CONFIG_HOME"] = dir.path() + "/config";
        options.errorFile = dir.path() + "/stderr";
        ASSERT_TRUE(player.start({TAPELOOM_PROGRAM, p}, options)) << player.error();
        ASSERT_TRUE(x.open(display.name()));
    }
    // SIGTERM: the program ends by itself, with status 0.
    void expectEndOnSigterm()
    {
        ChildProcess::StopReport report = player.stop(15000);
        EXPECT_TRUE(report.wasRunning);
        EXPECT_FALSE(report.killed) << report.describe();
        EXPECT_TRUE(WIFEXITED(report.status)) << report.describe();
        EXPECT_EQ(0, WEXITSTATUS(report.status)) << report.describe();
    }

    TemporaryDirectory dir;
    TestDisplay display;
    ChildProcess player;
    XSession x;
};

// Playing a recording from its command line, it ends on SIGTERM through its close handling, with
// status 0 and its settings on disk.
TEST(TapeloomProgram, endsCleanlyOnSigterm)
{
    TapeloomProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.start({"--updates", "60"}, true));
    ASSERT_NE(0ul, run.x.findWindow("Tapeloom - r.vq4", 20000));
    run.expectEndOnSigterm();
    std::ifstream conf(run.dir.path() + "/config/Delvarosquinta/Tapeloom.conf");
    const std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("last_path=" + run.dir.path() + "/"), std::string::npos) << text;
}

struct BoxCase {
    const char* name;
    std::vector<std::string> recording;
    // A valid index beside it: no question, the warning of its opening comes first.
    bool indexed;
    // The main window's title once the box is up, and the box's.
    const char* windowTitle;
    const char* boxTitle;
};

class TapeloomProgramWithABox : public ::testing::TestWithParam<BoxCase> {};

// A termination signal while a box of the opening waits for an answer ends the program all the
// same: the box goes with the window, status 0.
TEST_P(TapeloomProgramWithABox, endsOnSigterm)
{
    const BoxCase& c = GetParam();
    TapeloomProgramRun run;
    ASSERT_NO_FATAL_FAILURE(run.start(c.recording, c.indexed));
    XSession& x = run.x;
    const unsigned long main = x.findWindow(c.windowTitle, 20000);
    ASSERT_NE(0ul, main);
    const unsigned long box =
        x.findWindowWhere([&](const std::string& title) { return title == c.boxTitle; }, 20000, main);
    ASSERT_NE(0ul, box);
    // The box's picture, to look at, once it is painted.
    EXPECT_TRUE(waitFor([&] {
        const QImage picture = x.grab(x.geometry(box));
        return !picture.isNull() && picture.pixel(picture.width() / 2, picture.height() - 10) != 0xFF000000u &&
               picture.save(QString::fromStdString(TestEnvironment::artefactFolder() + "/" + c.name + ".png"));
    }));
    run.expectEndOnSigterm();
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TapeloomProgramWithABox,
    ::testing::Values(BoxCase{"theIndexQuestion", {"--updates", "25", "--cut", "30"}, false, "Tapeloom", "Index missing"},
                      BoxCase{"theEarlyEndWarning", {"--updates", "16", "--duration", "46000"}, true,
                              "Tapeloom - r.vq4", "Tapeloom"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
