/*
 * Passes a file offer on as a signal with a heap copy, since a queued slot may run after the
 * caller's array is gone.
 */
#include "FileReceive.h"

#include <QMetaMethod>

FileReceive::FileReceive(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<Array<FileRequestInfo>*>();
}

void FileReceive::fileRequest(int userID, Array<FileRequestInfo>& files)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(qOverload<int, Array<FileRequestInfo>*>(&FileReceive::fileRequest))))
        return;
    emit fileRequest(userID, new Array<FileRequestInfo>(files));
}
