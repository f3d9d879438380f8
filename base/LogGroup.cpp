/*
 * Passes a line on to each enabled member through that member's own write, under the list's mutex
 * for the whole walk.
 */
#include "base/LogGroup.h"

LogGroup::LogGroup()
{
    // Each member stamps the line itself.
    setTimeStamps(false);
}

LogGroup::~LogGroup() {}

void LogGroup::add(Log* log)
{
    m_logs.add(log);
}

void LogGroup::remove(Log* log)
{
    m_logs.remove(log);
}

void LogGroup::removeAll()
{
    m_logs.removeAll();
}

int LogGroup::indexOf(Log* log)
{
    return m_logs.indexOf(log);
}

int LogGroup::count()
{
    return m_logs.count();
}

Log* LogGroup::at(int position)
{
    return m_logs.at(position);
}

void LogGroup::output(const String& line)
{
    ScopedLock<RecursiveLock> hold(m_logs.lock());
    // Cuts the line separator and other trailing blanks, since each member adds its own separator.
    // Without the unsigned cast, bytes from 0x80 up could compare as negative and be cut too.
    int end = line.length();
    while (end > 0 && (unsigned char)line[end - 1] <= 0x20)
        --end;
    String text(line.c_str(), end);
    for (int i = 0; i < m_logs.count(); ++i) {
        Log* member = m_logs.at(i);
        if (!member->isEnabled())
            continue;
        try {
            // Passed as a finished text: a '%' in it is not a conversion.
            member->write("%s", text.c_str());
        } catch (...) {
        }
    }
}
