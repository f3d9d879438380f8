/*
 * Builds and reads the payloads of module messages. Binary numbers are four bytes, highest first;
 * binary texts are UTF-16 units, low byte first, closed by a zero unit; the remaining payloads are
 * texts with separators, cut up by the small helpers at the top. Readers that return a bool give
 * false for input that does not fit. readColor, readLogo, readRename and readRemoteControl then
 * leave the caller's variables untouched, while readStatus and readChatLine may already have
 * written some of theirs.
 */
#include "controller/ModulePayloads.h"

#include <QStringList>

namespace ModulePayloads {

namespace {

    // The caller must guarantee four bytes. Each is widened to unsigned before the shift, so a top
    // byte of 0x80 or more cannot reach a sign bit. The bytes 0, 0, 1, 2 give 258.
    uint32_t readNumber(const unsigned char* at)
    {
        return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | (uint32_t)at[3];
    }

    void appendNumber(QByteArray& out, uint32_t value)
    {
        out.append(char(value >> 24));
        out.append(char(value >> 16));
        out.append(char(value >> 8));
        out.append(char(value));
    }

    // Decimal digits only, short enough for an int.
    bool readDecimal(const QString& digits, int& value)
    {
        // Nine digits reach at most 999999999, so the sum below cannot overflow a 32-bit int.
        // Leading zeros count towards the nine.
        if (digits.isEmpty() || digits.size() > 9)
            return false;
        int result = 0;
        for (QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            result = result * 10 + (c.unicode() - '0');
        }
        value = result;
        return true;
    }

    // Ids may be negative on the wire only by mistake; a leading "-" still reads as
    // a number.
    bool readSigned(const QString& text, int& value)
    {
        // "-12" gives -12. A lone "-" and "--1" are refused, because readDecimal accepts neither
        // an empty text nor a second sign.
        if (text.startsWith(QLatin1Char('-'))) {
            if (!readDecimal(text.mid(1), value))
                return false;
            value = -value;
            return true;
        }
        return readDecimal(text, value);
    }

    // The text cut at the first two separators: what comes before each, and the rest.
    bool splitAtFirstTwo(const QString& text, QChar separator, QString& first, QString& second, QString& rest)
    {
        // With a comma, "5,1,Ann,Lee" is cut into "5", "1" and "Ann,Lee": later separators stay in
        // the rest, so a last field may contain them.
        const int one = text.indexOf(separator);
        const int two = one < 0 ? -1 : text.indexOf(separator, one + 1);
        if (two < 0)
            return false;
        first = text.left(one);
        second = text.mid(one + 1, two - one - 1);
        rest = text.mid(two + 1);
        return true;
    }

} // namespace

QByteArray text(const QString& value)
{
    QByteArray out;
    out.reserve(value.size() * 2 + 2);
    for (QChar c : value) {
        // "A" (0x0041) becomes the bytes 41 00. A character beyond 16 bits is already two units in
        // the QString and goes out as both.
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    out.append('\0');
    out.append('\0');
    return out;
}

QString readText(const char* data, int length)
{
    QString out;
    if (!data || length < 2)
        return out;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    out.reserve(length / 2);
    // An odd last byte is ignored: of 5 bytes, the units at 0 and 2 are read. The closing zero
    // unit is optional, since the length ends the loop too.
    for (int at = 0; at + 1 < length; at += 2) {
        const char16_t unit = char16_t(bytes[at] | bytes[at + 1] << 8);
        if (unit == 0)
            break;
        out.append(QChar(unit));
    }
    return out;
}

QByteArray number(uint32_t value)
{
    QByteArray out;
    appendNumber(out, value);
    return out;
}

QByteArray color(int participantId, const QColor& colour)
{
    QByteArray out;
    // The cast keeps negative ids intact: -1 travels as four 0xFF bytes and readColor casts it
    // back. Alpha is not sent; the reader sets it to 255.
    appendNumber(out, (uint32_t)participantId);
    out.append(char(colour.red()));
    out.append(char(colour.green()));
    out.append(char(colour.blue()));
    return out;
}

bool readColor(const char* data, int length, int& participantId, QColor& colour)
{
    if (!data || length != 7)
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    participantId = (int)readNumber(bytes);
    colour = QColor(bytes[4], bytes[5], bytes[6], 255);
    return true;
}

QByteArray logo(const QImage& image)
{
    if (image.isNull())
        return QByteArray();
    // One known format lets the rows be read as QRgb. Writing channel by channel then fixes the
    // order blue, green, red, alpha whatever the machine's byte order.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray out;
    out.reserve(8 + argb.width() * argb.height() * 4);
    appendNumber(out, (uint32_t)argb.width());
    appendNumber(out, (uint32_t)argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            out.append(char(qBlue(row[x])));
            out.append(char(qGreen(row[x])));
            out.append(char(qRed(row[x])));
            out.append(char(qAlpha(row[x])));
        }
    }
    return out;
}

bool readLogo(const char* data, int length, QImage& image)
{
    if (!data || length < 8)
        return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    const uint32_t width = readNumber(bytes);
    const uint32_t height = readNumber(bytes + 4);
    if (width == 0 || height == 0 || width > MAX_LOGO_SIDE || height > MAX_LOGO_SIDE)
        return false;
    // The sides come from the peer: in 64 bits their product cannot wrap.
    const uint64_t expected = 8 + (uint64_t)width * height * 4;
    // Compared before the image is allocated, and exactly, so the loop below cannot read past the
    // data. A 2 by 3 logo must have 8 + 24 = 32 bytes.
    if ((uint64_t)length != expected)
        return false;
    QImage picture((int)width, (int)height, QImage::Format_ARGB32);
    if (picture.isNull())
        return false;
    const unsigned char* pixel = bytes + 8;
    for (uint32_t y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine((int)y));
        // The bytes arrive as blue, green, red, alpha, while qRgba takes red first, hence the
        // indices 2, 1, 0, 3.
        for (uint32_t x = 0; x < width; ++x, pixel += 4)
            row[x] = qRgba(pixel[2], pixel[1], pixel[0], pixel[3]);
    }
    image = picture;
    return true;
}

