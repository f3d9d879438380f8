// Standard output; the line is written as it is, never used as a format.
#pragma once

#include "base/Lock.h"
#include "base/Log.h"

class LogConsole : public Log {
public:
    LogConsole();
    ~LogConsole() override;
    void output(const String& line) override;

private:
    Lock m_mutex;
};
