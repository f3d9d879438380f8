// What the file receiver reports. Called by FileReceiveManager on the communicator thread or the
// GUI thread, mostly with the manager's lock held: implementations only hand the notice on
// (FileReceive emits queued signals) and never call back into the manager.
#pragma once

#include "FileRequestInfo.h"

#include "base/Array.h"

#include <QString>
#include <QStringList>

class IFileReceive {
public:
    // A participant offers files; the array belongs to the caller for the call only.
    virtual void fileRequest(int userID, Array<FileRequestInfo>& files) = 0;
    // A file from that participant was accepted, or was opened for writing.
    virtual void transferStarted(int userID) = 0;
    // The transfers from that participant were aborted here (by either side, or by a failure): the
    // names of the files dropped, the current one first, and why (a FileTransferFailure).
    virtual void filesCanceledForUser(int userID, const QStringList& files, int failure) = 0;
    virtual void totalProgressUpdate(int userID, int filesCount, const QString& currentFileName,
                                     int activeTransfersCount, int totalProgressPercent,
                                     int currentProgressPercent) = 0;
    virtual void transferCompleted(int userID) = 0;

protected:
    ~IFileReceive() {}
};
