/*
 * Runs the text, session-id, colour and login-name helpers over small tables of inputs and
 * compares the results with literals, so a row records the exact rounding, escaping or clamping
 * that callers get. The password digest is checked differently: a Python process computes the
 * expected value, so a mistake in encoding or hashing cannot cancel itself out. The participant
 * colours are compared with Qt's own reading of their names. The tests share no state and need no
 * order.
 */
#include "config/SettingsKeys.h"
#include "config/TextHelpers.h"
#include "tests/base/TestTools.h"

#include <gtest/gtest.h>

#include <QDir>

#include <string>

namespace {

// Python builds the text from its code points and digests its UTF-8 bytes, so neither the
// encoding nor the digest is ours.
std::string pythonDigest(const QString& text)
{
    // Only decimal numbers enter the shell command, so quotes, blanks and non-ASCII characters
    // need no escaping: "pw" becomes " 112 119".
    std::string points;
    // toUcs4 joins surrogate pairs, so the four-byte character below arrives as the single number
    // 128273. Passed as two halves, it would make Python's UTF-8 encoding fail.
    for (char32_t point : text.toUcs4())
        points += " " + std::to_string((unsigned)point);
    return runCommand("/usr/bin/python3 -c 'import hashlib, sys; "
                      "print(hashlib.md5(\"\".join(map(chr, map(int, sys.argv[1:]))).encode(\"utf-8\"))"
                      ".hexdigest().upper(), end=\"\")'" +
                      points);
}

TEST(TextHelpers, passwordDigestIsTheUpperCaseMd5OfTheUtf8Bytes)
{
    // Together the samples hold UTF-8 sequences of one to four bytes, and outer blanks that must
    // count towards the digest.
    const QString passwords[] = {
        QStringLiteral("pw"),
        QString::fromUtf8("Pässwörd-€-\xF0\x9F\x94\x91"),
        QStringLiteral("  blanks kept  "),
        QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81"),
    };
    for (const QString& password : passwords) {
        const std::string expected = pythonDigest(password);
        // An MD5 digest has 16 bytes, so 32 hex digits. If Python fails, the test stops here
        // instead of blaming passwordDigest.
        ASSERT_EQ(32u, expected.size()) << expected;
        EXPECT_EQ(expected, passwordDigest(password).toStdString()) << password.toStdString();
    }
    EXPECT_EQ("", passwordDigest(QString()).toStdString()) << "not the digest of nothing";
    EXPECT_EQ("", passwordDigest(QStringLiteral("")).toStdString());
}

TEST(TextHelpers, formatByteSize)
{
    struct Case {
        uint64_t bytes;
        bool perSecond;
        const char* text;
    };
    // The unit changes above 1000, not at it, and further decimals are cut off, not rounded:
    // 1234567 gives 1.234 MB, not 1.235. GB is the largest unit, so its number may grow without
    // limit.
    const Case cases[] = {
        {0, false, "0.000 bytes"},
        {999, false, "999.000 bytes"},
        {1000, false, "1000.000 bytes"},
        {1001, false, "1.001 KB"},
        {1234567, false, "1.234 MB"},
        {1000000, false, "1000.000 KB"},
        {1500000, true, "1.500 MB/sec"},
        {1000000001, false, "1000.000 MB"},
        {2500000000ull, false, "2.500 GB"},
        {1234567890123ull, true, "1234.567 GB/sec"},
        // Above 2^31 and 2^32 bytes: a 32-bit "%d" would wrap here.
        {3000000000ull, false, "3.000 GB"},
        {5000000000ull, false, "5.000 GB"},
        {18446744073709551615ull, false, "18446744073.709 GB"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, formatByteSize(c.bytes, c.perSecond).c_str()) << c.bytes;
}

TEST(TextHelpers, sessionIdForms)
{
    struct Case {
        const char* in;
        const char* formatted;
        const char* stripped;
    };
    // Hyphens in the input are dropped before new ones go in after the third and sixth characters;
    // whatever follows stays in the last group, however long.
    const Case cases[] = {
        {"123456789", "123-456-789", "123456789"},
        {"123-456-789", "123-456-789", "123456789"},
        {"1-2-3456789", "123-456-789", "123456789"},
        {"1234567", "123-456-7", "1234567"},
        // Fewer than seven characters: a "-" only where a character follows, never blanks.
        {"123456", "123-456", "123456"},
        {"12345", "123-45", "12345"},
        {"123", "123", "123"},
        {"12", "12", "12"},
        {"", "", ""},
        {"1234567890", "123-456-7890", "1234567890"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QString(c.formatted), formatSessionId(c.in)) << c.in;
        EXPECT_EQ(QString(c.stripped), stripSessionId(c.in)) << c.in;
    }
}

TEST(TextHelpers, mailtoEscape)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The percent sign is itself escaped, so "%26" becomes "%2526" and decodes back to the text
    // "%26", not to "&". Double quotes turn into single ones.
    const Case cases[] = {
        {"a\r\nb", "a%0D%0Ab"},
        {"Tom & Jerry\t\"live\"", "Tom%20%26%20Jerry%09'live'"},
        // A topic that already looks escaped must not decode into a further header.
        {"Q3%26cc%3Dboss@example.org", "Q3%2526cc%253Dboss@example.org"},
        {"100%", "100%25"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString(c.out), mailtoEscape(c.in)) << c.in;
}

TEST(TextHelpers, percentEncode)
{
    EXPECT_EQ(QString("a-b.c_d~e%20%26%25%2F%3D"), percentEncode("a-b.c_d~e &%/="));
    EXPECT_EQ(QString("Gr%C3%BC%C3%9Fe"), percentEncode(QString::fromUtf8("Grüße")));
}

TEST(TextHelpers, lighterColors)
{
    struct Case {
        int r, g, b, d;
        int er, eg, eb;
    };
    const Case cases[] = {
        {250, 10, 128, 20, 255, 30, 148},
        {250, 10, 128, -20, 230, 0, 108},
        {0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The input alpha of 17 must not survive: the result is opaque. Channels are clamped, so
        // 250 + 20 gives 255 and 10 - 20 gives 0.
        QColor out = lighterColorUniform(QColor(c.r, c.g, c.b, 17), c.d);
        EXPECT_EQ(QColor(c.er, c.eg, c.eb, 255), out) << c.d;
        EXPECT_EQ(255, out.alpha());
    }
    // One delta per channel: 1 + 10 = 11, 2 - 5 is raised to 0, and 3 + 300 is cut to 255.
    EXPECT_EQ(QColor(11, 0, 255), lighterColor(QColor(1, 2, 3), 10, -5, 300));
}

TEST(TextHelpers, loginUserNameIsTheHomeDirectoryName)
{
    EXPECT_EQ(QDir(QDir::homePath()).dirName(), loginUserName());
    EXPECT_FALSE(loginUserName().contains('/'));
}

TEST(ParticipantColors, areTheTwentyOneNamedColoursInOrder)
{
    const char* const expected[] = {"blue",       "red",        "green",      "violet",     "orange",
                                    "brown",      "yellow",     "cyan",       "lightblue",  "tomato",
                                    "lightgreen", "orchid",     "lightyellow", "lightcyan", "darkblue",
                                    "darkred",    "darkgreen",  "darkviolet", "darkorange", "goldenrod",
                                    "darkcyan"};
    // Fatal, because the loop below would index past the end of a shorter NAMES.
    ASSERT_EQ(21, ParticipantColors::COUNT);
    for (int i = 0; i < 21; ++i) {
        EXPECT_STREQ(expected[i], ParticipantColors::NAMES[i]);
        QColor c = ParticipantColors::color(i);
        EXPECT_TRUE(c.isValid()) << expected[i];
        EXPECT_EQ(QColor(QLatin1String(expected[i])), c);
    }
    EXPECT_EQ(QColor(0, 0, 255), ParticipantColors::color(0));
    EXPECT_EQ(QColor(0, 139, 139), ParticipantColors::color(20));
    // Indexes past the last colour wrap round: 21 gives colour 0 again.
    EXPECT_EQ(ParticipantColors::color(0), ParticipantColors::color(21));
}

} // namespace
