/*
 * Tests EditControlCommand, which reports each edit command's enabled state through a CCmdUIProbe
 * and runs the command when no probe is given, on QLineEdit and QPlainTextEdit. It also tests that
 * ListBoxFromHandle accepts list widgets only. States runs every id in kCommands against one
 * widget and returns the answers in the array's order, so every expectation table here must follow
 * that order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include "foundation/cmdui.h"
#include "platform/windowhelpers.h"

namespace {

// The order of this array sets the order of every expected vector that States is compared with.
const unsigned kCommands[] = {ID_EDIT_CLEAR, ID_EDIT_COPY, ID_EDIT_CUT, ID_EDIT_PASTE, ID_EDIT_SELECT_ALL, 57643};

// The enabled state of each command in kCommands, as a probe sees it.
std::vector<bool> States(QWidget* edit)
{
    std::vector<bool> states;
    for (unsigned id : kCommands) {
        // Each command gets a fresh probe, so one command's enabled answer cannot carry over into
        // the next.
        CCmdUIProbe probe(id);
        EditControlCommand(edit, id, &probe);
        // Every command in the table must give an enable answer, even where the answer is
        // disabled.
        EXPECT_TRUE(probe.WasEnableCalled());
        states.push_back(probe.IsEnabled());
    }
    return states;
}

}  // namespace

TEST(EditControlCommand, enableTableForReadOnlyAndEditableLineEdits)
{
    // Paste is enabled only with text on the clipboard, so clipboard text is set before the table
    // runs; the check after the table clears it.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    struct Case {
        const char* name;
        const char* text;
        bool readOnly;
        int selStart, selLength;  // selLength 0: caret at selStart
        std::vector<bool> expected;  // clear, copy, cut, paste, select all, undo
    };
    // Trace of "caret at end": with "abc" and the caret at 3 there is no character after it to
    // clear and no selection to copy or cut, so only paste and select all stay enabled.
    const Case cases[] = {
        {"editable, selection", "abc", false, 1, 1, {true, true, true, true, true, false}},
        {"read-only, selection", "abc", true, 1, 1, {false, true, false, false, true, false}},
        {"editable, caret inside", "abc", false, 1, 0, {true, false, false, true, true, false}},
        {"editable, caret at end", "abc", false, 3, 0, {false, false, false, true, true, false}},
        {"editable, empty", "", false, 0, 0, {false, false, false, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit edit(QString::fromUtf8(c.text));
        edit.setReadOnly(c.readOnly);
        // A zero length means no selection, so the caret is placed instead.
        if (c.selLength)
            edit.setSelection(c.selStart, c.selLength);
        else
            edit.setCursorPosition(c.selStart);
        EXPECT_EQ(States(&edit), c.expected);
    }

    QApplication::clipboard()->clear();
    QLineEdit edit(QStringLiteral("abc"));
    CCmdUIProbe paste(ID_EDIT_PASTE);
    EditControlCommand(&edit, ID_EDIT_PASTE, &paste);
    EXPECT_FALSE(paste.IsEnabled());
}

TEST(EditControlCommand, commandsRunWithoutCmdUI)
{
    QLineEdit edit(QStringLiteral("abcd"));
    edit.setCursorPosition(1);
    // Clear without a selection deletes one character after the caret, so "abcd" with the caret at
    // 1 becomes "acd".
    EXPECT_TRUE(EditControlCommand(&edit, ID_EDIT_CLEAR, nullptr));  // the character after the caret
    EXPECT_EQ(edit.text(), QStringLiteral("acd"));
    EXPECT_TRUE(EditControlCommand(&edit, ID_EDIT_SELECT_ALL, nullptr));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("acd"));
    edit.setReadOnly(true);
    // Read-only edits refuse clear, return false and leave the text unchanged.
    EXPECT_FALSE(EditControlCommand(&edit, ID_EDIT_CLEAR, nullptr));
    EXPECT_EQ(edit.text(), QStringLiteral("acd"));

    QPlainTextEdit text;
    text.setPlainText(QStringLiteral("one\ntwo"));
    QTextCursor cursor = text.textCursor();
    cursor.setPosition(3);  // end of the first line: nothing to clear there
    text.setTextCursor(cursor);
    EXPECT_FALSE(EditControlCommand(&text, ID_EDIT_CLEAR, nullptr));
    cursor.setPosition(0);
    text.setTextCursor(cursor);
    // At position 0 there is a character after the caret, so "one" loses its "o".
    EXPECT_TRUE(EditControlCommand(&text, ID_EDIT_CLEAR, nullptr));
    EXPECT_EQ(text.toPlainText(), QStringLiteral("ne\ntwo"));
}

TEST(WindowHelpers, listBoxFromHandleTakesListViewsOnly)
{
    QListWidget list;
    QLineEdit edit;
    EXPECT_EQ(ListBoxFromHandle(&list), &list);
    EXPECT_EQ(ListBoxFromHandle(&edit), nullptr);
    // A null widget gives null rather than failing.
    EXPECT_EQ(ListBoxFromHandle(nullptr), nullptr);
}
