/*
 * Pins down the exact results of String's conversions to and from numbers, hexadecimal, URL
 * escapes and Qt text. Bad or overlong input gives a fallback, a cut value or an empty text rather
 * than an error, and those results are fixed here just like the regular ones. Conversions to text
 * are mostly listed in tables for expectAll, which compares whole byte sequences by length and so
 * notices embedded zeros. Hexadecimal and URL conversions are also run there and back over the
 * whole range of byte values they can carry.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Copies by length: building the string from c_str() alone would stop at the first zero byte and
// hide what follows.
std::string bytes(const String& s)
{
    return std::string(s.c_str(), (size_t)s.length());
}

// actual is already computed when the table is built, so all conversions of a table run before its
// first comparison; what names the failing row.
struct TextCase {
    const char* what;
    String actual;
    std::string expected;
};

void expectAll(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases)
        EXPECT_EQ(bytes(c.actual), c.expected) << c.what;
}

ByteArray byteArray(const std::string& b)
{
    ByteArray out;
    out.append(b.data(), (int)b.size());
    return out;
}

// The data pointer may be null for an empty array, and std::string must not be built from a null
// pointer.
std::string bytesOf(const ByteArray& a)
{
    return std::string(a.data() ? a.data() : "", (size_t)a.size());
}

} // namespace

// Negative numbers are written as a minus sign and the magnitude in any radix, so -1 in radix 16
// is "-1" and not "ffffffff". The magnitude of INT64_MIN is 2^63, which does not fit an int64_t. A
// radix outside 2 to 36 falls back to decimal.
TEST(StringConvert, integersToText)
{
    // Groups are three digits counted from the right in any radix: 4096 is 2^12, so radix 2 gives
    // a 1 and four groups of zeros. Note that fromUInt64Grouped gives an empty text for 0 and for
    // -5, while fromInt64Grouped(0) gives "0".
    expectAll({
        {"fromInt(255, 16)", String::fromInt(255, 16), "ff"},
        {"fromInt(-255, 16)", String::fromInt(-255, 16), "-ff"},
        {"fromInt(0, 2)", String::fromInt(0, 2), "0"},
        {"fromInt(35, 36)", String::fromInt(35, 36), "z"},
        {"fromInt(INT_MIN)", String::fromInt(INT_MIN), "-2147483648"},
        {"fromInt64(INT64_MIN)", String::fromInt64(INT64_MIN), "-9223372036854775808"},
        {"fromInt64(INT64_MIN, 16)", String::fromInt64(INT64_MIN, 16), "-8000000000000000"},
        {"fromInt64(INT64_MAX, 36)", String::fromInt64(INT64_MAX, 36), "1y2p0ij32e8e7"},
        {"fromInt32(INT32_MIN)", String::fromInt32(INT32_MIN), "-2147483648"},
        {"fromInt32(-1, 16)", String::fromInt32(-1, 16), "-1"},
        {"fromUInt32(UINT32_MAX)", String::fromUInt32(UINT32_MAX), "4294967295"},
        {"fromUInt64(UINT64_MAX, 16)", String::fromUInt64(UINT64_MAX, 16), "ffffffffffffffff"},
        {"fromUInt64(UINT64_MAX, 2)", String::fromUInt64(UINT64_MAX, 2), std::string(64, '1')},
        {"fromInt(255, 1) falls back to decimal", String::fromInt(255, 1), "255"},
        {"fromInt(255, 37) falls back to decimal", String::fromInt(255, 37), "255"},
        {"fromIntGrouped(-123)", String::fromIntGrouped(-123), "-123"},
        {"fromIntGrouped(1234567)", String::fromIntGrouped(1234567), "1 234 567"},
        {"fromIntGrouped(-1234567)", String::fromIntGrouped(-1234567), "-1 234 567"},
        {"fromIntGrouped(4096, 2)", String::fromIntGrouped(4096, 2), "1 000 000 000 000"},
        {"fromInt64Grouped(123456)", String::fromInt64Grouped(123456), "123 456"},
        {"fromInt64Grouped(0)", String::fromInt64Grouped(0), "0"},
        {"fromInt64Grouped(INT64_MIN)", String::fromInt64Grouped(INT64_MIN), "-9 223 372 036 854 775 808"},
        {"fromUInt64Grouped(1000)", String::fromUInt64Grouped(1000), "1 000"},
        {"fromUInt64Grouped(999)", String::fromUInt64Grouped(999), "999"},
        {"fromUInt64Grouped(0)", String::fromUInt64Grouped(0), ""},
        {"fromUInt64Grouped(-5)", String::fromUInt64Grouped(-5), ""},
    });
}

TEST(StringConvert, textToIntegers)
{
    struct Case {
        std::string text;
        int64_t signedValue;
        uint64_t unsignedValue;
    };
    // Leading blanks, control characters and the bytes 0x80 and 0xff are skipped, and reading
    // stops at the first byte that is no digit. The unsigned reading takes no sign at all, so even
    // "+7" gives 0. Overflow wraps: 2^63 reads as INT64_MIN when signed, and 2^64 reads as 0 both
    // ways. Two literals are split in the middle so that the digits after the escape do not become
    // part of it.
    const Case cases[] = {
        {"  -42xyz", -42, 0},
        {"+7", 7, 0},
        {"-", 0, 0},
        {"x1", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {" 42", 42, 42},
        {"-42", -42, 0},
        {"\t\r\n 9", 9, 9},
        {"\x80\xff" "5", 5, 5},
        {"- 5", 0, 0},
        {"12\0" "34"s, 12, 12},
        {"9223372036854775807", INT64_MAX, 9223372036854775807ULL},
        {"9223372036854775808", INT64_MIN, 9223372036854775808ULL},
        {"18446744073709551616", 0, 0},
    };
    for (const Case& c : cases) {
        // Built with a length, so that the row with an embedded zero reaches the parser whole.
        String text(c.text.data(), (int)c.text.size());
        EXPECT_EQ(text.toInt64(), c.signedValue) << c.text;
        EXPECT_EQ(text.toUInt64(), c.unsignedValue) << c.text;
    }
    // The narrower types keep the low bits of the value: 4294967297 is 2^32 + 1 and leaves 1,
    // -2147483649 leaves 0x7FFFFFFF, and 65537 leaves 1 in 16 bits.
    EXPECT_EQ(String("4294967297").toInt(), 1);
    EXPECT_EQ(String("-2147483649").toInt32(), INT32_MAX);
    EXPECT_EQ(String("65537").toShort(), 1);
    EXPECT_EQ(String("4294967295").toUInt(), 4294967295u);
    EXPECT_EQ(String("-1").toUInt(), 0u);
}

TEST(StringConvert, booleans)
{
    EXPECT_EQ(bytes(String::fromBool(true)), "yes");
    EXPECT_EQ(bytes(String::fromBool(false)), "no");
    // Upper and lower case are alike, but the whole text has to match: a trailing space, as in
    // "yes ", already makes it false.
    for (const char* text : {"YES", "yes", "True", "1"})
        EXPECT_TRUE(String(text).toBool()) << text;
    for (const char* text : {"on", "0", "", "yes ", "2", "truE1"})
        EXPECT_FALSE(String(text).toBool()) << text;
    EXPECT_FALSE(String().toBool());
}

// The second argument is the number of decimals, cut to 18 for double and 9 for float. With -1 the
// trailing zeros go but the point stays, so 3.0 becomes "3.", while 0 gives "3.0". With -3 the
// fraction is dropped and ".0" written in its place: -2.5 becomes "-2.0".
TEST(StringConvert, fixedPointTextOfFloatingValues)
{
    // Decimals are cut off, not rounded. The double nearest to 2.05 lies slightly below it, so six
    // decimals give 2.049999; the one for 1.05 lies slightly above and gives 1.05. A value that is
    // cut to zero loses its minus sign. 1e19 is larger than INT64_MAX, so its whole part cannot
    // pass through an int64_t.
    expectAll({
        {"fromDouble(0.05, 2)", String::fromDouble(0.05, 2), "0.05"},
        {"fromDouble(3.0, -1)", String::fromDouble(3.0, -1), "3."},
        {"fromDouble(3.0, 0)", String::fromDouble(3.0, 0), "3.0"},
        {"fromDouble(-2.5, -3)", String::fromDouble(-2.5, -3), "-2.0"},
        {"fromDouble(-0.5, 1)", String::fromDouble(-0.5, 1), "-0.5"},
        {"fromDouble(2.5, -1)", String::fromDouble(2.5, -1), "2.5"},
        {"fromDouble(2.5, 2)", String::fromDouble(2.5, 2), "2.50"},
        {"fromDouble(-1.5, -1)", String::fromDouble(-1.5, -1), "-1.5"},
        {"fromDouble(2.05, 6)", String::fromDouble(2.05, 6), "2.049999"},
        {"fromDouble(1.05, 2)", String::fromDouble(1.05, 2), "1.05"},
        {"fromDouble(0.001, 5)", String::fromDouble(0.001, 5), "0.00100"},
        {"fromDouble(-0.0001, 2)", String::fromDouble(-0.0001, 2), "0.00"},
        {"fromDouble(-0.0, -1)", String::fromDouble(-0.0, -1), "0."},
        {"fromDouble(123456789012.25, 2)", String::fromDouble(123456789012.25, 2), "123456789012.25"},
        {"fromDouble(0.5, 30) stops at 18", String::fromDouble(0.5, 30), "0.500000000000000000"},
        {"fromDouble(1e19, 2)", String::fromDouble(1e19, 2), "10000000000000000000.00"},
        {"fromDouble(-1e19, -1)", String::fromDouble(-1e19, -1), "-10000000000000000000."},
        {"fromDouble(NAN)", String::fromDouble(NAN, 2), "nan"},
        {"fromDouble(INFINITY)", String::fromDouble(INFINITY, 2), "inf"},
        {"fromDouble(-INFINITY)", String::fromDouble(-INFINITY, 2), "-inf"},
        {"fromFloat(0.5f, -1)", String::fromFloat(0.5f, -1), "0.5"},
        {"fromFloat(0.1f, 20) stops at 9", String::fromFloat(0.1f, 20), "0.100000001"},
    });
    EXPECT_EQ(String("2.5").toDouble(), 2.5);
    // Leading blanks are skipped and reading ends at the x, which leaves -1e3. Text without a
    // number gives 0.0, the same as a real zero.
    EXPECT_EQ(String("  -1e3x").toDouble(), -1000.0);
    EXPECT_EQ(String("abc").toDouble(), 0.0);
    EXPECT_EQ(String().toDouble(), 0.0);
    EXPECT_EQ(String("0.1").toFloat(), 0.1f);
}

TEST(StringConvert, hexadecimalTexts)
{
    // The width follows from the type, two lower-case digits per byte with leading zeros, so 0x1F
    // as 16 bits is "001f".
    expectAll({
        {"hex8(0xAB)", String::hex8(0xAB), "ab"},
        {"hex8(0)", String::hex8(0), "00"},
        {"hex16(0x1F)", String::hex16(0x1F), "001f"},
        {"hex32(255)", String::hex32(255), "000000ff"},
        {"hexFromUInt32(0xDEADBEEF)", String::hexFromUInt32(0xDEADBEEF), "deadbeef"},
        {"hex64", String::hex64(0x0123456789ABCDEFULL), "0123456789abcdef"},
    });

    // The first two digits count, 10 * 16 + 11 = 171 here, and the rest is ignored. Too short a
    // text gives 0, which a caller cannot tell from a real zero. With bad digits the sum is cut to
    // a byte: "zz" is 67 * 16 + 67 = 1139, which leaves 115.
    EXPECT_EQ(String("aB").hexToByte(), 171);
    EXPECT_EQ(String("ff00").hexToByte(), 255);
    EXPECT_EQ(String("A").hexToByte(), 0);
    EXPECT_EQ(String().hexToByte(), 0);
    // Bad digits are not rejected: 'z' counts as 'z' - 55.
    EXPECT_EQ(String("zz").hexToByte(), (uint8_t)((122 - 55) * 16 + (122 - 55)));
    // The wider readers follow the same rule with 4, 8 and 16 digits: extra ones are ignored, and
    // one too few gives 0.
    EXPECT_EQ(String("0102").hexToUInt16(), 258);
    EXPECT_EQ(String("010").hexToUInt16(), 0);
    EXPECT_EQ(String("DEADbeef").hexToUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(String("deadbee").hexToUInt32(), 0u);
    EXPECT_EQ(String("0123456789abcdefXX").hexToUInt64(), 0x0123456789ABCDEFULL);
    EXPECT_EQ(String("0123456789abcde").hexToUInt64(), 0u);
}

TEST(StringConvert, hexadecimalBytes)
{
    // The old contents show that the result replaces the target and is not appended to it, even
    // when the input is empty.
    String text("previous");
    String::hexFromBytes(byteArray("\x0a\xff\x00\x80"s), text);
    EXPECT_EQ(bytes(text), "0aff0080");
    String::hexFromBytes(ByteArray(), text);
    EXPECT_EQ(bytes(text), "");

    ByteArray out = byteArray("stale");
    // The fifth digit has no partner and is dropped, leaving two bytes.
    String("0aff1").hexToBytes(out);
    EXPECT_EQ(bytesOf(out), "\x0a\xff"s);
    String().hexToBytes(out);
    EXPECT_EQ(out.size(), 0);

    // Every byte value goes there and back, including 0 and those from 0x80 up, which are negative
    // where char is signed. 256 bytes make 512 digits.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += (char)b;
    String hex;
    String::hexFromBytes(byteArray(all), hex);
    EXPECT_EQ(hex.length(), 512);
    ByteArray back;
    hex.hexToBytes(back);
    EXPECT_EQ(bytesOf(back), all);
}

TEST(StringConvert, urlEscapes)
{
    // In decoding a single + is a space and a pair is one plus, read from the left: "a+++b" gives
    // a plus and then a space. That is why urlEncode must write a plus as %2B and a space as %20.
    // A % at the very end stays as it is, but "%4" with its second digit absent becomes a zero
    // byte.
    expectAll({
        {"percentEncode(0x2F)", String::percentEncode(0x2F), "%2F"},
        {"percentEncode(0)", String::percentEncode(0), "%00"},
        {"percentEncode(0xAB)", String::percentEncode(0xAB), "%AB"},
        {"urlEncode(a b+c/d)", String::urlEncode("a b+c/d"), "a%20b%2Bc/d"},
        {"urlEncode(kept bytes)", String::urlEncode(DONT_URL_ENCODE), DONT_URL_ENCODE},
        {"urlEncode(letters)", String::urlEncode("azAZ09"), "azAZ09"},
        {"urlEncode(utf-8)", String::urlEncode("\xc3\xa9%"), "%C3%A9%25"},
        {"urlEncode(null)", String::urlEncode(nullptr), ""},
        {"urlDecode(a+b)", String::urlDecode("a+b"), "a b"},
        {"urlDecode(a++b)", String::urlDecode("a++b"), "a+b"},
        {"urlDecode(a+++b)", String::urlDecode("a+++b"), "a+ b"},
        {"urlDecode(%41%)", String::urlDecode("%41%"), "A%"},
        {"urlDecode(x+)", String::urlDecode("x+"), "x "},
        {"urlDecode(%4)", String::urlDecode("a%4"), "a\0"s},
        {"urlDecode(%2f%2F)", String::urlDecode("%2f%2F"), "//"},
        {"urlDecode(%00x)", String::urlDecode("%00x"), "\0x"s},
        {"urlDecode(empty)", String::urlDecode(""), ""},
        {"urlDecode(null)", String::urlDecode(nullptr), ""},
    });

    // Starts at 1 because urlEncode takes a C string, which a zero byte would end.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += (char)b;
    EXPECT_EQ(bytes(String::urlDecode(String::urlEncode(all.c_str()).c_str())), all);
}

TEST(StringConvert, hexUnicodeOfQtText)
{
    // Each UTF-16 unit becomes four upper-case digits. U+1F600 lies outside the first 65536
    // characters and needs a surrogate pair: 0xF600 remains after subtracting 0x10000, its upper
    // bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
    expectAll({
        {"toHexUnicode(Hz)", toHexUnicode(QStringLiteral("Hz")), "0048007A"},
        {"toHexUnicode(euro)", toHexUnicode(QString(QChar(0x20AC))), "20AC"},
        {"toHexUnicode(U+1F600)", toHexUnicode(QString::fromUcs4(U"\U0001F600")), "D83DDE00"},
        {"toHexUnicode(empty)", toHexUnicode(QString()), ""},
    });

    EXPECT_EQ(fromHexUnicode(String("0048007A")), QStringLiteral("Hz"));
    EXPECT_EQ(fromHexUnicode(String("0048007a")), QStringLiteral("Hz"));
    EXPECT_EQ(fromHexUnicode(String("0048006A")), QStringLiteral("Hj"));
    // Digits are taken in fours, so the two left over at the end are dropped.
    EXPECT_EQ(fromHexUnicode(String("004800")), QStringLiteral("H"));
    EXPECT_TRUE(fromHexUnicode(String()).isEmpty());

    // Mixes Latin letters, a character beyond one byte, a surrogate pair and a final zero, which
    // survives because a QString carries its own length.
    QString mixed = QStringLiteral("Grüße, \u20AC 5 ") + QString::fromUcs4(U"\U0001F600") + QChar(0);
    EXPECT_EQ(fromHexUnicode(toHexUnicode(mixed)), mixed);
}

TEST(StringConvert, cStringOfQtTextStopsAtTheFirstZero)
{
    EXPECT_EQ(bytes(toCString(QStringLiteral("proxy.example:8080"))), "proxy.example:8080");
    // The length 5 puts the zero and the letters after it into the QString, so the cut to "ab"
    // happens in toCString.
    EXPECT_EQ(bytes(toCString(QString::fromUtf16(u"ab\0cd", 5))), "ab");
    // A null QString gives a null data pointer and not an empty text, so callers have to expect
    // null.
    EXPECT_EQ(toCString(QString()).data(), nullptr);
}
