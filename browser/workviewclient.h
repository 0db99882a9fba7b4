// The browser client of one work view: what makes the view's browser a checking tool.
//
// A saved page cannot be navigated away from; load failures are written into the page record;
// popups open as new work views; JavaScript dialogs never block the page; the context menu has
// the view's own commands; DevTools open in the view's bottom pane. The client also holds the
// query router through which the page scripts talk to the host (workviewquery.h).
//
// The view owns the client (see workviewhost.h for the order of use). Everything runs on the UI
// thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "browser/offscreenwnd.h"
#include "browser/pageasks.h"
#include "browser/pagestuck.h"
#include "browser/testscheme.h"
#include "browser/workviewhost.h"
#include "platform/web/browserclient.h"
#include "platform/web/queryrouter.h"
#include "platform/web/webbrowser.h"

// Context-menu commands of the work view.
constexpr int kWorkViewMenuShowDevTools = 26500;
constexpr int kWorkViewMenuHideDevTools = 26501;
constexpr int kWorkViewMenuInspect = 26502;
constexpr int kWorkViewMenuCheckPage = 26503;
constexpr int kWorkViewMenuSavePage = 26504;
constexpr int kWorkViewMenuOpenInBrowser = 26505;

// Height of a DevTools pane that has none remembered.
constexpr int kDefaultDevToolsHeight = 250;

// The page a failed load shows, under the failed address; address and error text are escaped.
QString BuildLoadErrorPage(const QString& failedUrl, const QString& errorText, int errorCode);
// A suggested download name made safe for a file in one folder: only its last path part, no
// control characters, no leading dots or spaces, no trailing dots or spaces; "download" when
// nothing is left.
QString SanitizeDownloadName(const QString& suggested);
// True for an address whose scheme the engine hands to another program ("mailto:",
// "spotify:" ...): anything but the schemes a page is shown from.
bool IsExternalProtocolUrl(const QString& url);

// The answer that brought the document a view shows: what decides the page. One record for
// every rule that asks; it belongs to the document and goes with it.
struct CDocumentAnswer {
    enum EKind {
        kNone,      // no document yet
        kWaiting,   // a document of the web whose answer the engine has not told yet
        kHttp,      // the answer of its address: code is the HTTP status (of a file: 200)
        kNoAnswer,  // the program's error document of a load that got no answer: code is its error
        kProgram,   // a page of the program's own, from memory
    };
    EKind kind = kNone;
    int code = 0;
    bool asked = false;  // kHttp: the address asked again, not the engine's end, told it
    bool IsKnown() const { return kind != kWaiting; }
};

class CWorkViewClient final : public CBrowserClient {
public:
    explicit CWorkViewClient(IWorkViewHost* host);
    // Closes a browser still open, then drops the handlers.
    ~CWorkViewClient() override;
    CWorkViewClient(const CWorkViewClient&) = delete;
    CWorkViewClient& operator=(const CWorkViewClient&) = delete;

    // The view; null once the view is gone (then every callback leaves the view alone).
    IWorkViewHost* GetHost() const { return m_host; }
    void SetHost(IWorkViewHost* host) { m_host = host; }

    // The main browser: null before creation and after close.
    CWebBrowser* GetBrowser() const { return m_browser.data(); }
    CWorkViewOffscreenWnd* GetOsrHandler() const { return m_osr.data(); }
    void SetOsrHandler(CWorkViewOffscreenWnd* window);
    // The window the browser goes in when there is no off-screen window.
    void SetMainHwnd(QWidget* window) { m_mainWindow = window; }
    // The address loaded again after a renderer crash of a live page ("--url=", else the home
    // page option).
    QString GetStartupUrl() const { return m_startupUrl; }
    void SetStartupUrl(const QString& url) { m_startupUrl = url; }

    // Creates the view's browser for address in the off-screen window (or the main window),
    // rendered for an off-screen window, with the query functions kept from the page's own
    // scripts. Null when the engine is not running or a browser exists already.
    CWebBrowser* CreateBrowser(const QString& address);
    // Closes the main browser (its OnBeforeClose runs at once).
    void CloseBrowser();

