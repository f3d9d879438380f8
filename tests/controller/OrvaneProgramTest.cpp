// The built program end to end: its own process and program directory, the service fixture as
// its web service, a private display.
#include "tests/harness/ClientRunner.h"
#include "tests/harness/TestDisplay.h"
#include "tests/harness/XSession.h"

#include "base/MD5.h"
#include "tests/base/WaitUntil.h"
#include "tests/session/ServiceFixture.h"

#include <gtest/gtest.h>

#include <QString>

#include <sys/wait.h>

namespace {

std::string upperMd5(const char* text)
{
    return QString::fromLatin1(MD5::digestText(text, true).c_str()).toUpper().toStdString();
}

// Starts with its window, asks the service for the profiles and the update manifest, and ends
// with status 0 on SIGTERM (as from the tray's Exit), leaving its connection log complete.
TEST(OrvaneProgram, startsWithItsWindowAsksTheServiceAndEndsCleanlyOnSigterm)
{
    TestDisplay display;
    ASSERT_TRUE(display.start({})) << display.error();
    ServiceFixture service;
    service.set("account:006100620063", upperMd5("builtin-pw"));
    const std::string web = "http://127.0.0.1:" + std::to_string(service.port("web"));

    ClientRunner runner;
    ClientRunner::Launch launch;
    launch.binary = ORVANE_PROGRAM;
    launch.environment = display.environment("C.UTF-8");
    launch.configIni = ClientRunner::configFor(web + "/ws", {"AddressOfUpdates=" + web, "DefaultAccountUser=abc",
                                                             "DefaultAccountPassword=builtin-pw",
                                                             "[APPLICATION_SETTINGS]", "CREATE_CONN_LOG=true"});
    ASSERT_TRUE(runner.start(launch)) << runner.error();

    XSession x;
    ASSERT_TRUE(x.open(display.name()));
    EXPECT_NE(0ul, x.findWindow("Orvane")) << runner.standardError();
    EXPECT_TRUE(service.waitForLog("pcmd=\"load\"")) << service.log();
    EXPECT_TRUE(service.waitForLog("path=/4_5/version_linux.xml")) << service.log();

    ChildProcess::StopReport report = runner.stop(15000);
    EXPECT_TRUE(report.wasRunning);
    EXPECT_FALSE(report.killed) << report.describe() << runner.standardError();
    EXPECT_TRUE(WIFEXITED(report.status)) << report.describe() << runner.standardError();
    EXPECT_EQ(0, WEXITSTATUS(report.status)) << report.describe() << runner.standardError();
    const std::string log = runner.connectionLog();
    EXPECT_NE(std::string::npos, log.find("exitApplication")) << log;
    EXPECT_NE(std::string::npos, log.find("onQuitApplication")) << log;
    EXPECT_EQ(std::string::npos, runner.standardError().find("Destroyed while thread")) << runner.standardError();
}

} // namespace
