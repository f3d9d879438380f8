/*
 * Fills a reservation from its XML element and derives the texts and dates that requests and lists
 * need. The start is kept as wall-clock fields beside a separate offset in hours; only
 * startTimeText combines the two, while the display texts and the today test use the fields
 * unchanged. nextStart builds on occursToday, so the ordering of a list and its notion of today
 * agree.
 */
#include "ReservationData.h"

#include "FileText.h"

namespace {

String childText(const XMLItem& item, const char* name)
{
    return item.child(name).text;
}

QString latin1(const String& text)
{
    return QString::fromLatin1(text.c_str(), text.length());
}

// A reply may carry any 32-bit offset; the lowest one has no 32-bit negation.
long long absoluteOffset(int32_t offset)
{
    return offset < 0 ? -(long long)offset : offset;
}

} // namespace

void ReservationData::fromXml(const XMLItem& item)
{
    active = childText(item, "active").toBool();
    key = latin1(childText(item, "key"));
    pass = fromHexUnicode(childText(item, "pass"));
    // One text supplies both values: the part before the last blank gives the start, the zone mark
    // gives the offset.
    QString startText = latin1(childText(item, "start_local_time"));
    start = parseStartTime(startText);
    utcOffset = parseUtcOffset(startText);
    topic = fromHexUnicode(childText(item, "topic"));
    organizer = fromHexUnicode(childText(item, "organizer"));
    duration = childText(item, "duration").toInt();
    recurrence = childText(item, "recurrence").toInt();
    profile = childText(item, "profile").toInt();
    include_call_info = childText(item, "include_call_info").toBool();
    use_external_call_info = childText(item, "use_external_call_info").toBool();
    call_info = fromHexUnicode(childText(item, "call_info"));
    remind_me = childText(item, "remind_me").toBool();
    remind_email = latin1(childText(item, "remind_email"));
}

QDateTime ReservationData::parseStartTime(const QString& text)
{
    // The last blank separates the zone: "20101015143000 (UTC-05)" leaves "20101015143000".
    // Without a blank the whole text is the stamp. A stamp that does not fit the format gives an
    // invalid date-time.
    int blank = text.lastIndexOf(QLatin1Char(' '));
    QString stamp = blank >= 0 ? text.left(blank) : text;
    // Read as UTC, which has no daylight saving: a time that the computer's zone skips stays valid.
    return QDateTime::fromString(stamp + QLatin1Char('Z'), QStringLiteral("yyyyMMddhhmmsst"));
}

QDateTime ReservationData::wallClock(const QDate& date, const QTime& time)
{
    return QDateTime(date, time, Qt::UTC);
}

int ReservationData::parseUtcOffset(const QString& text)
{
    // The number begins right after the three letters: "(UTC-05)" leaves "-05)", which reads as
    // -5. A text with neither mark counts as offset 0.
    int at = text.lastIndexOf(QLatin1String("GMT"));
    if (at < 0)
        at = text.lastIndexOf(QLatin1String("UTC"));
    if (at < 0)
        return 0;
    return String(text.mid(at + 3).toLatin1().constData()).toInt();
}

String ReservationData::utcTimeText(const QDateTime& time)
{
    return String(time.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1().constData());
}

// Subtracting the offset leads to UTC: 14:30 on 2010-10-15 at offset -5 adds 18000 seconds and
// gives "20101015193000".
String ReservationData::startTimeText() const
{
    // Computed on the wall clock's fields: moving a local time across a daylight-saving change of
    // the computer's zone would shift it by an hour, and a time in the spring gap has no value.
    return utcTimeText(wallClock(start.date(), start.time()).addSecs(-3600LL * utcOffset));
}

// The stamp here is the unshifted wall clock, unlike startTimeText, because the zone is named
// beside it. A negative offset is printed as a literal minus and its absolute value, so -5 gives
// "-05"; a positive one is padded to three digits without a plus sign, so 2 gives "002".
String ReservationData::timeZoneText() const
{
    String stamp = utcTimeText(start);
    String out;
    if (utcOffset == 0)
        out.sprintf("%s (UTC)", stamp.c_str());
    else if (utcOffset < 0)
        out.sprintf("%s (UTC-%02lld)", stamp.c_str(), absoluteOffset(utcOffset));
    else
        out.sprintf("%s (UTC%03d)", stamp.c_str(), utcOffset);
    return out;
}

