// Lines that tell which thread wrote them, in which order, and whether they arrived whole:
// "T<thread> #<number> <payload of a length that varies> end", after any time stamp.
#pragma once

#include "base/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

inline std::string numberedPayload(int thread, int number)
{
    return std::string((size_t)(number * 37 % 700), (char)('a' + thread % 26));
}

inline void writeNumberedLines(Log& log, int thread, int count)
{
    for (int n = 0; n < count; ++n)
        log.write("T%d #%d %s end", thread, n, numberedPayload(thread, n).c_str());
}

// Every line whole, every thread's lines complete and in order.
inline void expectNumberedLines(const std::string& text, int threads, int count)
{
    std::map<int, int> next;
    int whole = 0;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        size_t at = line.find(" T");
        if (line.compare(0, 1, "T") == 0)
            at = 0;
        ASSERT_NE(at, std::string::npos) << line;
        int t = -1, n = -1, used = 0;
        ASSERT_EQ(sscanf(line.c_str() + at, " T%d #%d%n", &t, &n, &used), 2) << line;
        EXPECT_EQ(line.substr(at + (size_t)used), " " + numberedPayload(t, n) + " end") << line;
        EXPECT_EQ(n, next[t]) << "thread " << t;
        next[t] = n + 1;
        ++whole;
    }
    EXPECT_EQ(start, text.size()) << "a line without its end";
    EXPECT_EQ(whole, threads * count);
}
