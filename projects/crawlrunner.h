// The crawl of a step view in a real browser: the hidden crawl browser (a host window in the
// isolated profile) behind the crawl machine, and the routing of the browser client's crawl hooks
// to the runner whose browser sent them. The main frame's crawl hooks call the CrawlHook
// functions; for any host that is not a running crawl browser they answer false and change
// nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

#include "browser/htmlsync.h"
#include "projects/crawlmachine.h"

class CCrawlRunner final : public ICrawlBrowser {
public:
    // The browser is a hidden child of parent (800 x 600, disabled), owned by the runner.
    CCrawlRunner(IHtmlSyncOwner* owner, QWidget* parent, CCrawlSession* session, const CCrawlSettings* settings,
                 ICrawlMachineEvents* events);
    ~CCrawlRunner() override;
    CCrawlRunner(const CCrawlRunner&) = delete;
    CCrawlRunner& operator=(const CCrawlRunner&) = delete;

    // False when the browser could not be made.
    bool Create();
    CCrawlMachine& Machine() { return m_machine; }
    CHTMLSync* GetHost() const { return m_host; }
    // The runner whose crawl browser host is, or null.
    static CCrawlRunner* ForHost(const CHTMLSync* host);

    // A tick of the machine, then the next one at its next deadline (the view's timer ticks
    // too; these ticks only spare the crawl the wait for it). A page that finished loading and
    // a reply tick it again.
    void Tick();
    void Reschedule();

    // ---- ICrawlBrowser ----
    bool HasBrowser() override;
    bool IsLoading() override;
    bool HasMainFrame() override;
    void Load(const char16_t* address) override;
    void LoadAfresh(const char16_t* address) override;
    void StopLoading() override;
    void RunCrawlScript(int sequence) override;
    bool AskAnswer(int ask) override;

private:
    void InstallCrawlScript(CWebBrowser* browser);
    // Takes a document mark of the main frame (its address, for the first); false for any other
    // text.
    bool TakeMark(const QString& mark, const QString& address);
    // Waits (busy, about a millisecond at most) for the millisecond counter to step; false when
    // it did not.
    bool WaitForNextTick();

    QPointer<CHTMLSync> m_host;
    CCrawlMachine m_machine;
    QTimer m_wake;
    // The text each new document of the main frame prompts with, its address the default.
    QString m_documentMark;
    // The text it prompts with once it is parsed.
    QString m_parsedMark;
    // Loaded once the engine reports the page's renderer ended.
    QString m_freshLoad;
    // The address of the last document of the main frame since the entry's load was asked for.
    QString m_documentAddress;

    friend bool CrawlHookJSDialog(CHTMLSync* host, EJSDialogType type, const QString& message,
                                  const QString& defaultPrompt, CJSDialogResult& result);
    friend bool CrawlHookPageInfo(CHTMLSync* host, const char16_t* text);
};

// The crawl script: defines do_crawl_urls(run number), runs nothing; empty when the program has none.
QString CrawlScriptText();

bool CrawlHookBeforeBrowse(CHTMLSync* host, const QString& url, bool isMainFrame, bool isRedirect);
bool CrawlHookBeforePopup(CHTMLSync* host, const QString& targetUrl);
bool CrawlHookBeforeDownload(CHTMLSync* host, CDownloadCallback& callback);
bool CrawlHookJSDialog(CHTMLSync* host, EJSDialogType type, const QString& message, const QString& defaultPrompt,
                       CJSDialogResult& result);
bool CrawlHookAddressChange(CHTMLSync* host, const QString& url);
bool CrawlHookTitleChange(CHTMLSync* host, const QString& title);
bool CrawlHookLoadFailed(CHTMLSync* host, int httpStatus);
bool CrawlHookPageInfo(CHTMLSync* host, const char16_t* text);
