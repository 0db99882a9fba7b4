#include "projects/crawlrunner.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "browser/workviewclient.h"
#include "foundation/clock.h"
#include "foundation/resource.h"
#include "platform/web/pagescripts.h"
#include "platform/web/webbrowser.h"

#include <QElapsedTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

// A page's parts hold the crawl as long as they hold a work view.
static_assert(kCrawlPartsWaitMs == uint32_t(CWorkViewClient::kPartsWaitMs));

namespace {

std::vector<CCrawlRunner*>& Runners()
{
    static std::vector<CCrawlRunner*> runners;
    return runners;
}

const char16_t* Utf16(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// The marks of a new document of the main frame: at its creation, with its address, and once it
// is parsed. A document that may show no dialogs (a sandbox without allow-modals) ignores the
// prompt, which then answers null: the mark goes as a crawl query instead.
const char kDocumentMarkScript[] = R"js((function (mark, parsedMark) {
  'use strict';
  function say(text, value) {
    var heard = null;
    try { heard = prompt(text, value); } catch (e) {}
    if (heard === null && typeof cefQuery === 'function')
      cefQuery({ request: 'CrawlURLs:' + text + ' ' + value, onSuccess: function () {}, onFailure: function () {} });
  }
  say(mark, location.href);
  function parsed() { say(parsedMark, ''); }
  if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', parsed, { capture: true, once: true });
  else
    parsed();
})('%1', '%2');)js";

// The answer to a mark's prompt: it was heard.
const char kMarkHeard[] = "1";

// The runner of a host whose crawl is in progress (any state but new and idle).
CCrawlRunner* ActiveRunner(const CHTMLSync* host)
{
    CCrawlRunner* runner = CCrawlRunner::ForHost(host);
    return runner && runner->Machine().IsActive() ? runner : nullptr;
}

}  // namespace

CCrawlRunner::CCrawlRunner(IHtmlSyncOwner* owner, QWidget* parent, CCrawlSession* session,
                           const CCrawlSettings* settings, ICrawlMachineEvents* events)
    : m_host(new CHTMLSync(owner, parent)), m_machine(session, settings, this, events)
{
    m_host->SetIsolated(true);
    m_host->setGeometry(0, 0, 800, 600);
    m_host->setEnabled(false);
    m_host->lower();
    m_wake.setSingleShot(true);
    // The wake-ups stand for the machine's deadlines: to the millisecond, not the coarse
    // timer's 5 %.
    m_wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_wake, &QTimer::timeout, [this]() { Tick(); });
    Runners().push_back(this);
}

CCrawlRunner::~CCrawlRunner()
{
    auto& runners = Runners();
    runners.erase(std::remove(runners.begin(), runners.end(), this), runners.end());
    if (m_host) {
        m_host->Destroy();
        delete m_host.data();
    }
}

bool CCrawlRunner::Create()
{
    if (!m_host || !m_host->Create())
        return false;
    CWebBrowser* browser = m_host->GetBrowser();
    if (!browser)
        return false;
    // Queued: the browser takes the page's new loading state from the same signals first.
    if (QWebEnginePage* page = browser->GetPage()) {
        QObject::connect(page, &QWebEnginePage::loadFinished, &m_wake, [this]() { m_wake.start(0); });
        QObject::connect(page, &QWebEnginePage::loadingChanged, &m_wake, [this]() { m_wake.start(0); });
        // The crawl browser sits behind the view, or in a window that is not shown at all, but its
        // pages run as shown ones: the engine holds a hidden page's timers back to whole
        // seconds, and the crawl script answers by a timer.
        page->setVisible(true);
        QObject::connect(
            page, &QWebEnginePage::renderProcessTerminated, &m_wake,
            [this]() {
                if (m_freshLoad.isEmpty())
                    return;
                const QString address = std::exchange(m_freshLoad, QString());
                Load(Utf16(address));
            },
            Qt::QueuedConnection);
        QPointer<QWebEnginePage> guarded(page);
        QObject::connect(
            page, &QWebEnginePage::visibleChanged, &m_wake,
            [guarded](bool visible) {
                if (!visible && guarded)
                    guarded->setVisible(true);
            },
            Qt::QueuedConnection);
    }
    InstallCrawlScript(browser);
    return true;
}

