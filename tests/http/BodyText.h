// Bodies as std::string, for comparing what the client delivered.
#pragma once

#include "http/HttpInputStream.h"

#include "base/Array.h"

#include <string>

// The bytes the Python peer sends for /text?n=N.
inline std::string pattern(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += (char)((i * 7 + 3) % 256);
    return out;
}

inline std::string text(const ByteArray& bytes)
{
    return std::string(bytes.data() ? bytes.data() : "", (size_t)bytes.size());
}

// Everything up to the end of the body, each read waiting at most 5 s.
inline std::string readAll(HttpInputStream& body)
{
    std::string out;
    char buffer[4096];
    int got;
    while ((got = body.read(buffer, sizeof buffer, 5000)) >= 0)
        out.append(buffer, (size_t)got);
    return out;
}
