/*
 * Formats printf-style text into a String by the system's own rules. format walks the format
 * string once: plain runs are copied, while a conversion is parsed into a Conversion, its argument
 * fetched with the C type its modifier calls for, and the field laid out by buildField in a
 * scratch String that is then appended. The digits come from String's own number conversions. The
 * result grows in a separate String and replaces the old text only at the end. sprintf just wraps
 * format with a va_list of its own.
 */
#include "String.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Widths and minimum digit counts above this are taken as this, so that a format such as
// "%2147483647d" costs 64 KB instead of an allocation of gigabytes.
const int MAX_FIELD = 65536;

// BIG_L reads like LL for integers and selects long double for floating values. Both 'z' and 'Z'
// map to Z.
enum Modifier { NONE, HH, H, L, LL, BIG_L, J, Z, T };

// A width or precision of -1 means not given, which differs from 0: "%.0s" prints nothing of the
// text, "%s" all of it.
struct Conversion {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool zero = false;
    int width = -1;
    int precision = -1;
    Modifier modifier = NONE;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal digits, saturating instead of overflowing.
int readNumber(const char*& p)
{
    // A value below INT_MAX times ten always fits in 64 bits. Once the limit is passed, further
    // digits are still consumed, so p ends up behind the whole number.
    long long value = 0;
    for (; isDigit(*p); ++p) {
        if (value < INT_MAX)
            value = value * 10 + (*p - '0');
    }
    return value > INT_MAX ? INT_MAX : (int)value;
}

// Only the upper end is limited; -1 for not given passes through.
int clampField(int value)
{
    return value > MAX_FIELD ? MAX_FIELD : value;
}

void appendRepeated(String& out, char c, int count)
{
    char chunk[64];
    std::memset(chunk, c, sizeof chunk);
    while (count > 0) {
        int n = count < (int)sizeof chunk ? count : (int)sizeof chunk;
        out.append(chunk, n);
        count -= n;
    }
}

// Sign (0 for none), then leading zeros up to the minimum digit count, then the digits,
// padded to the width: zeros go after the sign when zero padding applies.
void buildField(String& piece, const Conversion& c, char sign, const char* digits, int digitCount,
                int minDigits, bool zeroPadding)
{
    // "%+06d" with 42 has a sign, two digits and no precision zeros, so textLength is 3 and pad is
    // 3, giving "+00042". A minDigits of -1 or 0 adds no zeros.
    int precisionZeros = minDigits > digitCount ? minDigits - digitCount : 0;
    int textLength = (sign ? 1 : 0) + precisionZeros + digitCount;
    int pad = c.width > textLength ? c.width - textLength : 0;
    piece.clear();
    // At most one of the three padding steps runs. Left alignment wins over the zero flag, and
    // fields built without zeroPadding, such as text, get blanks.
    if (!c.left && !(zeroPadding && c.zero))
        appendRepeated(piece, ' ', pad);
    if (sign)
        piece.append(sign);
    // A precision does not switch zero padding off: "%06.3d" with 5 gives "000005", three zeros
    // from the width and two from the precision.
    if (!c.left && zeroPadding && c.zero)
        appendRepeated(piece, '0', pad);
    appendRepeated(piece, '0', precisionZeros);
    piece.append(digits, digitCount);
    if (c.left)
        appendRepeated(piece, ' ', pad);
}

char plusSign(const Conversion& c)
{
    // Plus wins over blank when both flags are given.
    return c.plus ? '+' : c.blank ? ' ' : 0;
}

void signedField(String& piece, const Conversion& c, int64_t value)
{
    uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    String digits = String::fromUInt64(magnitude);
    buildField(piece, c, value < 0 ? '-' : plusSign(c), digits.data(), digits.length(), clampField(c.precision),
               true);
}

void storeCount(void* target, Modifier modifier, int count)
{
    if (!target)
        return;
    // The width of the store has to match the type the modifier names, since the target is an
    // untyped pointer.
    switch (modifier) {
    case HH: *static_cast<signed char*>(target) = (signed char)count; break;
    case H: *static_cast<short*>(target) = (short)count; break;
    case L: *static_cast<long*>(target) = count; break;
    case LL:
    case BIG_L:
    case J: *static_cast<long long*>(target) = count; break;
    case Z: *static_cast<size_t*>(target) = (size_t)count; break;
    case T: *static_cast<ptrdiff_t*>(target) = count; break;
    default: *static_cast<int*>(target) = count; break;
    }
}

} // namespace

