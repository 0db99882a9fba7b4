/*
 * Connects the engine's browser events to the HTML sync host that owns this client. The first
 * browser created becomes the host's own (m_browser), and each later one is kept as a popup
 * through QPointer. Most display, load and key events pass on only for the main frame of browsers
 * that IsKeptBrowser accepts, and reach the host's owner through its crawl hooks, page-end notices
 * and accelerator handling. Page messages go through a CMessageRouter to CWebClientQueryHandler,
 * which accepts result-page and crawl commands only from that main frame. The client also blocks
 * printing and unknown schemes, answers JavaScript dialogs, replaces the context menu with a
 * notice and steers a setup download, under m_lock, to a path it builds.
 */
#include "browser/webclient.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "browser/checkerapp.h"
#include "browser/htmlsync.h"
#include "evaluation/textformats.h"
#include "foundation/encoding.h"
#include "foundation/files.h"
#include "foundation/resource.h"
#include "foundation/uiseam.h"
#include "platform/msgbox.h"

namespace {

// String resource ids shown through MsgBoxId or loaded by StringOf.
constexpr unsigned kIdsRightClickInResults = 4170;
constexpr unsigned kIdsRightClick = 4171;
constexpr unsigned kIdsNoPrinting = 4172;
constexpr unsigned kIdsDownloadStarts = 4173;
constexpr unsigned kIdsDownloadProgress = 4174;

const char kCrawlPrefix[] = "CrawlURLs:";
// Must equal the length of kCrawlPrefix ("CrawlURLs:" has 10 characters); the two change together.
constexpr int kCrawlPrefixLength = 10;
const char kNoPrintScriptName[] = "kst-no-print";
// Replaces window.print with a function that does nothing.
const char kNoPrintScript[] = "window.print=function(){}";

// The pointer is valid only while the QString lives unchanged, so callers pass it straight into a
// call.
const char16_t* Utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// Returns an empty QString when the id has no string resource.
QString StringOf(unsigned id)
{
    const char16_t* text = FindStringResource(nullptr, id);
    return text ? QString::fromUtf16(text) : QString();
}

IHtmlSyncOwner* OwnerOf(const CHTMLSync* host) { return host ? host->GetOwner() : nullptr; }

// Returns null if the host, its owner or the owner's frame window is missing.
QWidget* FrameOf(const CHTMLSync* host)
{
    IHtmlSyncOwner* owner = OwnerOf(host);
    return owner ? owner->GetFrameWindow() : nullptr;
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------

bool IsHtmlSyncAddress(const QString& frameUrl)
{
    // Drops the fragment before comparing, so "<address>#top" matches the address itself.
    const int hash = frameUrl.indexOf(QLatin1Char('#'));
    const QString document = hash < 0 ? frameUrl : frameUrl.left(hash);
    return document == QLatin1String(kHtmlSyncAddress);
}

// The limit is inclusive: a size of exactly kMaxPageQuotaBytes is granted.
bool IsPageQuotaGranted(int64_t newSize) { return newSize <= kMaxPageQuotaBytes; }

// A case-sensitive prefix test; only this one scheme is passed to the shell.
bool IsOsHandledProtocol(const QString& url) { return url.startsWith(QLatin1String("spotify:")); }

// ---- the query handler ---------------------------------------------------------------------

bool CWebClientQueryHandler::OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame,
                                     int64_t queryId, const QString& request, bool persistent,
                                     CQueryCallbackRef callback)
{
    (void)queryId;
    (void)persistent;
    (void)callback;  // the page never reads an answer
    // Browsers whose client is not a CWebClient give null here, and their queries are declined.
    auto* client = browser ? dynamic_cast<CWebClient*>(browser->GetClient()) : nullptr;
    CHTMLSync* host = client ? client->GetOwner() : nullptr;
    if (!host)
        return false;
    IHtmlSyncOwner* owner = host->GetOwner();
    // A host without an owner or without a frame window declines every query.
    if (!owner || !owner->GetFrameWindow())
        return false;
    // Only the host's own page talks to the program: its own browser (not a popup), its main
    // frame (not a frame of any other page inside it).
    const bool ownPage = client->IsKeptBrowser(browser) && isMainFrame;
    const QString ksaPrefix = QString::fromUtf16(kKsaInfosPrefix);
    if (request.startsWith(ksaPrefix)) {
        // Result-page commands change page records: only the result browser's own page sends
        // them, never a browser of the isolated profile.
        if (!ownPage || host->IsIsolated() || !IsHtmlSyncAddress(frameUrl) || !owner->IsResultBrowser(host))
            return false;
        // The payload after the prefix is passed along with the page number the browser reports
        // for the query.
        const QString payload = request.mid(kKsaInfosPrefixLength);
        return host->OnKsaInfos(Utf16(payload), browser->GetQueryingPageNumber());
    }
    if (request.startsWith(QLatin1String(kCrawlPrefix))) {
        // Crawl messages need only the own page; the result-browser, isolation and address checks
        // apply to the result-page commands only.
        if (!ownPage)
            return false;
        const QString text = request.mid(kCrawlPrefixLength);
        return owner->CrawlOnPageInfo(host, Utf16(text));
    }
    return false;
}

// ---- the client ------------------------------------------------------------------------------

CWebClient::CWebClient(CHTMLSync* owner) : m_owner(owner)
{
    CScopeTimer timer(u"CWebClient::CWebClient");
    // m_handlers owns the handlers and the router holds only their raw pointers, so the destructor
    // must detach them before freeing them.
    m_handlers.push_back(std::make_unique<CWebClientQueryHandler>());
    m_router = std::make_unique<CMessageRouter>();
    for (const auto& handler : m_handlers)
        m_router->AddHandler(handler.get());
}

CWebClient::~CWebClient()
{
    CScopeTimer timer(u"CWebClient::~CWebClient");
    // Closes the browsers first, then detaches each handler from the router, then destroys the
    // router and the handlers.
    CloseBrowsers();
    for (const auto& handler : m_handlers)
        m_router->RemoveHandler(handler.get());
    m_router.reset();
    m_handlers.clear();
}

int CWebClient::GetPopupCount() const
{
    int count = 0;
    // Counts only popups that still exist and are not closing; a QPointer becomes null once its
    // browser is deleted.
    for (const QPointer<CWebBrowser>& popup : m_popups)
        if (popup && !popup->IsClosing())
            ++count;
    return count;
}

void CWebClient::CloseBrowsers()
{
    // Popups run on this client too: they close with the host.
    const std::vector<QPointer<CWebBrowser>> popups = m_popups;
    for (const QPointer<CWebBrowser>& popup : popups)
        if (popup && !popup->IsClosing())
            popup->Close();
    m_popups.clear();
    if (m_browser && !m_browser->IsClosing())
        m_browser->Close();
}

bool CWebClient::IsHostBusy() const { return m_owner && m_owner->GetBusyCount() > 0; }

// ---- life span ----

void CWebClient::OnAfterCreated(CWebBrowser* browser)
{
    if (!browser)
        return;
    {
        // The first browser created becomes the host's own; every later one is recorded as a
        // popup.
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_browser)
            m_browser = browser;
        else
            m_popups.push_back(browser);
    }
    QWebEnginePage* page = browser->GetPage();
    if (!page)
        return;
    // Other programs are never started by the engine itself (see OnBeforeBrowse).
    page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // No page of a host prints, in any frame.
    QWebEngineScript noPrint;
    // The script is injected into the main world at document creation, in every frame, so
    // window.print is replaced before the page's own scripts run.
    noPrint.setName(QString::fromLatin1(kNoPrintScriptName));
    noPrint.setWorldId(QWebEngineScript::MainWorld);
    noPrint.setInjectionPoint(QWebEngineScript::DocumentCreation);
    noPrint.setRunsOnSubFrames(true);
    noPrint.setSourceCode(QString::fromLatin1(kNoPrintScript));
    page->scripts().insert(noPrint);
}

