/*
 * Shows a one-item menu on click and passes a change of its check mark to
 * ChatWidget::sendGroupChatAllowed. The menu and action exist only after init, so the methods test
 * for them. State set from code goes through setGroupChatChecked, which keeps it from being sent
 * out again.
 */
#include "ui/panels/ChatSettingsButton.h"

#include "ui/panels/ChatWidget.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSignalBlocker>

ChatSettingsButton::ChatSettingsButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &ChatSettingsButton::onClicked);
}

void ChatSettingsButton::init(ChatWidget* widget, bool checked, bool enabled)
{
    m_widget = widget;
    // Built once: a repeated init only replaces the widget and the states, so one toggle is not
    // connected, and broadcast, twice.
    if (!m_groupChat) {
        m_menu = new QMenu(this);
        m_menu->setWindowOpacity(0.99);
        m_groupChat = new QAction(this);
        m_groupChat->setCheckable(true);
        m_menu->addAction(m_groupChat);
        connect(m_groupChat, &QAction::toggled, this, &ChatSettingsButton::onToggledGroupChat);
    }
    // These calls must follow the creation above, as they do nothing without the action.
    setGroupChatChecked(checked);
    setGroupChatEnabled(enabled);
    retranslate();
}

void ChatSettingsButton::setGroupChatChecked(bool checked)
{
    if (!m_groupChat)
        return;
    // Applying a received permission must not broadcast it again.
    const QSignalBlocker blocker(m_groupChat);
    m_groupChat->setChecked(checked);
}

void ChatSettingsButton::setGroupChatEnabled(bool enabled)
{
    if (m_groupChat)
        m_groupChat->setEnabled(enabled);
}

void ChatSettingsButton::retranslate()
{
    if (m_groupChat)
        m_groupChat->setText(tr("Group Chat"));
}

void ChatSettingsButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QPushButton::changeEvent(event);
}

void ChatSettingsButton::onClicked()
{
    // popup returns at once, unlike exec, so the choice arrives later through onToggledGroupChat.
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void ChatSettingsButton::onToggledGroupChat(bool checked)
{
    if (m_widget)
        m_widget->sendGroupChatAllowed(checked);
}
