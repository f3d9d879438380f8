/*
 * Checks DateTime, which holds an instant as seconds since 1970 and turns it into local parts and
 * texts and back. As most results depend on the zone, the tests set one with TestZone before they
 * convert, and they favour Berlin because its summer time exposes fixed-offset arithmetic. Known
 * instants run through both directions, then tables cover the accepted ranges, the parsed forms
 * and what a refused input leaves behind. The last tests cover use from several threads and a
 * German locale, which alters written month names but not parsing.
 */
#include "base/DateTime.h"

#include "TestZone.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shows the value as 14 local digits, which makes failures readable; the result depends on the
// zone in force at the call.
std::string compact(const DateTime& t)
{
    return DateTime::toCompactString(t.getTime()).c_str();
}

struct KnownInstant {
    const char* zone;
    int64_t value;
    const char* compactText;
    const char* dateTimeText;
    const char* logText;
    // Whole hours, cut towards zero: Kolkata at +5:30 has 5, and St. John's at -3:30 has -3.
    int offsetHours;
    // Runs from 1 for Monday to 7 for Sunday: 8 January 2024 has 1 and 14 July 2024 has 7.
    int weekday;
};

// Answers from the system's date tool; July rows are summer time where the zone has one.
const KnownInstant kInstants[] = {
    {"Europe/Berlin", 1704441787, "20240105090307", "05.01.2024 09:03", "January 05, 2024 09:03:07 GMT+01", 1, 5},
    {"Europe/Berlin", 1720951200, "20240714120000", "14.07.2024 12:00", "July 14, 2024 12:00:00 GMT+02", 2, 7},
    {"America/New_York", 1704463387, "20240105090307", "05.01.2024 09:03", "January 05, 2024 09:03:07 GMT-05", -5, 5},
    {"America/New_York", 1720972800, "20240714120000", "14.07.2024 12:00", "July 14, 2024 12:00:00 GMT-04", -4, 7},
    {"UTC", 1704445387, "20240105090307", "05.01.2024 09:03", "January 05, 2024 09:03:07 GMT+00", 0, 5},
    {"Asia/Kolkata", 1720938600, "20240714120000", "14.07.2024 12:00", "July 14, 2024 12:00:00 GMT+05", 5, 7},
    {"America/St_Johns", 1704457987, "20240105090307", "05.01.2024 09:03", "January 05, 2024 09:03:07 GMT-03", -3, 5},
    {"America/St_Johns", 1720967400, "20240714120000", "14.07.2024 12:00", "July 14, 2024 12:00:00 GMT-02", -2, 7},
    {"UTC", 1704672000, "20240108000000", "08.01.2024 00:00", "January 08, 2024 00:00:00 GMT+00", 0, 1},
    // Past the end of 32-bit time values.
    {"UTC", 2151057600, "20380301120000", "01.03.2038 12:00", "March 01, 2038 12:00:00 GMT+00", 0, 1},
    {"UTC", 4102444800, "21000101000000", "01.01.2100 00:00", "January 01, 2100 00:00:00 GMT+00", 0, 5},
};

// GoogleTest finds this by argument type and prints a failing parameter with it; without it the
// struct would appear as raw bytes. It has to stay in the namespace of KnownInstant.
void PrintTo(const KnownInstant& c, std::ostream* os)
{
    *os << c.zone << " " << c.value;
}

class DateTimeKnownInstant : public testing::TestWithParam<KnownInstant> {};

} // namespace

