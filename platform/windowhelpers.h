// Small window helpers: the standard edit commands on an edit control, list-box lookup and
// redrawing.
#pragma once

#include <QListView>
#include <QWidget>

#include "foundation/geometry.h"

class CCmdUI;

// Standard edit command ids.
constexpr unsigned ID_EDIT_CLEAR = 57632;
constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_CUT = 57635;
constexpr unsigned ID_EDIT_PASTE = 57637;
constexpr unsigned ID_EDIT_SELECT_ALL = 57642;

// Runs or answers one of the standard edit commands for a QLineEdit, QPlainTextEdit or
// QTextEdit (read-only = not editable). With cmdUI the command is only enabled or disabled;
// without, it is carried out when enabled. Returns whether the command is enabled; any other
// widget or command is disabled.
bool EditControlCommand(QWidget* edit, unsigned id, CCmdUI* cmdUI);

// The widget as a list box (a QListWidget or QListView), or null.
QListView* ListBoxFromHandle(QWidget* window);

// Repaints the rectangle (null: the whole window), with every child when asked; with frame, the
// whole window including its frame is repainted again afterwards.
void RedrawWnd(QWidget* window, const RECT* rect, bool allChildren, bool frame);
