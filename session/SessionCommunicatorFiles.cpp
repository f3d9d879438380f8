// The file-transfer operations and handlers of SessionCommunicator.
#include "SessionCommunicator.h"

#include "FileTransferMessages.h"

#include "base/FileSystem.h"

#include <QSet>

#include <memory>
#include <pthread.h>

namespace {

constexpr int MAX_NAME_BYTES = 255;

// Refuses empty names, the two directory names, control characters and names over the limit.
// Length counts in UTF-8 bytes, not characters: 128 letters of two bytes each make 256 and are
// refused.
bool isSafeName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.toUtf8().size() > MAX_NAME_BYTES)
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// Lets callers append a name directly, whether or not the folder already ends in a separator. An
// empty folder yields the separator alone.
QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char(FileSystem::FILE_SEPARATOR)) ? folder
                                                                      : folder + QLatin1Char(FileSystem::FILE_SEPARATOR);
}

// "name.ext", then "name (2).ext", "name (3).ext", ... until no queued file has it.
QString freeSavePath(const QString& folder, const QString& name, const QSet<QString>& taken,
                     FileReceiveManager& receiver)
{
    // The set covers files accepted earlier in the same offer, which the receiver has not queued
    // yet; isQueuedSavePath covers those already queued. Numbering starts again from the plain
    // name on each round, so suffixes do not pile up.
    QString path = folder + name;
    for (int n = 2; taken.contains(path) || receiver.isQueuedSavePath(path); ++n)
        path = FileReceiveManager::numberedPath(folder + name, n);
    return path;
}

} // namespace

void SessionCommunicator::offerFilesToPresenter(int participantId, const Array<QString>& paths)
{
    fileSendManager.offerFiles(participantId, paths);
}

void SessionCommunicator::offerFiles(const Array<int>& participantIds, const Array<QString>& paths)
{
    fileSendManager.offerFilesToAll(participantIds, paths);
}

// Builds one answer for each offered file and passes them to the receiver as one batch. If two
// files are both saved as "a.txt", the first gets that path and the second "a (2).txt"; with
// replace set, only the first may overwrite.
void SessionCommunicator::acceptFileRequest(int participantId, const QString& screenName, const QString& folder,
                                            const Array<FileRequestInfo>& files, bool accept, bool replace)
{
    QString saveFolder = withSeparator(folder);
    QSet<QString> taken;
    Array<FileReceiveManager::OfferAnswer> answers;
    for (int i = 0; i < files.size(); ++i) {
        const FileRequestInfo& file = files[i];
        QString name = FileRequestInfo::savedName(file.name);
        // A negative size makes the file unusable just as a bad name does, and an unusable file is
        // refused even when accept is true.
        bool usable = isSafeName(name) && file.size >= 0;
        QString savePath = usable ? freeSavePath(saveFolder, name, taken, fileReceiveManager) : saveFolder + name;
        // The answer repeats the name and path from the offer, not the cleaned name, because the
        // offering side looks the file up by its own path.
        String xml = FileTransferMessages::answer(file.name, withSeparator(file.path) + file.name, savePath,
                                                  screenName, file.time);
        // Only accepted files reserve their path; a refused one leaves the name free for the next
        // file.
        if (accept && usable)
            taken.insert(savePath);
        else if (accept)
            log("acceptFileRequest(): refused an unusable name from %d", participantId);
        // A name this offer or another queued file takes goes elsewhere: only the name asked about
        // may replace what is there.
        const bool asked = savePath == saveFolder + name;
        answers.add({accept && usable ? fileAccept : fileRefuse, xml, name, file.size, savePath, file.time,
                     replace && asked});
    }
    fileReceiveManager.answerOffer(participantId, answers);
}

// A participant may be sending and receiving at once, so both directions are aborted with the same
// failure code.
void SessionCommunicator::cancelTransfers(int participantId, int failure)
{
    fileSendManager.abortTransfer(participantId, failure);
    fileReceiveManager.abortTransfer(participantId, failure);
}

void SessionCommunicator::cancelAllTransfers()
{
    fileSendManager.cancelAll();
    fileReceiveManager.cancelAll();
}

// Routes by role. Accept, refuse, acknowledge and resume response concern files this side sends;
// offer, header, data, end and resume request concern files it receives. An abort can mean either,
// so its payload decides.
void SessionCommunicator::onFileTransferMessage(int senderId, int subType, const char* data, int length)
{
    switch (subType) {
    case fileOffer:
        onFileOffer(senderId, data, length);
        break;
    case fileAccept:
        onFileAccept(senderId, data, length);
        break;
    case fileRefuse:
        onFileRefuse(senderId, data, length);
        break;
    case fileAck:
        fileSendManager.onAcknowledge(senderId);
        break;
    case fileHeader:
        fileReceiveManager.onFileHeader(senderId);
        break;
    case fileData:
        fileReceiveManager.writeChunk(senderId, data, length);
        break;
    case fileEnd:
        fileReceiveManager.onFileEnd(senderId);
        break;
    case fileAbort:
        onFileAbort(senderId, data, length);
        break;
    case fileResumeRequest:
        fileReceiveManager.sendResumeResponse(senderId);
        break;
    case fileResumeResponse:
        fileSendManager.resumeAt(senderId, data, length);
        break;
    default:
        break;
    }
}

