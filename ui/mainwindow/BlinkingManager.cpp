/*
 * Switches tool buttons between checked and unchecked on one shared timer. startBlinking adds an
 * entry and starts the timer if needed, tick counts each entry's time down, and stopBlinking or
 * the button's destruction removes the entry and stops the timer once the list is empty. The
 * entries are owned here, the buttons are not.
 */
#include "ui/mainwindow/BlinkingManager.h"

#include "ui/mainwindow/MainWindow.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QTimerEvent>

namespace {

// The panel of the main window whose tool button this is, if any.
const Panel* panelOf(const QAbstractButton* button)
{
    MainWindow* window = MainWindow::instance();
    if (!window)
        return nullptr;
    PanelList& panels = window->panelList();
    for (int i = 0; i < panels.count(); ++i)
        if (panels.at(i)->toolButton() == button)
            return panels.at(i);
    return nullptr;
}

}  // namespace

BlinkingManager::BlinkingManager(QObject* parent) : QObject(parent) {}

BlinkingManager::~BlinkingManager()
{
    qDeleteAll(m_entries);
}

int BlinkingManager::find(const QObject* button) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->button == button)
            return i;
    return -1;
}

bool BlinkingManager::isBlinking(const QAbstractButton* button) const
{
    return find(button) >= 0;
}

void BlinkingManager::startBlinking(QAbstractButton* button, const QPixmap& active, const QPixmap& normal, int duration)
{
    if (!button)
        return;
    int index = find(button);
    if (index >= 0) {
        m_entries[index]->remaining = REARM_MS;
        return;
    }
    // The button is left as it is for the first 600 ms. m_phase, which flips on every tick,
    // decides whether the first change checks or unchecks it.
    m_entries.append(new Entry{button, duration, m_checkedTime, QIcon(normal), QIcon(active), m_phase, button->isChecked()});
    connect(button, &QObject::destroyed, this, &BlinkingManager::onButtonDestroyed);
    if (!m_timerRunning) {
        m_timerId = startTimer(TICK_MS);
        m_timerRunning = true;
    }
}

void BlinkingManager::stopBlinking(QAbstractButton* button)
{
    int index = find(button);
    if (index >= 0) {
        Entry* entry = m_entries.takeAt(index);
        // Otherwise a button that blinks again later would be connected twice.
        disconnect(button, &QObject::destroyed, this, &BlinkingManager::onButtonDestroyed);
        button->setIcon(QIcon());
        // What the button stood for may have changed while it blinked: it shows the panel now.
        const Panel* panel = panelOf(button);
        button->setChecked(panel ? panel->isOpen() && panel->isUnrolled() : entry->savedChecked);
        delete entry;
    }
    stopTimerIfIdle();
}

void BlinkingManager::onButtonDestroyed(QObject* object)
{
    // The button is already partly destroyed, so its address is only compared and never used to
    // reach it.
    int index = find(object);
    if (index >= 0)
        delete m_entries.takeAt(index);
    stopTimerIfIdle();
}

void BlinkingManager::stopTimerIfIdle()
{
    if (m_entries.isEmpty() && m_timerRunning) {
        killTimer(m_timerId);
        m_timerId = 0;
        m_timerRunning = false;
    }
}

void BlinkingManager::tick()
{
    for (int i = 0; i < m_entries.size();) {
        Entry* entry = m_entries[i];
        if (entry->remaining <= 0) {
            // The next entry moves into this place.
            stopBlinking(entry->button);
            continue;
        }
        if (entry->countdown <= 0) {
            // Despite its name, uncheckedPhase holds the state to set next. Setting true flips it
            // to false and gives 600 ms checked; setting false flips it to true and gives 200 ms
            // unchecked. At 50 ms a tick that is 12 and 4 ticks.
            entry->button->setChecked(entry->uncheckedPhase);
            entry->uncheckedPhase = !entry->uncheckedPhase;
            entry->countdown = entry->uncheckedPhase ? m_uncheckedTime : m_checkedTime;
        }
        entry->countdown -= TICK_MS;
        entry->remaining -= TICK_MS;
        ++i;
    }
    m_phase = !m_phase;
}

void BlinkingManager::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        tick();
    else
        QObject::timerEvent(event);
}
