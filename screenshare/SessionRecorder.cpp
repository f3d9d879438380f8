/*
 * Turns live screen and control packets into a timed file, with one state value deciding what
 * happens to each packet. Starting creates the file with a blank header; records begin only when a
 * screen header packet arrives, and cursor images cached until then go in ahead of it. Pausing
 * stops the writing, and resuming waits for another screen header. The packet handlers, start and
 * stop take the same lock, while helpers such as finish and writeRecord expect it to be held
 * already. A write error moves the state to FAILED, and the next start or stop closes what is
 * left.
 */
#include "screenshare/SessionRecorder.h"

#include "screenshare/ViewerCommunicator.h"

#include "base/DateTime.h"
#include "base/Exception.h"
#include "base/MonotonicClock.h"
#include "base/System.h"
#include "base/Zip.h"
#include "screenshare/ProviderCommunicator.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// finish cuts this suffix off m_filePath to build the final name, so openNewFile has to put the
// same one on.
const char* const TEMPORARY_SUFFIX = ".$$$";
const char* const FINISHED_SUFFIX = ".vq4";
// Recordings of one name started within one second before a name is given up on.
const int MAX_NAME_TRIES = 1000;

// Shifts the bytes out from the lowest up, so the result does not depend on the machine's byte
// order: MAGIC_FINISHED in 4 bytes becomes EF CD AB 77.
void putLE(char* p, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (char)(value >> (8 * i));
}

} // namespace

int64_t SessionRecorder::Clock::currentTimeMillis()
{
    return System::currentTimeMillis();
}

int64_t SessionRecorder::Clock::monotonicMillis()
{
    return MonotonicClock::micros() / 1000;
}

void SessionRecorder::Notifier::showMessage(const QString& text)
{
    // A box on a worker would block it and touch widgets off the GUI thread.
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast gives null when there is no application object or only one without widgets, and
    // then nothing is shown.
    if (!app || QThread::currentThread() != app->thread())
        return;
    QMessageBox box;
    box.setText(text);
    // Blocks until the box is dismissed while events are still handled, so other code on this
    // thread can run before showMessage returns.
    box.exec();
}

SessionRecorder::SessionRecorder(Clock* clock, Notifier* notifier)
    : m_state(IDLE), m_participants(1), m_startTime(0), m_startTaken(false), m_elapsed(0), m_wholeLength(0),
      m_viewer(nullptr), m_providerSource(nullptr), m_viewerSource(nullptr),
      m_cursorCacheBytes(0), m_clock(clock), m_notifier(notifier)
{
    // Built once, on first use, and shared by the recorders that were given null; they last until
    // the program ends, so a plain pointer to them can be kept.
    static Clock systemClock;
    static Notifier systemNotifier;
    if (!m_clock)
        m_clock = &systemClock;
    if (!m_notifier)
        m_notifier = &systemNotifier;
}

SessionRecorder::~SessionRecorder()
{
    // The program ends with a recording running: finish it rather than leave it unplayable.
    ScopedLock<Lock> hold(m_writeLock);
    // finish rather than stop, because the lock is already held here.
    finish(false);
}

// "Team 1/a" becomes "Team1a", and a null name becomes an empty one. openNewFile uses the kept
// name in full, the file header only its beginning.
void SessionRecorder::setName(const char* name)
{
    std::string kept;
    // isalnum is undefined for the negative values plain char can give, hence the cast.
    for (const char* p = name; p && *p; ++p)
        if (isalnum((unsigned char)*p))
            kept += *p;
    ScopedLock<Lock> hold(m_writeLock);
    m_name = kept;
}

// The trailing separator matters because openNewFile glues the file name straight on. An empty
// path stays empty, so files then land in the current directory. The path is stored even when the
// folder cannot be made.
bool SessionRecorder::setDirectory(const QString& directory)
{
    QString path = directory;
    if (!path.isEmpty() && !path.endsWith(QDir::separator()) && !path.endsWith('/'))
        path += QDir::separator();
    {
        ScopedLock<Lock> hold(m_writeLock);
        m_directory = path;
    }
    // Disk access stays outside the lock, so packet threads do not wait for it.
    return QDir(path).exists() || QDir().mkpath(path);
}

void SessionRecorder::setProviderCommunicator(ProviderCommunicator* communicator)
{
    m_providerSource = communicator;
}

