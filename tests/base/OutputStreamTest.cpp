/*
 * Checks how output streams group and collect bytes: a line goes out with its separator in a
 * single write, and the memory stream gathers bytes in its own store or in a caller's array.
 */
#include "base/MemoryOutputStream.h"

#include "RecordingStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string bytesOf(const ByteArray& a)
{
    return std::string(a.data() ? a.data() : "", (size_t)a.size());
}

} // namespace

TEST(OutputStream, writeLineSendsTextAndSeparatorInOneWrite)
{
    RecordingStream out;
    out.writeLine("GET / HTTP/1.1");
    out.writeLine(nullptr);
    out.writeLine("");
    EXPECT_EQ(out.writes, (std::vector<std::string>{"GET / HTTP/1.1\n", "\n", "\n"}));
}

TEST(MemoryOutputStream, appendsBytesAndBlocks)
{
    MemoryOutputStream out;
    out.write('a');
    out.write(0x1ff); // only the low byte is a byte
    out.write("bc", 2);
    // A null block, a zero count and a negative count each add nothing.
    out.write(nullptr, 5);
    out.write("zz", 0);
    out.write("zz", -1);
    out.writeLine("d");
    EXPECT_EQ(bytesOf(out.bytes()), "a\xff" "bcd\n");
    out.flush();
    EXPECT_EQ(out.bytes().size(), 0);

    ByteArray target;
    target.append("old:", 4);
    MemoryOutputStream into(&target);
    into.write("new", 3);
    // Flushing empties the stream's own store above, but leaves a caller's array as it is.
    into.flush();
    EXPECT_EQ(bytesOf(target), "old:new");
}
