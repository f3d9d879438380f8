/*
 * Appends log lines to a plain or dated file. The dated name is kept in m_fileName together with
 * the day it was made for, and output renews both when the day has changed. One lock covers the
 * names and the write.
 */
#include "base/LogFile.h"

#include "base/FileSystem.h"

LogFile::LogFile() : m_daily(true)
{
    deriveDatedName();
}

LogFile::LogFile(const char* name, bool daily) : m_baseName(name), m_daily(daily)
{
    // Needs no lock: no other thread can know the object yet.
    if (m_daily)
        deriveDatedName();
}

LogFile::~LogFile() {}

void LogFile::setFileName(const char* name, bool daily)
{
    ScopedLock<Lock> hold(m_lock);
    m_baseName = name;
    m_daily = daily;
    if (m_daily)
        deriveDatedName();
}

String LogFile::getFileName()
{
    ScopedLock<Lock> hold(m_lock);
    return m_baseName;
}

void LogFile::deriveDatedName()
{
    m_day.now();
    // The last '.' of the whole path, as stored names have always been made.
    int dot = m_baseName.lastIndexOf(".");
    String stem = dot < 0 ? m_baseName : m_baseName.left(dot);
    // The extension keeps its dot; a name without one gets the date at its very end.
    String extension = dot < 0 ? String() : m_baseName.mid(dot, m_baseName.length() - dot);
    m_fileName.sprintf("%s_%02d%02d%02d%s", stem.c_str(), m_day.getYear() % 100, m_day.getMonth(),
                       m_day.getDay(), extension.c_str());
}

void LogFile::output(const String& line)
{
    ScopedLock<Lock> hold(m_lock);
    if (m_baseName.isEmpty())
        return;
    const String* path = &m_baseName;
    if (m_daily) {
        DateTime now;
        now.now();
        // Compares days, not times, so the name is rebuilt once per change of day.
        if (DateTime::toDateText(now.getTime()) != DateTime::toDateText(m_day.getTime()))
            deriveDatedName();
        path = &m_fileName;
    }
    // One append write: several processes may log to the same file.
    appendFile(path->c_str(), line.data(), line.length());
}
