// The tabbed container in the middle of the main frame: one tab strip whose tabs hold the
// saved-page list, the work views (one per opened page) and the source views of pages. It keeps
// the list of the tabs' windows beside the strip, shows the window of the current tab, keeps the
// live-page / saved-page mode of the tabs and tells every part of the program which tab is active.
//
// Also here: the base of the work view as the frame and the workspace see it (CWorkViewBase),
// which CWorkView derives from, and the tab windows' kinds.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include "controls/sourceview.h"
#include "controls/tabctrl.h"
#include "evaluation/pagemodel.h"
#include "evaluation/resultpage.h"
#include "foundation/geometry.h"
#include "foundation/text.h"

class CCmdUI;
class CMainFrame;
class CWorkSpace;

// ---- Page modes and tab kinds ---------------------------------------------------------------

// Page modes: the command ids of the live-page and the saved-page views.
constexpr int kPageModeLive = 33781;
constexpr int kPageModeSaved = 33782;

// The mode of the tabs the workspace shows: kPageModeLive at start. Only CWorkSpace::SwitchToTab
// changes it; the frame reads it when it opens a page.
extern int g_WorkspacePageMode;

// Kinds of tab windows.
constexpr int kTabKindNone = 0;
constexpr int kTabKindSavedList = 1;
constexpr int kTabKindWorkView = 2;
constexpr int kTabKindSourceView = 3;

// Control ids: the workspace and its strip, and the first id the frame hands to tab windows.
constexpr unsigned kWorkSpaceId = 0xE900;  // 59648
constexpr unsigned kFirstTabWindowId = 59649;

// Tooltip texts of the tabs by kind, and the strip's width samples.
constexpr unsigned kTabTipSavedList = 4139;
constexpr unsigned kTabTipWorkView = 4140;
constexpr unsigned kTabTipSourceView = 4141;
constexpr unsigned kTabWidthSampleFirst = 4201;  // 4201..4204
// Captions.
constexpr unsigned kLivePageCaption = 4182;    // "실제 페이지"
constexpr unsigned kSavedListCaption = 4184;   // "저장된 페이지 목록"
constexpr unsigned kSourceTabCaption = 4348;   // "웹 페이지 소스"
// The tab menu (its one item closes the tab) and the command that closes the active tab.
constexpr unsigned kTabMenuId = 715;
constexpr unsigned kCloseTabCommand = 6001;

// A window that can be a workspace tab says its kind.
class IWorkTabWindow {
public:
    virtual ~IWorkTabWindow() = default;
    virtual int GetWorkTabKind() const = 0;
};

// The kind of a tab window: the kind it reports, kTabKindNone for anything else.
int WorkTabKindOf(const QWidget* window);

// ---- Work views as the frame sees them ------------------------------------------------------

// A work view: one page tab. CWorkView derives from it and fills in the browser side; the frame
// and the workspace use only what is declared here. Views are named by ids (WorkViewId) in page
// records; FindWorkView turns an id back into the view while it exists.
class CWorkViewBase : public QMainWindow, public IWorkTabWindow {
    Q_OBJECT

public:
    // Takes the frame's next use number and a fresh view id; the page is the one the view shows.
    CWorkViewBase(CMainFrame* frame, CPageRecord* page, int mode);
    ~CWorkViewBase() override;

    int GetWorkTabKind() const override { return kTabKindWorkView; }