    // Loading. A load asked for here counts as loading at once.
    void LoadUrl(const QString& address);
    // Loads one of the program's own test pages: from then on the test pages' query handlers
    // answer in this view (only to the test pages themselves).
    void LoadTestPage(const QString& address);
    bool AreTestPagesOpened() const { return m_testPagesOpened; }
    void Reload();
    // A step in the page's history, the user's. The view loads only while the engine loads:
    // a step inside the document shown starts no load.
    void GoBack();
    void GoForward();
    // How long a page has to show it still runs its script once the user leaves it; a page
    // stuck that long (pagestuck.h) is ended and the load goes on in a new renderer.
    static constexpr uint32_t kLeaveAnswerMs = 2000;
    // How long a page whose own document is in waits for the rest (pictures, fonts, frames)
    // before it no longer counts as loading: a part that never comes does not hold the page.
    // A saved page's answer, which the engine tells only at the load's end, is then asked for
    // again (CWebBrowser::AskAnswer); nothing of the page is touched, and what comes late shows
    // when it comes.
    static constexpr int kPartsWaitMs = 5000;
    // How long a navigation that rides on a load the engine still runs waits for its document
    // once the engine reports that load over (another document's end) before it is given up.
    static constexpr int kAwaitDocumentMs = 10000;
    bool IsLoading() const
    {
        return m_loadRequested || m_awaitingDocument || (m_isLoading && !m_partsWaitOver) || IsAnswerAwaited() ||
               IsHistoryStepPending();
    }
    // The page's own document is in and only its parts still load: the view waits for them at
    // most kPartsWaitMs.
    bool IsWaitingForParts() const
    {
        return m_documentIn && IsLoading() && !m_loadRequested && !IsHistoryStepPending();
    }
    // The answer that brought the document shown now.
    const CDocumentAnswer& GetDocumentAnswer() const { return m_answer; }
    // Its HTTP status: 0 while none is known (or the document is not of the web).
    int GetDocumentStatus() const { return m_answer.kind == CDocumentAnswer::kHttp ? m_answer.code : 0; }
    // While the document shown is the program's own error document of a load that got no answer
    // (refused, unknown host, blocked port, TLS failure): that load's error code (negative);
    // else 0.
    int GetDocumentLoadError() const { return m_answer.kind == CDocumentAnswer::kNoAnswer ? m_answer.code : 0; }
    // A saved page's document shown was checked: it asks its site nothing more until the user or
    // the program loads it again. The parts the site still holds back are let go (the load is
    // stopped; not while another load is on its way or the answer is not known), so that they
    // keep none of the site's connections from the next page, and a refresh of its own is refused.
    void SavedPageChecked();
    // Counts the main-frame documents the view has had.
    uint64_t GetDocumentCount() const { return m_documentCount; }
    // Ends the renderer of a page stuck in a script; the page is not reloaded after it.
    void EndStuckRenderer();
    // The engine's history now (a step inside a document moves it without a load).
    bool CanGoBack() const;
    bool CanGoForward() const;

    // ---- A page stuck in its own script (pagestuck.h) ----
    // Probes the page; an unanswered probe is sent again every CPageProbe::kResendMs. A view
    // without a renderer has nothing that could answer: its probes stay unanswered.
    void ProbePage(uint32_t now);
    // The one rule: silent for waitMs, no question of its own up, not running the program's
    // check inside its reply window (the host says).
    bool IsPageStuck(uint32_t now, uint32_t waitMs) const;
    // A probe waits for the page's answer.
    bool IsProbeWaiting() const { return m_probe.IsWaiting(); }
    // A question of the page's own is up (the leave question).
    bool IsQuestionUp() const { return m_probe.IsQuestionUp(); }

    // DevTools in the view's bottom pane, inspecting the element at point (view coordinates;
    // (-1, -1) for none).
    void ShowDevTools(QPoint inspectAt);
    void CloseDevTools();

    // ---- CBrowserClient ----
    CMessageRouter* GetMessageRouter() override { return m_router.get(); }
    void OnAfterCreated(CWebBrowser* browser) override;
    bool DoClose(CWebBrowser* browser) override;
    void OnBeforeClose(CWebBrowser* browser) override;
    bool OnBeforePopup(CWebBrowser* browser, const QString& targetUrl, bool userGesture) override;

    void OnLoadError(CWebBrowser* browser, bool isMainFrame, int errorCode, const QString& errorText,
                     const QString& failedUrl) override;
    void OnLoadingStateChange(CWebBrowser* browser, bool isLoading, bool canGoBack, bool canGoForward) override;
    void OnLoadEnd(CWebBrowser* browser, bool isMainFrame, int httpStatusCode) override;

