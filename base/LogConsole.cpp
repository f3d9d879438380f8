#include "base/LogConsole.h"

#include <cstdio>

LogConsole::LogConsole() {}

LogConsole::~LogConsole() {}

void LogConsole::output(const String& line)
{
    ScopedLock<Lock> hold(m_mutex);
    std::fwrite(line.c_str(), 1, (size_t)line.length(), stdout);
    // Someone is watching the console: show the line now, not when the buffer fills.
    std::fflush(stdout);
}
