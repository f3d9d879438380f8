// A point in time: a 64-bit count of seconds since 1 January 1970 UTC, read and written
// through the C library's local-time functions in the zone the process runs in.
//
// Any thread may use DateTime; a DateTime object itself is not locked and is not shared.
// Every call of localtime, gmtime and mktime that DateTime makes goes through g_DateTime_s_pLock,
// because those functions share static result buffers.
//
// Setters check their ranges (year 1970 to 2038) and leave the value unchanged otherwise.
// Month names of the strftime texts follow the C library's LC_TIME; parsing accepts the
// English names only, so texts read back the same whatever the user's locale.
#pragma once

#include "base/Lock.h"
#include "base/String.h"

#include <cstdint>

class DateTime {
public:
    explicit DateTime(int64_t value = 0) : m_value(value) {}

    int64_t getTime() const { return m_value; }
    // Sets the value to the current time and returns it.
    int64_t now();

    // Local parts; 0 when the value has no local time.
    int getYear() const;
    int getMonth() const;
    int getDay() const;
    int getWeekday() const; // 1 Monday to 7 Sunday
    int getHour() const;
    int getMinute() const;
    int getSecond() const;

    // Whole hours east of GMT in force at this instant (summer time included), cut toward zero.
    int gmtOffsetHours() const;

    void setFields(int year, int month, int day, int hour, int minute, int second);
    void setFields(int year, int month, int day);
    void setDate(int year, int month, int day);
    void setTime(int hour, int minute, int second);
    // For a value made from fields that were given in the zone GMT+hours.
    void applyGmtOffset(int hours);

    static String toCompactString(int64_t value);  // 20240105090307
    static String toDateTimeText(int64_t value);   // 05.01.2024 09:03
    static String toDateText(int64_t value);       // 05.01.2024
    static String toHourMinuteText(int64_t value); // 09:03

    // "January 05, 2024 09:03:07 GMT+01"; empty when the value has no local time.
    String toLogString() const;
    String toGmtString() const;
    String toLongDateString() const;
    String toTimeString() const;
    // strftime of local time; empty when the expansion is empty.
    String format(const char* format) const;

    // 14 digits of local time; 0 for any other length; the current time when the
    // fields are out of range.
    static DateTime parseCompact(const String& text);
    // Digits, dotted, slashed or month-name form; false for a null or unreadable text
    // (the date may already have been set when only the time part is bad).
    bool parse(const char* text);
    bool parseDigits(const String& text);
    bool parseDotted(const String& text);
    bool parseSlashed(const String& text);
    bool parseText(const String& text);
    bool parseTime(const String& text);
    // 1 to 12 for an English month name or its three-letter form, -1 otherwise.
    static int monthFromName(const String& name);

private:
    bool parseNumericDate(const String& text, char separator, int dayIndex, int monthIndex);

    int64_t m_value;
};

extern RecursiveLock* g_DateTime_s_pLock;