    void OnAddressChange(CWebBrowser* browser, bool isMainFrame, const QString& url) override;
    void OnTitleChange(CWebBrowser* browser, const QString& title) override;

    bool OnBeforeBrowse(CWebBrowser* browser, const QString& url, bool isMainFrame, bool isRedirect,
                        bool userGesture) override;
    bool OnPermissionRequest(CWebBrowser* browser, const QString& origin, EPermission permission) override;
    void OnRenderProcessTerminated(CWebBrowser* browser, ETerminationStatus status, int exitCode) override;

    bool OnJSDialog(CWebBrowser* browser, const QString& originUrl, EJSDialogType type, const QString& message,
                    const QString& defaultPrompt, CJSDialogResult& result) override;

    void OnBeforeContextMenu(CWebBrowser* browser, const CContextMenuParams& params, CMenuModel& model) override;
    bool OnContextMenuCommand(CWebBrowser* browser, const CContextMenuParams& params, int commandId) override;

    bool OnDragEnter(CWebBrowser* browser, int allowedOps) override;
    void OnBeforeDownload(CWebBrowser* browser, const CDownloadItem& item, const QString& suggestedName,
                          CDownloadCallback& callback) override;
    bool OnProcessMessageReceived(CWebBrowser* browser, const CProcessMessage& message) override;
    // The program's check script tells the view when a run of it starts (kCheckRunStartMark).
    bool OnConsoleMessage(CWebBrowser* browser, EConsoleLevel level, const QString& message, const QString& source,
                          int line) override;

    // The folder downloads go to (the user's documents folder); made when missing. Empty when it
    // cannot be made.
    static QString DownloadFolder();

private:
    // How the user leaves the page shown.
    enum class ELeave { Load, Reload, History };
    // The user leaves the page shown: the load counts at once and is the user's.
    void StartLeave();
    // The next main-frame navigation is the user's.
    void StartUserNavigation();
    void StepHistory(int offset);
    // A step in the history of the user's that neither moved inside the document nor has the
    // engine loading yet; the leave watch ends it (the page answers, or it is stuck and ended).
    bool IsHistoryStepPending() const;
    // The document shown is no longer the one the engine loads: its wait for parts is over.
    void ForgetDocumentIn();
    // The user's step in the history ended without an engine load or a document.
    void EndHistoryStepInDocument();
    // A page stuck in a script keeps the next document from coming: while the leave waits, the
    // page is probed, and once it is stuck (pagestuck.h) the renderer that held the document
    // being left is ended, when it still holds the page.
    void WatchLeave(ELeave how, const QString& target, int historyIndex = -1);
    void StepLeaveWatch();
    void StopLeaveWatch();
    // Loads target once the engine is done reporting the renderer's end.
    void LoadAfterRendererEnd(const QString& target);
    // Steps to the history entry at index (at target) once the engine is done reporting it.
    void StepAfterRendererEnd(int index, const QString& target);
    bool IsMainBrowser(const CWebBrowser* browser) const { return browser && browser == m_browser.data(); }
    // The answer of the document shown is on its way: an ask of it runs, or the page is a saved
    // one (judged by its answer) that the engine still loads and nobody asked yet.
    bool IsAnswerAwaited() const;
    // Asks the answer of a saved page's document of the web once a load, when its parts held it
    // past the wait or the engine ended its load without telling.
    void AskAnswerIfUntold();
    void StartAnswerAsk();
    // A mark of the document shown (by prompt, or on the console where prompts are ignored):
    // taken, and true, when it is one of the client's.
    bool TakeDocumentMark(CWebBrowser* browser, const QString& mark, const QString& value);
    // The document shown is there (its first mark, with its own address).
    void DocumentCame(const QString& documentHref);
    // The navigation the engine took into a load it still ran is over: its document came, it
    // ended without one, or it is given up.
    void StopAwaitingDocument();
    void SetLoadRequested(bool requested);
    void TellLoading();
    // The user's clicks and key presses in the page so far (see CPageDownloadGate).
    uint64_t UserInputCount() const;
    // Shows the next waiting alert of the page when no box is open.
    void ShowNextAlert();
    // A main-frame document started by a navigation is there: the dialog rules hear of it.
    void RenewDialogs();
    // The page's document went (another one started, or its renderer ended): its alert box
    // closes unanswered and its waiting alerts go.
    void DocumentGone();

