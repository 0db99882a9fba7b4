// The one seam through which the program asks the user anything or hands something to the
// desktop: message boxes, yes/no questions, file dialogs, folder browsing and shell "open".
// The widget layer installs its implementation at start; tests install a scripted one.
// Foundation knows windows only as opaque owner pointers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/text.h"

class QWidget;

// ---- Message-box styles and answers --------------------------------------------------------

// Buttons.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_CANCELTRYCONTINUE = 0x6;
// Icons.
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_USERICON = 0x80;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
// Default button.
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFBUTTON4 = 0x300;
// Modality and the rest.
constexpr unsigned MB_APPLMODAL = 0x0000;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr unsigned MB_HELP = 0x4000;
constexpr unsigned MB_SETFOREGROUND = 0x10000;
constexpr unsigned MB_TOPMOST = 0x40000;
// Masks.
constexpr unsigned MB_TYPEMASK = 0xF;
constexpr unsigned MB_ICONMASK = 0xF0;
constexpr unsigned MB_DEFMASK = 0xF00;
constexpr unsigned MB_MODEMASK = 0x3000;
constexpr unsigned MB_MISCMASK = 0xC000;

// Answers (also the results of the program's dialogs).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// ---- File dialogs ----------------------------------------------------------------------------

constexpr uint32_t OFN_READONLY = 0x00000001;  // in: box checked; out: the user checked it
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr uint32_t OFN_HIDEREADONLY = 0x00000004;
constexpr uint32_t OFN_NOCHANGEDIR = 0x00000008;
constexpr uint32_t OFN_SHOWHELP = 0x00000010;
constexpr uint32_t OFN_ENABLEHOOK = 0x00000020;
constexpr uint32_t OFN_ENABLETEMPLATE = 0x00000040;
constexpr uint32_t OFN_NOVALIDATE = 0x00000100;
constexpr uint32_t OFN_ALLOWMULTISELECT = 0x00000200;
constexpr uint32_t OFN_EXTENSIONDIFFERENT = 0x00000400;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;
constexpr uint32_t OFN_CREATEPROMPT = 0x00002000;
constexpr uint32_t OFN_SHAREAWARE = 0x00004000;
constexpr uint32_t OFN_NOREADONLYRETURN = 0x00008000;
constexpr uint32_t OFN_NOTESTFILECREATE = 0x00010000;
constexpr uint32_t OFN_EXPLORER = 0x00080000;
constexpr uint32_t OFN_NODEREFERENCELINKS = 0x00100000;
constexpr uint32_t OFN_ENABLESIZING = 0x00800000;
constexpr uint32_t OFN_DONTADDTORECENT = 0x02000000;
constexpr uint32_t OFN_FORCESHOWHIDDEN = 0x10000000;

// What a file dialog is asked to show.
struct CFileDialogRequest {
    QWidget* owner = nullptr;  // the window the dialog belongs to and is centred on
    bool open = true;          // open, or save
    CWideText title;           // empty: the dialog's own title
    // Pairs of description and patterns, each followed by '|': "HTML 파일(*.html)|*.html;*.htm|".
    CWideText filter;
    int filterIndex = 1;       // the pair selected at first, from 1
    CWideText defaultExtension;  // without the '.'
    CWideText initialFolder;
    CWideText initialFile;     // a name or a whole path
    uint32_t flags = 0;        // OFN_ values
    // An extra check box under the name field.
    bool checkBox = false;
    CWideText checkBoxLabel;
    bool checkBoxState = false;
};

// What the user chose.
struct CFileDialogResult {
    std::vector<CWideText> paths;  // one, or several with OFN_ALLOWMULTISELECT
    int filterIndex = 1;           // the pair selected at the end, from 1
    bool checkBoxState = false;
};

