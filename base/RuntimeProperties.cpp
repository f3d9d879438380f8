#include "RuntimeProperties.h"

#include "FileSystem.h"

#include <cstdint>
#include <ctime>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

// Field 0 the user name, 1 the home directory; "?" without an entry.
String passwordEntry(int field)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? (size_t)size : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return String("?");
    return String(field == 0 ? entry.pw_name : entry.pw_dir);
}

} // namespace

String RuntimeProperties::getOsName()
{
    struct utsname name;
    return uname(&name) == 0 ? String(name.sysname) : String();
}

String RuntimeProperties::getOsVersion()
{
    struct utsname name;
    return uname(&name) == 0 ? String(name.release) : String();
}

bool RuntimeProperties::isBigEndian()
{
    const uint16_t probe = 1;
    return *reinterpret_cast<const unsigned char*>(&probe) == 0;
}

String RuntimeProperties::getByteOrder()
{
    return String(isBigEndian() ? "big" : "little");
}

String RuntimeProperties::getUserName()
{
    return passwordEntry(0);
}

String RuntimeProperties::getUserHome()
{
    return passwordEntry(1);
}

String RuntimeProperties::getUserDirectory()
{
    return FileSystem::getCurrentDirectory();
}

String RuntimeProperties::getTimeZone()
{
    // The time of day's own zone is the kernel's, which Linux leaves at 0; the C library's
    // local time knows the user's zone, daylight saving included.
    tzset();
    time_t now = time(nullptr);
    struct tm local;
    int minutesWest = localtime_r(&now, &local) ? (int)(-local.tm_gmtoff / 60) : 0;
    int minutes = minutesWest < 0 ? -minutesWest : minutesWest;
    String text;
    text.sprintf("GMT%c%02d:%02d", minutesWest <= 0 ? '+' : '-', minutes / 60, minutes % 60);
    return text;
}