    // Makes the window a hidden child of parent over rect with a control id; false when the view
    // cannot be made (the frame then drops it). The base only re-parents and places the window.
    virtual bool CreateView(QWidget* parent, const RECT& rect, unsigned id);
    // A background view stops rendering its page (the frame keeps it rendering while its page's
    // capture has no image yet).
    virtual void SetBrowserHidden(bool hidden);
    // A live page starts again at the address: loading state, address box, result display and
    // the browser's navigation (the base has no browser and does nothing).
    virtual void GoHome(const char16_t* address) { (void)address; }
    // Lays out the toolbar, the page-information pane and the browser for the client size.
    virtual void LayoutToolbar() {}
    // Asks the browser for the page source (force: even when one is stored).
    virtual void RequestSource(bool force);
    // Puts an address at the front of the view's address history (live pages, http and https
    // only); with alsoToRecent also into the application's recent-URL list.
    virtual void AddUrlHistory(const char16_t* address, bool alsoToRecent);
    // The result page of the page's result document as HTML; false when there is none.
    virtual bool BuildResultPage(CWideText& html);
    // The result page of the view's page from a result JSON (with reparse its score text is
    // applied to the page first); the page's status text when it has no result. False when
    // there is no page or no text could be made.
    bool ComposeResultPage(bool reparse, const char16_t* json, CWideText& html);
    // What the view's last built result page did not take whole of its result; it belongs to
    // no page until that page is shown (KeepShownResultPageCuts).
    const CResultPageCuts& GetBuiltResultPageCuts() const { return m_builtCuts; }
    // The last built result page was loaded as the pane's in-memory page pageNumber (0: it did
    // not load): its cuts are that page's from now on. The newest pages of the view keep their
    // cells, older ones only their token (a reply of theirs that holds a placeholder is refused).
    void KeepShownResultPageCuts(int pageNumber);
    // The cuts of the view's result page that the pane loaded as pageNumber; null when the view
    // showed no such page (then no text of its reply is a placeholder).
    const CResultPageCuts* FindShownResultPageCuts(int pageNumber) const;
    // The view's commands: with a command-UI it answers the state, without it runs the command.
    // False when the view has no handler for the id.
    virtual bool DispatchCommand(unsigned id, CCmdUI* cmdUI);
    // True while a page-source request waits for its answer.
    virtual bool IsSourceRequestPending() const { return false; }
    // ---- A page stuck in its own script (the check window, the program's close) ----
    // Asks the page's renderer for a sign of life (any renderer not stuck in a script answers
    // at once); asked again on later calls while unanswered.
    virtual void ProbePage(uint32_t now) { (void)now; }
    // The one rule of browser/pagestuck.h: the page has answered no probe for at least waitMs
    // (0: its last probe waits), has no question of its own up and does not run the program's
    // check inside its reply window.
    virtual bool IsPageStuck(uint32_t now, uint32_t waitMs) const
    {
        (void)now;
        (void)waitMs;
        return false;
    }
    // Gives the page up: its renderer is ended, and what the view waits for from it (the page
    // source, check replies, the check after loading) is dropped, so the view is idle.
    virtual void GiveUpPage() {}
    // A load of the pane's result browser ended (pageNumber: its in-memory page; 0 with loaded
    // false: the browser's renderer ended; 0 with loaded true: it was given another page);
    // latestPage: the page the browser was given last.
    virtual void OnResultPageEnded(int pageNumber, bool loaded, int latestPage)
    {
        (void)pageNumber;
        (void)loaded;
        (void)latestPage;
    }
    // A check of the page waits for its result page to show in the pane.
    virtual bool IsResultPageComing() const { return false; }
    // The pane was given the view's page: the view may add a word in the status bar about what
    // the pane shows.
    virtual void OnShownInPane() {}

    CMainFrame* GetMainFrame() const { return m_frame; }
    // The page while the frame's collection holds it with this view, else null.
    CPageRecord* GetPage() const;
    WorkViewId GetViewId() const { return m_viewId; }
    int GetMode() const { return m_mode; }
    unsigned GetControlId() const { return m_controlId; }
    // Busy: waiting to check after loading, or waiting for the page source. The frame's timer
    // never closes busy views.
    bool IsBusy() const { return m_checkAfterLoad != 0 || IsSourceRequestPending(); }
    // Holds the program's close: only the program's own work in the page (the source it waits
    // for, which a check holds back). A check still waiting for its page goes with the view.
    bool HoldsClose() const { return IsSourceRequestPending(); }
    // The page is fully done: its source stored, title and address received and its automatic
    // capture holding an image.
    bool IsPageDone() const;
    bool IsBrowserHidden() const { return m_browserHidden; }

