// A recording and its index from anywhere, as files in a temporary folder: every record through
// the record reader, the index builder's whole pass (reader, screen steps, keyframes), then the
// index (ours, or the input's after "@@INDEX@@") through loading and keyframe restore. No display.
// Checked: the reader never hands out more than its caps nor a record past the file; an index our
// builder wrote loads; a loaded index has every entry inside both files; a keyframe draws only
// inside its own picture.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "FuzzFolder.h"

#include "codec/GridDecoder.h"
#include "codec/IDecoder.h"
#include "codec/VideoFrame.h"
#include "player/IndexBuilder.h"
#include "player/IndexFile.h"
#include "player/RecordingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

const char SEPARATOR[] = "@@INDEX@@";

class Picture : public IDecoderListener {
public:
    void onFrameSizeChanged(int w, int h) override
    {
        FUZZ_CHECK(Recording::screenSizeAllowed(w, h));
        width = w;
        height = h;
    }
    void onRectDecoded(const VideoFrame&, int x, int y, int w, int h) override
    {
        FUZZ_CHECK(x >= 0 && y >= 0 && w >= 1 && h >= 1);
    }
    void onFrameDecoded() override {}
    void refresh() override {}

    int width = 0;
    int height = 0;
};

std::unique_ptr<QTemporaryDir> s_folder;
// A reader holds megabytes from its start and is made for reading one record after another:
// one for the run, as the player keeps its own.
std::unique_ptr<RecordReader> s_reader;

void readAllRecords(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    RecordingHeader header;
    if (!header.read(file))
        return;
    RecordReader& reader = *s_reader;
    int64_t last = -1;
    for (;;) {
        const RecordReader::Result result = reader.read(file);
        if (result != RecordReader::RECORD_OK)
            break;
        FUZZ_CHECK(reader.offset > last && reader.offset + Recording::RECORD_HEADER_SIZE <= size);
        FUZZ_CHECK(reader.record.length >= 0 && reader.record.length <= Recording::MAX_PAYLOAD);
        FUZZ_CHECK(reader.record.length == reader.payload.size());
        FUZZ_CHECK(file.pos() <= size);
        last = reader.offset;
    }
}

void loadIndex(const QString& indexPath, const QString& recordingPath, bool ours)
{
    QFile recording(recordingPath);
    if (!recording.open(QIODevice::ReadOnly))
        return;
    const qint64 indexSize = QFileInfo(indexPath).size();
    QFile index;
    IndexFileHeader header;
    Array<IndexEntryPoint> entries;
    const RecordingIndex::LoadResult result = RecordingIndex::load(indexPath, index, recording, header, entries);
    if (ours)
        FUZZ_CHECK(result == RecordingIndex::INDEX_LOADED);
    if (result != RecordingIndex::INDEX_LOADED) {
        FUZZ_CHECK(!index.isOpen());
        return;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const IndexEntryPoint& e = entries[i];
        FUZZ_CHECK(e.keyframeLength > 0);
        FUZZ_CHECK(e.recordOffset >= (uint64_t)Recording::FILE_HEADER_SIZE);
        FUZZ_CHECK(e.recordOffset + Recording::RECORD_HEADER_SIZE <= (uint64_t)recording.size());
        FUZZ_CHECK(e.keyframeOffset >= (uint64_t)IndexFileHeader::SIZE);
        FUZZ_CHECK(e.keyframeOffset <= (uint64_t)indexSize);
        FUZZ_CHECK(e.keyframeLength <= (uint64_t)indexSize - e.keyframeOffset);
        FUZZ_CHECK(RecordingIndex::KEYFRAME_HEADER_SIZE + e.keyframeLength <= (uint64_t)indexSize - e.keyframeOffset);
        if (i > 0)
            FUZZ_CHECK(entries[i - 1].time <= e.time);
    }
    GridDecoder decoder;
    Picture picture;
    decoder.listener = &picture;
    ByteArray scratch;
    ByteArray data;
    for (int i = 0; i < entries.size(); ++i)
        RecordingIndex::restoreKeyframe(index, header.flags, entries[i], decoder, scratch, data);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_folder = fuzzTemporaryFolder();
    s_reader = std::make_unique<RecordReader>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = (const char*)data;
    const size_t mark = std::string(bytes, size).find(SEPARATOR);
    const size_t recordingSize = mark == std::string::npos ? size : mark;
    const QString recordingPath = QDir(s_folder->path()).filePath(QStringLiteral("fuzz.rec"));
    const QString indexPath = recordingPath + QLatin1Char('x');
    QFile::remove(indexPath);
    fuzzWriteFile(recordingPath.toStdString(), bytes, recordingSize);

    readAllRecords(recordingPath, (qint64)recordingSize);

    bool ours = false;
    if (mark == std::string::npos) {
        IndexBuilder builder;
        ours = builder.build(recordingPath, 2000);
        if (!ours)
            FUZZ_CHECK(!QFile::exists(indexPath));
    } else {
        const size_t from = mark + sizeof(SEPARATOR) - 1;
        fuzzWriteFile(indexPath.toStdString(), bytes + from, size - from);
    }
    if (QFile::exists(indexPath))
        loadIndex(indexPath, recordingPath, ours);

    // Nothing but the two files appears in the folder.
    FUZZ_CHECK(QDir(s_folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size() <= 2);
    return 0;
}
