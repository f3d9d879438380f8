/*
 * Checks that a display name was entered: validate reports an empty field to the user and hands
 * the result back through ok.
 */
#include "ui/mainwindow/DisplayNameLineEdit.h"

#include "ui/mainwindow/SessionIdLineEdit.h"

#include <QCoreApplication>

DisplayNameLineEdit::DisplayNameLineEdit(QWidget* parent) : QCustomLineEdit(parent) {}

void DisplayNameLineEdit::validate(QLineEdit* edit, QWidget* parent, bool& ok)
{
    ok = false;
    if (edit->text().isEmpty()) {
        showInputMessage(parent, QCoreApplication::translate("DisplayNameLineEdit", "Please enter your name."));
        return;
    }
    ok = true;
}
