// The organizer's chat settings button: pops up a menu with the one checkable "Group Chat"
// action, whose toggling broadcasts the new permission through the chat widget. GUI thread only.
#pragma once

#include <QPushButton>

class ChatWidget;
class QAction;
class QMenu;

class ChatSettingsButton : public QPushButton {
    Q_OBJECT
public:
    explicit ChatSettingsButton(QWidget* parent = nullptr);

    void init(ChatWidget* widget, bool checked, bool enabled);
    // Both do nothing before init.
    void setGroupChatChecked(bool checked);
    void setGroupChatEnabled(bool enabled);
    void retranslate();
    QAction* groupChatAction() const { return m_groupChat; }
    QMenu* menu() const { return m_menu; }

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onClicked();
    void onToggledGroupChat(bool checked);

private:
    ChatWidget* m_widget = nullptr;
    QAction* m_groupChat = nullptr;
    QMenu* m_menu = nullptr;
};
