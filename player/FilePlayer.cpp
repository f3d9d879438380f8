/*
 * Plays, seeks and indexes a recording through a state, m_state, shared by the GUI thread and the
 * playback thread. The GUI thread opens the file and requests changes by setting the state; the
 * playback loop sees it, feeds records from m_file to the decoder and the scene, and returns
 * through Stopping to Idle. A record is due when the clock's distance from m_origin, converted by
 * the speed, reaches its time, so pauses, seeks and speed changes work by moving m_origin. A
 * recording has to be opened with openFile() before play() or requestSeek() can succeed.
 */
#include "player/FilePlayer.h"

#include "base/QueuedCall.h"

#include "player/DrawingScene.h"
#include "player/IPlayerWindow.h"
#include "player/IndexBuilder.h"
#include "player/PlayerClock.h"

#include "base/IniText.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

// A record that cannot be read in full.
class ReadException : public Exception {};
// The records end inside this one (cut short, or a length no file could hold): the recording
// stops here, where its opening said it ends.
class CutException : public Exception {};

// Converts elapsed clock time to recording time. A positive speed multiplies, a negative one
// divides and 0 means one to one: 500 ms become 1000 at speed 2 and 250 at speed -2.
int64_t recordTime(int64_t d, int s)
{
    return s < 0 ? d / -s : s == 0 ? d : d * s;
}

// The inverse of recordTime(): 1000 ms of recording last 500 ms at speed 2 and 2000 ms at speed
// -2. Integer division drops the remainder, so a round trip can lose a few milliseconds.
int64_t wallTime(int64_t d, int s)
{
    return s > 0 ? d / s : s == 0 ? d : d * -s;
}

} // namespace

FilePlayer::FilePlayer(PlayerClock* clock)
    : guiWaitLimitMs(10000), m_state(PLAYER_IDLE), m_window(nullptr), m_scene(nullptr), m_origin(0),
      m_pauseStart(0), m_screenHeaderSeen(false), m_appliedSpeed(0), m_requestedSpeed(1), m_lastPosition(0),
      m_indexLoaded(false), m_linearSeekAllowed(false), m_indexFlags(0), m_seekAbort(false), m_seekTarget(0),
      m_currentTime(0), m_stateBeforeSeek(PLAYER_IDLE), m_seekMode(SEEK_ABSOLUTE), m_builder(new IndexBuilder()),
      m_clock(clock ? clock : &PlayerClock::system()), m_indexCancelled(false)
{
    m_builder->setClock(m_clock);
    m_timer.start = m_clock->now();
}

FilePlayer::~FilePlayer()
{
    closeFiles();
    delete m_builder;
}

uint64_t FilePlayer::now()
{
    return m_clock->now();
}

// Call it once for a window, since a second call would deliver each signal twice. The window's
// object is the connection context, so the handlers run on its thread and are disconnected when it
// is destroyed.
void FilePlayer::attachWindow(IPlayerWindow* window)
{
    m_window = window;
    if (!window)
        return;
    QObject* target = window->windowObject();
    connect(this, &FilePlayer::playerStatusChanged, target, [window](int s) { window->onPlayerStatus(s); });
    connect(this, &FilePlayer::playerPositionChanged, target,
            [window](quint64 p) { window->onPlayerPositionChanged(p); });
    connect(this, &FilePlayer::invalidFileFormat, target, [window] { window->onInvalidFileFormat(); });
    connect(m_builder, &IndexBuilder::idxPositionChanged, this, &FilePlayer::playerPositionChanged);
}

void FilePlayer::setScene(DrawingScene* scene)
{
    m_scene = scene;
    m_decoder.listener = scene;
}

bool FilePlayer::playbackThreadRuns()
{
    const int s = getState();
    return s == THREAD_RUNNING || s == THREAD_INTERRUPTED || s == THREAD_WAITING || s == THREAD_SLEEPING;
}

// Sets the state whatever it was before. Where the other thread may have changed it in the
// meantime, transition() is the one to use.
void FilePlayer::announce(PlayerStatus status)
{
    m_state = status;
    emit playerStatusChanged(status);
}

// Moves on only if the state is still the expected one, in one atomic step. A stop that arrives
// between a caller's check and this call is thus not overwritten.
bool FilePlayer::transition(PlayerStatus from, PlayerStatus to)
{
    int expected = from;
    if (!m_state.compare_exchange_strong(expected, to))
        return false;
    emit playerStatusChanged(to);
    return true;
}