void ReservationData::startTexts(QString& date, QString& time) const
{
    QDate d = start.date();
    QTime t = start.time();
    date = QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
    time = QString::asprintf("%02d:%02d", t.hour(), t.minute());
    if (utcOffset > 0)
        time += QString::asprintf(" UTC+%02d", utcOffset);
    else if (utcOffset < 0)
        time += QString::asprintf(" UTC-%02lld", absoluteOffset(utcOffset));
    else
        time += QLatin1String(" UTC");
}

QString ReservationData::durationText(const QString& hoursWord, const QString& hourWord, const QString& minutesWord) const
{
    int hours = duration / 60;
    int minutes = duration % 60;
    // Division truncates towards zero: -60 gives -1 hour and ends here, whereas -30 gives 0 hours
    // and -30 minutes and ends below with the empty minutes text. For 90 the parts are 1 and 30;
    // for 120 the minutes are left out.
    if (hours < 0)
        return QString();
    QString minutesText = minutes > 0 ? QString::number(minutes) + ' ' + minutesWord : QString();
    if (hours == 0)
        return minutesText;
    QString out = hours == 1 ? QStringLiteral("1 ") + hourWord : QString::number(hours) + ' ' + hoursWord;
    if (!minutesText.isEmpty())
        out += ' ' + minutesText;
    return out;
}

bool ReservationData::occursToday() const
{
    return occursToday(QDateTime::currentDateTime());
}

bool ReservationData::occursToday(const QDateTime& now) const
{
    // The date alone decides here, so a meeting counts as today's whatever its recurrence and even
    // when its time has passed.
    if (now.date() == start.date())
        return true;
    // Wall-clock fields compared as they stand: the record's zone is deliberately ignored.
    auto notLater = [&] { return std::make_pair(start.date(), start.time()) <= std::make_pair(now.date(), now.time()); };
    // An invalid start would compare as earlier than any real date, so validity has to be tested
    // separately.
    if (recurrence == RecurrenceDaily)
        return start.isValid() && notLater();
    if (recurrence == RecurrenceWeekly)
        return start.isValid() && now.date().dayOfWeek() == start.date().dayOfWeek() && notLater();
    return false;
}

QString ReservationData::formattedSessionId() const
{
    // Existing dashes go first, so a key that is already grouped comes out the same. The later
    // position is filled first, because a dash at 3 would shift it: "123456789" becomes
    // "123456-789", then "123-456-789".
    QString id = key;
    id.remove(QLatin1Char('-'));
    // insert() beyond the end pads with blanks, which gives an empty key its fixed form.
    id.insert(6, QLatin1Char('-'));
    id.insert(3, QLatin1Char('-'));
    return id;
}

QString ReservationData::readResourceText(const QString& name)
{
    QByteArray bytes;
    return readUpToNul(QStringLiteral(":/") + name, bytes) ? QString::fromUtf8(bytes) : QString();
}

QDateTime ReservationData::nextStart(const QDateTime& now) const
{
    const QDate today = now.date();
    const QDateTime wallNow = wallClock(today, now.time());
    QDateTime next = wallClock(start.date(), start.time());
    // The weekday difference runs from -6 to 6 and lands in the current Monday-to-Sunday week. On
    // a Wednesday (3) a Friday meeting (5) moves 2 days ahead; a Monday one (1) falls 2 days back,
    // has passed and moves on by 7.
    if (isWeekly()) {
        next = wallClock(today, start.time()).addDays(start.date().dayOfWeek() - today.dayOfWeek());
        if (next < wallNow)
            next = next.addDays(7);
    }
    // This must follow the weekly step: a meeting of today whose time has passed was just moved to
    // next week and is brought back. A daily one takes today's date here and keeps its time.
    if (occursToday(now))
        next.setDate(today);
    return next;
}
