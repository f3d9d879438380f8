// Downloads an update package over plain HTTP into the data directory, with progress signals.
// Its only owner would be an update dialog, which this system does not create, so nothing starts
// it in the running program.
//
// The owner (GUI thread) sets updateInfo and the directory, connects the four signals (queued:
// they are emitted on this thread), calls start(), and stops it with stop(true) before deleting
// it. run() touches only its file, its HttpClient and its own UpdateInfo.
//
// Safety: updateInfo comes from the network. "local_file" must be one plain name (no separator,
// not "." or ".."); "url" must be an http URL (the client speaks nothing else and never opens a
// local file). The bytes go to a temporary file created exclusively beside the target and are
// renamed over it only when the whole body has arrived; nothing ever runs the package.
// Results: downloadCompleted(path) once the file is in place; downloadFailed() for every failure;
// no signal and no file after a stop request.
#pragma once

#include "AutoUpdate.h"

#include "base/Thread.h"

#include <QObject>
#include <QString>

#include <atomic>

class DownloadUpdatesThread : public QObject, public Thread {
    Q_OBJECT
public:
    static constexpr int STEP_BYTES = 5000;
    static constexpr int OPEN_WINDOW_MS = 10000;
    static constexpr int OPEN_PAUSE_MS = 300;

    explicit DownloadUpdatesThread(QObject* parent = nullptr);
    ~DownloadUpdatesThread() override;

    virtual bool deleteWhenDone() override { return false; }
    virtual void run() override;

    // Where the package goes: the data directory. Before start.
    void setDirectory(const QString& directory) { m_directory = directory; }
    // Test hooks, before start: the window in which opening the temporary file is retried and
    // the pause between attempts; the HTTP client's time-out in seconds.
    void setOpenRetry(int windowMs, int pauseMs);
    void setTimeout(int seconds) { m_timeout = seconds; }

    // One name for a file in a folder: not empty, no separator or NUL, not "." or "..", no leading
    // ":" (a resource path to Qt).
    static bool isPlainFileName(const QString& name);
    static bool isHttpUrl(const QString& url);

    // Owned; set by the owner before the start.
    UpdateInfo* updateInfo = nullptr;

signals:
    void downloadCompleted(QString path);
    void downloadFailed();
    void updateProgressRange(int total);
    void updateProgress(int received);

private:
    QString m_directory;
    std::atomic<int> m_openWindowMs{OPEN_WINDOW_MS};
    std::atomic<int> m_openPauseMs{OPEN_PAUSE_MS};
    int m_timeout = 30;
};