void FilePlayer::onGuiThread(std::function<void()> call)
{
    if (QThread::currentThread() == thread())
        call();
    else
        postQueuedCall(this, std::move(call));
}

// Returns true once the condition has ended, false when the playback thread is not running or
// guiWaitLimitMs has passed. On the GUI thread it blocks the event loop, so calls queued by the
// playback thread run after it returns. The condition can end just as the wait gives up, so
// callers look at the state again.
bool FilePlayer::waitWhile(std::function<bool()> condition, int stepMs)
{
    const uint64_t start = now();
    while (condition()) {
        if (!playbackThreadRuns() || now() - start >= (uint64_t)guiWaitLimitMs)
            return false;
        m_clock->sleep((uint64_t)stepMs);
    }
    return true;
}

// From the playback thread the box is queued, and playback goes on without waiting for the answer.
void FilePlayer::showCritical(const QString& text)
{
    onGuiThread([text] {
        QMessageBox box(QMessageBox::Critical, "Tapeloom", text, QMessageBox::Ok);
        box.exec();
    });
}

// Exactly the program's own file. A default QSettings also decodes the organisation-wide file and
// the system-wide ones as it is made, stored objects included, before anything could check them.
static QString settingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
           QCoreApplication::organizationName() + "/" + QCoreApplication::applicationName() + ".conf";
}

// A settings file holding stored objects was not written by us and would be decoded unchecked:
// the folder is then neither remembered nor read, and the file is left as it is.
QString FilePlayer::loadLastPath()
{
    const QString path = settingsPath();
    if (iniFileStoresObjects(path))
        return QString();
    return QSettings(path, QSettings::IniFormat).value("last_path").toString();
}

void FilePlayer::saveLastPath(const QString& path)
{
    const QString file = settingsPath();
    if (!iniFileStoresObjects(file))
        QSettings(file, QSettings::IniFormat).setValue("last_path", path);
}

void FilePlayer::closeFiles()
{
    if (m_file.isOpen())
        m_file.close();
    if (m_indexFile.isOpen())
        m_indexFile.close();
}

// Runs on the GUI thread while the playback thread is idle, because it replaces the file, the path
// and the index entries without a lock. It returns true once the recording itself could be opened,
// even if there is no index or the question about it was cancelled.
bool FilePlayer::openFile(QString p)
{
    QString last = loadLastPath();
    if (p.isEmpty()) {
        if (last.isEmpty())
            last = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QString filter = tr("Recorded Sessions(*.[extention]);;All Files(*.*)");
        // A translation has to keep the placeholder exactly as spelled, or the replacement finds
        // nothing.
        filter.replace("[extention]", "vq4");
        p = QFileDialog::getOpenFileName(nullptr, tr("Open File"), last, filter);
        if (p.isEmpty())
            return false;
    }
    // Keeps the folder with its final slash: "/a/b.vq4" gives "/a/". Without a slash the index is
    // -1 and the result is empty.
    last = p.left(p.lastIndexOf('/') + 1);
    saveLastPath(last);

    closeFiles();
    m_atCut = false;
    m_path.clear();
    m_indexLoaded = false;
    m_linearSeekAllowed = false;
    m_entries.setSize(0);
    m_path = p;
    m_fileName = QFileInfo(p).fileName();

    if (QFileInfo(p).suffix().toLower() != "vq4") {
        emit invalidFileFormat();
        return false;
    }
    if (!openRecording())
        return false;
    // A recording cut short (a full disk, a copy broken off) still names its whole length.
    const RecordReader::Extent extent = RecordReader::extent(m_file);
    m_endsEarly = !extent.whole || extent.lastTime + END_SLACK_MS < (int64_t)m_header.duration;
    // Clamped at 0 first, because a negative last time would turn into a huge unsigned duration.
    m_playableDuration = m_endsEarly ? (uint64_t)std::max<int64_t>(0, extent.lastTime) : m_header.duration;
    if (m_scene)
        m_scene->fitWindowOnNextSize = true;
    showFirstFrame();
    m_file.close();

    m_indexPath = indexPathOf(m_path);
    if (QFile::exists(m_indexPath)) {
        loadIndex();
        if (m_indexLoaded && m_window && m_window->playAfterOpen())
            play();
    }
    // An index that exists but could not be loaded also ends up here, so the user can have it
    // rebuilt.
    if (!m_indexLoaded) {
        QMessageBox box(QMessageBox::Question, tr("Index missing"),
                        tr("It is recommended that you select to index your recorded file. Indexing the file can "
                           "provide faster playback, especially for larger files above a few minutes.\r\n\r\nClick "
                           "Yes to create an index now."),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::NoButton);
        const int answer = box.exec();
        // Yes leaves the build to the playback loop, which acts on the Indexing state. No permits
        // seeking by decoding from the start. Cancel sets neither flag, and seekToTarget() then
        // leaves the position alone.
        if (answer == QMessageBox::Yes)
            announce(PLAYER_INDEXING);
        else if (answer == QMessageBox::No)
            m_linearSeekAllowed = true;
    }
    return true;
}

