/*
 * Turns a reservation into invitation text and hands that to the clipboard or a mail program.
 * buildInvitation takes a template, drops the password line if there is no password, and fills the
 * rest in one pass from two sources: values for single placeholders, and spans that replace a
 * whole date or time of day. The call-in part is filled by itself in callInText and enters the
 * template as a finished value. Spans hold positions in the text, so the text must not change
 * between dateAndTimeSpans and fill.
 */
#include "Invitation.h"

#include "config/ConfigurationManager.h"
#include "config/TextHelpers.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>

#include <utility>
#include <vector>

const QString InvitationContext::JOIN_ADDRESS_KEY = QStringLiteral("URL_JOIN_SESSION");
const QString InvitationContext::LOGIN_ADDRESS_KEY = QStringLiteral("URL_SESSION_LOGIN");
const QString InvitationContext::PRODUCT_ADDRESS_KEY = QStringLiteral("URL_PRODUCT");
// Placeholders under ".invalid" (isPlaceholderAddress) until a deployment names its own pages.
const QString InvitationContext::DEFAULT_JOIN_ADDRESS = QStringLiteral("https://join.orvane.invalid");
const QString InvitationContext::DEFAULT_LOGIN_ADDRESS = QStringLiteral("https://login.orvane.invalid");
const QString InvitationContext::DEFAULT_PRODUCT_ADDRESS = QStringLiteral("https://www.orvane.invalid");

namespace {

// Looks the words up under a fixed translation context; a text missing there comes back
// untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("SchedulerSessionsList", text);
}

using Values = std::vector<std::pair<QString, QString>>;

// A stretch of the original text replaced as a whole (date or time of day).
struct Span {
    // Half open: from is the first character replaced and to the first one kept. A from of -1
    // marks no span.
    int from = -1;
    int to = -1;
    QString value;
};

