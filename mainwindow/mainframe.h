// The one top-level window of the program: it owns the project, the page collection with every
// page record, the workspace of tabs, the evaluation pane, the menu bar, toolbar and status bar.
// It finishes start-up inside the event loop, keeps at most ten saved-page views open, opens page
// records in work views, decides when the program may close and shows the status texts.
//
// Calls between windows are queued calls that carry page records checked against the collection
// or guarded pointers (QPointer); no raw window pointer outlives the call that received it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "browser/htmlsyncowner.h"
#include "controls/commands.h"
#include "evaluation/itemrows.h"
#include "evaluation/pagemodel.h"
#include "foundation/resource.h"
#include "foundation/text.h"
#include "foundation/uiseam.h"
#include "mainwindow/framerules.h"
#include "mainwindow/workspace.h"
#include "projects/crawldesk.h"
#include "platform/msgbox.h"
#include "projects/projectdoc.h"

class CBlockedCloseWatcher;
class CCheckerApp;
class CEvalPane;
class CPageList;
class CURLMgrView;
class CKSTPaneDivider;
class CRecentUrlList;
class QDockWidget;
class QLabel;
class QTimer;
class QToolBar;
class QTextBrowser;
class QCloseEvent;
class QSessionManager;

// ---- Ids of the frame ----------------------------------------------------------------------

constexpr unsigned kFrameTimerId = 1000;
constexpr int kFrameTimerMs = 50;
constexpr unsigned kMenuBarId = 59398;
constexpr unsigned kToolBarId = 59392;
constexpr unsigned kStatusBarId = 59393;
constexpr unsigned kEvalPaneId = 134;
constexpr unsigned kMainMenuId = 702;

// Commands the frame itself serves.
constexpr unsigned kCmdSavedList = 33785;
constexpr unsigned kCmdCrawlDesk = 2002;
constexpr unsigned kCmdReportList = 33786;
constexpr unsigned kCmdLivePage = kPageModeLive;
constexpr unsigned kCmdSavedPage = kPageModeSaved;
constexpr unsigned kCmdPaneOrList = 2100;
constexpr unsigned kCmdSourceTab = 5100;
constexpr unsigned kCmdSourceTab2 = 5102;
constexpr unsigned kCmdExit = 57665;
constexpr unsigned kCmdFind = 6002;
constexpr unsigned kCmdAbout = 57664;
constexpr unsigned kCmdShortcutKeys = 5502;
constexpr unsigned kCmdCheckUpdate = 5504;

// ---- The frame -----------------------------------------------------------------------------

class CMainFrame : public QMainWindow, public IPageModelNotify, public ICommandTarget, public IHtmlSyncOwner {
    Q_OBJECT

public:
    // app may be null (tests): no recent-URL list then.
    explicit CMainFrame(CCheckerApp* app);
    ~CMainFrame() override;

    // Window creation: options, bars, evaluation pane, the 50 ms timer and the workspace; false
    // when any part cannot be made.
    bool Create();
    // Queues the start-up continuation (the frame stays hidden until it runs).
    void PostStartup();
    // The start-up continuation: the saved-page list tab, the update check, the frame shown, the
    // start page, the pending project file.
    void OnFrameStartup();
    // Without a place or size given, the frame takes the desktop's default placement
    // (DefaultWindowRect) in the work area.
    void PlaceByDefault();
    RECT DesktopWorkArea() const;
    bool IsStartupShown() const { return m_startupShown; }
    // Makes the saved-page list tab (start-up does it; tests may call it themselves).
    void CreateSavedListTab();

