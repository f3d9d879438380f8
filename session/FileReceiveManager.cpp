/*
 * Receives files into temporary files and renames each into place once it is whole. Each
 * participant has a queue in which only the first file is ever open: answerOffer() fills it,
 * onFileHeader() opens the first file, writeChunk() fills that and onFileEnd() places it and opens
 * the next. A failure goes through failPeer(), which drops the participant's whole queue and tells
 * listener and sender. One recursive lock guards the list, since methods that take it call each
 * other. An entry leaves the list with its last file, which is why files[0] is read without a
 * check.
 */
#include "FileReceiveManager.h"

#include "FilePeerList.h"

#include "base/FileSystem.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary name keeps at most this many bytes of the file's name, well inside a name's limit.
constexpr int TEMPORARY_NAME_BYTES = 160;

// ".NAME.XXXXXX.part" in the folder, made new (never an existing file or link) with mode 0600.
int createTemporary(const QString& folder, const QString& name, QString& path, int& error)
{
    QByteArray stem = name.toUtf8();
    if (stem.size() > TEMPORARY_NAME_BYTES) {
        // A character split by the cut goes entirely: with two of its three bytes inside the 160,
        // the loop drops the continuation byte and the step after it the lead byte, leaving 158. A
        // multi-byte character that ends exactly at the cut is dropped too.
        stem.truncate(TEMPORARY_NAME_BYTES);
        // Not inside a character: continuation bytes are 10xxxxxx.
        while (!stem.isEmpty() && (uchar(stem.back()) & 0xC0) == 0x80)
            stem.chop(1);
        if (!stem.isEmpty() && uchar(stem.back()) >= 0xC0)
            stem.chop(1);
    }
    static const char suffix[] = ".part";
    QByteArray pattern = QFile::encodeName(folder) + "/." + stem + ".XXXXXX" + suffix;
    // The suffix length, 5 without the closing zero, tells the call where the X's end. It writes
    // the chosen name into pattern, so the path is read from there afterwards. O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    int descriptor = mkostemps(pattern.data(), (int)sizeof suffix - 1, O_CLOEXEC);
    error = descriptor < 0 ? errno : 0;
    if (descriptor >= 0)
        path = QFile::decodeName(pattern);
    return descriptor;
}

int writeFailure(int error)
{
    // A used-up quota counts as a full disk.
    return error == ENOSPC || error == EDQUOT ? FILE_DISK_FULL : FILE_WRITE_FAILED;
}

// 0, or EEXIST when something has the name already; never replaces it.
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS mean the flag or the call is not supported. Other errors go back to the
    // caller, among them EEXIST, on which placeFile() tries the next number.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second link fails just as well when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    // The file has its final name by now, so the result of removing the temporary one does not
    // matter.
    return 0;
}

// pwrite may take only part of the data, so the loop moves on by what was written and repeats an
// interrupted call.
bool writeAt(int descriptor, const char* data, size_t count, uint64_t position, int& error)
{
    while (count > 0) {
        ssize_t written = pwrite(descriptor, data, count, (off_t)position);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Zero bytes written sets no errno; treating it as a full disk also keeps the loop
            // from running for ever.
            error = written < 0 ? errno : ENOSPC;
            return false;
        }
        data += written;
        count -= (size_t)written;
        position += (uint64_t)written;
    }
    return true;
}

} // namespace

