/*
 * Converts the index header and entry slots to and from bytes, admits an index after holding its
 * table against both files, and draws a stored keyframe again. load comes first: it leaves the
 * index open and yields the flags and entries that restoreKeyframe takes. An entry says where a
 * keyframe lies; its size and bytes are checked when it is restored. Pictures reach the decoder's
 * listener, as decoded boxes or as one raw rectangle.
 */
#include "player/IndexFile.h"

#include "base/Zip.h"
#include "codec/GridDecoder.h"
#include "codec/VideoFrame.h"
#include "player/RecordingFile.h"

#include <QFile>

#include <cstring>

void IndexFileHeader::parse(const unsigned char* bytes)
{
    // Bytes are widened to unsigned before the shift: as an int, a top byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    magic = (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
            (uint32_t)bytes[3] << 24;
    count = readU64LE(bytes + 8);
    flags = bytes[16];
}

void IndexFileHeader::serialize(unsigned char* bytes) const
{
    // Clears the reserved bytes 4 to 7 and 17 to 23, which no line below sets; without it they
    // would carry whatever the caller's buffer held.
    memset(bytes, 0, SIZE);
    for (int i = 0; i < 4; ++i)
        bytes[i] = (unsigned char)(magic >> (8 * i));
    writeU64LE(bytes + 8, count);
    bytes[16] = flags;
}

bool IndexFileHeader::read(QIODevice& device)
{
    unsigned char bytes[SIZE];
    // A short read returns before parse, so the fields keep their former values.
    if (device.read((char*)bytes, SIZE) != SIZE)
        return false;
    parse(bytes);
    return true;
}

bool IndexFileHeader::write(QIODevice& device) const
{
    unsigned char bytes[SIZE];
    serialize(bytes);
    return device.write((const char*)bytes, SIZE) == SIZE;
}

void IndexEntryPoint::parse(const unsigned char* bytes)
{
    time = readU64LE(bytes);
    recordOffset = readU64LE(bytes + 8);
    keyframeOffset = readU64LE(bytes + 16);
    keyframeLength = readU64LE(bytes + 24);
}

void IndexEntryPoint::serialize(unsigned char* bytes) const
{
    writeU64LE(bytes, time);
    writeU64LE(bytes + 8, recordOffset);
    writeU64LE(bytes + 16, keyframeOffset);
    writeU64LE(bytes + 24, keyframeLength);
}

namespace {

// Whether length bytes from offset lie inside a file of size bytes, without overflow.
bool fits(uint64_t offset, uint64_t length, long long size)
{
    // The offset is tested first so that the subtraction cannot wrap. With size 100, offset 90 and
    // length 20, 20 exceeds the 10 bytes left and the range is refused.
    return size >= 0 && offset <= (uint64_t)size && length <= (uint64_t)size - offset;
}

bool entryIsZero(const IndexEntryPoint& e)
{
    return e.time == 0 && e.recordOffset == 0 && e.keyframeOffset == 0 && e.keyframeLength == 0;
}

// Whether the recording holds, at the entry's offset, a record header of a known kind and of
// the entry's time: an index left beside another recording fails here.
bool recordMatches(QFile& recording, const IndexEntryPoint& e)
{
    unsigned char header[Recording::RECORD_HEADER_SIZE];
    // load has already found the offset to leave room for a whole header, so the cast keeps its
    // value.
    if (!recording.seek((qint64)e.recordOffset) ||
        recording.read((char*)header, sizeof(header)) != (qint64)sizeof(header))
        return false;
    // Drops the zlib bit before the range test: 0x12 becomes 2 and passes, 0x04 stays 4 and fails.
    const uint8_t kind = header[0] & ~Recording::KIND_COMPRESSED;
    if ((header[0] & 0xE0) != 0 || kind < Recording::KIND_CONTROL || kind > Recording::KIND_TIME)
        return false;
    return readU64LE(header + 8) == e.time;
}

// Forwards a keyframe's decoding and notes any rectangle outside the keyframe's picture.
class BoundsCheck : public IDecoderListener {
public:
    // inner may be null; the bounds are then still checked, with nothing forwarded. outside is
    // never cleared, so one bad rectangle marks the whole keyframe.
    BoundsCheck(IDecoderListener* inner, int width, int height)
        : outside(false), m_inner(inner), m_width(width), m_height(height)
    {
    }
    void onFrameSizeChanged(int width, int height) override
    {
        if (m_inner)
            m_inner->onFrameSizeChanged(width, height);
    }
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override
    {
        // The sums are made in long long, since x + width could overflow an int. A bad rectangle
        // is dropped here and decoding goes on; restoreKeyframe looks at outside afterwards.
        if (x < 0 || y < 0 || (long long)x + width > m_width || (long long)y + height > m_height) {
            outside = true;
            return;
        }
        if (m_inner)
            m_inner->onRectDecoded(box, x, y, width, height);
    }
    void onFrameDecoded() override {}
    void refresh() override {}

