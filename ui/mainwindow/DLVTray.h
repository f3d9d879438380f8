// The client's system tray icon: shows what the tray manager chooses, blinks an icon in 300 ms
// steps (shown 600 ms, blank 300 ms), and carries the client's one-second tick, which warns the
// presenter before the session expires and starts the automatic session at its time. Created by
// TrayManager::createTrayIcon with the manager as parent; GUI thread only. The lock serialises the
// blink steps with starting and stopping.
#pragma once

#include "base/Lock.h"

#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdint>
#include <ctime>

class TrayManager;

class DLVTray : public QSystemTrayIcon {
    Q_OBJECT
public:
    static constexpr int BLINK_MS = 300;
    static constexpr int TICK_MS = 1000;

    explicit DLVTray(TrayManager* parent);
    ~DLVTray() override;

    void setIconFile(const QString& path);
    // An empty path blinks the idle icon.
    void startBlinking(const QString& path);
    // The icon stays as it is.
    void stopBlinking();

    // What timerEvent does each second; public so that tests tick without waiting.
    void tick();
    void checkSessionExpiry();
    void runAutomaticSession();

    // Test hooks.
    const QString& iconFile() const { return m_iconFile; }
    bool isBlinking();
    QTimer* blinkTimer() { return m_blinkTimer; }
    int tickTimerId() const { return m_tickTimer; }

signals:
    void checkExpiredTime(time_t secondsLeft);

public slots:
    void doBlink();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    TrayManager* m_manager;
    Lock m_lock;
    int m_blinkState = 0;
    QString m_blinkIcon;
    QString m_iconFile;
    QTimer* m_blinkTimer;
    int m_tickTimer = 0;
    // The expiry time the warnings below belong to, and the lowest threshold already warned (or
    // passed before it was seen); a new expiry time starts afresh.
    int64_t m_warnedExpiry = 0;
    int64_t m_warnedBelow = 0;
    int64_t m_lastAutoCreate = 0;
    int64_t m_lastAutoJoin = 0;
};