    IWorkViewHost* m_host;
    bool m_isLoading = false;
    bool m_loadRequested = false;
    // The engine took the load asked for into a load it still ran (its own start was reported
    // before): the documents then, so that its end ends the load asked for once one came.
    bool m_requestInEngineLoad = false;
    uint64_t m_requestInEngineDocuments = 0;
    // The answer of the document shown, the address it came from, whether its load event came,
    // and the ask of its answer.
    CDocumentAnswer m_answer;
    QString m_documentAddress;
    bool m_documentLoaded = false;
    // The saved page's document that was checked (SavedPageChecked), by its count; 0 for none.
    uint64_t m_checkedDocument = 0;
    enum class EAnswerAsk { None, Running, Done };
    EAnswerAsk m_answerAsk = EAnswerAsk::None;
    // A navigation the engine took into a load it still ran (it reports no start of its own, and
    // the one end it reports may be that of the document being left): awaited until its document
    // comes or its own end is reported.
    bool m_awaitingDocument = false;
    QString m_awaitedUrl;
    QTimer m_awaitTimer;
    // The error document loaded for the last failed load (its LoadString number) and its code.
    int m_errorPageNumber = 0;
    int m_errorPageCode = 0;
    QString m_startupUrl;
    QPointer<CWebBrowser> m_browser;
    bool m_closing = false;
    QPointer<QWidget> m_mainWindow;
    QPointer<CWorkViewOffscreenWnd> m_osr;
    // The last main-frame address the navigation checks let through.
    QString m_allowedMainUrl;
    // The address reloaded after the last renderer crash, until the view loads or the page
    // goes elsewhere.
    QString m_crashReloadUrl;
    // The page's probes; answers of a renderer since ended or replaced are not counted.
    CPageProbe m_probe;
    unsigned m_probeGeneration = 0;
    uint64_t m_probeAnswers = 0;
    // The user's leave of a page that may be stuck in a script (WatchLeave): how, to where, the
    // renderer that held the document being left, and what had come when it began.
    struct CLeave {
        bool active = false;
        ELeave how = ELeave::Load;
        QString target;
        int historyIndex = -1;  // a step in the history: the entry stepped to
        qint64 rendererPid = 0;
        uint64_t documents = 0;  // m_documentCount when it began
        uint64_t answers = 0;    // m_probeAnswers when it began
        bool engineLoads = false;  // the engine started a load since
    };
    CLeave m_leave;
    QTimer m_leaveTimer;
    // The leave whose stuck renderer was ended: it goes on once the engine reports the end.
    CLeave m_leaveAfterEnd;
    bool m_stuckEnded = false;  // EndStuckRenderer ended the renderer: no reload follows
    // What the page may still ask of the user.
    CPageDialogGate m_dialogs;
    CPageDownloadGate m_downloads;
    bool m_alertQueued = false;  // a call to ShowNextAlert is on its way
    QPointer<QWidget> m_alertOwner;  // the window of the alert box that is up
    // What each new main-frame document says first, before any script of the page runs: a
    // prompt with this text from the program's own script world (the page cannot read it).
    QString m_documentMark;
    // The main-frame documents that have said the mark.
    uint64_t m_documentCount = 0;
    // What the document says once it is parsed (its parts may still load), and whether the
    // document shown has said it since the last navigation; then the wait for its parts, and
    // whether that wait is over.
    QString m_documentInMark;
    bool m_documentIn = false;
    QTimer m_partsTimer;
    // What the document says at its load event.
    QString m_documentLoadedMark;
    bool m_partsWaitOver = false;
    // The next main-frame document is one the user asked for (the address box, reload).
    bool m_userNavigation = false;
    bool m_leaveAsked = false;  // the leave question came since
    // A main-frame navigation started (and whether the user asked for it) whose document is not
    // there yet, and the document count when it started.
    bool m_dialogsNavigating = false;
    bool m_dialogsRenewed = false;
    uint64_t m_dialogsDocuments = 0;
    // The program loaded its test pages here (LoadTestPage).
    bool m_testPagesOpened = false;
    // Queued calls (popups, alert boxes) die with the client; open questions see it go.
    std::unique_ptr<QObject> m_guard;
    // Declared before the router, which cancels its queries through them when it goes.
    CQueryHandlerSet m_handlers;
    std::unique_ptr<CMessageRouter> m_router;
};
