/*
 * Reads and writes one small text file in the data directory, with path() as the common gate: when
 * it returns an empty path, load and save do nothing.
 */
#include "DefaultCallInfo.h"

#include "config/FileText.h"

#include <QDir>
#include <QFile>

namespace {

// On failure text is left as it was, which is why resetText returns an empty string when the
// resource is missing.
bool readLatin1(const QString& path, QString& text)
{
    QByteArray bytes;
    if (!readUpToNul(path, bytes))
        return false;
    text = QString::fromLatin1(bytes);
    return true;
}

} // namespace

namespace DefaultCallInfo {

QString path(const QString& dataDirectory)
{
    if (dataDirectory.isEmpty())
        return QString();
    return dataDirectory + QDir::separator() + QLatin1String(FILE_NAME);
}

bool load(const QString& dataDirectory, QString& text)
{
    QString file = path(dataDirectory);
    if (file.isEmpty() || !QFile::exists(file))
        return false;
    readLatin1(file, text);
    return true;
}

void save(const QString& dataDirectory, const QString& text)
{
    QString file = path(dataDirectory);
    if (file.isEmpty())
        return;
    // Returning here keeps the removed file from being created again, empty, by the open below.
    if (text.isEmpty() && QFile::exists(file)) {
        QFile::remove(file);
        return;
    }
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(text.toLatin1());
}

QString resetText()
{
    QString text;
    readLatin1(QStringLiteral(":/reset_call_info.txt"), text);
    return text;
}

} // namespace DefaultCallInfo
