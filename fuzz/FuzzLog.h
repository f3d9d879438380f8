// A log that keeps every line, so a target can check what never reaches it.
#pragma once

#include "base/Log.h"

#include <string>

class FuzzKeptLog : public Log {
public:
    FuzzKeptLog() { setEnabled(true); }
    void output(const String& line) override { text.append(line.c_str()); }
    std::string text;
};
