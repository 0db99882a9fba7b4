// The main frame's part of the site crawler: the crawl desk it opens, the services the desk asks
// of it, and its crawl hooks, which reach the desk's crawl browser only.
#include <QTimer>

#include "mainwindow/mainframe.h"
#include "mainwindow/savedlisttab.h"
#include "projects/crawlrunner.h"
#include "projects/urllistsavedlg.h"

namespace {

// Adapts the main frame to the crawl desk's host interface. Settings are read from and written to
// four of the frame's crawl fields, and saved-page services go through m_pages.
class CFrameCrawlHost final : public ICrawlDeskHost {
public:
    // m_pages is declared before m_batch, so it is built first and m_batch receives the address of
    // a constructed object.
    explicit CFrameCrawlHost(CMainFrame* frame) : m_frame(frame), m_pages(frame), m_batch(&m_pages) {}

    IHtmlSyncOwner* GetHtmlSyncOwner() override { return m_frame; }
    QWidget* GetFrameWindow() override { return m_frame; }
    // Copies the frame's four crawl limits into a fresh settings value; SetCrawlSettings writes
    // the same four back.
    CCrawlSettings GetCrawlSettings() override
    {
        CCrawlSettings s;
        s.pageCap = m_frame->m_crawlPageCap;
        s.responseLimitSec = m_frame->m_crawlResponseLimit;
        s.depthLimit = m_frame->m_crawlDepthLimit;
        s.sameBoardLimit = m_frame->m_crawlSameBoardLimit;
        return s;
    }
    void SetCrawlSettings(const CCrawlSettings& s) override
    {
        m_frame->m_crawlPageCap = s.pageCap;
        m_frame->m_crawlResponseLimit = s.responseLimitSec;
        m_frame->m_crawlDepthLimit = s.depthLimit;
        m_frame->m_crawlSameBoardLimit = s.sameBoardLimit;
    }
    // The saved pages as the address-list save sees them.
    IBatchSaveHost* GetBatchSaveHost() override { return &m_batch; }
    void BeginBatch() override { m_pages.BeginBatch(); }
    void EndBatch() override { m_pages.EndBatch(); }
    void PushStatusText(const char16_t* text) override { m_pages.PushStatusText(text); }

private:
    CMainFrame* m_frame;
    CFrameSavedPagesHost m_pages;
    CSavedPagesBatchHost m_batch;
};

}  // namespace

void CMainFrame::ShowCrawlDesk()
{
    // Only one desk exists at a time; a second request while one is open does nothing.
    if (m_crawlDesk)
        return;
    if (m_workspace)
        m_workspace->ActivateTabOfKind(kTabKindSavedList);
    // The host is made once and kept for every later desk.
    if (!m_crawlHost)
        m_crawlHost = std::make_unique<CFrameCrawlHost>(this);
    auto* desk = new CCrawlDesk(m_crawlHost.get());
    // A desk that fails to open is deleted, and m_crawlDesk is left unset.
    if (!desk->Open()) {
        delete desk;
        return;
    }
    m_crawlDesk = desk;
    // After the desk is gone, as its closed message comes.
    connect(desk, &QObject::destroyed, this, [this] { OnCrawlDeskClosed(); }, Qt::QueuedConnection);
    desk->show();
}

bool CMainFrame::CrawlOnAddressChange(CHTMLSync* host, const QString& url) { return CrawlHookAddressChange(host, url); }

bool CMainFrame::CrawlOnTitleChange(CHTMLSync* host, const QString& title) { return CrawlHookTitleChange(host, title); }

// The browser and user-gesture arguments are dropped; the hook sees only the host and target
// address.
bool CMainFrame::CrawlOnBeforePopup(CHTMLSync* host, CWebBrowser* browser, const QString& targetUrl, bool userGesture)
{
    (void)browser;
    (void)userGesture;
    return CrawlHookBeforePopup(host, targetUrl);
}

bool CMainFrame::CrawlOnBeforeBrowse(CHTMLSync* host, CWebBrowser* browser, const QString& url, bool isMainFrame,
                                     bool isRedirect)
{
    (void)browser;
    return CrawlHookBeforeBrowse(host, url, isMainFrame, isRedirect);
}

bool CMainFrame::CrawlOnJSDialog(CHTMLSync* host, CWebBrowser* browser, EJSDialogType type, const QString& message,
                                 const QString& defaultPrompt, CJSDialogResult& result)
{
    (void)browser;
    return CrawlHookJSDialog(host, type, message, defaultPrompt, result);
}

// Only the host and the download callback reach the hook.
bool CMainFrame::CrawlOnBeforeDownload(CHTMLSync* host, CWebBrowser* browser, const CDownloadItem& item,
                                       const QString& suggestedName, CDownloadCallback& callback)
{
    (void)browser;
    (void)item;
    (void)suggestedName;
    return CrawlHookBeforeDownload(host, callback);
}

bool CMainFrame::CrawlOnLoadFailed(CHTMLSync* host, int httpStatus)
{
    return CrawlHookLoadFailed(host, httpStatus);
}

bool CMainFrame::CrawlOnPageInfo(CHTMLSync* host, const char16_t* text) { return CrawlHookPageInfo(host, text); }