void SessionRecorder::setViewerCommunicator(ViewerCommunicator* communicator)
{
    m_viewer = communicator;
    // Its forced full screen is the viewer-side source: one call wires both.
    m_viewerSource = communicator;
}

void SessionRecorder::setFullScreenSources(IFullScreenSource* provider, IFullScreenSource* viewer)
{
    m_providerSource = provider;
    m_viewerSource = viewer;
}

QString SessionRecorder::directory()
{
    ScopedLock<Lock> hold(m_writeLock);
    return m_directory;
}

// Answers true and changes nothing when a recording is already open, paused included. A new one
// resets the timing fields but keeps the cursor cache, which the first screen header replays.
bool SessionRecorder::start()
{
    // stop takes the lock itself, so it has to run before start does. It closes the failed file
    // and brings the state back to IDLE.
    if (m_state == FAILED)
        stop(false);
    ScopedLock<Lock> hold(m_writeLock);
    if (m_state != IDLE)
        return true;
    m_startTaken = false;
    m_startTime = 0;
    m_elapsed = 0;
    // Stays 0 until the blank header is written in full, which is how finish recognizes a file
    // that never got that far.
    m_wholeLength = 0;
    if (!openNewFile()) {
        m_state = FAILED;
        return false;
    }
    char header[FILE_HEADER_SIZE] = {};
    if (m_file.write(header, FILE_HEADER_SIZE) != FILE_HEADER_SIZE) {
        m_state = FAILED;
        return false;
    }
    m_wholeLength = FILE_HEADER_SIZE;
    m_state = STARTED;
    return true;
}

// Skips a candidate when either its temporary or its finished name is taken, so that the rename in
// finish normally finds its target free.
bool SessionRecorder::openNewFile()
{
    const QString stem = m_directory +
                         QString::fromLatin1(DateTime::toCompactString(m_clock->currentTimeMillis() / 1000).c_str()) +
                         "-" + QString::fromStdString(m_name);
    for (int n = 1; n <= MAX_NAME_TRIES; ++n) {
        const QString candidate = n == 1 ? stem : stem + "-" + QString::number(n);
        const QString temporary = candidate + TEMPORARY_SUFFIX;
        if (QFile::exists(temporary) || QFile::exists(candidate + FINISHED_SUFFIX))
            continue;
        m_file.setFileName(temporary);
        // NewOnly: another recorder that took the name a moment ago keeps its file.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            m_filePath = temporary;
            return true;
        }
        // The open failed and nothing has that name, so the cause is no collision but something
        // like a missing directory; another number would not help.
        if (!QFile::exists(temporary))
            return false;
    }
    return false;
}

bool SessionRecorder::stop(bool discard)
{
    ScopedLock<Lock> hold(m_writeLock);
    return finish(discard);
}

// Ends in IDLE whatever happens, and answers true when no file was open. After a failure
// m_filePath is cleared all the same, so filePath no longer names a file left on disk.
bool SessionRecorder::finish(bool discard)
{
    bool finished = true;
    if (m_file.isOpen()) {
        // A failed write may have left part of a record: the file ends at the last whole one, or
        // it is not made to look finished at all.
        bool whole = m_wholeLength >= FILE_HEADER_SIZE;
        // With whole records up to byte 116 in a file of 130 bytes, the last 14 come from a write
        // that broke off and are cut away.
        if (whole && m_file.size() != m_wholeLength)
            whole = m_file.resize(m_wholeLength);
        if (whole) {
            char header[FILE_HEADER_SIZE] = {};
            putLE(header, MAGIC_FINISHED, 4);
            putLE(header + 8, (uint64_t)m_elapsed, 8);
            memcpy(header + 16, m_name.data(), std::min(m_name.size(), (size_t)NAME_FIELD_SIZE - 1));
            // The data is pushed to disk before the rename gives it the finished name. The file is
            // open unbuffered, so QFile holds nothing back that fsync would miss.
            whole = m_file.seek(0) && m_file.write(header, FILE_HEADER_SIZE) == FILE_HEADER_SIZE &&
                    fsync(m_file.handle()) == 0;
        }
        // Clears older errors, so the check after close sees only what closing itself reports.
        m_file.unsetError();
        m_file.close();
        whole = whole && m_file.error() == QFileDevice::NoError;
        if (discard) {
            finished = QFile::remove(m_filePath);
        } else {
            const int at = m_filePath.lastIndexOf(TEMPORARY_SUFFIX);
            const QString target = m_filePath.left(at) + FINISHED_SUFFIX;
            // QFile::rename never replaces an existing file or directory.
            finished = whole && at > 0 && QFile::rename(m_filePath, target);
            if (finished)
                m_finishedPath = target;
        }
    }
    m_state = IDLE;
    m_startTaken = false;
    m_filePath.clear();
    m_compressionBuffer.removeAll();
    return finished;
}

