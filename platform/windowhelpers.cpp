/*
 * Carries out or answers the standard edit commands (clear, copy, cut, paste, select all) for
 * line, plain-text and rich-text edits, casts a widget to a list view, and schedules repaints.
 * EditControlCommand finds the edit's kind by cast and hands it to a handler. Each handler first
 * works out whether the command is enabled from the read-only flag, selection, caret and content.
 * It then either reports that to the CCmdUI or, with no CCmdUI and only when enabled, runs the
 * command. RedrawWnd only calls QWidget::update, so painting happens later.
 */
#include "platform/windowhelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "foundation/cmdui.h"

namespace {

bool ClipboardHasText()
{
    // The clipboard belongs to a GUI application; without a QGuiApplication (or with no
    // application instance at all) paste stays disabled.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText();
}

// The state the table needs from an edit.
struct EditState {
    bool readOnly;
    bool selection;
    // True when the caret has a character after it within its block, which Clear would delete.
    bool caretBeforeLineEnd;
    bool hasContent;  // more than one line, or its line is not empty
};

// The commands of one kind of edit.
template <typename Edit>
bool RunTextEditCommand(Edit* edit, unsigned id, CCmdUI* cmdUI)
{
    const QTextCursor cursor = edit->textCursor();
    const QTextDocument* document = edit->document();
    // A document always has at least one block, so an empty edit is one block with empty text; two
    // or more blocks count as content even when all are empty.
    EditState state{edit->isReadOnly(), cursor.hasSelection(), !cursor.atBlockEnd(),
                    document->blockCount() > 1 || !document->firstBlock().text().isEmpty()};
    bool enabled = false;
    switch (id) {
    case ID_EDIT_CLEAR:
        // Clear deletes the selection, or without one the character after the caret; at the end of
        // a line it is disabled.
        enabled = !state.readOnly && (state.selection || state.caretBeforeLineEnd);
        break;
    case ID_EDIT_COPY:
        enabled = state.selection;
        break;
    case ID_EDIT_CUT:
        enabled = state.selection && !state.readOnly;
        break;
    case ID_EDIT_PASTE:
        enabled = !state.readOnly && ClipboardHasText();
        break;
    case ID_EDIT_SELECT_ALL:
        enabled = state.hasContent;
        break;
    default:
        break;
    }
    // Query mode: the answer goes to the command's UI item and nothing runs.
    if (cmdUI) {
        cmdUI->Enable(enabled);
        return enabled;
    }
    // Checked again before running, so a command that arrives while it would be disabled does
    // nothing and returns false.
    if (!enabled)
        return false;
    switch (id) {
    case ID_EDIT_CLEAR: {
        // A copy of the cursor; with no selection it is extended one character to the right, so
        // removeSelectedText acts like the Delete key, and the edit is given the moved cursor
        // back.
        QTextCursor c = edit->textCursor();
        if (!c.hasSelection())
            c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        edit->setTextCursor(c);
        break;
    }
    case ID_EDIT_COPY:
        edit->copy();
        break;
    case ID_EDIT_CUT:
        edit->cut();
        break;
    case ID_EDIT_PASTE:
        edit->paste();
        break;
    case ID_EDIT_SELECT_ALL:
        edit->selectAll();
        break;
    default:
        break;
    }
    return true;
}

bool RunLineEditCommand(QLineEdit* edit, unsigned id, CCmdUI* cmdUI)
{
    const bool readOnly = edit->isReadOnly();
    const bool selection = edit->hasSelectedText();
    bool enabled = false;
    switch (id) {
    case ID_EDIT_CLEAR:
        // Enabled with a selection or when the caret is before the last character; e.g. text "abc"
        // with the caret at 3 leaves Clear disabled.
        enabled = !readOnly && (selection || edit->cursorPosition() < edit->text().size());
        break;
    case ID_EDIT_COPY:
        enabled = selection;
        break;
    case ID_EDIT_CUT:
        enabled = selection && !readOnly;
        break;
    case ID_EDIT_PASTE:
        enabled = !readOnly && ClipboardHasText();
        break;
    case ID_EDIT_SELECT_ALL:
        enabled = !edit->text().isEmpty();
        break;
    default:
        break;
    }
    if (cmdUI) {
        cmdUI->Enable(enabled);
        return enabled;
    }
    if (!enabled)
        return false;
    switch (id) {
    case ID_EDIT_CLEAR:
        // Without a selection only the one character after the caret is selected, so del removes
        // just that.
        if (!edit->hasSelectedText())
            edit->setSelection(edit->cursorPosition(), 1);
        edit->del();
        break;
    case ID_EDIT_COPY:
        edit->copy();
        break;
    case ID_EDIT_CUT:
        edit->cut();
        break;
    case ID_EDIT_PASTE:
        edit->paste();
        break;
    case ID_EDIT_SELECT_ALL:
        edit->selectAll();
        break;
    default:
        break;
    }
    return true;
}

}  // namespace

bool EditControlCommand(QWidget* edit, unsigned id, CCmdUI* cmdUI)
{
    // The three edit classes share no edit base, so each cast is tried in turn; both text edits
    // use one template because their cursor and document calls match.
    if (auto* line = qobject_cast<QLineEdit*>(edit))
        return RunLineEditCommand(line, id, cmdUI);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(edit))
        return RunTextEditCommand(plain, id, cmdUI);
    if (auto* rich = qobject_cast<QTextEdit*>(edit))
        return RunTextEditCommand(rich, id, cmdUI);
    if (cmdUI)
        cmdUI->Enable(false);
    return false;
}

QListView* ListBoxFromHandle(QWidget* window) { return qobject_cast<QListView*>(window); }

void RedrawWnd(QWidget* window, const RECT* rect, bool allChildren, bool frame)
{
    if (!window)
        return;
    // A null rect means the whole client area; RECT holds right and bottom, so width and height
    // come from RectWidth and RectHeight.
    const QRect area = rect ? QRect(rect->left, rect->top, RectWidth(*rect), RectHeight(*rect)) : window->rect();
    window->update(area);
    if (allChildren) {
        for (QWidget* child : window->findChildren<QWidget*>()) {
            // The area is mapped into each descendant's coordinates and clipped to it; child
            // top-level windows are skipped.
            if (!child->isWindow())
                child->update(QRect(child->mapFrom(window, area.topLeft()), area.size()) & child->rect());
        }
    }
    if (frame)
        window->update();
}
