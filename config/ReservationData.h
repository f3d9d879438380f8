// The reservation record as the web-service requests carry it; the scheduler owns the records.
// Plain value, GUI thread only.
#pragma once

#include <QDateTime>
#include <QString>

class XMLItem;

struct ReservationData {
    QString sessionKey;
    QString sessionPassword;
    // The local start, and that zone's offset from UTC in whole hours.
    QDateTime start;
    int utcOffset = 0;
    QString topic;
    QString organizer;
    int duration = 0;
    int recurrence = 0;
    int profileId = 0;
    bool includeCallInfo = false;
    bool useExternalCallInfo = false;
    QString callInfo;
    bool remindMe = false;
    QString remindEmail;
    bool active = false;

    // yyyyMMddHHmmss of a date and time, the 24-hour clock.
    static QString utcTimeText(const QDateTime& time);
    // The local start followed by " (UTC)", " (UTC-05)" or " (UTC002)".
    QString timeZoneText() const;
    // One reservation element of a list reply.
    void fromXml(const XMLItem& item);
};
