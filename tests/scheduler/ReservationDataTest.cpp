/*
 * Checks that a ReservationData record is read from XML, printed as text and asked for its next
 * start without its time being lost or shifted. A record keeps two separate values: start, a wall
 * clock in the reservation's own zone, and utcOffset, the hours by which that zone is ahead of
 * UTC. The helpers at() and withStart() turn digit strings into times and records, which tables of
 * cases then run through the methods. Where the computer's zone could leak into a result, a
 * TestZone is created before the times are built.
 */
#include "config/ReservationData.h"

#include "tests/base/TestZone.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Takes twelve digits, year to minute, and gives a time in the computer's zone, since the format
// names no other. Call it after the test's TestZone is in place.
QDateTime at(const char* stamp)
{
    return QDateTime::fromString(QString::fromLatin1(stamp), QStringLiteral("yyyyMMddhhmm"));
}

// parseStartTime() wants seconds too, so "201010151430" is passed as "20101015143000". The offset
// is set beside it and does not move start.
ReservationData withStart(const char* stamp, int offset)
{
    ReservationData r;
    r.start = ReservationData::parseStartTime(QString::fromLatin1(stamp) + "00");
    r.utcOffset = offset;
    return r;
}

XMLItem* leaf(const char* name, const char* text)
{
    return new XMLItem(name, text);
}

} // namespace

TEST(ReservationData, DefaultsAreTheRecordOfNoReservation)
{
    ReservationData r;
    EXPECT_FALSE(r.active);
    EXPECT_EQ(r.duration, 15);
    EXPECT_EQ(r.recurrence, 0);
    EXPECT_FALSE(r.start.isValid());
    EXPECT_TRUE(r.isOneTime());
}

TEST(ReservationData, FromXmlReadsEveryFieldWithItsConversion)
{
    XMLItem item("reservation");
    // Children are looked up ignoring case; texts of the hex fields are UTF-16 units in hex.
    item.children.add(leaf("ACTIVE", "Yes"));
    item.children.add(leaf("key", "123-456-789"));
    item.children.add(leaf("pass", toHexUnicode(QStringLiteral("p&ss")).c_str()));
    // One text feeds two fields: the fourteen digits give start, the zone in brackets gives
    // utcOffset -5.
    item.children.add(leaf("start_local_time", "20101015143000 (UTC-05)"));
    item.children.add(leaf("topic", toHexUnicode(QString::fromUtf8("Rückblick <topic>")).c_str()));
    item.children.add(leaf("organizer", toHexUnicode(QStringLiteral("Ann")).c_str()));
    item.children.add(leaf("duration", " 90min"));
    item.children.add(leaf("recurrence", "2"));
    item.children.add(leaf("profile", "-7"));
    item.children.add(leaf("include_call_info", "TRUE"));
    item.children.add(leaf("use_external_call_info", "0"));
    item.children.add(leaf("call_info", toHexUnicode(QStringLiteral("dial\r\n")).c_str()));
    item.children.add(leaf("remind_me", "1"));
    // Plain text with one byte per character: byte e9 has to come back as é, which decoding as
    // UTF-8 would not give.
    item.children.add(leaf("remind_email", "a\xe9@b.example"));

    ReservationData r;
    r.fromXml(item);
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.key, "123-456-789");
    EXPECT_EQ(r.pass, "p&ss");
    EXPECT_EQ(r.start, at("201010151430"));
    EXPECT_EQ(r.utcOffset, -5);
    EXPECT_EQ(r.topic, QString::fromUtf8("Rückblick <topic>"));
    EXPECT_EQ(r.organizer, "Ann");
    EXPECT_EQ(r.duration, 90);
    EXPECT_TRUE(r.isWeekly());
    EXPECT_EQ(r.profile, -7);
    EXPECT_TRUE(r.include_call_info);
    EXPECT_FALSE(r.use_external_call_info);
    EXPECT_EQ(r.call_info, "dial\r\n");
    EXPECT_TRUE(r.remind_me);
    EXPECT_EQ(r.remind_email, QString::fromUtf8("aé@b.example"));
}

