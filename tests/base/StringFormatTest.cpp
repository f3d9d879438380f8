/*
 * Pins down the text that String's own printf-style formatter produces, conversion by conversion.
 * Most tests build a table in which a row holds a format, the String already formatted from it and
 * the expected bytes; fmt runs while the table is built and expectAll compares afterwards. Several
 * expected texts differ from what the C library's printf would give, so its manual is no guide
 * here. The later tests leave the table and look at bounds, buffer reuse, arguments inside the
 * target String and the counts stored by %n.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// No format attribute here: the cases pass formats that the C library would reject.
void formatInto(String& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    s.format(format, args);
    va_end(args);
}

// Starts from a String without a buffer on each call, so no row depends on an earlier one. The
// values pass through C varargs: a char or short arrives as int, a float as double.
String fmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    String s;
    s.format(format, args);
    va_end(args);
    return s;
}

// Takes the length from the String instead of searching for a terminator, so a zero byte written
// by %c counts in the comparison.
std::string bytes(const String& s)
{
    return std::string(s.c_str(), (size_t)s.length());
}

// Each row spells its format twice: this copy only labels a failure, while the one given to fmt
// makes the text. Keep the two equal, or a failure names the wrong format.
struct Case {
    const char* format;
    String actual;
    std::string expected;
};

// EXPECT rather than ASSERT lets the later rows run after a failing one.
void expectAll(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(bytes(c.actual), c.expected) << "format \"" << c.format << "\"";
}

} // namespace

// Precision is the least number of digits, without the sign, and width counts everything. Unlike
// in C, the zero flag stays in force beside a precision: %06.3d of -7 becomes -007 and then
// -00007, six characters. Zero with precision 0 still prints 0, # adds no prefix, and h or hh do
// not narrow, so 300 stays 300.
TEST(StringFormat, integerConversions)
{
    // A negative '*' width pads nothing here, where C would align left; a negative '*' precision
    // acts as if none were given.
    expectAll({
        {"%d", fmt("%d", INT_MIN), "-2147483648"},
        {"%i", fmt("%i", 42), "42"},
        {"%u", fmt("%u", -1), "4294967295"},
        {"%x", fmt("%x", 255), "ff"},
        {"%X", fmt("%X", 255), "FF"},
        {"%o", fmt("%o", 8), "10"},
        {"%02d", fmt("%02d", 5), "05"},
        {"%04d", fmt("%04d", 2024), "2024"},
        {"%03d", fmt("%03d", 7), "007"},
        {"%04d", fmt("%04d", 12345), "12345"},
        {"%+03d", fmt("%+03d", 2), "+02"},
        {"%+03d", fmt("%+03d", -5), "-05"},
        {"%+03d", fmt("%+03d", 0), "+00"},
        {"%05d", fmt("%05d", -42), "-0042"},
        {"%-5d", fmt("%-5d", 42), "42   "},
        {"%-05d", fmt("%-05d", 42), "42   "},
        {"% d", fmt("% d", 42), " 42"},
        {"% +d", fmt("% +d", 42), "+42"},
        {"%.3d", fmt("%.3d", 7), "007"},
        {"%.3d", fmt("%.3d", -7), "-007"},
        {"%6.3d", fmt("%6.3d", 7), "   007"},
        {"%06.3d", fmt("%06.3d", -7), "-00007"},
        {"%.0d", fmt("%.0d", 0), "0"},
        {"%.d", fmt("%.d", 0), "0"},
        {"%02x", fmt("%02x", 0xab), "ab"},
        {"%08X", fmt("%08X", 0xbeef), "0000BEEF"},
        {"%#x", fmt("%#x", 255), "ff"},
        {"%'d", fmt("%'d", 1234567), "1234567"},
        {"%+u", fmt("%+u", 3), "3"},
        {"%*d", fmt("%*d", 4, 7), "   7"},
        {"%*d", fmt("%*d", -4, 7), "7"},
        {"%.*d", fmt("%.*d", 3, 7), "007"},
        {"%.*d", fmt("%.*d", -3, 7), "7"},
        {"%hhd", fmt("%hhd", 300), "300"},
        {"%hd", fmt("%hd", 70000), "70000"},
    });
}

// A trailing %d shows whether the conversion before it took exactly its own value. The large
// numbers need more than 32 bits: 1LL << 40 has an all-zero low half, so a 32-bit read would print
// 0. L means long long before d but long double before f, and %ls takes its pointer yet prints
// nothing.
TEST(StringFormat, modifiersTakeOneValueOfTheirCType)
{
    expectAll({
        {"%lld %d", fmt("%lld %d", 1LL << 40, 5), "1099511627776 5"},
        {"%llu", fmt("%llu", ~0ULL), "18446744073709551615"},
        {"%lld", fmt("%lld", LLONG_MIN), "-9223372036854775808"},
        {"%ld %d", fmt("%ld %d", 5000000000L, 6), "5000000000 6"},
        {"%lx", fmt("%lx", 0x123456789aUL), "123456789a"},
        {"%zu %d", fmt("%zu %d", (size_t)5000000000ULL, 6), "5000000000 6"},
        {"%zd", fmt("%zd", (size_t)7), "7"},
        {"%Zu", fmt("%Zu", (size_t)7), "7"},
        {"%jd", fmt("%jd", (intmax_t)-3), "-3"},
        {"%td", fmt("%td", (ptrdiff_t)-3), "-3"},
        {"%Ld %d", fmt("%Ld %d", 1LL << 40, 5), "1099511627776 5"},
        {"%Lf %d", fmt("%Lf %d", 2.5L, 5), "2.5 5"},
        {"%ls|%d", fmt("%ls|%d", u"hi", 3), "|3"},
    });
}

// The zero flag pads text and characters with blanks, but pointers with zeros. Null text counts as
// empty and is still padded to the width. %c keeps only the low byte, so 0x141 becomes 0x41, which
// is A.
TEST(StringFormat, textPointerAndCharConversions)
{
    expectAll({
        {"%s", fmt("%s", "abc"), "abc"},
        {"%5s", fmt("%5s", "ab"), "   ab"},
        {"%-5s|", fmt("%-5s|", "ab"), "ab   |"},
        {"%05s", fmt("%05s", "ab"), "   ab"},
        {"%.1s", fmt("%.1s", "ab"), "a"},
        {"%.0s|", fmt("%.0s|", "ab"), "|"},
        {"%s", fmt("%s", (const char*)nullptr), ""},
        {"%3s|", fmt("%3s|", (const char*)nullptr), "   |"},
        {"%c", fmt("%c", 65), "A"},
        {"%3c", fmt("%3c", 65), "  A"},
        {"%-3c|", fmt("%-3c|", 65), "A  |"},
        {"%03c", fmt("%03c", 65), "  A"},
        {"a%cb", fmt("a%cb", 0), "a\0b"s},
        {"%c", fmt("%c", 0x141), "A"},
        {"%p", fmt("%p", (void*)0x1f), "1f"},
        {"%p", fmt("%p", (void*)nullptr), "0"},
        {"%06p", fmt("%06p", (void*)0x1f), "00001f"},
    });
}

TEST(StringFormat, floatingConversionsAreFixedPoint)
{
    expectAll({
        {"%f", fmt("%f", 2.5), "2.5"},
        {"%.2f", fmt("%.2f", 1.05), "1.05"},
        {"%e", fmt("%e", 2.5), "2.5"},
        {"%E", fmt("%E", 2.5), "2.5"},
        {"%g", fmt("%g", 1e10), "10000000000."},
        {"%a", fmt("%a", 0.25), "0.25"},
        {"%f", fmt("%f", -1.5), "-1.5"},
        {"%f", fmt("%f", 3.0), "3."},
        {"%.0f", fmt("%.0f", 3.7), "3.0"},
        {"%+f", fmt("%+f", 2.5), "+2.5"},
        {"% f", fmt("% f", 2.5), " 2.5"},
        {"%08.2f", fmt("%08.2f", -1.5), "-0001.50"},
        {"%-8.2f|", fmt("%-8.2f|", 1.5), "1.50    |"},
        {"%.2f", fmt("%.2f", -0.001), "0.00"},
        {"%f %d", fmt("%f %d", 1.5, 9), "1.5 9"},
    });
}

// Several conversions in one format must take their values in order, with plain text between them.
// In %+03d the sign counts towards the width of 3, hence +00.
TEST(StringFormat, theSystemsOwnFormats)
{
    expectAll({
        {"%04d%02d%02d%02d%02d%02d", fmt("%04d%02d%02d%02d%02d%02d", 2024, 1, 2, 3, 4, 5), "20240102030405"},
        {"%02d.%02d.%04d %02d:%02d", fmt("%02d.%02d.%04d %02d:%02d", 9, 3, 2024, 7, 5), "09.03.2024 07:05"},
        {"%d.%03d %s", fmt("%d.%03d %s", 12, 5, "s"), "12.005 s"},
        {"%s GMT%+03d", fmt("%s GMT%+03d", "Mon", 0), "Mon GMT+00"},
        {"GMT%c%02d:%02d", fmt("GMT%c%02d:%02d", '-', 5, 0), "GMT-05:00"},
        {"%s_%02d%02d%02d%s", fmt("%s_%02d%02d%02d%s", "rec", 1, 2, 3, ".vq4"), "rec_010203.vq4"},
        {"CONNECT %s:%d HTTP/1.0\r\n", fmt("CONNECT %s:%d HTTP/1.0\r\n", "example.org", 443),
         "CONNECT example.org:443 HTTP/1.0\r\n"},
    });
}

// Everything from the percent sign up to the unknown letter, or to the end of the format, is
// copied as written. In %qd the q ends the attempt, so the d is plain text. A '*' is copied as a
// star, not as the value it took.
TEST(StringFormat, copiesMalformedConversionsAsText)
{
    expectAll({
        {"100%%", fmt("100%%"), "100%"},
        {"100%", fmt("100%"), "100%"},
        {"a%5", fmt("a%5"), "a%5"},
        {"a%-", fmt("a%-"), "a%-"},
        {"a%5.", fmt("a%5."), "a%5."},
        {"a%.3", fmt("a%.3"), "a%.3"},
        {"a%ll", fmt("a%ll"), "a%ll"},
        {"%y", fmt("%y"), "%y"},
        {"%5.2y", fmt("%5.2y"), "%5.2y"},
        {"%qd", fmt("%qd"), "%qd"},
        // An unknown letter takes no value: the next conversion reads the first one.
        {"%y %d", fmt("%y %d", 7), "%y 7"},
        // A '*' before an unknown letter has taken its value.
        {"%*y %d", fmt("%*y %d", 3, 7), "%*y 7"},
        {"%*", fmt("%*", 3), "%*"},
    });
}

TEST(StringFormat, hugeWidthsAndPrecisionsAreBounded)
{
    // The width is cut to 65536, which holds the blanks and the 1; the bar and the 2 come on top.
    String wide = fmt("%2147483647d|%d", 1, 2);
    EXPECT_EQ(wide.length(), 65536 + 2);
    EXPECT_TRUE(wide.endsWith("1|2"));
    EXPECT_EQ(wide[0], ' ');

    // Precision has the same bound of 65536 digits, and the minus sign adds one character.
    String digits = fmt("%.999999999d", -7);
    EXPECT_EQ(digits.length(), 65537);
    EXPECT_TRUE(digits.startsWith("-000"));
    EXPECT_TRUE(digits.endsWith("07"));

    // This width does not fit even in 64 bits, so it must stop at the bound while its digits are
    // read instead of wrapping to some small number.
    EXPECT_EQ(fmt("%99999999999999999999d", 1).length(), 65536);
    EXPECT_EQ(fmt("%*d", INT_MAX, 1).length(), 65536);
    EXPECT_EQ(fmt("%.*x", INT_MAX, 1).length(), 65536);
    EXPECT_EQ(bytes(fmt("%.999999999s", "abc")), "abc");
    // Decimals stop at 18, the most that 64 bits of decimals hold.
    EXPECT_EQ(bytes(fmt("%.999999999f", 0.5)), "0.500000000000000000");
}

// The array has no terminator. Measuring the text before applying the precision would read past
// its end, which a memory checker reports even if the result happens to match.
TEST(StringFormat, readsNoMoreThanThePrecisionOfAnUnterminatedText)
{
    std::unique_ptr<char[]> text(new char[3]{'a', 'b', 'c'});
    EXPECT_EQ(bytes(fmt("%.3s|", text.get())), "abc|");
    EXPECT_EQ(bytes(fmt("%.2s|", text.get())), "ab|");
}

TEST(StringFormat, nullOrEmptyFormatEmptiesAndKeepsTheBuffer)
{
    // The cast gives both list elements the type const char*; with a bare nullptr the list would
    // have no single type and not compile.
    for (const char* format : {(const char*)nullptr, ""}) {
        String s("hello");
        const char* buffer = s.data();
        formatInto(s, format);
        EXPECT_EQ(s.length(), 0);
        EXPECT_EQ(s.data(), buffer);
        EXPECT_EQ(s.capacity(), 5);
    }
}

// The first String already has room for 13 characters, the length of its old text, and formatting
// keeps that buffer.
TEST(StringFormat, replacesTextAndGrowsByTheAppendingRule)
{
    String s("previous text");
    s.sprintf("%d", 7);
    EXPECT_EQ(bytes(s), "7");
    EXPECT_EQ(s.capacity(), 13);

    // No capacity: the format's length is reserved, then appending doubles the need.
    String fresh;
    // The format has two characters, so two are reserved, and the single digit fits.
    fresh.sprintf("%d", 7);
    EXPECT_EQ(fresh.capacity(), 2);
    String grown;
    // Four characters are reserved for the format. The text needs six, so the growing append
    // allocates twice that, 12.
    grown.sprintf("ab%s", "cdef");
    EXPECT_EQ(bytes(grown), "abcdef");
    EXPECT_EQ(grown.capacity(), 12);
}

// The result needs 15 characters and the buffer holds 3, so the old text must stay readable until
// the last argument is copied, although the String is being both replaced and grown.
TEST(StringFormat, argumentsMayPointIntoTheStringItself)
{
    String s("abc");
    s.sprintf("%s-%s-%s-%s", s.data(), s.data(), s.data(), s.data());
    EXPECT_EQ(bytes(s), "abc-abc-abc-abc");
}

TEST(StringFormat, storesTheCountThroughN)
{
    int count = -1;
    EXPECT_EQ(bytes(fmt("ab%nc", &count)), "abc");
    EXPECT_EQ(count, 2);

    // Starting at -1 exposes a store that is too narrow: writing only the low 32 bits of wide
    // would leave its upper half set, and it would not equal 3.
    signed char small = -1;
    short half = -1;
    long long wide = -1;
    long platformLong = -1;
    size_t size = 0;
    // Each %n stores the number of characters produced so far into the type its modifier names,
    // and adds no text itself.
    EXPECT_EQ(bytes(fmt("x%hhny%hnz%llnw%lnv%zn", &small, &half, &wide, &platformLong, &size)), "xyzwv");
    EXPECT_EQ(small, 1);
    EXPECT_EQ(half, 2);
    EXPECT_EQ(wide, 3);
    EXPECT_EQ(platformLong, 4);
    EXPECT_EQ(size, 5u);

    // A null target is skipped and the text goes on.
    EXPECT_EQ(bytes(fmt("a%nb", (int*)nullptr)), "ab");
}
