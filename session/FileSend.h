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

    void fileDeclined(int userID, const QString& screenName, const QString& fileName) override
    {
        emit sendFileDeclined(userID, screenName, fileName);
    }
    void transferStarted(int userID) override { emit sendTransferStarted(userID); }
    void filesCanceledForUser(int userID, const QStringList& files, int failure) override
    {
        emit sendFilesCanceledForUser(userID, files, failure);
    }
    void totalProgressUpdate(int userID, int filesCount, const QString& currentFileName, int activeTransfersCount,
                             int totalProgressPercent, int currentProgressPercent) override
    {
        emit sendTotalProgressUpdate(userID, filesCount, currentFileName, activeTransfersCount, totalProgressPercent,
                                     currentProgressPercent);
    }
    void transferCompleted(int userID) override { emit sendTransferCompleted(userID); }

signals:
    void sendFileDeclined(int userID, const QString& screenName, const QString& fileName);
    void sendTransferStarted(int userID);
    void sendFilesCanceledForUser(int userID, const QStringList& files, int failure);
    void sendTotalProgressUpdate(int userID, int filesCount, const QString& currentFileName, int activeTransfersCount,
                                 int totalProgressPercent, int currentProgressPercent);
    void sendTransferCompleted(int userID);
};
