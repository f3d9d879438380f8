// The player's playback engine: opens a recording, shows its first picture, loads or builds its
// index, and replays its records on its own thread at the recorded pace times the chosen speed,
// with pause, stop and seeking.
//
// Threads: the GUI thread calls openFile, play, pause, stop, requestSeek, status and the speed;
// the playback thread (this Thread's run) runs the play loop, seeks and index builds, and calls
// play after a build. Requests pass through atomics (state, speeds, seek abort) and the seek
// fields, written before the state becomes Seeking. The recording file, decoder and buffers are
// used by the GUI thread only while the playback thread is Idle. Signals from the playback thread
// reach the window queued; message boxes, the title and the window's showing always run on the
// GUI thread and the playback thread never waits for a box. Every wait of the GUI thread for the
// playback thread is bounded and ends early when that thread no longer runs.
// Errors inside the play loop become a message and the Error state; nothing escapes run().
#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "base/Thread.h"
#include "codec/GridDecoder.h"
#include "player/IndexFile.h"
#include "player/RecordingFile.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class DrawingScene;
class IndexBuilder;
class IPlayerWindow;
class PlayerClock;

enum PlayerStatus {
    PLAYER_IDLE = 0,
    PLAYER_PLAYING = 1,
    PLAYER_PAUSED = 2,
    PLAYER_SEEKING = 3,
    PLAYER_INDEXING = 4,
    PLAYER_ERROR = 5,
    PLAYER_STOPPING = 6,
};

enum SeekMode {
    SEEK_ABSOLUTE = 1,
    SEEK_RELATIVE = 2,
};

// A start time on the player's clock.
class ChronoTimer {
public:
    ChronoTimer() : start(0) {}
    virtual ~ChronoTimer() {}
    uint64_t start;
};

class FilePlayer : public QObject, public Thread {
    Q_OBJECT

public:
    class IncorrectFileException : public Exception {};
    class IncorrectFormatException : public Exception {};
    class DecompressionException : public Exception {};

    static const int INDEX_INTERVAL = 10000;

    // The clock is not owned; null means the system clock.
    explicit FilePlayer(PlayerClock* clock = nullptr);
    ~FilePlayer() override;

    void attachWindow(IPlayerWindow* window);
    void setScene(DrawingScene* scene);
    int status() const { return m_state.load(); }

    bool openFile(QString path);
    void play();
    void pause();
    // An index build is cancelled only once the user confirms, unless askBeforeCancellingIndex
    // is false (the program is ending and nobody is there to ask).
    void stop(bool askBeforeCancellingIndex = true);
    void requestSeek(qint64 seconds, int mode);
    // s >= 1 plays s times as fast as recorded; -2 plays at half speed.
    void setRequestedSpeed(int speed) { m_requestedSpeed = speed; }
    int requestedSpeed() const { return m_requestedSpeed.load(); }

    static QString loadLastPath();
    static void saveLastPath(const QString& path);

    bool indexLoaded() const { return m_indexLoaded; }
    bool linearSeekAllowed() const { return m_linearSeekAllowed; }
    QString path() const { return m_path; }
    QString fileName() const { return m_fileName; }
    const RecordingHeader& recordingHeader() const { return m_header; }
    // Of the recording last opened: whether its records end before the length its header names
    // (or inside a record), and the length they reach, in milliseconds.
    bool endsEarly() const { return m_endsEarly; }
    uint64_t playableDuration() const { return m_playableDuration; }
    // Records may end this much before the header's length and still count as whole.
    static const int END_SLACK_MS = 1000;
    QString errorText() const { return m_errorText; }
    // The record to be played next (playback thread, or while it is quiet).
    int64_t currentRecordOffset() const { return m_reader.offset; }
    int64_t currentRecordTime() const { return m_reader.record.time; }
    int64_t seekTarget() const { return m_seekTarget; }
    bool recordingOpen() const { return m_file.isOpen(); }
    // Whether the playback thread is running its loop.
    bool playbackThreadRuns();
    // Longest the GUI thread waits for the playback thread, in clock milliseconds.
    int guiWaitLimitMs;