    // ---- Pages and views ----
    // Opens a page record in a new work view tab. mode 0: saved pages kPageModeSaved, others
    // kPageModeLive. Returns the view, or null when it cannot be made.
    CWorkViewBase* OpenPageInWorkView(CPageRecord* page, int mode, bool checkAfterLoad, bool activate);
    // Makes a page current: opens its view when it has none (with post: queues the selection
    // and returns), shows its results in the evaluation pane and activates its tab.
    void SelectPage(unsigned commandId, CPageRecord* page, bool post, intptr_t wParam);
    // The page record whose work view is the given view, or null (collection order).
    CPageRecord* FindPageOfView(const QWidget* view) const;
    // The source-view tab of a page and its tab index; null and -1 when none.
    CSourceViewTab* FindSourceView(const CPageRecord* page, int* tabIndex) const;
    // The first control id from 59649 up that no tab window uses.
    unsigned GetFreeChildId() const;
    // Saved pages that hold a work view; saved pages.
    int CountOpenWorkViews() const;
    int GetSavedPageCount() const;
    // Captures of a saved page, or with null of all saved pages.
    int CountCaptures(const CPageRecord* page) const;
    // mode -1: with more than ten open saved-page views closes the least used closable one and
    // returns its page (null when none was closed). Other modes close nothing and return the
    // page of the smallest use stamp.
    CPageRecord* CloseLeastUsedWorkView(int mode, int, int, CPageRecord* keep);
    // Stores the current saved page; with stamp its view takes the next use number.
    void SetCurrentPage(CPageRecord* page, bool stamp);
    CPageRecord* GetCurrentPage() const;
    // The next use number (for views as they are made and pages made current).
    uint32_t TakeUseNumber() { return m_nextUse++; }
    // True when no page's work view is busy. With close, and only then, closes every work view
    // (last page first) and saved pages forget their views. Nothing is closed while any view
    // is busy.
    bool AllWorkViewsIdle(bool close);
    // Opens the "HomeURL" page as a new live page in an activated tab.
    CWorkViewBase* OpenStartPage();
    // The first live page of the collection (null when none).
    CPageRecord* FirstLivePage() const;

    // ---- Title, tooltips, status ----
    void UpdateTitle();
    void ApplyTooltipSettingsToAll();
    int GetTooltipDelay() const { return TooltipDelayOf(m_tooltipMode); }
    unsigned GetTooltipMode() const { return m_tooltipMode; }
    // Takes the mode, saves the options (false when they could not be written) and applies the
    // tooltips everywhere.
    bool SetTooltipMode(unsigned mode);
    // Takes the mode back without saving (after a save that failed).
    void RestoreTooltipMode(unsigned mode);
    // The application look (205-219): style and palette, stored as "ApplicationLook".
    void OnApplicationLook(unsigned id);
    unsigned GetApplicationLook() const { return m_applicationLook; }
    // Where the user manual is installed.
    static CWideText ManualPath();
    // With a text: shows it (replacing the top with replace); null pops and empties the pane.
    void PushStatusText(const char16_t* text, bool replace);
    void PushStatusTextId(unsigned id, bool replace);
    // A text about a page (about one document of it when document is not 0): it replaces the
    // top and goes when another page, or another document of the page, is shown.
    void PushPageStatusText(const CPageRecord* page, uint64_t document, const char16_t* text);
    // page is shown now (null: no page): status texts about other pages go.
    void OnPageShown(const CPageRecord* page);
    // A new document of page came: its status texts about other documents go.
    void OnPageDocument(const CPageRecord* page, uint64_t document);
    // 0 the saved-page list, 1 a live page's view, 2 a saved page's view.
    void SetStatusIndicators(int viewKind);
    const std::vector<unsigned>& GetStatusIndicators() const { return m_indicators; }
    // The text of the first status pane and of an indicator pane.
    CWideText GetStatusPaneText(unsigned paneId) const;
    // Refreshes the indicator texts.
    void UpdateStatusPanes();

    // ---- Batch work, screen, evaluation pane ----
    bool IsBatchActive() const { return m_batchCount != 0; }
    void BeginBatch() { ++m_batchCount; }
    void EndBatch()
    {
        if (m_batchCount > 0)
            --m_batchCount;
    }
    int GetScreenDpi() const;
    int GetEvalPaneWidth() const;
    void UpdateEvalButtonCounts();
    // Marks saved pages of the same address (case-sensitive) as duplicates.
    void MarkDuplicateUrl(const char16_t* address);
    // The view whose results the evaluation pane shows (null when none).
    CWorkViewBase* GetPaneView() const { return m_paneView.data(); }
    void SetPaneView(CWorkViewBase* view) { m_paneView = view; }
    // The pane's result browser shows the page's result page or its status text, and the score
    // labels the page's score (from the result page's load on).
    void ShowPageResults(CPageRecord* page, CWorkViewBase* view);
    // The pane says that a result is coming exactly while the view it shows waits for its
    // result page: a check's, or the one the pane loads to show the page.
    void UpdateResultComing();
    // The page's result page is on its way to the pane.
    bool IsResultComing(const CPageRecord* page) const;
    // The score labels written again for the page they show (the check items shown changed).
    void RefreshScoreLabels();
    // The evaluation pane (null before creation).
    CEvalPane* GetEvalPaneWindow() const { return m_evalPane; }
    // The divider between the workspace and the pane.
    CKSTPaneDivider* GetPaneDivider() const { return m_paneDivider; }
    // The result browser's text when the pane has no browser engine (tests and fallbacks).
    const CWideText& GetPaneResultText() const { return m_paneResultText; }

