// Makes panels' tool buttons blink to draw the user's attention: a blinking button is switched
// between checked (the style sheet's active image) and unchecked, 600 ms and 200 ms in turn, for
// the asked duration. One manager serves every button on one 50 ms timer, which runs only while
// a button blinks. When blinking ends the button shows whether its panel is open and unrolled at
// that moment (a button that belongs to no panel of the main window gets back the state it had
// when blinking began). Owned by the controller; GUI thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

class QAbstractButton;
class QPixmap;

class BlinkingManager : public QObject {
    Q_OBJECT
public:
    explicit BlinkingManager(QObject* parent);
    // Leaves the buttons as they are.
    ~BlinkingManager() override;

    // A button that blinks already is re-armed to 3000 ms left, whatever duration is asked for.
    void startBlinking(QAbstractButton* button, const QPixmap& active, const QPixmap& normal, int duration);
    // Ends the button's blinking; without any blinking button left the timer stops.
    void stopBlinking(QAbstractButton* button);

    // One 50 ms step of every blinking button; the timer calls it, tests call it directly.
    void tick();
    bool isTimerRunning() const { return m_timerRunning; }
    bool isBlinking(const QAbstractButton* button) const;
    int blinkingCount() const { return int(m_entries.size()); }

    static constexpr int TICK_MS = 50;
    static constexpr int REARM_MS = 3000;

public slots:
    void onButtonDestroyed(QObject* object);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry {
        QAbstractButton* button;
        int remaining;
        int countdown;
        QIcon normalIcon;
        QIcon activeIcon;
        bool uncheckedPhase;
        bool savedChecked;
    };

    int find(const QObject* button) const;
    void stopTimerIfIdle();

    QList<Entry*> m_entries;
    int m_timerId = 0;
    bool m_timerRunning = false;
    int m_checkedTime = 600;
    int m_uncheckedTime = 200;
    bool m_phase = false;
};
