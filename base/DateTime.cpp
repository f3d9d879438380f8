/*
 * Keeps an instant as seconds in m_value and converts it to and from calendar fields and text,
 * mostly in the local time zone. Getters and formatters break the value down through localParts or
 * gmtParts; setters check ranges and rebuild it through makeLocal, leaving it alone when a field
 * is out of range. parse picks a reader by the first separator it meets. The readers store the
 * date first, then parseTime adds the time of day and last the GMT offset, since each step builds
 * on the value left by the one before.
 */
#include "base/DateTime.h"

#include <ctime>

// The helpers cast 64-bit values to time_t, and a narrower type would cut them silently.
static_assert(sizeof(time_t) >= 8, "DateTime needs a 64-bit time_t");

RecursiveLock* g_DateTime_s_pLock = nullptr;
static StaticAllocator<RecursiveLock> dateTimeLock_Allocator(&g_DateTime_s_pLock, false);

namespace {

// A DateTime operation may run during static initialisation, before the allocator above.
RecursiveLock& dateTimeLock()
{
    if (!g_DateTime_s_pLock)
        g_DateTime_s_pLock = new RecursiveLock();
    return *g_DateTime_s_pLock;
}

// The re-entrant forms: the C library guards its time-zone state with its own lock, which other
// libraries' calls (Qt's mktime and tzset on another thread) take too; a shared result buffer
// copied under our lock alone raced with them.
bool localParts(int64_t value, struct tm& out)
{
    const time_t t = (time_t)value;
    // Fails when the year does not fit struct tm; callers then return 0 or an empty text.
    return localtime_r(&t, &out) != nullptr;
}

bool gmtParts(int64_t value, struct tm& out)
{
    const time_t t = (time_t)value;
    return gmtime_r(&t, &out) != nullptr;
}

// Local fields to a value; whether summer time applies is left to the C library.
int64_t makeLocal(struct tm fields)
{
    // mktime also normalises the fields, so 31 February 2023 becomes 3 March 2023. The struct is
    // passed by value, which keeps that from the caller.
    fields.tm_isdst = -1;
    ScopedLock<RecursiveLock> hold(dateTimeLock());
    return (int64_t)std::mktime(&fields);
}

// Seconds east of GMT in force at this instant. The zone's offset of that very instant is
// taken, not mktime(gmtime()), which reads gmtime's fields as standard time and so is an
// hour short all summer.
long offsetSeconds(int64_t value)
{
    struct tm parts;
    return localParts(value, parts) ? parts.tm_gmtoff : 0;
}

// Bounds the growth for formats that expand to nothing at every size.
const size_t kMaxExpansion = 65536;

String expand(const char* format, const struct tm& parts)
{
    String result;
    if (!format || !*format)
        return result;
    ByteArray buffer;
    // strftime returns 0 both for a buffer too small and for an empty result, so the size doubles
    // from 40 and the last try is 40960. After that the result stays empty.
    for (size_t size = 40; size <= kMaxExpansion; size *= 2) {
        buffer.setSize((int)size);
        size_t n;
        {
            // strftime may consult the zone for %Z and friends.
            ScopedLock<RecursiveLock> hold(dateTimeLock());
            n = std::strftime(buffer.data(), size, format, &parts);
        }
        if (n > 0) {
            result.assign(buffer.data(), (int)n);
            break;
        }
    }
    return result;
}

bool dateInRange(int year, int month, int day)
{
    // Month lengths are not checked: day 31 passes in every month, and mktime carries the excess
    // into the next one.
    return year >= 1970 && year <= 2038 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool timeInRange(int hour, int minute, int second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// The text before the first blank, and the text after it.
void splitAtBlank(const String& text, String& head, String& rest)
{
    // Only the first blank splits: "14:07:09 GMT+01" gives the time and the zone, and further
    // blanks stay in the rest.
    int blank = text.indexOf(" ");
    if (blank < 0) {
        head = text;
        rest.clear();
        return;
    }
    head = text.left(blank);
    rest = text.mid(blank + 1, text.length() - blank - 1);
}

int field(const String& text, int pos, int count)
{
    return text.mid(pos, count).toInt();
}

} // namespace

int64_t DateTime::now()
{
    m_value = (int64_t)std::time(nullptr);
    return m_value;
}

int DateTime::getYear() const
{
    struct tm parts;
    return localParts(m_value, parts) ? parts.tm_year + 1900 : 0;
}

int DateTime::getMonth() const
{
    struct tm parts;
    return localParts(m_value, parts) ? parts.tm_mon + 1 : 0;
}

int DateTime::getDay() const
{
    struct tm parts;
    return localParts(m_value, parts) ? parts.tm_mday : 0;
}

int DateTime::getWeekday() const
{
    struct tm parts;
    if (!localParts(m_value, parts))
        return 0;
    // The C library counts Sunday as 0; here the week runs from Monday 1 to Sunday 7, which leaves
    // 0 for a failed conversion.
    return parts.tm_wday == 0 ? 7 : parts.tm_wday;
}

int DateTime::getHour() const
{
    struct tm parts;
    return localParts(m_value, parts) ? parts.tm_hour : 0;
}

int DateTime::getMinute() const
{
    struct tm parts;
    return localParts(m_value, parts) ? parts.tm_min : 0;
}

int DateTime::getSecond() const
{
    struct tm parts;
    return localParts(m_value, parts) ? parts.tm_sec : 0;
}

int DateTime::gmtOffsetHours() const
{
    // Whole hours, cut toward zero: an offset of 5:30 gives 5 and one of -3:30 gives -3.
    return (int)(offsetSeconds(m_value) / 3600);
}

void DateTime::setFields(int year, int month, int day, int hour, int minute, int second)
{
    // Rejects silently, so the parsers check the same ranges themselves to be able to return
    // false.
    if (!dateInRange(year, month, day) || !timeInRange(hour, minute, second))
        return;
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    m_value = makeLocal(fields);
}

void DateTime::setFields(int year, int month, int day)
{
    setFields(year, month, day, 0, 0, 0);
}

void DateTime::setDate(int year, int month, int day)
{
    struct tm fields;
    // Starts from the current local fields, so the time of day is kept. makeLocal works out summer
    // time afresh for the new date, and the clock reading stays the same across a change.
    if (!dateInRange(year, month, day) || !localParts(m_value, fields))
        return;
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    m_value = makeLocal(fields);
}

void DateTime::setTime(int hour, int minute, int second)
{
    struct tm fields;
    // Keeps the local date, so the date must be set before the time.
    if (!timeInRange(hour, minute, second) || !localParts(m_value, fields))
        return;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    m_value = makeLocal(fields);
}

void DateTime::applyGmtOffset(int hours)
{
    // Reinterprets a value built from local fields as a clock reading at GMT plus hours. With a
    // local offset of 1 hour, 12:00 was stored as 11:00 GMT; for GMT+03 it becomes 11 + 1 - 3 =
    // 09:00 GMT. Apply it once per parsed time, as a second call shifts again.
    m_value = m_value + offsetSeconds(m_value) - (int64_t)hours * 3600;
}

String DateTime::toCompactString(int64_t value)
{
    String text;
    struct tm p;
    // Fixed widths give the 14 digits that parseCompact expects, in local time, so both sides must
    // share a zone.
    if (localParts(value, p))
        text.sprintf("%04d%02d%02d%02d%02d%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                     p.tm_hour, p.tm_min, p.tm_sec);
    return text;
}

String DateTime::toDateTimeText(int64_t value)
{
    String text;
    struct tm p;
    // Without seconds, so parse does not accept this text: parseTime wants three parts.
    if (localParts(value, p))
        text.sprintf("%02d.%02d.%04d %02d:%02d", p.tm_mday, p.tm_mon + 1, p.tm_year + 1900,
                     p.tm_hour, p.tm_min);
    return text;
}

String DateTime::toDateText(int64_t value)
{
    String text;
    struct tm p;
    if (localParts(value, p))
        text.sprintf("%02d.%02d.%04d", p.tm_mday, p.tm_mon + 1, p.tm_year + 1900);
    return text;
}

String DateTime::toHourMinuteText(int64_t value)
{
    String text;
    struct tm p;
    if (localParts(value, p))
        text.sprintf("%02d:%02d", p.tm_hour, p.tm_min);
    return text;
}

String DateTime::toLogString() const
{
    String text;
    struct tm parts;
    // In an English locale parse can read this form back, by way of parseText. The offset is
    // printed with sign and two digits, as in GMT+01, and loses any part of an hour.
    if (!localParts(m_value, parts))
        return text;
    // The offset of the same snapshot, so date and zone always agree.
    text.sprintf("%s GMT%+03d", expand("%B %d, %Y %H:%M:%S", parts).c_str(),
                 (int)(parts.tm_gmtoff / 3600));
    return text;
}

String DateTime::toGmtString() const
{
    struct tm parts;
    // The zone is literal text in the format, true because the fields come from gmtParts.
    return gmtParts(m_value, parts) ? expand("%B %d, %Y %H:%M:%S GMT+00", parts) : String();
}

String DateTime::toLongDateString() const
{
    return format("%B, %d %Y");
}

String DateTime::toTimeString() const
{
    return format("%H:%M:%S");
}

String DateTime::format(const char* format) const
{
    struct tm parts;
    return localParts(m_value, parts) ? expand(format, parts) : String();
}

DateTime DateTime::parseCompact(const String& text)
{
    DateTime result(0);
    // A wrong length gives the value 0, while 14 characters with an unusable date or time give the
    // current time, because setFields then leaves the value from now in place.
    if (text.length() != 14)
        return result;
    int year = field(text, 0, 4);
    result.now();
    if (year >= 1970)
        result.setFields(year, field(text, 4, 2), field(text, 6, 2), field(text, 8, 2),
                         field(text, 10, 2), field(text, 12, 2));
    return result;
}

bool DateTime::parse(const char* text)
{
    if (!text)
        return false;
    String copy(text);
    // The first separator decides, so "05.03.2024 14:07:09" is dotted although it also holds a
    // blank. Text with no separator at all is read as digits.
    for (const char* p = text;; ++p) {
        switch (*p) {
        case 0:
            return parseDigits(copy);
        case '.':
            return parseDotted(copy);
        case '/':
            return parseSlashed(copy);
        case ' ':
            return parseText(copy);
        default:
            break;
        }
    }
}

bool DateTime::parseDigits(const String& text)
{
    int n = text.length();
    if (n < 4)
        return false;
    int year = field(text, 0, 4);
    // Missing parts fall back to the start of the period: "202403" is 1 March 2024 at midnight,
    // "2024030514" is 5 March at 14:00. A part counts only when both its digits are there, and
    // anything past 14 characters is ignored.
    int month = n > 5 ? field(text, 4, 2) : 1;
    int day = n >= 8 ? field(text, 6, 2) : 1;
    int hour = n >= 10 ? field(text, 8, 2) : 0;
    int minute = n >= 12 ? field(text, 10, 2) : 0;
    int second = n >= 14 ? field(text, 12, 2) : 0;
    if (!dateInRange(year, month, day) || !timeInRange(hour, minute, second))
        return false;
    setFields(year, month, day, hour, minute, second);
    return true;
}

bool DateTime::parseNumericDate(const String& text, char separator, int dayIndex, int monthIndex)
{
    String date, time;
    splitAtBlank(text, date, time);
    Array<String> parts;
    date.split(separator, parts, true);
    if (parts.size() != 3)
        return false;
    int day = parts[dayIndex].toInt();
    int month = parts[monthIndex].toInt();
    int year = parts[2].toInt();
    if (!dateInRange(year, month, day))
        return false;
    // Stored at midnight before the time is read, so a bad time returns false with the new date
    // already in place.
    setFields(year, month, day);
    return time.isEmpty() || parseTime(time);
}

bool DateTime::parseDotted(const String& text)
{
    // Day first: "05.03.2024" is 5 March.
    return parseNumericDate(text, '.', 0, 1);
}

bool DateTime::parseSlashed(const String& text)
{
    // Month first: "03/05/2024" is 5 March as well.
    return parseNumericDate(text, '/', 1, 0);
}

bool DateTime::parseText(const String& text)
{
    String t(text);
    // Turns "March 5, 2024" into blank-separated words; the comma leaves two blanks, which the
    // next line joins so that they yield no empty part.
    t.replace(",", " ");
    t.replace("  ", " ");
    Array<String> parts;
    t.split(' ', parts, true);
    if (parts.size() < 3)
        return false;
    // A leading digit means "5 March 2024", anything else "March 5, 2024"; the year is third in
    // both.
    bool dayFirst = parts[0].length() > 0 && parts[0][0] >= '0' && parts[0][0] <= '9';
    int month = monthFromName(parts[dayFirst ? 1 : 0]);
    int day = parts[dayFirst ? 0 : 1].toInt();
    int year = parts[2].toInt();
    if (month < 0 || !dateInRange(year, month, day))
        return false;
    setFields(year, month, day);
    if (parts.size() == 3)
        return true;
    String time(parts[3]);
    // Joins time and zone again with one blank, the form parseTime splits. Parts after the fifth
    // are ignored.
    if (parts.size() > 4) {
        time.append(' ');
        time.append(parts[4]);
    }
    return parseTime(time);
}

bool DateTime::parseTime(const String& text)
{
    String time, zone;
    splitAtBlank(text, time, zone);
    Array<String> parts;
    time.split(':', parts);
    if (parts.size() != 3)
        return false;
    int hour = parts[0].toInt();
    int minute = parts[1].toInt();
    int second = parts[2].toInt();
    if (!timeInRange(hour, minute, second))
        return false;
    // Must come before applyGmtOffset, which takes the local offset in force at the value stored
    // here. An unknown zone therefore returns false with the time already set.
    setTime(hour, minute, second);
    if (zone.isEmpty())
        return true;
    if (!zone.startsWith("GMT"))
        return false;
    applyGmtOffset(zone.mid(3, zone.length() - 3).toInt());
    return true;
}

int DateTime::monthFromName(const String& name)
{
    static const char* const kNames[12][2] = {
        {"january", "jan"}, {"february", "feb"}, {"march", "mar"},     {"april", "apr"},
        {"may", "may"},     {"june", "jun"},     {"july", "jul"},       {"august", "aug"},
        {"september", "sep"}, {"october", "oct"}, {"november", "nov"}, {"december", "dec"},
    };
    String lowered(name);
    lowered.toLower();
    if (lowered.isEmpty())
        return -1;
    for (int i = 0; i < 12; ++i) {
        // Matches whole names only, in English whatever the locale: "Mar" and "MARCH" give 3,
        // "Sept" gives -1.
        if (lowered == kNames[i][0] || lowered == kNames[i][1])
            return i + 1;
    }
    return -1;
}
