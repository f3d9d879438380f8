/*
 * Checks the invitation text from its template to the finished mail link. A fixed record and
 * context are merged by buildInvitation into a template of 20 lines, and most tests look at single
 * lines of the result by index or by the line before them. The template mixes CRLF and bare LF on
 * purpose of the expected bytes, so whole texts are compared with their line ends and single lines
 * without them. Further tests cover placeholders in user text, encoding in links, and where the
 * addresses come from.
 */
#include "scheduler/Invitation.h"

#include "config/ConfigurationManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <set>

namespace {

// Fixed addresses keep the expected texts independent of the default ones, and their distinct
// hosts show which address landed on which line.
InvitationContext context()
{
    InvitationContext c = InvitationContext::defaults();
    c.productName = "Orvane";
    c.joinAddress = "https://join.test";
    c.loginAddress = "https://login.test";
    c.productAddress = "http://product.test";
    c.guideAddress = "http://product.test/jump/quickguide";
    return c;
}

// The tests rely on these values: 15 October 2010 is a Friday, 90 minutes give "1 hour 30 min",
// and the dashes in the key show where it is used with them and where without.
ReservationData record()
{
    ReservationData r;
    r.key = "123-456-789";
    r.pass = "secret";
    r.start = QDateTime(QDate(2010, 10, 15), QTime(14, 30));
    r.utcOffset = 2;
    r.topic = "Review";
    r.duration = 90;
    return r;
}

// Both kinds of line end count as one break here. Indexes start at 0, so index 3 is the template's
// fourth line, and the final line end adds an empty last entry.
QStringList lines(const QString& text)
{
    QString t = text;
    t.replace("\r\n", "\n");
    return t.split('\n');
}

// The line that follows the first one starting with prefix.
QString lineAfter(const QString& text, const QString& prefix)
{
    QStringList all = lines(text);
    for (int i = 0; i + 1 < all.size(); ++i)
        if (all[i].startsWith(prefix))
            return all[i + 1];
    // The marker is not empty, so a missing prefix also fails the checks that expect an empty
    // line.
    return "<none>";
}

} // namespace

TEST(InvitationTemplate, HasItsExactBytesAndLineEnds)
{
    QFile file(":/res_template.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.size(), 566);
    std::set<int> lfAlone;
    QList<QByteArray> texts;
    int line = 1, from = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n')
            continue;
        // A CR belongs to the line end and not to the text, so it is left out of the length taken
        // below.
        bool crlf = i > 0 && bytes[i - 1] == '\r';
        if (!crlf)
            lfAlone.insert(line);
        texts.append(bytes.mid(from, i - from - (crlf ? 1 : 0)));
        from = i + 1;
        ++line;
    }
    // from moves just past each LF, so it equals the size only when the last byte is an LF.
    EXPECT_EQ(from, bytes.size()) << "the last line has its end";
    ASSERT_EQ(texts.size(), 20);
    EXPECT_EQ(lfAlone, (std::set<int>{2, 6, 9, 10, 14, 16, 17}));
    EXPECT_EQ(texts[3], "Date & Time: <year>-<month>-<day> at <hour>:<minute>");
    EXPECT_EQ(texts[11], "<pwd_line_beg>Session Password: <session_password>");
    EXPECT_EQ(texts[12], "<pwd_line_end>Session Login: <session_login_url>");
    EXPECT_EQ(texts[17], "<url_dowload_guide>");
    EXPECT_EQ(texts[19], "Find out more about <app_name> at <url_product>.");
}

TEST(Invitation, OneTimeInvitationIsFilledWhole)
{
    // The lone "\r\n" after the login is the call information line, empty because the record does
    // not ask for it. The link carries the key without its dashes, and the offset 2 becomes
    // UTC+02.
    const char* expected =
        "You have been invited to a Orvane session.\r\n"
        "\n"
        "Topic: Review\r\n"
        "Date & Time: 2010-10-15 at 14:30 UTC+02\r\n"
        "Duration: 1 hour 30 min\r\n"
        "\n"
        "To participate, click on the link below:\r\n"
        "https://join.test/?sp=secret&sid=123456789\r\n"
        "\n"
        "Please enter the following session information when required:\n"
        "Session ID: 123-456-789\r\n"
        "Session Password: secret\r\n"
        "Session Login: https://login.test\r\n"
        "\n"
        "\r\n"
        "\n"
        "Click on the following link to download a quick reference guide for participants:\n"
        "http://product.test/jump/quickguide\r\n"
        "\r\n"
        "Find out more about Orvane at http://product.test.\r\n";
    EXPECT_EQ(buildInvitation(record(), context()), QString::fromLatin1(expected));
}

struct VariantCase {
    int recurrence;
    const char* pass;
    const char* dateLine;
    const char* afterSessionId;
};

