// File facts the configuration tests check: whole contents and permission bits.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

// The file's bytes; empty when it cannot be read.
inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The permission bits; 0 when the path does not exist.
inline mode_t modeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
