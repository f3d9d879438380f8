// A line edit with the program's own translated context menu (Cut, Copy, Paste). GUI thread.
#pragma once

#include <QLineEdit>

class QAction;
class QMenu;

class QCustomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QCustomLineEdit(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onActionCopy();
    void onActionPaste();
    void onActionCut();

private:
    void retranslate();

    QMenu* m_menu;
    QAction* m_actionCut;
    QAction* m_actionCopy;
    QAction* m_actionPaste;
};
