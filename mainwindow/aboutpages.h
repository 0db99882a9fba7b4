// The three pages of the About dialog, kept in the program: the version history, the shortcut
// keys and the open-source notices (UTF-8 HTML).
#pragma once

struct CAboutPage {
    const char* html;
    unsigned length;  // bytes
};

// 0 the version history, 1 the shortcut keys, 2 the open-source notices.
CAboutPage GetAboutPage(int index);