// On success m_file stays open and m_header is filled in. Each failure closes the file again, so
// an open m_file has passed the header and magic checks. Callers seek to the first record
// themselves.
bool FilePlayer::openRecording()
{
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        const QString reason = m_file.errorString();
        showCritical(tr("Unable to open the file:") + "\n" + m_path + "\n" + reason);
        return false;
    }
    if (!m_header.read(m_file)) {
        m_file.close();
        showCritical(tr("Unable to open the file:") + "\n" + m_path + "\n" +
                     tr("It is too short to be a recorded session."));
        return false;
    }
    if (m_header.magic != Recording::MAGIC_FINISHED) {
        m_file.close();
        showCritical(tr("The file is in invalid format. This is not a valid recorded session:") + "\n" + m_path);
        return false;
    }
    return true;
}

void FilePlayer::showFirstFrame()
{
    if (!m_file.isOpen())
        return;
    if (m_scene)
        m_scene->resetView();
    m_screenHeaderSeen = false;
    m_file.seek(Recording::FILE_HEADER_SIZE);
    try {
        // Decodes up to the end of the first complete picture, which is a single chunk or the last
        // of several. Records of other kinds are skipped, so no cursor appears yet.
        while (!m_file.atEnd()) {
            readRecord();
            if (m_reader.record.kind != Recording::KIND_SCREEN)
                continue;
            playScreenRecord();
            const RecordHeader& r = m_reader.record;
            const uint8_t type = r.length > 0 ? (uint8_t)m_reader.payload[0] : 0;
            if (type == Recording::SCREEN_ONLY_CHUNK || type == Recording::SCREEN_LAST_CHUNK)
                break;
        }
    } catch (const Exception&) {
        // A damaged recording shows what could be read; playing it reports the error.
    }
    reportPosition(0);
}

void FilePlayer::loadIndex()
{
    m_indexLoaded = false;
    m_linearSeekAllowed = false;
    QFile recording(m_path);
    recording.open(QIODevice::ReadOnly);
    IndexFileHeader header;
    const RecordingIndex::LoadResult result =
        RecordingIndex::load(m_indexPath, m_indexFile, recording, header, m_entries);
    if (result == RecordingIndex::INDEX_LOADED) {
        m_indexFlags = header.flags;
        // The index exists but cannot be opened, so a temporary folder takes its place.
        // m_indexLoaded stays false and a new index can be built there. If the private index
        // itself cannot be opened, the first test fails and the error below is shown instead.
        m_indexLoaded = true;
    } else if (result == RecordingIndex::INDEX_CANNOT_OPEN && m_privateIndexOf != m_path &&
               (m_privateIndexes || (m_privateIndexes = std::make_unique<QTemporaryDir>())->isValid())) {
        // Someone else's index in a shared folder: the recording is fine, it only has no index here.
        if (!m_privateIndexOf.isEmpty())
            QFile::remove(indexPathOf(m_privateIndexOf));
        // Has to be set before indexPathOf(), which returns the private path just for the
        // recording named here.
        m_privateIndexOf = m_path;
        m_indexPath = indexPathOf(m_path);
    } else if (result == RecordingIndex::INDEX_UNREADABLE || result == RecordingIndex::INDEX_CANNOT_OPEN) {
        showCritical(tr("Unable to open the file:") + "\n" + m_path);
    }
}

QString FilePlayer::indexPathOf(const QString& recording) const
{
    if (m_privateIndexes && !recording.isEmpty() && recording == m_privateIndexOf)
        return m_privateIndexes->filePath("index.vq4x");
    // The index normally lies beside the recording: "a.vq4" has "a.vq4x".
    return recording + "x";
}