FileReceiveManager::FileInfo::~FileInfo()
{
    // Only closes; the temporary file itself is removed by removePeer().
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
    // Cleared first, so the progress reports from removePeer() reach nobody during destruction.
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

// Callers hold m_lock. Without a communicator the message is dropped.
void FileReceiveManager::send(int participantId, int subType, const char* data, int length)
{
    if (m_communicator)
        m_communicator->sendFileMessage(participantId, subType, data, length);
}

FileReceiveManager::PeerEntry* FileReceiveManager::find(int participantId)
{
    return findPeer(m_participants, participantId);
}

// Counts the file being received as well as those waiting.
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

// The number goes before the last suffix: "/a/b.tar.gz" with 2 becomes "/a/b.tar (2).gz". A
// leading dot starts no suffix, so ".profile" becomes ".profile (2)". Below 2 the path stays as it
// is.
QString FileReceiveManager::numberedPath(const QString& path, int n)
{
    if (n < 2)
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    return folder + stem + QStringLiteral(" (%1)").arg(n) + suffix;
}

// The caller holds m_lock. The entry is made with the participant's first accepted file, and a
// negative size is taken as 0.
void FileReceiveManager::queueIncomingFile(int participantId, const OfferAnswer& answer)
{
    PeerEntry* entry = find(participantId);
    if (!entry) {
        entry = new PeerEntry();
        entry->participantId = participantId;
        m_participants.add(entry);
    }
    FileInfo* file = new FileInfo();
    file->participantId = participantId;
    file->name = answer.name;
    file->savePath = answer.savePath;
    file->time = answer.time;
    file->size = answer.size < 0 ? 0 : (uint64_t)answer.size;
    file->replace = answer.replace;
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
                // Queued before the acceptance is sent and under the same lock, so the header that
                // answers it finds the file.
                queueIncomingFile(participantId, answer);
                ++queued;
            }
            send(participantId, answer.subType, answer.xml.c_str(), answer.xml.length());
        }
        // Copied so that the calls below run without the lock. Two accepted files out of three
        // give two calls.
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
    // A failed start is not acknowledged, because failPeer() has already sent an abort.
    ScopedLock<RecursiveLock> hold(m_lock);
    if (startNextFile(participantId))
        send(participantId, fileAck, nullptr, 0);
}

// Returns false only when the temporary file could not be made; having nothing to start is true.
// The caller holds m_lock.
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
    // onFileEnd() opens the next file at once, so its header usually finds it active and only
    // needs the answer.
    if (file->active)
        return true;
    const QFileInfo target(file->savePath);
    QDir().mkpath(target.absolutePath());
    int error = 0;
    // Made in the target's own folder, because a rename works only within one file system.
    file->descriptor = createTemporary(target.absolutePath(), target.fileName(), file->temporaryPath, error);
    if (file->descriptor < 0) {
        // Deletes the entry and its files, so neither pointer may be used after it.
        failPeer(participantId, writeFailure(error));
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
    // A chunk that comes after a cancel or before the file is open is ignored without an answer.
    if (!entry || !entry->files[0]->active)
        return;
    FileInfo* file = entry->files[0];
    // Ensures at least one byte of data after the position, so the subtraction below cannot go
    // under zero.
    if (length <= FileTransferMessages::POSITION_BYTES || length > FileTransferMessages::CHUNK_BYTES) {
        failPeer(participantId, FILE_BROKEN);
        return;
    }
    uint64_t position = FileTransferMessages::readPosition(payload);
    uint64_t count = (uint64_t)(length - FileTransferMessages::POSITION_BYTES);
    // Chunks run in order and a resume starts where this side stands, so a chunk never starts past
    // what was written (no holes: no sparse file on a peer's word). A file that grew after the offer
    // is sent up to its first chunk past the offered size; more than that is a peer filling the disk.
    if (position > file->end || position > file->size ||
        position + count > file->size + FileTransferMessages::CHUNK_DATA) {
        // With 400 of 1000 bytes written, a chunk at 400 or earlier passes and one at 401 ends the
        // transfer.
        failPeer(participantId, FILE_BROKEN);
        return;
    }
    // Answered once checked: the next chunk travels while this one is written. A write that
    // fails still ends the transfer, with the 237 behind this answer.
    send(participantId, fileAck, nullptr, 0);
    int error = 0;
    if (!writeAt(file->descriptor, payload + FileTransferMessages::POSITION_BYTES, count, position, error)) {
        failPeer(participantId, writeFailure(error));
        return;
    }
    file->position = position + count;
    // end is the furthest byte written, position where the last chunk stopped. If 900 bytes are
    // there and a chunk rewrites 500 to 600, position becomes 600 and end stays 900.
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
    // Close is checked because some file systems report a failed write only then.
    int error = closed != 0 ? errno : 0;
    // Reset before any failure path, so that removePeer() does not close the number again.
    file->descriptor = -1;
    if (closed == 0 && file->end < file->size) {
        failPeer(participantId, FILE_BROKEN);
        return;
    }
    if (closed == 0)
        error = placeFile(*file);
    // The file is still active and queued here, so failPeer() also removes its temporary file.
    if (error != 0) {
        failPeer(participantId, writeFailure(error));
        return;
    }
    entry->files.removeAt(0, 1);
    // Acknowledged only once the file has its final name.
    send(participantId, fileAck, nullptr, 0);
    delete file;
    // This deletes the entry; startNextFile() looks the participant up again and finds nothing to
    // do.
    if (entry->files.isEmpty())
        completePeer(participantId);
    startNextFile(participantId);
    reportProgress();
}

