// The page of the crawl list's focus row in a step view: the preview browser (steps 2140 and
// 2142) and, in step 2142, the entry's details (address, title, document and content type, the
// three counts). Both follow the focus row on the view's timer: once per change of the row.
//
// The preview shows outside pages, so it runs in the isolated profile (no cookies, logins or
// storage of the user's, only GET and HEAD requests) and stays busy for good: no popups, no
// JavaScript dialogs; downloads are refused.
#pragma once

#include <QPointer>

#include "foundation/text.h"

class CCrawlEntry;
class CCrawlList;
class CCrawlSession;
class CColoredEdit;
class CHTMLSync;
class IHtmlSyncOwner;
class QLayout;
class QLineEdit;
class QWidget;

// Control ids of the page view.
constexpr int kCrawlPreviewGroup = 1550;
constexpr int kCrawlPreviewPlaceholder = 1552;
constexpr int kCrawlPreviewBrowser = 1553;
constexpr int kCrawlDetailsGroup = 1523;
constexpr int kCrawlDetailAddress = 1531;
constexpr int kCrawlDetailTitle = 1526;
constexpr int kCrawlDetailDocType = 1537;
constexpr int kCrawlDetailContentType = 1539;
constexpr int kCrawlDetailImages = 1541;
constexpr int kCrawlDetailTables = 1543;
constexpr int kCrawlDetailLabels = 1545;
// Opens the focus row's address in the web browser.
constexpr unsigned kCrawlCmdOpenInBrowser = 5400;

// The string whose text is a control's tooltip in a step (1609 says where it leads).
unsigned CrawlTooltipStringId(int step, int id);
// The list's focus row when it is a shown entry of the session, else null.
CCrawlEntry* CrawlFocusEntry(CCrawlSession* session, CCrawlList* list);
// Hands an entry's address to the shell's "open" (the user's web browser); only http and https
// addresses go. False when nothing was opened.
bool OpenCrawlAddress(const CCrawlEntry* entry);

class CCrawlPageView final {
public:
    CCrawlPageView() = default;
    CCrawlPageView(const CCrawlPageView&) = delete;
    CCrawlPageView& operator=(const CCrawlPageView&) = delete;

    // Makes the step's controls in view and returns the layout that holds the list and, beside
    // it, the page (the list alone in step 2141). The preview loads "about:blank".
    QLayout* Build(QWidget* view, int step, CCrawlSession* session, CCrawlList* list, IHtmlSyncOwner* owner);
    // A timer tick: when the focus row is another than the one shown last, the details take it
    // and the preview loads its address ("about:blank" without a focus row).
    void Follow();

    CHTMLSync* GetPreview() const;
    const CCrawlEntry* GetShownEntry() const { return m_shown; }

private:
    void FillDetails(const CCrawlEntry* entry);

    int m_step = 0;
    CCrawlSession* m_session = nullptr;
    QPointer<CCrawlList> m_list;
    QPointer<CHTMLSync> m_preview;
    QPointer<CColoredEdit> m_address;
    QPointer<QLineEdit> m_details[6];
    const CCrawlEntry* m_shown = nullptr;
};
