// The built player in its own process on a private display.
#include "player/IndexBuilder.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/XSession.h"
#include "tests/player/PlayerHarness.h"
#include "tests/player/Recordings.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <iterator>

namespace {

// Playing a recording from its command line, it ends on SIGTERM through its close handling, with
// status 0 and its settings on disk.
TEST(TapeloomProgram, endsCleanlyOnSigterm)
{
    TemporaryDirectory dir;
    const std::string p = dir.path() + "/r.vq4";
    ASSERT_TRUE(Recordings::write(p, {"--updates", "60"}));
    {
        IndexBuilder builder;
        ASSERT_TRUE(builder.build(QString::fromStdString(p), 10000));
    }
    TestDisplay display;
    ASSERT_TRUE(display.start({})) << display.error();
    ChildProcess::Options options;
    options.environment = display.environment("C.UTF-8");
    options.environment["XDG_CONFIG_HOME"] = dir.path() + "/config";
    options.errorFile = dir.path() + "/stderr";
    ChildProcess player;
    ASSERT_TRUE(player.start({TAPELOOM_PROGRAM, p}, options)) << player.error();

    XSession x;
    ASSERT_TRUE(x.open(display.name()));
    ASSERT_NE(0ul, x.findWindow("Tapeloom - r.vq4", 20000));
    ChildProcess::StopReport report = player.stop(15000);
    EXPECT_TRUE(report.wasRunning);
    EXPECT_FALSE(report.killed) << report.describe();
    EXPECT_TRUE(WIFEXITED(report.status)) << report.describe();
    EXPECT_EQ(0, WEXITSTATUS(report.status)) << report.describe();
    std::ifstream conf(dir.path() + "/config/Delvarosquinta/Tapeloom.conf");
    const std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("last_path=" + dir.path() + "/"), std::string::npos) << text;
}

} // namespace