TEST_P(DateTimeKnownInstant, givesLocalPartsAndTexts)
{
    const KnownInstant& c = GetParam();
    TestZone zone(c.zone);
    DateTime t(c.value);
    EXPECT_EQ(compact(t), c.compactText);
    EXPECT_STREQ(DateTime::toDateTimeText(c.value).c_str(), c.dateTimeText);
    // One column serves three checks: its first 10 characters are the date, and from position 11,
    // after the space, come hour and minute.
    EXPECT_STREQ(DateTime::toDateText(c.value).c_str(), std::string(c.dateTimeText, 10).c_str());
    EXPECT_STREQ(DateTime::toHourMinuteText(c.value).c_str(), c.dateTimeText + 11);
    EXPECT_STREQ(t.toLogString().c_str(), c.logText);
    EXPECT_EQ(t.gmtOffsetHours(), c.offsetHours);
    EXPECT_EQ(t.getWeekday(), c.weekday);
    std::string digits = c.compactText;
    EXPECT_EQ(t.getYear(), std::stoi(digits.substr(0, 4)));
    EXPECT_EQ(t.getMonth(), std::stoi(digits.substr(4, 2)));
    EXPECT_EQ(t.getDay(), std::stoi(digits.substr(6, 2)));
    EXPECT_EQ(t.getHour(), std::stoi(digits.substr(8, 2)));
    EXPECT_EQ(t.getMinute(), std::stoi(digits.substr(10, 2)));
    EXPECT_EQ(t.getSecond(), std::stoi(digits.substr(12, 2)));
}

TEST_P(DateTimeKnownInstant, readsItsOwnTextsBack)
{
    const KnownInstant& c = GetParam();
    TestZone zone(c.zone);
    DateTime t(c.value);

    DateTime fromGmt;
    // Only the row for 2100 ends here. The one for March 2038 lies beyond 32-bit time values but
    // still within the accepted years.
    if (t.getYear() > 2038) {
        // Beyond the years that setters and parsers accept.
        EXPECT_FALSE(fromGmt.parse(t.toGmtString().c_str()));
        return;
    }
    ASSERT_TRUE(fromGmt.parse(t.toGmtString().c_str()));
    EXPECT_EQ(fromGmt.getTime(), c.value);

    DateTime fromCompact = DateTime::parseCompact(c.compactText);
    EXPECT_EQ(fromCompact.getTime(), c.value);

    // The log text carries whole hours only: half-hour zones read back 30 minutes off.
    DateTime fromLog;
    ASSERT_TRUE(fromLog.parse(t.toLogString().c_str()));
    long gmtoff = 0;
    {
        time_t raw = (time_t)c.value;
        struct tm parts;
        localtime_r(&raw, &parts);
        gmtoff = parts.tm_gmtoff;
    }
    // tm_gmtoff counts seconds east of UTC, and the remainder keeps its sign. Kolkata has 19800 %
    // 3600 = 1800: 12:00 at GMT+05 reads as 07:00 UTC, half an hour after the real 06:30. St.
    // John's in winter has -12600 % 3600 = -1800, so it reads half an hour early.
    EXPECT_EQ(fromLog.getTime(), c.value + gmtoff % 3600);
}

INSTANTIATE_TEST_SUITE_P(Zones, DateTimeKnownInstant, testing::ValuesIn(kInstants),
                         [](const testing::TestParamInfo<KnownInstant>& info) {
                             std::string name = std::string(info.param.zone) + "_" + info.param.compactText;
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // the slash in "Europe/Berlin" has to go. Zone and time together keep
                             // the names unique, since several rows share a zone.
                             for (char& c : name)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return name;
                         });

TEST(DateTime, otherZoneReadsLogTextAsTheSameInstant)
{
    DateTime summer(1720951200);
    String text;
    {
        // The inner scope ends the Berlin zone before the New York one starts. The text says 12:00
        // GMT+02, so reading it must give 10:00 UTC whatever the local zone is.
        TestZone zone("Europe/Berlin");
        text = summer.toLogString();
    }
    TestZone zone("America/New_York");
    DateTime read;
    ASSERT_TRUE(read.parse(text.c_str()));
    EXPECT_EQ(read.getTime(), summer.getTime());
}

