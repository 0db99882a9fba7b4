// The browser client of a host window (htmlsync.h): it keeps the host's browser quiet and safe
// for an application page. No context menu (a message box says so instead), no printing, popups
// and JavaScript dialogs suppressed while the host is busy, alerts shown as the program's own
// message boxes. It carries the query router through which the host's own page reports
// ("KSAInfos:", "CrawlURLs:"), saves the setup program of the update check and hands navigation,
// popup, dialog, download, address and title events to the crawl hooks of the owner.
//
// The host owns the client and closes its browsers (the host's and its popups) before the client
// goes. Everything runs on the UI thread.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "browser/testscheme.h"
#include "platform/web/browserclient.h"
#include "platform/web/queryrouter.h"
#include "platform/web/webbrowser.h"

class CHTMLSync;

// The address under which a host shows HTML texts from memory; the only address whose page may
// send "KSAInfos:" queries.
inline constexpr char kHtmlSyncAddress[] = "http://tests/HTMLSync";

// Storage quota granted to a page, in bytes; larger requests are refused.
constexpr int64_t kMaxPageQuotaBytes = 20971520;

// True for the frame address of a host's in-memory page: exactly kHtmlSyncAddress, a fragment
// of the same document aside.
bool IsHtmlSyncAddress(const QString& frameUrl);
// The storage quota rule: granted up to kMaxPageQuotaBytes.
bool IsPageQuotaGranted(int64_t newSize);
// True for an address that may be handed to the operating system's handler ("spotify:" only).
bool IsOsHandledProtocol(const QString& url);

// Takes the host page's queries: "KSAInfos:" from the result browser's own browser, main frame,
// at the in-memory address; "CrawlURLs:" from the host's own browser, main frame. Never answers
// them.
class CWebClientQueryHandler final : public CQueryHandler {
public:
    bool OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame, int64_t queryId,
                 const QString& request, bool persistent, CQueryCallbackRef callback) override;
};

class CWebClient final : public CBrowserClient {
public:
    explicit CWebClient(CHTMLSync* owner);
    // Closes the browsers still open, then drops the query handlers.
    ~CWebClient() override;
    CWebClient(const CWebClient&) = delete;
    CWebClient& operator=(const CWebClient&) = delete;

    CHTMLSync* GetOwner() const { return m_owner; }
    // The host's own browser (the first created with this client); null before creation and
    // once it is deleted.
    CWebBrowser* GetBrowser() const { return m_browser.data(); }
    bool IsKeptBrowser(const CWebBrowser* browser) const { return browser && browser == m_browser.data(); }
    // Popup windows open now.
    int GetPopupCount() const;
    // Closes the host's browser and every popup (each gets OnBeforeClose at once).
    void CloseBrowsers();

    // ---- CBrowserClient ----
    CMessageRouter* GetMessageRouter() override { return m_router.get(); }

    void OnAfterCreated(CWebBrowser* browser) override;
    bool DoClose(CWebBrowser* browser) override;
    void OnBeforeClose(CWebBrowser* browser) override;
    bool OnBeforePopup(CWebBrowser* browser, const QString& targetUrl, bool userGesture) override;

    void OnAddressChange(CWebBrowser* browser, bool isMainFrame, const QString& url) override;
    void OnTitleChange(CWebBrowser* browser, const QString& title) override;
    // The ends of the host's loads and of its renderer go to the owner (OnHostPageEnded).
    void OnLoadEnd(CWebBrowser* browser, bool isMainFrame, int httpStatusCode) override;
    void OnLoadError(CWebBrowser* browser, bool isMainFrame, int errorCode, const QString& errorText,
                     const QString& failedUrl) override;
    void OnRenderProcessTerminated(CWebBrowser* browser, ETerminationStatus status, int exitCode) override;

    bool OnBeforeBrowse(CWebBrowser* browser, const QString& url, bool isMainFrame, bool isRedirect,
                        bool userGesture) override;
    bool OnCertificateError(CWebBrowser* browser, int errorCode, const QString& url) override;

    bool OnJSDialog(CWebBrowser* browser, const QString& originUrl, EJSDialogType type, const QString& message,
                    const QString& defaultPrompt, CJSDialogResult& result) override;
    bool OnPreKeyEvent(CWebBrowser* browser, const CKeyEvent& event, bool& isKeyboardShortcut) override;

    void OnBeforeContextMenu(CWebBrowser* browser, const CContextMenuParams& params, CMenuModel& model) override;
    bool OnContextMenuCommand(CWebBrowser* browser, const CContextMenuParams& params, int commandId) override;

    void OnBeforeDownload(CWebBrowser* browser, const CDownloadItem& item, const QString& suggestedName,
                          CDownloadCallback& callback) override;
    void OnDownloadUpdated(CWebBrowser* browser, const CDownloadItem& item, CDownloadCallback& callback) override;

private:
    bool IsHostBusy() const;
    bool IsSetupDownload(const CWebBrowser* browser) const;
    bool MakeSetupPath();

    CHTMLSync* m_owner;
    QPointer<CWebBrowser> m_browser;
    std::vector<QPointer<CWebBrowser>> m_popups;
    // Declared before the router, which cancels its queries through them when it goes.
    CQueryHandlerSet m_handlers;
    std::unique_ptr<CMessageRouter> m_router;
    // Around setting the kept browser and the host's download fields.
    std::mutex m_lock;
};