bool CWebClient::DoClose(CWebBrowser* browser)
{
    // The page cannot close the host's own browser; a popup closes as asked.
    return IsKeptBrowser(browser);
}

void CWebClient::OnBeforeClose(CWebBrowser* browser)
{
    // Removes the closing browser, along with any entries whose browser has already been
    // destroyed.
    for (auto it = m_popups.begin(); it != m_popups.end();) {
        if (!*it || it->data() == browser)
            it = m_popups.erase(it);
        else
            ++it;
    }
}

bool CWebClient::OnBeforePopup(CWebBrowser* browser, const QString& targetUrl, bool userGesture)
{
    CScopeTimer timer(u"CWebClient::OnBeforePopup");
    // A site viewer opens no windows at all.
    if (IsHostBusy() || (m_owner && m_owner->IsSiteViewer()))
        return true;
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    return owner && owner->CrawlOnBeforePopup(m_owner, browser, targetUrl, userGesture);
}

// ---- display ----

void CWebClient::OnAddressChange(CWebBrowser* browser, bool isMainFrame, const QString& url)
{
    CScopeTimer timer(u"CWebClient::OnAddressChange");
    if (!isMainFrame || !IsKeptBrowser(browser))
        return;
    if (IHtmlSyncOwner* owner = OwnerOf(m_owner))
        owner->CrawlOnAddressChange(m_owner, url);
}

