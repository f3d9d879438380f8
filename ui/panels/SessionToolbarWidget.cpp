/*
 * Shows a row of icon buttons over a picture and turns each click into a numeric id for one
 * listener. The id stored as the action's data is the only link between a caller and a button:
 * adding stores it, updating and removing search for it, and a trigger hands it back. Until
 * setListener has been called, clicks have no effect. The zoom state takes a separate path, past
 * the listener and straight to the panel.
 */
#include "ui/panels/SessionToolbarWidget.h"

#include "ui/mainwindow/FormChild.h"
#include "ui/panels/SessionToolbarPanel.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPixmap>

SessionToolbarWidget::SessionToolbarWidget(QWidget* parent, SessionToolbarPanel* panel)
    : IPanelWidget(parent), m_toolBar(this), m_panel(panel)
{
    setObjectName("SessionToolbarWidget");
    setFixedSize(250, 28);
    setExpandedHeight(28);
    setTitleHeight(0);
    m_lblBackground = formChild<QLabel>(this, "m_lblBackground", QRect(0, 0, 250, 28));
    m_lblBackground->setScaledContents(true);
    m_lblBackground->setPixmap(QPixmap(":/images/session_toolbar/background.png"));
    // Later children stack above earlier ones, and the tool bar, a member, was created first;
    // without this the picture would cover the buttons.
    m_lblBackground->lower();
    m_toolBar.setIconSize(QSize(22, 22));
    m_toolBar.resize(size());
    connect(&m_toolBar, &QToolBar::actionTriggered, this, &SessionToolbarWidget::onActionClicked);
}

QAction* SessionToolbarWidget::makeAction(const QPixmap& pixmap, int id, const QString& tooltip)
{
    auto* action = new QAction(QIcon(pixmap), QString(), this);
    action->setToolTip(tooltip);
    action->setData(id);
    return action;
}

void SessionToolbarWidget::addAction(const QPixmap& pixmap, int id, const QString& tooltip)
{
    m_toolBar.addAction(makeAction(pixmap, id, tooltip));
}

void SessionToolbarWidget::insertAction(const QPixmap& pixmap, int id, const QString& tooltip, int beforeId)
{
    QAction* before = findAction(beforeId);
    QAction* action = makeAction(pixmap, id, tooltip);
    if (before)
        m_toolBar.insertAction(before, action);
    else
        m_toolBar.addAction(action);
}

void SessionToolbarWidget::updateAction(const QPixmap& pixmap, int id, const QString& tooltip)
{
    if (QAction* action = findAction(id)) {
        action->setIcon(QIcon(pixmap));
        action->setToolTip(tooltip);
    }
}

void SessionToolbarWidget::removeAction(int id)
{
    if (QAction* action = findAction(id))
        m_toolBar.removeAction(action);
}

QAction* SessionToolbarWidget::findAction(int id) const
{
    // The first match wins, so a second action with the same id is out of reach. An action without
    // data reads as id 0, which is also PAUSE.
    for (QAction* action : m_toolBar.actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

void SessionToolbarWidget::removeAllActions()
{
    // actions() returns its list by value, so removing from the bar does not disturb the loop.
    for (QAction* action : m_toolBar.actions())
        m_toolBar.removeAction(action);
}

void SessionToolbarWidget::onActionClicked(QAction* action)
{
    if (m_listener && action)
        m_listener->onToolbarAction(action->data().toInt());
}

void SessionToolbarWidget::onZoomChanged(bool stretched)
{
    if (m_panel)
        m_panel->setStretchMode(stretched);
}

void SessionToolbarWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(QString());
        m_lblBackground->setText(QString());
    }
    IPanelWidget::changeEvent(event);
}
