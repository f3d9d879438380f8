// The recorded-session file as the player reads it, and the one record reader that the index
// builder and the playback engine share.
//
// File header, 32 bytes, little-endian:
//   offset 0   4 bytes  magic: 0x77ABCDEF once finished, 0 while being written
//   offset 4   4 bytes  zero, not read
//   offset 8   8 bytes  duration in milliseconds
//   offset 16 16 bytes  session id, NUL-terminated text of nine digits
// Records follow back to back; each is a 24-byte header and its payload:
//   offset 0   1 byte   kind: 1 control, 2 screen, 3 time only; bit 0x10 = payload is zlib
//   offset 1   3 bytes  zero, not read
//   offset 4   2 bytes  u16 value, not used by the player
//   offset 6   2 bytes  zero, not read
//   offset 8   8 bytes  time, milliseconds since the recording started
//   offset 16  8 bytes  stored payload length, signed
//
// The file comes from anywhere: the reader never trusts a length. A stored length that is
// negative or runs past the file's end is a truncated record; stored and inflated payloads are
// capped, so neither a huge length nor a zip bomb makes it allocate without bound.
// One thread uses a reader at a time; it does not own the file.
#pragma once

#include "base/Array.h"

#include <cstdint>

class QFile;

namespace Recording {

const uint32_t MAGIC_FINISHED = 0x77ABCDEF;
const int FILE_HEADER_SIZE = 32;
const int RECORD_HEADER_SIZE = 24;
const int SESSION_ID_SIZE = 16;

enum Kind : uint8_t {
    KIND_CONTROL = 1,
    KIND_SCREEN = 2,
    KIND_TIME = 3,
    KIND_COMPRESSED = 0x10,
};

// First byte of a screen payload; the second is the request id.
enum ScreenMessage : uint8_t {
    SCREEN_HEADER = 0xE9,
    SCREEN_FIRST_CHUNK = 0xEA,
    SCREEN_ONLY_CHUNK = 0xEB,
    SCREEN_NEXT_CHUNK = 0xEC,
    SCREEN_LAST_CHUNK = 0xED,
    SCREEN_STATUS = 0xEE,
};

// First byte of a control payload.
enum ControlMessage : uint8_t {
    CONTROL_MOUSE = 0x0B,
    CONTROL_EXTENDED = 0x28,
    EXTENDED_CURSOR_IMAGE = 0xE1,
};

// Largest stored or inflated payload taken: far above any packet a recorder writes (screen chunks
// stay near 20000 bytes, a cursor image near 256 KB).
const int MAX_PAYLOAD = 64 * 1024 * 1024;
// Largest screen a header may announce; beyond it no picture is allocated.
const int MAX_SCREEN_SIDE = 16384;
const long long MAX_SCREEN_PIXELS = 64LL * 1024 * 1024;

bool screenSizeAllowed(int width, int height);

} // namespace Recording

class RecordingHeader {
public:
    RecordingHeader();
    virtual ~RecordingHeader() {}
    void parse(const unsigned char* bytes);
    // Reads the 32 bytes at offset 0; false when the file holds fewer.
    bool read(QFile& file);

    uint32_t magic;
    uint64_t duration;
    char sessionId[Recording::SESSION_ID_SIZE];
};

class RecordHeader {
public:
    RecordHeader() : kind(0), value(0), time(0), length(0) {}
    virtual ~RecordHeader() {}

    uint8_t kind;
    uint16_t value;
    int64_t time;
    int64_t length;
};

class RecordReader {
public:
    enum Result {
        RECORD_OK,
        // No byte left: the previous record was the last.
        RECORD_END,
        // The header or the payload is cut short, or the length is negative.
        RECORD_TRUNCATED,
        // A kind other than 1, 2, 3 (with or without 0x10); nothing past the header is read.
        RECORD_UNKNOWN_KIND,
        RECORD_BAD_ZLIB,
        // A stored payload above MAX_PAYLOAD (an inflated one above it is RECORD_BAD_ZLIB).
        RECORD_TOO_LARGE,
    };

    RecordReader();
    virtual ~RecordReader() {}

    // Reads the record at the file's position into record (kind without 0x10, length of the
    // payload as it stands in payload). MemoryException when the payload cannot be held.
    Result read(QFile& file);

    // What a walk over the record headers from the first record found, payloads skipped.
    struct Extent {
        // The time of the last whole record (0 when there is none).
        int64_t lastTime = 0;
        // The walk ended at the end of the file, not inside a record or at an unknown kind.
        bool whole = true;
    };
    // Walks the records from offset 32 to the end of the file; the file's position is changed.
    static Extent extent(QFile& file);

    RecordHeader record;
    // Where the record just read begins.
    int64_t offset;
    // Created at 3 MB, growing by 1 MB: reused for every record.
    ByteArray payload;
    ByteArray scratch;

private:
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
};

// Little-endian and big-endian fields of the player's files.
uint16_t readU16LE(const unsigned char* p);
uint64_t readU64LE(const unsigned char* p);
uint16_t readU16BE(const unsigned char* p);
uint32_t readU32BE(const unsigned char* p);
void writeU64LE(unsigned char* p, uint64_t value);
