// Global hotkeys: lets the presenter take control back from the keyboard whatever window has the
// focus.
//
// Made on the GUI thread, which owns it and makes every X call (on the toolkit's connection):
// addShortcut, removeShortcut, startHandling and stopHandling may be called from any thread and
// reach their slots through queued connections. The combinations are grabbed on the root window
// only while handling is on, so other programs keep them while nobody is in control; each is
// grabbed with and without Num Lock and Caps Lock. A grab the X server refuses (another client
// holds the combination) is logged as a warning. While handling is on, every key press the
// program receives is reported to the listener (m_eventListener, written by any thread before it
// starts handling) on the GUI thread, in Qt codes. The constructor installs the program's X
// error handler (XErrorRecorder).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <atomic>
#include <utility>
#include <vector>

class HotkeyHandler : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    class HotkeyListener {
    public:
        virtual ~HotkeyListener() {}
        // modifiers: Qt::ShiftModifier, ControlModifier, AltModifier, MetaModifier; key: Qt::Key.
        virtual void onHotkeyPressed(quint32 modifiers, quint32 key) = 0;
    };

    HotkeyHandler();
    ~HotkeyHandler() override;

    static std::atomic<HotkeyListener*> m_eventListener;

    // GUI thread: whether the filter and the grabs are in place.
    bool isHandling() const { return m_handling; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // X modifier mask of Qt modifiers and back (Shift, Control, Alt as Mod1, Meta as Mod4).
    static unsigned xModifiers(quint32 qtModifiers);
    static quint32 qtModifiers(unsigned xState);

signals:
    void addShortcut(quint32 kbMod, quint32 kbKey);
    void removeShortcut(quint32 kbMod, quint32 kbKey);
    void startHandling();
    void stopHandling();

private slots:
    void onAddShortcut(quint32 kbMod, quint32 kbKey);
    void onRemoveShortcut(quint32 kbMod, quint32 kbKey);
    void onStartHandling();
    void onStopHandling();

private:
    void grab(quint32 modifiers, quint32 key, bool on);

    std::vector<std::pair<quint32, quint32>> m_shortcuts;
    bool m_handling;
};
