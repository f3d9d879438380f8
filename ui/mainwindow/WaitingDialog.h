// The busy overlay: a small box with a turning wheel and a text over a half-dark cover of the main
// window, shown while the client waits for something slow and only once the wait has lasted the
// display delay (one second). Any thread may ask it to show (setTextAndShow) or hide (emitting
// hideWaitingDialog); both requests reach the GUI thread as queued signals, so every widget
// operation runs there, in the order the requests were made. The pending text is handed over
// under a non-recursive mutex.
//
// The controller creates the one overlay with the main window's central widget as parent, after
// the main window, and installs it with setInstance; it lives until the controller goes. The
// overlay watches the main window through an event filter that never consumes: it follows its
// moves and, when the window is shown while a wait runs, shows itself again with its last text.
//
// What the controller owns and the overlay uses: the waiting count (setWaitingCount, an atomic
// the controller keeps; "the controller is waiting" means it is above zero) and the tray's two
// menus (setTrayMenuHooks: install the waiting menu, install the current menu again). Without
// them nothing is counted and no menu changes.
#pragma once

#include <QFrame>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

class QLabel;
class QMovie;

class WaitingDialog : public QFrame {
    Q_OBJECT
public:
    static constexpr int DISPLAY_DELAY_MS = 1000;

    // GUI thread; hidden until asked. Without a main window nothing is watched and nothing shows.
    explicit WaitingDialog(QWidget* parent);
    ~WaitingDialog() override;

    // The controller's overlay (null when none): any thread may read it.
    static WaitingDialog* instance();
    static void setInstance(WaitingDialog* overlay);

    // The controller's waiting count; null (the default) counts nothing. Set before any worker
    // starts and left in place while workers run.
    static void setWaitingCount(std::atomic<int>* count);
    // Any thread: a wait runs.
    static bool isWaiting();

    // GUI thread: what the overlay calls on the GUI thread to switch the tray's context menu; an
    // empty function does nothing.
    void setTrayMenuHooks(std::function<void()> waitingMenu, std::function<void()> currentMenu);

    // Any thread: a non-empty text replaces the pending one (an empty one keeps the last), then
    // the show is queued.
    void setTextAndShow(const QString& text);

    // Test hooks: the delay before the overlay shows, and the single shot that measures it.
    void setDisplayDelay(int ms) { m_delay = ms; }
    QTimer* displayTimer() { return &m_singleShot; }
    QFrame* cover() const { return m_cover; }

signals:
    // Any thread; queued to the overlay's own slots.
    void showWaitingDialog();
    void hideWaitingDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onShowWaitingDialog();
    void onHideWaitingDialog();
    void onSingleShotTimer();

private:
    // The cover over the main window and the overlay in its middle.
    void centre();

    QLabel* m_lblText;
    QLabel* m_lblLoadingImage;
    QMovie* m_movie;
    QPointer<QFrame> m_cover;
    QMutex m_mutex;
    QString m_pendingText;
    bool m_showRequested = false;
    QTimer m_singleShot;
    int m_delay = DISPLAY_DELAY_MS;
    std::function<void()> m_waitingMenu;
    std::function<void()> m_currentMenu;
};

// A worker's wait: while it lives the controller is waiting and the overlay is asked to show the
// text. Built and destroyed on the same worker thread (its stack). Of overlapping waits, the last
// to end hides the overlay and lets the tray's current menu return. Without an overlay it only
// counts.
class WaitingDialogPrivate {
public:
    explicit WaitingDialogPrivate(const QString& text);
    virtual ~WaitingDialogPrivate();
    WaitingDialogPrivate(const WaitingDialogPrivate&) = delete;
    WaitingDialogPrivate& operator=(const WaitingDialogPrivate&) = delete;
};

// For workers that report their waits as a busy text (empty when done) rather than as a scope:
// the calling thread's one wait. A text opens it, or replaces it without a gap in which the
// overlay would hide; an empty text ends it. A thread that ends with its wait open ends it then.
void setThreadWaitingText(const QString& text);