// One pair of a Windows-style filter, its patterns ready for a POSIX file system ("*.*"
// matches every name there as it does on Windows, so it becomes "*").
struct CFileFilterEntry {
    CWideText description;
    std::vector<CWideText> patterns;
};
// Splits "description|patterns|..." (patterns separated by ';'); a pair without patterns is
// left out. An unterminated last pair counts.
std::vector<CFileFilterEntry> SplitFileFilter(const char16_t* filter);
// A name filter for a file dialog: "description (patterns)", the patterns separated by spaces.
// The description already names the patterns for the user, so a dialog shows only that part.
CWideText FileFilterLabel(const CFileFilterEntry& entry);

// ---- Questions ------------------------------------------------------------------------------

// A yes/no(/cancel) question with a "don't ask again" box.
struct CAskRequest {
    QWidget* owner = nullptr;
    CWideText text;
    CWideText caption;                  // empty: "Kestrane"
    unsigned buttons = MB_YESNOCANCEL;  // MB_YESNOCANCEL or MB_YESNO
    CWideText checkBoxLabel;            // empty: "다시 묻지 않기"
    bool checkBoxState = false;         // the box's state at first
};

// ---- Notices --------------------------------------------------------------------------------

// A message that leaves the program usable while it is up (a page's alert).
struct CNoticeRequest {
    QWidget* owner = nullptr;             // the window it belongs to; it goes with that window
    CWideText text;                       // shown as plain text
    CWideText caption;                    // empty: "Kestrane"
    unsigned icon = MB_ICONINFORMATION;   // an MB_ICON value
    CWideText checkBoxLabel;              // empty: no check box
};

// ---- The seam -------------------------------------------------------------------------------

class IUiSeam {
public:
    virtual ~IUiSeam() = default;

    // Shows a message box; returns the button pressed (IDOK, IDYES, ...), 0 when none could be
    // shown. A null caption shows the program's title.
    virtual int MessageBox(QWidget* owner, const char16_t* text, const char16_t* caption, unsigned type) = 0;
    // Asks a question; returns IDYES, IDNO or (with MB_YESNOCANCEL) IDCANCEL; a Yes/No question
    // closed without an answer gives IDNO. The box's state goes to *dontAskAgain when given.
    virtual int AskDialog(const CAskRequest& request, bool* dontAskAgain) = 0;
    // Shows a file dialog; false when cancelled.
    virtual bool FileDialog(const CFileDialogRequest& request, CFileDialogResult* result) = 0;
    // Lets the user pick a folder, starting at *folder; the choice (without a trailing
    // separator) replaces it. False when cancelled.
    virtual bool BrowseFolder(QWidget* owner, const char16_t* title, CWideText* folder) = 0;
    // Asks for a line of text (a page's prompt()): *value holds the text shown at first and
    // takes the text typed. False when cancelled (then *value is left as it was). A null
    // caption shows the program's title.
    virtual bool TextPrompt(QWidget* owner, const char16_t* text, const char16_t* caption, CWideText* value) = 0;
    // Shows a notice and returns at once. done runs once, when the user closes it, with the
    // state of its check box (it may run before ShowNotice returns); a notice whose owner goes
    // goes with it and done never runs. A notice is seen only while its owner is: it hides with
    // it (its tab in the background) and comes back with it. False when none could be shown
    // (done never runs).
    virtual bool ShowNotice(const CNoticeRequest& request, std::function<void(bool checked)> done)
    {
        (void)request;
        (void)done;
        return false;
    }
    // Closes the notices of owner that are still up, unanswered: their done never runs.
    virtual void CloseNotices(QWidget* owner) { (void)owner; }
    // Opens a file, folder or web address with the desktop's handler.
    virtual bool ShellOpen(const char16_t* target) = 0;
    // The short warning sound of a refused input.
    virtual void Beep() = 0;

    // Keyboard focus, for dialogs that hand it back when they close.
    virtual QWidget* GetFocusWindow() = 0;
    // True while the window exists (only the pointer is compared, never followed).
    virtual bool IsWindowAlive(QWidget* window) = 0;
    virtual void SetFocusWindow(QWidget* window) = 0;
};

// Installs a seam (null restores the fallback, which shows nothing and answers 0 or false);
// returns the previous one.
IUiSeam* SetUiSeam(IUiSeam* seam);
IUiSeam& UiSeam();