TEST(DateTime, setFieldsAcceptsOnlyItsRanges)
{
    TestZone zone("Europe/Berlin");
    struct Case {
        int year, month, day, hour, minute, second;
        const char* expected; // null: the value stays as it was
    };
    // The day is checked against 1 to 31 only, not against the month, and surplus days run on: 30
    // February 2024 becomes 1 March, and 31 February 2011, with 28 days in the month, becomes 3
    // March. Years run from 1970 to 2038. One value out of range refuses the whole call.
    const Case cases[] = {
        {2024, 2, 30, 0, 0, 0, "20240301000000"},
        {2011, 2, 31, 0, 0, 0, "20110303000000"},
        {2024, 7, 14, 12, 0, 0, "20240714120000"},
        {2038, 12, 31, 23, 59, 59, "20381231235959"},
        {1970, 1, 1, 1, 0, 0, "19700101010000"},
        {1969, 12, 31, 23, 59, 59, nullptr},
        {2039, 1, 1, 0, 0, 0, nullptr},
        {2024, 0, 1, 0, 0, 0, nullptr},
        {2024, 13, 1, 0, 0, 0, nullptr},
        {2024, 1, 0, 0, 0, 0, nullptr},
        {2024, 1, 32, 0, 0, 0, nullptr},
        {2024, 1, 1, 24, 0, 0, nullptr},
        {2024, 1, 1, -1, 0, 0, nullptr},
        {2024, 1, 1, 0, 60, 0, nullptr},
        {2024, 1, 1, 0, 0, 60, nullptr},
    };
    for (const Case& c : cases) {
        // A start value that no row produces, so a refused call can be told from one that set
        // something.
        DateTime t(1000000000);
        t.setFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                        << ":" << c.minute << ":" << c.second);
        if (c.expected)
            EXPECT_EQ(compact(t), c.expected);
        else
            EXPECT_EQ(t.getTime(), 1000000000);
    }
    DateTime summer;
    summer.setFields(2024, 7, 14, 12, 0, 0);
    // The summer offset must come from the date being set: 12:00 in Berlin in July is 10:00 UTC,
    // while the winter offset would give 11:00.
    EXPECT_EQ(summer.getTime(), 1720951200);
    DateTime day;
    day.setFields(2024, 1, 5);
    EXPECT_EQ(compact(day), "20240105000000");
}

TEST(DateTime, setDateAndSetTimeKeepTheOtherHalfAcrossSummerTime)
{
    TestZone zone("Europe/Berlin");
    DateTime t(1705307400); // 15 January 2024 09:30 local
    // The clock time is kept, not the number of seconds into the day. Adding whole days of 86400
    // seconds to 09:30 winter time would show 10:30 in July.
    t.setDate(2024, 7, 15);
    EXPECT_EQ(compact(t), "20240715093000");
    t.setTime(23, 5, 1);
    EXPECT_EQ(compact(t), "20240715230501");
    t.setDate(2024, 12, 24);
    EXPECT_EQ(compact(t), "20241224230501");

    // Each of these calls has one value out of range and must change nothing, so a single
    // comparison after all four is enough.
    t.setDate(2039, 1, 1);
    t.setDate(2024, 13, 1);
    t.setTime(24, 0, 0);
    t.setTime(0, 0, 60);
    EXPECT_EQ(compact(t), "20241224230501");
}

TEST(DateTime, applyGmtOffsetReadsFieldsInTheGivenZone)
{
    TestZone zone("Europe/Berlin");
    struct Case {
        int month;
        int hours;
        int64_t expected; // 10:00 on the 14th, as given in GMT+hours
    };
    const Case cases[] = {
        {1, 0, 1705226400},  // 14 January 2024 10:00 UTC
        {7, 0, 1720951200},  // 14 July 2024 10:00 UTC, Berlin in summer time
        {7, 2, 1720944000},  // 10:00 in GMT+2 is 08:00 UTC
        {1, -5, 1705244400}, // 10:00 in GMT-5 is 15:00 UTC
    };
    for (const Case& c : cases) {
        DateTime t;
        // The fields are first taken as Berlin time, then applyGmtOffset shifts the value by the
        // local offset less the given hours. In July, 10:00 local is 08:00 UTC: with 0 it moves by
        // 2 - 0 hours to 10:00 UTC, and with 2 it stays. In January, -5 moves it by 1 + 5 hours,
        // from 09:00 to 15:00 UTC.
        t.setFields(2024, c.month, 14, 10, 0, 0);
        t.applyGmtOffset(c.hours);
        EXPECT_EQ(t.getTime(), c.expected) << "month " << c.month << " hours " << c.hours;
    }
}

