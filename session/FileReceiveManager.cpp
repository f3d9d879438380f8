#include "FileReceiveManager.h"

#include "FilePeerList.h"

#include "base/FileSystem.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link at the path is not followed and anything but a regular file is refused; O_NONBLOCK keeps
// a FIFO planted there from blocking the open.
int openForWriting(const QString& path)
{
    QByteArray native = QFile::encodeName(path);
    int descriptor = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return -1;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(descriptor, 0) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool writeAt(int descriptor, const char* data, size_t count, uint64_t position)
{
    while (count > 0) {
        ssize_t written = pwrite(descriptor, data, count, (off_t)position);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        count -= (size_t)written;
        position += (uint64_t)written;
    }
    return true;
}

} // namespace

FileReceiveManager::FileInfo::~FileInfo()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

FileReceiveManager::PeerEntry::~PeerEntry()
{
    for (int i = 0; i < files.size(); ++i)
        delete files[i];
}

FileReceiveManager::FileReceiveManager() : m_communicator(nullptr), m_listener(nullptr) {}

FileReceiveManager::~FileReceiveManager()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    m_listener = nullptr;
    while (m_participants.size() > 0)
        removePeer(m_participants[0]->participantId);
}

void FileReceiveManager::setCommunicator(IFileMessageSender* communicator)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    m_communicator = communicator;
}

void FileReceiveManager::setListener(IFileReceive* listener)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    m_listener = listener;
}

void FileReceiveManager::send(int participantId, int subType, const char* data, int length)
{
    if (m_communicator)
        m_communicator->sendFileMessage(participantId, subType, data, length);
}

FileReceiveManager::PeerEntry* FileReceiveManager::find(int participantId)
{
    return findPeer(m_participants, participantId);
}

int FileReceiveManager::queuedFiles(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    PeerEntry* entry = find(participantId);
    return entry ? entry->files.size() : 0;
}

void FileReceiveManager::onFileRequest(int participantId, Array<FileRequestInfo>& files)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    if (m_listener)
        m_listener->fileRequest(participantId, files);
}

void FileReceiveManager::queueIncomingFile(int participantId, const QString& name, int64_t size,
                                           const QString& savePath, int64_t time)
{
    PeerEntry* entry = find(participantId);
    if (!entry) {
        entry = new PeerEntry();
        entry->participantId = participantId;
        m_participants.add(entry);
    }
    FileInfo* file = new FileInfo();
    file->participantId = participantId;
    file->name = name;
    file->savePath = savePath;
    file->time = time;
    file->size = size < 0 ? 0 : (uint64_t)size;
    entry->files.add(file);
    entry->totalSize += file->size;
    ++entry->fileCount;
}

void FileReceiveManager::answerOffer(int participantId, const Array<OfferAnswer>& answers)
{
    IFileReceive* listener;
    int queued = 0;
    {
        ScopedLock<RecursiveLock> hold(m_lock);
        for (int i = 0; i < answers.size(); ++i) {
            const OfferAnswer& answer = answers[i];
            if (answer.subType == fileAccept) {
                queueIncomingFile(participantId, answer.name, answer.size, answer.savePath, answer.time);
                ++queued;
            }
            send(participantId, answer.subType, answer.xml.c_str(), answer.xml.length());
        }
        listener = m_listener;
    }
    for (int i = 0; listener && i < queued; ++i)
        listener->transferStarted(participantId);
}

bool FileReceiveManager::isQueuedSavePath(const QString& savePath)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    for (int i = 0; i < m_participants.size(); ++i) {
        const PeerEntry* entry = m_participants[i];
        for (int j = 0; j < entry->files.size(); ++j) {
            if (entry->files[j]->savePath == savePath)
                return true;
        }
    }
    return false;
}

void FileReceiveManager::onFileHeader(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    if (startNextFile(participantId))
        send(participantId, fileAck, nullptr, 0);
}

bool FileReceiveManager::startNextFile(int participantId)
{
    if (m_participants.isEmpty()) {
        reportProgress();
        return true;
    }
    PeerEntry* entry = find(participantId);
    if (!entry)
        return true;
    if (entry->files.isEmpty()) {
        completePeer(participantId);
        return true;
    }
    FileInfo* file = entry->files[0];
    if (file->active)
        return true;
    QDir().mkpath(QFileInfo(file->savePath).absolutePath());
    file->descriptor = openForWriting(file->savePath);
    if (file->descriptor < 0) {
        failPeer(participantId);
        return false;
    }
    file->active = true;
    file->position = 0;
    file->end = 0;
    if (m_listener)
        m_listener->transferStarted(participantId);
    return true;
}

