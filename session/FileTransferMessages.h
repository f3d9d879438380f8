// The file-transfer messages: extended control sub-types 230 to 239, sent from one participant to
// one other. The XML payloads are compact XMLItem text with no terminating byte; names are
// hex-Unicode, times compact local time, sizes and positions decimal 64-bit.
//
// Builders and readers only; any thread may call them. Readers take peer bytes and read only
// within the given length; a missing field reads as empty (0 for numbers).
#pragma once

#include "FileRequestInfo.h"

#include "base/Array.h"
#include "base/String.h"

#include <QString>

#include <cstdint>

enum FileTransferSubtype : uint8_t {
    fileOffer = 230,          // sender to receiver, XML "xml"/"files"/"file"...
    fileAccept = 231,         // receiver to sender, XML: one accepted file
    fileRefuse = 232,         // receiver to sender, XML: one refused file
    fileAck = 233,            // receiver to sender, no payload
    fileHeader = 234,         // sender to receiver, XML: the next file
    fileData = 235,           // sender to receiver, binary chunk (below)
    fileEnd = 236,            // sender to receiver, no payload
    fileAbort = 237,          // either side, XML "type"
    fileResumeRequest = 238,  // sender to receiver, no payload
    fileResumeResponse = 239, // receiver to sender, XML "file_transfer_resume_response"
};

// Why a participant's transfers ended before they completed, as the managers report it and as a
// 237 may say ("reason", a child that readers of "type" alone pass over). FILE_FAILURE_BY_PEER:
// the other side gave it; a 237 that says nothing counts as cancelled there.
enum FileTransferFailure {
    FILE_CANCELLED = 1,        // the user cancelled
    FILE_PARTICIPANT_LEFT = 2, // the other side left the session
    FILE_DISK_FULL = 3,        // no space was left where the file is written
    FILE_WRITE_FAILED = 4,     // the file could not be created, written or given its name
    FILE_READ_FAILED = 5,      // the file to send could not be read, or it shrank or vanished
    FILE_BROKEN = 6,           // the other side sent what no transfer sends
    FILE_FAILURE_BY_PEER = 0x100,
};

// A message made ahead of its turn by IFileMessageSender::prepareFileMessage.
class PreparedFileMessage {
public:
    PreparedFileMessage(int participantId, int subType, const char* data, int length)
        : participantId(participantId), subType(subType), compressed(true)
    {
        if (data && length > 0)
            payload.append(data, length);
    }
    virtual ~PreparedFileMessage() {}
    int participantId;
    int subType;
    ByteArray payload;
    // Whether the sender's filter compressed it; true where nobody could tell.
    bool compressed;
};

// Where the managers send: the session communicator in the program, a router in tests. Every call
// only queues the message. data may be null when length is 0.
class IFileMessageSender {
public:
    virtual ~IFileMessageSender() {}
    virtual void sendFileMessage(int participantId, int subType, const char* data, int length) = 0;
    // Makes the message ready to go (the communicator frames, compresses and encrypts it), so
    // that sendPrepared only queues it. incompressibleSoFar: the data before it did not compress,
    // so a cheap test may send it uncompressed. The caller owns the result.
    virtual PreparedFileMessage* prepareFileMessage(int participantId, int subType, const char* data, int length,
                                                    bool incompressibleSoFar)
    {
        (void)incompressibleSoFar;
        return new PreparedFileMessage(participantId, subType, data, length);
    }
    // Sends a message of prepareFileMessage and deletes it.
    virtual void sendPrepared(PreparedFileMessage* message)
    {
        sendFileMessage(message->participantId, message->subType, message->payload.data(), message->payload.size());
        delete message;
    }
};

class FileTransferMessages {
public:
    // 235 fileData:
    //   offset 0, 8 bytes: unsigned 64-bit big-endian position of the first data byte
    //   offset 8, 1 to 20000 bytes: file data
    static constexpr int POSITION_BYTES = 8;
    static constexpr int CHUNK_DATA = 20000;
    static constexpr int CHUNK_BYTES = POSITION_BYTES + CHUNK_DATA;

    enum AbortType {
        ABORT_UNKNOWN = 0,
        ABORT_SENDING = 1,   // the receiving side gave up: stop sending to it
        ABORT_RECEIVING = 2, // the sending side gave up: stop receiving from it
    };

    static void putPosition(char* out, uint64_t position);
    static uint64_t readPosition(const char* data);

    // 230: one "file" per entry, its name without folder and the canonical folder.
    static String offer(const Array<FileRequestInfo>& files);
    // Every child of "files" whatever its name, in order; an unreadable payload gives nothing.
    static void readOffer(const char* data, int length, Array<FileRequestInfo>& files);

    // 231 and 232.
    static String answer(const QString& fileName, const QString& pathFileName, const QString& saveFileName,
                         const QString& screenName, int64_t fileTime);
    static void readAnswer(const char* data, int length, QString& pathFileName, QString& saveFileName,
                           QString& screenName);

    // 234.
    static String header(const QString& fileName, const QString& saveFileName, int64_t fileTime, uint64_t fileSize);

    // 237: "SENDING" or "RECEIVING", read ignoring case, and why (a FileTransferFailure without
    // FILE_FAILURE_BY_PEER). The reader gives the reason with FILE_FAILURE_BY_PEER set.
    static String abort(AbortType type, int failure = FILE_CANCELLED);
    static AbortType readAbort(const char* data, int length, int* failure = nullptr);

    // 239: only "pos" is read; absent, unreadable or negative gives 0.
    static String resumeResponse(uint64_t progress, uint64_t size, uint64_t position, const QString& fileName,
                                 int64_t fileTime);
    static uint64_t readResumePosition(const char* data, int length);
};
