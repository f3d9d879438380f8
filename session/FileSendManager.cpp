/*
 * Moves accepted files to each participant through a state machine driven by the receiver's
 * answers. offer counts the canonical paths per participant; an acceptance uses up one count and
 * queues the file in addFile. sendPendingHeaders, on the manager's thread, then sends the header,
 * and the answers reaching onAcknowledge open the front file, send it chunk by chunk, end it and
 * let finishFile remove it, which leaves the next file to the thread. Failures go through
 * failPeer, which drops the participant's entry, so callers return at once without touching the
 * entry or its file again.
 */
#include "FileSendManager.h"

#include "FilePeerList.h"

#include "base/FileSystem.h"

#include <QFileInfo>

namespace {

// The same file whatever separator the acceptance used; empty unless a regular file is there.
QString canonicalFile(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char(FileSystem::FILE_SEPARATOR));
    QFileInfo info(path);
    // The canonical path has links resolved, so one file reached by two paths gives one key in
    // m_offeredPaths.
    return info.isFile() ? info.canonicalFilePath() : QString();
}

} // namespace

FileSendManager::PeerEntry::~PeerEntry()
{
    for (int i = 0; i < files.size(); ++i)
        delete files[i];
}

FileSendManager::FileSendManager() : m_communicator(nullptr), m_listener(nullptr)
{
    m_chunk.setSize(FileTransferMessages::CHUNK_BYTES);
}

FileSendManager::~FileSendManager()
{
    // The aborts go out first, while the communicator is still set. The stop is then requested
    // without waiting, the interrupt ends a sleep that may last an hour, and only then does
    // stop(true) wait for the thread; without the interrupt it could wait that long.
    cancelAll();
    stop(false);
    interrupt();
    stop(true);
    for (int i = 0; i < m_participants.size(); ++i)
        delete m_participants[i];
}

void FileSendManager::init(IFileMessageSender* communicator)
{
    // Set before the thread starts, so that its first pass already has somewhere to send.
    setSender(communicator);
    start();
}

void FileSendManager::setSender(IFileMessageSender* communicator)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    m_communicator = communicator;
}

void FileSendManager::setListener(IFileSend* listener)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    m_listener = listener;
}

void FileSendManager::run()
{
    try {
        // With nobody to send to there is nothing to look at: the thread sleeps until addFile or
        // a stopper interrupts it, instead of waking ten times a second for the whole session.
        while (!isStopRequested())
            Thread::sleep(sendPendingHeaders() ? BUSY_SLEEP_MILLIS : IDLE_WAIT_MILLIS);
    } catch (...) {
    }
}

bool FileSendManager::sendPendingHeaders()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    // Any entry keeps the thread on its short sleep, whatever its state, because finishFile
    // interrupts nobody: a following file's header waits for the next pass, about 50 ms at most.
    bool busy = m_participants.size() > 0;
    for (int i = 0; i < m_participants.size(); ++i) {
        if (m_participants[i]->state == NEEDS_HEADER)
            sendFileHeader(m_participants[i]->participantId);
    }
    return busy;
}

void FileSendManager::send(int participantId, int subType, const char* data, int length)
{
    if (m_communicator)
        m_communicator->sendFileMessage(participantId, subType, data, length);
}

FileSendManager::PeerEntry* FileSendManager::find(int participantId)
{
    return findPeer(m_participants, participantId);
}

int FileSendManager::peerState(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    PeerEntry* entry = find(participantId);
    // -1 cannot be mistaken for a state, as those start at 0.
    return entry ? entry->state : -1;
}

void FileSendManager::offer(const Array<int>& participantIds, const Array<QString>& paths)
{
    Array<FileRequestInfo> files;
    QSet<QString> canonical;
    for (int i = 0; i < paths.size(); ++i) {
        QString path = canonicalFile(paths[i]);
        if (path.isEmpty())
            continue;
        QFileInfo info(path);
        files.add(FileRequestInfo(info.fileName(), info.absolutePath(), info.size(),
                                  info.lastModified().toSecsSinceEpoch()));
        // A set, so a path listed twice in one offer counts once; offering it again in a second
        // offer makes the count 2.
        canonical.insert(path);
    }
    String xml = FileTransferMessages::offer(files);
    ScopedLock<RecursiveLock> hold(m_lock);
    for (int i = 0; i < participantIds.size(); ++i) {
        // Counted before the offer is sent and under the same lock, so an answer cannot be handled
        // before its offer is on record.
        QHash<QString, int>& offered = m_offeredPaths[participantIds[i]];
        for (const QString& path : canonical)
            ++offered[path];
        send(participantIds[i], fileOffer, xml.c_str(), xml.length());
    }
}

