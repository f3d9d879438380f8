/*
 * Keeps balloons out of the way of modal windows. The filter lists the watched widgets that are
 * showing, while a second filter on the application notices modal windows; when one shows, the
 * listed balloons are remembered and hidden, and when the last one hides, they are shown again.
 */
#include "ui/mainwindow/BalloonEventFilter.h"

#include "ui/mainwindow/BalloonTooltip.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

namespace {

BalloonEventFilter* s_instance = nullptr;

bool isModalWindow(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->isWindow() && widget->isModal();
}

// A modal window that shows, other than the one given.
bool otherModalShows(const QWidget* except)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != except && window->isVisible() && window->isModal())
            return true;
    return false;
}

}  // namespace

BalloonEventFilter::BalloonEventFilter() : QObject(nullptr), m_modalWatcher(*this)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(&m_modalWatcher);
}

BalloonEventFilter::~BalloonEventFilter()
{
    // Another filter may have been registered meanwhile, and its registration must survive.
    if (s_instance == this)
        s_instance = nullptr;
}

BalloonEventFilter* BalloonEventFilter::instance()
{
    return s_instance;
}

void BalloonEventFilter::setInstance(BalloonEventFilter* filter)
{
    s_instance = filter;
}

bool BalloonEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        if (event->type() == QEvent::Show)
            m_balloons.append(widget);
        else if (event->type() == QEvent::Hide)
            m_balloons.removeAll(widget);
    }
    return false;
}

void BalloonEventFilter::hideAll()
{
    // Each entry leaves the list before its widget is hidden, so the Hide event coming back
    // through eventFilter cannot disturb the loop.
    while (!m_balloons.isEmpty())
        m_balloons.takeFirst()->hide();
}

bool BalloonEventFilter::holdBackWhileModal(QWidget* balloon)
{
    if (!otherModalShows(nullptr))
        return false;
    if (!m_heldBack.contains(balloon))
        m_heldBack.append(balloon);
    return true;
}

bool BalloonEventFilter::ModalWatcher::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Sees the events of the whole application, hence the narrow test. It also proves the object
    // is a widget, which the static_cast below relies on.
    if ((type == QEvent::Show || type == QEvent::Hide) && isModalWindow(watched)) {
        if (type == QEvent::Show)
            m_owner.onModalShown();
        else
            m_owner.onModalHidden(static_cast<QWidget*>(watched));
    }
    return false;
}

void BalloonEventFilter::onModalShown()
{
    // Must run before hideAll, which empties m_balloons.
    for (QWidget* balloon : std::as_const(m_balloons))
        if (!m_heldBack.contains(balloon))
            m_heldBack.append(balloon);
    hideAll();
}

void BalloonEventFilter::onModalHidden(QWidget* dialog)
{
    // The closing dialog is left out, whether or not it still counts as visible. With two dialogs
    // open, closing one restores nothing; the balloons wait for the other.
    if (otherModalShows(dialog))
        return;
    // Emptied before the loop, so a balloon held back again while being shown goes into a new
    // list, not the one being walked. Balloons deleted meanwhile have become null and fail the
    // cast.
    const QList<QPointer<QWidget>> heldBack = std::exchange(m_heldBack, {});
    for (const QPointer<QWidget>& balloon : heldBack) {
        // Only beside an owner that still shows: a panel closed meanwhile took its balloon along.
        auto* tooltip = qobject_cast<BalloonTooltip*>(balloon.data());
        if (tooltip && tooltip->parentWidget() && tooltip->parentWidget()->isVisible())
            tooltip->showBalloon();
    }
}