void CWebClient::OnLoadEnd(CWebBrowser* browser, bool isMainFrame, int httpStatusCode)
{
    if (!isMainFrame || !IsKeptBrowser(browser))
        return;
    // Status 0 is reported as kCrawlLoadAnswerUnknown, and 400 or above as itself (for example
    // 404). The page-end notice below follows in every case, marked true.
    if (httpStatusCode >= 400 || httpStatusCode == 0) {
        if (IHtmlSyncOwner* owner = OwnerOf(m_owner))
            owner->CrawlOnLoadFailed(m_owner, httpStatusCode == 0 ? kCrawlLoadAnswerUnknown : httpStatusCode);
    }
    if (m_owner && m_owner->GetOwner())
        m_owner->GetOwner()->OnHostPageEnded(m_owner, browser->GetLoadingPageNumber(), true);
}

void CWebClient::OnLoadError(CWebBrowser* browser, bool isMainFrame, int errorCode, const QString&, const QString&)
{
    if (!isMainFrame || !IsKeptBrowser(browser))
        return;
    if (IHtmlSyncOwner* owner = OwnerOf(m_owner)) {
        // An aborted load is reported as kCrawlLoadAnswerUnknown, error 0 as kCrawlLoadCutShort,
        // and any other error as 0.
        owner->CrawlOnLoadFailed(m_owner, errorCode == kNetErrAborted ? kCrawlLoadAnswerUnknown
                                          : errorCode == 0            ? kCrawlLoadCutShort
                                                                      : 0);
    }
    if (m_owner && m_owner->GetOwner())
        m_owner->GetOwner()->OnHostPageEnded(m_owner, browser->GetLoadingPageNumber(), false);
}

void CWebClient::OnRenderProcessTerminated(CWebBrowser* browser, ETerminationStatus, int)
{
    // Page number 0 is used because no loading page number is read here.
    if (IsKeptBrowser(browser) && m_owner && m_owner->GetOwner())
        m_owner->GetOwner()->OnHostPageEnded(m_owner, 0, false);
}

void CWebClient::OnTitleChange(CWebBrowser* browser, const QString& title)
{
    CScopeTimer timer(u"CWebClient::OnTitleChange");
    if (!m_browser || !browser)
        return;
    // A popup's title goes to its own host widget.
    QWidget* window = browser->GetHostWidget();
    if (IsKeptBrowser(browser)) {
        if (IHtmlSyncOwner* owner = OwnerOf(m_owner))
            owner->CrawlOnTitleChange(m_owner, title);
        window = m_owner;  // the host window follows its page's title
    }
    if (window)
        window->setWindowTitle(title);
}

// ---- requests ----