void FileSendManager::offerFiles(int participantId, const Array<QString>& paths)
{
    Array<int> one;
    one.add(participantId);
    offer(one, paths);
}

void FileSendManager::offerFilesToAll(const Array<int>& participantIds, const Array<QString>& paths)
{
    offer(participantIds, paths);
}

void FileSendManager::addFile(int participantId, const QString& pathFileName, const QString& saveFileName)
{
    QString path = canonicalFile(pathFileName);
    ScopedLock<RecursiveLock> hold(m_lock);
    // value() yields an empty hash, then 0, for an unknown participant or path, and unlike
    // operator[] it adds no entry for a peer that was offered nothing.
    if (path.isEmpty() || m_offeredPaths.value(participantId).value(path) <= 0)
        return;
    withdrawOffer(participantId, path);
    PeerEntry* entry = find(participantId);
    if (!entry) {
        entry = new PeerEntry();
        entry->participantId = participantId;
        m_participants.add(entry);
        // Its header goes on the thread's next pass, not after the idle wait.
        interrupt();
    }
    QFileInfo info(path);
    FileInfo* file = new FileInfo();
    file->participantId = participantId;
    file->localPath = path;
    file->saveFileName = saveFileName;
    file->time = info.lastModified().toSecsSinceEpoch();
    // The size at acceptance, not at the offer, is the one put in the header and the one
    // prepareNext measures the end of the file against.
    file->size = (uint64_t)info.size();
    entry->files.add(file);
    entry->totalSize += file->size;
    ++entry->fileCount;
    if (m_listener)
        m_listener->transferStarted(participantId);
}

bool FileSendManager::withdrawOffer(int participantId, const QString& pathFileName)
{
    const QString path = canonicalFile(pathFileName);
    ScopedLock<RecursiveLock> hold(m_lock);
    auto offered = m_offeredPaths.find(participantId);
    if (offered == m_offeredPaths.end())
        return false;
    auto times = offered->find(path);
    if (times == offered->end())
        return false;
    // With a count of 2, the first answer leaves 1 and the second removes the path. Zero counts
    // and empty hashes are not kept.
    if (--*times <= 0)
        offered->erase(times);
    if (offered->isEmpty())
        m_offeredPaths.erase(offered);
    return true;
}

void FileSendManager::onFileDeclined(int participantId, const QString& screenName, const QString& pathFileName)
{
    // Only the name goes to the listener, and it is empty when no regular file is there any more.
    // The offer count is left alone; withdrawOffer handles that.
    const QString name = QFileInfo(canonicalFile(pathFileName)).fileName();
    ScopedLock<RecursiveLock> hold(m_lock);
    if (m_listener)
        m_listener->fileDeclined(participantId, screenName, name);
}

void FileSendManager::sendFileHeader(int participantId)
{
    PeerEntry* entry = find(participantId);
    if (!entry)
        return;
    // An entry has at least one file whenever the lock is free: addFile fills a new entry in the
    // same locked step, and finishFile removes one that runs empty.
    FileInfo* file = entry->files[0];
    file->active = true;
    String xml = FileTransferMessages::header(file->localPath, file->saveFileName, file->time, file->size);
    send(participantId, fileHeader, xml.c_str(), xml.length());
    entry->state = HEADER_SENT;
    if (m_listener)
        m_listener->transferStarted(participantId);
}