    // ---- Delegates ----
    // The one check and normaliser of web addresses (see CheckWebAddress).
    int CheckUrl(CWideText& address, bool normalise, int defaultScheme, bool dropFragment, bool checkExtension);
    int MsgBox(CTextOrId text, CTextOrId caption, unsigned style, QWidget* owner = nullptr);
    int MsgBoxId(unsigned id, CTextOrId caption, unsigned style);
    int MsgBoxText(const char16_t* text, CTextOrId caption, unsigned style);
    void LoadOptions();
    bool SaveOptions();

    // ---- Members other parts reach ----
    CCheckerApp* GetApp() const { return m_app; }
    // The module the program's resources come from.
    HMODULE GetAppInstance() const { return GetMainResourceModule(); }
    // The application's recent-URL list (null without an application unless one was set).
    CRecentUrlList* GetRecentUrlList() const { return m_recentUrls; }
    void SetRecentUrlList(CRecentUrlList* list) { m_recentUrls = list; }
    CCheckItemRow& GetCheckItemRoot() { return m_itemRoot; }
    CPageCollection& GetPages() { return *m_pages; }
    const CPageCollection& GetPages() const { return *m_pages; }
    CProjectDocument& GetProject() { return *m_project; }
    CWorkSpace& GetWorkSpace() { return *m_workspace; }
    const CWorkSpace& GetWorkSpace() const { return *m_workspace; }
    QWidget* GetSavedListView() const { return m_savedList.data(); }
    // The saved-page list view and its page list (null before the list tab exists).
    CURLMgrView* GetUrlMgrView() const;
    CPageList* GetPageList() const;
    QToolBar* GetToolBar() const { return m_toolBar; }
    QDockWidget* GetEvalPane() const;
    // The project file named by a drop: the save question, then the file opens as the project.
    void DropFiles(const std::vector<CWideText>& names);
    // True while the save question of a close or a session end runs (no views open then).
    bool IsSavingToClose() const { return m_savingToClose; }

    // Opens the crawl desk when none is open.
    void ShowCrawlDesk();
    CCrawlDesk* GetCrawlDesk() const { return m_crawlDesk.data(); }

    // The crawl settings.
    int m_crawlPageCap = 50;
    int m_crawlResponseLimit = 60;
    int m_crawlDepthLimit = 4;
    int m_crawlSameBoardLimit = 5;

    // ---- Work views ----
    // Makes the work view object of a page (not yet a window). The program installs the one that
    // makes CWorkView; without one a blank view stands in.
    using WorkViewFactory = std::function<CWorkViewBase*(CMainFrame* frame, CPageRecord* page, int mode)>;
    static void SetWorkViewFactory(WorkViewFactory factory);

    // ---- Closing ----
    // Whether a finished close ends the event loop (on by default).
    void SetQuitOnClose(bool quit) { m_quitOnClose = quit; }
    // One try of the close: the save question on the first try of an attempt, then either
    // everything closes (true) or a retry is scheduled from a timer until kCloseWaitMs passed.
    bool TryClose();
    // The retry the timer runs; tests may run it by hand.
    void RetryClose();
    bool IsCloseInProgress() const { return m_closeAttempt.InProgress(); }
    bool IsCloseRetryScheduled() const;
    bool IsClosed() const { return m_closed; }
    // The window system asked the frame to close while a modal dialog blocks it (Qt gives the
    // frame no close event then): a list re-check or a batch save in that dialog is asked
    // whether to stop; once it stopped and its dialog is gone the close goes on as any other.
    // Another dialog or question is answered first: the request is dropped.
    void OnBlockedCloseRequest();
    // A run was stopped for a close that has not gone on yet.
    bool IsCloseAfterRunPending() const;
    // End of the desktop session: false when the save question was cancelled.
    bool QueryEndSession();
    // The session manager asks whether the session may end: the save question when the user may
    // be asked. Nothing closes here (another program may still refuse the end); false refuses.
    bool CommitSessionData(bool allowsInteraction);
    // The session really ends (the application is asked to quit after a commit): every view
    // closes (EndSession) without a second question. False when there was no commit.
    bool OnSessionQuit();
    // Closes idle views until none is busy or maxWaitMs passed, keeping events flowing between
    // rounds; then removes every page. True when every view was closed.
    bool EndSession(uint32_t maxWaitMs);