bool CWebClient::OnBeforeBrowse(CWebBrowser* browser, const QString& url, bool isMainFrame, bool isRedirect,
                                bool userGesture)
{
    CScopeTimer timer(u"CWebClient::OnBeforeBrowse");
    (void)userGesture;
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    // The crawl hook is asked first; returning true cancels the navigation.
    if (owner && owner->CrawlOnBeforeBrowse(m_owner, browser, url, isMainFrame, isRedirect))
        return true;
    if (IsOsHandledProtocol(url)) {
        // The address is handed to the shell, and the navigation is cancelled in the engine.
        UiSeam().ShellOpen(Utf16(url));
        return true;
    }
    return false;
}

bool CWebClient::OnCertificateError(CWebBrowser* browser, int errorCode, const QString& url)
{
    (void)browser;
    (void)errorCode;
    (void)url;
    return false;  // the request fails
}

// ---- JavaScript dialogs and keys ----

bool CWebClient::OnJSDialog(CWebBrowser* browser, const QString& originUrl, EJSDialogType type, const QString& message,
                            const QString& defaultPrompt, CJSDialogResult& result)
{
    CScopeTimer timer(u"CWebClient::OnJSDialog");
    (void)originUrl;
    // Starts as cancelled with no input, so every early return below answers the page with a
    // cancel.
    result.success = false;
    result.userInput.clear();
    if (IsHostBusy())
        return true;  // dropped: the page's call ends as cancelled
    // A site viewer's page asks the user nothing: every call is answered at once as cancelled
    // (an alert shows nothing), so no page of that site can hold the program in a box.
    if (m_owner && m_owner->IsSiteViewer())
        return true;
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    if (owner && owner->CrawlOnJSDialog(m_owner, browser, type, message, defaultPrompt, result))
        return true;
    QWidget* frame = FrameOf(m_owner);
    if (type == kJSDialogAlert) {
        // Alerts show a plain box; result.success stays false.
        MsgBoxText(frame, Utf16(message), nullptr, 0);
        return true;
    }
    if (type == kJSDialogPrompt) {
        // The user types the answer; the default text is there at first.
        CWideText value(Utf16(defaultPrompt));
        // A cancelled prompt leaves userInput empty and success false.
        result.success = UiSeam().TextPrompt(frame, Utf16(message), nullptr, &value);
        if (result.success)
            result.userInput = QString::fromUtf16(value.Get(), value.GetLength());
        return true;
    }
    // Confirm, and any other dialog type, becomes an OK/Cancel box, with success only on OK.
    result.success = MsgBoxText(frame, Utf16(message), nullptr, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
    return true;
}

bool CWebClient::OnPreKeyEvent(CWebBrowser* browser, const CKeyEvent& event, bool& isKeyboardShortcut)
{
    (void)isKeyboardShortcut;
    // Only raw key-down events of the host's own browser are offered to the owner as accelerators.
    if (!IsKeptBrowser(browser) || event.type != kKeyEventRawKeyDown)
        return false;
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    return owner && owner->TranslateAccelerator(event);
}

// ---- context menu ----

void CWebClient::OnBeforeContextMenu(CWebBrowser* browser, const CContextMenuParams& params, CMenuModel& model)
{
    CScopeTimer timer(u"CWebClient::OnBeforeContextMenu");
    (void)browser;
    (void)params;
    // The cleared model means no menu appears; a notice box is shown instead, with different text
    // for the result browser.
    model.Clear();
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    const unsigned id = owner && owner->IsResultBrowser(m_owner) ? kIdsRightClickInResults : kIdsRightClick;
    MsgBoxId(FrameOf(m_owner), id, nullptr, MB_OK);
}

bool CWebClient::OnContextMenuCommand(CWebBrowser* browser, const CContextMenuParams& params, int commandId)
{
    CScopeTimer timer(u"CWebClient::OnContextMenuCommand");
    (void)browser;
    (void)params;
    // Print shows the no-printing notice; back and forward are swallowed; other commands are left
    // to the engine.
    switch (commandId) {
    case kMenuIdPrint:
        MsgBoxId(FrameOf(m_owner), kIdsNoPrinting, nullptr, MB_OK);
        return true;
    case kMenuIdBack:
    case kMenuIdForward:
        return true;
    default:
        return false;
    }
}

// ---- downloads ----

bool CWebClient::IsSetupDownload(const CWebBrowser* browser) const
{
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    return IsKeptBrowser(browser) && owner && owner->IsSetupDownloadHost(m_owner);
}

// Builds the setup download path and stores it on the host. It fails when no setup version is
// offered or no folder can be found. The download state is incremented before the folder is
// chosen.
bool CWebClient::MakeSetupPath()
{
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    uint32_t version = 0;
    if (!owner || !owner->GetOfferedSetupVersion(&version))
        return false;  // no update dialog offers a setup
    m_owner->SetDownloadState(m_owner->GetDownloadState() + 1);
    CWideText folder;
    // Prefers the local application data folder, then the temporary folder, then the executable's
    // folder.
    if (folder.SetSpecialFolder(owner->GetFrameWindow(), CSIDL_LOCAL_APPDATA)) {
        folder.Append(u"Halvorix/");
    } else if (!GetTempFolder(folder, nullptr, g_ExeFolder)) {
        folder.Set(g_ExeFolder);
    }
    if (folder.IsEmpty())
        return false;
    MakeDirectoryChain(folder);
    CWideText versionText;
    versionText.FormatVersion(version, 1);
    CWideText name;
    // The file name carries the offered version in its formatted form.
    name.Format(u"KestraneSetup_%s.exe", versionText.Get());
    folder.Append(name);
    m_owner->SetDownloadPath(folder);
    return true;
}

void CWebClient::OnBeforeDownload(CWebBrowser* browser, const CDownloadItem& item, const QString& suggestedName,
                                  CDownloadCallback& callback)
{
    CScopeTimer timer(u"CWebClient::OnBeforeDownload");
    IHtmlSyncOwner* owner = OwnerOf(m_owner);
    // Downloads other than the setup are left to the crawl hook; with no owner, nothing continues
    // them.
    if (!IsSetupDownload(browser)) {
        // Saved only when the crawl hook continues it.
        if (owner)
            owner->CrawlOnBeforeDownload(m_owner, browser, item, suggestedName, callback);
        return;
    }
    QString path;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The path is built once and reused for later setup downloads; the lock keeps the check
        // and the build together.
        if (m_owner->GetDownloadPath().IsEmpty() && !MakeSetupPath()) {
            callback.Cancel();
            return;
        }
        path = QString::fromUtf16(m_owner->GetDownloadPath().Get());
    }
    callback.Continue(path, false);
    owner->SetUpdateStatusText(Utf16(StringOf(kIdsDownloadStarts)));
}

