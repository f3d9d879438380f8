// The chat drawer (panel 12): offered in a session whose settings allow chat to users and to the
// presenter. It creates its ChatWidget on first need and hands it the panel list's broadcasts,
// reporting height changes to the main window while open. GUI thread only.
#pragma once

#include "ui/mainwindow/Panel.h"

#include "ui/panels/ChatWidget.h"

#include <QPointer>

class ChatWidget;

class ChatPanel : public Panel {
    Q_OBJECT
public:
    ChatPanel();
    ~ChatPanel() override;

    PanelId panelId() const override { return CHAT_PANEL; }
    QString title() const override;
    QString panelName() const override { return QStringLiteral("chat"); }
    bool isAllowed() const override;
    bool isEnabled() const override { return isAllowed(); }
    IPanelWidget* widget() const override;
    IPanelWidget* createWidget(QWidget* parent) override;
    void onStateChanged() override;
    void onParticipantAdded(ParticipantInfo* entry) override;
    void onParticipantRemoved(ParticipantInfo* entry) override;
    void activeIcon(QPixmap& pixmap) override;
    void icon(QPixmap& pixmap) override;

    // The main window on every activation change: creates the widget when the panel may open,
    // so that lines arriving before the panel was ever opened are kept, and clears its unread flag.
    void clearUnreadFlag();

    ChatWidget* chatWidget() const { return m_widget; }

private:
    // The widget's parent may go first (a test's window, say).
    QPointer<ChatWidget> m_widget;
};
