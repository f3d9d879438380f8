/*
 * Reads a recording's header and then its records one by one, inflating packed payloads, and
 * supplies the byte-order helpers. RecordReader::read starts at the file's current position and on
 * success ends behind the record, so repeated calls walk the file; RecordingHeader::read leaves it
 * at the first record. extent makes the same walk over headers alone, without the size cap or
 * inflation.
 */
#include "player/RecordingFile.h"

#include "base/Zip.h"

#include <QFile>

#include <cstring>

bool Recording::screenSizeAllowed(int width, int height)
{
    // Both limits count: 8192 x 8192 is exactly the pixel limit and passes, 16384 x 16384 has
    // allowed sides but too many pixels. Zero sides pass, so callers must cope with an empty
    // picture.
    return width >= 0 && height >= 0 && width <= MAX_SCREEN_SIDE && height <= MAX_SCREEN_SIDE &&
           (long long)width * height <= MAX_SCREEN_PIXELS;
}

uint16_t readU16LE(const unsigned char* p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

uint64_t readU64LE(const unsigned char* p)
{
    uint64_t v = 0;
    // Starts at the highest byte, so that p[0] ends up lowest.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

uint16_t readU16BE(const unsigned char* p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

uint32_t readU32BE(const unsigned char* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void writeU64LE(unsigned char* p, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (unsigned char)(value >> (8 * i));
}

RecordingHeader::RecordingHeader() : magic(0), duration(0)
{
    memset(sessionId, 0, sizeof(sessionId));
}

void RecordingHeader::parse(const unsigned char* bytes)
{
    magic = (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
            (uint32_t)bytes[3] << 24;
    duration = readU64LE(bytes + 8);
    memcpy(sessionId, bytes + 16, sizeof(sessionId));
}

bool RecordingHeader::read(QFile& file)
{
    unsigned char bytes[Recording::FILE_HEADER_SIZE];
    if (!file.seek(0) || file.read((char*)bytes, sizeof(bytes)) != (qint64)sizeof(bytes))
        return false;
    parse(bytes);
    return true;
}

RecordReader::RecordReader() : offset(0)
{
    payload.setGrowBy(0x100000);
    payload.setCapacity(0x300000);
}

RecordReader::Extent RecordReader::extent(QFile& file)
{
    Extent extent;
    const qint64 size = file.size();
    qint64 at = Recording::FILE_HEADER_SIZE;
    while (at < size) {
        unsigned char header[Recording::RECORD_HEADER_SIZE];
        if (!file.seek(at) || file.read((char*)header, sizeof(header)) != (qint64)sizeof(header)) {
            extent.whole = false;
            break;
        }
        const uint8_t base = header[0] & ~Recording::KIND_COMPRESSED;
        const int64_t length = (int64_t)readU64LE(header + 16);
        // Moved past the header first, so that size - at is the room for the payload. In a
        // 100-byte file the first record has 100 - 56 = 44 bytes; a length of 50 ends the walk
        // with whole false and lastTime still that of the record before.
        at += Recording::RECORD_HEADER_SIZE;
        if (base < Recording::KIND_CONTROL || base > Recording::KIND_TIME || (header[0] & 0xE0) != 0 ||
            length < 0 || length > size - at) {
            extent.whole = false;
            break;
        }
        at += length;
        extent.lastTime = (int64_t)readU64LE(header + 8);
    }
    return extent;
}

RecordReader::Result RecordReader::read(QFile& file)
{
    offset = file.pos();
    unsigned char header[Recording::RECORD_HEADER_SIZE];
    const qint64 got = file.read((char*)header, sizeof(header));
    // Zero bytes is a clean end, and record and payload keep the previous record. A read error
    // gives -1 and counts as truncated.
    if (got == 0)
        return RECORD_END;
    if (got != (qint64)sizeof(header))
        return RECORD_TRUNCATED;
    // Filled before the checks, so after a refusal record describes the refused header.
    record.kind = header[0];
    record.value = readU16LE(header + 4);
    record.time = (int64_t)readU64LE(header + 8);
    record.length = (int64_t)readU64LE(header + 16);
    payload.setSize(0);

    const uint8_t base = record.kind & ~Recording::KIND_COMPRESSED;
    if (base < Recording::KIND_CONTROL || base > Recording::KIND_TIME ||
        (record.kind & 0xE0) != 0)
        return RECORD_UNKNOWN_KIND;
    // The position is already behind the header, so the difference is the room for the payload. A
    // length past the end is reported as truncated even when it also exceeds the cap.
    if (record.length < 0 || record.length > file.size() - file.pos())
        return RECORD_TRUNCATED;
    if (record.length > Recording::MAX_PAYLOAD)
        return RECORD_TOO_LARGE;

    const int length = (int)record.length;
    const bool compressed = (record.kind & Recording::KIND_COMPRESSED) != 0;
    // Plain payloads are read straight into place; packed ones go through scratch.
    ByteArray& target = compressed ? scratch : payload;
    target.setSize(length);
    if (length > 0 && file.read(target.data(), length) != length)
        return RECORD_TRUNCATED;
    if (compressed) {
        if (!Zip::uncompress(scratch.data(), length, payload, Recording::MAX_PAYLOAD)) {
            // The limit and a corrupt stream both fail; only a valid prefix tells them apart,
            // and either way the record is not played.
            return RECORD_BAD_ZLIB;
        }
        // Hides the compression from callers: kind 0x12 with 300 stored bytes that inflate to 5000
        // becomes kind 2, length 5000.
        record.kind = base;
        record.length = payload.size();
    }
    return RECORD_OK;
}
