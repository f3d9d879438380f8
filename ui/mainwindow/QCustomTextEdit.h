// A text edit with the program's own translated context menu (Cut, Copy, Paste, Select All).
// GUI thread.
#pragma once

#include <QTextEdit>

class QAction;
class QMenu;

class QCustomTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit QCustomTextEdit(QWidget* parent = nullptr);

    // Sets the four menu texts again; forms that retranslate themselves call it too.
    void retranslate();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onActionCopy();
    void onActionPaste();
    void onActionCut();
    void onActionSelectAll();

private:
    QMenu* m_menu;
    QAction* m_actionCut;
    QAction* m_actionCopy;
    QAction* m_actionPaste;
    QAction* m_actionSelectAll;
};