bool SessionRecorder::pause()
{
    {
        ScopedLock<Lock> hold(m_writeLock);
        if (m_state != STARTED && m_state != RECORDING)
            return false;
        m_state = PAUSED;
    }
    // Called with the lock released: notify is virtual, and an override may call back into the
    // recorder.
    notify("Recorder: Paused by user", 5);
    return true;
}

// Goes to RESUMED, not RECORDING: updates missed during the pause leave the picture incomplete, so
// onScreenData waits for a fresh screen header.
bool SessionRecorder::resume()
{
    bool resumed = false;
    {
        ScopedLock<Lock> hold(m_writeLock);
        if (m_state == PAUSED || m_state == STARTED) {
            m_state = RESUMED;
            resumed = true;
        }
    }
    if (!resumed) {
        m_notifier->showMessage("SessionRecorder::resume(). Not in pause mode\n");
        return false;
    }
    if (m_participants < 1)
        notify("Recorder: Record resumed, but no viewers joined.", 4);
    else
        notify("Recorder: Record resumed.", 2);
    return true;
}

// FAILED counts as idle although its file may stay open until the next start or stop. The state is
// read once, so both comparisons see the same value.
bool SessionRecorder::isIdle()
{
    const int s = m_state;
    return s == IDLE || s == FAILED;
}

bool SessionRecorder::isOpen()
{
    return !isIdle();
}

bool SessionRecorder::isRecording()
{
    const int s = m_state;
    return s == STARTED || s == RECORDING || s == RESUMED;
}

bool SessionRecorder::isPaused()
{
    return m_state == PAUSED;
}

bool SessionRecorder::canPause()
{
    return isRecording();
}

bool SessionRecorder::canResume()
{
    return m_state == PAUSED;
}

bool SessionRecorder::isCursorImage(const char* data, int length)
{
    return length >= 2 && (uint8_t)data[0] == CONTROL_EXTENDED && (uint8_t)data[1] == EXTENDED_CURSOR_IMAGE;
}

// True only when the packet was written. In states other than RECORDING cursor images go to the
// cache and the rest is dropped.
bool SessionRecorder::onControlData(const char* data, int length, uint16_t tag)
{
    if (!data || length <= 0)
        return false;
    ScopedLock<Lock> hold(m_writeLock);
    if (m_state == RECORDING) {
        if ((uint8_t)data[0] == CONTROL_MOUSE_INFO || isCursorImage(data, length))
            return writeRecord(KIND_CONTROL, data, length, tag);
        return false;
    }
    if (isCursorImage(data, length))
        cacheCursor(data, length, tag);
    return false;
}

void SessionRecorder::cacheCursor(const char* data, int length, uint16_t tag)
{
    // Such a message could never fit: the loop below would evict everything, this one included.
    if (length > CURSOR_CACHE_BYTES)
        return;
    // A byte-identical message is kept once, at its old place in the order and with its first tag.
    for (const CachedCursor& c : m_cursorCache)
        if (c.bytes.size() == (size_t)length && memcmp(c.bytes.data(), data, (size_t)length) == 0)
            return;
    m_cursorCache.push_back({std::string(data, (size_t)length), tag});
    m_cursorCacheBytes += (size_t)length;
    // Evicts the oldest first. The newest survives, since alone it passes neither bound.
    while (m_cursorCache.size() > (size_t)CURSOR_CACHE_ENTRIES || m_cursorCacheBytes > (size_t)CURSOR_CACHE_BYTES) {
        m_cursorCacheBytes -= m_cursorCache.front().bytes.size();
        m_cursorCache.erase(m_cursorCache.begin());
    }
}

