/*
 * Checks the log that sends its lines to a set of sockets. Loopback connections give each sending
 * test a client end for the log and a server end to read from. The log closes whatever sockets it
 * still holds when it is destroyed, so a test either sets the pair's client to 0 on handing it
 * over or removes the socket from the log first; otherwise both would close the same descriptor.
 */
#include "base/LogSocket.h"
#include "base/SocketSystem.h"

#include "Loopback.h"
#include "NumberedLines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Reads what has arrived, waiting at most ms for the first bytes; stops at the peer's close.
std::string readSome(int d, int ms)
{
    std::string text;
    char buffer[65536];
    try {
        // The full wait holds for the first bytes only; after them a gap of 50 ms ends the
        // reading, so a test does not sit out the long wait.
        for (int n; (n = SocketSystem::receive(d, buffer, sizeof buffer, ms)) > 0; ms = 50)
            text.append(buffer, (size_t)n);
    } catch (const NoConnectionException&) {
    }
    return text;
}

// Closes with a reset, so that the log's next send fails at once.
void vanish(int& d)
{
    // Linger on with zero seconds makes close() send a reset instead of an orderly end.
    SocketSystem::setLinger(d, true, 0);
    ::close(d);
    // Keeps the ConnectedPair from closing the number again, which may belong to another socket by
    // then.
    d = 0;
}

bool isOpen(int d)
{
    return fcntl(d, F_GETFD) != -1;
}

} // namespace

TEST(LogSocket, keepsOneEntryPerSocket)
{
    LogSocket log;
    // 7 and 9 are mere numbers here and nothing is written to them. 0 stands for no socket and is
    // not stored.
    log.add(0);
    log.add(7);
    log.add(7);
    log.add(9);
    EXPECT_EQ(log.count(), 2);
    EXPECT_EQ(log.indexOf(9), 1);
    EXPECT_EQ(log.indexOf(0), -1);
    EXPECT_EQ(log.at(0), 7);
    EXPECT_EQ(log.at(2), 0);
    // The second call finds nothing to remove and must leave 9 alone, which has moved up to index
    // 0.
    log.remove(7);
    log.remove(7);
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(log.at(0), 9);
    // Taken out, so that the destructor closes nothing that is not ours.
    log.remove(9);
}

TEST(LogSocket, sendsEveryLineToEverySocketAndClosesThemAtTheEnd)
{
    Loopback loopback;
    ConnectedPair a(loopback), b(loopback);
    ASSERT_NE(a.server, 0);
    ASSERT_NE(b.server, 0);
    int owned = a.client;
    a.client = 0;
    {
        LogSocket log;
        log.setTimeStamps(false);
        log.add(owned);
        log.add(b.client);
        // The percent signs come in as an argument, so they must arrive as they are and not be
        // formatted a second time.
        log.write("%s", "50%s %d");
        log.write("second %d", 2);
        EXPECT_EQ(readSome(a.server, 2000), "50%s %d\nsecond 2\n");
        EXPECT_EQ(readSome(b.server, 2000), "50%s %d\nsecond 2\n");
        // This end still belongs to the pair, so it has to leave the log before the log's
        // destructor runs.
        log.remove(b.client);
    }
    EXPECT_FALSE(isOpen(owned));
    EXPECT_TRUE(isOpen(b.client));
}

TEST(LogSocket, dropsAGonePeerAndServesTheOthers)
{
    Loopback loopback;
    ConnectedPair gone(loopback), stays(loopback);
    ASSERT_NE(gone.server, 0);
    ASSERT_NE(stays.server, 0);
    // Declared after the pairs and so destroyed before them.
    LogSocket log;
    log.setTimeStamps(false);
    int dropped = gone.client;
    gone.client = 0;
    // The dead socket goes in first, so dropping it must not make the log skip the one behind it;
    // that would lose "one".
    log.add(dropped);
    log.add(stays.client);
    stays.client = 0;
    vanish(gone.server);
    log.write("one");
    log.write("two");
    EXPECT_EQ(log.indexOf(dropped), -1);
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(readSome(stays.server, 2000), "one\ntwo\n");
}

TEST(LogSocket, linesOfManyThreadsArriveWhole)
{
    const int kThreads = 6;
    const int kLines = 200;
    Loopback loopback;
    ConnectedPair pair(loopback);
    ASSERT_NE(pair.server, 0);
    LogSocket log;
    log.add(pair.client);
    pair.client = 0;
    std::string received;
    // Reads while the writers write, so that a full socket buffer never stalls them.
    std::thread reader([&] {
        size_t lines = 0;
        while (lines < (size_t)kThreads * kLines) {
            std::string part = readSome(pair.server, 5000);
            // Five seconds without data end the loop, so lost lines show up as a failed comparison
            // instead of a hang.
            if (part.empty())
                break;
            for (char ch : part)
                lines += ch == '\n';
            received += part;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] { writeNumberedLines(log, t, kLines); });
    for (std::thread& w : writers)
        w.join();
    // Only after this join may the main thread read received, which has no lock.
    reader.join();
    expectNumberedLines(received, kThreads, kLines);
}