QString statusText(int participantId, int status, int attention)
{
    return QStringLiteral("%1;%2;%3").arg(participantId).arg(status).arg(attention);
}

// Takes the attention digit off the end, then reads id and status from what is left. "7;2;1" gives
// attention 1, the shortened text "7;2", participant 7 and status 2.
bool readStatus(const QString& text, QString& shortened, int& attention, int& participantId, int& status)
{
    const int last = text.lastIndexOf(QLatin1Char(';'));
    attention = -1;
    shortened = text;
    if (last >= 0) {
        // isDigit also accepts digits of other scripts; the limit of 128 keeps to ASCII, where
        // subtracting "0" gives 0 to 9. Otherwise attention stays -1.
        if (last + 1 < text.size() && text.at(last + 1).isDigit() && text.at(last + 1).unicode() < 128)
            attention = text.at(last + 1).unicode() - '0';
        shortened = text.left(last) + text.mid(last + 2);
    }
    const QStringList fields = shortened.split(QLatin1Char(';'));
    // Counted after the cut, so "7;2" fails: it has shrunk to "7".
    if (fields.size() < 2)
        return false;
    return readSigned(fields.at(0), participantId) && readDecimal(fields.at(1), status);
}

bool readRename(const QString& text, int& participantId, int& flag, QString& name)
{
    QString idText, flagText, rest;
    int id = 0, attention = 0;
    if (!splitAtFirstTwo(text, QLatin1Char(','), idText, flagText, rest) || !readSigned(idText, id)
        || !readDecimal(flagText, attention))
        return false;
    participantId = id;
    flag = attention;
    name = rest;
    return true;
}

QString remoteControlText(int participantId, bool started, const QString& platform)
{
    return QStringLiteral("%1;%2;%3")
        .arg(participantId)
        .arg(started ? QStringLiteral("start") : QStringLiteral("stop"))
        .arg(platform);
}

bool readRemoteControl(const QString& text, int& participantId, bool& started, QString& platform)
{
    QString idText, action, rest;
    int id = 0;
    if (!splitAtFirstTwo(text, QLatin1Char(';'), idText, action, rest) || !readSigned(idText, id))
        return false;
    participantId = id;
    // An action other than "start" is not refused but reads as a stop.
    started = action == QLatin1String("start");
    platform = rest;
    return true;
}

// The number between the seven colour characters and the bracket is the tag's length, brackets
// included. "#ff00005[Ann]hello" gives the colour "#ff0000", the tag "[Ann]" and the message
// "hello".
bool readChatLine(const QString& text, QString& colour, QString& tag, QString& message)
{
    colour = text.left(7);
    tag.clear();
    message.clear();
    const int open = text.indexOf(QLatin1Char('['), 7);
    int tagLength = 0;
    // A tag length beyond the end of the text is refused; one that reaches it exactly leaves an
    // empty message. Counting, rather than looking for the closing bracket, lets the tag contain
    // brackets itself.
    if (open < 0 || !readDecimal(text.mid(7, open - 7), tagLength) || tagLength > text.size() - open)
        return false;
    tag = text.mid(open, tagLength);
    message = text.mid(open + tagLength);
    return true;
}

} // namespace ModulePayloads
