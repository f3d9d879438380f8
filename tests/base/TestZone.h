// Runs a test in a chosen time zone and puts the process's zone back afterwards.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class TestZone {
public:
    explicit TestZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        if (old)
            m_oldZone = old;
        set(zone);
    }
    ~TestZone()
    {
        if (m_hadZone)
            set(m_oldZone.c_str());
        else {
            unsetenv("TZ");
            tzset();
        }
    }
    static void set(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    // A POSIX zone in which the local time at the instant t is hh:mm:ss of some day.
    static std::string zoneWithLocalTime(time_t t, int hour, int minute, int second)
    {
        long wanted = hour * 3600L + minute * 60L + second;
        long offset = ((wanted - (long)(t % 86400)) % 86400 + 86400) % 86400;
        if (offset > 43200)
            offset -= 86400;
        // POSIX counts the offset west of Greenwich.
        long west = -offset;
        char text[40];
        std::snprintf(text, sizeof text, "TST%c%02ld:%02ld:%02ld", west < 0 ? '-' : '+',
                      labs(west) / 3600, labs(west) % 3600 / 60, labs(west) % 60);
        return text;
    }

private:
    TestZone(const TestZone&) = delete;
    TestZone& operator=(const TestZone&) = delete;
    bool m_hadZone;
    std::string m_oldZone;
};
