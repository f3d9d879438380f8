/*
 * Gives a line edit one menu that is built once and reused. contextMenuEvent sets which actions
 * are enabled each time before it opens the menu, and the chosen action runs its slot. The slots
 * for Copy and Cut test the echo mode again themselves, so they do not depend on the menu's state.
 */
#include "ui/mainwindow/QCustomLineEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>

// Members are initialised in the order the class declares them, so m_menu has to stay declared
// ahead of the actions made from it.
QCustomLineEdit::QCustomLineEdit(QWidget* parent)
    : QLineEdit(parent),
      m_menu(new QMenu(this)),
      m_actionCut(m_menu->addAction(QString())),
      m_actionCopy(m_menu->addAction(QString())),
      m_actionPaste(m_menu->addAction(QString()))
{
    connect(m_actionCopy, &QAction::triggered, this, &QCustomLineEdit::onActionCopy);
    connect(m_actionPaste, &QAction::triggered, this, &QCustomLineEdit::onActionPaste);
    connect(m_actionCut, &QAction::triggered, this, &QCustomLineEdit::onActionCut);
    retranslate();
}

void QCustomLineEdit::retranslate()
{
    // QMenu shows what follows the tab in its shortcut column. It is only text; the key itself is
    // handled by the line edit.
    m_actionCut->setText(QObject::tr("Cut") + QLatin1Char('\t') + QObject::tr("Ctrl+X"));
    m_actionCopy->setText(QObject::tr("Copy") + QLatin1Char('\t') + QObject::tr("Ctrl+C"));
    m_actionPaste->setText(QObject::tr("Paste") + QLatin1Char('\t') + QObject::tr("Ctrl+V"));
}

void QCustomLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    const bool empty = text().isEmpty();
    const bool readOnly = isReadOnly();
    // A password edit never hands its text out, as the edit's own menu does not either.
    const bool hidden = echoMode() != QLineEdit::Normal;
    m_actionCut->setEnabled(!empty && !readOnly && !hidden);
    m_actionCopy->setEnabled(!empty && !hidden);
    m_actionPaste->setEnabled(!readOnly && !QApplication::clipboard()->text().isEmpty());
    m_menu->exec(event->globalPos());
}

void QCustomLineEdit::onActionCopy()
{
    // Without the test for a selection, an empty string would replace what the clipboard holds.
    if (echoMode() == QLineEdit::Normal && hasSelectedText())
        QApplication::clipboard()->setText(selectedText());
}

void QCustomLineEdit::onActionPaste()
{
    paste();
}

void QCustomLineEdit::onActionCut()
{
    if (echoMode() != QLineEdit::Normal || isReadOnly())
        return;
    // Only the selection goes: the rest of what the user typed stays.
    cut();
}

void QCustomLineEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QLineEdit::changeEvent(event);
}
