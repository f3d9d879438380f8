/*
 * Checks how a time limit turns into an expiry time and when that counts as passed. Two tests hand
 * in a clock that reads a local variable, so they move time by changing it and can compare exact
 * seconds. The last one uses the default clock and can only bracket the result between two
 * readings of the system time.
 */
#include "controller/SessionInfo.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr int64_t start = 1700000000;

TEST(SessionInfo, expiresOnceTheCurrentSecondHasPassedTheLimit)
{
    // The limit's own second still counts as valid: with 0 seconds the expiry equals start, which
    // is not expired at start but is at start + 1.
    struct Case {
        int seconds;
        int64_t expiry;
        bool expiredAtOnce;
        bool expiredASecondLater;
    } cases[] = {
        {0, start, false, true},
        {-1, start - 1, true, true},
        {-600, start - 600, true, true},
        {1, start + 1, false, false},
        {600, start + 600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        int64_t now = start;
        SessionInfo info([&now] { return now; });
        info.setTimeLimit(3, c.seconds);
        EXPECT_EQ(c.expiry, info.expiryTime());
        EXPECT_EQ(3, info.limitValue());
        EXPECT_EQ(c.expiredAtOnce, info.isExpired());
        now += 1;
        EXPECT_EQ(c.expiredASecondLater, info.isExpired());
    }
}

TEST(SessionInfo, aLaterLimitReplacesTheEarlierAndResetClearsAll)
{
    int64_t now = start;
    SessionInfo info([&now] { return now; });
    EXPECT_EQ(0, info.expiryTime());
    info.setViewerCount(4);
    info.setTimeLimit(1, -5);
    EXPECT_TRUE(info.isExpired());
    info.setTimeLimit(2, 300);
    EXPECT_FALSE(info.isExpired());
    EXPECT_EQ(start + 300, info.expiryTime());
    EXPECT_EQ(2, info.limitValue());
    EXPECT_EQ(4, info.viewerCount());

    now += 1000;
    EXPECT_TRUE(info.isExpired());
    info.reset();
    // An expiry of 0 means no limit, not one long past.
    EXPECT_FALSE(info.isExpired());
    EXPECT_EQ(0, info.expiryTime());
    EXPECT_EQ(0, info.limitValue());
    EXPECT_EQ(0, info.viewerCount());
}

TEST(SessionInfo, runsOnTheSystemClockByDefault)
{
    SessionInfo info;
    // Read before the limit is set, so a second that turns over in between can't fail the lower
    // bound.
    const int64_t before = std::time(nullptr);
    info.setTimeLimit(0, 3600);
    EXPECT_GE(info.expiryTime(), before + 3600);
    EXPECT_LE(info.expiryTime(), int64_t(std::time(nullptr)) + 3600);
    EXPECT_FALSE(info.isExpired());
}

} // namespace