namespace {

struct ParseCase {
    const char* text;
    bool ok;
    // Checked after refused input too, because a failed parse can still have changed the value.
    const char* after; // local time afterwards
};

// Runs each case on a fresh copy of start.
template <class Parse>
void expectParses(const ParseCase* cases, size_t count, const DateTime& start, Parse parse)
{
    for (size_t i = 0; i < count; ++i) {
        // The copy keeps a half-applied failure of one case from becoming the start of the next.
        DateTime t(start);
        EXPECT_EQ(parse(t, cases[i].text), cases[i].ok) << '"' << cases[i].text << '"';
        EXPECT_EQ(compact(t), cases[i].after) << '"' << cases[i].text << '"';
    }
}

} // namespace

TEST(DateTime, parseReadsEachFormAndRefusesBadInput)
{
    TestZone zone("Europe/Berlin");
    // The start value 1000000000 as Berlin summer time.
    const char* unchanged = "20010909034640";
    // Separators decide the order: dots put the day first, slashes the month, so 13/05/2024 is
    // refused. In the digit form, a missing month or day counts as 1. Where a time follows the
    // date, the date is stored first: "05.01.2024 13:45" returns false but leaves midnight of that
    // day, and with a bad zone word even the time stays. Callers must not take false to mean
    // unchanged.
    const ParseCase cases[] = {
        {"20240105", true, "20240105000000"},
        {"2024", true, "20240101000000"},
        {"20240105134500", true, "20240105134500"},
        {"202401", true, "20240101000000"},
        {"202413", false, unchanged},
        {"202400", false, unchanged},
        {"202", false, unchanged},
        {"", false, unchanged},
        {"19691231", false, unchanged},
        {"2024010524", false, unchanged},
        {"05.01.2024 13:45:00", true, "20240105134500"},
        {"01/05/2024 13:45:00", true, "20240105134500"},
        {"5.1.2024", true, "20240105000000"},
        {"5. 1. 2024", false, unchanged},
        {"14.07.2024 12:00:00", true, "20240714120000"},
        {"05.01.2024 13:45", false, "20240105000000"},
        {"05.01.2024 13:45:00 CET", false, "20240105134500"},
        {"05.01.2024 24:00:00", false, "20240105000000"},
        {"32.01.2024", false, unchanged},
        {"05.13.2024", false, unchanged},
        {"05.01.1969", false, unchanged},
        {"05.01", false, unchanged},
        {"05.01.2024.1", false, unchanged},
        {"13/05/2024", false, unchanged},
        {"Jan  6 2012", true, "20120106000000"},
        {"Jan 6 2012", true, "20120106000000"},
        {"6 Jan 2012", true, "20120106000000"},
        {"16 January 2012", true, "20120116000000"},
        {"JANUARY 16, 2012", true, "20120116000000"},
        {"January 06, 2012 10:00:00 GMT+00", true, "20120106110000"},
        {"July 14, 2024 10:00:00 GMT+00", true, "20240714120000"},
        {"Jan 6 2012 10:00:00 GMT-5", true, "20120106160000"},
        {"Jan 6 2012 10:00:00 GMT", true, "20120106110000"},
        {"Jan 6 2012 10:00:00", true, "20120106100000"},
        {"Jan 6 2012 10:00:00 CET", false, "20120106100000"},
        {"Jan 6 2012 10:00", false, "20120106000000"},
        {"Foo 6 2012", false, unchanged},
        {"Juli 14, 2024", false, unchanged},
        {"Jan 6", false, unchanged},
        {"Jan 0 2012", false, unchanged},
        {"Jan 32 2012", false, unchanged},
        {"Jan 6 2039", false, unchanged},
    };
    expectParses(cases, sizeof cases / sizeof cases[0], DateTime(1000000000),
                 [](DateTime& t, const char* text) { return t.parse(text); });
    DateTime t(1000000000);
    EXPECT_FALSE(t.parse(nullptr));
    EXPECT_EQ(t.getTime(), 1000000000);
}

