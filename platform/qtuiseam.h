// The UI seam on Qt Widgets: message boxes and the yes/no question with Korean buttons, the
// file dialog and folder picker on QFileDialog, shell "open" through QDesktopServices.
#pragma once

#include <QUrl>

#include "foundation/uiseam.h"

class CQtUiSeam final : public IUiSeam {
public:
    int MessageBox(QWidget* owner, const char16_t* text, const char16_t* caption, unsigned type) override;
    int AskDialog(const CAskRequest& request, bool* dontAskAgain) override;
    bool FileDialog(const CFileDialogRequest& request, CFileDialogResult* result) override;
    bool BrowseFolder(QWidget* owner, const char16_t* title, CWideText* folder) override;
    bool TextPrompt(QWidget* owner, const char16_t* text, const char16_t* caption, CWideText* value) override;
    // A box that blocks no window: the program goes on while it is up.
    bool ShowNotice(const CNoticeRequest& request, std::function<void(bool checked)> done) override;
    void CloseNotices(QWidget* owner) override;
    bool ShellOpen(const char16_t* target) override;
    void Beep() override;
    QWidget* GetFocusWindow() override;
    bool IsWindowAlive(QWidget* window) override;
    void SetFocusWindow(QWidget* window) override;
};

// What ShellOpen hands to the desktop: a text with a scheme as the address it parses to (an http
// or https address only with a host), anything else as a local path. An invalid URL when a text
// that looks like an address does not parse as one.
QUrl ShellOpenUrl(const char16_t* target);

// Installs the Qt seam for the rest of the process; call once the QApplication exists.
void InstallQtUiSeam();