    bool outside;

private:
    IDecoderListener* m_inner;
    int m_width;
    int m_height;
};

} // namespace

RecordingIndex::LoadResult RecordingIndex::load(const QString& indexPath, QFile& index,
                                                QFile& recording, IndexFileHeader& header,
                                                Array<IndexEntryPoint>& entries)
{
    if (index.isOpen())
        index.close();
    // Emptied before the first return, so a caller never finds the entries of an earlier index
    // after a failure.
    entries.setSize(0);
    header = IndexFileHeader();
    if (!QFile::exists(indexPath))
        return INDEX_MISSING;
    index.setFileName(indexPath);
    if (!index.open(QIODevice::ReadOnly))
        return INDEX_CANNOT_OPEN;
    if (!header.read(index)) {
        index.close();
        return INDEX_UNREADABLE;
    }

    const long long indexSize = index.size();
    const long long recordingSize = recording.size();
    // Relies on the header having been read in full, which keeps the difference from going below
    // zero. A 100-byte file has room for (100 - 24) / 32 = 2 slots.
    const uint64_t slotsThatFit = (uint64_t)(indexSize - IndexFileHeader::SIZE) / IndexEntryPoint::SIZE;
    // count is held against the room in the file before the table is sized by it. An index still
    // being built has magic 0 and fails here as well.
    bool valid = header.magic == IndexFileHeader::MAGIC && header.count != 0 &&
                 header.count <= slotsThatFit && header.count <= 0x7fffffff &&
                 (header.flags & ~(IndexFileHeader::FLAG_BOX_STREAM | IndexFileHeader::FLAG_ZLIB)) == 0;
    if (valid) {
        const int count = (int)header.count;
        ByteArray table;
        table.setSize(count * IndexEntryPoint::SIZE);
        // Continues right behind the header that was just read. A short read keeps the file,
        // whereas bad contents get it deleted below.
        if (index.read(table.data(), table.size()) != table.size()) {
            index.close();
            entries.setSize(0);
            return INDEX_UNREADABLE;
        }
        entries.setSize(count);
        int used = 0;
        for (int i = 0; i < count; ++i) {
            entries[i].parse((const unsigned char*)table.data() + (size_t)i * IndexEntryPoint::SIZE);
            // used advances only while no gap has been met. Lengths 500, 700, 0, 300 give used =
            // 2, and the fourth slot, not being zero, then makes the index invalid.
            if (used == i && entries[i].keyframeLength != 0)
                used = i + 1;
        }
        for (int i = used; i < count && valid; ++i)
            valid = entryIsZero(entries[i]);

        const uint64_t tableEnd = IndexFileHeader::SIZE + (uint64_t)count * IndexEntryPoint::SIZE;
        // Lowest offset at which the next keyframe may start; gaps are accepted, overlaps are not.
        // With two slots the table ends at 24 + 64 = 88; a keyframe there of length 100 ends at 88
        // + 5 + 100 = 193, so the second must start at 193 or later.
        uint64_t keyframesEnd = tableEnd;
        for (int i = 0; i < used && valid; ++i) {
            const IndexEntryPoint& e = entries[i];
            const IndexEntryPoint* before = i > 0 ? &entries[i - 1] : nullptr;
            // The order matters: the length is bounded before the 5 header bytes are added, so the
            // sum cannot wrap, and the record's range is known before recordMatches seeks to it.
            // Two entries may share a time but not a record.
            valid = e.recordOffset >= (uint64_t)Recording::FILE_HEADER_SIZE &&
                    fits(e.recordOffset, Recording::RECORD_HEADER_SIZE, recordingSize) &&
                    (!before || (e.time >= before->time && e.recordOffset > before->recordOffset)) &&
                    e.keyframeOffset >= keyframesEnd && e.keyframeLength <= (uint64_t)indexSize &&
                    fits(e.keyframeOffset, KEYFRAME_HEADER_SIZE + e.keyframeLength, indexSize) &&
                    recordMatches(recording, e);
            keyframesEnd = e.keyframeOffset + KEYFRAME_HEADER_SIZE + e.keyframeLength;
        }
        // A table of nothing but zero slots is valid and loads with no entries.
        entries.setSize(valid ? used : 0);
    }
    if (!valid) {
        // Closed before removal because Windows does not normally delete a file that is open.
        index.close();
        QFile::remove(indexPath);
        return INDEX_INVALID;
    }
    return INDEX_LOADED;
}

