// The chat panel's widget: the conversation, the input box, the recipient chooser and the
// organizer's group-chat button. Lines go out as module message 61, one per recipient; the
// group-chat permission as 62 (allowed) and 63 (not allowed); a viewer asks the presenter for it
// with 64 when its widget is created. GUI thread only.
#pragma once

#include "ui/mainwindow/IPanelWidget.h"

#include <QColor>
#include <QString>

class ChatPanel;
class ChatSettingsButton;
class PanelTitle;
class ParticipantInfo;
class QCustomComboBox;
class QCustomTextEdit;
class QLabel;
class QListWidgetItem;
class QPushButton;

class ChatWidget : public IPanelWidget {
    Q_OBJECT
public:
    static constexpr int MAX_INPUT_LENGTH = 2000;

    ChatWidget(ChatPanel* panel, QWidget* parent);

    // Adds one line; colour, sender and text are escaped, line breaks of the text kept.
    void appendMessage(const QString& colour, const QString& sender, const QString& text);
    // A received permission: without group chat the chooser stays on the presenter.
    void applyGroupChatAllowed(bool allowed);
    void setGroupChatActionEnabled(bool enabled);
    void renameParticipant(int participantId, const QString& name);
    void setOwnColor(const QColor& colour);
    void clearAll();
    void refillRecipients();
    void addRecipient(ParticipantInfo* entry);
    void removeRecipient(ParticipantInfo* entry);
    void showPlaceholder();
    void hidePlaceholder();
    void showPlaceholderIfEmpty();
    void retranslate();

    bool isUnread() const { return m_unread; }
    void clearUnread() { m_unread = false; }
    bool isPlaceholderShown() const { return m_placeholder; }
    const QString& ownColorName() const { return m_ownColorName; }
    bool isGroupChatAllowed() const { return m_groupChatAllowed; }

    static QString escapeHtml(const QString& text);
    // "#rrggbb" of the colour lightened by 100 - (R + G + B) / 3.
    static QString ownColorNameOf(const QColor& colour);
    // The text of module message 61: own colour, tag length, tag, message.
    static QString lineText(const QString& colourName, const QString& tag, const QString& message);

public slots:
    void sendGroupChatAllowed(bool isAllowed);
    void onBtnSend();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onChatTextChanged();
    void onBtnClose();
    void onComboSelectParticipantItemClicked(QListWidgetItem* item);

private:
    void sendLine(int receiverId, const QString& text);
    void sendToRecipients(int subType);
    void selectPresenter();
    bool isOrganizer() const;

    ChatPanel* m_panel;
    QString m_ownColorName;
    bool m_placeholder = false;
    bool m_unread = false;
    bool m_groupChatAllowed = true;
    PanelTitle* m_frTitle;
    QCustomTextEdit* m_textEditChatReceived;
    QCustomTextEdit* m_textEditChatSend;
    QLabel* m_lblChatTo;
    QCustomComboBox* m_comboBoxSelectParticipant;
    QPushButton* m_btnSend;
    ChatSettingsButton* m_btnChatSettings;
};