void FilePlayer::play()
{
    if (m_scene)
        m_scene->showText(QString());
    int st = m_state;
    if (st == PLAYER_PAUSED) {
        if (m_pauseStart != 0) {
            // Moves the origin by the length of the pause. With origin 1000, a pause at 5000 and a
            // resume at 8000 it becomes 4000, so the playing time is still 4000 ms.
            m_origin += (int64_t)now() - m_pauseStart;
            m_pauseStart = 0;
        }
        transition(PLAYER_PAUSED, PLAYER_PLAYING);
        wakePlaybackThread();
        return;
    }
    if (st == PLAYER_PLAYING || st == PLAYER_SEEKING || st == PLAYER_INDEXING)
        return;
    if ((st == PLAYER_STOPPING || st == PLAYER_ERROR) && QThread::currentThread() == thread()) {
        // The playback thread still owns the file and the decoder until it reaches Idle.
        if (!waitWhile([this] { return m_state != PLAYER_IDLE; }, 20) && m_state != PLAYER_IDLE)
            return;
    }
    if (!openRecording()) {
        // Without a path requestSeek() refuses as well, until another file is opened.
        m_path.clear();
        return;
    }
    m_indexPath = indexPathOf(m_path);
    // Loaded again for each start from Idle, because closeFiles() also closed the index file when
    // the last playback ended.
    if (QFile::exists(m_indexPath))
        loadIndex();
    const QString title = tr("Tapeloom") + " - " + m_fileName;
    onGuiThread([this, title] {
        if (m_window) {
            m_window->setTitleFile(title);
            m_window->showWindow();
        }
    });
    if (m_scene)
        m_scene->resetView();
    m_file.seek(Recording::FILE_HEADER_SIZE);
    m_atCut = false;
    m_origin = (int64_t)now();
    m_pauseStart = 0;
    // Announced last: as soon as the playback thread sees Playing it reads from m_file and paces
    // by m_origin, so both must be ready.
    announce(PLAYER_PLAYING);
}

void FilePlayer::pause()
{
    if (m_state != PLAYER_PLAYING)
        return;
    // Stored before the state changes, since play() uses it as soon as it finds the player paused.
    m_pauseStart = (int64_t)now();
    if (m_scene)
        m_scene->showText(tr("PAUSE"));
    transition(PLAYER_PLAYING, PLAYER_PAUSED);
}

void FilePlayer::stop(bool askBeforeCancellingIndex)
{
    const int st = m_state;
    if (st == PLAYER_SEEKING) {
        // fastForward() returns at the next record, seekToTarget() then reports false, and the
        // playback loop goes through Stopping to Idle.
        m_seekAbort = true;
        if (!waitWhile([this] { return m_state != PLAYER_IDLE; }, 20))
            endWithoutPlaybackThread();
        return;
    }
    if (st == PLAYER_INDEXING) {
        if (askBeforeCancellingIndex) {
            QMessageBox box(QMessageBox::Warning, tr("Àttention"),
                            tr("This will cancel the indexing and disable random seek!\nAre you sure you want to stop?"),
                            QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::NoButton);
            if (box.exec() != QMessageBox::Yes)
                return;
        }
        // Set before the builder is cancelled: when build() then fails, the loop must see that
        // this was wanted, or it would show an error and permit linear seeking.
        m_indexCancelled = true;
        m_builder->cancel();
        // The loop sets Idle itself after indexing. A Stopping announced before that would be
        // overwritten, so this waits until Indexing is over.
        waitWhile([this] { return m_state == PLAYER_INDEXING; }, 20);
    }
    announce(PLAYER_STOPPING);
    wakePlaybackThread();
    if (!waitWhile([this] { return m_state == PLAYER_STOPPING; }, 50))
        endWithoutPlaybackThread();
}

// Does nothing while the playback thread still runs, even if the wait timed out, because that
// thread still owns the files.
void FilePlayer::endWithoutPlaybackThread()
{
    if (playbackThreadRuns() || m_state == PLAYER_IDLE)
        return;
    // Nobody is left to answer: end playback here.
    closeFiles();
    announce(PLAYER_IDLE);
}

void FilePlayer::requestSeek(qint64 seconds, int mode)
{
    int st = m_state;
    if ((st != PLAYER_IDLE && st != PLAYER_PLAYING && st != PLAYER_PAUSED) || m_path.isEmpty())
        return;
    if (st == PLAYER_IDLE) {
        // On the GUI thread play() has left Idle when it returns, unless the recording is gone.
        play();
        // Read again because play() changed it: a seek from Idle returns to Playing when it is
        // done.
        st = m_state;
        if (st != PLAYER_PLAYING && st != PLAYER_PAUSED)
            return;
    }
    int64_t target = seconds * 1000;
    // Relative seeks count from the last record read. At 12500 ms, -10 seconds gives 2500, and -20
    // gives -7500, which becomes 0. There is no upper limit here; fastForward() stops at the end
    // of the file.
    if (mode == SEEK_RELATIVE)
        target += m_currentTime;
    if (target < 0)
        target = 0;
    // Target, mode and previous state are stored before Seeking is set, because the playback
    // thread reads them as soon as it sees that state.
    m_seekTarget = target;
    m_seekMode = mode;
    m_stateBeforeSeek = st;
    // Cleared here, before Seeking is announced, so that a stop right after the request counts.
    m_seekAbort = false;
    if (transition((PlayerStatus)st, PLAYER_SEEKING))
        wakePlaybackThread();
}

