// The three pages of the About dialog, kept in the program: the version history, the shortcut
// keys and the open-source notices (UTF-8 HTML).
#pragma once

#include <vector>

#include "foundation/text.h"

struct CAboutPage {
    const char* html;
    unsigned length;  // bytes
};

// 0 the version history, 1 the shortcut keys, 2 the open-source notices.
CAboutPage GetAboutPage(int index);

// One row of the shortcut page: a command of the frame's keyboard table or a key only the work
// views have, its keys as shown and its short text. Rows follow the tables' order; a command's
// keys share its row.
struct CShortcutRow {
    unsigned id;
    std::vector<CWideText> keys;
    CWideText text;
};
std::vector<CShortcutRow> ShortcutRows();