    // ---- Commands ----
    bool OnCmdMsg(unsigned id, CCmdUI* cmdUI) override;
    bool DispatchCommand(unsigned id, CCmdUI* cmdUI);
    // Runs every update handler of the bars (what the idle pass does).
    void UpdateCommandUi();

    // ---- IPageModelNotify ----
    bool IsViewInPane(WorkViewId view) const override;
    void UpdateScoreLabels(CPageRecord* page) override;
    void RedrawPageRow(CPageRecord* page) override;
    void MarkPageListDirty() override;
    void MeasurePageRow(CPageRecord* page) override;
    void InvalidatePageList() override;
    IResultBrowser* GetPaneResultBrowser() override;

    // ---- IHtmlSyncOwner ----
    QWidget* GetFrameWindow() override;
    bool IsResultBrowser(const CHTMLSync* host) override;
    // The view the pane shows, else the active tab's work view, as a query target.
    IKsaInfosTarget* GetKsaInfosTarget() override;
    // The pane's result pages are tagged with the id of the view they were built for.
    IKsaInfosTarget* GetKsaInfosTargetFor(intptr_t tag) override;
    // The tag of the pane's latest text (0: built for no view).
    intptr_t GetPaneResultTag() const { return m_paneResultTag; }
    // The guideline viewer is not built: the status bar names the item.
    bool ShowGuide(unsigned item) override;
    // The result browser's loads and renderer: told to the work views (a check's result page).
    void OnHostPageEnded(CHTMLSync* host, int pageNumber, bool loaded) override;
    // The crawl hooks: for the crawl desk's crawl browser only.
    bool CrawlOnAddressChange(CHTMLSync* host, const QString& url) override;
    bool CrawlOnTitleChange(CHTMLSync* host, const QString& title) override;
    bool CrawlOnBeforePopup(CHTMLSync* host, CWebBrowser* browser, const QString& targetUrl, bool userGesture) override;
    bool CrawlOnBeforeBrowse(CHTMLSync* host, CWebBrowser* browser, const QString& url, bool isMainFrame,
                             bool isRedirect) override;
    bool CrawlOnJSDialog(CHTMLSync* host, CWebBrowser* browser, EJSDialogType type, const QString& message,
                         const QString& defaultPrompt, CJSDialogResult& result) override;
    bool CrawlOnBeforeDownload(CHTMLSync* host, CWebBrowser* browser, const CDownloadItem& item,
                               const QString& suggestedName, CDownloadCallback& callback) override;
    bool CrawlOnLoadFailed(CHTMLSync* host, int httpStatus) override;
    bool CrawlOnPageInfo(CHTMLSync* host, const char16_t* text) override;

    // The 50 ms timer's work (title, least-used closing); tests may run it by hand.
    void OnFrameTimer();

signals:
    // After the frame closed for good (every page removed).
    void frameClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void setVisible(bool visible) override;

private:
    class CPaneResultBrowser;
    class CProjectHostImpl;

