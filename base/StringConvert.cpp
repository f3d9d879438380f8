/*
 * Turns numbers, booleans, hexadecimal digits and URL escapes into String text and back. Integer
 * output runs through integerText, which has writeDigits fill a stack buffer from its end; integer
 * input runs through parseInteger, whose 64-bit result the narrower readers cut down with casts.
 * Hexadecimal input is taken two digits at a time by hexPair, which URL decoding uses as well.
 * Floating output is put together from two integers, the whole part and the scaled fraction. The
 * only shared state is constant tables.
 */
#include "String.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// '%' is not in the list, so urlEncode turns a literal percent sign into "%25" and it cannot be
// taken for the start of an escape.
const char DONT_URL_ENCODE[] = "-._~:/?#[]@!$&'()*,;=";

namespace {

const char LOWER_DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char UPPER_HEX[] = "0123456789ABCDEF";

// Radixes no caller passes fall back to decimal rather than dividing by zero or one.
int checkedRadix(int radix)
{
    return radix >= 2 && radix <= 36 ? radix : 10;
}

// Writes the digits of value backwards, ending at end; returns the first byte written.
// With grouping, a blank goes in front of every third digit when more digits follow.
char* writeDigits(char* end, uint64_t value, int radix, bool grouped)
{
    char* p = end;
    int count = 0;
    // The body runs before the test, so 0 still yields one digit. Grouped, 1234567 gets a blank
    // after 7, 6, 5 and another after 4, 3, 2 are written, which reads "1 234 567".
    do {
        if (grouped && count > 0 && count % 3 == 0)
            *--p = ' ';
        *--p = LOWER_DIGITS[value % (unsigned)radix];
        value /= (unsigned)radix;
        ++count;
    } while (value != 0);
    return p;
}

// 64 binary digits, 21 group blanks, a sign and spare.
const int DIGIT_BUFFER = 96;

String integerText(bool negative, uint64_t magnitude, int radix, bool grouped)
{
    char buffer[DIGIT_BUFFER];
    char* end = buffer + sizeof buffer;
    char* p = writeDigits(end, magnitude, checkedRadix(radix), grouped);
    if (negative)
        *--p = '-';
    // The digits end at the end of the buffer without a NUL, so the length has to be passed along.
    return String(p, (int)(end - p));
}

uint64_t magnitudeOf(int64_t value)
{
    // Negating in unsigned arithmetic keeps the most negative value whole.
    return value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
}

int hexValue(char c)
{
    if (c >= 'a' && c <= 'f')
        c = (char)(c - ('a' - 'A'));
    // 55 is 'A' - 10 and 48 is '0': 'B' (66) gives 11 and '7' (55) gives 7. The result is a digit
    // value only when c is a hexadecimal digit.
    return (signed char)c >= 'A' ? c - 55 : c - 48;
}

uint8_t hexPair(const char* p)
{
    return (uint8_t)(hexValue(p[0]) * 16 + hexValue(p[1]));
}

// Reads the first 2 * bytes digits, most significant first, and ignores what follows them. Shorter
// text gives 0 rather than a partial value. With bytes = 2, "12ab" becomes 0x12 and then 0x12ab.
uint64_t hexBytes(const String& text, int bytes)
{
    if (text.length() < 2 * bytes)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | hexPair(text.data() + 2 * i);
    return value;
}

// Fixed width with leading zeros: 0x1f with bytes = 2 gives "001f". The buffer holds 16 digits, so
// bytes must not exceed 8.
String hexText(uint64_t value, int bytes)
{
    char buffer[16];
    for (int i = 2 * bytes - 1; i >= 0; --i) {
        buffer[i] = LOWER_DIGITS[value & 15];
        value >>= 4;
    }
    return String(buffer, 2 * bytes);
}

// Shared parse of the integer readers: leading bytes up to 0x20 as signed bytes are skipped,
// then an optional sign when allowed, then at least one digit. Overflow wraps.
int64_t parseInteger(const String& text, bool allowSign)
{
    const char* p = text.data();
    int n = text.length();
    int i = 0;
    // Bytes from 0x80 up are negative as signed bytes, so they are skipped too. Testing i < n
    // first keeps a null p from being read when the text is empty.
    while (i < n && (signed char)p[i] <= 0x20)
        ++i;
    bool negative = false;
    if (allowSign && i < n && (p[i] == '-' || p[i] == '+')) {
        negative = p[i] == '-';
        ++i;
    }
    if (i >= n || p[i] < '0' || p[i] > '9')
        return 0;
    // Accumulating unsigned makes overflow wrap modulo 2^64 instead of being undefined, and lets
    // "-9223372036854775808" come out exact.
    uint64_t value = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        value = value * 10 + (uint64_t)(p[i] - '0');
    return (int64_t)(negative ? 0 - value : value);
}

} // namespace