namespace {

// The recording's own header after a keyframe of its size: same size, so the picture stays.
void continueWith(GridDecoder& decoder, const unsigned char* streamHeader, int width, int height)
{
    // With no header given, or one of another size, the decoder stays on the keyframe's header.
    if (streamHeader && readU16BE(streamHeader) == width && readU16BE(streamHeader + 2) == height)
        decoder.setScreenInfo(streamHeader);
}

} // namespace

RecordingIndex::KeyframeResult RecordingIndex::restoreKeyframe(QFile& index, uint8_t flags,
                                                               const IndexEntryPoint& entry, GridDecoder& decoder,
                                                               ByteArray& scratch, ByteArray& data,
                                                               const unsigned char* streamHeader)
{
    unsigned char header[KEYFRAME_HEADER_SIZE + 1];
    // Comes before the narrowing to int and the sizing of scratch, both of which depend on this
    // cap.
    if (entry.keyframeLength > (uint64_t)Recording::MAX_PAYLOAD)
        return KEYFRAME_INVALID;
    if (!index.seek((qint64)entry.keyframeOffset) ||
        index.read((char*)header, KEYFRAME_HEADER_SIZE) != KEYFRAME_HEADER_SIZE)
        return KEYFRAME_UNREADABLE;
    // A keyframe stores five header bytes while the decoder takes a six-byte screen header, so the
    // last is filled in.
    header[KEYFRAME_HEADER_SIZE] = 0;
    const int width = readU16BE(header);
    const int height = readU16BE(header + 2);
    if (!Recording::screenSizeAllowed(width, height))
        return KEYFRAME_INVALID;
    const int length = (int)entry.keyframeLength;
    scratch.setSize(length);
    if (index.read(scratch.data(), length) != length)
        return KEYFRAME_UNREADABLE;

    const long long rawBytes = (long long)width * height * 4;
    ByteArray* bytes = &scratch;
    if (flags & IndexFileHeader::FLAG_ZLIB) {
        // Raw data may inflate to its exact picture size at most, 8294400 bytes for 1920 x 1080.
        // The allowed screen sizes keep rawBytes within 256 MB, so it fits an int.
        const int limit = (flags & IndexFileHeader::FLAG_BOX_STREAM) ? Recording::MAX_PAYLOAD : (int)rawBytes;
        if (!Zip::uncompress(scratch.data(), length, data, limit))
            return KEYFRAME_NOT_INFLATING;
        bytes = &data;
    }

    IDecoderListener* listener = decoder.listener;
    if (flags & IndexFileHeader::FLAG_BOX_STREAM) {
        BoundsCheck check(listener, width, height);
        // check lives on this stack frame, so the caller's listener must be put back on both ways
        // out, or the decoder would keep a dangling pointer. Exceptions pass on to the caller and
        // do not become a result.
        decoder.listener = &check;
        try {
            decoder.setScreenInfo(header);
            decoder.decode((const unsigned char*)bytes->data(), bytes->size());
        } catch (...) {
            decoder.listener = listener;
            throw;
        }
        decoder.listener = listener;
        if (check.outside)
            return KEYFRAME_INVALID;
        continueWith(decoder, streamHeader, width, height);
        return KEYFRAME_RESTORED;
    }
    // Raw pixels must be exactly the picture that the keyframe header names.
    if (bytes->size() != rawBytes)
        return KEYFRAME_INVALID;
    // The decoder just learns the screen header here; the pixels go straight to the listener.
    // Without a listener, or with an empty picture, nothing is drawn and the result is still
    // KEYFRAME_RESTORED.
    decoder.setScreenInfo(header);
    if (listener && width > 0 && height > 0) {
        VideoFrame picture;
        picture.pixels.setSize(width * height);
        picture.width = width;
        picture.height = height;
        const unsigned char* p = (const unsigned char*)bytes->data();
        // Bytes 30 20 10 00 (hex) become 0x00102030.
        for (int i = 0; i < width * height; ++i, p += 4)
            picture.pixels[i] = (int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                                      (uint32_t)p[3] << 24);
        listener->onRectDecoded(picture, 0, 0, width, height);
    }
    continueWith(decoder, streamHeader, width, height);
    return KEYFRAME_RESTORED;
}
