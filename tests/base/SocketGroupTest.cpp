/*
 * Checks a group of sockets that is waited on with one select call. The tests add descriptors,
 * make some of them ready through connected loopback pairs, and compare the counts and lists the
 * group gives back. Results belong to the latest select, so the order of select and query calls
 * matters. A wake from another thread ends a wait without appearing in its result.
 */
#include "base/SocketGroup.h"
#include "base/SocketSystem.h"

#include "Loopback.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>

TEST(SocketGroup, reportsExactlyTheMembersThatAreReadyInMemberOrder)
{
    Loopback loopback;
    std::vector<std::unique_ptr<ConnectedPair>> pairs;
    SocketGroup group;
    group.setTimeout(1000);
    Array<int> expected;
    for (int i = 0; i < 60; ++i) {
        pairs.emplace_back(new ConnectedPair(loopback));
        ASSERT_TRUE(group.add(pairs.back()->server));
    }
    // Written in reverse so that member order, not arrival order, must decide the result.
    for (int i = 59; i >= 0; --i) {
        if (i % 3 == 1)
            SocketSystem::send(pairs[i]->client, "!", 1);
    }
    // Waits until each byte has arrived, so that the one getReadable call below can see all 20
    // ready members (1, 4, up to 58).
    for (int i = 0; i < 60; ++i) {
        if (i % 3 == 1) {
            ASSERT_TRUE(SocketSystem::waitReadable(pairs[i]->server, 1000));
            expected.add(pairs[i]->server);
        }
    }

    Array<int> readable;
    ASSERT_EQ(group.getReadable(readable), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(readable[i], expected[i]) << i;
    EXPECT_TRUE(group.isReadable(pairs[1]->server));
    EXPECT_FALSE(group.isReadable(pairs[0]->server));
    EXPECT_TRUE(group.isReady(pairs[1]->server));

    // A removed member is no longer reported, though its data is still there.
    group.remove(pairs[1]->server);
    EXPECT_EQ(group.getReadable(readable), expected.size() - 1);
    EXPECT_EQ(readable[0], pairs[4]->server);

    Array<int> writable, errors;
    // The total adds up the lists: 19 members still have unread data and all 59 remaining ones can
    // be written, which makes 78.
    EXPECT_EQ(group.getReady(readable, writable, errors), (expected.size() - 1) + 59);
    EXPECT_EQ(writable.size(), 59);
    EXPECT_EQ(errors.size(), 0);
    EXPECT_FALSE(group.hasError(pairs[4]->server));
}

TEST(SocketGroup, selectWithNothingReadyReturnsAfterItsTimeOut)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    SocketGroup group;
    group.add(pair.client);
    EXPECT_EQ(group.select(), 0) << "a new group polls";
    group.setTimeout(25);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(group.select(), 0);
    EXPECT_GE(millisSince(start), 25);
    // Nothing has been sent by this end, so its send buffer has room and the write wait succeeds
    // at once.
    EXPECT_EQ(group.selectWrite(), 1);
    EXPECT_TRUE(group.isWritable(pair.client));
    EXPECT_FALSE(group.isReadable(pair.client)) << "results are those of the last select only";
}

TEST(SocketGroup, refusesMembersBeyondItsCapacityOrTheSetRange)
{
    Loopback loopback;
    SocketGroup group;
    // An fd_set holds descriptors 0 to FD_SETSIZE - 1; setting a bit outside that range would
    // touch memory beyond the set.
    for (int d : {-1, FD_SETSIZE, FD_SETSIZE + 500})
        EXPECT_FALSE(group.add(d)) << d;
    EXPECT_TRUE(group.isEmpty());

    int d = loopback.listener();
    // Adding one descriptor repeatedly fills the group without opening 1024 sockets. Duplicates
    // are accepted and each takes a place.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(group.add(d));
    EXPECT_FALSE(group.add(d));
    group.clear();
    EXPECT_TRUE(group.isEmpty());
    EXPECT_TRUE(group.add(d));
}

TEST(SocketGroup, aWakeFromAnotherThreadEndsAWaitAtOnceAndIsUsedUp)
{
    Loopback loopback;
    ConnectedPair pair(loopback);
    SocketGroup group;
    ASSERT_TRUE(group.add(pair.server));
    ASSERT_GE(group.wakeDescriptor(), 0);
    // Close-on-exec keeps the wake descriptor from leaking into a program started by exec.
    EXPECT_TRUE(fcntl(group.wakeDescriptor(), F_GETFD) & FD_CLOEXEC);

    // Far longer than any wait below: only the wake can end this select in time.
    group.setTimeout(60000);
    // Starts at -2 so that any result the waiter stores, 0 included, can be told from no result
    // yet.
    std::atomic<int> result{-2};
    std::thread waiter([&] { result = group.select(); });
    std::thread([&] { group.wake(); }).join();
    const bool woken = waitUntil([&] { return result.load() != -2; }, kWaitMs);
    // If the wake failed, a byte makes the member readable and frees the waiter, so join need not
    // sit out the 60 seconds. The assertion comes after join because leaving the test with a
    // joinable thread would terminate the process.
    if (!woken)
        SocketSystem::send(pair.client, "!", 1);
    waiter.join();
    ASSERT_TRUE(woken);
    // The wake is no member and counts in no result.
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(group.isReadable(group.wakeDescriptor()));
    EXPECT_FALSE(group.isReadable(pair.server));
    // The select consumed the wake, so the next wait is not cut short by it.
    EXPECT_FALSE(SocketSystem::waitReadable(group.wakeDescriptor(), 0));

    // A wake before the select ends it too; a member ready beside it is still reported.
    group.wake();
    SocketSystem::send(pair.client, "!", 1);
    ASSERT_TRUE(SocketSystem::waitReadable(pair.server, 1000));
    EXPECT_EQ(group.select(), 1);
    EXPECT_TRUE(group.isReadable(pair.server));
    Array<int> ready, writable, errors;
    group.wake();
    group.setTimeout(0);
    // The member counts twice, once as readable, since its byte was never received, and once as
    // writable. The pending wake adds nothing but is still used up.
    EXPECT_EQ(group.getReady(ready, writable, errors), 2);
    EXPECT_EQ(ready.size(), 1);
    EXPECT_FALSE(SocketSystem::waitReadable(group.wakeDescriptor(), 0));
}