TEST(Invitation, DateLineAndPasswordLineFollowTheRecord)
{
    // Recurrence 0 gives the date, 1 "daily" and 2 the weekday of the start. An empty password
    // takes its whole line away, so the login line then follows the session ID directly.
    const VariantCase cases[] = {
        {0, "secret", "Date & Time: 2010-10-15 at 14:30 UTC+02", "Session Password: secret"},
        {1, "secret", "Date & Time: daily at 14:30 UTC+02", "Session Password: secret"},
        {2, "", "Date & Time: Friday at 14:30 UTC+02", "Session Login: https://login.test"},
        {0, "", "Date & Time: 2010-10-15 at 14:30 UTC+02", "Session Login: https://login.test"},
        // A number no editor produces leaves the date placeholders alone.
        {7, "x", "Date & Time: <year>-<month>-<day> at 14:30 UTC+02", "Session Password: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dateLine);
        ReservationData r = record();
        r.recurrence = c.recurrence;
        r.pass = c.pass;
        QString text = buildInvitation(r, context());
        EXPECT_TRUE(lineAfter(text, "Duration:").isEmpty());
        EXPECT_EQ(lines(text)[3], c.dateLine);
        EXPECT_EQ(lineAfter(text, "Session ID: "), c.afterSessionId);
        // The markers around the password line must vanish whether the line is kept or dropped.
        EXPECT_FALSE(text.contains("<pwd_line"));
    }
}

TEST(Invitation, WeeklyRecordWithoutStartHasNoDayName)
{
    ReservationData r = record();
    r.recurrence = RecurrenceWeekly;
    // An invalid start has no weekday, so the date part becomes empty and leaves two spaces before
    // "at".
    r.start = QDateTime();
    EXPECT_TRUE(buildInvitation(r, context()).contains("Date & Time:  at "));
}

TEST(Invitation, CallInformationLineFollowsTheRecordsFlags)
{
    ReservationData r = record();
    // Index 14 is the call information line. It stays in place when empty, so the lines after it
    // do not move.
    EXPECT_EQ(lines(buildInvitation(r, context()))[14], "");

    r.include_call_info = true;
    QString builtIn = lines(buildInvitation(r, context()))[14];
    EXPECT_TRUE(builtIn.contains("enter 123-456-789 when prompted")) << builtIn.toStdString();

    // The record's own text is used only with the external flag.
    r.call_info = "own <session_key>";
    EXPECT_FALSE(buildInvitation(r, context()).contains("own "));
    r.use_external_call_info = true;
    // The record's own text is a template too: its <session_key> is filled, dashes kept.
    EXPECT_EQ(lines(buildInvitation(r, context()))[14], "own 123-456-789");
}

struct CallInCase {
    int recurrence;
    const char* text;
    const char* filled;
};

TEST(Invitation, CustomCallInTextIsFilledFromTheRecord)
{
    // For a recurring record the stretch from <year> to <day> is replaced as one piece, separators
    // included: "on <year>.<day>" becomes "on Friday". The order counts, so "<day> before <year>"
    // stays as it is. <session_id> is the key without dashes, <session_key> the key with them.
    const CallInCase cases[] = {
        {0, "<year>/<month>/<day> <hour>:<minute>", "2010/10/15 14:30 UTC+02"},
        {1, "<year>/<month>/<day> <hour>:<minute>", "daily 14:30 UTC+02"},
        {2, "on <year>.<day>", "on Friday"},
        // "<hour>" without a "<minute>" behind it stays; the template still gets its time.
        {0, "call at <hour> sharp", "call at <hour> sharp"},
        {0, "<minute> then <hour>", "<minute> then <hour>"},
        {1, "<day> before <year>", "<day> before <year>"},
        // A time span around the date takes it in.
        {1, "<hour> <year> <day> <minute>", "14:30 UTC+02"},
        {0, "<session_id> <session_key> <session_password> <topic>", "123456789 123-456-789 secret Review"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ReservationData r = record();
        r.recurrence = c.recurrence;
        r.include_call_info = r.use_external_call_info = true;
        r.call_info = c.text;
        EXPECT_EQ(callInText(r, context()), c.filled);
        EXPECT_TRUE(lines(buildInvitation(r, context()))[3].endsWith(" at 14:30 UTC+02"));
    }
}

TEST(Invitation, TextFromTheRecordIsInsertedVerbatim)
{
    ReservationData r = record();
    // The topic and the password are themselves made of placeholders. Inserted values must not be
    // searched again, or a user's text could pull in other fields or cut lines at a marker.
    r.topic = "<session_login_url> <duration> <call_info> <pwd_line_end><hour>";
    r.pass = "<topic><session_id>";
    r.include_call_info = r.use_external_call_info = true;
    r.call_info = "pin <session_password> for <topic>";
    QString text = buildInvitation(r, context());
    QStringList all = lines(text);
    EXPECT_EQ(all[2], "Topic: " + r.topic);
    EXPECT_EQ(all[4], "Duration: 1 hour 30 min");
    EXPECT_EQ(all[11], "Session Password: " + r.pass);
    // Placeholders in the call-in text are filled one level deep: <session_password> turns into
    // the password, whose own <topic> then stays literal.
    EXPECT_EQ(all[14], "pin " + r.pass + " for " + r.topic);
    // One occurrence is the template's login line. A second would mean that the placeholder in the
    // topic had been filled.
    EXPECT_EQ(text.count("https://login.test"), 1);
}

TEST(Invitation, JoinLinkCarriesThePasswordEncodedOnce)
{
    // Each of these would change the link if left raw: & starts a new parameter, # cuts off the
    // rest, + may be read as a space, and % begins an escape. "ü&sid=0" would smuggle in a second
    // sid.
    const char* passwords[] = {"a&b", "x#y", "1+1", "two words", "100%", "ü&sid=0", ""};
    for (const char* pass : passwords) {
        SCOPED_TRACE(pass);
        ReservationData r = record();
        r.pass = QString::fromUtf8(pass);
        QString link = lineAfter(buildInvitation(r, context()), "To participate");
        QUrl url(link, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << link.toStdString();
        EXPECT_EQ(url.host(), "join.test");
        QUrlQuery query(url);
        EXPECT_EQ(query.queryItemValue("sp", QUrl::FullyDecoded), r.pass);
        EXPECT_EQ(query.queryItemValue("sid"), "123456789");
        // Two items also for the empty password: sp stays in the link with no value.
        EXPECT_EQ(query.queryItems().size(), 2);
    }
}

TEST(Invitation, AddressesComeFromTheSettingsAndTheAccount)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ConfigurationManager config(dir.path());
    // Nothing has been written to the new directory yet, so the defaults apply. The guide address
    // is derived from the product address and has no key of its own here.
    InvitationContext standard = InvitationContext::fromSettings(config);
    EXPECT_EQ(standard.joinAddress, InvitationContext::DEFAULT_JOIN_ADDRESS);
    EXPECT_EQ(standard.loginAddress, InvitationContext::DEFAULT_LOGIN_ADDRESS);
    EXPECT_EQ(standard.guideAddress, InvitationContext::DEFAULT_PRODUCT_ADDRESS + "/jump/quickguide");

    config.writeString(InvitationContext::JOIN_ADDRESS_KEY, "https://j.example");
    config.writeString(InvitationContext::LOGIN_ADDRESS_KEY, "https://l.example");
    config.writeString(InvitationContext::PRODUCT_ADDRESS_KEY, "https://p.example");
    InvitationContext set = InvitationContext::fromSettings(config);
    QString text = buildInvitation(record(), set);
    EXPECT_TRUE(text.contains("\r\nhttps://j.example/?sp=secret&sid=123456789\r\n"));
    EXPECT_TRUE(text.contains("Session Login: https://l.example\r\n"));
    EXPECT_TRUE(text.contains("\nhttps://p.example/jump/quickguide\r\n"));
    EXPECT_TRUE(text.contains("at https://p.example.\r\n"));

    // The login address written above is still in the settings, so this shows that the account's
    // address takes precedence over it.
    config.accountFeatures.setByName("allow_session_login_url_customization", "https://corp.example/login");
    text = buildInvitation(record(), InvitationContext::fromSettings(config));
    EXPECT_TRUE(text.contains("Session Login: https://corp.example/login\r\n"));
}

TEST(Invitation, MailLinkEncodesBodyAndSubjectWhole)
{
    ReservationData r = record();
    r.pass = "a&b c";
    QString body = buildInvitation(r, context());
    QString subject = invitationSubject(context());
    EXPECT_EQ(subject, "You have been invited to a Orvane session");
    QString link = invitationMailLink(body, subject);
    EXPECT_TRUE(link.startsWith("mailto:?body=You%20have%20been%20invited"));
    EXPECT_TRUE(link.endsWith("&subject=You%20have%20been%20invited%20to%20a%20Orvane%20session"));
    // Line ends travel as %0D%0A, and the template's own & as %26, so that it cannot end the body.
    EXPECT_TRUE(link.contains("Review%0D%0ADate%20%26%20Time"));
    // The password's "%26" inside the join link is encoded once more with the body.
    EXPECT_TRUE(link.contains("sp%3Da%2526b%2520c%26sid%3D123456789"));
    EXPECT_FALSE(link.contains(' '));
    EXPECT_FALSE(link.contains('\n'));
    // The one raw & is the separator between body and subject.
    EXPECT_EQ(link.count('&'), 1);
    QUrlQuery query(QUrl(link).query());
    // One decoding must give back the body exactly, with the join link inside it still encoded.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), body);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), subject);
}