int FileReceiveManager::placeFile(const FileInfo& file)
{
    const QByteArray from = QFile::encodeName(file.temporaryPath);
    // Agreed to: the file there is replaced in one step (a link there is replaced, not followed).
    if (file.replace && ::rename(from.constData(), QFile::encodeName(file.savePath).constData()) == 0)
        return 0;
    // Tries the plain name, then " (2)", " (3)" and so on. With "a.txt" and "a (2).txt" taken, the
    // file becomes "a (3).txt". A replacement that failed above ends up here too. At 10000 the
    // EEXIST is returned.
    for (int n = 1;; ++n) {
        const int error = renameWithoutReplacing(from, QFile::encodeName(numberedPath(file.savePath, n)));
        if (error != EEXIST || n == 10000)
            return error;
    }
}

void FileReceiveManager::completePeer(int participantId)
{
    // Removed before the listener is told, so a call back from it no longer finds the participant.
    removePeer(participantId);
    if (m_listener)
        m_listener->transferCompleted(participantId);
}

void FileReceiveManager::removePeer(int participantId)
{
    // Runs before the entry is deleted. Only an active file has something on disk; finished ones
    // have left the queue and stay.
    dropPeer(m_participants, participantId, [](PeerEntry& entry) {
        for (int i = 0; i < entry.files.size(); ++i) {
            FileInfo* file = entry.files[i];
            if (!file->active)
                continue;
            if (file->descriptor >= 0) {
                ::close(file->descriptor);
                file->descriptor = -1;
            }
            if (!file->temporaryPath.isEmpty())
                ::unlink(QFile::encodeName(file->temporaryPath).constData());
        }
    });
    // The removed participant is no longer in the list, so this reports only the remaining ones.
    reportProgress();
}

// Cancels all of the participant's queued files, not just the current one. The caller holds m_lock
// and must not touch its entry or file pointers afterwards.
void FileReceiveManager::failPeer(int participantId, int failure)
{
    // Collected first, since removePeer() deletes the files that hold the names.
    QStringList names;
    if (const PeerEntry* entry = find(participantId))
        for (int i = 0; i < entry->files.size(); ++i)
            names.append(entry->files[i]->name);
    removePeer(participantId);
    if (m_listener)
        m_listener->filesCanceledForUser(participantId, names, failure);
    String xml = FileTransferMessages::abort(FileTransferMessages::ABORT_SENDING, failure);
    send(participantId, fileAbort, xml.c_str(), xml.length());
}

void FileReceiveManager::abortTransfer(int participantId, int failure)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    // For an unknown participant neither the listener nor the sender hears anything.
    if (find(participantId))
        failPeer(participantId, failure);
}

// Sends no abort and reports no cancelled files; the listener sees only progress.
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
    if (!entry) {
        // Nothing of that sender is queued here (cancelled while its connection was lost, the
        // abort lost with it): the abort again, so that the sender does not wait for ever.
        String xml = FileTransferMessages::abort(FileTransferMessages::ABORT_SENDING, FILE_CANCELLED);
        send(participantId, fileAbort, xml.c_str(), xml.length());
        return;
    }
    // The first file is the one to resume. If it is not open yet, the position sent is 0.
    const FileInfo* file = entry->files[0];
    String xml = FileTransferMessages::resumeResponse(file->bytesReceived, file->size,
                                                      file->descriptor >= 0 ? file->position : 0, file->name,
                                                      file->time);
    send(participantId, fileResumeResponse, xml.c_str(), xml.length());
}

// Takes the lock again inside the loop, which the recursive lock allows; the list does not change
// meanwhile.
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

// A finished file stays in its entry's totals. With files of 300 and 100 bytes, 300 received give
// 300 * 100 / 400 = 75 percent, also after the first has left the queue.
FileProgress FileReceiveManager::computeProgress(int participantId)
{
    ScopedLock<RecursiveLock> hold(m_lock);
    return computeFileProgress(m_participants, participantId, &PeerEntry::bytesReceived, &FileInfo::bytesReceived, &FileInfo::name);
}
