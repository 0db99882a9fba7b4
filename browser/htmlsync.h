// The program's general-purpose HTML view: a child window hosting one browser, created together
// with it. It shows the evaluation pane's result page, the guideline viewer, the About and update
// pages, the crawl view's pages and the update check's hidden browsers.
//
// It loads addresses and HTML texts (the texts from memory under kHtmlSyncAddress, any size),
// keeps a busy counter while which its client cancels popups and drops JavaScript dialogs, holds
// the state of the update check's setup download and routes the "KSAInfos:" queries of its own
// page to the work views and the guideline viewer through its owner (htmlsyncowner.h).
//
// Use:
//   auto* view = new CHTMLSync(frame, parentWidget);
//   view->SetStartUrl(...); view->SetTrustedPage(true);   // optional, before Create
//   view->Create();                                        // the browser exists from here on
//   view->LoadHTML(u"<p>...</p>", false); view->LoadURL(...);
// Trusted page: the page's own scripts get the query functions (the result page needs them to
// report); leave it off for hosts that show pages from outside. A trusted host's HTML texts
// reach its browser from private files of the program (CBrowserSettings::pagesFromFiles), so a
// long result page loads at the speed of a file. A trusted host shows only the
// pages the program loads into it and refuses every other navigation. Either way "KSAInfos:"
// queries are taken only from the host's in-memory page in its main frame.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "browser/htmlsyncowner.h"
#include "browser/webclient.h"
#include "browser/workviewhost.h"
#include "evaluation/pagemodel.h"
#include "foundation/encoding.h"
#include "foundation/text.h"

// Setup download states (the update check polls them).
constexpr int kSetupDownloadNone = 0;
constexpr int kSetupDownloadStarted = 1;
constexpr int kSetupDownloadInProgress = 2;
constexpr int kSetupDownloadComplete = 3;
constexpr int kSetupDownloadInvalid = -1;

// The result page's entries that the host calls.
inline constexpr char kResultEntryRefresh[] = "NewKSA_Do1st";
inline constexpr char kResultEntryContrast[] = "NEWKSA_contrast";
// A host call of a result page entry, in the one shape every entry takes:
// "<entry>(this, this.document, '<word>', <serial>, '<parameter>', '<serial>');". The word and the
// parameter are written inside single quotes, with backslashes, quotes and line ends escaped.
QString ResultPageCall(const char* entry, const QString& word, uint32_t serial, const QString& parameter);
constexpr int kSetupDownloadCancelled = -2;

// String ids of the host's texts.
constexpr unsigned kIdsNoResultText = 4370;     // shown for an empty HTML text
constexpr unsigned kIdsProgramErrorPage = 4175;  // "%d": the error page of a failed load

class CHTMLSync final : public QWidget, public CBrowserProvider, public IResultBrowser {
public:
    // owner: the main frame (not owned; null: no frame).
    explicit CHTMLSync(IHtmlSyncOwner* owner, QWidget* parent = nullptr);
    // Closes the browsers, then the client goes.
    ~CHTMLSync() override;
    CHTMLSync(const CHTMLSync&) = delete;
    CHTMLSync& operator=(const CHTMLSync&) = delete;

    IHtmlSyncOwner* GetOwner() const { return m_owner; }

    // ---- before creation ----
    // The address opened at creation ("about:blank" when empty).
    void SetStartUrl(const QString& url) { m_startUrl = url; }
    const QString& GetStartUrl() const { return m_startUrl; }
    void SetTrustedPage(bool trusted) { m_trustedPage = trusted; }
    bool IsTrustedPage() const { return m_trustedPage; }
    // Isolated: the browser runs in the isolated profile (webengine.h) and its pages never send
    // "KSAInfos:" queries; for hosts that visit outside sites on their own (the site crawler).
    void SetIsolated(bool isolated) { m_isolated = isolated; }
    bool IsIsolated() const { return m_isolated; }
    // Site viewer: a window onto one outside site (the guideline viewer, the maker's version
    // history). The browser runs in the viewers' profile (webengine.h), shows only the pages the
    // program loads into it and the pages of its own site (SetOwnSite), and opens no windows.
    void SetSiteViewer(bool viewer) { m_siteViewer = viewer; }
    bool IsSiteViewer() const { return m_siteViewer; }
    // A site viewer's own site: the origin of this address (empty: only the program's pages).
    // May change at any time.
    void SetOwnSite(const QString& address);