    bool CreateBars();
    // The first status pane shows the stack's shown text.
    void ShowFirstStatusPane();
    bool CreateEvalPane();
    void FinishClose();
    // Ends the event loop (the program's end).
    void EndEventLoop();
    // A program that keeps running shows its frame (a close begun while it was hidden).
    void ShowIfNoWindow();
    // The crawl desk is gone; when it was the last window, the program closes.
    void OnCrawlDeskClosed();
    void OnOpenPageRecord(CPageRecord* page, intptr_t wParam);
    bool HasPage(const CPageRecord* page) const;
    void SwitchLiveSaved(unsigned id);
    void OpenSourceTab();
    CWorkViewBase* ActiveWorkView() const;
    bool RoutePageCommand(unsigned id, CCmdUI* cmdUI);
    void BuildCommandMap();
    void InstallAccelerators();
    // Commands of the desks, validators, maker pages, looks and edit routing.
    void BuildMoreCommands();
    void RunValidator(unsigned id);
    void ShowProjectSettings(unsigned id);
    // Checks 1000-1002 with the saved-page list active: its current page in its view, or the
    // list's own check of two or more selected pages.
    bool RouteSavedListCheck(CCmdUI* cmdUI, QWidget* list);
    bool RouteEditCommand(unsigned id, CCmdUI* cmdUI);
    void InstallLookStyle();
    // Closes the views that are not busy (forQuit: that do not hold the program's close, so a
    // check waiting for its page goes with its view); returns how many are left open. With
    // onlyWhenAllIdle nothing closes while one is left.
    int CloseIdleViews(bool onlyWhenAllIdle, bool forQuit = false);
    // Closing: every view that holds the close asks its page for a sign of life.
    void ProbeBusyViews(uint32_t now);
    // Closing: how the pages of the views that hold the close answer.
    EBusyPages BusyPagesState(uint32_t now) const;
    // Closing: the page of every view that holds the close is given up (its renderer ended).
    void GiveUpBusyViews();
    void OpenManual();
    void UpdateRecentFileMenu(CCmdUI* ui);

    CCheckerApp* m_app;
    CRecentUrlList* m_recentUrls = nullptr;
    CCheckItemRow m_itemRoot;
    CCommandMap m_commands;
    std::unique_ptr<CProjectHostImpl> m_projectHost;
    std::unique_ptr<CProjectDocument> m_project;
    bool m_savingToClose = false;
    CWorkSpace* m_workspace = nullptr;
    QPointer<QWidget> m_savedList;
    QPointer<CCrawlDesk> m_crawlDesk;
    std::unique_ptr<ICrawlDeskHost> m_crawlHost;
    CPageRecord* m_currentPage = nullptr;
    uint32_t m_nextUse = 0;
    std::unique_ptr<CPageCollection> m_pages;
    CWideText m_title;
    CWideText m_titleNew;
    unsigned m_tooltipMode = kTooltipModeDefault;
    unsigned m_applicationLook = 205;
    unsigned m_office2007Style = 215;
    std::vector<unsigned> m_indicators;
    int m_batchCount = 0;
    bool m_startupShown = false;
    bool m_created = false;
    bool m_closed = false;
    bool m_quitOnClose = true;
    int m_updateTick = 0;
    CCloseAttempt m_closeAttempt;
    bool m_sessionCommitted = false;
    QTimer* m_frameTimer = nullptr;
    QTimer* m_closeRetryTimer = nullptr;
    // A close that waits for the dialog of the run it stopped to go.
    QTimer* m_closeAfterRunTimer = nullptr;
    QPointer<QWidget> m_stoppedRunWindow;
    std::unique_ptr<CBlockedCloseWatcher> m_blockedCloseWatcher;
    QToolBar* m_toolBar = nullptr;
    QLabel* m_firstPane = nullptr;
    std::vector<std::pair<unsigned, QLabel*>> m_indicatorPanes;
    CEvalPane* m_evalPane = nullptr;
    CKSTPaneDivider* m_paneDivider = nullptr;
    std::unique_ptr<CPaneResultBrowser> m_paneResult;
    CWideText m_paneResultText;
    intptr_t m_paneResultTag = 0;
    QPointer<CWorkViewBase> m_paneView;
    const CPageRecord* m_labelPage = nullptr;  // the page the score labels show (compared only)
    int m_paneResultPage = 0;  // the pane's result page on its way (its page number), 0 when none
    int m_timerGuard = 0;
};

// Retry period of a close held by busy views.
constexpr int kCloseRetryMs = 100;
// How long the end of the session waits for busy views.
constexpr uint32_t kSessionEndWaitMs = 10000;

// The frame the application made (null when none).
CMainFrame* GetMainFrame();