    void run() override;
    bool deleteWhenDone() override { return false; }

signals:
    void playerStatusChanged(int status);
    void playerPositionChanged(quint64 lastUpdated);
    void invalidFileFormat();

private:
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    void threadLoop();
    void announce(PlayerStatus status);
    // Announces to only when the state is still from: the other thread may have moved it on.
    bool transition(PlayerStatus from, PlayerStatus to);
    // The current record's effect is already shown: the play loop must not apply it again.
    void markCurrentApplied();
    void playRecords();
    // false when the seek was aborted.
    bool seekToTarget();
    void fastForward(int64_t target);
    // A keyframe of the index proved damaged: forget the index and delete its file.
    void dropDamagedIndex();
    void readRecord();
    void applyRecord();
    void playScreenRecord();
    void playControlRecord();
    void updatePosition();
    void reportPosition(int64_t seconds);
    void reportError(const QString& text);
    void showFirstFrame();
    void loadIndex();
    // The recording's path followed by "x", or this run's private index of it (see loadIndex).
    QString indexPathOf(const QString& recording) const;
    void closeFiles();
    // Cuts the playback thread's current sleep short (GUI thread).
    void wakePlaybackThread();
    // After a wait that the playback thread did not answer because it ended: Idle, files closed.
    void endWithoutPlaybackThread();
    void resetPicture();
    // Opens the recording and reads its header; shows the box and returns false on failure.
    bool openRecording();
    void showCritical(const QString& text);
    // Runs on the GUI thread: at once there, queued from the playback thread.
    void onGuiThread(std::function<void()> call);
    // Waits on the GUI thread in steps while the condition holds; false when the playback thread
    // stopped running or the limit passed first.
    bool waitWhile(std::function<bool()> condition, int stepMs);
    uint64_t now();

    QString m_errorText;
    std::atomic<int> m_state;
    GridDecoder m_decoder;
    IPlayerWindow* m_window;
    DrawingScene* m_scene;
    QString m_fileName;
    QString m_path;
    QFile m_file;
    RecordingHeader m_header;
    bool m_endsEarly = false;
    uint64_t m_playableDuration = 0;
    // Playback reached a record cut short: the end of what there is (playback thread, or the GUI
    // thread while Idle).
    bool m_atCut = false;
    RecordReader m_reader;
    ByteArray m_keyframe;
    ByteArray m_scratch;
    // Clock times: origin is when record time 0 would have played at the requested speed.
    std::atomic<int64_t> m_origin;
    std::atomic<int64_t> m_pauseStart;
    bool m_screenHeaderSeen;
    std::atomic<int> m_appliedSpeed;
    std::atomic<int> m_requestedSpeed;
    int64_t m_lastPosition;
    ChronoTimer m_timer;
    // Written by the playback thread after a build, read by the GUI thread.
    std::atomic<bool> m_indexLoaded;
    std::atomic<bool> m_linearSeekAllowed;
    QString m_indexPath;
    // An index beside the recording that this user cannot open counts as missing for this run: one
    // built meanwhile goes to this private folder, never beside the recording.
    std::unique_ptr<QTemporaryDir> m_privateIndexes;
    QString m_privateIndexOf;
    QFile m_indexFile;
    uint8_t m_indexFlags;
    std::atomic<bool> m_seekAbort;
    int64_t m_seekTarget;
    // The current record's time, for relative seeks asked on the GUI thread.
    std::atomic<int64_t> m_currentTime;
    int m_stateBeforeSeek;
    int m_seekMode;
    Array<IndexEntryPoint> m_entries;
    IndexBuilder* m_builder;
    PlayerClock* m_clock;
    // Set when the user confirmed stopping a build: no fallback to linear seeking then.
    std::atomic<bool> m_indexCancelled;
};
