/*
 * Decodes a finished recording from start to end into an off-screen picture and saves compressed
 * copies of that picture at intervals, together with a table of their times and offsets. The build
 * method opens both files and decides whether the result is kept, while writeIndex runs the record
 * loop. Each record goes through applyRecord to the decoder, whose callbacks paint the shared
 * picture that takeKeyframe then encodes. Space for the header and table is reserved first and
 * filled in last, because the keyframe offsets are known only after the keyframes are written.
 */
#include "player/IndexBuilder.h"

#include "base/ReplacementFile.h"
#include "base/Zip.h"
#include "codec/ImageOps.h"
#include "player/PlayerClock.h"

#include <algorithm>

#include <sys/stat.h>

IndexBuilder::IndexBuilder()
    : m_interval(10000), m_cancel(false), m_flags(FLAGS), m_screenHeaderSeen(false), m_pictureOpen(false),
      m_clock(&PlayerClock::system())
{
    // The decoder reports sizes and boxes back to this object, which is how decoded data reaches
    // m_picture.
    m_decoder.listener = this;
    m_encoder.quality = 80;
}

IndexBuilder::~IndexBuilder() {}

void IndexBuilder::setClock(PlayerClock* clock)
{
    m_clock = clock ? clock : &PlayerClock::system();
}

