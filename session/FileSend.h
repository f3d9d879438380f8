// Turns the file sender's reports into Qt signals. Lives on the GUI thread; the manager calls it
// from any thread, so receivers connect with queued connections and get the notices in order on
// their own thread.
#pragma once

#include "IFileSend.h"

#include <QObject>

class FileSend : public QObject, public IFileSend {
    Q_OBJECT
public:
    explicit FileSend(QObject* parent = nullptr) : QObject(parent) {}

    void fileDeclined(const QString& screenName) override { emit sendFileDeclined(screenName); }
    void transferStarted(int userID) override { emit sendTransferStarted(userID); }
    void filesCanceledForUser(int userID) override { emit sendFilesCanceledForUser(userID); }
    void totalProgressUpdate(int userID, int filesCount, const QString& currentFileName, int activeTransfersCount,
                             int totalProgressPercent, int currentProgressPercent) override
    {
        emit sendTotalProgressUpdate(userID, filesCount, currentFileName, activeTransfersCount, totalProgressPercent,
                                     currentProgressPercent);
    }
    void transferCompleted(int userID) override { emit sendTransferCompleted(userID); }

signals:
    void sendFileDeclined(const QString& screenName);
    void sendTransferStarted(int userID);
    void sendFilesCanceledForUser(int userID);
    void sendTotalProgressUpdate(int userID, int filesCount, const QString& currentFileName, int activeTransfersCount,
                                 int totalProgressPercent, int currentProgressPercent);
    void sendTransferCompleted(int userID);
};
