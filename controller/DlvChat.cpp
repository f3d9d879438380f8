// The controller's side of the chat: received lines and group-chat permissions go to the chat
// widget. GUI thread only.
#include "controller/Dlv.h"

#include "controller/ModulePayloads.h"
#include "ui/mainwindow/Panel.h"
#include "ui/panels/ChatPanel.h"
#include "ui/panels/ChatWidget.h"

namespace {

ChatWidget* chatWidget(Panel* panel)
{
    auto* chat = qobject_cast<ChatPanel*>(panel);
    return chat && chat->canOpen() ? chat->chatWidget() : nullptr;
}

ChatWidget* existingChatWidget(Panel* panel)
{
    auto* chat = qobject_cast<ChatPanel*>(panel);
    return chat ? chat->chatWidget() : nullptr;
}

} // namespace

void Dlv::applyGroupChatPermission(bool allowed)
{
    if (ChatWidget* widget = chatWidget(panel(CHAT_PANEL)))
        widget->applyGroupChatAllowed(allowed);
}

void Dlv::showChatLine(const QString& text)
{
    ChatWidget* widget = chatWidget(panel(CHAT_PANEL));
    if (!widget)
        return;
    QString colour, tag, message;
    if (!ModulePayloads::readChatLine(text, colour, tag, message)) {
        // A line we cannot split is still shown, whole and as plain text.
        widget->appendMessage(QString(), QString(), text);
        return;
    }
    widget->appendMessage(colour, tag, message);
}

void Dlv::renameInChat(int participantId, const QString& name)
{
    if (ChatWidget* widget = chatWidget(panel(CHAT_PANEL)))
        widget->renameParticipant(participantId, name);
}

void Dlv::setChatOwnColor(int participantId, const QColor& colour)
{
    if (participantId != m_sessionCommunicator.partyId.load())
        return;
    if (ChatWidget* widget = existingChatWidget(panel(CHAT_PANEL)))
        widget->setOwnColor(colour);
}

void Dlv::clearChat()
{
    if (ChatWidget* widget = existingChatWidget(panel(CHAT_PANEL)))
        widget->clearAll();
}

void Dlv::applyChatPermissions(bool allowed, bool actionEnabled)
{
    // Also while the panel cannot open, so that the widget is in step when it can again.
    if (ChatWidget* widget = existingChatWidget(panel(CHAT_PANEL))) {
        widget->applyGroupChatAllowed(allowed);
        widget->setGroupChatActionEnabled(actionEnabled);
    }
}

void Dlv::allowGroupChat()
{
    m_groupChatAllowed = true;
    if (ChatWidget* widget = chatWidget(panel(CHAT_PANEL)))
        widget->sendGroupChatAllowed(true);
}
