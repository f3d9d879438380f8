// What the file sender reports. Called by FileSendManager on its own thread, the communicator
// thread or the GUI thread, with the manager's lock held: implementations only hand the notice on
// (FileSend emits queued signals) and never call back into the manager.
#pragma once

#include <QString>

class IFileSend {
public:
    // A participant refused a file.
    virtual void fileDeclined(const QString& screenName) = 0;
    // A file for that participant was queued, or its header was sent.
    virtual void transferStarted(int userID) = 0;
    // The transfers to that participant ended without completing (a file vanished, shrank or could
    // not be read).
    virtual void filesCanceledForUser(int userID) = 0;
    virtual void totalProgressUpdate(int userID, int filesCount, const QString& currentFileName,
                                     int activeTransfersCount, int totalProgressPercent,
                                     int currentProgressPercent) = 0;
    // The last queued file for that participant has finished.
    virtual void transferCompleted(int userID) = 0;

protected:
    ~IFileSend() {}
};