bool SessionRecorder::onScreenData(const char* data, int length, uint16_t tag)
{
    if (!data || length <= 0)
        return false;
    bool askFullScreen = false;
    bool written = false;
    {
        ScopedLock<Lock> hold(m_writeLock);
        const uint8_t type = (uint8_t)data[0];
        if (m_state == STARTED || m_state == RESUMED) {
            if (type == SCREEN_HEADER) {
                // Taken once per recording, so a pause stays in the timeline: with the first
                // header at clock 10000 and the one after the pause at 20000, the latter is
                // recorded at 10000 ms.
                if (!m_startTaken) {
                    m_startTime = m_clock->monotonicMillis();
                    m_startTaken = true;
                }
                m_state = RECORDING;
                // The state must already be RECORDING, or writeRecord would refuse these. If one
                // fails the state is FAILED, so the header packet below is not written either.
                for (const CachedCursor& c : m_cursorCache)
                    if (!writeRecord(KIND_CONTROL, c.bytes.data(), (int)c.bytes.size(), c.tag))
                        break;
            } else {
                askFullScreen = true;
            }
        }
        // Tested again rather than in an else branch, so the header that just started the
        // recording is stored too. A status packet answers true without being stored.
        if (m_state == RECORDING)
            written = type == SCREEN_STATUS || writeRecord(KIND_SCREEN, data, length, tag);
    }
    if (askFullScreen)
        askForFullScreen();
    return written;
}

void SessionRecorder::askForFullScreen()
{
    // Loaded once into a local, so the null test and the call use the same pointer even if a
    // setter runs in between.
    if (IFullScreenSource* provider = m_providerSource.load())
        provider->forceFullScreen();
    if (IFullScreenSource* viewer = m_viewerSource.load())
        viewer->forceFullScreen();
}

// m_wholeLength and m_elapsed move only after the full record is written, so finish can fall back
// to the last good end. A 60-byte packet written right after the file header takes 84 bytes and
// moves the end from 32 to 116.
bool SessionRecorder::writeRecord(uint8_t kind, const char* data, int length, uint16_t tag)
{
    if (m_state != RECORDING)
        return false;
    // Never behind the previous record, whatever the clock does.
    const int64_t elapsed = std::max(m_elapsed, std::max<int64_t>(0, m_clock->monotonicMillis() - m_startTime));
    try {
        const char* stored = data;
        int storedLength = length;
        // A compressed result that is not smaller is ignored and the packet stored as it came. A
        // compressed screen record has kind 0x12.
        if (length >= COMPRESS_FROM && Zip::compress(data, length, m_compressionBuffer, Zip::COMPRESSION_DEFAULT) &&
            m_compressionBuffer.size() < length) {
            kind |= KIND_COMPRESSED;
            stored = m_compressionBuffer.data();
            storedLength = m_compressionBuffer.size();
        }
        // One write per record: a failure leaves at most one partial record to cut off.
        m_headerBuffer.setSize(RECORD_HEADER_SIZE + storedLength);
        char* p = m_headerBuffer.data();
        // Zeroes the unused header bytes too, since the reused buffer may still hold an earlier
        // record.
        memset(p, 0, RECORD_HEADER_SIZE);
        p[0] = (char)kind;
        putLE(p + 4, tag, 2);
        putLE(p + 8, (uint64_t)elapsed, 8);
        putLE(p + 16, (uint64_t)(int64_t)storedLength, 8);
        memcpy(p + RECORD_HEADER_SIZE, stored, (size_t)storedLength);
        if (m_file.write(p, m_headerBuffer.size()) != m_headerBuffer.size()) {
            m_state = FAILED;
            return false;
        }
        m_wholeLength += m_headerBuffer.size();
        m_elapsed = elapsed;
        return true;
    } catch (const MemoryException&) {
        // A record left out would break the picture of every update after it.
        m_state = FAILED;
        return false;
    }
}

// Ignores both arguments; being virtual, it is where a subclass can pick the messages up.
int SessionRecorder::notify(const char*, int)
{
    return 0;
}

void SessionRecorder::onParticipantCountChanged(int delta)
{
    // The atomic += returns the new count, so the test below sees the result of this very change
    // even when another thread alters the count too.
    const int count = m_participants += delta;
    if (m_state == RECORDING && count <= 0)
        notify("Recorder: No viewers joined.", 5);
}

void SessionRecorder::clearCursorCache()
{
    ScopedLock<Lock> hold(m_writeLock);
    m_cursorCache.clear();
    m_cursorCacheBytes = 0;
}

QString SessionRecorder::filePath()
{
    ScopedLock<Lock> hold(m_writeLock);
    return m_filePath;
}

QString SessionRecorder::finishedPath()
{
    ScopedLock<Lock> hold(m_writeLock);
    return m_finishedPath;
}

int SessionRecorder::cursorCacheSize()
{
    ScopedLock<Lock> hold(m_writeLock);
    return (int)m_cursorCache.size();
}