String String::fromBool(bool value)
{
    return String(value ? "yes" : "no");
}

bool String::toBool() const
{
    // toLower edits in place, so a copy is lowered and this String stays as it is. Text other than
    // the three accepted words counts as false.
    String lowered(*this);
    lowered.toLower();
    return lowered == "yes" || lowered == "true" || lowered == "1";
}

String String::fromInt64(int64_t value, int radix)
{
    return integerText(value < 0, magnitudeOf(value), radix, false);
}

String String::fromInt(int value, int radix)
{
    return fromInt64(value, radix);
}

String String::fromInt32(int32_t value, int radix)
{
    // Same negation as in magnitudeOf, done in 32 bits: -2147483648 gives the magnitude
    // 2147483648.
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    return integerText(value < 0, magnitude, radix, false);
}

String String::fromUInt32(uint32_t value, int radix)
{
    return integerText(false, value, radix, false);
}

String String::fromUInt64(uint64_t value, int radix)
{
    return integerText(false, value, radix, false);
}

String String::fromInt64Grouped(int64_t value, int radix)
{
    return integerText(value < 0, magnitudeOf(value), radix, true);
}

String String::fromIntGrouped(int value, int radix)
{
    return fromInt64Grouped(value, radix);
}

// The parameter is signed: zero and negative values give an empty String, not "0".
String String::fromUInt64Grouped(int64_t value)
{
    if (value <= 0)
        return String();
    return integerText(false, (uint64_t)value, 10, true);
}

int64_t String::toInt64() const
{
    return parseInteger(*this, true);
}

int String::toInt() const
{
    // Keeps the low 32 bits of the parsed value, so "4294967297" reads as 1.
    return (int)(uint32_t)(uint64_t)parseInteger(*this, true);
}

int32_t String::toInt32() const
{
    return (int32_t)(uint32_t)(uint64_t)parseInteger(*this, true);
}

short String::toShort() const
{
    return (short)(uint16_t)(uint64_t)parseInteger(*this, true);
}

uint64_t String::toUInt64() const
{
    // No sign is accepted here, so "-5" and "+5" both read as 0.
    return (uint64_t)parseInteger(*this, false);
}

unsigned String::toUInt() const
{
    return (unsigned)(uint64_t)parseInteger(*this, false);
}

// Decimals are cut off, not rounded: 2.75 with one decimal gives "2.7". With decimals at -1, up to
// six are written and trailing zeros dropped, but the point stays, so 3.0 gives "3.".
String String::fromDouble(double value, int decimals)
{
    if (std::isnan(value))
        return String("nan");
    if (std::isinf(value))
        return String(value < 0 ? "-inf" : "inf");
    bool trimZeros = decimals == -1;
    if (trimZeros)
        decimals = 6;
    // 10^18 times a fraction still fits the 64-bit decimals.
    if (decimals > 18)
        decimals = 18;

    long double magnitude = std::fabs((long double)value);
    String integerPart;
    int64_t fraction = 0;
    // From 2^63 on, the cast to int64_t below would overflow. The largest double has 309 digits,
    // which the 400 bytes hold.
    if (magnitude >= 9223372036854775808.0L) {
        // Beyond 64 bits a double has no fraction left; print its exact integer.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0Lf", magnitude);
        integerPart = buffer;
    } else {
        int64_t whole = (int64_t)magnitude;
        integerPart = fromInt64(whole);
        long double multiplier = 1;
        for (int i = 0; i < decimals; ++i)
            multiplier *= 10;
        fraction = (int64_t)((magnitude - (long double)whole) * multiplier);
    }

    String decimalPart = fromInt64(fraction);
    // The fraction lost its leading zeros when it became an integer: 2.0625 with four decimals
    // leaves 625, which has to be padded to "0625".
    if (decimalPart.length() < decimals)
        decimalPart = decimalPart.padLeft(decimals, '0', false);

    String text;
    // A value whose written digits are all zero gets no minus sign: -0.001 with two decimals gives
    // "0.00".
    bool allZeros = fraction == 0 && integerPart == "0";
    if (value < 0 && !allZeros)
        text.append('-');
    text.append(integerPart);
    text.append('.');
    text.append(decimalPart);
    if (trimZeros) {
        int length = text.length();
        // Needs no lower bound, because the point appended above stops it at the latest.
        while (text[length - 1] == '0')
            --length;
        text.setLength(length);
    }
    return text;
}