void FileReceiveManager::writeChunk(int participantId, const char* payload, int length)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    PeerEntry* entry = find(participantId);
    if (!entry || !entry->files[0]->active)
        return;
    FileInfo* file = entry->files[0];
    if (length <= FileTransferMessages::POSITION_BYTES || length > FileTransferMessages::CHUNK_BYTES) {
        failPeer(participantId);
        return;
    }
    uint64_t position = FileTransferMessages::readPosition(payload);
    uint64_t count = (uint64_t)(length - FileTransferMessages::POSITION_BYTES);
    // Chunks run in order and a resume starts where this side stands, so a chunk never starts past
    // what was written (no holes: no sparse file on a peer's word). A file that grew after the offer
    // is sent up to its first chunk past the offered size; more than that is a peer filling the disk.
    if (position > file->end || position > file->size ||
        position + count > file->size + FileTransferMessages::CHUNK_DATA) {
        failPeer(participantId);
        return;
    }
    // Answered once checked: the next chunk travels while this one is written. A write that
    // fails still ends the transfer, with the 237 behind this answer.
    send(participantId, fileAck, nullptr, 0);
    if (!writeAt(file->descriptor, payload + FileTransferMessages::POSITION_BYTES, count, position)) {
        failPeer(participantId);
        return;
    }
    file->position = position + count;
    if (file->position > file->end)
        file->end = file->position;
    file->bytesReceived += count;
    entry->bytesReceived += count;
    reportProgress();
}

void FileReceiveManager::onFileEnd(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    PeerEntry* entry = find(participantId);
    if (!entry || !entry->files[0]->active)
        return;
    FileInfo* file = entry->files[0];
    // Ending short of the offered size is a truncated file, not a finished one.
    int closed = ::close(file->descriptor);
    file->descriptor = -1;
    if (closed != 0 || file->end < file->size) {
        failPeer(participantId);
        return;
    }
    entry->files.removeAt(0, 1);
    send(participantId, fileAck, nullptr, 0);
    delete file;
    if (entry->files.isEmpty())
        completePeer(participantId);
    startNextFile(participantId);
    reportProgress();
}

void FileReceiveManager::completePeer(int participantId)
{
    removePeer(participantId);
    if (m_listener)
        m_listener->transferCompleted(participantId);
}

void FileReceiveManager::removePeer(int participantId)
{
    dropPeer(m_participants, participantId, [](PeerEntry& entry) {
        for (int i = 0; i < entry.files.size(); ++i) {
            FileInfo* file = entry.files[i];
            if (!file->active)
                continue;
            if (file->descriptor >= 0) {
                ::close(file->descriptor);
                file->descriptor = -1;
            }
            QFile::remove(file->savePath);
        }
    });
    reportProgress();
}

void FileReceiveManager::failPeer(int participantId)
{
    removePeer(participantId);
    if (m_listener)
        m_listener->filesCanceledForUser(participantId);
    String xml = FileTransferMessages::abort(FileTransferMessages::ABORT_SENDING);
    send(participantId, fileAbort, xml.c_str(), xml.length());
}

void FileReceiveManager::abortTransfer(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    if (find(participantId))
        failPeer(participantId);
}

void FileReceiveManager::cancelAll()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    while (m_participants.size() > 0)
        removePeer(m_participants[0]->participantId);
    reportProgress();
}

void FileReceiveManager::sendResumeResponse(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    PeerEntry* entry = find(participantId);
    if (!entry)
        return;
    const FileInfo* file = entry->files[0];
    String xml = FileTransferMessages::resumeResponse(file->bytesReceived, file->size,
                                                      file->descriptor >= 0 ? file->position : 0, file->name,
                                                      file->time);
    send(participantId, fileResumeResponse, xml.c_str(), xml.length());
}

void FileReceiveManager::onReconnect()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    for (int i = 0; i < m_participants.size(); ++i)
        sendResumeResponse(m_participants[i]->participantId);
}

void FileReceiveManager::reportProgress()
{
    ScopedLock<RecursiveLock> hold(m_lock);
    reportFileProgress(m_listener, m_participants, [this](int id) { return computeProgress(id); });
}

FileProgress FileReceiveManager::computeProgress(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    return computeFileProgress(m_participants, participantId, &PeerEntry::bytesReceived, &FileInfo::bytesReceived, &FileInfo::name);
}
