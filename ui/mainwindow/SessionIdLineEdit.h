// The entry of a nine-digit session ID, shown as 123-456-789 while it is typed: only digits reach
// the text, with its own Copy (the whole ID) and Paste (the digits of the clipboard). GUI thread.
// Once the ninth digit is typed the edit emits textEdited with the full ID.
#pragma once

#include "ui/mainwindow/QCustomLineEdit.h"

class QAction;
class QMenu;

// The input check's message: information icon, the product name as title, centred, modal.
void showInputMessage(QWidget* parent, const QString& text);

class SessionIdLineEdit : public QCustomLineEdit {
    Q_OBJECT
public:
    explicit SessionIdLineEdit(QWidget* parent = nullptr);

    // Digits only, a dash after the third and the sixth digit, at most nine digits.
    static QString format(const QString& text);

    // Called by the join form before it joins: ok is true for nine digits; otherwise a modal
    // message over parent asks for the ID.
    static void validate(QLineEdit* edit, QWidget* parent, bool& ok);

public slots:
    void onActionCopy();
    void onActionPaste();
    void onTextEdited(QString text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    // All nine digits are there; without a selection neither typing nor pasting adds to them.
    bool isComplete() const;
    // Sets the formatted text with the cursor at position, kept within the text.
    void setFormatted(const QString& text, int position);

    QMenu* m_menu;
    QAction* m_actionCopy;
    QAction* m_actionPaste;
};
