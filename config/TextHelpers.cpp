/*
 * Converts text, sizes and colours for display, links and storage. Each function works on its
 * arguments alone, apart from loginUserName, which reads the home path. The formatting ones
 * normalise first, so text that already has its dashes can be passed in again.
 */
#include "TextHelpers.h"

#include "base/MD5.h"

#include <QByteArray>
#include <QDir>
#include <QUrl>

#include <algorithm>

QString loginUserName()
{
    return QDir(QDir::homePath()).dirName();
}

QString passwordDigest(const QString& password)
{
    if (password.isEmpty())
        return QString();
    QByteArray bytes = password.toUtf8();
    const String hex = MD5::digestText(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), true);
    // Wipes the UTF-8 copy; unlike memset, explicit_bzero is not optimised away.
    explicit_bzero(bytes.data(), (size_t)bytes.size());
    return QString::fromLatin1(hex.c_str()).toUpper();
}

QString stripSessionId(const QString& id)
{
    QString out(id);
    out.remove(QLatin1Char('-'));
    return out;
}

QString formatSessionId(const QString& id)
{
    QString out = stripSessionId(id);
    // QString::insert past the end pads with blanks; insert only where a character follows.
    for (int at : {6, 3}) {
        // Working from the back keeps position 3 valid: 1234567 becomes 123456-7, then 123-456-7.
        // Six characters get no trailing dash, as 6 < 6 fails.
        if (at < out.size())
            out.insert(at, QLatin1Char('-'));
    }
    return out;
}

String formatByteSize(uint64_t bytes, bool perSecond)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB"};
    uint64_t number = bytes;
    uint64_t fraction = 0;
    int unit = 0;
    // 1234567 leaves 1234 and 567, then 1 and 234, shown as 1.234 MB. Exactly 1000 stays in bytes,
    // and beyond GB the number just grows.
    while (unit < 3 && number > 1000) {
        fraction = number % 1000;
        number /= 1000;
        ++unit;
    }
    // Built from 64-bit pieces: "%d" would wrap above 2^31 - 1 bytes.
    String text = String::fromUInt64(number);
    text.append('.');
    text.append(String::fromUInt64(fraction).padLeft(3, '0', false));
    text.append(' ');
    text.append(units[unit]);
    if (perSecond)
        text.append("/sec");
    return text;
}

QString percentEncode(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString mailtoEscape(const QString& text)
{
    QString out(text);
    // "%" first: a text holding "%26cc%3D..." would otherwise decode into an extra header.
    out.replace(QLatin1String("%"), QLatin1String("%25"));
    out.replace(QLatin1String("&"), QLatin1String("%26"));
    out.replace(QLatin1String("\r"), QLatin1String("%0D"));
    out.replace(QLatin1String("\n"), QLatin1String("%0A"));
    out.replace(QLatin1String("\t"), QLatin1String("%09"));
    out.replace(QLatin1String(" "), QLatin1String("%20"));
    out.replace(QLatin1Char('"'), QLatin1Char('\''));
    return out;
}

QColor lighterColor(const QColor& color, int dRed, int dGreen, int dBlue)
{
    // Negative amounts are allowed and darken; 250 + 20 stops at 255.
    auto clamp = [](int v) { return std::min(255, std::max(0, v)); };
    return QColor(clamp(color.red() + dRed), clamp(color.green() + dGreen), clamp(color.blue() + dBlue), 255);
}

QColor lighterColorUniform(const QColor& color, int d)
{
    return lighterColor(color, d, d, d);
}

bool isPlaceholderAddress(const QString& url)
{
    const QString host = QUrl(url.trimmed()).host().toLower();
    // The dot in the suffix keeps a host such as "myinvalid" from matching.
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}
