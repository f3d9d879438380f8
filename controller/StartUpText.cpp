/*
 * Converts text needed at start-up without keeping any state: launch items become QStrings, the
 * style sheet is joined from fixed rules around a resource, and a compiler-style date becomes a
 * build number. Input that cannot be read gives a 0 byte or an empty string, not an error.
 */
#include "StartUpText.h"

#include <cstdio>
#include <cstring>

namespace {

// Two characters at position as one hexadecimal byte; 0 when they are missing or no digits.
int hexByte(const QByteArray& text, int position)
{
    if (position + 2 > text.size())
        return 0;
    bool ok = false;
    int value = text.mid(position, 2).toInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

bool StartUpText::hasFileExtension(const QString& path)
{
    int separator = path.lastIndexOf('/');
    if (separator < 0 || separator == path.size() - 1)
        return false;
    return path.indexOf('.', separator + 1) >= 0;
}

QString StartUpText::decodeLaunchText(const QByteArray& item)
{
    if (item.size() < 2)
        return QString();
    if (item[0] != '-')
        return QString::fromUtf8(item);
    QString text;
    int high = 0;
    int position = 0;
    while (item.size() - position >= 2) {
        if (item[position] == '-') {
            high = hexByte(item, position + 1);
            // Skips the dash and the high pair. In "-0041-0142" the first unit is 00 and 41; the
            // dash at 5 then sets the high byte to 01, and the pair at 8 completes U+0142.
            position += 3;
            // A marker with no unit after it ends the text.
            if (position >= item.size())
                break;
        }
        text.append(QChar((char16_t)(high << 8 | hexByte(item, position))));
        position += 2;
    }
    return text;
}

QString StartUpText::styleSheet(const QByteArray& resource)
{
    QByteArray sheet("QWidget\n{\n\tfont-size: 10px; font-family: \"DejaVu Sans\";\n}\n");
    sheet += resource;
    sheet += "\n.label_big.mac\n{\n\tfont-size: 10px; font-family: \"DejaVu Sans\";\n}\n";
    sheet += QString("\n.wl_lbl_pleasewait.mac\n{\n\tfont-size: 24px;\n\tcolor: %1;\n}\n").arg("#800000").toUtf8();
    sheet += "\n.participant_list.participants\n{ \nborder-top: 1px solid #e6e6e6; \npadding-left: -2px; \n"
             "padding-right: -2px; \n}\n";
    // The cut covers the joined sheet, so a zero byte inside the resource also drops the rules
    // appended after it.
    int zero = sheet.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? sheet : sheet.left(zero));
}

QString StartUpText::buildNumber(const char* compilerDate)
{
    static const char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char month[4] = {0};
    int day = 0;
    int year = 0;
    char rest = 0;
    // The final %c matches only if something follows the year, so exactly 3 conversions means the
    // text ends there.
    if (!compilerDate || std::sscanf(compilerDate, "%3s %d %d%c", month, &day, &year, &rest) != 3)
        return QString();
    const char* found = std::strlen(month) == 3 ? std::strstr(MONTHS, month) : nullptr;
    // A month must start at a multiple of 3: "Mar" at offset 6 gives 3, while "anF" at offset 1 is
    // refused.
    if (!found || (found - MONTHS) % 3 != 0 || day < 1 || day > 31 || year < 2000 || year > 2099)
        return QString();
    return QString::asprintf("%02d%02d%02d", year - 2000, (int)(found - MONTHS) / 3 + 1, day);
}