// One pass: what a placeholder or span produces is never scanned again.
QString fill(const QString& text, const Values& values, const std::vector<Span>& spans)
{
    QString out;
    out.reserve(text.size() * 2);
    int i = 0;
    while (i < text.size()) {
        bool replaced = false;
        for (const Span& span : spans) {
            if (span.from == i) {
                out += span.value;
                // Jumping to the span's end skips the placeholders inside it, so the month within
                // a date span is neither filled nor copied.
                i = span.to;
                replaced = true;
                break;
            }
        }
        if (!replaced && text[i] == QLatin1Char('<')) {
            // Each name ends in a closing bracket, so none can match as the beginning of another
            // and their order does not matter. A bracket that starts no known name is copied as it
            // stands.
            for (const auto& [name, value] : values) {
                if (QStringView(text).mid(i).startsWith(name)) {
                    out += value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// The day word over "<year>...<day>" for repeating records, and the time text over the first
// "<hour>...<minute>" that lies outside it; found set when that time span exists.
std::vector<Span> dateAndTimeSpans(const QString& text, const ReservationData& record, const QString& dayWord,
                                   const QString& timeText, bool& timeFound)
{
    std::vector<Span> spans;
    Span date;
    if (record.isDaily() || record.isWeekly()) {
        // The span runs from the year placeholder to the end of the day one, whose length is 5.
        // With year at 3 and day at 18 it covers 3 to 23, and a month between them goes too.
        int y = text.indexOf(QLatin1String("<year>"));
        int d = text.indexOf(QLatin1String("<day>"));
        if (y >= 0 && d >= 0 && y < d)
            date = {y, d + 5, dayWord};
    }
    // Positions inside the date span do not count for the time, since that stretch is replaced as
    // a whole; with no date span every position counts.
    auto outside = [&](int pos) { return date.from < 0 || pos < date.from || pos >= date.to; };
    auto find = [&](const QString& what, int from) {
        int pos = text.indexOf(what, from);
        while (pos >= 0 && !outside(pos))
            pos = text.indexOf(what, pos + 1);
        return pos;
    };
    timeFound = false;
    int h = find(QStringLiteral("<hour>"), 0);
    int m = h >= 0 ? find(QStringLiteral("<minute>"), h) : -1;
    if (h >= 0 && m > h) {
        // The 8 is the length of the minute placeholder: hour at 0 and minute at 7 give a span
        // from 0 to 15.
        Span time{h, m + 8, timeText};
        timeFound = true;
        // A time span around the date swallows it, as replacing the date first would.
        if (date.from >= 0 && date.from > h && date.to <= time.to)
            date = Span();
        spans.push_back(time);
    }
    if (date.from >= 0)
        spans.push_back(date);
    return spans;
}

struct RecordTexts {
    QString sessionId;
    QString formattedKey;
    QString year, month, day, hour, minute;
    QString timeText;
    QString dayWord;
};

RecordTexts recordTexts(const ReservationData& record, const InvitationContext& context)
{
    RecordTexts t;
    t.sessionId = stripSessionId(record.key);
    t.formattedKey = record.formattedSessionId();
    QDate date = record.start.date();
    QTime time = record.start.time();
    // Zero padded, so 5 March 2024 gives 2024, 03 and 05.
    t.year = QString::asprintf("%04d", date.year());
    t.month = QString::asprintf("%02d", date.month());
    t.day = QString::asprintf("%02d", date.day());
    t.hour = QString::asprintf("%02d", time.hour());
    t.minute = QString::asprintf("%02d", time.minute());
    QString dateText;
    record.startTexts(dateText, t.timeText);
    if (record.isDaily()) {
        t.dayWord = context.dailyWord;
    } else if (record.isWeekly()) {
        // An invalid start has weekday 0: no name rather than a read before the list.
        int weekday = date.dayOfWeek();
        // Qt counts Monday as 1 and the list starts at 0, so Wednesday, 3, reads entry 2.
        if (weekday >= 1 && weekday <= context.weekdayNames.size())
            t.dayWord = context.weekdayNames[weekday - 1];
    }
    return t;
}

void addDateValues(Values& values, const ReservationData& record, const RecordTexts& t)
{
    // A repeating record has no single date to show; dateAndTimeSpans puts the day word in its
    // place.
    if (!record.isOneTime())
        return;
    values.emplace_back(QStringLiteral("<year>"), t.year);
    values.emplace_back(QStringLiteral("<month>"), t.month);
    values.emplace_back(QStringLiteral("<day>"), t.day);
}

} // namespace

InvitationContext InvitationContext::defaults()
{
    InvitationContext c;
    c.productName = QCoreApplication::translate("QObject", "Orvane");
    c.joinAddress = DEFAULT_JOIN_ADDRESS;
    c.loginAddress = DEFAULT_LOGIN_ADDRESS;
    c.productAddress = DEFAULT_PRODUCT_ADDRESS;
    c.guideAddress = c.productAddress + QStringLiteral("/jump/quickguide");
    c.hoursWord = tr("hours");
    c.hourWord = tr("hour");
    c.minutesWord = tr("min");
    c.dailyWord = tr("daily");
    c.weekdayNames = QStringList{tr("Monday"), tr("Tuesday"), tr("Wednesday"), tr("Thursday"),
                                 tr("Friday"), tr("Saturday"), tr("Sunday")};
    return c;
}

InvitationContext InvitationContext::fromSettings(const ConfigurationManager& config)
{
    InvitationContext c = defaults();
    c.joinAddress = config.readString(JOIN_ADDRESS_KEY, DEFAULT_JOIN_ADDRESS);
    c.loginAddress = config.readString(LOGIN_ADDRESS_KEY, DEFAULT_LOGIN_ADDRESS);
    c.productAddress = config.readString(PRODUCT_ADDRESS_KEY, DEFAULT_PRODUCT_ADDRESS);
    // Built again from the address just read, because defaults() made it from the default product
    // address.
    c.guideAddress = c.productAddress + QStringLiteral("/jump/quickguide");
    // The account's own login address, if there is one, overrides both the setting and the
    // default.
    const QString& custom = config.accountFeatures.value(AccountFeatures::AllowSessionLoginUrlCustomization);
    if (!custom.isEmpty())
        c.loginAddress = custom;
    return c;
}

QString callInText(const ReservationData& record, const InvitationContext& context)
{
    // The empty text makes the call-in placeholder vanish from the invitation.
    if (!record.include_call_info)
        return QString();
    QString text = record.use_external_call_info ? record.call_info : ReservationData::readResourceText("call_info.txt");
    RecordTexts t = recordTexts(record, context);
    Values values = {
        {QStringLiteral("<session_id>"), t.sessionId},
        {QStringLiteral("<session_key>"), t.formattedKey},
        {QStringLiteral("<session_password>"), record.pass},
        {QStringLiteral("<topic>"), record.topic},
    };
    addDateValues(values, record, t);
    bool timeFound = false;
    return fill(text, values, dateAndTimeSpans(text, record, t.dayWord, t.timeText, timeFound));
}

QString buildInvitation(const ReservationData& record, const InvitationContext& context)
{
    QString text = ReservationData::readResourceText("res_template.txt");
    const QString lineBegin = QStringLiteral("<pwd_line_beg>");
    const QString lineEnd = QStringLiteral("<pwd_line_end>");
    // Without a password the whole stretch from the first marker to the end of the second goes;
    // with one, only the markers are removed and the line stays. This has to precede
    // dateAndTimeSpans, whose positions would otherwise be shifted.
    if (record.pass.isEmpty()) {
        int b = text.indexOf(lineBegin);
        int e = text.indexOf(lineEnd);
        if (b >= 0 && e >= b)
            text.remove(b, e + lineEnd.size() - b);
    }
    text.remove(lineBegin);
    text.remove(lineEnd);

    RecordTexts t = recordTexts(record, context);
    // The password goes into a query value, where "&", "#", "+" and blanks would break the link.
    QString joinAddress = context.joinAddress + QStringLiteral("/?sp=") + percentEncode(record.pass) +
                          QStringLiteral("&sid=") + t.sessionId;
    Values values = {
        {QStringLiteral("<url_join_session>"), joinAddress},
        {QStringLiteral("<url_dowload_guide>"), context.guideAddress},
        {QStringLiteral("<url_product>"), context.productAddress},
        {QStringLiteral("<app_name>"), context.productName},
        {QStringLiteral("<session_id>"), t.sessionId},
        {QStringLiteral("<session_key>"), t.formattedKey},
        {QStringLiteral("<session_password>"), record.pass},
        {QStringLiteral("<topic>"), record.topic},
        {QStringLiteral("<session_login_url>"), context.loginAddress},
        {QStringLiteral("<duration>"), record.durationText(context.hoursWord, context.hourWord, context.minutesWord)},
        {QStringLiteral("<call_info>"), callInText(record, context)},
    };
    addDateValues(values, record, t);
    bool timeFound = false;
    std::vector<Span> spans = dateAndTimeSpans(text, record, t.dayWord, t.timeText, timeFound);
    // Hour and minute are filled singly only when no span covers the pair; with a span, its time
    // text stands for both.
    if (!timeFound) {
        values.emplace_back(QStringLiteral("<hour>"), t.hour);
        values.emplace_back(QStringLiteral("<minute>"), t.minute);
    }
    return fill(text, values, spans);
}

QString invitationSubject(const InvitationContext& context)
{
    QString subject = tr("You have been invited to a [app_name] session");
    subject.replace(QLatin1String("[app_name]"), context.productName);
    return subject;
}

QString invitationMailLink(const QString& body, const QString& subject)
{
    // Both parts are encoded because line breaks or an ampersand in them would otherwise be read
    // as part of the link's own syntax. No recipient is given, so that is left to the user in the
    // mail program.
    return QStringLiteral("mailto:?body=") + percentEncode(body) + QStringLiteral("&subject=") + percentEncode(subject);
}

bool openUrl(const QString& link)
{
    // The link is passed as a single argument and no shell is involved. The result tells whether
    // xdg-open was started, not whether it could open the link.
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{link});
}

bool emailInvitation(const ReservationData* record, const InvitationContext& context)
{
    // No record means nothing to send, which does not count as a failure.
    if (!record)
        return true;
    return openUrl(invitationMailLink(buildInvitation(*record, context), invitationSubject(context)));
}

void copyInvitation(const ReservationData* record, const InvitationContext& context)
{
    if (!record)
        return;
    // Sets the ordinary clipboard, not the mouse selection that X11 keeps beside it.
    QGuiApplication::clipboard()->setText(buildInvitation(*record, context), QClipboard::Clipboard);
}
