// What a browser host window (htmlsync.h) and its client (webclient.h) need from the main
// frame: its window, the routing of the result page's "KSAInfos:" queries to the work views and
// the guideline viewer, the update check's setup download and the crawl view's hooks.
//
// The main frame implements IHtmlSyncOwner and the work views IKsaInfosTarget; browser/ knows
// neither. Everything is called on the UI thread. Operations with bodies here are optional: the
// defaults are what a frame without that part does (no accelerators, no update check, no crawl).
#pragma once

#include <QString>
#include <cstdint>

#include "platform/web/browserclient.h"

class CHTMLSync;
class CWebBrowser;
class QWidget;

// Check command that highlights a finding of the result page in the checked page; its
// parameter is the finding's selector path.
constexpr unsigned kCheckCmdHighlightFinding = 143;

// The "status" of a crawl load the engine ended without any error (another navigation cut it
// short), and of one that ended without its answer told (stopped by nobody, or its end reported
// for another load).
constexpr int kCrawlLoadCutShort = -1;
constexpr int kCrawlLoadAnswerUnknown = -2;

// A work view as the target of the result page's queries.
class IKsaInfosTarget {
public:
    virtual ~IKsaInfosTarget() = default;
    // Runs a check command of the view's check runner with an 8-bit parameter (no command-UI).
    // The work view reads it as UTF-8; the result browser calls RunCheckCommandText.
    virtual void RunCheckCommand(unsigned commandId, const char* parameter) = 0;
    // A "KSAInfos:" text (the text after the prefix) for the view's page-message handler.
    virtual bool OnPageMessage(const char16_t* text) = 0;
    // The same command with its parameter in UTF-16, as the page sent it. By default the
    // parameter is converted to the system's ANSI code page for RunCheckCommand; a target that
    // takes UTF-16 overrides this.
    virtual void RunCheckCommandText(unsigned commandId, const char16_t* parameter, int length);
    // A "KSAInfos:" text that came from the result browser's page (not from the view's own
    // page): the in-memory page pageNumber (CHTMLSync::GetLastPageNumber; 0: unknown). By
    // default the same as OnPageMessage.
    virtual bool OnResultPageMessage(const char16_t* text, int pageNumber = 0)
    {
        (void)pageNumber;
        return OnPageMessage(text);
    }
};

class IHtmlSyncOwner {
public:
    virtual ~IHtmlSyncOwner() = default;

    // ---- the frame ----
    // The main frame's window: owner of the hosts' message boxes. Null once it is gone (then
    // page queries are no longer taken).
    virtual QWidget* GetFrameWindow() = 0;
    // True when host is the evaluation pane's result browser.
    virtual bool IsResultBrowser(const CHTMLSync* host) = 0;

    // ---- the result page's queries ----
    // The work view whose results the evaluation pane shows; when there is none, the work view
    // of the workspace's active tab; null when neither exists.
    virtual IKsaInfosTarget* GetKsaInfosTarget() = 0;
    // The target of a page loaded with a tag (CHTMLSync::SetLoadTag); null when what the tag
    // names is gone. By default the current target.
    virtual IKsaInfosTarget* GetKsaInfosTargetFor(intptr_t tag)
    {
        (void)tag;
        return GetKsaInfosTarget();
    }
    // Opens the guideline viewer at a check item (0: at its start).
    virtual bool ShowGuide(unsigned item) = 0;

    // ---- the hosts' pages ----
    // The load of a host's page in its main frame ended: loaded, or failed (stopped, replaced,
    // refused); pageNumber is what CHTMLSync::GetLastPageNumber gave for an in-memory page, 0
    // for any other. The host's renderer ended: pageNumber 0, loaded false. The host was given
    // another page: pageNumber 0, loaded true.
    virtual void OnHostPageEnded(CHTMLSync* host, int pageNumber, bool loaded)
    {
        (void)host;
        (void)pageNumber;
        (void)loaded;
    }

    // ---- keys ----
    // A key pressed while a host's browser has the focus, before the page gets it: true when the
    // frame's shortcut table took it (then the page does not see it).
    virtual bool TranslateAccelerator(const CKeyEvent& event)
    {
        (void)event;
        return false;
    }

    // ---- the update check's setup download ----
    // True when host is the frame's hidden setup-download browser.
    virtual bool IsSetupDownloadHost(const CHTMLSync* host)
    {
        (void)host;
        return false;
    }
    // The version (one byte per part) that the running update dialog offers; false when no
    // update dialog runs.
    virtual bool GetOfferedSetupVersion(uint32_t* packedVersion)
    {
        (void)packedVersion;
        return false;
    }
    // The running update dialog's status line (control 109): set only when it differs, then the
    // dialog is repainted.
    virtual void SetUpdateStatusText(const char16_t* text) { (void)text; }

    // ---- crawl hooks ----
    // They act only for the crawl view's browsers while a crawl runs; for every other host they
    // answer false and change nothing. browser may be a popup of the host's browser.
    virtual bool CrawlOnAddressChange(CHTMLSync* host, const QString& url)
    {
        (void)host;
        (void)url;
        return false;
    }
    virtual bool CrawlOnTitleChange(CHTMLSync* host, const QString& title)
    {
        (void)host;
        (void)title;
        return false;
    }
    // True cancels the popup.
    virtual bool CrawlOnBeforePopup(CHTMLSync* host, CWebBrowser* browser, const QString& targetUrl, bool userGesture)
    {
        (void)host;
        (void)browser;
        (void)targetUrl;
        (void)userGesture;
        return false;
    }
    // True cancels the navigation.
    virtual bool CrawlOnBeforeBrowse(CHTMLSync* host, CWebBrowser* browser, const QString& url, bool isMainFrame,
                                     bool isRedirect)
    {
        (void)host;
        (void)browser;
        (void)url;
        (void)isMainFrame;
        (void)isRedirect;
        return false;
    }
    // True: the dialog counts as handled and is not shown (result as set, cancelled by default).
    virtual bool CrawlOnJSDialog(CHTMLSync* host, CWebBrowser* browser, EJSDialogType type, const QString& message,
                                 const QString& defaultPrompt, CJSDialogResult& result)
    {
        (void)host;
        (void)browser;
        (void)type;
        (void)message;
        (void)defaultPrompt;
        (void)result;
        return false;
    }
    // A download of a host other than the setup-download browser: continued only when the hook
    // calls callback.Continue (never by default).
    virtual bool CrawlOnBeforeDownload(CHTMLSync* host, CWebBrowser* browser, const CDownloadItem& item,
                                       const QString& suggestedName, CDownloadCallback& callback)
    {
        (void)host;
        (void)browser;
        (void)item;
        (void)suggestedName;
        (void)callback;
        return false;
    }
    // The main-frame load of the host's page failed: an answer with an HTTP error status (400 or
    // more, given), no answer (0), or kCrawlLoadCutShort and kCrawlLoadAnswerUnknown. True when
    // taken.
    virtual bool CrawlOnLoadFailed(CHTMLSync* host, int httpStatus)
    {
        (void)host;
        (void)httpStatus;
        return false;
    }
    // A "CrawlURLs:" query of the host's page (the text after the prefix); true when taken.
    virtual bool CrawlOnPageInfo(CHTMLSync* host, const char16_t* text)
    {
        (void)host;
        (void)text;
        return false;
    }
};
