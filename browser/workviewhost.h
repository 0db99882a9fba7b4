// What the browser side of a work view needs from the view and its main frame.
//
// The browser client of a work view (workviewclient.h), its query handler (workviewquery.h) and
// its off-screen window (offscreenwnd.h) reach the view and the frame only through
// IWorkViewHost; the work view implements it. Everything is called on the UI thread.
//
// How a view uses the browser side (in this order):
//   client = std::make_unique<CWorkViewClient>(this);          // the view is the host
//   osr = new CWorkViewOffscreenWnd(this, topPane);            // a child widget of the top pane
//   client->SetMainHwnd(topPane); client->SetOsrHandler(osr);
//   client->CreateBrowser(page address);                       // the browser lives in osr
//   ... client->LoadUrl(...), client->IsLoading(), client->GetBrowser() ...
//   on destruction: client->CloseBrowser(); client->SetOsrHandler(nullptr);
//                   client->SetHost(nullptr); then the client goes.
// Load through the client (LoadUrl / Reload) and ask it whether the page is loading: it reports
// loading from the moment a load is asked for, before the engine starts it.
#pragma once

#include <vector>

#include "foundation/text.h"

class CPageCapture;
class CPageRecord;
class CWebBrowser;
class QWidget;

// Gives the browser of a view or a host window.
class CBrowserProvider {
public:
    virtual ~CBrowserProvider() = default;
    // The browser, or null before it is created and after it closed.
    virtual CWebBrowser* GetBrowser() = 0;
};

// What a run of the check script writes to the console first, followed by its callback text:
// the run has begun in the page.
inline constexpr char kCheckRunStartMark[] = "kst-check-run ";

// Commands of the view that the browser side runs or asks about.
constexpr int kWorkViewCmdCheckPage = 1000;      // check the page
constexpr int kWorkViewCmdSavePage = 1001;       // save the page into the project
constexpr int kWorkViewCmdToggleDevTools = 5111;  // DevTools pane shown / hidden
constexpr int kWorkViewCmdOpenInBrowser = 5400;  // the page in the system's web browser

// What the saved-page list remembers of a page's row while the row is hidden for a change.
struct CPageRowState {
    bool selected = false;       // the row was selected
    bool focusSaved = false;     // focusRow holds the list's focus row
    void* focusRow = nullptr;    // the list's focus row (the host's own pointer)
};

class IWorkViewHost : public CBrowserProvider {
public:
    // ---- the page ----
    // The page record the view shows, or null when it has none.
    virtual CPageRecord* GetPage() = 0;
    // True while the main frame runs batch work (no popups, no alert boxes then).
    virtual bool IsBatchActive() = 0;
    // True while the view is the workspace's active tab (a tab in the background shows no
    // alert boxes).
    virtual bool IsActiveTab() const { return true; }

    // ---- completion flags ----
    virtual void SetAddressReceived() = 0;
    virtual void SetTitleReceived() = 0;

    // ---- toolbar and address box ----
    // Lays the toolbar out for the view's current client size (the browser was just created).
    virtual void LayoutToolbar() = 0;
    // True when the address box's edit window exists.
    virtual bool HasAddressBox() = 0;
    virtual void SetAddressText(const char16_t* text) = 0;

    // ---- the page's row in the saved-page list ----
    // Remembers whether the row is selected (and, with withFocus, the list's focus row) and
    // hides the row.
    virtual CPageRowState HidePageRow(CPageRecord* page, bool withFocus) = 0;
    // Measures the row again when the saved-page list window exists; with showAgain shows the
    // row and selects it again when it was selected; restores a remembered focus row.
    virtual void RestorePageRow(CPageRecord* page, const CPageRowState& state, bool showAgain) = 0;

    // ---- title ----
    // The page-name field of a saved page's information pane (nothing when it has no window).
    virtual void SetPageNameField(const char16_t* name) = 0;
    // The text of the view's workspace tab; the tab control is laid out and repainted.
    virtual void SetTabTitle(const char16_t* text) = 0;

    // ---- addresses ----
    // The view's own address history (live pages, http and https only), and with alsoToRecent
    // the application's recent-URL list.
    virtual void AddUrlHistory(const char16_t* address, bool alsoToRecent) = 0;
    // The application's recent-URL list only.
    virtual void AddRecentUrl(const char16_t* address) = 0;
    // Opens address as a new unsaved live page in a new work view (not activated, no check after
    // load). Called from the event loop, once per popup, each call with its own address; the view
    // checks that it still has its page.
    virtual void OpenPopupPage(const char16_t* address) = 0;

    // ---- commands ----
    // The command's state by the view's update pass; ExecuteCommand runs it.
    virtual bool IsCommandEnabled(int commandId) = 0;
    virtual void ExecuteCommand(int commandId) = 0;

    // ---- DevTools pane (the bottom pane of the view's splitter) ----
    virtual bool IsDevToolsPaneShown() = 0;
    // The splitter's remembered bottom-pane height; 0 or less when none.
    virtual int GetDevToolsPaneHeight() = 0;
    // Empties the remembered bottom rectangle, sets the bottom pane's height, shows the pane and
    // lays the splitter out. Returns the pane's holder widget (the DevTools go in it), or null.
    virtual QWidget* ShowDevToolsPane(int height) = 0;
    // Hides the bottom pane and lays the splitter out.
    virtual void HideDevToolsPane() = 0;

    // ---- user interface ----
    // A message box of the main frame through the UI seam; the answer.
    virtual int MessageBox(const char16_t* text, const char16_t* caption, unsigned style) = 0;
    // Shows a text in the first pane of the main frame's status bar.
    virtual void ShowStatusText(const char16_t* text) = 0;

    // ---- page scripts ----
    // A new main-frame document of the view's page is there (a step inside the document shown
    // is none), before any script of the page has run in it.
    virtual void OnNewDocument() {}
    // A navigation the view waited for brought no document it could tell of: a check kept for
    // it is not run on the document being left.
    virtual void OnAwaitedDocumentGivenUp() {}
    // A "KSAInfos:" text from the page (the text after the prefix). True when taken.
    virtual bool OnPageMessage(const char16_t* text) = 0;
    // A run of the program's check script began in the page; callback names the run (what
    // followed kCheckRunStartMark).
    virtual void OnCheckRunStarted(const char16_t* callback) { (void)callback; }
    // The program's own check script runs in the page, inside its reply window (the page
    // cannot answer a probe meanwhile, and is not stuck for it).
    virtual bool IsCheckRunning() { return false; }
    // Replaces the main frame's object-information tree: root "ObjInfos" (bold) with the items.
    virtual void ShowObjectInfos(const std::vector<CWideText>& items) = 0;
    // Gives the keyboard focus to the main frame's result browser when it has one.
    virtual void FocusResultBrowser() = 0;

    // ---- colour pick and area capture (picker.h) ----
    // Runs code in the main frame of the main frame's result browser under scriptUrl, start
    // line 1; false (nothing run) when that browser has no valid main frame.
    virtual bool RunInResultPage(const char16_t* code, const char16_t* scriptUrl)
    {
        (void)code;
        (void)scriptUrl;
        return false;
    }
    // An area capture of the view's page for the item key, holding its PNG bytes, size and
    // archive entry: the view asks for its description and keeps it or deletes it. Owned from
    // here on.
    virtual void AddUserCapture(CPageCapture* capture, const char16_t* key);
};