String String::fromFloat(float value, int decimals)
{
    // Caps the decimals at nine; -1 passes through and keeps its meaning in fromDouble.
    return fromDouble(value, decimals > 9 ? 9 : decimals);
}

double String::toDouble() const
{
    // An empty String may have no buffer, and strtod must not be given null. strtod ignores text
    // after the number and takes its decimal point from the C locale.
    if (m_length == 0)
        return 0;
    return std::strtod(m_data, nullptr);
}

float String::toFloat() const
{
    return (float)toDouble();
}

String String::hex8(uint8_t value)
{
    return hexText(value, 1);
}

String String::hex16(uint16_t value)
{
    return hexText(value, 2);
}

String String::hex32(uint32_t value)
{
    return hexText(value, 4);
}

String String::hex64(uint64_t value)
{
    return hexText(value, 8);
}

uint8_t String::hexToByte() const
{
    return (uint8_t)hexBytes(*this, 1);
}

uint16_t String::hexToUInt16() const
{
    return (uint16_t)hexBytes(*this, 2);
}

uint32_t String::hexToUInt32() const
{
    return (uint32_t)hexBytes(*this, 4);
}

uint64_t String::hexToUInt64() const
{
    return hexBytes(*this, 8);
}

void String::hexFromBytes(const ByteArray& bytes, String& out)
{
    int n = bytes.size();
    out.clear();
    if (n == 0)
        return;
    // The length is set first so that the digits can be written straight into the buffer, two for
    // each byte.
    out.setLength(2 * n);
    for (int i = 0; i < n; ++i) {
        uint8_t b = (uint8_t)bytes[i];
        out.m_data[2 * i] = LOWER_DIGITS[b >> 4];
        out.m_data[2 * i + 1] = LOWER_DIGITS[b & 15];
    }
}

void String::hexToBytes(ByteArray& out) const
{
    // An odd last digit is dropped: "abc" gives the single byte 0xab.
    int n = m_length / 2;
    out.setSize(n);
    for (int i = 0; i < n; ++i)
        out[i] = (char)hexPair(m_data + 2 * i);
}

String String::percentEncode(uint8_t byte)
{
    char text[3] = {'%', UPPER_HEX[byte >> 4], UPPER_HEX[byte & 15]};
    return String(text, 3);
}

String String::urlEncode(const char* text)
{
    String out;
    if (!text || !*text)
        return out;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        // The loop ends at the NUL, so c is never 0 here and strchr cannot match the terminator of
        // the list.
        bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    std::strchr(DONT_URL_ENCODE, c);
        if (keep) {
            out.append(c);
        } else {
            // The cast matters where char is signed: a byte from 0x80 up would otherwise give a
            // negative table index.
            char escape[3] = {'%', UPPER_HEX[(uint8_t)c >> 4], UPPER_HEX[(uint8_t)c & 15]};
            out.append(escape, 3);
        }
    }
    return out;
}

String String::urlDecode(const char* text)
{
    String out;
    if (!text || !*text)
        return out;
    for (const char* p = text; *p; ++p) {
        if (*p == '%') {
            if (!p[1]) {
                out.append('%');
            } else if (!p[2]) {
                // A single digit left: it reads as a zero byte, as a too-short text does.
                out.append('\0');
                ++p;
            } else {
                // The two tests above make sure both digits exist, so hexPair does not read past
                // the terminator. Together with the loop's own step, p moves over three bytes.
                out.append((char)hexPair(p + 1));
                p += 2;
            }
        } else if (*p == '+') {
            // A doubled plus stands for one plus sign and a single one for a blank: "a+b++c"
            // decodes to "a b+c".
            if (p[1] == '+') {
                out.append('+');
                ++p;
            } else {
                out.append(' ');
            }
        } else {
            out.append(*p);
        }
    }
    return out;
}
