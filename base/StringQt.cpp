// The seams between the system's byte String and Qt's UTF-16 text.
#include "String.h"

#include <QByteArray>
#include <QString>

namespace {

const char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";

// Lower case folds to upper first, so 'b' and 'B' both give 66 - 55 = 11; other characters are not
// rejected.
int hexUnicodeValue(char c)
{
    if (c >= 'a' && c <= 'f')
        c = (char)(c - ('a' - 'A'));
    return (signed char)c >= 'A' ? c - 55 : c - 48;
}

} // namespace

String toHexUnicode(const QString& text)
{
    String out;
    int n = (int)text.size();
    if (n == 0)
        return out;
    out.reserve(4 * n);
    for (int i = 0; i < n; ++i) {
        unsigned u = text.at(i).unicode();
        // A UTF-16 unit is at most 0xFFFF, so the top shift leaves 0 to 15; U+20AC becomes "20AC",
        // and a character outside the basic plane takes two groups.
        char digits[4] = {UPPER_HEX_DIGITS[u >> 12], UPPER_HEX_DIGITS[(u >> 8) & 15], UPPER_HEX_DIGITS[(u >> 4) & 15], UPPER_HEX_DIGITS[u & 15]};
        out.append(digits, 4);
    }
    return out;
}

QString fromHexUnicode(const String& text)
{
    // An incomplete last group is dropped rather than read past the text.
    int units = text.length() / 4;
    QString out;
    out.resize(units);
    const char* p = text.data();
    for (int i = 0; i < units; ++i, p += 4) {
        unsigned u = (unsigned)hexUnicodeValue(p[0]) << 12 | (unsigned)hexUnicodeValue(p[1]) << 8 |
                     (unsigned)hexUnicodeValue(p[2]) << 4 | (unsigned)hexUnicodeValue(p[3]);
        // A character that is no hex digit can yield a negative or oversized value; the mask cuts
        // the result to one unit.
        out[i] = QChar((char16_t)(u & 0xffff));
    }
    return out;
}

String toCString(const QString& text)
{
    // Characters the local encoding cannot represent are lost here.
    QByteArray bytes = text.toLocal8Bit();
    return String(bytes.constData());
}
