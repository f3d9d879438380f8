#include "DownloadUpdatesThread.h"

#include "base/ReplacementFile.h"

#include "base/Exception.h"
#include "base/MonotonicClock.h"
#include "http/HttpClient.h"

#include <QDir>

#include <fcntl.h>
#include <vector>

namespace {

// A record lock over the whole file while each piece is written, for readers that take such locks
// too; it is advisory, so nothing else is held back by it.
void lockWhole(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    (void)fcntl(fd, F_SETLK, &lock);
}

} // namespace

DownloadUpdatesThread::DownloadUpdatesThread(QObject* parent) : QObject(parent) {}

DownloadUpdatesThread::~DownloadUpdatesThread()
{
    stop(true);
    delete updateInfo;
}

void DownloadUpdatesThread::setOpenRetry(int windowMs, int pauseMs)
{
    m_openWindowMs = windowMs;
    m_openPauseMs = pauseMs;
}

bool DownloadUpdatesThread::isPlainFileName(const QString& name)
{
    // A leading ':' would make Qt's file calls read the name as a resource path, not one in the folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.startsWith(QLatin1Char(':')) && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool DownloadUpdatesThread::isHttpUrl(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) && url.size() > 7 &&
           !url.contains(QChar(0));
}

void DownloadUpdatesThread::run()
{
    if (!updateInfo)
        return;
    if (!isPlainFileName(updateInfo->localFile) || !isHttpUrl(updateInfo->url) || m_directory.isEmpty()) {
        emit downloadFailed();
        return;
    }
    const QString target = QDir(m_directory).filePath(updateInfo->localFile);

    ReplacementFile file;
    const int64_t start = MonotonicClock::micros();
    for (;;) {
        if (isStopRequested())
            return;
        if (file.open(target))
            break;
        if (MonotonicClock::elapsedMillis(start) + m_openPauseMs.load() > m_openWindowMs.load()) {
            emit downloadFailed();
            return;
        }
        Thread::sleep((uint64_t)m_openPauseMs.load());
    }

    std::vector<char> buffer(STEP_BYTES);
    HttpClient client;
    client.setTimeout(m_timeout);
    try {
        if (isStopRequested())
            throw ThreadStopException();
        HttpInputStream& body = client.get(updateInfo->url.toUtf8().constData());
        // The accessors do not change the head; they are only not marked const.
        HttpResponse& head = const_cast<HttpResponse&>(client.response());
        const bool sized = head.hasContentLength() && !head.hasTransferCoding();
        const int total = sized ? head.contentLength() : 0;
        if (isStopRequested())
            throw ThreadStopException();
        emit updateProgressRange(total);
        int received = 0;
        while (!sized || received < total) {
            const int ask = sized ? qMin(total - received, STEP_BYTES) : STEP_BYTES;
            const int got = body.read(buffer.data(), ask, m_timeout * 1000);
            if (got < 0)
                break;
            if (isStopRequested())
                throw ThreadStopException();
            lockWhole(file.descriptor(), F_WRLCK);
            const bool written = file.write(buffer.data(), got);
            lockWhole(file.descriptor(), F_UNLCK);
            if (!written)
                throw FileCantWriteException();
            received += got;
            emit updateProgress(received);
        }
        // A body that ends before its announced length is not the package.
        if (sized && received != total)
            throw IOException();
        if (!file.commit())
            throw FileCantWriteException();
    } catch (ThreadStopException&) {
        file.discard();
        return;
    } catch (Exception&) {
        file.discard();
        emit downloadFailed();
        return;
    }
    emit downloadCompleted(target);
}
