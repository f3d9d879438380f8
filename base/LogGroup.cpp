#include "base/LogGroup.h"

LogGroup::LogGroup()
{
    // Each member stamps the line itself.
    setTimeStamps(false);
}

LogGroup::~LogGroup() {}

void LogGroup::add(Log* log)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    if (log && indexOf(log) < 0)
        m_logs.add(log);
}

void LogGroup::remove(Log* log)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    int index = indexOf(log);
    if (index >= 0)
        m_logs.removeAt(index, 1);
}

void LogGroup::removeAll()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    m_logs.removeAll();
}

int LogGroup::indexOf(Log* log)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    if (!log)
        return -1;
    for (int i = 0; i < m_logs.size(); ++i) {
        if (m_logs[i] == log)
            return i;
    }
    return -1;
}

int LogGroup::count()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    return m_logs.size();
}

Log* LogGroup::at(int position)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    return position >= 0 && position < m_logs.size() ? m_logs[position] : nullptr;
}

void LogGroup::output(const String& line)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    int end = line.length();
    while (end > 0 && (unsigned char)line[end - 1] <= 0x20)
        --end;
    String text(line.c_str(), end);
    for (int i = 0; i < m_logs.size(); ++i) {
        Log* member = m_logs[i];
        if (!member->isEnabled())
            continue;
        try {
            member->write("%s", text.c_str());
        } catch (...) {
        }
    }
}