void FilePlayer::wakePlaybackThread()
{
    // The pause loop sleeps in 200 ms steps; a request need not wait for the step to end.
    if (QThread::currentThread() == thread() && playbackThreadRuns())
        interrupt();
}

// Exceptions end here, since none may leave a thread's entry function, and the files are closed
// however the loop ended.
void FilePlayer::run()
{
    try {
        threadLoop();
    } catch (const ThreadStopException&) {
    } catch (...) {
    }
    closeFiles();
}

void FilePlayer::threadLoop()
{
    // The GUI thread may already have started playing: only an engine still Idle is announced.
    transition(PLAYER_IDLE, PLAYER_IDLE);
    while (!isStopRequested()) {
        switch (m_state) {
        case PLAYER_PLAYING:
        case PLAYER_PAUSED:
        case PLAYER_SEEKING:
            playRecords();
            break;
        case PLAYER_INDEXING: {
            emit playerPositionChanged(0);
            const bool built = m_builder->build(m_path, INDEX_INTERVAL, m_indexPath);
            if (built) {
                loadIndex();
            } else if (!m_indexCancelled) {
                // Seeking still works, decoding from the start.
                m_linearSeekAllowed = true;
                // A recording that ends early was said to at its opening, and its damage is what
                // stopped the build: a second box would only stand over the useful one.
                if (!m_endsEarly)
                    showCritical(tr("The index could not be built:") + "\n" + m_path);
            }
            m_indexCancelled = false;
            // Keeps the last progress value in view for a second before the position returns to 0.
            // A stop during indexing waits through this second too.
            m_clock->sleep(1000);
            emit playerPositionChanged(0);
            announce(PLAYER_IDLE);
            // Comes after Idle is announced, because play() ignores a call made while the state is
            // Indexing.
            if (built && m_indexLoaded && m_window && m_window->playAfterOpen())
                play();
            break;
        }
        case PLAYER_STOPPING:
        case PLAYER_ERROR: {
            // Read before closeFiles(), after which the end of the file can no longer be told from
            // a stop in the middle.
            const bool atEnd = m_file.isOpen() && (m_file.atEnd() || m_atCut);
            m_atCut = false;
            if (m_scene)
                m_scene->showText(atEnd ? tr("The End") : tr("STOPPED"));
            closeFiles();
            announce(PLAYER_IDLE);
            break;
        }
        default:
            // Idle is polled, so a new request may take up to 100 ms to be noticed.
            m_clock->sleep(100);
            break;
        }
    }
}

void FilePlayer::reportPosition(int64_t seconds)
{
    m_lastPosition = seconds;
    emit playerPositionChanged((quint64)seconds);
}

void FilePlayer::updatePosition()
{
    // Reports whole seconds and just on a change: records at 12100 and 12900 ms both count as 12,
    // so the second one emits nothing.
    const int64_t position = m_reader.record.time / 1000;
    if (position != m_lastPosition)
        reportPosition(position);
}

void FilePlayer::reportError(const QString& text)
{
    m_errorText = text;
    showCritical(text);
    announce(PLAYER_ERROR);
}

// Turns the current record into a time record, which applyRecord() ignores. Its effect is then not
// applied twice, while its time still serves pacing and the position display.
void FilePlayer::markCurrentApplied()
{
    m_reader.record.kind = Recording::KIND_TIME;
}

// Reads the next record and turns failures into exceptions for playRecords() to handle. An unknown
// kind passes here and is rejected when it is applied. m_currentTime, the base of relative seeks,
// changes after a successful read and not otherwise.
void FilePlayer::readRecord()
{
    switch (m_reader.read(m_file)) {
    case RecordReader::RECORD_OK:
    case RecordReader::RECORD_UNKNOWN_KIND:
        break;
    case RecordReader::RECORD_BAD_ZLIB:
        throw DecompressionException();
    case RecordReader::RECORD_TOO_LARGE:
        throw IncorrectFormatException();
    case RecordReader::RECORD_END:
        throw ReadException();
    case RecordReader::RECORD_TRUNCATED:
        throw CutException();
    }
    m_currentTime = m_reader.record.time;
}