void CWebClient::OnDownloadUpdated(CWebBrowser* browser, const CDownloadItem& item, CDownloadCallback& callback)
{
    CScopeTimer timer(u"CWebClient::OnDownloadUpdated");
    if (!IsSetupDownload(browser)) {
        // Downloads other than the setup are cancelled once they become invalid or are cancelled.
        if (!item.IsValid() || item.IsCanceled())
            callback.Cancel();
        return;
    }
    CWideText status;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // With no stored path, this client never started a setup download, so updates are ignored.
        if (m_owner->GetDownloadPath().IsEmpty())
            return;
        if (!item.IsValid()) {
            m_owner->SetDownloadState(kSetupDownloadInvalid);
        } else if (item.IsComplete()) {
            m_owner->SetDownloadState(kSetupDownloadComplete);
            m_owner->SetDownloadPercent(100);
            // The stored path is replaced with the item's actual full path once the download
            // completes.
            m_owner->SetDownloadPath(Utf16(item.GetFullPath()));
        } else if (item.IsInProgress()) {
            m_owner->SetDownloadState(kSetupDownloadInProgress);
            const int percent = item.GetPercentComplete();
            m_owner->SetDownloadPercent(percent);
            // A negative percent means progress is unknown; no status text is produced then.
            if (percent >= 0)
                status.FormatResource(nullptr, kIdsDownloadProgress, percent);
        } else if (item.IsCanceled()) {
            m_owner->SetDownloadState(kSetupDownloadCancelled);
        }
    }
    // The status text is set after the lock has been released.
    if (!status.IsEmpty())
        OwnerOf(m_owner)->SetUpdateStatusText(status);
}
