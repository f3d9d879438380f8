/*
 * Gives a text edit one menu that is built once and reused, with its enabled actions worked out at
 * each opening. The slots hand the work to the base's own editing calls. The texts are set at
 * construction, on a language change and whenever a form calls retranslate.
 */
#include "ui/mainwindow/QCustomTextEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>

QCustomTextEdit::QCustomTextEdit(QWidget* parent)
    : QTextEdit(parent),
      m_menu(new QMenu(this)),
      m_actionCut(m_menu->addAction(QString())),
      m_actionCopy(m_menu->addAction(QString())),
      m_actionPaste(m_menu->addAction(QString()))
{
    // Select All goes below the separator, so it is added here and not in the initialiser list. It
    // must exist before retranslate runs, which sets a text on all four actions.
    m_menu->addSeparator();
    m_actionSelectAll = m_menu->addAction(QString());
    connect(m_actionCopy, &QAction::triggered, this, &QCustomTextEdit::onActionCopy);
    connect(m_actionPaste, &QAction::triggered, this, &QCustomTextEdit::onActionPaste);
    connect(m_actionCut, &QAction::triggered, this, &QCustomTextEdit::onActionCut);
    connect(m_actionSelectAll, &QAction::triggered, this, &QCustomTextEdit::onActionSelectAll);
    retranslate();
}

void QCustomTextEdit::retranslate()
{
    m_actionCut->setText(QObject::tr("Cut") + QLatin1Char('\t') + QObject::tr("Ctrl+X"));
    m_actionCopy->setText(QObject::tr("Copy") + QLatin1Char('\t') + QObject::tr("Ctrl+C"));
    m_actionPaste->setText(QObject::tr("Paste") + QLatin1Char('\t') + QObject::tr("Ctrl+V"));
    m_actionSelectAll->setText(QObject::tr("Select All") + QLatin1Char('\t') + QObject::tr("Ctrl+A"));
}

void QCustomTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    const bool empty = document()->isEmpty();
    const bool readOnly = isReadOnly();
    m_actionCut->setEnabled(!empty && !readOnly);
    m_actionCopy->setEnabled(!empty);
    m_actionSelectAll->setEnabled(!empty);
    // Only text on the clipboard enables Paste; a picture alone leaves it grey.
    m_actionPaste->setEnabled(!readOnly && !QApplication::clipboard()->text().isEmpty());
    m_menu->exec(event->globalPos());
}

void QCustomTextEdit::onActionCopy()
{
    // The menu offers Copy as soon as there is any text, but without a selection this call does
    // nothing and the clipboard keeps its content.
    copy();
}

void QCustomTextEdit::onActionPaste()
{
    paste();
}

void QCustomTextEdit::onActionCut()
{
    if (isReadOnly())
        return;
    // Only the selection goes: the rest of what the user typed stays.
    cut();
}

void QCustomTextEdit::onActionSelectAll()
{
    selectAll();
}

void QCustomTextEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QTextEdit::changeEvent(event);
}
