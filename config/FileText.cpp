/*
 * Loads the whole file, then cuts the bytes at the first NUL, if any.
 */
#include "FileText.h"

#include <QFile>

bool readUpToNul(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return true;
}
