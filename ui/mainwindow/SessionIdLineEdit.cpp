/*
 * Keeps the edit's text in dashed form by rebuilding it on each change. Typing, deleting and
 * pasting take a copy of the text and a cursor position, alter both, and hand them to
 * setFormatted, which lets format drop the old dashes and place new ones. Of the key presses the
 * base class gets just the movement keys. As setText sends no textEdited, keyPressEvent emits it
 * itself for a full ID, and onTextEdited passes that on as textChanged.
 */
#include "ui/mainwindow/SessionIdLineEdit.h"

#include "controller/Dlv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>

namespace {

// The text positions of the two dashes.
bool isDash(int position)
{
    return position == 3 || position == 7;
}

} // namespace

void showInputMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, QCoreApplication::translate("QObject", "Orvane"), text,
                    QMessageBox::Ok, parent, Qt::Window | Qt::WindowTitleHint);
    box.setWindowOpacity(0.99);
    Dlv::centerWidget(&box, true, true);
    box.exec();
}

SessionIdLineEdit::SessionIdLineEdit(QWidget* parent)
    : QCustomLineEdit(parent),
      m_menu(new QMenu(this)),
      m_actionCopy(m_menu->addAction(QString())),
      m_actionPaste(m_menu->addAction(QString()))
{
    // Nine digits and two dashes; isComplete measures against this length.
    setMaxLength(11);
    connect(m_actionCopy, &QAction::triggered, this, &SessionIdLineEdit::onActionCopy);
    connect(m_actionPaste, &QAction::triggered, this, &SessionIdLineEdit::onActionPaste);
    connect(this, &QLineEdit::textEdited, this, &SessionIdLineEdit::onTextEdited);
    retranslate();
}

// A dash comes along with the third and the sixth digit, not with the one after: 12 stays 12, 123
// gives 123-, 12345 gives 123-45, 123456 gives 123-456-. A tenth digit is cut off, and formatting
// a formatted text changes nothing.
QString SessionIdLineEdit::format(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    const int n = digits.size();
    if (n < 3)
        return digits;
    QString result = digits.left(3) + QLatin1Char('-');
    if (n > 5) {
        result += digits.mid(3, 3) + QLatin1Char('-');
        result += digits.mid(6, 3);
    } else {
        result += digits.mid(3);
    }
    return result;
}

// Counts the characters left without dashes; that they are digits is up to the edit passed in. The
// message blocks until it is closed.
void SessionIdLineEdit::validate(QLineEdit* edit, QWidget* parent, bool& ok)
{
    ok = false;
    const QString digits = edit->text().remove(QLatin1Char('-'));
    if (digits.isEmpty())
        showInputMessage(parent, QCoreApplication::translate("SessionIdLineEdit", "Please enter a session ID."));
    else if (digits.size() < 9)
        showInputMessage(parent, QCoreApplication::translate("SessionIdLineEdit", "Please enter a 9-digit session ID."));
    else
        ok = true;
}

// setText moves the cursor to the end, so the position is applied after it and against the new
// length; callers may pass one too large, such as 11 for the end.
void SessionIdLineEdit::setFormatted(const QString& text, int position)
{
    setText(format(text));
    setCursorPosition(std::max(0, std::min(position, int(this->text().size()))));
}

void SessionIdLineEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    if (!command && key >= Qt::Key_0 && key <= Qt::Key_9) {
        // A complete ID takes no more digits: one more would push a typed digit off silently.
        if (!hasSelectedText() && isComplete()) {
            event->accept();
            return;
        }
        QString current = text();
        int c = cursorPosition();
        // The selection goes without a textEdited of its own: only a complete ID is reported.
        if (hasSelectedText()) {
            c = selectionStart();
            current.remove(c, selectedText().size());
        }
        // A digit typed just before a dash goes after it.
        if (isDash(c))
            ++c;
        const QChar digit = QLatin1Char(char('0' + (key - Qt::Key_0)));
        // At the end, 3 typed after 12 gives 123- with the cursor behind the dash. Further left, 9
        // typed after the 1 of 123-456- gives 192-345-6 with the cursor after the 9.
        if (c >= current.size()) {
            setFormatted(current + digit, 11);
        } else {
            current.insert(c, digit);
            setFormatted(current, c + 1);
        }
        if (cursorPosition() > 10)
            emit textEdited(text());
        event->accept();
    } else if (key == Qt::Key_Backspace) {
        QString current = text();
        int c = cursorPosition();
        if (hasSelectedText()) {
            c = selectionStart();
            current.remove(c, selectedText().size());
            if (isDash(c))
                --c;
        } else if (c > 0) {
            // A dash goes together with the digit before it, as format would put a lone dash back:
            // Backspace at 4 in 123-456- removes the 3 as well and leaves 124-56 with the cursor
            // at 2.
            if (current.at(c - 1) == QLatin1Char('-'))
                current.remove(--c, 1);
            if (c > 0)
                current.remove(--c, 1);
            if (isDash(c))
                --c;
        }
        setFormatted(current, c);
        event->accept();
    } else if (key == Qt::Key_Delete) {
        QString current = text();
        int c = cursorPosition();
        if (hasSelectedText()) {
            c = selectionStart();
            current.remove(c, selectedText().size());
        } else if (c < current.size()) {
            // Here the digit behind the dash goes too: Delete at 3 in 123-456-789 takes the 4 and
            // leaves 123-567-89.
            if (current.at(c) == QLatin1Char('-'))
                current.remove(c, 1);
            if (c < current.size())
                current.remove(c, 1);
        }
        const QString shown = format(current);
        // A dash that ends the text is no place to stay in front of.
        if (c == shown.size() - 1 && shown.at(c) == QLatin1Char('-'))
            c = shown.size();
        setFormatted(current, c);
        event->accept();
    } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Home || key == Qt::Key_End ||
               key == Qt::Key_Left || key == Qt::Key_Right) {
        QCustomLineEdit::keyPressEvent(event);
    } else {
        event->ignore();
    }
    // Ctrl+C and Ctrl+V end in the ignoring branch above and are carried out only here.
    if (event->matches(QKeySequence::Paste))
        onActionPaste();
    else if (event->matches(QKeySequence::Copy) && hasSelectedText())
        QApplication::clipboard()->setText(selectedText());
}

void SessionIdLineEdit::onActionCopy()
{
    QApplication::clipboard()->setText(text());
}

bool SessionIdLineEdit::isComplete() const
{
    return format(text()).size() == maxLength();
}

void SessionIdLineEdit::onActionPaste()
{
    if (!hasSelectedText() && isComplete())
        return;
    QString current = text();
    int c = cursorPosition();
    if (hasSelectedText()) {
        c = selectionStart();
        current.remove(c, selectedText().size());
    }
    // Formatted before it goes in, so that the cursor moves by the digits and dashes inserted and
    // not by other characters on the clipboard. Digits pushed past the ninth fall off: 789123
    // pasted before 123-456- gives 789-123-123.
    const QString pasted = format(QApplication::clipboard()->text());
    current.insert(c, pasted);
    setFormatted(current, c + int(pasted.size()));
}

void SessionIdLineEdit::onTextEdited(QString text)
{
    emit textChanged(format(text));
}

void SessionIdLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Both stay enabled whatever the text is; onActionPaste itself refuses a complete ID without a
    // selection.
    m_actionCopy->setEnabled(true);
    m_actionPaste->setEnabled(true);
    m_menu->exec(event->globalPos());
}

void SessionIdLineEdit::retranslate()
{
    m_actionCopy->setText(tr("Copy"));
    m_actionPaste->setText(tr("Paste"));
}

void SessionIdLineEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QCustomLineEdit::changeEvent(event);
}
