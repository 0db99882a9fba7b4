// One browser inside a host widget (a QWebEngineView filling the host).
//
// Created with CWebBrowser::Create; the browser is a child object of its host and ends with it,
// or earlier with Close(). Hold it in a QPointer (CWebBrowserRef) where it may outlive a call.
// The client must outlive the browser: close the browser (Close) before the client goes; after
// Close no callback reaches the client. Every operation runs on the UI thread.
//
// Addresses: the page's own scripts see the engine's address of pseudo and in-memory pages
// (location.href "kst-local://tests/a.html"); everything this class and the client get is the
// address asked for ("http://tests/a.html", or the address given to LoadString).
//
// Script worlds. A browser made for an untrusted page (settings.trustedPage false, the default)
// installs cefQuery / cefQueryCancel and its focus report in the isolated world
// (QWebEngineScript::ApplicationWorld): the page's own scripts can neither see nor call them,
// while the scripts the host runs with ExecuteJavaScript share that world and can. A trusted
// page (the system's own result and test pages) has them in its main world.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

class CBrowserClient;
class CMessageRouter;
class QWebEngineNewWindowRequest;
class CWebBrowserPage;
class CWebBrowserView;
class CWebBridge;
class QWebEngineView;
class QWebEnginePage;
class QWidget;

// Whether a drag carrying these addresses is refused by every browser view: one of them is a
// local file or is not a web address by the rule of typed addresses (CheckWebAddress), so a drop
// never opens a file: or other address that could not be typed.
bool IsRefusedDrop(const QList<QUrl>& urls);

struct CBrowserSettings {
    bool windowless = false;   // rendered for an off-screen window (the view lives in the host either way)
    bool trustedPage = false;  // query functions in the page's main world
    // The program's own test pages (top frame at the pseudo host "http://tests/", which the
    // client serves from its resources) get the query functions in their main world too.
    bool testPageQueries = false;
    // The isolated profile (WebEngineIsolatedProfile): for browsers that visit outside sites on
    // their own, sharing no cookies, storage or cache with the program's other browsers.
    bool isolatedProfile = false;
    // The viewers' profile (WebEngineViewerProfile): for browsers that show one outside site
    // (see SetOwnSite), sharing no cookies, storage or cache with the program's other browsers.
    bool viewerProfile = false;
    // Shows only what the program loads into it (LoadString, LoadURL, and those pages again
    // through its history or a reload): every other navigation, of the page or of a frame in it
    // (a link followed, an address dropped onto it, a script's), is refused. New windows are the
    // client's to allow (OnBeforePopup); they never get the trusted query functions.
    bool programPagesOnly = false;
    // The pages of LoadString reach the engine from page files of the program's own (a private
    // folder, names nobody can guess; webinternal.h), which the engine takes in at the speed of
    // a file, not through a scheme handler. Such a page may load what its own content policy
    // allows from the network, as a page from memory may, and no local file but itself; only
    // this browser shows it.
    bool pagesFromFiles = false;
};

class CWebBrowser final : public QObject {
    Q_OBJECT

public:
    // A browser in host (null: a top-level window of its own, used for popups). Calls
    // client->OnAfterCreated, then loads url ("about:blank" when empty). Null when the engine is
    // not initialised.
    static CWebBrowser* Create(QWidget* host, CBrowserClient* client, const QString& url,
                               const CBrowserSettings& settings = CBrowserSettings());
    // The browser of a view's page, or null.
    static CWebBrowser* FromPage(const QWebEnginePage* page);
    // The browser with this identifier, or null.
    static CWebBrowser* FromIdentifier(int id);

    ~CWebBrowser() override;

    int GetIdentifier() const { return m_id; }  // 1, 2, ... in creation order; never reused
    CBrowserClient* GetClient() const { return m_client; }
    bool IsWindowless() const { return m_settings.windowless; }
    bool IsTrustedPage() const { return m_settings.trustedPage; }
    bool IsPopup() const { return m_popup; }
    bool IsClosing() const { return m_closing; }
    // False from the end of the page's renderer (a crash, a kill) until the next load starts or
    // another renderer holds the page: the main frame then runs no script and gives no source.
    bool HasLiveRenderer() const { return !IsRendererGone(); }
    // Ends the page's renderer process now, whatever it runs (a page stuck in a script answers
    // nothing else). The engine reports the end later (the client's OnRenderProcessTerminated);
    // a renderer shared with other pages ends for them too. False when there is none to end.
    // With onlyPid, only while that process is still the page's renderer (see GetRendererPid).
    bool EndRenderer(qint64 onlyPid = 0);
    // The process of the renderer that holds the page's document now; 0 when none is known.
    qint64 GetRendererPid() const;
    QWidget* GetHostWidget() const;
    QWebEngineView* GetView() const;
    QWebEnginePage* GetPage() const;
    // The script world of the query functions and of ExecuteJavaScript.
    unsigned GetScriptWorld() const;

