// The program's session recorder: writes the screen packets that build the presenter's picture and
// the control packets that move and shape the pointer to a recorded-session file for Tapeloom.
//
// Recorded-session file, all numbers little-endian (this recorder owns the format):
//   name while written: directory + local time of start "%Y%m%d%H%M%S" + "-" + name + ".$$$";
//   stop renames it to the same stem + ".vq4". A second recording of the same second and name
//   gets "-2", "-3"... after the name; an existing file is never opened or replaced.
// File header, 32 bytes:
//   offset 0   4 bytes  magic u32: 0 while recording, 0x77ABCDEF once finished
//   offset 4   4 bytes  0
//   offset 8   8 bytes  duration u64, ms: the time of the last record
//   offset 16 16 bytes  name, at most 15 characters, zero-padded
// Records, back to back to the end of the file, each a 24-byte header and its data:
//   offset 0   1 byte   kind: 1 CONTROL, 2 SCREEN; bit 0x10: the data is a zlib stream
//   offset 1   3 bytes  0
//   offset 4   2 bytes  tag u16 (0 from every caller)
//   offset 6   2 bytes  0
//   offset 8   8 bytes  time u64, ms since the recording's first screen header
//   offset 16  8 bytes  length i64 of the data that follows
// The data is the packet as it travels (first byte its type), or its zlib stream when that is
// shorter; only packets of 100 bytes or more are compressed.
//
// Threads: onControlData, onScreenData, onParticipantCountChanged and clearCursorCache come from the
// session communicator's and the channel threads; start, stop, pause, resume and the setters from
// the GUI thread. One write lock guards the state, the file and the cursor cache; the state queries
// read an atomic. The full-screen sources and the notifier are called outside the lock.
//
// Failure: a file that cannot be created or written puts the recorder in state 9 (nothing more is
// written, start answers false). Finishing such a file first cuts it back to its last whole record;
// when the cut, the header, the close or the rename fails, stop answers false and the file keeps
// its temporary name, so no broken file ever looks finished.
#pragma once

#include "base/Array.h"
#include "base/Lock.h"
#include "screenshare/IFullScreenSource.h"
#include "session/ISessionRecorder.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class SessionRecorder : public ISessionRecorder {
public:
    enum State {
        IDLE = 0,
        // File open, waiting for the first screen header.
        STARTED = 1,
        RECORDING = 2,
        PAUSED = 3,
        // Waiting for a screen header after a pause.
        RESUMED = 4,
        FAILED = 9,
    };

    static constexpr uint32_t MAGIC_FINISHED = 0x77ABCDEF;
    static constexpr int FILE_HEADER_SIZE = 32;
    static constexpr int RECORD_HEADER_SIZE = 24;
    static constexpr int NAME_FIELD_SIZE = 16;
    static constexpr uint8_t KIND_CONTROL = 1;
    static constexpr uint8_t KIND_SCREEN = 2;
    static constexpr uint8_t KIND_COMPRESSED = 0x10;
    static constexpr int COMPRESS_FROM = 100;

    // First bytes of the packets the recorder tells apart.
    static constexpr uint8_t SCREEN_HEADER = 0xE9;
    static constexpr uint8_t SCREEN_STATUS = 0xEE;
    static constexpr uint8_t CONTROL_MOUSE_INFO = 0x0B;
    static constexpr uint8_t CONTROL_EXTENDED = 0x28;
    static constexpr uint8_t EXTENDED_CURSOR_IMAGE = 0xE1;

    // Cursor messages kept while not recording: the newest win when either bound is passed.
    static constexpr int CURSOR_CACHE_ENTRIES = 64;
    static constexpr int CURSOR_CACHE_BYTES = 4 * 1024 * 1024;

    // Time of day for the file name, and a clock that never steps back for the record times.
    class Clock {
    public:
        virtual ~Clock() {}
        virtual int64_t currentTimeMillis();
        virtual int64_t monotonicMillis();
    };

    // Shows the message of a resume in the wrong state. The default is a modal box on the GUI
    // thread (nothing on any other); tests and workers set their own.
    class Notifier {
    public:
        virtual ~Notifier() {}
        virtual void showMessage(const QString& text);
    };

    // Neither is owned; null means the system's.
    explicit SessionRecorder(Clock* clock = nullptr, Notifier* notifier = nullptr);
    ~SessionRecorder() override;

    // Keeps letters and digits only, so the name can neither leave the directory nor hide a '-'.
    void setName(const char* name) override;
    bool setDirectory(const QString& directory) override;
    // The communicators asked for full screens while a header is awaited; not owned, null for none.
    void setProviderCommunicator(ProviderCommunicator* communicator) override;
    void setViewerCommunicator(ViewerCommunicator* communicator) override;
    // Replaces both sources, for callers that are no communicator (tests, stand-in viewers).
    void setFullScreenSources(IFullScreenSource* provider, IFullScreenSource* viewer);
    QString directory() override;

    bool start() override;
    // false when the finished file could not be made: it keeps its temporary name then.
    bool stop(bool discard) override;
    bool pause() override;
    bool resume() override;

    bool isIdle() override;
    bool isOpen() override;
    bool isRecording() override;
    bool isPaused() override;
    bool canPause() override;
    bool canResume() override;

    bool onControlData(const char* data, int length, uint16_t tag) override;
    bool onScreenData(const char* data, int length, uint16_t tag) override;
    int notify(const char* text, int code) override;
    void onParticipantCountChanged(int delta) override;
    void clearCursorCache() override;

    int state() const { return m_state.load(); }
    int participantCount() const { return m_participants.load(); }
    // The path of the open recording; empty when none.
    QString filePath();
    // The path the last successful stop gave the finished file; empty before the first.
    QString finishedPath();
    int cursorCacheSize();

private:
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    struct CachedCursor {
        std::string bytes;
        uint16_t tag;
    };

    // Under the write lock.
    bool writeRecord(uint8_t kind, const char* data, int length, uint16_t tag);
    bool finish(bool discard);
    bool openNewFile();
    void cacheCursor(const char* data, int length, uint16_t tag);
    void askForFullScreen();
    static bool isCursorImage(const char* data, int length);

    std::atomic<int> m_state;
    std::atomic<int> m_participants;
    // Monotonic ms of this recording's first screen header.
    int64_t m_startTime;
    bool m_startTaken;
    // Time of the last whole record, and where it ends in the file.
    int64_t m_elapsed;
    int64_t m_wholeLength;
    std::string m_name;
    ViewerCommunicator* m_viewer;
    std::atomic<IFullScreenSource*> m_providerSource;
    std::atomic<IFullScreenSource*> m_viewerSource;
    QString m_directory;
    QFile m_file;
    QString m_filePath;
    QString m_finishedPath;
    Lock m_writeLock;
    ByteArray m_headerBuffer;
    ByteArray m_compressionBuffer;
    std::vector<CachedCursor> m_cursorCache;
    size_t m_cursorCacheBytes;
    Clock* m_clock;
    Notifier* m_notifier;
};
