// Hands each line to its enabled members, each adding its own time stamp and LF. Members are not
// owned; an exception thrown by one is swallowed and the next still gets the line.
#pragma once

#include "base/Log.h"
#include "base/LogList.h"

class LogGroup : public Log {
public:
    LogGroup();
    ~LogGroup() override;
    // Ignores null and logs already in the group.
    void add(Log* log);
    void remove(Log* log);
    void removeAll();
    int indexOf(Log* log);
    int count();
    // Null outside the list.
    Log* at(int position);
    void output(const String& line) override;

private:
    LogList<Log*> m_logs;
};
