// One scheduled session (a reservation) as the web service keeps it for the account.
//
// The lists create records on the heap, one per reply element, and share them: rows hold them
// as the meta-type QSharedPointer<ReservationData>, the web-service requests that carry them hold
// another reference; the editor fills them. GUI thread only, no lock.
// Times are never converted between zones: `start` is the wall-clock time typed for `utcOffset`,
// held as a UTC value (wallClock) so that the computer's daylight saving neither moves nor voids it.
#pragma once

#include "base/String.h"
#include "base/XMLItem.h"

#include <QDateTime>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

enum ReservationRecurrence { RecurrenceOneTime = 0, RecurrenceDaily = 1, RecurrenceWeekly = 2 };

class ReservationData {
public:
    ReservationData() = default;

    // Fills the record from one reservation element; missing children read as empty texts.
    void fromXml(const XMLItem& item);

    // The two halves of a "start_local_time" text such as "20101015143000 (UTC-05)".
    static QDateTime parseStartTime(const QString& text);
    static int parseUtcOffset(const QString& text);
    // The date and time as they stand, free of the computer's zone: the form `start` takes.
    static QDateTime wallClock(const QDate& date, const QTime& time);
    // yyyyMMddHHmmss of a date and time, the 24-hour clock.
    static String utcTimeText(const QDateTime& time);
    // The start moved back by the offset: the UTC start that requests carry.
    String startTimeText() const;
    // "yyyyMMddHHmmss (UTC)", "(UTC-05)" or "(UTC002)": the form requests carry.
    String timeZoneText() const;
    // "2010-10-15" and "14:30 UTC+02".
    void startTexts(QString& date, QString& time) const;
    // "1 hour 30 min" with the caller's translated words; empty for 0 or less.
    QString durationText(const QString& hoursWord, const QString& hourWord, const QString& minutesWord) const;
    // Against the computer's local date and time, taken as they stand (no zone conversion).
    bool occursToday() const;
    bool occursToday(const QDateTime& now) const;

    // The start the lists order by: a weekly reservation's meeting of this week (of the next
    // once this week's has passed), and today's date for one that occurs today.
    QDateTime nextStart(const QDateTime& now) const;
    bool isOneTime() const { return recurrence == RecurrenceOneTime; }
    bool isDaily() const { return recurrence == RecurrenceDaily; }
    bool isWeekly() const { return recurrence == RecurrenceWeekly; }
    // 123-456-789; a short key is padded with blanks, so an empty one gives "   -   -".
    QString formattedSessionId() const;

    // The compiled-in resource ":/" + name as UTF-8 up to the first NUL; empty when it cannot be read.
    static QString readResourceText(const QString& name);

    bool active = false;
    QString key;
    QString pass;
    QDateTime start;
    int32_t utcOffset = 0;
    QString topic;
    QString organizer;
    int32_t duration = 15;
    int32_t recurrence = RecurrenceOneTime;
    int32_t profile = 0;
    bool include_call_info = false;
    bool use_external_call_info = false;
    QString call_info;
    QString remind_email;
    bool remind_me = false;
};

Q_DECLARE_METATYPE(ReservationData*)
Q_DECLARE_METATYPE(QSharedPointer<ReservationData>)
