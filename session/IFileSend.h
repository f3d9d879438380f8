// What the file sender reports. Called by FileSendManager on its own thread, the communicator
// thread or the GUI thread, with the manager's lock held: implementations only hand the notice on
// (FileSend emits queued signals) and never call back into the manager.
#pragma once

#include <QString>
#include <QStringList>

class IFileSend {
public:
    // The participant refused an offered file: its screen name as it said it, and the file's name.
    virtual void fileDeclined(int userID, const QString& screenName, const QString& fileName) = 0;
    // A file for that participant was queued, or its header was sent.
    virtual void transferStarted(int userID) = 0;
    // The transfers to that participant ended without completing: the names of the files dropped,
    // the current one first, and why (a FileTransferFailure).
    virtual void filesCanceledForUser(int userID, const QStringList& files, int failure) = 0;
    virtual void totalProgressUpdate(int userID, int filesCount, const QString& currentFileName,
                                     int activeTransfersCount, int totalProgressPercent,
                                     int currentProgressPercent) = 0;
    // The last queued file for that participant has finished.
    virtual void transferCompleted(int userID) = 0;

protected:
    ~IFileSend() {}
};
