// What one readLine gave, as text to compare: "line:" and the line, or which exception it threw.
#pragma once

#include "base/Exception.h"
#include "base/InputStream.h"

#include <string>

inline std::string readLineResult(InputStream& in)
{
    try {
        String line = in.readLine();
        return "line:" + std::string(line.c_str(), (size_t)line.length());
    } catch (const InputStream::LineSizeLimitExceeded&) {
        return "too long";
    } catch (const TimeoutException&) {
        return "timeout";
    } catch (const IOException&) {
        return "end";
    }
}