    // ---- loading ----
    void LoadURL(const QString& url);
    // Loads html (any size, served as UTF-8) from memory as the page of url; the client sees url
    // as the address. An empty url means "http://tests/HTMLSync". Under "http://tests/" the
    // page's relative addresses go to the pseudo host; under another address it has none.
    // Returns the page's number (never 0; 0 when nothing was loaded): queries of that document
    // name it while they are routed (GetQueryingPageNumber).
    int LoadString(const QString& html, const QString& url) { return LoadString(QStringView(html), url); }
    // The same, read in place (a long text is encoded once, straight into the page's bytes).
    int LoadString(QStringView html, const QString& url);
    QString GetURL() const;       // as the client sees it
    QString GetTitle() const;     // the document's own title, empty while it has none
    bool IsLoading() const { return m_isLoading; }
    // The program's last load was asked for and the engine has not yet reported it (its start or
    // its end, or the end the watch of an unreported load stands in for).
    bool IsRequestedLoadPending() const;
    bool CanGoBack() const;
    bool CanGoForward() const;
    void GoBack();
    void GoForward();
    // The history: the entry shown (or being gone to), an entry's address, and a step to an
    // entry (false when there is none at index).
    int GetHistoryIndex() const;
    QString GetHistoryUrl(int index) const;
    bool GoToHistoryIndex(int index);
    void Reload();
    void ReloadIgnoreCache();
    void StopLoad();
    // A download of url, reported to the client like a download of the page.
    void StartDownload(const QString& url);

    // ---- scripts (main frame) ----
    // Runs code in the browser's script world; scriptUrl and startLine name it in error messages.
    void ExecuteJavaScript(const QString& code, const QString& scriptUrl = QString(), int startLine = 0);
    // Runs code in a chosen world (QWebEngineScript::MainWorld 0, ApplicationWorld 1, ...).
    void ExecuteJavaScriptInWorld(const QString& code, unsigned worldId);
    // Runs code in the browser's script world and gives its value (undefined / errors: invalid).
    void EvaluateJavaScript(const QString& code, std::function<void(const QVariant&)> result,
                            int worldId = -1);
    // ---- editing ----
    // The edit command 삭제: removes the selection of the focused field or editable content, in
    // whichever frame has the focus; with nothing selected it does nothing. done (optional) gets
    // whether a selection was removed, later on the UI thread.
    void DeleteSelection(std::function<void(bool)> done = {});
    // Whether the engine reports a selection in the focused frame (what 삭제 would act on, when
    // it is in an editable place).
    bool HasSelection() const;

    // The page's HTML source / text (main frame), given later on the UI thread.
    void GetSource(std::function<void(const QString&)> visitor);
    void GetText(std::function<void(const QString&)> visitor);

    // ---- view ----
    // Zoom level as a power of 1.2 (0 = 100 %); the engine's factor is clamped to 25 %..500 %,
    // the level read back is the one set.
    double GetZoomLevel() const { return m_zoomLevel; }
    void SetZoomLevel(double level);
    void SetFocus(bool focus);
    // Hidden views stop painting; shown again they repaint.
    void WasHidden(bool hidden);

    // DevTools of this page in pane (a second view filling it); inspectAt >= 0 inspects the
    // element there. Opening again reuses the pane's view.
    void ShowDevTools(QWidget* pane, QPoint inspectAt = QPoint(-1, -1));
    void CloseDevTools();
    bool HasDevTools() const;

    // Pixels of the shown page. A hidden page is made visible first and a new frame is waited
    // for (at most timeoutMs; then what the view holds is taken); afterwards it is hidden again.
    // done runs later on the UI thread; a null image when the browser is gone.
    void GrabPixels(std::function<void(const QImage&)> done, int timeoutMs = 5000);
    // Same, waiting in a local event loop.
    QImage GrabPixelsNow(int timeoutMs = 5000);

    // Closes the browser: client->OnBeforeClose, pending queries cancelled, the view deleted
    // (later, from the event loop). The object itself is deleted then too.
    void Close();

    // ---- used by the layer ----
    void DeliverProcessMessage(const QString& name, const QVariantList& arguments);
    void PostQueryReply(const QString& documentToken, int pageId, int state, const QString& text, int code);
    void OnFocusReport(bool editable);
    bool IsFocusOnEditable() const { return m_lastEditable; }
    // While a query of this browser is offered to the router's handlers: the number LoadString
    // gave the in-memory page that sent it; 0 for pages loaded by address and outside routing.
    int GetQueryingPageNumber() const { return m_queryingPage; }
    // While the end of a load of the main frame is reported to the client (OnLoadEnd,
    // OnLoadError): the number LoadString gave the page whose load ended; 0 for others.
    int GetLoadingPageNumber() const { return m_loadingPage; }
    // Meanwhile also the address of the load that ended, as the client sees addresses (the
    // engine reports one end for loads that overlap: it may be the end of a document already
    // left); empty outside such a report.
    const QString& GetLoadingUrl() const { return m_loadingUrl; }
    // A document's own address (location.href, as the page's scripts see it) as the client sees
    // it, and the number LoadString gave it (0: none of those).
    static QString VisibleAddressOf(const QString& documentHref);
    static int PageNumberOf(const QString& documentHref);