    // Check after loading: set by the frame when it opens the page for a check, cleared by the
    // check when it starts or when the page can no longer be checked.
    uint8_t m_checkAfterLoad = 0;
    // Least-recently-used stamp from the frame's use numbers.
    uint32_t m_useStamp = 0;
    // GetTickCount when the window was made.
    uint32_t m_creationTick = 0;
    // Set by the browser client when the page's title and address arrived.
    uint8_t m_titleReceived = 0;
    uint8_t m_addressReceived = 0;

protected:
    CMainFrame* m_frame;
    CPageRecord* m_pageHint;
    int m_mode;

private:
    WorkViewId m_viewId;
    unsigned m_controlId = 0;
    bool m_browserHidden = false;
    CResultPageCuts m_builtCuts;
    std::vector<std::pair<int, CResultPageCuts>> m_shownCuts;  // page number, cuts; oldest first
};

// The view of an id while it exists, else null.
CWorkViewBase* FindWorkView(WorkViewId id);
// The work view of a page, or null.
CWorkViewBase* WorkViewOf(const CPageRecord* page);

// ---- Source views and placeholder tab windows ---------------------------------------------

// A page's source view: the stored source in the editor, read-only, with HTML highlighting and
// a line-number margin.
class CSourceViewTab : public CWndSCINTILLA, public IWorkTabWindow {
    Q_OBJECT

public:
    CSourceViewTab(CMainFrame* frame, CPageRecord* page, QWidget* parent);
    int GetWorkTabKind() const override { return kTabKindSourceView; }
    CPageRecord* GetPage() const { return m_page; }
    CMainFrame* GetMainFrame() const { return m_frame; }
    // Shows a text (read-only when asked, else editable).
    virtual void SetText(const char16_t* text, bool readOnly);
    const CWideText& GetText() const { return m_text; }
    // The page forgets its source view when it goes.
    void ForgetPage() { m_page = nullptr; }

private:
    CMainFrame* m_frame;
    CPageRecord* m_page;
    CWideText m_text;
};

// The saved-page list's tab until the list view lands.
class CSavedPageListTab : public QWidget, public IWorkTabWindow {
    Q_OBJECT

public:
    explicit CSavedPageListTab(QWidget* parent);
    int GetWorkTabKind() const override { return kTabKindSavedList; }
};

// ---- The workspace --------------------------------------------------------------------------

// Which tab a caller asks about: kind, index (-1 none) and window (null none).
struct CWorkTabInfo {
    CWorkTabInfo() = default;
    // Asks the workspace; index -1 is the active tab.
    CWorkTabInfo(const CWorkSpace* workspace, int index);

    int kind = kTabKindNone;
    int index = -1;
    QWidget* window = nullptr;
};

// The strip: the program's tab control with its owner workspace.
class CWorkSpaceTab final : public TabCtrl {
    Q_OBJECT

public:
    explicit CWorkSpaceTab(CWorkSpace* owner);
    CWorkSpace* GetOwner() const { return m_owner; }
    // Places the tab windows in the window area: the current one shown, the others hidden.
    void LayoutTabWindows();
    // Rebuilds the tooltip's tools: one per tab over its rectangle with its kind's text.
    void RebuildTabTools();

protected:
    // The tools follow the tabs wherever they move.
    void OnLayoutChanged() override { RebuildTabTools(); }
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    CWorkSpace* m_owner;
};

class CWorkSpace : public QWidget, public CTabCtrlNotify {
    Q_OBJECT

public:
    explicit CWorkSpace(CMainFrame* frame);
    ~CWorkSpace() override;

    // Makes the window a child of parent over rect (parent coordinates) with its strip; false
    // when the strip cannot be made.
    bool Create(QWidget* parent, const RECT& rect, unsigned id = kWorkSpaceId);

