// Appends each line to a file, by default one file per local day: the base Logs/conn.log is
// written as Logs/conn_261214.log on 14 December 2026. Each line reaches the file with a single
// append write, so several processes may share the file.
#pragma once

#include "base/DateTime.h"
#include "base/Lock.h"
#include "base/Log.h"

class LogFile : public Log {
public:
    LogFile();
    // A null name is empty; an empty name writes nothing.
    LogFile(const char* name, bool daily);
    ~LogFile() override;
    void setFileName(const char* name, bool daily);
    String getFileName();
    void output(const String& line) override;

private:
    // Called with m_lock held.
    void deriveDatedName();

    String m_baseName;
    bool m_daily;
    String m_fileName;
    DateTime m_day;
    Lock m_lock;
};
