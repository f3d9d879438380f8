#include "ReservationData.h"

#include "base/String.h"
#include "base/XMLItem.h"

#include <cstdlib>

QString ReservationData::utcTimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString ReservationData::timeZoneText() const
{
    QString zone;
    if (utcOffset == 0)
        zone = QStringLiteral(" (UTC)");
    else if (utcOffset < 0)
        zone = QString::asprintf(" (UTC-%02d)", std::abs(utcOffset));
    else
        zone = QString::asprintf(" (UTC%03d)", utcOffset);
    return utcTimeText(start) + zone;
}

void ReservationData::fromXml(const XMLItem& item)
{
    auto text = [&item](const char* name) { return QString::fromUtf8(item.child(name).text.c_str()); };
    auto hex = [&item](const char* name) { return fromHexUnicode(item.child(name).text); };
    active = item.child("active").toBool();
    sessionKey = text("key");
    sessionPassword = hex("pass");
    QString local = text("start_local_time");
    start = QDateTime::fromString(local.left(14), QStringLiteral("yyyyMMddHHmmss"));
    int open = local.indexOf(QStringLiteral("(UTC"));
    utcOffset = open < 0 ? 0 : local.mid(open + 4, local.indexOf(')', open) - open - 4).toInt();
    topic = hex("topic");
    organizer = hex("organizer");
    duration = item.child("duration").text.toInt();
    recurrence = item.child("recurrence").text.toInt();
    profileId = item.child("profile").text.toInt();
    includeCallInfo = item.child("include_call_info").toBool();
    useExternalCallInfo = item.child("use_external_call_info").toBool();
    callInfo = hex("call_info");
    remindMe = item.child("remind_me").toBool();
    remindEmail = text("remind_email");
}
