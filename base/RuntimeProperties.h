// Facts about the platform and the user running the program. Any thread may call.
#pragma once

#include "String.h"

class RuntimeProperties {
public:
    // Ends every text line the system writes.
    static constexpr const char* LINE_SEPARATOR = "\n";

    static String getOsName();
    static String getOsVersion();
    static bool isBigEndian();
    // "big" or "little".
    static String getByteOrder();
    // Of the real user id; "?" when the password database has no entry.
    static String getUserName();
    static String getUserHome();
    // The current working directory.
    static String getUserDirectory();
    // "GMT+hh:mm" or "GMT-hh:mm", the local offset from Greenwich now.
    static String getTimeZone();
};
