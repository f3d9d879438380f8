/*
 * Checks how an input stream cuts bytes into lines under a size limit and a time-out.
 * ScriptedStream hands out prepared pieces and records its reads in counts and timeouts, while
 * readLineResult() turns each outcome into a string such as "line:ab", "too long", "timeout" or
 * "end". Successive calls on one stream show which bytes a refused or timed-out line leaves for
 * the next call.
 */
#include "base/InputStream.h"

#include "ReadLineResult.h"
#include "ScriptedStream.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct LineCase {
    const char* name;
    std::string input;
    bool ends;
    // 0 means no limit.
    int maxLineSize;
    // Outcomes of successive calls on the same stream; the list may stop before the input is used
    // up.
    std::vector<std::string> results;
};

class InputStreamReadLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(InputStreamReadLine, tellsLinesFromCutLinesAndTheEnd)
{
    const LineCase& c = GetParam();
    ScriptedStream in;
    in.then(c.input);
    if (c.ends)
        in.end();
    in.setMaxLineSize(c.maxLineSize);
    for (const std::string& expected : c.results)
        EXPECT_EQ(readLineResult(in), expected);
}

// The limit counts the bytes before the LF, CR included: "abc" and a CR make 4, too long for a
// limit of 3, though the CR would be removed later. Text cut off by the end of the stream is
// reported as "end", never as a line. The explicit lengths 4 and 8 keep the zero byte, where a C
// string would stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputStreamReadLine,
    ::testing::Values(
        LineCase{"crlf", "ab\r\n", true, 0, {"line:ab", "end", "end"}},
        LineCase{"oneCrRemoved", "a\r\r\n", true, 0, {"line:a\r"}},
        LineCase{"bareLf", "a\nb\n", true, 0, {"line:a", "line:b", "end"}},
        LineCase{"emptyLinesAreLines", "\r\n\n", true, 0, {"line:", "line:", "end"}},
        LineCase{"cutByTheEnd", "ab", true, 0, {"end", "end"}},
        LineCase{"zeroByteKept", std::string("a\0b\n", 4), true, 0, {std::string("line:a\0b", 8)}},
        LineCase{"exactlyAtLimit", "abc\nd\n", true, 3, {"line:abc", "line:d"}},
        LineCase{"crCountsToLimit", "abc\r\n", true, 3, {"too long", "too long"}},
        LineCase{"overLongStaysRefused", "abcde\nf\n", true, 3, {"too long", "too long", "too long"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(InputStream, overLongLineComesBackWholeOnceTheLimitIsRaised)
{
    ScriptedStream in;
    in.then("abcdefgh\nnext\n").end();
    in.setMaxLineSize(3);
    EXPECT_EQ(readLineResult(in), "too long");
    size_t readsSoFar = in.counts.size();
    EXPECT_EQ(readLineResult(in), "too long");
    EXPECT_EQ(in.counts.size(), readsSoFar) << "a refused line is not read further";
    // The refused bytes were kept, so lifting the limit gives the line from its first byte. The
    // limit of 4 set afterwards just fits "next".
    in.setMaxLineSize(0);
    EXPECT_EQ(readLineResult(in), "line:abcdefgh");
    in.setMaxLineSize(4);
    EXPECT_EQ(readLineResult(in), "line:next");
    EXPECT_EQ(in.getMaxLineSize(), 4);
}

TEST(InputStream, timeOutBoundsTheWholeLineAndKeepsItsBytes)
{
    ScriptedStream in;
    // Margins wide enough that a loaded machine's late wake-up from the first pause still leaves
    // the third read its turn.
    in.then("a").then("b", 300).then("c", 900).then("\n").end();
    // The pauses add up to 300 + 900 = 1200 ms, so the limit of 1000 runs out while "c" is
    // awaited.
    in.setTimeout(1000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readLineResult(in), "timeout");
    long long took = millisSince(start);
    // A little under 1000, to allow for rounding in the clocks.
    EXPECT_GE(took, 995);
    EXPECT_LT(took, scaledMs(kWaitMs));
    ASSERT_EQ(in.timeouts.size(), 3u);
    EXPECT_EQ(in.timeouts[0], 1000);
    // At least 300 ms are gone by the third read, which leaves 700, plus 1 for rounding. A limit
    // that started afresh for each byte would show 1000 here.
    EXPECT_LE(in.timeouts[2], 701) << "the third byte gets only what is left of the line's time";
    EXPECT_GE(in.timeouts[2], 0);
    // A caller that retries after the time-out gets the line whole.
    EXPECT_EQ(readLineResult(in), "line:abc");
}

TEST(InputStream, defaultReadsUseTheStreamTimeout)
{
    ScriptedStream in;
    in.then("xyz").end();
    EXPECT_EQ(in.getTimeout(), -1);
    in.setTimeout(250);
    EXPECT_EQ(in.read(), 'x');
    char buffer[4];
    // Asks for 4 bytes but takes the 2 that are left rather than waiting for more.
    EXPECT_EQ(in.read(buffer, 4), 2);
    EXPECT_EQ(in.read(), -1);
    EXPECT_EQ(in.timeouts, (std::vector<int>{250, 250, 250}));
}
