/*
 * Runs small bodies that return or throw through MainGuard::run, with a temporary file to write
 * to, and compares both the status and the whole text written: a returned status passes through
 * with no output, while a throw gives 1 and one line.
 */
#include "controller/MainGuard.h"

#include "base/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

struct GuardCase {
    const char* name;
    std::function<int()> body;
    int status;
    const char* line;
};

// googletest finds this by argument lookup and shows the case's name in failures instead of a dump
// of the struct's bytes.
void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class MainGuardRun : public testing::TestWithParam<GuardCase> {};

// An exception that reaches main is a failure and says so; a body that returns keeps its status.
TEST_P(MainGuardRun, endsWithTheBodysStatusOrOneWithALine)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(GetParam().status, MainGuard::run(GetParam().body, out));
    // The guard wrote through this same stream, so the position must go back to the start before
    // reading.
    std::rewind(out);
    char buffer[512] = {0};
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(GetParam().line), std::string(buffer, n));
}

// The bodies that only throw spell out their int result: it would otherwise be deduced as void,
// which std::function<int()> does not take.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainGuardRun,
    testing::Values(GuardCase{"returns", [] { return 0; }, 0, ""},
                    GuardCase{"returnsFailure", [] { return 3; }, 3, ""},
                    GuardCase{"standardException", []() -> int { throw std::runtime_error("boom"); }, 1,
                              "Orvane: ended by an unexpected exception: boom\n"},
                    GuardCase{"ownException", []() -> int { throw IOException(); }, 1,
                              "Orvane: ended by an unexpected exception of the system's own kind\n"},
                    GuardCase{"anythingElse", []() -> int { throw 42; }, 1,
                              "Orvane: ended by an unexpected exception\n"}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

} // namespace
