// Whole files in and out, for targets that hand their input to code that reads from disk.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

inline void fuzzWriteFile(const std::string& path, const char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, (std::streamsize)size);
}

// Empty for a missing file.
inline std::string fuzzReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
