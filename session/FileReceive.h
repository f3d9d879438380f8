// Turns the file receiver's reports into Qt signals. Lives on the GUI thread; the manager calls it
// from the communicator or GUI thread, so receivers connect with queued connections.
//
// fileRequest emits a heap copy of the offered files; the slot that receives it owns and deletes
// it. With no slot connected nothing is copied, so nothing leaks. Connect a single slot.
#pragma once

#include "IFileReceive.h"

#include <QMetaType>
#include <QObject>

class FileReceive : public QObject, public IFileReceive {
    Q_OBJECT
public:
    explicit FileReceive(QObject* parent = nullptr);

    void fileRequest(int userID, Array<FileRequestInfo>& files) override;
    void transferStarted(int userID) override { emit receiveTransferStarted(userID); }
    void filesCanceledForUser(int userID, const QStringList& files, int failure) override
    {
        emit receivefilesCanceledForUser(userID, files, failure);
    }
    void totalProgressUpdate(int userID, int filesCount, const QString& currentFileName, int activeTransfersCount,
                             int totalProgressPercent, int currentProgressPercent) override
    {
        emit receiveTotalProgressUpdate(userID, filesCount, currentFileName, activeTransfersCount,
                                        totalProgressPercent, currentProgressPercent);
    }
    void transferCompleted(int userID) override { emit receiveTransferCompleted(userID); }

signals:
    void fileRequest(int userID, Array<FileRequestInfo>* files);
    void receiveTransferStarted(int userID);
    void receivefilesCanceledForUser(int userID, const QStringList& files, int failure);
    void receiveTotalProgressUpdate(int userID, int filesCount, const QString& currentFileName,
                                    int activeTransfersCount, int totalProgressPercent, int currentProgressPercent);
    void receiveTransferCompleted(int userID);
};

Q_DECLARE_METATYPE(Array<FileRequestInfo>*)