void FileSendManager::onAcknowledge(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    PeerEntry* entry = find(participantId);
    if (!entry)
        return;
    // The answer does not say what it acknowledges. With one message in flight per participant,
    // the state alone tells whether it was the header, a chunk or the end; an answer in
    // NEEDS_HEADER matches nothing and is ignored.
    switch (entry->state) {
    case HEADER_SENT:
        openCurrentFile(participantId);
        break;
    case SENDING_DATA:
        sendChunk(participantId);
        break;
    case END_SENT:
        finishFile(participantId);
        break;
    default:
        break;
    }
}

void FileSendManager::openCurrentFile(int participantId)
{
    PeerEntry* entry = find(participantId);
    entry->state = SENDING_DATA;
    FileInfo* file = entry->files[0];
    file->file.setFileName(file->localPath);
    if (!file->file.open(QIODevice::ReadOnly)) {
        failPeer(participantId, FILE_READ_FAILED);
        return;
    }
    sendChunk(participantId);
}

void FileSendManager::sendChunk(int participantId)
{
    PeerEntry* entry = find(participantId);
    FileInfo* file = entry->files[0];
    // Nothing is made ahead for the first chunk of a file or after a resume, so it is read here.
    if (file->next == NEXT_UNKNOWN)
        prepareNext(*file);
    int next = file->next;
    file->next = NEXT_UNKNOWN;
    // A read failure met while preparing is acted on only now, after the chunk before it was
    // answered.
    if (next == NEXT_FAILURE) {
        failPeer(participantId, FILE_READ_FAILED);
        return;
    }
    if (next == NEXT_END) {
        file->file.close();
        entry->state = END_SENT;
        send(participantId, fileEnd, nullptr, 0);
        return;
    }
    // Counted when the chunk is handed over, not when the receiver confirms it.
    file->bytesSent += (uint64_t)file->nextCount;
    entry->bytesSent += (uint64_t)file->nextCount;
    if (m_communicator)
        m_communicator->sendPrepared(file->nextChunk.release());
    file->nextChunk.reset();
    reportProgress();
    // While this chunk and its answer travel.
    prepareNext(*file);
}

void FileSendManager::prepareNext(FileInfo& file)
{
    // Failure is the preset, so each early return below means failure unless NEXT_END is set
    // first.
    file.next = NEXT_FAILURE;
    if (!file.file.isOpen())
        return;
    m_chunk.setSize(FileTransferMessages::CHUNK_BYTES);
    int64_t position = file.file.pos();
    // The data is read in behind the space for the position, so the frame needs no second copy.
    // This one buffer serves all participants in turn, under the lock.
    int64_t count = file.file.read(m_chunk.data() + FileTransferMessages::POSITION_BYTES,
                                   FileTransferMessages::CHUNK_DATA);
    if (count < 0)
        return;
    FileTransferMessages::putPosition(m_chunk.data(), (uint64_t)position);
    // Say CHUNK_DATA is 20000 and the recorded size 50000: chunks start at 0, 20000 and 40000,
    // then a read at 50000 returns 0 and the end follows. Had the file shrunk to 30000, the empty
    // read would come at 30000, below 50000, and count as failure. A file that grew stops once a
    // chunk would start past the recorded size. An empty file goes straight to its end.
    if (position > (int64_t)file.size || count == 0) {
        // Nothing more before the recorded size means the file shrank or went away.
        if (position >= (int64_t)file.size)
            file.next = NEXT_END;
        return;
    }
    if (m_communicator) {
        file.nextChunk.reset(m_communicator->prepareFileMessage(file.participantId, fileData, m_chunk.data(),
                                                                FileTransferMessages::POSITION_BYTES + (int)count,
                                                                file.incompressible));
        // How this chunk turned out is the hint for the file's next one.
        file.incompressible = !file.nextChunk->compressed;
    }
    file.nextCount = count;
    file.next = NEXT_CHUNK;
}

void FileSendManager::finishFile(int participantId)
{
    PeerEntry* entry = find(participantId);
    entry->state = NEEDS_HEADER;
    FileInfo* file = entry->files[0];
    entry->files.removeAt(0, 1);
    delete file;
    // completePeer drops the entry, so entry must not be used after this.
    if (entry->files.isEmpty())
        completePeer(participantId);
    reportProgress();
}

void FileSendManager::completePeer(int participantId)
{
    // Removed before the listener is told, so a listener that calls back in finds no entry for the
    // participant.
    removePeer(participantId);
    if (m_listener)
        m_listener->transferCompleted(participantId);
}

