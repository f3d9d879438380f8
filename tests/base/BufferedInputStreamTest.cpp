/*
 * Checks how BufferedInputStream sits between a caller and a slower source: when it goes to the
 * source, what it keeps for later reads, and how it reports the end, a lack of data and a missing
 * source. The scripted source logs the count and time-out of each request, so the tests can
 * compare the bytes handed out with the reads that fetched them.
 */
#include "base/BufferedInputStream.h"

#include "ScriptedStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(BufferedInputStream, blockReadNeverReadsTheSourceTwice)
{
    ScriptedStream source;
    source.then(std::string(25000, 'x')).end();
    BufferedInputStream in(&source);
    std::vector<char> buffer(20000);
    // The request is larger than the buffer, so it is cut to one refill of 10000 instead of
    // looping until 20000 bytes are there. The caller's time-out goes on to the source.
    EXPECT_EQ(in.read(buffer.data(), 20000, 70), 10000);
    EXPECT_EQ(source.counts, (std::vector<int>{10000}));
    EXPECT_EQ(source.timeouts, (std::vector<int>{70}));
    EXPECT_EQ(in.read(buffer.data(), 3, 70), 3);
    EXPECT_EQ(source.counts.size(), 2u);
    // available adds what is buffered, 10000 - 3, to what the source still has, 25000 - 20000.
    EXPECT_EQ(in.available(), 9997 + 5000);
    // Stored bytes are handed out alone, without topping up from the source, so a block read may
    // return less than is available.
    EXPECT_EQ(in.read(buffer.data(), 20000), 9997);
    EXPECT_EQ(source.counts.size(), 2u);
    EXPECT_EQ(in.read(buffer.data(), 20000), 5000);
    EXPECT_EQ(source.counts.size(), 3u);
    EXPECT_EQ(in.read(buffer.data(), 20000), -1);
    EXPECT_EQ(in.read(), -1);
}

TEST(BufferedInputStream, byteReadsCrossRefillsWithoutLosingBytes)
{
    ScriptedStream source;
    std::string data;
    // Multiplying by an odd number runs through all 256 byte values, including those that are
    // negative as a signed char. They must come back as 0 to 255, or 0xff would look like the end.
    for (int i = 0; i < 25000; ++i)
        data.push_back((char)(i * 7));
    source.then(data).end();
    source.setMaxPerRead(4099);
    BufferedInputStream in(&source);
    std::string got;
    for (int c = in.read(); c != -1; c = in.read()) {
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 255);
        got.push_back((char)c);
    }
    EXPECT_EQ(got, data);
}

TEST(BufferedInputStream, readsLinesSplitAcrossSourceReads)
{
    ScriptedStream source;
    // The first CR and its LF come in different pieces, so the line end has to be recognised
    // across a refill.
    source.then("HTTP/1.1 200 OK\r").then("\nHost: h").then("\r\n\r\n").end();
    BufferedInputStream in(&source);
    in.setMaxLineSize(1000);
    EXPECT_EQ(in.readLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(in.readLine(), "Host: h");
    EXPECT_EQ(in.readLine(), "");
    // An empty string already means a blank line, so the end of the source has to be an exception.
    EXPECT_THROW(in.readLine(), IOException);
}

TEST(BufferedInputStream, sourceThatDeliversNothingGivesNoByte)
{
    ScriptedStream source; // nothing scripted: every read returns 0
    BufferedInputStream in(&source);
    char buffer[8];
    EXPECT_EQ(in.read(buffer, 8), 0);
    // A block read can say 0 for "nothing yet", but a single read has no such value: 0 is a byte
    // and -1 is the end. It throws instead.
    EXPECT_THROW(in.read(), TimeoutException);
    EXPECT_EQ(in.read(buffer, 0), 0);
}

TEST(BufferedInputStream, closeAndNewSourceForgetTheBufferButNeverCloseTheSource)
{
    ScriptedStream first;
    first.then("abc").end();
    ScriptedStream second;
    second.then("xyz").end();
    BufferedInputStream in(&first);
    EXPECT_EQ(in.read(), 'a');
    // The first read had buffered all of "abc", so "b" and "c" are dropped here; otherwise they
    // would be mixed into the new source's data.
    in.setInputStream(&second);
    EXPECT_EQ(in.read(), 'x');
    in.close();
    EXPECT_EQ(in.read(), -1);
    EXPECT_EQ(in.available(), 0);
    EXPECT_EQ(first.closes + second.closes, 0);
    // What the buffer held goes with it.
    in.setInputStream(&second);
    EXPECT_EQ(in.read(), -1);
    in.setInputStream(&first);
    EXPECT_EQ(in.read(), -1);
    in.detachInputStream();
    EXPECT_EQ(in.read(), -1);
    BufferedInputStream none;
    EXPECT_EQ(none.read(), -1);
}