    // ---- the answer of a document's address ----
    // The engine tells the answer that brought the top document (its HTTP status) only when the
    // document's load ends, after every picture, font, script and frame of it. This asks the
    // address again, now, as a navigation asks it, on connections of the program's own
    // (answerask.h); nothing of the document changes. done gets the HTTP status, or 0 when none
    // came (another scheme than http(s), no answer, the limit passed); later, on the UI thread,
    // once, unless the browser went first.
    static constexpr int kAskAnswerLimitMs = 15000;
    void AskAnswer(const QString& address, std::function<void(int)> done);
    // The number LoadString gave the page the browser shows now (0: none of those).
    int GetShownPageNumber() const;
    // With programPagesOnly: the pages of one outside site are shown too, in the page and in
    // its frames: every address of the site's origin (scheme, host and port; http or https).
    // An empty or other address: none. When the page the program loads (LoadURL) is redirected
    // to the site's "www." twin within https, the site becomes that host (sitelock.h), once per
    // load.
    void SetOwnSite(const QUrl& site);
    const QUrl& GetOwnSite() const { return m_ownSite; }
    // With programPagesOnly: the navigations refused so far and the address of the last one.
    int GetRefusedNavigationCount() const { return m_refusedNavigations; }
    const QString& GetLastRefusedNavigation() const { return m_lastRefusedNavigation; }

private:
    CWebBrowser(QWidget* host, CBrowserClient* client, const CBrowserSettings& settings, bool popup);
    void Build(QWidget* host);
    void InstallScripts();
    void ConnectPage();
    void HandleLoadingChanged(int status, int errorDomain, int errorCode, const QString& errorText,
                              const QUrl& url);
    // The program asked for a load (LoadURL, LoadString) of this engine address.
    void NoteRequestedLoad(const QUrl& engineUrl);
    // Looks whether the requested load whose end the engine will not report has ended.
    void CheckUnreportedLoad();
    void HandlePopup(const QUrl& url, bool userGesture, QWebEngineNewWindowRequest& request);
    CBrowserClient* ActiveClient() const { return m_closing ? nullptr : m_client; }
    CMessageRouter* Router() const;
    void DropQueries();
    void ApplyZoom();
    // Whether a navigation to this engine address shows a page the program loaded here.
    bool IsProgramNavigation(const QUrl& engineUrl, bool isMainFrame) const;
    // A redirect of the program's own load: true when it moved the site lock to its target.
    bool TakeStartRedirect(const QUrl& engineUrl);
    friend class CWebBrowserPage;
    friend class CWebBrowserView;
    friend class CWebBridge;

    int m_id;
    CBrowserClient* m_client;
    CBrowserSettings m_settings;
    QUrl m_programUrl;  // engine address of the last LoadURL
    QUrl m_ownSite;     // the origin of SetOwnSite, empty when none
    bool m_startChain = false;          // the main frame's navigation is the program's own load
    bool m_startRedirectTaken = false;  // that load already moved the site lock
    int m_refusedNavigations = 0;
    QString m_lastRefusedNavigation;
    bool m_popup;
    bool m_closing = false;
    bool m_isLoading = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_lastEditable = false;
    double m_zoomLevel = 0.0;
    int m_frameSerial = 0;
    int m_queryingPage = 0;
    int m_loadingPage = 0;
    QString m_loadingUrl;
    bool m_rendererGone = false;
    qint64 m_gonePid = 0;  // the renderer that ended
    bool IsRendererGone() const;
    // The engine reports one start and one end for loads that overlap: a load asked for while
    // another ran, whose start went unreported, has its end unreported too once that other one
    // ended. Such a load is watched until its document is complete.
    QUrl m_requestedUrl;             // engine address of the program's last load
    bool m_requestReported = true;   // the engine reported a start since, or its end
    QTimer* m_unreportedWatch = nullptr;
    int m_unreportedChecks = 0;
    QPointer<CWebBrowserView> m_view;
    CWebBrowserPage* m_page = nullptr;
    CWebBridge* m_bridge = nullptr;
    QPointer<QWebEngineView> m_devTools;
    std::unique_ptr<QWidget> m_ownWindow;  // popups: their own top-level window
};

using CWebBrowserRef = QPointer<CWebBrowser>;
