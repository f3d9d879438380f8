// One offered file as the receiving side sees it: parsed from an offer on the communicator thread,
// handed to the file-transfer panel in an Array<FileRequestInfo>, and given back to
// SessionCommunicator::acceptFileRequest. Every field is the offering peer's word.
#pragma once

#include <QString>

#include <cstdint>

class FileRequestInfo {
public:
    FileRequestInfo() : size(0), time(0) {}
    FileRequestInfo(const QString& name, const QString& path, int64_t size, int64_t time)
        : name(name), path(path), size(size), time(time)
    {
    }
    virtual ~FileRequestInfo() {}

    // The name the file is saved and shown under: the offered name's last component, with its
    // leading dots made "_" so that nothing received becomes a hidden file or replaces a dot-file.
    // Empty for "." and "..".
    static QString savedName(const QString& offeredName)
    {
        QString name = offeredName.mid(qMax(offeredName.lastIndexOf(QLatin1Char('/')),
                                            offeredName.lastIndexOf(QLatin1Char('\\'))) + 1);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return QString();
        for (int i = 0; i < name.size() && name[i] == QLatin1Char('.'); ++i)
            name[i] = QLatin1Char('_');
        return name;
    }

    // The file's name without folder, as offered (not yet reduced to its last component).
    QString name;
    // The canonical folder on the offering side.
    QString path;
    int64_t size;
    // Seconds since the epoch; 0 when the offer had none.
    int64_t time;
};
