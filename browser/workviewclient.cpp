#include "browser/workviewclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <utility>

#include "browser/offscreenwnd.h"
#include "browser/workviewquery.h"
#include "evaluation/pagemodel.h"
#include "foundation/clock.h"
#include "foundation/options.h"
#include "foundation/resource.h"
#include "foundation/uiseam.h"
#include "platform/web/pagescripts.h"

namespace {

const char16_t kAlertCaption[] = u"Kestrane: JavaScript Alert";
constexpr int kMaxDownloadNameLength = 200;

// String-table ids of the context-menu items.
constexpr unsigned kIdsOpenInBrowser = 4320;
constexpr unsigned kIdsShowDevTools = 4321;
constexpr unsigned kIdsHideDevTools = 4322;
constexpr unsigned kIdsCheckPage = 4323;
constexpr unsigned kIdsSavePage = 4324;
constexpr unsigned kIdsInspect = 4325;
constexpr unsigned kIdsPopupBlocked = 4901;
constexpr unsigned kIdsLeavePage = 4902;
constexpr unsigned kIdsStopDialogs = 4903;
constexpr unsigned kLivePageCaptionText = 4182;  // "실제 페이지"

QString StringOf(unsigned id)
{
    const char16_t* text = FindStringResource(nullptr, id);
    return text ? QString::fromUtf16(text) : QString();
}

const char16_t* Utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

QString ToQString(const CWideText& text) { return QString::fromUtf16(text.Get()); }

bool IsWebAddress(const QString& url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The address as the engine writes it: scheme and host in lower case, an empty http(s) path as
// "/", every reserved character percent-encoded.
QString EngineForm(const QString& address)
{
    QUrl url(address);
    if (!url.isValid())
        return address;
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url.toString(QUrl::FullyEncoded);
}

// The navigation target is the page's own address: the same text, or the same address in the
// engine's spelling of it.
bool IsSameAddress(const QString& target, const QString& pageAddress)
{
    return target == pageAddress || EngineForm(target) == EngineForm(pageAddress);
}

// The question the engine asks through a confirm dialog before it leaves a page whose unload
// handler objects.
QString UnloadQuestion()
{
    return QCoreApplication::translate(
        "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

QString EscapeText(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")); }

// Says a mark with a value: by a prompt, which the host answers; a sandboxed document without
// "allow-modals" ignores prompts (null, unheard), and then says it on the console, later.
const char kSayMarkFunction[] =
    "(function (mark, value) { var heard = null; try { heard = prompt(mark, value); } catch (e) {}"
    " if (heard === null) console.log(mark + '\\t' + value); })";

// A dialog is answered in the order the page's frame asks: the mark of a new main-frame document
// comes after every alert of the one before and before any of its own, with the document's own
// address. The second mark comes once the document is parsed, whatever its pictures and frames
// still load; the third at its load event, before any listener of the page's own and before the
// engine tells the load's end.
void InstallDocumentMarks(QWebEnginePage* page, const QString& mark, const QString& inMark, const QString& loadedMark)
{
    const struct {
        const char* name;
        QWebEngineScript::InjectionPoint point;
        QString source;
    } marks[] = {
        {"kst-document-mark", QWebEngineScript::DocumentCreation,
         QStringLiteral("%1('%2', location.href);"
                        "window.addEventListener('load', function () { %1('%3', ''); }, { capture: true, once: true });")
             .arg(QLatin1String(kSayMarkFunction), mark, loadedMark)},
        {"kst-document-in", QWebEngineScript::DocumentReady,
         QStringLiteral("%1('%2', location.href);").arg(QLatin1String(kSayMarkFunction), inMark)},
    };
    for (const auto& m : marks) {
        QWebEngineScript script;
        script.setName(QString::fromLatin1(m.name));
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(m.point);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(m.source);
        page->scripts().insert(script);
    }
}

// The same document's address, whatever part of it is shown.
bool IsSameDocumentAddress(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return EngineForm(QUrl(a).adjusted(QUrl::RemoveFragment).toString()) ==
           EngineForm(QUrl(b).adjusted(QUrl::RemoveFragment).toString());
}

// A link to a part of the document shown: the engine stays in the document.
bool IsJumpInDocument(const QString& target, const QString& current)
{
    const QUrl to(target);
    const QUrl from(current);
    return to.hasFragment() && to != from && to.adjusted(QUrl::RemoveFragment) == from.adjusted(QUrl::RemoveFragment);
}

// The first error of the page's load wins.
void RecordLoadError(CPageRecord* page, int errorCode)
{
    if (page && page->m_loadResult == kLoadResultNone) {
        page->m_loadResult = kLoadResultError;
        page->m_loadErrorCode = errorCode;
    }
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------

QString BuildLoadErrorPage(const QString& failedUrl, const QString& errorText, int errorCode)
{
    return QStringLiteral("<html><body bgcolor=\"white\"><h2>Failed to load URL ") + EscapeText(failedUrl) +
           QStringLiteral(" with error ") + EscapeText(errorText) + QStringLiteral(" (") +
           QString::number(errorCode) + QStringLiteral(").</h2></body></html>");
}

QString SanitizeDownloadName(const QString& suggested)
{
    QString name = suggested;
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;  // control characters and direction marks that disguise an extension
        clean.append(c);
    }
    int begin = 0;
    while (begin < clean.size() && (clean.at(begin) == QLatin1Char('.') || clean.at(begin).isSpace()))
        ++begin;
    int end = clean.size();
    while (end > begin && (clean.at(end - 1) == QLatin1Char('.') || clean.at(end - 1).isSpace()))
        --end;
    clean = clean.mid(begin, end - begin);
    if (clean.size() > kMaxDownloadNameLength) {
        // Long names keep their extension.
        const int dot = clean.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        clean = clean.left(kMaxDownloadNameLength - extension.size()) + extension;
    }
    return clean.isEmpty() ? QStringLiteral("download") : clean;
}

bool IsExternalProtocolUrl(const QString& url)
{
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme.isEmpty())
        return false;
    static const char* const kPageSchemes[] = {
        "http", "https", "about", "data", "blob", "file", "javascript", "chrome", "chrome-error", "devtools",
        "chrome-devtools", "view-source", "ws", "wss", "filesystem", "qrc", "kst-local", "client",
    };
    for (const char* known : kPageSchemes)
        if (scheme == QLatin1String(known))
            return false;
    return true;
}

// ---- the client ------------------------------------------------------------------------------

CWorkViewClient::CWorkViewClient(IWorkViewHost* host)
    : m_host(host), m_documentMark(QStringLiteral("kst-document-") + MakeBridgeSecret()),
      m_guard(std::make_unique<QObject>())
{
    m_documentInMark = m_documentMark + QStringLiteral("-in");
    m_documentLoadedMark = m_documentMark + QStringLiteral("-loaded");
    m_leaveTimer.setInterval(int(CPageProbe::kResendMs));
    QObject::connect(&m_leaveTimer, &QTimer::timeout, m_guard.get(), [this]() { StepLeaveWatch(); });
    m_partsTimer.setSingleShot(true);
    m_partsTimer.setInterval(kPartsWaitMs);
    QObject::connect(&m_partsTimer, &QTimer::timeout, m_guard.get(), [this]() {
        m_partsWaitOver = true;
        // A part that never comes holds the engine's end, and the answer it tells, for good.
        AskAnswerIfUntold();
        TellLoading();
        if (!IsLoading())
            RenewDialogs();
    });
    m_awaitTimer.setSingleShot(true);
    m_awaitTimer.setInterval(kAwaitDocumentMs);
    QObject::connect(&m_awaitTimer, &QTimer::timeout, m_guard.get(), [this]() {
        if (!m_awaitingDocument || m_isLoading)
            return;
        StopAwaitingDocument();
        // What was asked for on the document being left is not done on it.
        if (m_host)
            m_host->OnAwaitedDocumentGivenUp();
    });
    // The test pages' handlers answer only where the program opened its test pages.
    const TestPagesOpenedFn opened = [this](CWebBrowser* browser) {
        return IsMainBrowser(browser) && m_testPagesOpened;
    };
    RegisterDialogTestHandler(m_handlers, opened);
    CreateWorkViewQueryHandler(m_handlers);
    RegisterWindowTestHandler(m_handlers, opened);
    m_router = std::make_unique<CMessageRouter>();
    for (const auto& handler : m_handlers)
        m_router->AddHandler(handler.get());

    const QString urlSwitch = QStringLiteral("--url=");
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(urlSwitch)) {
            m_startupUrl = argument.mid(urlSwitch.size());
            break;
        }
    }
    if (m_startupUrl.isEmpty())
        m_startupUrl = ToQString(g_HomeUrl);
}

CWorkViewClient::~CWorkViewClient()
{
    CloseBrowser();
    m_guard.reset();
    for (const auto& handler : m_handlers)
        m_router->RemoveHandler(handler.get());
    m_router.reset();
    m_handlers.clear();
}

void CWorkViewClient::SetOsrHandler(CWorkViewOffscreenWnd* window)
{
    m_osr = window;
    if (window && m_browser)
        window->AttachBrowser(m_browser);
    TellLoading();
}

CWebBrowser* CWorkViewClient::CreateBrowser(const QString& address)
{
    if (m_browser)
        return nullptr;
    QWidget* hostWidget = m_osr ? static_cast<QWidget*>(m_osr.data()) : m_mainWindow.data();
    if (!hostWidget)
        return nullptr;
    CBrowserSettings settings;
    settings.windowless = true;
    settings.trustedPage = false;
    settings.testPageQueries = true;  // the pseudo host serves only the program's test pages here
    m_closing = false;
    SetLoadRequested(true);
    CWebBrowser* browser = CWebBrowser::Create(hostWidget, this, address, settings);
    if (!browser)
        SetLoadRequested(false);
    return browser;
}

void CWorkViewClient::CloseBrowser()
{
    if (!m_browser)
        return;
    m_closing = true;
    m_browser->Close();
}

void CWorkViewClient::SetLoadRequested(bool requested)
{
    m_loadRequested = requested;
    m_requestInEngineLoad = false;
    TellLoading();
}

void CWorkViewClient::TellLoading()
{
    if (m_osr)
        m_osr->SetLoading(IsLoading());
}

void CWorkViewClient::LoadUrl(const QString& address)
{
    if (!m_browser || m_closing)
        return;
    m_crashReloadUrl.clear();
    // A jump to a part of the page shown stays in the document, and a script address runs in it:
    // the engine starts no load for either.
    const QUrl target(address.trimmed());
    const QUrl current(m_browser->GetURL());
    const bool sameDocument = target.hasFragment() &&
                              target.adjusted(QUrl::RemoveFragment) == current.adjusted(QUrl::RemoveFragment);
    if (!sameDocument && target.scheme().compare(QLatin1String("javascript"), Qt::CaseInsensitive) != 0) {
        StartLeave();
        m_browser->LoadURL(address);
        WatchLeave(ELeave::Load, address);
        return;
    }
    m_browser->LoadURL(address);
}

void CWorkViewClient::Reload()
{
    if (!m_browser || m_closing)
        return;
    if (m_errorPageNumber != 0 && m_browser->GetShownPageNumber() == m_errorPageNumber) {
        // The error document stands for a load that got no answer: that load is tried again (a
        // saved page's always at its own address).
        const CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
        LoadUrl(page && page->m_saved ? ToQString(page->m_address) : m_browser->GetURL());
        return;
    }
    const QString address = m_browser->GetURL();
    StartLeave();
    m_browser->Reload();
    WatchLeave(ELeave::Reload, address);
}

void CWorkViewClient::GoBack() { StepHistory(-1); }

void CWorkViewClient::GoForward() { StepHistory(1); }

bool CWorkViewClient::CanGoBack() const { return m_browser && !m_closing && m_browser->CanGoBack(); }

bool CWorkViewClient::CanGoForward() const { return m_browser && !m_closing && m_browser->CanGoForward(); }

void CWorkViewClient::StepHistory(int offset)
{
    if (!(offset < 0 ? CanGoBack() : CanGoForward()))
        return;
    const int index = m_browser->GetHistoryIndex() + offset;
    // No load is asked for: a step inside the document starts none, and one that leaves it is
    // the engine's to report. Until either shows, the watch holds the step (IsLoading).
    StartUserNavigation();
    offset < 0 ? m_browser->GoBack() : m_browser->GoForward();
    WatchLeave(ELeave::History, m_browser->GetHistoryUrl(index), index);
    TellLoading();
}

bool CWorkViewClient::IsHistoryStepPending() const
{
    return m_leave.active && m_leave.how == ELeave::History && !m_leave.engineLoads;
}

void CWorkViewClient::StartLeave()
{
    SetLoadRequested(true);
    StartUserNavigation();
}

void CWorkViewClient::StartUserNavigation()
{
    m_crashReloadUrl.clear();
    m_userNavigation = true;
    m_leaveAsked = false;
    m_downloads.UserLoaded();
}

void CWorkViewClient::ForgetDocumentIn()
{
    m_documentIn = false;
    m_partsTimer.stop();
    if (std::exchange(m_partsWaitOver, false))
        TellLoading();
}

bool CWorkViewClient::IsAnswerAwaited() const
{
    if (m_answer.IsKnown())
        return false;
    if (m_answerAsk == EAnswerAsk::Running)
        return true;
    // A saved page is judged by its answer: until it is asked for, the engine's end may tell it.
    const CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
    return page && page->m_saved && m_isLoading && m_answerAsk == EAnswerAsk::None;
}

void CWorkViewClient::DocumentCame(const QString& documentHref)
{
    StopAwaitingDocument();
    m_documentLoaded = false;
    m_answerAsk = EAnswerAsk::None;
    // Until the answer of a document of the web is told, nothing is known of it; the program's
    // own documents are known as they come, and a document of another scheme (a file) came
    // without an answer of the web.
    const int number = CWebBrowser::PageNumberOf(documentHref);
    m_documentAddress = CWebBrowser::VisibleAddressOf(documentHref);
    if (number != 0 && number == m_errorPageNumber)
        m_answer = {CDocumentAnswer::kNoAnswer, m_errorPageCode};
    else if (number != 0)
        m_answer = {CDocumentAnswer::kProgram, 0};
    else if (QUrl(m_documentAddress).scheme().toLower() == QLatin1String("file"))
        m_answer = {CDocumentAnswer::kHttp, 200};
    else
        m_answer = {CDocumentAnswer::kWaiting, 0};
}

void CWorkViewClient::AskAnswerIfUntold()
{
    // Only a saved page is judged by its answer: the live page is what the user sees, and its
    // address is asked nothing more. Once a load, after the wait for its parts or once the engine
    // is done with it without telling its answer.
    const CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
    if (!page || !page->m_saved || m_answer.kind != CDocumentAnswer::kWaiting || m_answerAsk != EAnswerAsk::None ||
        !m_browser || m_closing || !(m_partsWaitOver || (!m_isLoading && m_documentLoaded)))
        return;
    StartAnswerAsk();
}

void CWorkViewClient::SavedPageChecked()
{
    m_checkedDocument = m_documentCount;
    if (!m_browser || m_closing || !m_browser->IsLoading() || !m_documentIn || !m_answer.IsKnown() ||
        m_loadRequested || m_awaitingDocument || IsHistoryStepPending() || m_leave.active)
        return;
    m_browser->StopLoad();
}

void CWorkViewClient::StartAnswerAsk()
{
    m_answerAsk = EAnswerAsk::Running;
    // The address the document came from, not one its script gave it since.
    m_browser->AskAnswer(m_documentAddress, [this, alive = QPointer<QObject>(m_guard.get()),
                                             documents = m_documentCount](int status) {
        if (!alive || documents != m_documentCount || m_answerAsk != EAnswerAsk::Running)
            return;
        m_answerAsk = EAnswerAsk::Done;
        if (status > 0 && m_answer.kind == CDocumentAnswer::kWaiting)
            m_answer = {CDocumentAnswer::kHttp, status, true};
        TellLoading();
        if (!IsLoading())
            RenewDialogs();
    });
    TellLoading();
}

void CWorkViewClient::StopAwaitingDocument()
{
    m_awaitTimer.stop();
    if (!std::exchange(m_awaitingDocument, false))
        return;
    m_awaitedUrl.clear();
    TellLoading();
}

void CWorkViewClient::EndHistoryStepInDocument()
{
    if (!m_leave.active || m_leave.how != ELeave::History || !m_browser || m_browser->IsLoading() ||
        m_documentCount != m_leave.documents)
        return;
    // The step stayed in the document shown (or the engine dropped it): no document of the
    // user's is on its way.
    StopLeaveWatch();
    m_userNavigation = false;
}

void CWorkViewClient::WatchLeave(ELeave how, const QString& target, int historyIndex)
{
    StopLeaveWatch();
    m_leaveAfterEnd = CLeave();
    // Without a renderer nothing can hold the load.
    const qint64 renderer = m_browser ? m_browser->GetRendererPid() : 0;
    if (renderer <= 0)
        return;
    m_leave.active = true;
    m_leave.how = how;
    m_leave.target = target;
    m_leave.historyIndex = historyIndex;
    m_leave.rendererPid = renderer;
    m_leave.documents = m_documentCount;
    m_leave.answers = m_probeAnswers;
    ProbePage(GetTickCount());
    m_leaveTimer.start();
}

void CWorkViewClient::StopLeaveWatch()
{
    const bool pending = IsHistoryStepPending();
    m_leave = CLeave();
    m_leaveTimer.stop();
    if (pending)
        TellLoading();
}

void CWorkViewClient::StepLeaveWatch()
{
    if (!m_leave.active)
        return StopLeaveWatch();
    // Nothing is left to watch once the user's load ended (the page was left, it stayed, the load
    // brought no document), a document came, or another renderer holds the page (another site).
    if (!m_browser || m_closing || m_documentCount != m_leave.documents ||
        m_browser->GetRendererPid() != m_leave.rendererPid)
        return StopLeaveWatch();
    if (m_leave.how == ELeave::History) {
        // A step the engine loads is watched while it loads; one without a load is over once the
        // page answers (it moved inside its document, or the engine dropped the step).
        if (!m_browser->IsLoading() && m_probeAnswers != m_leave.answers)
            return EndHistoryStepInDocument();
    } else if (!IsLoading()) {
        return StopLeaveWatch();
    }
    const uint32_t now = GetTickCount();
    if (!IsPageStuck(now, kLeaveAnswerMs)) {
        ProbePage(now);
        return;
    }
    // Stuck in its own script: its renderer is ended (only while it still holds the page) and
    // the user's load goes on in a new one.
    const CLeave leave = m_leave;
    StopLeaveWatch();
    m_leaveAfterEnd = leave;
    if (!m_browser->EndRenderer(leave.rendererPid))
        m_leaveAfterEnd = CLeave();
    else if (leave.how == ELeave::History)
        SetLoadRequested(true);  // the step goes on once the engine reports the end
}

void CWorkViewClient::EndStuckRenderer()
{
    if (!m_browser)
        return;
    StopLeaveWatch();
    m_leaveAfterEnd = CLeave();
    m_stuckEnded = m_browser->EndRenderer();
}

void CWorkViewClient::ProbePage(uint32_t now)
{
    if (!m_probe.IsDue(now))
        return;
    m_probe.Sent(now);
    if (!m_browser || m_closing || !m_browser->HasLiveRenderer())
        return;
    // A probe cut short by a new document answers too.
    m_browser->EvaluateJavaScript(
        QStringLiteral("0"),
        [this, alive = QPointer<QObject>(m_guard.get()), generation = m_probeGeneration](const QVariant&) {
            if (alive && generation == m_probeGeneration) {
                m_probe.Answered();
                ++m_probeAnswers;
            }
        });
}

bool CWorkViewClient::IsPageStuck(uint32_t now, uint32_t waitMs) const
{
    return m_probe.IsStuck(now, waitMs, m_host && m_host->IsCheckRunning());
}

// ---- life span ----

void CWorkViewClient::OnAfterCreated(CWebBrowser* browser)
{
    if (m_browser || !browser)
        return;  // only the first browser is the view's
    m_browser = browser;
    // Links to other programs' schemes are refused here (OnBeforeBrowse); the engine must not
    // hand them to the desktop by itself either.
    if (QWebEnginePage* page = browser->GetPage()) {
        page->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        InstallDocumentMarks(page, m_documentMark, m_documentInMark, m_documentLoadedMark);
    }
    if (m_osr)
        m_osr->AttachBrowser(browser);
    if (m_host)
        m_host->LayoutToolbar();
}

bool CWorkViewClient::DoClose(CWebBrowser* browser)
{
    // A page cannot close the view's browser; the view closes it.
    return IsMainBrowser(browser);
}

void CWorkViewClient::OnBeforeClose(CWebBrowser* browser)
{
    if (!IsMainBrowser(browser))
        return;
    m_closing = true;
    m_browser = nullptr;
    m_isLoading = false;
    m_loadRequested = false;
    StopAwaitingDocument();
    ForgetDocumentIn();
    if (m_osr) {
        CWorkViewOffscreenWnd* window = m_osr;
        m_osr = nullptr;
        window->SetLoading(false);
        window->OnBeforeClose();
    }
}

bool CWorkViewClient::OnBeforePopup(CWebBrowser* browser, const QString& targetUrl, bool userGesture)
{
    (void)browser;
    if (!IsWebAddress(targetUrl) || !m_host)
        return true;
    CPageRecord* page = m_host->GetPage();
    if (!page || page->m_saved || m_host->IsBatchActive())
        return true;
    if (!userGesture) {
        // A page opens windows only when the user asked for them (a click, a key), as browsers
        // do: each would be a view with a renderer of its own.
        CWideText text;
        text.FormatResource(nullptr, kIdsPopupBlocked, Utf16(targetUrl));
        m_host->ShowStatusText(text);
        return true;
    }
    // Each popup's address travels with its own call.
    QTimer::singleShot(0, m_guard.get(), [this, address = targetUrl]() {
        if (m_host)
            m_host->OpenPopupPage(Utf16(address));
    });
    return true;
}

// ---- load ----

void CWorkViewClient::OnLoadingStateChange(CWebBrowser* browser, bool isLoading, bool canGoBack, bool canGoForward)
{
    if (!IsMainBrowser(browser))
        return;
    (void)canGoBack;  // read from the engine when asked: steps inside a document change them too
    (void)canGoForward;
    m_isLoading = isLoading;
    // A load asked for after the renderer was ended, which the engine carries on in the renderer
    // of the other site it already loaded in: it starts nothing of its own, and ends here.
    if (!isLoading && m_loadRequested && m_requestInEngineLoad && m_documentCount != m_requestInEngineDocuments)
        SetLoadRequested(false);
    if (isLoading) {
        m_loadRequested = false;  // the engine has the load now
        m_leave.engineLoads = m_leave.active;
        ForgetDocumentIn();
    } else {
        AskAnswerIfUntold();
    }
    if (!isLoading && m_awaitingDocument) {
        // The end of the navigation awaited (it brought no document, or its document has loaded);
        // another end is that of the document being left, reported once for both.
        if (IsSameDocumentAddress(browser->GetLoadingUrl(), m_awaitedUrl))
            StopAwaitingDocument();
        else
            m_awaitTimer.start();
    }
    TellLoading();
    if (!IsLoading())
        RenewDialogs();
}

void CWorkViewClient::OnLoadEnd(CWebBrowser* browser, bool isMainFrame, int httpStatusCode)
{
    if (!isMainFrame || !IsMainBrowser(browser))
        return;
    // The answer of the document shown, when this is its end: it comes after the document's load
    // event (whatever address its script gave it since), and an end before it is that of a
    // document already left (the engine reports one end for loads that overlap). An end it left
    // unreported, or a stop, comes without a status. The engine's word goes over an ask's.
    if (httpStatusCode > 0 && m_documentLoaded &&
        (m_answer.kind == CDocumentAnswer::kWaiting || (m_answer.kind == CDocumentAnswer::kHttp && m_answer.asked)))
        m_answer = {CDocumentAnswer::kHttp, httpStatusCode};
    // A document loaded at the same address (a reload) changes no address.
    RenewDialogs();
}

void CWorkViewClient::OnLoadError(CWebBrowser* browser, bool isMainFrame, int errorCode, const QString& errorText,
                                  const QString& failedUrl)
{
    if (errorCode == kNetErrAborted || !isMainFrame || !IsMainBrowser(browser))
        return;
    if (CPageRecord* page = m_host ? m_host->GetPage() : nullptr)
        RecordLoadError(page, errorCode);
    if (errorCode == kNetErrUnknownUrlScheme && IsExternalProtocolUrl(failedUrl))
        return;  // a refused link to another program: the page stays as it is
    SetLoadRequested(true);
    m_errorPageCode = errorCode;
    m_errorPageNumber = browser->LoadString(BuildLoadErrorPage(failedUrl, errorText, errorCode), failedUrl);
}

// ---- display ----

void CWorkViewClient::OnAddressChange(CWebBrowser* browser, bool isMainFrame, const QString& url)
{
    if (isMainFrame && IsMainBrowser(browser)) {
        // Without a load the address changes only for a step inside the document.
        EndHistoryStepInDocument();
        RenewDialogs();
    }
    if (!isMainFrame || !IsMainBrowser(browser) || !m_host)
        return;
    CPageRecord* page = m_host->GetPage();
    if (!page)
        return;
    const bool saved = page->m_saved != 0;
    // The engine shows the address of a load it was asked for before the load is checked; a
    // saved page takes only addresses that its navigation lock let through.
    if (saved && !IsSameAddress(url, ToQString(page->m_address)) && !IsSameAddress(url, m_allowedMainUrl))
        return;
    m_host->SetAddressReceived();
    if (!m_host->HasAddressBox() && !saved)
        return;
    const CPageRowState row = m_host->HidePageRow(page, false);
    const CWideText address(Utf16(url));
    if (address.Compare(page->m_address) != 0) {
        if (!saved)
            page->m_pageSource.Empty();
        page->m_address = address;
    }
    if (page->m_created.Kind() == CDateTimeValue::KindEmpty) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        page->m_created.FromSystemTime(now, false);
    }
    m_host->RestorePageRow(page, row, saved);
    // The address goes into this view's own history; a saved page's only into the recent list.
    if (!saved)
        m_host->AddUrlHistory(address, true);
    else if (IsWebAddress(url))
        m_host->AddRecentUrl(address);
    m_host->SetAddressText(address);
}

void CWorkViewClient::OnTitleChange(CWebBrowser* browser, const QString& title)
{
    if (!IsMainBrowser(browser) || !m_host)
        return;
    CPageRecord* page = m_host->GetPage();
    if (!page)
        return;
    m_host->SetTitleReceived();
    const bool saved = page->m_saved != 0;
    const CPageRowState row = m_host->HidePageRow(page, true);
    // Until a page's own title arrives the engine names it by its address; a saved page takes
    // the first real title over that stand-in.
    const bool standIn = page->m_title.Compare(page->m_address) == 0 ||
                         page->m_title.Compare(Utf16(browser->GetURL())) == 0;
    // The program's error document names no page.
    const bool errorDocument = m_errorPageNumber != 0 && browser->GetShownPageNumber() == m_errorPageNumber;
    if (!saved || ((page->m_title.IsEmpty() || standIn) && !errorDocument)) {
        page->m_title = Utf16(title);
        // Whether this document is the page's own is known once it is checked.
        if (saved)
            page->m_titleUnconfirmed = 1;
        QString tabText = title;
        if (!saved && title.isEmpty()) {
            // A live page without a title of its own is named as the workspace names it.
            CWideText caption;
            caption.LoadString(nullptr, kLivePageCaptionText);
            tabText = QString::fromUtf16(caption.Get());
        }
        if (saved) {
            m_host->SetPageNameField(Utf16(title));
            const CPageCollection* collection = page->GetCollection();
            const int index = collection ? collection->SavedIndexOf(page) : -1;
            tabText = QStringLiteral("%1 %2").arg(static_cast<unsigned>(index + 1)).arg(ToQString(page->GetShownTitle()));
        }
        m_host->SetTabTitle(Utf16(tabText));
    }
    m_host->RestorePageRow(page, row, saved);
}

// ---- requests ----

bool CWorkViewClient::OnBeforeBrowse(CWebBrowser* browser, const QString& url, bool isMainFrame, bool isRedirect,
                                     bool userGesture)
{
    const bool main = isMainFrame && IsMainBrowser(browser);
    CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
    bool cancel = false;
    if (!page) {
        cancel = true;
    } else if (IsExternalProtocolUrl(url)) {
        cancel = true;  // other programs are not started from a page
    } else if (page->m_saved && isMainFrame && !isRedirect) {
        const QString own = ToQString(page->m_address);
        if (!IsSameAddress(url, own) && !url.startsWith(QLatin1String("chrome-devtools://")) &&
            !url.startsWith(QLatin1String("devtools://"))) {
            cancel = true;
            if (page->m_loadResult == kLoadResultNone) {
                page->m_loadResult = kLoadResultRedirected;
                page->m_loadErrorCode = 0;
            }
        }
    }
    // A saved page whose document shown was checked asks its site nothing more of its own (a
    // refresh, a script's reload; the engine tells those as redirects of the document shown):
    // only the user or the program loads it again.
    if (!cancel && page && page->m_saved && main && m_checkedDocument != 0 && m_checkedDocument == m_documentCount &&
        !userGesture && !m_userNavigation && !m_loadRequested && (!isRedirect || !m_dialogsNavigating) &&
        !IsJumpInDocument(url, m_allowedMainUrl.isEmpty() ? browser->GetURL() : m_allowedMainUrl))
        cancel = true;
    const bool userNavigation = m_userNavigation;
    if (main && !isRedirect)
        m_userNavigation = false;
    if (cancel) {
        if (main && m_loadRequested)
            SetLoadRequested(false);  // the load asked for will not start
        return true;
    }
    if (main && !isRedirect && m_loadRequested && !m_isLoading && browser->IsLoading() && !m_requestInEngineLoad) {
        m_requestInEngineLoad = true;
        m_requestInEngineDocuments = m_documentCount;
    }
    if (main && isRedirect && m_awaitingDocument)
        m_awaitedUrl = url;
    if (main && !isRedirect) {
        const bool jump = IsJumpInDocument(url, m_allowedMainUrl.isEmpty() ? browser->GetURL() : m_allowedMainUrl);
        if (!jump)
            ForgetDocumentIn();
        if (m_isLoading && !jump) {
            // Its document is awaited whatever end the engine reports meanwhile.
            m_awaitTimer.stop();
            m_awaitingDocument = true;
            m_awaitedUrl = url;
        }
        if (m_isLoading) {
            // The engine reports no start of a navigation that replaces one it still loads (or
            // the parts of the page shown): its load, now this one, ends with it.
            m_leave.engineLoads = m_leave.active;
            if (m_loadRequested)
                SetLoadRequested(false);
        }
        // The page's dialogs start afresh once the next document is there: until then the one
        // leaving may still ask, and a load that brings none (a download, a stop) changes nothing.
        if (!m_dialogsNavigating)
            m_dialogsDocuments = m_documentCount;
        m_dialogsRenewed = userNavigation || m_dialogsRenewed;
        m_dialogsNavigating = true;
    }
    if (main) {
        m_allowedMainUrl = url;
        if (!isRedirect && !m_crashReloadUrl.isEmpty() && !IsSameAddress(url, m_crashReloadUrl))
            m_crashReloadUrl.clear();
    }
    return false;
}

bool CWorkViewClient::OnPermissionRequest(CWebBrowser* browser, const QString& origin, EPermission permission)
{
    (void)browser;
    (void)origin;
    (void)permission;
    return false;  // location, camera, microphone, notifications ...: a checked page gets none
}

void CWorkViewClient::OnRenderProcessTerminated(CWebBrowser* browser, ETerminationStatus status, int exitCode)
{
    (void)status;
    (void)exitCode;
    if (!IsMainBrowser(browser))
        return;
    DocumentGone();
    m_isLoading = false;
    m_loadRequested = false;
    StopAwaitingDocument();
    ForgetDocumentIn();
    TellLoading();
    // Its probes will not be answered; the next ones go to the next renderer.
    m_probe.Reset();
    ++m_probeGeneration;
    StopLeaveWatch();
    if (m_leaveAfterEnd.active) {
        // The page was ended because it kept the user's load from coming: that load goes on.
        const CLeave leave = std::exchange(m_leaveAfterEnd, CLeave());
        if (leave.how == ELeave::History)
            StepAfterRendererEnd(leave.historyIndex, leave.target);
        else if (!leave.target.isEmpty())
            LoadAfterRendererEnd(leave.target);
        return;
    }
    if (std::exchange(m_stuckEnded, false))
        return;
    CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
    QString target;
    if (page && page->m_saved) {
        // A saved page goes back to its own address (any other would trip the navigation lock).
        target = ToQString(page->m_address);
    } else {
        const QString current = browser->GetURL().toLower();
        if (m_startupUrl != QLatin1String("chrome://crash") && !current.isEmpty() &&
            !current.startsWith(m_startupUrl.toLower()))
            target = m_startupUrl;
    }
    if (target.isEmpty())
        return;
    // A page that crashes again after its reload is left alone: no endless reloading.
    if (target == m_crashReloadUrl)
        return;
    m_crashReloadUrl = target;
    LoadAfterRendererEnd(target);
}

void CWorkViewClient::StepAfterRendererEnd(int index, const QString& target)
{
    SetLoadRequested(true);
    QTimer::singleShot(0, m_guard.get(), [this, index, target]() {
        if (!m_browser || m_closing) {
            SetLoadRequested(false);
            return;
        }
        // The entry stepped to, while it is still the one the user chose; else its address.
        if (m_browser->GetHistoryUrl(index) == target && m_browser->GoToHistoryIndex(index))
            return;
        if (!target.isEmpty())
            m_browser->LoadURL(target);
        else
            SetLoadRequested(false);
    });
}

void CWorkViewClient::LoadAfterRendererEnd(const QString& target)
{
    SetLoadRequested(true);
    QTimer::singleShot(0, m_guard.get(), [this, target]() {
        if (m_browser && !m_closing)
            m_browser->LoadURL(target);
        else
            SetLoadRequested(false);
    });
}

// ---- JavaScript dialogs ----

uint64_t CWorkViewClient::UserInputCount() const { return m_osr ? m_osr->GetUserInputCount() : 0; }

void CWorkViewClient::RenewDialogs()
{
    if (!m_dialogsNavigating)
        return;
    // Only the program's own mark counts: a page's history entries are its own to change.
    const bool document = m_documentCount != m_dialogsDocuments;
    if (!document && IsLoading())
        return;  // not there yet
    m_dialogsNavigating = false;
    // A load that ended without a document (a download, a stop) leaves the page as it is.
    if (document)
        m_dialogs.Navigated(UserInputCount(), m_dialogsRenewed);
    m_dialogsRenewed = false;
}

bool CWorkViewClient::OnJSDialog(CWebBrowser* browser, const QString& originUrl, EJSDialogType type,
                                 const QString& message, const QString& defaultPrompt, CJSDialogResult& result)
{
    (void)browser;
    (void)originUrl;
    result.success = false;
    result.userInput.clear();
    if (type == kJSDialogPrompt && TakeDocumentMark(browser, message, defaultPrompt)) {
        // Heard: the script says no more.
        result.success = true;
        result.userInput = QStringLiteral("1");
        return true;
    }
    CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
    // Saved pages and batch work are the program's own loads: nothing is shown for them.
    const bool shown = page && !page->m_saved && !m_host->IsBatchActive();
    if (type == kJSDialogConfirm && message == UnloadQuestion()) {
        // A page the user worked in asks before it is left: the user answers for a live page,
        // once for each leaving of the user's own, and once a burst when the page asks by itself
        // (a page's confirm() can use the same words); a stopped page is left without asking.
        const bool userLeaving = m_userNavigation && !m_leaveAsked;
        m_leaveAsked = true;
        if (!shown || !m_dialogs.MayAskLeave(Clock().MonotonicMs(), userLeaving)) {
            result.success = true;
            return true;
        }
        const QPointer<QObject> alive = m_guard.get();
        // The page waits for the user meanwhile: it is not stuck, whatever the time.
        m_probe.QuestionOpened();
        const bool leave =
            m_host->MessageBox(Utf16(StringOf(kIdsLeavePage)), nullptr, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
        if (!alive) {
            result.success = true;  // the view went meanwhile
            return true;
        }
        m_probe.QuestionClosed(GetTickCount());
        m_dialogs.LeaveAnswered(Clock().MonotonicMs());
        result.success = leave;
        if (!leave) {
            m_userNavigation = false;
            if (m_loadRequested)
                SetLoadRequested(false);  // the page stays: the load asked for will not start
        }
        return true;
    }
    // An alert never makes the page wait, and a tab in the background shows none.
    if (type == kJSDialogAlert && shown && m_host->IsActiveTab() &&
        m_dialogs.AddAlert(message, Clock().MonotonicMs()) && !m_dialogs.IsBoxOpen() && !m_alertQueued) {
        m_alertQueued = true;
        QTimer::singleShot(0, m_guard.get(), [this]() { ShowNextAlert(); });
    }
    return true;
}

void CWorkViewClient::ShowNextAlert()
{
    m_alertQueued = false;
    CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
    if (!page || page->m_saved || m_host->IsBatchActive() || !m_host->IsActiveTab()) {
        m_dialogs.DropWaiting();
        return;
    }
    CPageDialogGate::CAlertBox box;
    if (!m_dialogs.TakeAlert(&box))
        return;
    CNoticeRequest request;
    request.owner = m_osr ? static_cast<QWidget*>(m_osr.data()) : m_mainWindow.data();
    request.text = Utf16(box.text);
    request.caption = kAlertCaption;
    request.icon = MB_ICONINFORMATION;
    if (box.offerStop)
        request.checkBoxLabel = Utf16(StringOf(kIdsStopDialogs));
    const QPointer<QObject> alive = m_guard.get();
    m_alertOwner = request.owner;
    const bool open = UiSeam().ShowNotice(request, [this, alive](bool stop) {
        if (!alive)
            return;  // the view went while the box was up
        m_alertOwner = nullptr;
        m_dialogs.BoxClosed(stop, Clock().MonotonicMs());
        if (stop)
            m_dialogs.SetStopInputMark(UserInputCount());
        if (m_dialogs.HasWaitingAlert() && !m_alertQueued) {
            m_alertQueued = true;
            QTimer::singleShot(0, m_guard.get(), [this]() { ShowNextAlert(); });
        }
    });
    if (!open) {
        m_alertOwner = nullptr;
        m_dialogs.BoxClosed(false, Clock().MonotonicMs());
        m_dialogs.DropWaiting();
    }
}

void CWorkViewClient::DocumentGone()
{
    if (m_dialogs.IsBoxOpen() && m_alertOwner)
        UiSeam().CloseNotices(m_alertOwner);
    m_alertOwner = nullptr;
    m_dialogs.DocumentGone();
}

// ---- context menu ----

void CWorkViewClient::OnBeforeContextMenu(CWebBrowser* browser, const CContextMenuParams& params, CMenuModel& model)
{
    (void)browser;
    if (!(params.typeFlags & (kMenuTypePage | kMenuTypeFrame)))
        return;
    if (model.GetCount() > 0)
        model.AddSeparator();
    const int print = model.GetIndexOf(kMenuIdPrint);
    if (print >= 0) {
        model.RemoveAt(print);
        if (print > 0 && model.GetTypeAt(print - 1) == CMenuModel::kItemSeparator)
            model.RemoveAt(print - 1);
    }
    model.Remove(kMenuIdViewSource);

    model.AddItem(kWorkViewMenuOpenInBrowser, StringOf(kIdsOpenInBrowser));
    if (!m_host)
        return;
    if (m_host->IsDevToolsPaneShown())
        model.AddItem(kWorkViewMenuHideDevTools, StringOf(kIdsHideDevTools));
    else
        model.AddItem(kWorkViewMenuShowDevTools, StringOf(kIdsShowDevTools));
    bool separated = false;
    if (m_host->IsCommandEnabled(kWorkViewCmdCheckPage)) {
        model.AddSeparator();
        separated = true;
        model.AddItem(kWorkViewMenuCheckPage, StringOf(kIdsCheckPage));
    }
    if (m_host->IsCommandEnabled(kWorkViewCmdSavePage)) {
        if (!separated)
            model.AddSeparator();
        model.AddItem(kWorkViewMenuSavePage, StringOf(kIdsSavePage));
    }
    model.AddSeparator();
    model.AddItem(kWorkViewMenuInspect, StringOf(kIdsInspect));
}

bool CWorkViewClient::OnContextMenuCommand(CWebBrowser* browser, const CContextMenuParams& params, int commandId)
{
    (void)browser;
    const QPoint at(params.x, params.y);
    switch (commandId) {
    case kWorkViewMenuShowDevTools:
        ShowDevTools(at);
        return true;
    case kWorkViewMenuHideDevTools:
        if (m_host)
            m_host->ExecuteCommand(kWorkViewCmdToggleDevTools);
        return true;
    case kWorkViewMenuInspect:
        if (m_host && m_host->IsDevToolsPaneShown())
            CloseDevTools();
        ShowDevTools(at);
        return true;
    case kWorkViewMenuCheckPage:
        if (m_host)
            m_host->ExecuteCommand(kWorkViewCmdCheckPage);
        return true;
    case kWorkViewMenuSavePage:
        if (m_host)
            m_host->ExecuteCommand(kWorkViewCmdSavePage);
        return true;
    case kWorkViewMenuOpenInBrowser:
        if (m_host)
            m_host->ExecuteCommand(kWorkViewCmdOpenInBrowser);
        return true;
    default:
        return false;
    }
}

// ---- DevTools ----

void CWorkViewClient::ShowDevTools(QPoint inspectAt)
{
    if (!m_host || !m_browser)
        return;
    int height = m_host->GetDevToolsPaneHeight();
    if (height <= 0)
        height = kDefaultDevToolsHeight;
    if (QWidget* pane = m_host->ShowDevToolsPane(height))
        m_browser->ShowDevTools(pane, inspectAt);
}

void CWorkViewClient::CloseDevTools()
{
    if (!m_host || !m_browser)
        return;
    m_host->HideDevToolsPane();
    m_browser->CloseDevTools();
}

// ---- other handlers ----

bool CWorkViewClient::OnDragEnter(CWebBrowser* browser, int allowedOps)
{
    (void)browser;
    return (allowedOps & kDragOpLink) != 0;
}

QString CWorkViewClient::DownloadFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return folder;
}

void CWorkViewClient::OnBeforeDownload(CWebBrowser* browser, const CDownloadItem& item, const QString& suggestedName,
                                       CDownloadCallback& callback)
{
    (void)browser;
    (void)item;
    CPageRecord* page = m_host ? m_host->GetPage() : nullptr;
    const QString folder = page && !page->m_saved ? DownloadFolder() : QString();
    if (folder.isEmpty()) {
        callback.Cancel();
        return;
    }
    // One question at a time, and one per click or key of the user in the page: a page asking
    // for downloads by itself gets no more than its first.
    const uint64_t input = UserInputCount();
    if (!m_downloads.MayAsk(input)) {
        callback.Cancel();
        return;
    }
    m_downloads.Asked(input);
    CFileDialogRequest request;
    request.owner = m_osr ? static_cast<QWidget*>(m_osr.data()) : m_mainWindow.data();
    request.open = false;
    request.initialFile = Utf16(QDir(folder).filePath(SanitizeDownloadName(suggestedName)));
    request.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    CFileDialogResult chosen;
    const QPointer<QObject> alive = m_guard.get();
    const bool answered = UiSeam().FileDialog(request, &chosen);
    if (!alive) {
        callback.Cancel();  // the view went while the dialog was open
        return;
    }
    m_downloads.Closed();
    if (!answered || chosen.paths.empty() || chosen.paths.front().IsEmpty()) {
        callback.Cancel();
        return;
    }
    callback.Continue(ToQString(chosen.paths.front()), false);
}

bool CWorkViewClient::OnProcessMessageReceived(CWebBrowser* browser, const CProcessMessage& message)
{
    (void)browser;
    return message.name == QLatin1String(kFocusedNodeChangedMessage);
}

bool CWorkViewClient::TakeDocumentMark(CWebBrowser* browser, const QString& mark, const QString& value)
{
    if (mark == m_documentMark) {
        if (IsMainBrowser(browser)) {
            ++m_documentCount;
            DocumentCame(value);
            ForgetDocumentIn();
            DocumentGone();  // the one before
            if (m_host)
                m_host->OnNewDocument();
        }
        return true;
    }
    if (mark == m_documentLoadedMark) {
        if (IsMainBrowser(browser))
            m_documentLoaded = true;
        return true;
    }
    if (mark == m_documentInMark) {
        if (IsMainBrowser(browser) && !m_documentIn) {
            m_documentIn = true;
            m_partsTimer.start();
        }
        return true;
    }
    return false;
}

bool CWorkViewClient::OnConsoleMessage(CWebBrowser* browser, EConsoleLevel level, const QString& message,
                                       const QString& source, int line)
{
    (void)level;
    (void)source;
    (void)line;
    // A mark a sandboxed document could not prompt with.
    if (message.startsWith(m_documentMark)) {
        const int tab = message.indexOf(QLatin1Char('\t'));
        if (tab > 0 && TakeDocumentMark(browser, message.left(tab), message.mid(tab + 1)))
            return true;
    }
    if (!IsMainBrowser(browser) || !message.startsWith(QLatin1String(kCheckRunStartMark)))
        return false;
    // Only the run's own callback, which no page can guess, names a run.
    if (m_host)
        m_host->OnCheckRunStarted(Utf16(message.mid(int(sizeof(kCheckRunStartMark)) - 1)));
    return true;
}

// ---- the program's own test pages ----

void CWorkViewClient::LoadTestPage(const QString& address)
{
    if (!m_browser || m_closing)
        return;
    m_testPagesOpened = true;
    LoadUrl(address);
}