// One pass takes one record: read it or seek to it, wait until it is due, apply it. The loop ends
// at the end of the file, at a cut, or when the state is no longer Playing, Paused or Seeking.
void FilePlayer::playRecords()
{
    for (;;) {
        const int st = m_state;
        if ((st != PLAYER_PLAYING && st != PLAYER_PAUSED && st != PLAYER_SEEKING) || !m_file.isOpen() ||
            m_file.atEnd() || m_atCut)
            break;
        if (isStopRequested())
            throw ThreadStopException();
        while (m_state == PLAYER_PAUSED) {
            if (isStopRequested())
                throw ThreadStopException();
            m_clock->sleep(200);
        }
        try {
            if (m_state == PLAYER_SEEKING) {
                reportPosition(m_seekTarget / 1000);
                const bool done = seekToTarget();
                if (m_scene)
                    m_scene->updateView();
                if (!done) {
                    announce(PLAYER_STOPPING);
                    break;
                }
                if (m_stateBeforeSeek == PLAYER_PAUSED) {
                    int expected = PLAYER_SEEKING;
                    // Goes through Playing without announcing it, because pause() acts from that
                    // state alone. pause() then stores a fresh pause start and shows the overlay
                    // again. The record found by the seek is still applied below, so the paused
                    // picture is the one at the target.
                    if (m_state.compare_exchange_strong(expected, PLAYER_PLAYING))
                        pause();
                } else {
                    transition(PLAYER_SEEKING, (PlayerStatus)m_stateBeforeSeek);
                }
            } else if (m_state == PLAYER_PLAYING) {
                readRecord();
            } else {
                continue;
            }

            const int64_t t = m_reader.record.time;
            int64_t n = (int64_t)now();
            const int requested = m_requestedSpeed;
            if (requested != m_appliedSpeed) {
                // Moves the origin so that the position stays put when the speed changes. With
                // origin 0, clock 10000 and a change from 1 to 2, the position is 10000, the
                // origin becomes 5000, and (10000 - 5000) * 2 is 10000 again.
                const int64_t e = recordTime(n - m_origin, m_appliedSpeed);
                m_origin = n - wallTime(e, requested);
            }
            const int64_t reached = recordTime(n - m_origin, requested);
            // A late record waits 0 ms, so playback catches up without skipping records. At speed
            // 2, with 10000 reached and a record due at 12000, the wait is 2000 ms of recording
            // and 1000 ms on the clock.
            const int64_t wait = reached < t ? t - reached : 0;
            const int64_t wallWait = wallTime(wait, requested);
            m_appliedSpeed = requested;
            m_timer.start = (uint64_t)n;
            int64_t nextReport = n + 300;
            // Shorter waits sleep in finer steps, which limits how far the last sleep overshoots:
            // a wait of 1000 ms uses 50, one of 30 uses 20, one of 15 uses 10 and one of 8 uses 0.
            const uint64_t step = wallWait > 50 ? 50 : wallWait > 20 ? 20 : wallWait > 10 ? 10 : 0;
            while ((int64_t)now() - (int64_t)m_timer.start < wallWait && m_state != PLAYER_SEEKING &&
                   m_state != PLAYER_STOPPING && m_requestedSpeed == m_appliedSpeed) {
                if (isStopRequested())
                    throw ThreadStopException();
                m_clock->sleep(step);
                n = (int64_t)now();
                // Long gaps between records would freeze the progress display, so the position is
                // reported from the clock about every 300 ms.
                if (n > nextReport) {
                    reportPosition(recordTime(n - m_origin, requested) / 1000);
                    nextReport = n + 300;
                }
            }
            // A stop ends the wait at once, however long the gap before the awaited record.
            if (m_state == PLAYER_STOPPING)
                break;
            // Also reached when a seek or a new speed cut the wait short. The record has already
            // been taken from the file, and a forward seek continues behind it, so it must not be
            // dropped.
            applyRecord();
            updatePosition();
        } catch (const IncorrectFormatException&) {
            // Reporting sets the Error state, which ends the loop at its next test. The code after
            // the loop then moves on to Stopping.
            reportError(tr("Invalid File format"));
        } catch (const DecompressionException&) {
            reportError(tr("Unknown Data Compression format"));
        } catch (const ReadException&) {
            reportError(tr("Error Reading file"));
        } catch (const CutException&) {
            // The end of what there is to play: the pass ends as at the end of the file.
            m_atCut = true;
        } catch (const ThreadStopException&) {
            // Passed on ahead of the general handler, so that a request to end the thread reaches
            // run() and is not shown as an error.
            throw;
        } catch (const Exception&) {
            reportError(tr("Unknown Error"));
        }
    }
    // Error passes through Stopping as well, where the files are closed and Idle is announced.
    if (m_state != PLAYER_IDLE && m_state != PLAYER_INDEXING)
        announce(PLAYER_STOPPING);
}