String& String::format(const char* fmt, va_list args)
{
    if (!fmt || !*fmt) {
        clear();
        return *this;
    }
    // Built aside so that an argument pointing into this String's own text stays readable.
    String out;
    // Asks for as much room as the present buffer has, because out's buffer replaces it at the
    // end.
    out.reserve(m_capacity > 0 ? m_capacity : (int)std::strlen(fmt));
    String piece;
    va_list ap;
    // Arguments are taken from a copy, so the caller's va_list is not advanced and remains the
    // caller's to end.
    va_copy(ap, args);

    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            const char* run = p;
            while (*p && *p != '%')
                ++p;
            out.append(run, (int)(p - run));
            continue;
        }
        const char* start = p++;
        // "%%" gives one percent sign, and so does a lone '%' at the end of the format.
        if (*p == 0 || *p == '%') {
            out.append('%');
            if (*p)
                ++p;
            continue;
        }

        Conversion c;
        // Flags may come in any order and repeat. '#' and the apostrophe are accepted without
        // effect, so "%#x" gets no prefix. A leading 0 is taken here as a flag, which is why a
        // width starts at 1 to 9.
        for (;; ++p) {
            if (*p == '-')
                c.left = true;
            else if (*p == '+')
                c.plus = true;
            else if (*p == ' ')
                c.blank = true;
            else if (*p == '0')
                c.zero = true;
            else if (*p != '#' && *p != '\'')
                break;
        }
        if (*p == '*') {
            // A negative width argument counts as no width and does not turn on left alignment.
            int width = va_arg(ap, int);
            c.width = width < 0 ? -1 : width;
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            c.width = readNumber(p);
        }
        c.width = clampField(c.width);
        if (*p == '.') {
            ++p;
            // A point followed by neither a star nor a digit leaves the precision at -1, as if it
            // were not given.
            if (*p == '*') {
                int precision = va_arg(ap, int);
                c.precision = precision < 0 ? -1 : precision;
                ++p;
            } else if (isDigit(*p)) {
                c.precision = readNumber(p);
            }
        }
        if (*p == 'h') {
            c.modifier = p[1] == 'h' ? HH : H;
            p += c.modifier == HH ? 2 : 1;
        } else if (*p == 'l') {
            c.modifier = p[1] == 'l' ? LL : L;
            p += c.modifier == LL ? 2 : 1;
        } else if (*p == 'L' || *p == 'j' || *p == 'z' || *p == 'Z' || *p == 't') {
            c.modifier = *p == 'L' ? BIG_L : *p == 'j' ? J : *p == 't' ? T : Z;
            ++p;
        }
        // The format ended inside a conversion: it is kept as text from its '%' on, so "5%l" stays
        // "5%l".
        if (*p == 0) {
            out.append(start);
            break;
        }

        // l, j, z and t take their C types, 64 bits wide on this platform.
        switch (*p) {
        case 'd':
        case 'i':
            if (c.modifier == Z) {
                String digits = String::fromUInt64(va_arg(ap, size_t));
                buildField(piece, c, plusSign(c), digits.data(), digits.length(), clampField(c.precision), true);
            } else {
                int64_t value;
                // The type read must be the type passed, or the arguments after it would be
                // misread. char and short arrive promoted to int, so HH and H take the default
                // branch.
                switch (c.modifier) {
                case L: value = va_arg(ap, long); break;
                case LL:
                case BIG_L: value = va_arg(ap, long long); break;
                case J: value = va_arg(ap, intmax_t); break;
                case T: value = va_arg(ap, ptrdiff_t); break;
                default: value = va_arg(ap, int); break;
                }
                signedField(piece, c, value);
            }
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t value;
            switch (c.modifier) {
            case L: value = va_arg(ap, unsigned long); break;
            case LL:
            case BIG_L: value = va_arg(ap, unsigned long long); break;
            case J: value = va_arg(ap, uintmax_t); break;
            case Z: value = va_arg(ap, size_t); break;
            case T: value = (uint64_t)va_arg(ap, ptrdiff_t); break;
            default: value = va_arg(ap, unsigned); break;
            }
            // fromUInt64 writes lower-case digits, so 'X' raises them afterwards.
            String digits = String::fromUInt64(value, *p == 'u' ? 10 : *p == 'o' ? 8 : 16);
            if (*p == 'X')
                digits.toUpper();
            buildField(piece, c, 0, digits.data(), digits.length(), clampField(c.precision), true);
            break;
        }
        case 'c': {
            char byte = (char)va_arg(ap, int);
            buildField(piece, c, 0, &byte, 1, 0, false);
            break;
        }
        case 's': {
            const char* text = nullptr;
            // The argument is taken even though it is not printed, so that later conversions still
            // get theirs. The field is then empty apart from its padding, as it is for a null
            // text.
            if (c.modifier == L)
                (void)va_arg(ap, const void*);
            else
                text = va_arg(ap, const char*);
            int n = 0;
            // With a precision only that many bytes may be read: the text need not end within them.
            if (text)
                n = (int)strnlen(text, c.precision >= 0 ? (size_t)c.precision : (size_t)INT_MAX);
            buildField(piece, c, 0, text, n, 0, false);
            break;
        }
        case 'p': {
            // The address is written as bare lower-case hexadecimal digits, without a "0x" prefix.
            String digits = String::fromUInt64((uintptr_t)va_arg(ap, void*), 16);
            buildField(piece, c, 0, digits.data(), digits.length(), 0, true);
            break;
        }
        case 'n':
            // Nothing is printed: the bytes produced so far are counted, and continue skips the
            // append of piece, which still holds an earlier field.
            storeCount(va_arg(ap, void*), c.modifier, out.length());
            ++p;
            continue;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            // All of these letters give fromDouble's plain decimal notation, without exponents.
            // Its rules hold here too: "%.2f" with 1.999 gives "1.99", and a missing precision
            // drops trailing zeros.
            double value = c.modifier == BIG_L ? (double)va_arg(ap, long double) : va_arg(ap, double);
            String text = String::fromDouble(value, c.precision < 0 ? -1 : c.precision);
            // The minus sign is split off so that zero padding lands behind it: "%07.1f" with -2.5
            // gives "-0002.5".
            bool negative = text[0] == '-';
            buildField(piece, c, negative ? '-' : plusSign(c), text.data() + (negative ? 1 : 0),
                       text.length() - (negative ? 1 : 0), 0, true);
            break;
        }
        default:
            // Not a conversion: the text up to the letter stays, the letter is read as text again.
            out.append(start, (int)(p - start));
            // p still stands on the letter, so the loop reads it again: "%5y" gives "%5" and then
            // "y".
            continue;
        }
        out.append(piece);
        ++p;
    }
    va_end(ap);

    // The buffers change hands instead of being copied. out takes the old one and releases it on
    // return, after the last argument that might point into it has been read.
    char* buffer = m_data;
    m_data = out.m_data;
    m_length = out.m_length;
    m_capacity = out.m_capacity;
    out.m_data = buffer;
    return *this;
}

String& String::sprintf(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    format(fmt, args);
    va_end(args);
    return *this;
}