TEST(DateTime, parseTimeTakesWholeHourOffsets)
{
    TestZone zone("UTC");
    // The offset is read as one number of hours: GMT+0530 means 530 hours, or 22 days and 2 hours,
    // which takes 5 January 10:00 back to 14 December 08:00. A wrong zone word returns false after
    // the time is set; a wrong time leaves midnight.
    const ParseCase cases[] = {
        {"10:00:00 GMT", true, "20240105100000"},
        {"10:00:00 GMT-5", true, "20240105150000"},
        {"10:00:00 GMT+0530", true, "20231214080000"}, // read as 530 hours
        {"10:00:00 UTC", false, "20240105100000"},
        {"10:00", false, "20240105000000"},
        {"10:00:00:00", false, "20240105000000"},
        {"10:60:00", false, "20240105000000"},
    };
    DateTime day;
    day.setFields(2024, 1, 5);
    expectParses(cases, sizeof cases / sizeof cases[0], day,
                 [](DateTime& t, const char* text) { return t.parseTime(text); });
}

TEST(DateTime, parseCompactNeedsFourteenDigits)
{
    TestZone zone("Europe/Berlin");
    EXPECT_EQ(compact(DateTime::parseCompact("20240105134500")), "20240105134500");
    // A text of the wrong length gives 0, unlike one of the right length with impossible fields,
    // which gives the current time. Callers have to tell these two failures apart.
    EXPECT_EQ(DateTime::parseCompact("2024010513450").getTime(), 0);
    EXPECT_EQ(DateTime::parseCompact("202401051345000").getTime(), 0);
    EXPECT_EQ(DateTime::parseCompact("").getTime(), 0);
    // Out of range: the current time.
    for (const char* text : {"19690105134500", "20241305134500"}) {
        // The clock may tick during the call, so the result is held between a reading before it
        // and one after it.
        int64_t before = (int64_t)time(nullptr);
        int64_t read = DateTime::parseCompact(text).getTime();
        EXPECT_GE(read, before) << text;
        EXPECT_LE(read, (int64_t)time(nullptr)) << text;
    }
}

