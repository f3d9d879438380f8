// printf-style logs: a caller formats a message, the log puts the local date and time in front
// (when its time stamps are on) and the line separator behind, and hands the line to its sink.
//
// Any thread may write to any log. Formatting runs in the calling thread without a lock; each
// sink serialises its own output, so the lines of several threads never mix. A group holds its
// own lock while its members take theirs (always group first, member second).
// Sinks report nothing: a line that cannot be written is lost and the next line tries again.
// Callers never pass passwords or other credentials; lines about proxy connections name at most
// the user. The log adds nothing of its own but the date.
#pragma once

#include "base/String.h"

#include <atomic>
#include <cstdarg>

class Log {
public:
    Log();
    virtual ~Log();
    // Formats and outputs one line; while disabled the arguments are not even formatted.
    virtual void write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same, with a fixed prefix such as "CONNECTOR: " in front of the formatted text.
    void writePrefixed(const char* prefix, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));
    // Writes one finished line, LF included.
    virtual void output(const String& line) = 0;

    // Set by the owner; read by every writing thread.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setTimeStamps(bool on) { m_timeStamps = on; }
    bool hasTimeStamps() const { return m_timeStamps; }

private:
    void finishLine(String& line);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    std::atomic<bool> m_timeStamps;
    std::atomic<bool> m_enabled;
};