// A missing element does not fall back to the default of a new record: duration becomes 0, not 15.
// The fields are filled first so that the test sees them overwritten.
TEST(ReservationData, FromXmlOfAnEmptyElementClearsEveryField)
{
    ReservationData r;
    r.duration = 45;
    r.key = "1";
    r.active = true;
    r.fromXml(XMLItem("reservation"));
    EXPECT_TRUE(r.key.isEmpty());
    EXPECT_EQ(r.duration, 0);
    EXPECT_FALSE(r.active);
    EXPECT_FALSE(r.start.isValid());
    EXPECT_EQ(r.utcOffset, 0);
}

struct StartCase {
    const char* text;
    bool valid;
    int offset;
};

// The two parsers work independently on the same text. "2010101514300 (UTC+01)" has thirteen
// digits and "20101015253000 (UTC+01)" has hour 25, so neither gives a start, yet both give offset
// 1. No zone, or a bare UTC, gives offset 0.
TEST(ReservationData, StartLocalTimeGivesTheWallClockAndTheOffset)
{
    const StartCase cases[] = {
        {"20101015143000 (UTC-05)", true, -5}, {"20101015143000 GMT+3", true, 3},
        {"20101015143000 (UTC002)", true, 2},  {"20101015143000 (UTC)", true, 0},
        {"20101015143000", true, 0},           {"2010101514300 (UTC+01)", false, 1},
        {"", false, 0},                        {"20101015253000 (UTC+01)", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QDateTime start = ReservationData::parseStartTime(QString::fromLatin1(c.text));
        EXPECT_EQ(start.isValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(start, ReservationData::wallClock(QDate(2010, 10, 15), QTime(14, 30)));
        }
        EXPECT_EQ(ReservationData::parseUtcOffset(QString::fromLatin1(c.text)), c.offset);
    }
}

// A negative offset is printed with its sign and at least two digits, a positive one without sign
// and padded to three, and zero without a number. The padding is read as decimal: "013" gives 13,
// not the 11 it would be in octal.
TEST(ReservationData, TimeZoneTextIsReadBackUnchanged)
{
    const std::pair<int, const char*> cases[] = {
        {13, "20101015143000 (UTC013)"}, {2, "20101015143000 (UTC002)"}, {0, "20101015143000 (UTC)"},
        {-5, "20101015143000 (UTC-05)"}, {-12, "20101015143000 (UTC-12)"},
        // Offsets from a reply are not bounded: the extremes print and read back whole.
        {INT32_MIN, "20101015143000 (UTC-2147483648)"}, {INT32_MAX, "20101015143000 (UTC2147483647)"},
    };
    // The same wall clock in any zone of the computer: nothing is converted.
    for (const char* zone : {"UTC0", "TST-14", "TST+11"}) {
        // The sign in these POSIX zone strings is reversed: TST-14 is fourteen hours ahead of UTC,
        // TST+11 eleven behind.
        TestZone z(zone);
        for (const auto& [offset, text] : cases) {
            SCOPED_TRACE(std::string(zone) + " " + text);
            ReservationData r = withStart("201010151430", offset);
            EXPECT_STREQ(r.timeZoneText().c_str(), text);
            QString back = QString::fromLatin1(r.timeZoneText().c_str());
            EXPECT_EQ(ReservationData::parseStartTime(back), r.start);
            EXPECT_EQ(ReservationData::parseUtcOffset(back), offset);
        }
    }
}

// Europe/Berlin goes to summer time on 2027-03-28 at 02:00 and back on 2027-10-31 at 03:00. The
// record's start is the wall clock of its own zone: times on both sides of a change, within the
// offset of it, in the skipped hour and in the repeated one keep their value and convert exactly.
TEST(ReservationData, StartsNearADaylightSavingChangeOfTheComputersZoneConvertExactly)
{
    TestZone z("Europe/Berlin");
    // utc is start minus offset, whatever the computer's clock does that night: 00:30 at -5 is
    // 05:30, and 01:30 at +2 on 31 October is 23:30 on the 30th.
    const struct {
        const char* start;
        int offset;
        const char* utc;
    } cases[] = {
        {"202703280130", 1, "20270328003000"},  // before the change
        {"202703280230", 1, "20270328013000"},  // in the hour the computer skips
        {"202703280330", 2, "20270328013000"},  // after it, within the offset
        {"202703280030", -5, "20270328053000"}, // before it, moved across it
        {"202703270905", 2, "20270327070500"},
        {"202710310130", 2, "20271030233000"},  // before the change back
        {"202710310230", 1, "20271031013000"},  // in the hour the computer repeats
        {"202710310330", 2, "20271031013000"},  // after it, within the offset
        {"202710310330", 1, "20271031023000"},
        {"202711010905", 0, "20271101090500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + std::to_string(c.offset));
        ReservationData r = withStart(c.start, c.offset);
        ASSERT_TRUE(r.start.isValid());
        EXPECT_STREQ(c.utc, r.startTimeText().c_str());
        const std::string local = std::string(c.start) + "00";
        EXPECT_EQ(local, std::string(r.timeZoneText().c_str()).substr(0, 14));
        EXPECT_EQ(r.start, ReservationData::parseStartTime(QString::fromLatin1(r.timeZoneText().c_str())));
    }
    // What the editor stores is as exact as what a reply gives.
    ReservationData typed;
    // wallClock() skips the parser, so it gets its own check in the skipped hour: 02:30 at +2 is
    // 00:30 UTC.
    typed.start = ReservationData::wallClock(QDate(2027, 3, 28), QTime(2, 30));
    typed.utcOffset = 2;
    EXPECT_STREQ("20270328003000", typed.startTimeText().c_str());
    EXPECT_STREQ("20270328023000 (UTC002)", typed.timeZoneText().c_str());
}

// The lists order by the next start: across the changes a weekly meeting stays a week apart.
TEST(ReservationData, NextStartOfAWeeklyMeetingKeepsItsHourAcrossAChange)
{
    TestZone z("Europe/Berlin");
    ReservationData weekly = withStart("202703210230", 1);  // Sundays 02:30, from 2027-03-21
    weekly.recurrence = RecurrenceWeekly;
    // Half an hour after the weekly meeting on the same day. If 02:30 were pushed out of the
    // skipped hour to 03:30, the weekly one would sort after this one.
    ReservationData once = withStart("202703280300", 1);
    const QDateTime saturday = at("202703271200");
    EXPECT_EQ(ReservationData::wallClock(QDate(2027, 3, 28), QTime(2, 30)), weekly.nextStart(saturday));
    EXPECT_LT(weekly.nextStart(saturday), once.nextStart(saturday));
    const QDateTime monday = at("202703291200");
    EXPECT_EQ(ReservationData::wallClock(QDate(2027, 4, 4), QTime(2, 30)), weekly.nextStart(monday));
}

// The zone is written differently here than in timeZoneText(): offset 2 is "UTC+02", with a sign,
// instead of "UTC002".
TEST(ReservationData, StartTextsCarryTheRecordsOwnZone)
{
    const std::pair<int, const char*> cases[] = {
        {2, "14:30 UTC+02"}, {-11, "14:30 UTC-11"}, {0, "14:30 UTC"}, {INT32_MIN, "14:30 UTC-2147483648"}};
    for (const auto& [offset, text] : cases) {
        QString date, time;
        withStart("201010151430", offset).startTexts(date, time);
        EXPECT_EQ(date, "2010-10-15");
        EXPECT_EQ(time, text);
    }
    QString date, time;
    withStart("201001020304", 0).startTexts(date, time);
    EXPECT_EQ(date + ' ' + time, "2010-01-02 03:04 UTC");
}

// A part that is zero is left out: 125 gives "2 hours 5 min", 120 just "2 hours". The singular
// word is for exactly one hour, and zero or negative durations give an empty text.
TEST(ReservationData, DurationTextUsesTheGivenWords)
{
    const std::pair<int, const char*> cases[] = {
        {0, ""}, {15, "15 min"}, {45, "45 min"}, {60, "1 hour"}, {90, "1 hour 30 min"},
        {120, "2 hours"}, {125, "2 hours 5 min"}, {600, "10 hours"}, {-30, ""}, {-90, ""},
    };
    for (const auto& [minutes, text] : cases) {
        ReservationData r;
        r.duration = minutes;
        EXPECT_EQ(r.durationText("hours", "hour", "min"), text) << minutes;
    }
    ReservationData r;
    r.duration = 61;
    EXPECT_EQ(r.durationText("Stunden", "Stunde", "Min."), "1 Stunde 1 Min.");
}

struct TodayCase {
    const char* zone;
    const char* start;
    int recurrence;
    const char* now;
    bool today;
};

// A one-time reservation matches on its own date. Daily and weekly ones need a start date not
// after today, and weekly ones also the same weekday: 8 October counts on the 15th, 7 October does
// not. An unknown recurrence does not repeat, so value 5 fails although 1 October was a Friday
// too.
TEST(ReservationData, OccursTodayComparesTheWallClockWithNow)
{
    // 2010-10-15 is a Friday.
    const TodayCase cases[] = {
        {"UTC0", "201010152330", 0, "201010150800", true},  // later today
        {"TST-14", "201010150000", 0, "201010152359", true},
        {"UTC0", "201010141430", 0, "201010150800", false}, // yesterday, one-time
        {"UTC0", "201010161430", 0, "201010150800", false},
        {"TST+11", "201010011430", 1, "201010150800", true}, // daily, begun earlier
        {"UTC0", "201010161430", 1, "201010150800", false},  // daily, first start tomorrow
        {"UTC0", "201010081500", 2, "201010150900", true},   // weekly, last Friday, before its hour
        {"TST-14", "201010071500", 2, "201010150900", false}, // weekly, a Thursday
        {"UTC0", "201010221500", 2, "201010150900", false},  // weekly, next Friday
        {"UTC0", "201010011500", 5, "201010150900", false},  // unknown recurrence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.start + " " + std::to_string(c.recurrence) + " " + c.now);
        TestZone z(c.zone);
        // Offset 3 matches none of the zones in the table, yet the expected days follow the date
        // in start as written: the offset is not applied.
        ReservationData r = withStart(c.start, 3);
        r.recurrence = c.recurrence;
        EXPECT_EQ(r.occursToday(at(c.now)), c.today);
    }
}

TEST(ReservationData, OccursTodayWithoutArgumentUsesTheCurrentTime)
{
    ReservationData r;
    r.start = QDateTime::currentDateTime();
    EXPECT_TRUE(r.occursToday());
    r.start = r.start.addDays(-2);
    EXPECT_FALSE(r.occursToday());
    r.recurrence = RecurrenceDaily;
    EXPECT_TRUE(r.occursToday());
}

// Dashes in the key are dropped and the characters grouped again by three. The first two groups
// are padded with blanks and both dashes are written even for an empty key, but the last group is
// not padded: "12345" gives "123-45 -".
TEST(ReservationData, FormattedSessionIdHasTheFixedShape)
{
    const std::pair<const char*, const char*> cases[] = {
        {"123456789", "123-456-789"}, {"123-456-789", "123-456-789"}, {"1-2-3456789", "123-456-789"},
        {"", "   -   -"},             {"12", "12 -   -"},              {"12345", "123-45 -"},
    };
    for (const auto& [key, formatted] : cases) {
        ReservationData r;
        r.key = key;
        EXPECT_EQ(r.formattedSessionId(), formatted) << key;
    }
}

TEST(ReservationData, ReadResourceTextStopsAtNulAndIsEmptyForAMissingResource)
{
    EXPECT_TRUE(ReservationData::readResourceText("no_such_resource.txt").isEmpty());
    QString callInfo = ReservationData::readResourceText("call_info.txt");
    // Finding the placeholder proves that the resource was really read, since an empty text would
    // pass the NUL check as well.
    EXPECT_TRUE(callInfo.contains("<session_key>"));
    EXPECT_FALSE(callInfo.contains(QChar(0)));
}
