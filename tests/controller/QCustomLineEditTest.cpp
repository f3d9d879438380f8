/*
 * Triggers the actions of the line edit's own menu directly and checks the text and the clipboard
 * afterwards, for plain text and for password mode.
 */
#include "ClientApplication.h"

#include "ui/mainwindow/QCustomLineEdit.h"

#include "tests/harness/GuiTest.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

namespace {

// Matches by prefix because an action's text also carries its shortcut after a tab; null when
// nothing matches.
QAction* action(QCustomLineEdit& edit, const QString& name)
{
    for (QAction* candidate : edit.findChild<QMenu*>()->actions())
        if (candidate->text().startsWith(name))
            return candidate;
    return nullptr;
}

TEST(QCustomLineEdit, offersCutCopyPasteInThatOrderWithTheirShortcuts)
{
    QCustomLineEdit edit;
    QList<QAction*> actions = edit.findChild<QMenu*>()->actions();
    ASSERT_EQ(3, actions.size());
    EXPECT_EQ("Cut\tCtrl+X", actions[0]->text());
    EXPECT_EQ("Copy\tCtrl+C", actions[1]->text());
    EXPECT_EQ("Paste\tCtrl+V", actions[2]->text());
}

// Cut takes the selection to the clipboard and leaves the rest of what was typed.
TEST(QCustomLineEdit, cutRemovesOnlyTheSelection)
{
    QCustomLineEdit edit;
    edit.setText("keep-cut-keep");
    // Position 5, length 3 selects "cut".
    edit.setSelection(5, 3);
    action(edit, "Cut")->trigger();
    EXPECT_EQ("keep--keep", edit.text());
    EXPECT_TRUE(processEventsUntil([] { return QApplication::clipboard()->text() == "cut"; }));

    // Position 5 lies between the two hyphens left in "keep--keep", so pasting restores the
    // original text.
    edit.setCursorPosition(5);
    action(edit, "Paste")->trigger();
    EXPECT_EQ("keep-cut-keep", edit.text());
}

// A password never reaches the clipboard, which clipboard sharing may hand to another computer.
TEST(QCustomLineEdit, neverCopiesOrCutsAPassword)
{
    // A known text goes in first, so that any copy of the password would show as a change.
    QApplication::clipboard()->setText("before");
    ASSERT_TRUE(processEventsUntil([] { return QApplication::clipboard()->text() == "before"; }));
    QCustomLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    edit.setText("secret");
    edit.selectAll();
    action(edit, "Copy")->trigger();
    action(edit, "Cut")->trigger();
    // Gives a clipboard change that arrives through the event loop the chance to show before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_EQ("secret", edit.text());
    EXPECT_EQ("before", QApplication::clipboard()->text());
}

} // namespace