TEST(DateTime, monthFromNameKnowsEnglishNamesOnly)
{
    struct Case {
        const char* name;
        int month;
    };
    // Case does not matter, but the name must be the full one or exactly its first three letters:
    // "Sept" and "ja" are refused.
    const Case cases[] = {
        {"january", 1}, {"Jan", 1},  {"FEBRUARY", 2}, {"mar", 3},     {"April", 4},   {"may", 5},
        {"june", 6},    {"jul", 7},  {"August", 8},   {"SEP", 9},     {"october", 10}, {"Nov", 11},
        {"december", 12}, {"Sept", -1}, {"", -1},     {"Juli", -1},   {"janv", -1},   {"ja", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTime::monthFromName(c.name), c.month) << c.name;
}

TEST(DateTime, strftimeTextsOfLocalAndGmtTime)
{
    TestZone zone("Europe/Berlin");
    DateTime t(1720951200);
    EXPECT_STREQ(t.toGmtString().c_str(), "July 14, 2024 10:00:00 GMT+00");
    EXPECT_STREQ(t.toLongDateString().c_str(), "July, 14 2024");
    EXPECT_STREQ(t.toTimeString().c_str(), "12:00:00");
    EXPECT_STREQ(t.format("%Y-%m-%d %Z").c_str(), "2024-07-14 CEST");
    // The 300 fixed characters make the result longer than a small buffer would hold; the hour at
    // the end shows that nothing was cut off.
    std::string longFormat(300, 'x');
    longFormat += "%H";
    EXPECT_EQ(std::string(t.format(longFormat.c_str()).c_str()), std::string(300, 'x') + "12");
    // strftime returns 0 both for a result that does not fit and for an empty one, so an empty
    // format must not be taken for a buffer that is too small.
    EXPECT_TRUE(t.format("").isEmpty());
    EXPECT_TRUE(t.format(nullptr).isEmpty());
}

TEST(DateTime, nowIsTheCurrentTime)
{
    DateTime t;
    int64_t before = (int64_t)time(nullptr);
    int64_t value = t.now();
    EXPECT_EQ(value, t.getTime());
    EXPECT_GE(value, before);
    EXPECT_LE(value, (int64_t)time(nullptr));
}

// Unlocked use of the C library's shared buffers would mix the threads' parts.
TEST(DateTime, threadsConvertAtOnceWithoutMixingParts)
{
    TestZone zone("Europe/Berlin");
    // The instants lie in different years and on both sides of the summer time change, so parts
    // taken from another thread's conversion would show.
    const int64_t values[] = {1704441787, 1720951200, 2151057600, 1000000000};
    std::vector<std::string> expected;
    // The expected texts are made before any thread starts, so no other conversion can disturb
    // them.
    for (int64_t v : values)
        expected.push_back(DateTime::toCompactString(v).c_str());
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // i is captured by value because the loop goes on changing it while the threads run. Each
        // thread writes only its own element of wrong, so no lock is needed, and the totals are
        // read after the joins.
        threads.emplace_back([&, i] {
            for (int n = 0; n < 2000; ++n) {
                DateTime t(values[i]);
                if (expected[i] != DateTime::toCompactString(values[i]).c_str() || t.getYear() == 0)
                    ++wrong[i];
                // Setting the same parts again must give the same value, which covers the way from
                // local time back to seconds as well.
                t.setFields(t.getYear(), t.getMonth(), t.getDay(), t.getHour(), t.getMinute(),
                            t.getSecond());
                if (t.getTime() != values[i])
                    ++wrong[i];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wrong[i], 0) << "thread " << i;
}

namespace {

// A German LC_TIME built into a private directory, so the test needs no installed locale.
class DateTimeLocale : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a string
        // literal.
        char pattern[] = "/tmp/datetime-locale-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        s_dir = pattern;
        std::string command = "localedef -i de_DE -f UTF-8 " + s_dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            s_dir.clear();
    }
    static void TearDownTestSuite()
    {
        if (!s_dir.empty())
            std::system(("rm -rf " + s_dir).c_str());
    }
    void SetUp() override
    {
        if (s_dir.empty())
            GTEST_SKIP() << "localedef or the de_DE source is missing";
        // LOCPATH must be set before setlocale, which looks there for the compiled locale.
        setenv("LOCPATH", s_dir.c_str(), 1);
        ASSERT_NE(std::setlocale(LC_TIME, "de_DE.UTF-8"), nullptr);
    }
    void TearDown() override
    {
        // The locale belongs to the whole process. Left in German, it would break other tests that
        // expect English month names.
        std::setlocale(LC_TIME, "C");
        unsetenv("LOCPATH");
    }
    static std::string s_dir;
};

std::string DateTimeLocale::s_dir;

} // namespace

TEST_F(DateTimeLocale, logDateFollowsTheLocaleWhileParsingStaysEnglish)
{
    TestZone zone("Europe/Berlin");
    DateTime t(1720951200);
    String logText = t.toLogString();
    // The month name comes from strftime and so from LC_TIME, for the GMT text as well as for the
    // log text.
    EXPECT_STREQ(logText.c_str(), "Juli 14, 2024 12:00:00 GMT+02");
    EXPECT_STREQ(t.toGmtString().c_str(), "Juli 14, 2024 10:00:00 GMT+00");
    // The fixed number texts are not touched by the locale.
    EXPECT_STREQ(DateTime::toDateTimeText(t.getTime()).c_str(), "14.07.2024 12:00");

    DateTime read(1000000000);
    // Under such a locale a DateTime cannot read its own log text back, because parsing knows the
    // English names alone. The English form of the same instant still works.
    EXPECT_FALSE(read.parse(logText.c_str()));
    EXPECT_TRUE(read.parse("July 14, 2024 12:00:00 GMT+02"));
    EXPECT_EQ(read.getTime(), t.getTime());
    // Both are correct German month names, and they stay unknown although the German locale is
    // active.
    EXPECT_EQ(DateTime::monthFromName("März"), -1);
    EXPECT_EQ(DateTime::monthFromName("Mai"), -1);
}