    // Creates the client and the browser (which opens the start address). False only when
    // called twice; when the engine cannot make a browser the window stays empty and every load
    // does nothing (GetBrowser() is null).
    bool Create();
    // Closes the browsers for good; later loads do nothing.
    void Destroy();
    CWebClient* GetClient() const { return m_client.get(); }
    // CBrowserProvider: the host's browser, null before creation, after Destroy or when it failed.
    CWebBrowser* GetBrowser() override;

    // ---- loading ----
    void LoadURL(const QString& url);
    // LoadURL with the busy counter raised for the call.
    void LoadURLGuarded(const QString& url);
    // Loads the text as LoadHTMLBstr does, read in place; false for a null text.
    bool LoadHTML(const char16_t* text, bool errorPage);
    // 8-bit HTML (count < 0: up to the first zero byte; null: empty): a UTF-8 byte-order mark is
    // skipped; valid UTF-8 with characters above ASCII is read as UTF-8, anything else in the
    // system's ANSI code page.
    bool LoadHTMLBytes(const char* bytes, int count, bool errorPage);
    // Takes the text over (frees it) and loads it; false when it could not be shown.
    bool LoadHTMLBstr(BSTR text, bool errorPage);
    // A text loads under kHtmlSyncAddress (an empty one as the "no results" text); without a
    // text or a browser nothing loads, and with errorPage the program-error page is tried.
    // Frees the text.
    bool LoadHTMLCore(BSTR text, bool errorPage);

    // IResultBrowser: an HTML text (status texts and result pages).
    void LoadHtmlText(const char16_t* html) override;
    // The owner's tag of the HTML texts loaded from now on (0: none). The "KSAInfos:" queries
    // of such a page go to the owner's target for that tag, wherever the host has gone since
    // (another text, back in its history); untagged hosts use the owner's current target.
    void SetLoadTag(intptr_t tag);
    intptr_t GetLoadTag() const { return m_loadTag; }
    // The number of the in-memory page the last HTML text was loaded as (the owner hears of its
    // load's end by it, IHtmlSyncOwner::OnHostPageEnded); 0 when the last text did not load.
    int GetLastPageNumber() const { return m_lastPageNumber; }

    // ---- the page's queries ----
    // A "KSAInfos:" payload of the host's page (the text after the prefix): "Tr&data-XSPath"
    // highlights a finding in the target work view, "pop_guide" opens the guideline viewer,
    // anything else goes to the target's page-message handler. Always true.
    bool OnKsaInfos(const char16_t* payload);
    // The same for a query of the in-memory page with this number (CWebBrowser::LoadString).
    bool OnKsaInfos(const char16_t* payload, int pageNumber);

    // ---- busy counter ----
    // Sets *out to 1 while the counter is not 0; leaves it otherwise.
    void IsBusy(intptr_t ignored, int* out) const;
    int GetBusyCount() const { return m_busy; }
    void SetBusyCount(int count) { m_busy = count; }

    // ---- setup download (the update check sets these before creation and polls them) ----
    int GetDownloadState() const { return m_downloadState; }
    void SetDownloadState(int state) { m_downloadState = state; }
    int GetDownloadPercent() const { return m_downloadPercent; }
    void SetDownloadPercent(int percent) { m_downloadPercent = percent; }
    const CWideText& GetDownloadPath() const { return m_downloadPath; }
    void SetDownloadPath(const char16_t* path) { m_downloadPath.Set(path); }

    // ---- owner data: three values the owner keeps here ----
    static constexpr int kOwnerDataCount = 3;
    intptr_t GetOwnerData(int index) const;
    void SetOwnerData(int index, intptr_t value);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    // LoadHTMLCore on a text that stays the caller's.
    bool LoadHTMLText(const char16_t* text, int length, bool errorPage);

    IHtmlSyncOwner* m_owner;
    int m_busy = 0;
    QString m_startUrl;
    bool m_trustedPage = false;
    bool m_isolated = false;
    bool m_siteViewer = false;
    QString m_ownSite;
    std::unique_ptr<CWebClient> m_client;
    bool m_destroyed = false;
    int m_downloadState = kSetupDownloadNone;
    int m_downloadPercent = -1;
    CWideText m_downloadPath;
    intptr_t m_ownerData[kOwnerDataCount] = {0, 0, 0};
    intptr_t m_loadTag = 0;
    int m_lastPageNumber = 0;
    bool m_tagged = false;  // a tag was ever set: queries go by their page's tag
    // The tags of the latest pages loaded, by page number.
    std::vector<std::pair<int, intptr_t>> m_pageTags;
};
