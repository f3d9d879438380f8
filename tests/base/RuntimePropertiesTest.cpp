/*
 * Checks what the process reports about its time zone, platform and user, partly against fixed
 * values and partly against the system's own answers.
 */
#include "base/RuntimeProperties.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

TEST(RuntimeProperties, timeZoneIsTheLocalOffset)
{
    const char* saved = std::getenv("TZ");
    // Copied because setenv below may invalidate the pointer that getenv returned.
    std::string previous = saved ? saved : "";
    struct Case {
        const char* tz;
        const char* expected;
    };
    // POSIX TZ offsets count westward, so the sign flips: UTC-01:30 lies 90 minutes east of
    // Greenwich and reads GMT+01:30, while EST5 reads GMT-05:00.
    const Case cases[] = {
        {"UTC-01:30", "GMT+01:30"},
        {"EST5", "GMT-05:00"},
        {"UTC0", "GMT+00:00"},
        {"XYZ-13:45", "GMT+13:45"},
        {"NST3:30", "GMT-03:30"},
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        EXPECT_STREQ(RuntimeProperties::getTimeZone().c_str(), c.expected) << c.tz;
    }
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library reread the restored TZ, so later tests in this process don't see the
    // last case's zone.
    tzset();
}

TEST(RuntimeProperties, describesThisPlatformAndUser)
{
    EXPECT_STREQ(RuntimeProperties::getOsName().c_str(), "Linux");
    EXPECT_FALSE(RuntimeProperties::getOsVersion().isEmpty());
    EXPECT_STREQ(RuntimeProperties::getByteOrder().c_str(), RuntimeProperties::isBigEndian() ? "big" : "little");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    EXPECT_FALSE(RuntimeProperties::isBigEndian());
#endif
    EXPECT_STRNE(RuntimeProperties::getUserName().c_str(), "?");
    EXPECT_FALSE(RuntimeProperties::getUserName().isEmpty());
    EXPECT_EQ(RuntimeProperties::getUserHome()[0], '/');
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(RuntimeProperties::getUserDirectory().c_str(), cwd);
}