    // ---- Operations the frame and the views call ----
    // Called after creation and after a tab was removed; does nothing here.
    virtual void OnTabsChanged() {}
    // A view became the shown one: the frame's current work view and its result display follow,
    // and the title is renewed.
    virtual void OnActiveViewChanged(QWidget* view);
    // The tab menu at a screen point.
    virtual void ShowTabMenu(int index, QWidget* window, int x, int y);
    virtual bool CanSwitchTab(const CWorkTabInfo& from, const CWorkTabInfo& to);
    // Inserts a tab before index; index 0 or less (and the tab count) appends. False for an index
    // above the tab count.
    virtual bool InsertTab(int index, const char16_t* caption, QWidget* window);
    virtual bool CreateTabStrip(const RECT& rect, unsigned id);
    virtual int MapTabIndex(int index) const { return index; }
    // Fills info for a tab (negative: the strip's selected tab) and returns its kind.
    virtual int GetTabInfo(CWorkTabInfo* info, int index) const;
    // The first tab after `after` (from the first when negative) of the kind, info filled; -1.
    virtual int FindTabOfKind(CWorkTabInfo* info, int kind, int after) const;
    virtual bool CloseTabAt(int index);
    virtual bool CloseTab(QWidget* window);
    // Takes a tab out (another one shown first when it was the selected one) and destroys its
    // window; a work view's page forgets it and a live page leaves the project.
    virtual bool RemoveTab(QWidget* window, int index);
    // The tooltip of a tab by its kind; false for none.
    virtual bool GetTabTooltip(int index, CWideText* text) const;

    // Makes a tab the shown one (page mode, strip selection, browsers hidden or not, status
    // indicators, focus).
    void SwitchToTab(int index);
    void SelectTab(int index);
    void ActivateView(QWidget* window);
    void ActivateTabOfKind(int kind);
    // The window of the current tab (index written when asked), or null.
    QWidget* GetActiveView(int* index = nullptr) const;
    // Re-titles the work-view tabs: "%u %s" for saved pages, the title (or "실제 페이지") for
    // live pages.
    void RenumberSavedTabs();

    // ---- State ----
    CMainFrame* GetMainFrame() const { return m_frame; }
    CWorkSpaceTab& GetTabStrip() { return m_strip; }
    const CWorkSpaceTab& GetTabStrip() const { return m_strip; }
    int GetTabCount() const { return int(m_windows.size()); }
    QWidget* GetTabWindow(int index) const;
    // The index of a tab window, or -1.
    int IndexOfWindow(const QWidget* window) const;
    int GetCurrentIndex() const { return m_current; }
    // The rectangle new tab windows take, in the strip's coordinates.
    RECT GetTabWindowRect() const;
    // Remembers the current tab (before a new tab is added) and gives it back.
    void RememberCurrentTab() { m_remembered = m_current; }
    int GetRememberedTab() const { return m_remembered; }
    // Sets the caption of the tab that holds window.
    void SetTabCaption(QWidget* window, const char16_t* caption);
    // Marks the tab of window inactive (shown only in the other page mode) and updates the strip.
    void SetTabInactive(QWidget* window, bool inactive);

    // ---- Strip input (the strip calls these after its own handling) ----
    void OnStripDoubleClick(POINT client);
    void OnStripRightButton(POINT client, POINT screen);

    // CTabCtrlNotify
    void OnTabSelected(TabCtrl* ctrl, CTabCtrlItem* tab) override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    // The page a work view or source view shows (null for other windows).
    CPageRecord* PageOfTabWindow(QWidget* window) const;
    void PlaceStrip();
    void ApplyPageMode(int mode);

    CMainFrame* m_frame;
    CWorkSpaceTab m_strip;
    QFont m_uiFont;
    int m_uiFontHeight = 0;
    int m_current = -1;
    int m_remembered = -1;
    std::vector<QPointer<QWidget>> m_windows;
    CWideText m_samples[4];
    bool m_created = false;
};
