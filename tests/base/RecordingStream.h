// An output stream that records every write as one entry, to show how writes were grouped.
#pragma once

#include "base/OutputStream.h"

#include <string>
#include <vector>

class RecordingStream : public OutputStream {
public:
    using OutputStream::write;
    void write(int byte) override { writes.push_back(std::string(1, (char)byte)); }
    void write(const char* data, int count) override { writes.push_back(std::string(data, (size_t)count)); }
    std::vector<std::string> writes;
};
