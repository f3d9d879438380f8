/*
 * Decides when the whiteboard is offered and hands out the toolbar of one WhiteboardWidget built
 * for the local role. createWidget records the role it builds for; isAllowed compares that record
 * with the current role and, on a mismatch, queues close, which updates the record and swaps the
 * widget. A pointer from widget() therefore goes stale after a rebuild.
 */
#include "whiteboard/WhiteboardPanel.h"

#include "controller/Application.h"
#include "controller/Dlv.h"
#include "whiteboard/HighlightToolbar.h"
#include "whiteboard/WhiteboardWidget.h"

#include <QCoreApplication>
#include <QPixmap>

WhiteboardPanel::WhiteboardPanel()
{
    setupToolButton();
}

WhiteboardPanel::~WhiteboardPanel()
{
    // The QPointer is null if the parent already destroyed the widget, and deleting null does
    // nothing.
    delete m_widget;
}

QString WhiteboardPanel::title() const
{
    return QCoreApplication::translate("QObject", "Whiteboard");
}

bool WhiteboardPanel::isAllowed() const
{
    Dlv* controller = Dlv::instance();
    Application* application = Application::instance();
    if (!controller || !application || application->sessionMode() == NO_SESSION)
        return false;
    const SessionSettings& settings = controller->sessionSettings();
    if (!settings.presenterFeatures().whiteboard() || !settings.userFeatures().whiteboard())
        return false;
    const bool presenter = controller->isPresenterRole();
    if (!presenter && !m_drawingAllowed)
        return false;
    // Callers may ask repeatedly before the event loop runs; the flag keeps that to one queued
    // close. With self as context object, Qt drops the call if the panel is destroyed first.
    if (presenter != m_builtForPresenter && !m_rebuildQueued) {
        m_rebuildQueued = true;
        WhiteboardPanel* self = const_cast<WhiteboardPanel*>(this);
        QMetaObject::invokeMethod(self, [self] {
            self->m_rebuildQueued = false;
            self->close();
        }, Qt::QueuedConnection);
    }
    return presenter || m_drawingAllowed;
}

IPanelWidget* WhiteboardPanel::widget() const
{
    return m_widget ? m_widget->toolbar() : nullptr;
}

IPanelWidget* WhiteboardPanel::createWidget(QWidget* parent)
{
    if (m_widget)
        return widget();
    Dlv* controller = Dlv::instance();
    if (!controller)
        return nullptr;
    m_parent = parent;
    m_builtForPresenter = controller->isPresenterRole();
    m_widget = new WhiteboardWidget(m_builtForPresenter, this, parent);
    return widget();
}

void WhiteboardPanel::close()
{
    // Runs before the role check, so the base class closes while the old widget still follows the
    // button.
    Panel::close();
    Dlv* controller = Dlv::instance();
    if (!controller || controller->isPresenterRole() == m_builtForPresenter)
        return;
    // Recorded even without a widget, otherwise isAllowed would go on queueing closes.
    m_builtForPresenter = controller->isPresenterRole();
    if (m_widget)
        rebuildWidget();
}

void WhiteboardPanel::rebuildWidget()
{
    // The old widget may be the sender of this close (its toolbar's close button).
    m_widget->retire();
    m_widget = new WhiteboardWidget(m_builtForPresenter, this, m_parent);
    // The erasing waits until the button is next checked.
    m_widget->setResetFlag(true);
}

void WhiteboardPanel::onParticipantAdded(ParticipantInfo* participant)
{
    if (m_widget)
        m_widget->addParticipant(participant);
}

void WhiteboardPanel::onParticipantRemoved(ParticipantInfo* participant)
{
    if (m_widget)
        m_widget->removeParticipant(participant);
}

void WhiteboardPanel::activeIcon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/whiteboard_active.png");
}

void WhiteboardPanel::icon(QPixmap& pixmap)
{
    pixmap = QPixmap(":/images/panels/whiteboard.png");
}

QColor WhiteboardPanel::ownColor()
{
    // Without a controller the last colour read is returned, which is invalid if none was read
    // before.
    if (Dlv* controller = Dlv::instance())
        m_ownColor = controller->colorManager().color(controller->ownParticipantId());
    return m_ownColor;
}