// Returns true only when the new index is complete and in place. An interval of zero or less, or a
// recording whose header is not marked finished, fails before the index path is touched.
bool IndexBuilder::build(const QString& recordingPath, int interval, const QString& indexPath)
{
    m_recordingPath = recordingPath;
    m_indexPath = indexPath.isEmpty() ? recordingPath + "x" : indexPath;
    m_interval = interval;
    bool done = false;
    m_recording.setFileName(recordingPath);
    if (interval > 0 && m_recording.open(QIODevice::ReadOnly)) {
        if (m_header.read(m_recording) && m_header.magic == Recording::MAGIC_FINISHED) {
            // The index goes to a fresh file that replaces the old one only when whole: a link
            // planted under the index's name beside the recording is replaced, never written through.
            ReplacementFile replacement;
            struct stat recording;
            // The index takes the recording's read and write bits without the execute bits, so
            // 0755 becomes 0644. DontCloseHandle leaves the descriptor with the replacement, which
            // still needs it for the commit after m_index is closed.
            if (replacement.open(m_indexPath) && ::fstat(m_recording.handle(), &recording) == 0 &&
                ::fchmod(replacement.descriptor(), recording.st_mode & 0666) == 0 &&
                m_index.open(replacement.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
                try {
                    done = writeIndex();
                } catch (...) {
                    // Hostile records, memory exhaustion: the build fails, the player goes on.
                    done = false;
                }
                // Buffered bytes may fail only now, so the flush result must count before the
                // commit.
                if (!m_index.flush())
                    done = false;
                m_index.close();
                done = done && replacement.commit();
                if (!done)
                    QFile::remove(m_indexPath);
            }
        }
        m_recording.close();
    }
    // Cleared after the build, not before it, so a cancel that arrives before the loop starts is
    // still seen at the first record.
    m_cancel = false;
    return done;
}

bool IndexBuilder::writeBytes(const void* data, qint64 length)
{
    return length == 0 || m_index.write((const char*)data, length) == length;
}

bool IndexBuilder::writeIndex()
{
    unsigned char zeros[IndexFileHeader::SIZE] = {};
    if (!writeBytes(zeros, sizeof(zeros)))
        return false;

    // An untrusted duration must not size the table beyond one slot per record the file can hold.
    const uint64_t wanted = m_header.duration / (uint64_t)m_interval + 1;
    const uint64_t records = (uint64_t)std::max<qint64>(0, m_recording.size() - Recording::FILE_HEADER_SIZE) /
                             Recording::RECORD_HEADER_SIZE;
    // One minute at an interval of 10000 wants 60000 / 10000 + 1 = 7 slots. At least one slot is
    // kept even without records, and the last cap keeps the count within an int.
    const int count = (int)std::min<uint64_t>({wanted, std::max<uint64_t>(records, 1), 0x7fffffffULL / 32});
    m_indexHeader = IndexFileHeader();
    m_entries.setSize(0);
    m_entries.setSize(count);
    for (int i = 0; i < count; ++i)
        m_entries[i] = IndexEntryPoint();
    const unsigned char emptySlot[IndexEntryPoint::SIZE] = {};
    for (int i = 0; i < count; ++i) {
        if (!writeBytes(emptySlot, sizeof(emptySlot)))
            return false;
    }

    // A zero size marks that no picture exists yet, which holds back keyframes and drops what an
    // earlier build left.
    m_picture.width = 0;
    m_picture.height = 0;
    m_decoder.reset();
    m_screenHeaderSeen = false;
    m_pictureOpen = false;
    int k = 0;
    int64_t lastKeyframe = 0;
    int64_t lastTime = 0;
    uint64_t progressStart = m_clock->now();

    m_recording.seek(Recording::FILE_HEADER_SIZE);
    for (;;) {
        const RecordReader::Result result = m_reader.read(m_recording);
        // A record cut short ends the records, for playback as here: the index holds what the
        // recording holds up to the cut.
        if (result == RecordReader::RECORD_END || result == RecordReader::RECORD_TRUNCATED)
            break;
        if (result == RecordReader::RECORD_BAD_ZLIB)
            throw DecompressionException();
        if (result != RecordReader::RECORD_OK)
            throw IncorrectFileException();
        const RecordHeader& record = m_reader.record;
        // A full table ends the loop early, since no later record could add a keyframe.
        if (k == count)
            break;
        if (m_cancel)
            return false;
        applyRecord();
        // Spacing is measured from the previous keyframe's actual time, not from multiples of the
        // interval. With 10000, a keyframe at 10020 makes the next one due at 20020, so a record
        // at 20010 is passed over.
        lastTime = record.time;
        // A keyframe of no picture would hold nothing to restore: wait for the first screen; one
        // due amid a picture's pieces waits for its last.
        if (record.time - lastKeyframe >= m_interval && m_picture.width > 0 && m_picture.height > 0
            && !m_pictureOpen) {
            if (!takeKeyframe(k))
                return false;
            ++k;
            lastKeyframe = record.time;
        }
        if (m_clock->now() - progressStart >= (uint64_t)PROGRESS_MS) {
            emit idxPositionChanged((quint64)(record.time / 1000));
            m_clock->sleep(0);
            progressStart = m_clock->now();
        }
    }
    // Reports the final position even if the last progress step was too recent to report it.
    emit idxPositionChanged((quint64)(lastTime / 1000));

    m_indexHeader.magic = IndexFileHeader::MAGIC;
    m_indexHeader.count = (uint64_t)count;
    m_indexHeader.flags = m_flags;
    // Overwrites the reserved zeros in place, so header and table must keep the sizes written at
    // the start. Slots that got no keyframe keep their default values but are included in the
    // count.
    if (!m_index.seek(0) || !m_indexHeader.write(m_index))
        return false;
    unsigned char slot[IndexEntryPoint::SIZE];
    for (int i = 0; i < count; ++i) {
        m_entries[i].serialize(slot);
        if (!writeBytes(slot, sizeof(slot)))
            return false;
    }
    return true;
}

void IndexBuilder::applyRecord()
{
    const RecordHeader& record = m_reader.record;
    if (record.kind != Recording::KIND_SCREEN || record.length < 1)
        return;
    const unsigned char* payload = (const unsigned char*)m_reader.payload.data();
    const int bodyLength = (int)record.length - 2;
    switch (payload[0]) {
    case Recording::SCREEN_HEADER: {
        // The fields read below reach up to payload[6], so a shorter header is ignored.
        if (record.length < 8)
            return;
        const int width = readU16BE(payload + 2);
        const int height = readU16BE(payload + 4);
        if (!Recording::screenSizeAllowed(width, height))
            throw IncorrectFileException();
        m_decoder.setScreenInfo(payload + 2);
        m_screenHeaderSeen = true;
        m_pictureOpen = false;
        // Maps a byte of 0 to 255 onto quality 100 to 0: 51 gives (25500 - 5100) / 255 = 80.
        m_encoder.quality = (25500 - 100 * payload[6]) / 255;
        break;
    }
    case Recording::SCREEN_FIRST_CHUNK:
    case Recording::SCREEN_ONLY_CHUNK:
    case Recording::SCREEN_NEXT_CHUNK:
    case Recording::SCREEN_LAST_CHUNK:
        if (!m_screenHeaderSeen)
            break;
        if (bodyLength > 0)
            m_decoder.decode(payload + 2, bodyLength);
        // A first or next chunk leaves the picture half drawn, and an only or last chunk completes
        // it.
        m_pictureOpen = payload[0] == Recording::SCREEN_FIRST_CHUNK || payload[0] == Recording::SCREEN_NEXT_CHUNK;
        break;
    default:
        break;
    }
}

// Appends at the current end of the index file. Any failure here fails the whole build, so a
// partly filled entry is never kept.
bool IndexBuilder::takeKeyframe(int slot)
{
    const int w = m_picture.width;
    const int h = m_picture.height;
    m_encoder.setSize(w, h);
    m_encoder.encode(m_picture, 0, 0, w, h);
    if (!Zip::compress(m_encoder.output.data(), m_encoder.output.size(), m_keyframe, Zip::COMPRESSION_DEFAULT))
        return false;

    IndexEntryPoint& entry = m_entries[slot];
    entry.time = (uint64_t)m_reader.record.time;
    entry.recordOffset = (uint64_t)m_reader.offset;
    entry.keyframeOffset = (uint64_t)m_index.pos();
    // Counts the compressed bytes only, not the short header written before them.
    entry.keyframeLength = (uint64_t)m_keyframe.size();

    // The encoder took this code for the boxes it just coded.
    const int q = std::clamp(m_encoder.quality, 0, 100);
    // Size is stored high byte first, then quality is turned back into a code: 80 gives 255 - 204
    // = 51. Integer division makes this approximate, as a screen code of 50 also comes back as 51.
    const unsigned char header[RecordingIndex::KEYFRAME_HEADER_SIZE] = {
        (unsigned char)(w >> 8), (unsigned char)w, (unsigned char)(h >> 8), (unsigned char)h,
        (unsigned char)(255 - q * 255 / 100)};
    return writeBytes(header, sizeof(header)) && writeBytes(m_keyframe.data(), m_keyframe.size());
}

// The picture is cleared even when the size is unchanged, so nothing from before the report shows
// through.
void IndexBuilder::onFrameSizeChanged(int width, int height)
{
    if (width >= 0 && height >= 0 && (width != m_picture.width || height != m_picture.height)) {
        m_picture.pixels.setSize(width * height);
        m_picture.width = width;
        m_picture.height = height;
    }
    m_picture.fill(0);
}

// Boxes accumulate in the picture across records, so a keyframe holds the full screen and not just
// the latest change.
void IndexBuilder::onRectDecoded(const VideoFrame& box, int x, int y, int width, int height)
{
    ImageOps::blit(m_picture.pixels.data(), m_picture.width, m_picture.height, box.pixels.data(), box.width,
                   box.height, x, y, width, height, 0, 0);
}
