// The program's language is Korean whatever the system's: Qt's own dialogs, buttons and edit
// menus take Qt's Korean translations, and the browser engine starts with its Korean locale.
#pragma once

#include <QLocale>

// The locale the program runs in: Korean (South Korea).
QLocale ProgramLocale();

// Makes the program's locale the default one and installs Qt's Korean translations ("qtbase_ko"
// and "qtwebengine_ko" from Qt's translation folder) into the application (the translations
// once). Call it after the application object exists and before the engine starts. False when a
// translation could not be loaded (the texts it holds stay English).
bool InstallKoreanLanguage();
