// A test source that hands out scripted steps: bytes (in as many reads as asked), a time-out,
// a failure of the connection, or the end of the stream (which stays).
#pragma once

#include "base/Exception.h"
#include "base/InputStream.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

class ScriptedSource : public InputStream {
public:
    enum Kind { BYTES, TIMEOUT, STALL, FAIL, END };

    ScriptedSource& bytes(const std::string& text)
    {
        m_steps.push_back({BYTES, text});
        return *this;
    }
    ScriptedSource& timeout()
    {
        m_steps.push_back({TIMEOUT, ""});
        return *this;
    }
    // Times out from here on.
    ScriptedSource& stall()
    {
        m_steps.push_back({STALL, ""});
        return *this;
    }
    ScriptedSource& fail()
    {
        m_steps.push_back({FAIL, ""});
        return *this;
    }
    ScriptedSource& end()
    {
        m_steps.push_back({END, ""});
        return *this;
    }

    using InputStream::read;
    int read(int timeout) override
    {
        char c;
        return read(&c, 1, timeout) == 1 ? (unsigned char)c : -1;
    }
    int read(char* buffer, int count, int) override
    {
        asks.push_back(count);
        if (m_steps.empty())
            return -1;
        Step& step = m_steps.front();
        switch (step.kind) {
        case TIMEOUT:
            m_steps.pop_front();
            throw TimeoutException(0);
        case STALL:
            throw TimeoutException(0);
        case FAIL:
            m_steps.pop_front();
            throw IOException();
        case END:
            return -1;
        case BYTES:
            break;
        }
        int n = count < (int)step.text.size() ? count : (int)step.text.size();
        std::memcpy(buffer, step.text.data(), (size_t)n);
        step.text.erase(0, (size_t)n);
        if (step.text.empty())
            m_steps.pop_front();
        return n;
    }
    int64_t available() override
    {
        return (!m_steps.empty() && m_steps.front().kind == BYTES) ? (int64_t)m_steps.front().text.size() : 0;
    }

    // The count asked for by each read, in order.
    std::vector<int> asks;

private:
    struct Step {
        Kind kind;
        std::string text;
    };
    std::deque<Step> m_steps;
};