void FilePlayer::applyRecord()
{
    switch (m_reader.record.kind) {
    case Recording::KIND_SCREEN:
        playScreenRecord();
        break;
    case Recording::KIND_CONTROL:
        playControlRecord();
        break;
    case Recording::KIND_TIME:
        break;
    default:
        throw IncorrectFormatException();
    }
}

// The first payload byte is the type and the body begins after the second byte. Unknown types are
// ignored, unlike unknown record kinds, which end playback with an error.
void FilePlayer::playScreenRecord()
{
    const RecordHeader& r = m_reader.record;
    // A body length of -1 would follow.
    if (r.length < 2)
        return;
    const unsigned char* payload = (const unsigned char*)m_reader.payload.data();
    const unsigned char* body = payload + 2;
    const int bodyLength = (int)r.length - 2;
    switch (payload[0]) {
    case Recording::SCREEN_HEADER:
        if (bodyLength < 6)
            return;
        // Checked before the decoder takes over the size, so that a damaged header cannot ask for
        // a picture beyond the permitted dimensions.
        if (!Recording::screenSizeAllowed(readU16BE(body), readU16BE(body + 2)))
            throw IncorrectFormatException();
        m_decoder.setScreenInfo(body);
        m_screenHeaderSeen = true;
        if (m_scene)
            m_scene->refresh();
        break;
    case Recording::SCREEN_FIRST_CHUNK:
    case Recording::SCREEN_NEXT_CHUNK:
        // Chunks ahead of a screen header are skipped, because the decoder does not know the
        // picture's size yet.
        if (m_screenHeaderSeen && bodyLength > 0)
            m_decoder.decode(body, bodyLength);
        break;
    case Recording::SCREEN_ONLY_CHUNK:
    case Recording::SCREEN_LAST_CHUNK:
        if (m_screenHeaderSeen && bodyLength > 0)
            m_decoder.decode(body, bodyLength);
        if (m_scene) {
            if (!m_decoder.refreshFlag)
                m_scene->onFrameDecoded();
            m_scene->refresh();
        }
        break;
    case Recording::SCREEN_STATUS:
        if (m_scene)
            m_scene->showPaused(bodyLength >= 2 && body[1] == '1');
        break;
    default:
        break;
    }
}

void FilePlayer::playControlRecord()
{
    const int length = (int)m_reader.record.length;
    const unsigned char* p = (const unsigned char*)m_reader.payload.data();
    if (length < 1 || !m_scene)
        return;
    if (p[0] == Recording::CONTROL_MOUSE) {
        // One type byte, two bytes each for x and y and four for the cursor id make nine. A
        // shorter record is ignored.
        if (length >= 9)
            m_scene->moveCursor(readU16BE(p + 1), readU16BE(p + 3), (int)readU32BE(p + 5), 0);
        return;
    }
    if (p[0] != Recording::CONTROL_EXTENDED || length < 2 || p[1] != Recording::EXTENDED_CURSOR_IMAGE)
        return;
    // Sender and receiver ids, each a NUL-terminated text, up to an empty text.
    int i = 2;
    // With 'a', 0, 'b', 0, 0 from index 2 on, the passes end at 4 and 6. The zero at 6 closes the
    // list, so the cursor id starts at 7 and the image at 11. A list without its closing empty
    // text is ignored.
    for (;;) {
        if (i >= length)
            return;
        if (p[i] == 0) {
            ++i;
            break;
        }
        while (i < length && p[i] != 0)
            ++i;
        ++i;
    }
    // Guarantees the four id bytes and keeps the image length passed below from becoming negative.
    if (i + 4 > length)
        return;
    m_scene->setCursorImage((int)readU32BE(p + i), (const char*)p + i + 4, length - i - 4);
}

void FilePlayer::resetPicture()
{
    m_decoder.reset();
    // Chunks are ignored from here until the screen header at the start of the file has been read
    // again.
    m_screenHeaderSeen = false;
    if (m_scene)
        m_scene->resetView();
}

