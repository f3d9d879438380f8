// The sending side of file transfer: offers files, keeps one queue of accepted files per
// participant and pushes each through header, chunks (one message in flight) and end.
//
// Threads: the manager's own thread (started by init) only sends the header of each next file;
// incoming answers arrive on the communicator thread, so files are read there, each chunk read and
// framed as soon as the one before it has left, so an answer only releases a ready frame (still
// one message in flight); offers and cancels
// come from the GUI thread. One recursive lock guards everything; every operation holds it
// throughout, sends (which only queue) and listener calls included. Offers read the files before
// taking it.
//
// Peers are not trusted: an acceptance or a refusal counts only for a canonical path offered to
// that participant. A file that cannot be opened or read, or that shrank or vanished after the
// acceptance, ends that participant's transfers with 237 "RECEIVING" and filesCanceledForUser,
// never with the end message, so the receiver never takes it for complete. Every other end of a
// participant's transfers but cancelAll is reported with filesCanceledForUser too, with why.
#pragma once

#include "FilePeerList.h"
#include "FileTransferMessages.h"
#include "IFileSend.h"

#include "base/Array.h"
#include "base/Lock.h"
#include "base/Thread.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

class FileSendManager : public Thread {
public:
    // Per participant.
    enum PeerState {
        NEEDS_HEADER = 0,
        HEADER_SENT = 1,
        SENDING_DATA = 2,
        END_SENT = 3,
    };

    // What follows the message in flight, made while that one awaits its answer.
    enum Next {
        NEXT_UNKNOWN = 0,
        NEXT_CHUNK = 1,
        NEXT_END = 2,
        NEXT_FAILURE = 3,
    };

    class FileInfo {
    public:
        FileInfo()
            : participantId(0), time(0), size(0), bytesSent(0), active(false), next(NEXT_UNKNOWN), nextCount(0),
              incompressible(false) {}
        virtual ~FileInfo() {}
        int participantId;
        QFile file;
        QString localPath;
        QString saveFileName;
        int64_t time;
        uint64_t size;
        uint64_t bytesSent;
        bool active;
        int next;
        // With NEXT_CHUNK: the chunk, ready to go, and its data bytes.
        std::unique_ptr<PreparedFileMessage> nextChunk;
        int64_t nextCount;
        // The chunk before did not compress.
        bool incompressible;
    };

    struct PeerEntry {
        PeerEntry() : participantId(0), state(NEEDS_HEADER), totalSize(0), bytesSent(0), fileCount(0) {}
        ~PeerEntry();
        int participantId;
        Array<FileInfo*> files;
        int state;
        uint64_t totalSize;
        uint64_t bytesSent;
        int fileCount;
    };

    static constexpr int BUSY_SLEEP_MILLIS = 50;
    // The idle pass's sleep, cut short by the interrupt of addFile or of a stopper (every owner
    // interrupts before stop(true)).
    static constexpr int IDLE_WAIT_MILLIS = 60 * 60 * 1000;

    FileSendManager();
    // Cancels every transfer (237 "RECEIVING" to each participant with queued files), then stops
    // the thread with waiting.
    ~FileSendManager() override;

    // Once, by the owner: stores where messages go and starts the thread.
    void init(IFileMessageSender* communicator);
    // Test seam: replaces where messages go.
    void setSender(IFileMessageSender* communicator);
    void setListener(IFileSend* listener);

    void run() override;
    // One turn of the thread: the header of every participant's next file; whether there were
    // participants. Also called by harnesses that stop the thread to stay deterministic.
    bool sendPendingHeaders();
    bool deleteWhenDone() override { return false; }

    // GUI thread. Paths that are not readable regular files are left out of the offer.
    void offerFiles(int participantId, const Array<QString>& paths);
    void offerFilesToAll(const Array<int>& participantIds, const Array<QString>& paths);
    // failure: why (a FileTransferFailure), for the listener and the 237.
    void abortTransfer(int participantId, int failure = FILE_CANCELLED);
    // Ends every transfer (a 237 to each participant) without reporting it.
    void cancelAll();

    // Communicator thread, for the messages of that participant. An offered file may be fetched
    // once per offer that named it: accepting it starts its transfer and uses up one offer,
    // refusing it withdraws one, so a refused earlier offer leaves a later one of the file standing.
    void addFile(int participantId, const QString& pathFileName, const QString& saveFileName);
    // Whether one offer of the path to that participant stood (and is now withdrawn).
    bool withdrawOffer(int participantId, const QString& pathFileName);
    // The participant refused the file of an offer (pathFileName, as it said it).
    void onFileDeclined(int participantId, const QString& screenName, const QString& pathFileName);
    void onAcknowledge(int participantId);
    // Goes on where the receiver stands; 237 "RECEIVING" when nothing goes to that participant.
    void resumeAt(int participantId, const char* xml, int length);
    // Right after a reconnection: 238 to every participant with an entry.
    void announceReconnect();

    void reportProgress();
    // participantId -1: over all participants.
    FileProgress computeProgress(int participantId);

    // For tests: the participant's state, -1 without an entry.
    int peerState(int participantId);

private:
    FileSendManager(const FileSendManager&) = delete;
    FileSendManager& operator=(const FileSendManager&) = delete;

    void sendFileHeader(int participantId);
    void openCurrentFile(int participantId);
    // Sends what prepareNext made (making it first when nothing is made), then prepares the one after.
    void sendChunk(int participantId);
    // Reads and frames the next chunk, or notes that the end or a failure comes next.
    void prepareNext(FileInfo& file);
    void finishFile(int participantId);
    void completePeer(int participantId);
    void removePeer(int participantId);
    // Drops all the participant's files, tells the listener (when report is set) and the peer.
    void failPeer(int participantId, int failure, bool report = true);
    PeerEntry* find(int participantId);
    void send(int participantId, int subType, const char* data, int length);
    void offer(const Array<int>& participantIds, const Array<QString>& paths);

    RecursiveLock m_lock;
    ByteArray m_chunk;
    IFileMessageSender* m_communicator;
    IFileSend* m_listener;
    Array<PeerEntry*> m_participants;
    // Per participant: each offered canonical path and how many offers of it are unanswered.
    QHash<int, QHash<QString, int>> m_offeredPaths;
};
