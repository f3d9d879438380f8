/*
 * Turns a format and its arguments into one line: both write paths format in the calling thread,
 * then finishLine completes the line and passes it to the subclass's output.
 */
#include "base/Log.h"

#include "base/DateTime.h"
#include "base/RuntimeProperties.h"

Log::Log() : m_timeStamps(true), m_enabled(true) {}

Log::~Log() {}

void Log::write(const char* format, ...)
{
    if (!m_enabled)
        return;
    String line;
    va_list args;
    va_start(args, format);
    line.format(format, args);
    va_end(args);
    finishLine(line);
}

void Log::writePrefixed(const char* prefix, const char* format, va_list args)
{
    if (!m_enabled)
        return;
    String text;
    text.format(format, args);
    // Joined after formatting, so a '%' in the prefix stays a plain character.
    String line(prefix);
    line.append(text);
    finishLine(line);
}

void Log::finishLine(String& line)
{
    if (m_timeStamps) {
        DateTime now;
        now.now();
        String stamp = now.toLogString();
        stamp.append(' ');
        line = stamp + line;
    }
    line.append(RuntimeProperties::LINE_SEPARATOR);
    output(line);
}
