// The main frame's part of the site crawler: the crawl desk it opens, the services the desk asks
// of it, and its crawl hooks, which reach the desk's crawl browser only.
#include <QTimer>

#include "mainwindow/mainframe.h"
#include "projects/crawlrunner.h"

namespace {

class CFrameCrawlHost final : public ICrawlDeskHost, public IBatchSaveHost {
public:
    explicit CFrameCrawlHost(CMainFrame* frame) : m_frame(frame) {}

    // ---- ICrawlDeskHost ----
    IHtmlSyncOwner* GetHtmlSyncOwner() override { return m_frame; }
    QWidget* GetFrameWindow() override { return m_frame; }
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
    IBatchSaveHost* GetBatchSaveHost() override { return this; }

    // ---- IBatchSaveHost ----
    int CountOpenWorkViews() override { return m_frame->CountOpenWorkViews(); }
    void CloseLeastUsedWorkView() override { m_frame->CloseLeastUsedWorkView(-1, 0, 0, nullptr); }
    int CountSavedPages() override { return m_frame->GetSavedPageCount(); }
    int GetSavedPageLimit() override { return 0; }
    bool HasSavedPage(const char16_t* address) override { return m_frame->HasSavedPageAddress(address); }
    bool OpenSavedPage(CPageRecord* page) override
    {
        return m_frame->OpenPageInWorkView(page, 0, true, false) != nullptr;
    }
    std::vector<CBatchPageState> GetOpenPageStates() override { return {}; }
    void ShowLimitReached(int limit) override
    {
        CWideText text;
        text.FormatResource(nullptr, 4074, limit);
        MsgBoxText(m_frame, text.Get(), nullptr, MB_OK | MB_ICONINFORMATION);
    }
    CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) override
    {
        auto* page = new CPageRecord(&m_frame->GetProject(), address, true);
        page->m_title = title;
        return page;
    }

private:
    CMainFrame* m_frame;
};

}  // namespace

void CMainFrame::ShowCrawlDesk()
{
    if (m_crawlDesk)
        return;
    if (m_workspace)
        m_workspace->ActivateTabOfKind(kTabKindSavedList);
    if (!m_crawlHost)
        m_crawlHost = std::make_unique<CFrameCrawlHost>(this);
    auto* desk = new CCrawlDesk(m_crawlHost.get());
    if (!desk->Open()) {
        delete desk;
        return;
    }
    m_crawlDesk = desk;
    desk->show();
}

bool CMainFrame::HasSavedPageAddress(const char16_t* address) const
{
    for (int i = 0; i < m_pages->GetPageCount(); ++i) {
        const CPageRecord* page = m_pages->GetPage(i);
        if (page->m_saved && page->m_address.CompareNoCase(address) == 0)
            return true;
    }
    return false;
}

bool CMainFrame::CrawlOnAddressChange(CHTMLSync* host, const QString& url) { return CrawlHookAddressChange(host, url); }

bool CMainFrame::CrawlOnTitleChange(CHTMLSync* host, const QString& title) { return CrawlHookTitleChange(host, title); }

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
    (void)type;
    (void)message;
    (void)defaultPrompt;
    return CrawlHookJSDialog(host, result);
}

bool CMainFrame::CrawlOnBeforeDownload(CHTMLSync* host, CWebBrowser* browser, const CDownloadItem& item,
                                       const QString& suggestedName, CDownloadCallback& callback)
{
    (void)browser;
    (void)item;
    (void)suggestedName;
    return CrawlHookBeforeDownload(host, callback);
}

bool CMainFrame::CrawlOnPageInfo(CHTMLSync* host, const char16_t* text) { return CrawlHookPageInfo(host, text); }
