// The receiving side of file transfer: one queue of accepted files per participant; each file is
// opened when its header comes (or when the file before it ends), written at the positions its
// chunks carry, and every header, chunk and end is answered with 233 (a chunk once checked, before
// its write and any report).
//
// A file is written under a temporary name in its folder (hidden, unique, 0600) and takes its own
// name only once it is complete, so no part of a file ever stands under the name: a file that
// fails, is cancelled or is given up has its temporary file removed at once. The temporary file
// outlives a lost connection, so the resume after a reconnect goes on writing it. The own name is
// never taken from a file that is there already unless the acceptance said to replace it (the
// user was asked): the file then goes under "name (2).ext", "name (3).ext", ...
//
// Threads: no thread of its own. Incoming messages arrive on the communicator thread, acceptances
// and cancels on the GUI thread. One recursive lock guards everything; each operation holds it
// throughout, sends and listener calls included, except the transferStarted calls of answerOffer.
//
// Peers are not trusted. A save path is the chosen folder plus one name component (checked by the
// caller); the file is made new and named without following a link. A chunk shorter than its
// position, longer than 20000 data bytes, starting past the bytes written so far or past the
// offered size, or ending more than a chunk past it, a write that fails, or an end that leaves the
// file shorter than offered ends the participant's transfers: the partial files are deleted, 237
// "SENDING" with the reason goes back and the listener hears filesCanceledForUser with it, never
// transferCompleted.
#pragma once

#include "FilePeerList.h"
#include "FileTransferMessages.h"
#include "IFileReceive.h"

#include "base/Array.h"
#include "base/Lock.h"

#include <QString>

#include <cstdint>

class FileReceiveManager {
public:
    class FileInfo {
    public:
        FileInfo() : participantId(0), descriptor(-1), time(0), size(0), bytesReceived(0), position(0), end(0),
                     active(false), replace(false) {}
        virtual ~FileInfo();
        int participantId;
        // Open for writing while active; -1 otherwise.
        int descriptor;
        QString name;
        QString savePath;
        // Where the file is written until it is complete; empty until it is opened.
        QString temporaryPath;
        int64_t time;
        uint64_t size;
        uint64_t bytesReceived;
        // Where the next byte goes, and how far the file has been written.
        uint64_t position;
        uint64_t end;
        bool active;
        // The user agreed to replace a file of the save path.
        bool replace;
    };

    struct PeerEntry {
        PeerEntry() : participantId(0), totalSize(0), bytesReceived(0), fileCount(0) {}
        ~PeerEntry();
        int participantId;
        uint64_t totalSize;
        uint64_t bytesReceived;
        int fileCount;
        Array<FileInfo*> files;
    };

    FileReceiveManager();
    // Closes and deletes every partial file; sends nothing.
    virtual ~FileReceiveManager();

    void setCommunicator(IFileMessageSender* communicator);
    void setListener(IFileReceive* listener);

    // Communicator thread: a parsed 230 goes to the listener; nothing is queued.
    void onFileRequest(int participantId, Array<FileRequestInfo>& files);
    // One answer to an offered file: 231 (queued, inactive; the save path must
    // already be safe) or 232 (nothing queued).
    struct OfferAnswer {
        int subType;
        String xml;
        QString name;
        int64_t size;
        QString savePath;
        int64_t time;
        bool replace;
    };
    // GUI thread: queues the accepted files and sends every answer, in order, in one locked step,
    // so that no 233 of this side falls between them: the sender has every file queued before
    // the first can end, and neither side completes early. transferStarted after the lock, per
    // queued file.
    void answerOffer(int participantId, const Array<OfferAnswer>& answers);
    // Whether a queued file of any participant will be written at that path.
    bool isQueuedSavePath(const QString& savePath);

    // Communicator thread, for the messages of that participant.
    void onFileHeader(int participantId);
    void writeChunk(int participantId, const char* payload, int length);
    void onFileEnd(int participantId);
    // 239 for the participant's current file; 237 "SENDING" when none is queued here.
    void sendResumeResponse(int participantId);
    // Right after a reconnection: 239 for every participant's current file.
    void onReconnect();

    // Any thread. failure: why (a FileTransferFailure), for the listener and the 237.
    void abortTransfer(int participantId, int failure = FILE_CANCELLED);
    // Drops everything without a word to anybody.
    void cancelAll();

    // "name (n).ext" beside path; path itself for n below 2.
    static QString numberedPath(const QString& path, int n);

    void reportProgress();
    // participantId -1: over all participants.
    FileProgress computeProgress(int participantId);

    // For tests: files queued for that participant.
    int queuedFiles(int participantId);

private:
    FileReceiveManager(const FileReceiveManager&) = delete;
    FileReceiveManager& operator=(const FileReceiveManager&) = delete;

    void queueIncomingFile(int participantId, const OfferAnswer& answer);
    // false when the file could not be opened (the transfers have then been failed).
    bool startNextFile(int participantId);
    // Gives a complete file its name; 0, or the errno of the failure.
    static int placeFile(const FileInfo& file);
    void completePeer(int participantId);
    void removePeer(int participantId);
    void failPeer(int participantId, int failure);
    PeerEntry* find(int participantId);
    void send(int participantId, int subType, const char* data, int length);

    RecursiveLock m_lock;
    IFileMessageSender* m_communicator;
    IFileReceive* m_listener;
    Array<PeerEntry*> m_participants;
};