void FileSendManager::removePeer(int participantId)
{
    dropPeer(m_participants, participantId, [](PeerEntry&) {});
    reportProgress();
}

void FileSendManager::failPeer(int participantId, int failure, bool report)
{
    // The names are collected first because removePeer takes the files away with the entry.
    QStringList names;
    if (const PeerEntry* entry = find(participantId))
        for (int i = 0; i < entry->files.size(); ++i)
            names.append(QFileInfo(entry->files[i]->localPath).fileName());
    removePeer(participantId);
    if (m_listener && report)
        m_listener->filesCanceledForUser(participantId, names, failure);
    String xml = FileTransferMessages::abort(FileTransferMessages::ABORT_RECEIVING, failure);
    send(participantId, fileAbort, xml.c_str(), xml.length());
}

void FileSendManager::abortTransfer(int participantId, int failure)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    // Unanswered offers lapse too, even without a running transfer, so a late acceptance of one is
    // ignored by addFile. The 237 goes out only if files were queued.
    m_offeredPaths.remove(participantId);
    if (find(participantId))
        failPeer(participantId, failure);
}

void FileSendManager::cancelAll()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    // failPeer removes the front entry on each turn, so the loop takes index 0 until none is left;
    // a rising index would skip entries. The id is copied because the entry does not survive the
    // call.
    while (m_participants.size() > 0) {
        const int id = m_participants[0]->participantId;
        m_offeredPaths.remove(id);
        failPeer(id, FILE_CANCELLED, false);
    }
    // Covers participants who were offered files but have none queued.
    m_offeredPaths.clear();
    reportProgress();
}

void FileSendManager::resumeAt(int participantId, const char* xml, int length)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    PeerEntry* entry = find(participantId);
    if (!entry) {
        // Nothing goes to that receiver (cancelled while a connection was lost, the abort lost
        // with it): the abort again, so that the receiver drops its part of the file.
        String abort = FileTransferMessages::abort(FileTransferMessages::ABORT_RECEIVING, FILE_CANCELLED);
        send(participantId, fileAbort, abort.c_str(), abort.length());
        return;
    }
    switch (entry->state) {
    case SENDING_DATA: {
        // The receiver's position decides, not the sender's: if it stands at 20000 while the chunk
        // for 60000 was ready, that chunk is dropped and reading starts again at 20000.
        uint64_t position = FileTransferMessages::readResumePosition(xml, length);
        FileInfo* file = entry->files[0];
        // What was made ahead starts elsewhere.
        file->next = NEXT_UNKNOWN;
        file->nextChunk.reset();
        if (!file->file.isOpen()) {
            file->file.setFileName(file->localPath);
            if (!file->file.open(QIODevice::ReadOnly)) {
                failPeer(participantId, FILE_READ_FAILED);
                return;
            }
        }
        // seek takes a signed position, so a larger value is refused before the cast could turn it
        // negative.
        if (position > (uint64_t)INT64_MAX || !file->file.seek((int64_t)position)) {
            failPeer(participantId, FILE_BROKEN);
            return;
        }
        sendChunk(participantId);
        break;
    }
    case END_SENT:
        finishFile(participantId);
        break;
    case HEADER_SENT:
        // A receiver that reports a position for this file has its header, so this counts as the
        // lost answer to it.
        openCurrentFile(participantId);
        break;
    default:
        break;
    }
}

void FileSendManager::announceReconnect()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    // The receiver's 239 comes back to resumeAt, which picks the step to repeat from the state.
    for (int i = 0; i < m_participants.size(); ++i)
        send(m_participants[i]->participantId, fileResumeRequest, nullptr, 0);
}

void FileSendManager::reportProgress()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    reportFileProgress(m_listener, m_participants, [this](int id) { return computeProgress(id); });
}

FileProgress FileSendManager::computeProgress(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    // The member pointers tell the shared calculation which byte counters and which path to read
    // on the sending side.
    return computeFileProgress(m_participants, participantId, &PeerEntry::bytesSent, &FileInfo::bytesSent, &FileInfo::localPath);
}
