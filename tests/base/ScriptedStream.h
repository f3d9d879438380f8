// An input stream that plays a script, standing in for a peer: steps deliver bytes (after a
// delay, as a socket would), or end the stream. A delay longer than the caller's time-out
// throws TimeoutException after that time-out and leaves the rest of the delay for the next read.
#pragma once

#include "base/InputStream.h"

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

class ScriptedStream : public InputStream {
public:
    // Bytes that arrive delayMs after the previous step; one read takes at most maxPerRead of them.
    ScriptedStream& then(const std::string& bytes, int delayMs = 0)
    {
        m_steps.push_back(Step{bytes, delayMs, false});
        return *this;
    }
    ScriptedStream& end()
    {
        m_steps.push_back(Step{std::string(), 0, true});
        return *this;
    }
    void setMaxPerRead(int n) { m_maxPerRead = n; }

    using InputStream::read;
    int read(int timeout) override
    {
        char c;
        int n = read(&c, 1, timeout);
        if (n == 0)
            throw TimeoutException();
        return n < 0 ? -1 : (unsigned char)c;
    }
    int read(char* buffer, int count, int timeout) override
    {
        timeouts.push_back(timeout);
        counts.push_back(count);
        if (m_steps.empty())
            return 0; // nothing more is scripted: a source that delivers nothing
        Step& s = m_steps.front();
        if (s.delayMs > 0) {
            if (timeout >= 0 && timeout < s.delayMs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
                s.delayMs -= timeout;
                throw TimeoutException();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
            s.delayMs = 0;
        }
        if (s.end)
            return -1;
        int n = (int)s.bytes.size();
        if (n > count)
            n = count;
        if (n > m_maxPerRead)
            n = m_maxPerRead;
        s.bytes.copy(buffer, (size_t)n);
        s.bytes.erase(0, (size_t)n);
        if (s.bytes.empty())
            m_steps.pop_front();
        return n;
    }
    int64_t available() override
    {
        return m_steps.empty() || m_steps.front().delayMs > 0 ? 0 : (int64_t)m_steps.front().bytes.size();
    }
    void close() override { ++closes; }

    std::vector<int> timeouts;
    std::vector<int> counts;
    int closes = 0;

private:
    struct Step {
        std::string bytes;
        int delayMs;
        bool end;
    };
    std::deque<Step> m_steps;
    int m_maxPerRead = 1 << 30;
};