// Brings decoder and file to the target and returns false if the seek was aborted. A relative seek
// forward decodes on from the current record. Other seeks start from the last keyframe at or
// before the target, or from the beginning of the file.
bool FilePlayer::seekToTarget()
{
    const int64_t target = m_seekTarget;
    if (!m_indexLoaded && !m_linearSeekAllowed) {
        // Seeking is not possible, so playback continues where it was, without applying the
        // current record again.
        markCurrentApplied();
        return true;
    }
    const bool forward = m_seekMode == SEEK_RELATIVE && target > m_reader.record.time;
    if (!forward) {
        bool restored = false;
        if (m_indexLoaded) {
            if (m_entries.size() == 0) {
                m_origin = (int64_t)now() - target;
                m_appliedSpeed = 0;
                markCurrentApplied();
                return true;
            }
            if ((uint64_t)target >= m_entries[0].time) {
                // Finds the last entry at or before the target. With entries at 0, 10000 and 20000
                // and target 15000, mid is 1, then 2, and the search ends at entry 1. mid is
                // rounded up because with lo = 3 and hi = 4 a mid of 3 would loop forever.
                int lo = 0, hi = m_entries.size() - 1;
                while (lo < hi) {
                    const int mid = (lo + hi + 1) / 2;
                    if (m_entries[mid].time <= (uint64_t)target)
                        lo = mid;
                    else
                        hi = mid - 1;
                }
                const IndexEntryPoint& entry = m_entries[lo];
                const RecordingIndex::KeyframeResult result = RecordingIndex::restoreKeyframe(
                    m_indexFile, m_indexFlags, entry, m_decoder, m_scratch, m_keyframe);
                if (result != RecordingIndex::KEYFRAME_RESTORED || !m_file.seek((qint64)entry.recordOffset)) {
                    // This empties m_entries, which entry refers to, so just the result may be
                    // used afterwards. The exception ends this playback with an error; a later
                    // seek decodes from the start.
                    dropDamagedIndex();
                    if (result == RecordingIndex::KEYFRAME_NOT_INFLATING)
                        throw DecompressionException();
                    if (result == RecordingIndex::KEYFRAME_INVALID)
                        throw IncorrectFormatException();
                    throw ReadException();
                }
                m_screenHeaderSeen = true;
                // The keyframe holds this record's effect.
                readRecord();
                restored = true;
            }
        }
        // No index, or a target before its first entry: the recording is decoded again from its
        // first record.
        if (!restored) {
            resetPicture();
            m_file.seek(Recording::FILE_HEADER_SIZE);
        }
    }
    fastForward(target);
    // Makes the record reached due now. If the target is 60000 and the next record is at 60400, it
    // appears at once instead of 400 ms later.
    m_origin = (int64_t)now() - m_reader.record.time;
    // The origin above is counted one to one, which is what 0 stands for. playRecords() then
    // converts it to the requested speed.
    m_appliedSpeed = 0;
    return !m_seekAbort;
}

void FilePlayer::dropDamagedIndex()
{
    // Deleted, or every later opening would load it again; seeking decodes from the start now.
    m_indexLoaded = false;
    m_linearSeekAllowed = true;
    m_entries.setSize(0);
    // Closed before the removal, because some platforms do not delete an open file.
    m_indexFile.close();
    QFile::remove(m_indexPath);
}

// Decodes without waiting until the current record is at or after the target. The abort flag and
// the thread's stop request are checked before each record, so a long seek can be ended quickly.
void FilePlayer::fastForward(int64_t target)
{
    for (;;) {
        if (m_seekAbort)
            return;
        if (isStopRequested())
            throw ThreadStopException();
        if (m_file.atEnd() || m_atCut) {
            // The last record has been applied already, so the caller must not play it a second
            // time.
            markCurrentApplied();
            return;
        }
        try {
            readRecord();
        } catch (const CutException&) {
            // A target beyond the cut lands on it, as one beyond the end lands there.
            m_atCut = true;
            markCurrentApplied();
            return;
        }
        // The first record at or after the target is played next, not here.
        if (m_reader.record.time >= target)
            return;
        // Screen records before the target are decoded in order, since later ones build on the
        // picture they leave. Control and time records are passed over, and other kinds are
        // rejected.
        if (m_reader.record.kind == Recording::KIND_SCREEN)
            playScreenRecord();
        else if (m_reader.record.kind > Recording::KIND_TIME || m_reader.record.kind < Recording::KIND_CONTROL)
            throw IncorrectFormatException();
    }
}