void CCrawlRunner::InstallCrawlScript(CWebBrowser* browser)
{
    QWebEnginePage* page = browser->GetPage();
    const QString code = CrawlScriptText();
    // Only into a world of the program's own: never the page's.
    if (!page || code.isEmpty() || browser->GetScriptWorld() == QWebEngineScript::MainWorld)
        return;
    // Defined, not run, in each new document of the main frame, so that the page needs only a
    // short call once it has settled.
    QWebEngineScript script;
    script.setName(QStringLiteral("kst-crawl"));
    script.setWorldId(browser->GetScriptWorld());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(code + QStringLiteral("\n//# sourceURL=http://dolm/Crawl.js"));
    page->scripts().insert(script);
    // Each new document says that it is there and where it is from (until the entry's has come,
    // the page before is shown), and again once it is parsed.
    m_documentMark = QStringLiteral("kst-crawl-document-") + MakeBridgeSecret();
    m_parsedMark = m_documentMark + QStringLiteral("-parsed");
    QWebEngineScript mark;
    mark.setName(QStringLiteral("kst-crawl-document"));
    mark.setWorldId(browser->GetScriptWorld());
    mark.setInjectionPoint(QWebEngineScript::DocumentCreation);
    mark.setRunsOnSubFrames(false);
    mark.setSourceCode(QString::fromLatin1(kDocumentMarkScript).arg(m_documentMark, m_parsedMark));
    page->scripts().insert(mark);
}

bool CCrawlRunner::TakeMark(const QString& mark, const QString& address)
{
    if (m_documentMark.isEmpty())
        return false;
    if (mark == m_documentMark) {
        if (ActiveRunner(m_host) == this) {
            m_documentAddress = CWebBrowser::VisibleAddressOf(address);
            m_machine.OnDocument(Utf16(m_documentAddress));
        }
        return true;
    }
    if (mark == m_parsedMark) {
        if (ActiveRunner(m_host) == this) {
            m_machine.OnDocumentParsed();
            Reschedule();
        }
        return true;
    }
    return false;
}

void CCrawlRunner::Tick()
{
    m_machine.OnTick();
    Reschedule();
}

void CCrawlRunner::Reschedule()
{
    // A timer lands up to a millisecond after its time (its wait is counted in whole
    // milliseconds from a moment within one), and the machine's deadlines fall where the
    // millisecond counter steps: the timer is set a millisecond short, and the last millisecond
    // is waited out on the clock.
    if (!m_machine.IsActive() || m_machine.GetState() == kCrawlPaused)
        return;
    if (m_machine.GetWakeDelayMs() == 1 && WaitForNextTick())
        m_machine.OnTick();
    if (!m_machine.IsActive() || m_machine.GetState() == kCrawlPaused)
        return;
    const uint32_t delay = m_machine.GetWakeDelayMs();
    m_wake.start(int(delay > 1 ? delay - 1 : delay));
}

bool CCrawlRunner::WaitForNextTick()
{
    // At most a little over a millisecond (a clock that does not move, as in tests, gives up).
    const uint32_t from = GetTickCount();
    QElapsedTimer spent;
    spent.start();
    while (spent.nsecsElapsed() < 1'500'000) {
        if (GetTickCount() != from)
            return true;
    }
    return false;
}

CCrawlRunner* CCrawlRunner::ForHost(const CHTMLSync* host)
{
    if (!host)
        return nullptr;
    for (CCrawlRunner* runner : Runners())
        if (runner->m_host == host)
            return runner;
    return nullptr;
}

bool CCrawlRunner::HasBrowser() { return m_host && m_host->GetBrowser(); }

bool CCrawlRunner::IsLoading()
{
    // The entry's load counts from the moment it was asked for: until the engine reports it,
    // the document shown is still the one before.
    CWebBrowser* browser = m_host ? m_host->GetBrowser() : nullptr;
    return browser && (!m_freshLoad.isEmpty() || browser->IsLoading() || browser->IsRequestedLoadPending());
}

bool CCrawlRunner::HasMainFrame() { return HasBrowser(); }

void CCrawlRunner::Load(const char16_t* address)
{
    m_documentAddress.clear();
    if (CWebBrowser* browser = m_host ? m_host->GetBrowser() : nullptr)
        browser->LoadURL(QString::fromUtf16(address));
}

void CCrawlRunner::LoadAfresh(const char16_t* address)
{
    CWebBrowser* browser = m_host ? m_host->GetBrowser() : nullptr;
    if (!browser)
        return;
    // The page before goes with its renderer (the crawl's profile shares none with a work view).
    m_documentAddress.clear();
    m_freshLoad = QString::fromUtf16(address);
    if (!browser->EndRenderer()) {
        m_freshLoad.clear();
        Load(address);
    }
}

void CCrawlRunner::StopLoading()
{
    m_freshLoad.clear();
    if (CWebBrowser* browser = m_host ? m_host->GetBrowser() : nullptr)
        browser->StopLoad();
}

