#include "ui/mainwindow/DLVTray.h"

#include "ui/mainwindow/TrayManager.h"

#include <QCoreApplication>
#include <QIcon>
#include <QTimerEvent>

#include <climits>

namespace {

const char IDLE_ICON[] = ":/images/tray/dlv_icon.png";
const char BLANK_ICON[] = ":/images/icon_blank.png";

struct ExpiryWarning {
    int64_t secondsLeft;
    const char* text;
};

// Lowest first.
const ExpiryWarning WARNINGS[] = {
    {60, QT_TRANSLATE_NOOP("DLVTray", "Session will expire in\none minute.")},
    {300, QT_TRANSLATE_NOOP("DLVTray", "Session will expire in\n5 minutes.")},
    {600, QT_TRANSLATE_NOOP("DLVTray", "Session will expire in\n10 minutes.")},
};

// now > time + last, where a sum past the largest time is never reached.
bool isDue(int64_t now, int time, int64_t last)
{
    if (last > INT64_MAX - time)
        return false;
    return now > time + last;
}

}  // namespace

DLVTray::DLVTray(TrayManager* parent) : QSystemTrayIcon(parent), m_manager(parent)
{
    m_blinkTimer = new QTimer(this);
    connect(m_blinkTimer, &QTimer::timeout, this, &DLVTray::doBlink);
    m_tickTimer = startTimer(TICK_MS);
}

DLVTray::~DLVTray()
{
    m_blinkTimer->stop();
    if (m_tickTimer)
        killTimer(m_tickTimer);
}

void DLVTray::setIconFile(const QString& path)
{
    m_iconFile = path;
    setIcon(QIcon(path));
}

void DLVTray::startBlinking(const QString& path)
{
    ScopedLock<Lock> guard(m_lock);
    m_blinkState = 1;
    m_blinkIcon = path.isEmpty() ? QString(IDLE_ICON) : path;
    setIconFile(m_blinkIcon);
    m_blinkTimer->start(BLINK_MS);
}

void DLVTray::stopBlinking()
{
    ScopedLock<Lock> guard(m_lock);
    m_blinkState = 0;
    m_blinkTimer->stop();
}

bool DLVTray::isBlinking()
{
    ScopedLock<Lock> guard(m_lock);
    return m_blinkState != 0;
}

void DLVTray::doBlink()
{
    ScopedLock<Lock> guard(m_lock);
    if (m_blinkState == 0)
        return;
    if (m_blinkState == 1)
        setIconFile(m_blinkIcon);
    else if (m_blinkState == 3)
        setIconFile(BLANK_ICON);
    m_blinkState = m_blinkState == 3 ? 1 : m_blinkState + 1;
}

void DLVTray::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_tickTimer)
        tick();
    else
        QSystemTrayIcon::timerEvent(event);
}

void DLVTray::tick()
{
    checkSessionExpiry();
    runAutomaticSession();
}

void DLVTray::checkSessionExpiry()
{
    TrayManager::Controller& c = m_manager->controller();
    if (!c.presenterRole())
        return;
    const int64_t expiry = c.expiryTime();
    if (expiry <= 0) {
        emit checkExpiredTime((time_t)expiry);
        return;
    }
    const int64_t left = expiry - c.now();
    emit checkExpiredTime((time_t)left);
    if (expiry != m_warnedExpiry) {
        // Thresholds already behind when this expiry time is first seen are not warned of; one
        // landed on exactly is.
        m_warnedExpiry = expiry;
        m_warnedBelow = INT64_MAX;
        for (const ExpiryWarning& w : WARNINGS)
            if (left < w.secondsLeft) {
                m_warnedBelow = w.secondsLeft;
                break;
            }
    }
    // A tick that comes late still gives the warning of the threshold it passed, once.
    if (left <= 0)
        return;
    for (const ExpiryWarning& w : WARNINGS) {
        if (left <= w.secondsLeft) {
            if (w.secondsLeft < m_warnedBelow) {
                m_warnedBelow = w.secondsLeft;
                m_manager->showMessage(QCoreApplication::translate("DLVTray", w.text));
            }
            return;
        }
    }
}

void DLVTray::runAutomaticSession()
{
    TrayManager::Controller& c = m_manager->controller();
    // Once the program ends, a session started here would wait for channel threads that are
    // stopping and hold the exit for ever.
    if (c.exiting() || !c.profilesLoaded() || c.presenterRole() || c.viewerRole())
        return;
    const int64_t now = c.now();
    const int createTime = c.autoCreateTime();
    if (createTime > 0 && isDue(now, createTime, m_lastAutoCreate)) {
        // Set first: the start itself already asks whether the session is an automatic one.
        c.setAutomaticSession();
        c.startAutomaticCreate();
        m_lastAutoCreate = now;
        return;
    }
    const int joinTime = c.autoJoinTime();
    if (joinTime > 0 && isDue(now, joinTime, m_lastAutoJoin)) {
        c.setAutomaticSession();
        c.startAutomaticJoin();
        m_lastAutoJoin = now;
    }
}