void SessionCommunicator::onFileOffer(int senderId, const char* data, int length)
{
    Array<FileRequestInfo> files;
    // The list is handed on even if reading the offer added nothing to it.
    FileTransferMessages::readOffer(data, length, files);
    fileReceiveManager.onFileRequest(senderId, files);
}

void SessionCommunicator::onFileAccept(int senderId, const char* data, int length)
{
    QString pathFileName, saveFileName, screen;
    FileTransferMessages::readAnswer(data, length, pathFileName, saveFileName, screen);
    // The first name is the file on this side, the second the path where the other side will save
    // it.
    fileSendManager.addFile(senderId, pathFileName, saveFileName);
}

void SessionCommunicator::onFileRefuse(int senderId, const char* data, int length)
{
    QString pathFileName, saveFileName, screen;
    FileTransferMessages::readAnswer(data, length, pathFileName, saveFileName, screen);
    // Only a refusal of a file offered to that participant is news.
    if (fileSendManager.withdrawOffer(senderId, pathFileName))
        fileSendManager.onFileDeclined(senderId, screen, pathFileName);
}

void SessionCommunicator::onFileAbort(int senderId, const char* data, int length)
{
    // Stays 0 unless readAbort sets it, and is passed on as it stands.
    int failure = 0;
    switch (FileTransferMessages::readAbort(data, length, &failure)) {
    case FileTransferMessages::ABORT_SENDING:
        fileSendManager.abortTransfer(senderId, failure);
        break;
    case FileTransferMessages::ABORT_RECEIVING:
        fileReceiveManager.abortTransfer(senderId, failure);
        break;
    default:
        break;
    }
}

namespace {

// A 0x28 frame of a file-transfer message, framed for CONTROL ahead of its turn.
class PreparedPacket : public PreparedFileMessage {
public:
    // The base class gets no payload because the finished frame in packet already contains the
    // bytes.
    PreparedPacket(int participantId, int subType, QueuedPacket* packet)
        : PreparedFileMessage(participantId, subType, nullptr, 0), packet(packet) {}
    // Owned here until sendPrepared releases it; a message that is dropped unsent deletes its
    // packet too.
    std::unique_ptr<QueuedPacket> packet;
};

} // namespace

// An installed route takes the message over completely. The pointer is loaded once into a local,
// so a change between the test and the call cannot matter.
void SessionCommunicator::sendFileMessage(int participantId, int subType, const char* data, int length)
{
    if (IFileMessageSender* route = fileMessageRoute.load()) {
        route->sendFileMessage(participantId, subType, data, length);
        return;
    }
    sendExtendedControl(subType, participantId, data, length);
    flushControlHere();
}

// Does the framing and the channel's preparation ahead of sending, so that sendPrepared only has
// to queue the result. Pass the message to sendPrepared or delete it.
PreparedFileMessage* SessionCommunicator::prepareFileMessage(int participantId, int subType, const char* data,
                                                             int length, bool incompressibleSoFar)
{
    if (IFileMessageSender* route = fileMessageRoute.load())
        return route->prepareFileMessage(participantId, subType, data, length, incompressibleSoFar);
    Array<int> receivers;
    receivers.add(participantId);
    auto* message = new PreparedPacket(participantId, subType, extendedPacket(subType, receivers, data, length));
    int flags = controlChannel.prepare(message->packet.get(), incompressibleSoFar);
    // Either compression flag counts, which tells the caller whether this piece was compressed.
    message->compressed = (flags & (XPacketFilterZipAes::FLAG_ZLIB | XPacketFilterZipAes::FLAG_LZO)) != 0;
    return message;
}

// Takes ownership of the message. With a route the pointer is handed on and not deleted here;
// otherwise owned deletes it on every way out.
void SessionCommunicator::sendPrepared(PreparedFileMessage* message)
{
    if (IFileMessageSender* route = fileMessageRoute.load()) {
        route->sendPrepared(message);
        return;
    }
    std::unique_ptr<PreparedFileMessage> owned(message);
    // The message may be of another class, for example one that a route prepared before it was
    // taken away. It has no ready frame, so its payload is sent as an ordinary file message.
    auto* prepared = dynamic_cast<PreparedPacket*>(message);
    if (!prepared) {
        sendFileMessage(message->participantId, message->subType, message->payload.data(), message->payload.size());
        return;
    }
    // The packet has to leave the message first, or deleting the message on return would destroy a
    // packet that is already queued.
    sendControl(prepared->packet.release());
    flushControlHere();
}

// Flushes only on the communicator's own thread and in relay state. In other cases the packet
// stays queued and this returns at once.
void SessionCommunicator::flushControlHere()
{
    if (!pthread_equal(pthread_self(), getHandle()) || m_state.load() != CS_RELAY)
        return;
    // An Exception from the flush ends here, so the send methods above return normally.
    try {
        controlChannel.flush();
    } catch (Exception&) {
    }
}