void CCrawlRunner::RunCrawlScript(int sequence)
{
    CWebBrowser* browser = m_host ? m_host->GetBrowser() : nullptr;
    if (!browser)
        return;
    // The function is there from the document's creation (Create): only the call goes now. A
    // document it missed (one the engine gives no page scripts) gets the whole script.
    const QString call = QStringLiteral("do_crawl_urls(%1)").arg(sequence);
    QPointer<CHTMLSync> host(m_host);
    browser->EvaluateJavaScript(QStringLiteral("(function () { if (typeof do_crawl_urls !== 'function') return false; "
                                               "try { %1; } catch (e) {} return true; })()")
                                    .arg(call),
                                [host, sequence, call](const QVariant& started) {
                                    // Still this run of a live runner (the runner may be gone).
                                    CCrawlRunner* runner = CCrawlRunner::ForHost(host);
                                    CWebBrowser* browser = runner ? host->GetBrowser() : nullptr;
                                    if (started.toBool() || !browser || browser->IsClosing() ||
                                        !runner->Machine().IsActive() || runner->Machine().GetSequence() != sequence)
                                        return;
                                    const QString code = CrawlScriptText();
                                    if (!code.isEmpty())
                                        browser->ExecuteJavaScript(code + QLatin1Char('\n') + call + QLatin1Char(';'),
                                                                   QStringLiteral("http://dolm/Crawl.js"), 1);
                                });
}

bool CCrawlRunner::AskAnswer(int ask)
{
    CWebBrowser* browser = m_host ? m_host->GetBrowser() : nullptr;
    if (!browser || m_documentAddress.isEmpty())
        return false;
    QPointer<CHTMLSync> host(m_host);
    browser->AskAnswer(m_documentAddress, [host, ask](int status) {
        // Only to a live runner; the machine takes it only for the ask its entry waits for.
        CCrawlRunner* runner = CCrawlRunner::ForHost(host);
        if (!runner)
            return;
        runner->Machine().OnAnswer(ask, status);
        runner->Reschedule();
    });
    return true;
}

QString CrawlScriptText()
{
    const CResourceEntry* entry = FindResourceEntry(nullptr, u"CRAWL.JS", u"SCRIPT");
    if (!entry || entry->size == 0)
        return QString();
    const char* bytes = reinterpret_cast<const char*>(entry->data);
    int size = static_cast<int>(entry->size);
    if (size >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') {
        bytes += 3;
        size -= 3;
    }
    return QString::fromUtf8(bytes, size);
}

// ---- hooks ----

bool CrawlHookBeforeBrowse(CHTMLSync* host, const QString& url, bool isMainFrame, bool isRedirect)
{
    CCrawlRunner* runner = ActiveRunner(host);
    if (!runner)
        return false;
    const bool cancel = runner->Machine().OnBeforeBrowse(Utf16(url), isMainFrame, isRedirect);
    runner->Reschedule();
    return cancel;
}

bool CrawlHookBeforePopup(CHTMLSync* host, const QString& targetUrl)
{
    CCrawlRunner* runner = CCrawlRunner::ForHost(host);
    if (!runner)
        return false;
    runner->Machine().OnBeforePopup(Utf16(targetUrl));
    return true;  // a crawl browser opens no popup
}

bool CrawlHookBeforeDownload(CHTMLSync* host, CDownloadCallback& callback)
{
    CCrawlRunner* runner = CCrawlRunner::ForHost(host);
    if (!runner)
        return false;
    runner->Machine().OnBeforeDownload();
    callback.Cancel();
    return true;
}

bool CrawlHookJSDialog(CHTMLSync* host, EJSDialogType type, const QString& message, const QString& defaultPrompt,
                       CJSDialogResult& result)
{
    // A crawl browser never shows a page's dialog, crawling or not.
    CCrawlRunner* runner = CCrawlRunner::ForHost(host);
    if (!runner)
        return false;
    result.success = false;
    result.userInput.clear();
    if (type == kJSDialogPrompt && runner->TakeMark(message, defaultPrompt)) {
        result.success = true;
        result.userInput = QString::fromLatin1(kMarkHeard);
    }
    return true;
}

bool CrawlHookAddressChange(CHTMLSync* host, const QString& url)
{
    CCrawlRunner* runner = ActiveRunner(host);
    if (!runner)
        return false;
    runner->Machine().OnAddressChange(Utf16(url));
    return true;
}

bool CrawlHookTitleChange(CHTMLSync* host, const QString& title)
{
    CCrawlRunner* runner = ActiveRunner(host);
    if (!runner)
        return false;
    runner->Machine().OnTitleChange(Utf16(title));
    return true;
}

bool CrawlHookLoadFailed(CHTMLSync* host, int httpStatus)
{
    CCrawlRunner* runner = ActiveRunner(host);
    if (!runner)
        return false;
    runner->Machine().OnLoadFailed(httpStatus);
    return true;
}

bool CrawlHookPageInfo(CHTMLSync* host, const char16_t* text)
{
    CCrawlRunner* runner = ActiveRunner(host);
    if (!runner)
        return false;
    // A document mark its document could not prompt with: the mark, a space, the address.
    if (const QString query = QString::fromUtf16(text ? text : u""); query.startsWith(runner->m_documentMark)) {
        const int space = query.indexOf(QLatin1Char(' '));
        if (space > 0 && runner->TakeMark(query.left(space), query.mid(space + 1)))
            return true;
    }
    const bool taken = runner->Machine().OnPageInfo(text);
    runner->Reschedule();
    return taken;
}
