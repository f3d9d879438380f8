// The index file beside a recording (the recording's path with "x" appended): about every ten
// seconds of recorded time a complete picture (keyframe) and the record after which it was taken.
// All integers little-endian except the keyframe header's width and height.
//
// Header, 24 bytes:
//   offset 0   4 bytes  magic 0x47430367 (bytes 67 03 43 47); 0 while the file is being built
//   offset 4   4 bytes  reserved, 0
//   offset 8   8 bytes  count: number of entry slots
//   offset 16  1 byte   flags: 0x01 keyframes are box streams, 0x10 keyframes are zlib; 0x11 written
//   offset 17  7 bytes  reserved, 0
// Entry table at 24: count slots of 32 bytes, used slots first, unused ones all zero:
//   offset 0   8 bytes  time of the record after which the keyframe was taken
//   offset 8   8 bytes  offset of that record's header in the recording
//   offset 16  8 bytes  offset of the keyframe header in the index file
//   offset 24  8 bytes  keyframe data length; 0 = unused slot
// Keyframes follow in slot order, each:
//   offset 0   2 bytes  width, big-endian
//   offset 2   2 bytes  height, big-endian
//   offset 4   1 byte   JPEG quality code of its boxes
//   offset 5   length   data: zlib of a whole-picture box stream (flags 0x11), or with bit 0x01
//                       clear width x height pixels of four bytes, 0x00RRGGBB little-endian
//
// An index may be stale, damaged or planted: RecordingIndex::load checks every entry against both
// files before one is used, and restoreKeyframe checks each keyframe's bytes as it decodes them.
// Called on whichever thread owns the files (GUI while opening, playback thread otherwise).
#pragma once

#include "base/Array.h"

#include <QString>

#include <cstdint>

class QFile;
class QIODevice;
class GridDecoder;
class IDecoderListener;

class IndexFileHeader {
public:
    static const uint32_t MAGIC = 0x47430367;
    static const int SIZE = 24;
    static const uint8_t FLAG_BOX_STREAM = 0x01;
    static const uint8_t FLAG_ZLIB = 0x10;

    IndexFileHeader() : magic(0), count(0), flags(0) {}
    virtual ~IndexFileHeader() {}

    void parse(const unsigned char* bytes);
    void serialize(unsigned char* bytes) const;
    // false when 24 bytes could not be read or written.
    bool read(QIODevice& device);
    bool write(QIODevice& device) const;

    uint32_t magic;
    uint64_t count;
    uint8_t flags;
};

class IndexEntryPoint {
public:
    static const int SIZE = 32;

    IndexEntryPoint() : time(0), recordOffset(0), keyframeOffset(0), keyframeLength(0) {}
    virtual ~IndexEntryPoint() {}

    void parse(const unsigned char* bytes);
    void serialize(unsigned char* bytes) const;

    uint64_t time;
    uint64_t recordOffset;
    uint64_t keyframeOffset;
    uint64_t keyframeLength;
};

class RecordingIndex {
public:
    static const int KEYFRAME_HEADER_SIZE = 5;

    enum LoadResult {
        INDEX_LOADED,
        // No index file: nothing was touched.
        INDEX_MISSING,
        // Wrong magic, count 0, or entries that do not fit the files: the file was deleted.
        INDEX_INVALID,
        // The file exists but this user cannot open it (another user's, say); it is left as it is.
        INDEX_CANNOT_OPEN,
        // The file opens but cannot be read in full; it is left as it is.
        INDEX_UNREADABLE,
    };

    // Opens indexPath read-only into index (left open only when loaded), reads and checks the
    // header and the entries against the open recording, and keeps the used entries in time
    // order. recording's position is changed.
    static LoadResult load(const QString& indexPath, QFile& index, QFile& recording,
                           IndexFileHeader& header, Array<IndexEntryPoint>& entries);

    enum KeyframeResult {
        KEYFRAME_RESTORED,
        // The keyframe's bytes cannot be read in full.
        KEYFRAME_UNREADABLE,
        // Its zlib data does not inflate.
        KEYFRAME_NOT_INFLATING,
        // A picture size out of bounds, raw data of the wrong length, or boxes outside the picture.
        KEYFRAME_INVALID,
    };

    // Hands the keyframe of entry to the decoder: its header as a screen header, then its data
    // (decoded, or for raw keyframes given to the decoder's listener as one rectangle). On a
    // failure what was drawn before stays drawn. streamHeader, when given, is the recording's
    // screen header in effect (6 bytes): a keyframe of its size leaves the decoder on it, so that
    // the records after the keyframe decode with the recording's JPEG code, not the keyframe's.
    static KeyframeResult restoreKeyframe(QFile& index, uint8_t flags, const IndexEntryPoint& entry,
                                GridDecoder& decoder, ByteArray& scratch, ByteArray& data,
                                const unsigned char* streamHeader = nullptr);
};
