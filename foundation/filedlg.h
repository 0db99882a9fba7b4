// The program's file dialog and the report-folder picker, both shown through the UI seam.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text.h"
#include "foundation/uiseam.h"

// Read-only box modes of CFileDlg::SetReadOnlyBoxText; any other value hides the box and lets a
// subclass offer its own control (OnPlaceOwnControl).
constexpr int kReadOnlyBoxLeave = -2;  // the dialog's own box, shown unless OFN_HIDEREADONLY
constexpr int kReadOnlyBoxLabel = -1;  // the box shown with the given label

// Focus-restore modes of CFileDlg::SetFocusRestore.
constexpr int kFocusRestoreNone = 0;
constexpr int kFocusRestoreWindow = 1;   // the given window
constexpr int kFocusRestoreHandle = 2;   // the given window, or the one focused when set

// Name buffer sizes of SetFileBuffer, in characters.
constexpr int kFileBufferDefault = 260;
constexpr int kFileBufferMinimum = 270;

// The extension fix-up of a confirmed name: a name without an extension gets "." and the
// default extension; a name whose extension differs from it (case-insensitive) gets it
// appended, so "page.txt" with "html" becomes "page.txt.html". Returns whether it changed.
bool FixUpFileExtension(CWideText* path, const char16_t* defaultExtension);

class CFileDlg {
public:
    // filter: "description|patterns|...|" pairs; flags: OFN_ values.
    CFileDlg(bool open, const char16_t* defaultExtension, const char16_t* fileName, uint32_t flags,
             const char16_t* filter, QWidget* parent);
    virtual ~CFileDlg() = default;
    CFileDlg(const CFileDlg&) = delete;
    CFileDlg& operator=(const CFileDlg&) = delete;

    // A leading '.' is skipped.
    void SetDefExt(const char16_t* extension);
    // The initial name, in a name buffer of max(270, minimumSize + 10) characters.
    void SetFileBuffer(const char16_t* initialName, int minimumSize);
    void SetFlags(uint32_t flags) { m_flags = flags; }
    void SetTitle(const char16_t* title) { m_title.Set(title ? title : u""); }
    void SetInitialFolder(const char16_t* folder) { m_initialFolder.Set(folder ? folder : u""); }
    void SetFilterIndex(int index) { m_filterIndex = index; }
    // The window the dialog is centred on (default: the parent).
    void SetCenterWindow(QWidget* window) { m_centerOn = window; }
    // Where the focus goes when the dialog has closed; mode 2 without a live window takes the
    // window focused now.
    void SetFocusRestore(int mode, QWidget* window);
    // Read-only box: mode -1 shows it with the label, -2 leaves it to the dialog, any other
    // value hides it for a subclass's own control. Turns the hook on.
    void SetReadOnlyBoxText(const char16_t* label, int mode);

    // IDOK with the chosen path(s), or IDCANCEL; a subclass may end it with another value.
    virtual intptr_t DoModal();

    // Results.
    const CWideText& GetPathName() const;
    int GetPathCount() const { return int(m_paths.size()); }
    const CWideText& GetPathAt(int index) const;
    CWideText GetFileName() const;
    CWideText GetFileExt() const;
    bool GetReadOnlyPref() const { return (m_flags & OFN_READONLY) != 0; }
    // The check box state of the last DoModal (also a subclass's own box).
    bool GetCheckBoxState() const { return m_checkBoxState; }
    int GetFilterIndex() const { return m_filterIndex; }

    uint32_t GetFlags() const { return m_flags; }
    bool IsOpenDialog() const { return m_open; }
    const CWideText& GetDefExt() const { return m_defExt; }
    const CWideText& GetFileBuffer() const { return m_fileBuffer; }
    int GetFileBufferSize() const { return m_fileBufferChars; }
    int GetReadOnlyBoxMode() const { return m_readOnlyMode; }
    bool IsHookActive() const { return m_hookActive; }
    bool IsHookFinished() const { return m_hookFinished; }

protected:
    // Asked before the dialog shows when the read-only box is hidden for a subclass's own
    // control: the subclass may put a check box into the request. A non-zero answer ends
    // DoModal with that value without showing anything.
    virtual intptr_t OnPlaceOwnControl(CFileDialogRequest* request);
    // A name was confirmed (with the hook on, or in a save dialog); the default applies the
    // extension fix-up when a default extension is set.
    virtual void OnFileOk(CWideText* path);
    // The dialog has gone (hook on only).
    virtual void OnHookDestroy() {}

private:
    bool m_open;
    bool m_hookInstalled = false;
    bool m_hookActive = false;
    bool m_hookFinished = false;
    bool m_checkBoxState = false;
    QWidget* m_parent;
    QWidget* m_centerOn = nullptr;
    int m_readOnlyMode = kReadOnlyBoxLeave;
    int m_focusMode = kFocusRestoreNone;
    QWidget* m_focusWindow = nullptr;
    uint32_t m_flags;
    int m_filterIndex = 1;
    int m_fileBufferChars = kFileBufferDefault;
    CWideText m_fileBuffer;
    CWideText m_readOnlyLabel;
    CWideText m_defExt;
    CWideText m_title;
    CWideText m_filter;
    CWideText m_initialFolder;
    std::vector<CWideText> m_paths;
};

// The report folder picker: titled "보고서 보관 폴더", a line break and the current folder.
// A chosen folder (with a trailing separator) that differs from the current one is created
// and becomes the folder: true. Otherwise false and the folder unchanged.
bool BrowseReportFolder(QWidget* owner, CWideText* folder);
