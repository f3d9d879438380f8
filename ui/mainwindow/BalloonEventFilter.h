// The list of help balloons that show right now, kept from their own show and hide events, so
// that the main window can hide them all or move them along with itself. One object, owned by the
// controller, which creates it without a parent and announces it with setInstance; every balloon
// built while it is announced installs it as its event filter. GUI thread only.
//
// A balloon is a tooltip window, which the window manager keeps above every other window: while a
// modal dialog shows, the balloons step aside (hidden, and offered again once no modal dialog
// remains) instead of covering it.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

class BalloonEventFilter : public QObject {
    Q_OBJECT
public:
    BalloonEventFilter();
    // Clears the announcement when it still names this object.
    ~BalloonEventFilter() override;

    // The controller's filter, or none; callers do nothing without one.
    static BalloonEventFilter* instance();
    static void setInstance(BalloonEventFilter* filter);

    // A show event appends the object, a hide event removes every occurrence; never consumes.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Hides the listed balloons, first first, until the list is empty.
    void hideAll();

    // Insertion order; a balloon may stand more than once.
    const QList<QWidget*>& balloons() const { return m_balloons; }

    // True while a modal dialog shows: the balloon is then kept back and offered when the last
    // modal dialog has gone.
    bool holdBackWhileModal(QWidget* balloon);

private:
    // Watches every window of the program for modal dialogs coming and going.
    class ModalWatcher : public QObject {
    public:
        explicit ModalWatcher(BalloonEventFilter& owner) : m_owner(owner) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        BalloonEventFilter& m_owner;
    };

    void onModalShown();
    void onModalHidden(QWidget* dialog);

    QList<QWidget*> m_balloons;
    QList<QPointer<QWidget>> m_heldBack;
    ModalWatcher m_modalWatcher;
};
