// The main frame's menu bar, tab menu, keyboard table and toolbar, as data.
#pragma once

#include <vector>

#include "controls/commands.h"
#include "foundation/text.h"

// Menu resources.
constexpr unsigned kMainFrameMenuId = 702;
constexpr unsigned kWorkTabMenuId = 715;
constexpr unsigned kLookMenuId = 711;

CMenuTemplate MainFrameMenuTemplate();
CMenuTemplate WorkTabMenuTemplate();
// Menu 711, the looks: the Office 2007 colours and Windows 7. The frame's view menu holds it.
CMenuTemplate LookMenuTemplate();
// Registers the frame's menus under their ids (once).
void RegisterMainFrameMenus();

// One key of the frame's keyboard table: a Qt key code with its modifiers and the command.
struct CAcceleratorEntry {
    int key;        // Qt::Key
    int modifiers;  // Qt::KeyboardModifiers bits
    unsigned id;
};
const std::vector<CAcceleratorEntry>& MainFrameAccelerators();
// False for the keys of the table that run nothing (undo and the framework's help).
bool IsServedAccelerator(unsigned id);
// A key as the user reads it: "Ctrl+N", "Shift+Delete", "Alt+←", "Ctrl+Num +", "F8".
CWideText AcceleratorKeyText(const CAcceleratorEntry& entry);

// One place of the main toolbar: a command button, a separator (id 0, no label) or a text label
// (its string id).
struct CToolbarSlot {
    unsigned id = 0;
    unsigned labelStringId = 0;
};
const std::vector<CToolbarSlot>& MainToolbarLayout();
// The command of the text labels.
constexpr unsigned kToolbarLabelCommand = 5600;

// The short text of a command (its tooltip): the part after the line break of its string-table
// entry; without one, its menu text without mnemonic and shortcut; else empty.
CWideText CommandShortText(unsigned id);
// The tooltip of a main-toolbar button: its own tooltip text when it has one, else its short
// text.
CWideText ToolbarTooltip(unsigned id);
// The caption of a main-toolbar button (the toolbar shows texts in place of images).
CWideText ToolbarCaption(unsigned id);
// The menu text of a command in the frame's menu (empty when none).
CWideText MenuTextOf(unsigned id);
