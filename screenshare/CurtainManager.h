// The presenter's application selection: the list of what viewers may or may not see, each entry
// with a visible flag, the curtain colour, and previews of the outgoing picture for the listeners
// (the application-selection panel, the preview window).
//
// One instance, made by the controller on the GUI thread and kept to the end. The GUI thread runs
// the 300 ms timer, reset, the selection operations and the listener registrations;
// updateCurtainState and applyToFrame also run on the presenter's screen channel thread (through
// the controller's frame filter). The entries, the listener list and every notification are under
// one recursive lock, so a listener may call back into the manager while it is notified; the flags
// are atomics.
//
// On X11 only the program's own windows (entry 4) can be hidden: the screen producer paints the
// curtain colour over them in every capture. The other fixed entries carry available false: they
// are kept and notified like the rest, but nothing hides them, and listeners must say so instead
// of offering a tick that does nothing (unavailableReason()).
#pragma once

#include "base/Array.h"
#include "base/Lock.h"
#include "codec/VideoFrame.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <vector>

class IScreenProducer;
class ProviderCommunicator;

class CurtainManager : public QObject {
    Q_OBJECT
public:
    // One line of the selection.
    struct Entry {
        int id = 0; // 0 for the fixed entries, a window id for application entries
        bool visible = false;
        QString name;
        QString description;
        QIcon icon;
        // False: nothing on this platform hides what the entry stands for; viewers see it
        // whatever the visible flag says.
        bool available = false;
    };

    enum FixedEntry { NEW_APPLICATIONS = 0, DESKTOP = 1, TASKBAR = 2, WALLPAPER = 3, OWN_WINDOWS = 4, FIXED_ENTRIES = 5 };

    // Notifications come with the manager's lock held, on the thread that made the change: the GUI
    // thread, except showPreview, which may come on the screen channel's thread. The GUI thread
    // holds that lock while it captures, so a listener must never wait for the GUI thread inside a
    // notification (no blocking queued calls, no captures of its own); it copies what it needs
    // and repaints later through the GUI thread. It may call the manager back.
    class EventListener {
    public:
        virtual ~EventListener() {}
        // True while the listener wants previews.
        virtual bool isActive() = 0;
        // Bracket the replay of the whole list to a listener just added.
        virtual void beginUpdate() {}
        virtual void endUpdate() {}
        virtual void entryAdded(int /*id*/, const QString& /*name*/, const QString& /*description*/,
                                const QIcon& /*icon*/, bool /*visible*/, bool /*available*/)
        {
        }
        virtual void entryRemoved(int /*index*/) {}
        virtual void entryChanged(int /*index*/, const QString& /*name*/, const QString& /*description*/,
                                  const QIcon& /*icon*/)
        {
        }
        virtual void entryVisibilityChanged(int /*index*/, bool /*visible*/) {}
        // The manager never calls it.
        virtual void setListEnabled(bool /*enabled*/) {}
        virtual void clearEntries() {}
        // The frame as it leaves for the viewers; valid only during the call.
        virtual void showPreview(const VideoFrame& frame) = 0;
        virtual void listChanged() {}
        // 0xRRGGBB; -1 is the default.
        virtual void setCurtainColor(int /*rgb*/) {}
    };

    // What the manager asks of the controller. GUI thread, from reset and the timer.
    class Controller {
    public:
        virtual ~Controller() {}
        // The option that hides the program's own windows.
        virtual bool hidesOwnWindows() = 0;
        // This client presents.
        virtual bool isPresenter() = 0;
        // The controller's mirror of the session communicator's state (1 relay, 6 leaving).
        virtual int sessionState() = 0;
        // The viewer's screen-paused flag.
        virtual bool isViewerScreenPaused() = 0;
        // The frame filter: paints the overlays into a frame of the timer's.
        virtual void drawFrameOverlays(VideoFrame* frame, Array<QRect>* regions) = 0;
    };

