// The temporary folder of a run, for targets whose code reads and writes files: in memory where
// the system has a tmpfs, since the stores sync every write and on a disk each sync waits for
// the device.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>

inline std::unique_ptr<QTemporaryDir> fuzzTemporaryFolder()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    if (memory.isDir() && memory.isWritable()) {
        const QString name = QDir(memory.filePath()).filePath(QStringLiteral("orvane-fuzz-XXXXXX"));
        auto folder = std::make_unique<QTemporaryDir>(name);
        if (folder->isValid())
            return folder;
    }
    return std::make_unique<QTemporaryDir>();
}
