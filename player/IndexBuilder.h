// Writes the index file of a recording (IndexFile.h) in one forward pass: decodes the screen
// records into a picture and, about once per interval of recorded time, re-encodes the whole
// picture as a keyframe.
//
// The playback engine owns one builder and calls build() on its playback thread; cancel() may
// come from any thread and stops the build at its next record. idxPositionChanged is emitted on
// the building thread. A recording whose records stop inside one (a copy broken off) is indexed
// up to that record, where playback stops too. A build that is cancelled or fails for any reason
// (unreadable or hostile recording, a write that does not reach the disk) leaves no index file
// behind; a wrong recording magic leaves an existing index untouched. Nothing escapes build().
#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "codec/GridDecoder.h"
#include "codec/GridEncoder.h"
#include "codec/IDecoder.h"
#include "codec/VideoFrame.h"
#include "player/IndexFile.h"
#include "player/RecordingFile.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

class PlayerClock;

class IndexBuilder : public QObject, public IDecoderListener {
    Q_OBJECT

public:
    class IncorrectFileException : public Exception {};
    class DecompressionException : public Exception {};

    static const uint8_t FLAGS = IndexFileHeader::FLAG_BOX_STREAM | IndexFileHeader::FLAG_ZLIB;
    static const int PROGRESS_MS = 200;

    IndexBuilder();
    ~IndexBuilder() override;

    // true once the index of the recording is written in full; interval > 0.
    // The index goes to indexPath, by default the recording's path followed by "x"; it gets the
    // recording's own permissions, so whoever may read the recording may read its index.
    bool build(const QString& recordingPath, int interval, const QString& indexPath = QString());
    void cancel() { m_cancel = true; }
    // Not owned; the system clock unless a test sets its own. Set before build().
    void setClock(PlayerClock* clock);

    void onFrameSizeChanged(int width, int height) override;
    void onRectDecoded(const VideoFrame& box, int x, int y, int width, int height) override;
    void onFrameDecoded() override {}
    void refresh() override {}

signals:
    void idxPositionChanged(quint64 seconds);

private:
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    // The whole index after the files are open; false when cancelled or a write failed.
    bool writeIndex();
    void applyRecord();
    bool takeKeyframe(int slot);
    bool writeBytes(const void* data, qint64 length);

    QString m_recordingPath;
    QString m_indexPath;
    QFile m_recording;
    QFile m_index;
    int m_interval;
    std::atomic<bool> m_cancel;
    uint8_t m_flags;
    RecordingHeader m_header;
    RecordReader m_reader;
    IndexFileHeader m_indexHeader;
    Array<IndexEntryPoint> m_entries;
    GridDecoder m_decoder;
    VideoFrame m_picture;
    GridEncoder m_encoder;
    ByteArray m_keyframe;
    bool m_screenHeaderSeen;
    // A picture's first or next piece has been applied and its last has not: the later pieces
    // draw with the palette the earlier ones left, which a keyframe does not restore.
    bool m_pictureOpen;
    PlayerClock* m_clock;
};