    // The participant list's count of viewers.
    class ViewerCount {
    public:
        virtual ~ViewerCount() {}
        virtual int countViewers() = 0;
    };

    static constexpr int TIMER_MS = 300;

    // GUI thread. Takes the desktop monitor as its producer (released by the destructor), or the
    // given producer (not owned). The presenter may be null (then nothing counts as paused for
    // the presenter). Starts the timer.
    CurtainManager(Controller* controller, ViewerCount* viewers, ProviderCommunicator* presenter,
                   QObject* parent = nullptr);
    CurtainManager(IScreenProducer* producer, Controller* controller, ViewerCount* viewers,
                   ProviderCommunicator* presenter, QObject* parent = nullptr);
    ~CurtainManager() override;

    // GUI thread; not owned, may go away.
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    // Test hook: the timer's period; 0 stops it.
    void setTimerPeriod(int ms);

    // Null or already registered: nothing. Otherwise replays the whole list to it.
    void addListener(EventListener* listener);
    // Safe inside a notification: the listener hears nothing more.
    void removeListener(EventListener* listener);

    void reset();
    // Appended below six entries, else inserted at index 5 (application entries run newest first).
    void addEntry(int id, const QString& name, const QString& description, const QIcon& icon, bool visible,
                  bool available = false);
    void retranslate();
    // Out of range: nothing. Entry 4 also tells the producer, before any listener hears of it.
    void setEntryVisible(int index, bool visible);
    void hideAll();
    void showAll();
    // Any thread.
    void updateCurtainState();
    // Any thread: showPreview to every active listener.
    void applyToFrame(VideoFrame* frame);
    // The producer first, then the listeners.
    void setCurtainColor(int rgb);
    void notifyDesktopChanged();
    void notifySelectionChanged();
    // No system default colour on X11.
    int backgroundColor() const { return -1; }
    void updateViewerCount();
    bool activateMainWindow();

    // Other platforms register windows here to leave them out of the picture. On X11 the producer
    // finds the program's windows at every capture, so there is nothing to do.
    void platformInit() {}
    void registerWindow(WId) {}
    void addOwnWindow(WId) {}
    void removeOwnWindow(WId) {}
    void onControllerEvent() {}

    // What a listener shows beside an entry that cannot be hidden.
    static QString unavailableReason();

    bool isInitialized() const { return m_initialized; }
    bool ownWindowsHidden() const { return m_ownWindowsHidden; }
    bool allVisible() const { return m_allVisible; }
    int viewerCount() const { return m_viewerCount; }
    int curtainColor() const { return m_curtainColor; }
    // GUI thread.
    int entryCount();
    Entry entry(int index);

public slots:
    void onTimer();

private:
    // Holds the lock; the outermost hold drops listeners removed during notifications.
    class Hold {
    public:
        explicit Hold(CurtainManager& manager);
        ~Hold();

    private:
        CurtainManager& m_manager;
    };

    template <class Call>
    void notify(Call call);
    void ensureNativeMainWindow();
    void refreshWindowList();
    bool everyEntryVisible();
    void setAll(bool visible);

    std::atomic<bool> m_initialized;
    IScreenProducer* m_producer;
    bool m_ownsProducer;
    std::atomic<bool> m_ownWindowsHidden;
    std::atomic<bool> m_allVisible;
    std::atomic<int> m_viewerCount;
    std::atomic<int> m_curtainColor;
    RecursiveLock m_lock;
    // Under m_lock. Removed listeners become null until the outermost hold ends.
    std::vector<EventListener*> m_listeners;
    std::vector<Entry> m_entries;
    Array<QRect> m_filterRegions;
    VideoFrame m_timerFrame;
    QTimer m_timer;
    Controller* m_controller;
    ViewerCount* m_viewers;
    ProviderCommunicator* m_presenter;
    QPointer<QWidget> m_mainWindow;
};
