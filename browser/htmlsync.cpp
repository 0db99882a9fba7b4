/*
 * Hosts one browser in a widget and feeds it pages. HTML given as UTF-16, UTF-8 bytes or a BSTR
 * all ends in LoadHTMLText, which loads it under a fixed address and records the returned page
 * number with the current load tag. A message a page sends back is split into fields and routed by
 * that page number to the owner's target for the tag. It is then run as a highlight command, a
 * guide request or a plain result-page message. Focus given to the widget passes on to the
 * browser's view, and after Destroy no browser is handed out.
 */
#include "browser/htmlsync.h"

#include <QFocusEvent>
#include <QWebEngineView>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "evaluation/textformats.h"
#include "platform/web/webbrowser.h"

namespace {

// Frees a BSTR at the end of a scope unless released.
struct CBstrHolder {
    BSTR text;
    explicit CBstrHolder(BSTR t) : text(t) {}
    // The BSTR is freed on every way out of the scope, including an exception thrown while the
    // page loads.
    ~CBstrHolder() { BstrFree(text); }
    CBstrHolder(const CBstrHolder&) = delete;
    CBstrHolder& operator=(const CBstrHolder&) = delete;
};

// Commands a page may send; any other command reaches the target as a plain result-page message.
const char16_t kCmdHighlight[] = u"Tr&data-XSPath";
const char16_t kCmdGuide[] = u"pop_guide";

// The text written as the inside of a single-quoted script string.
QString QuotedInside(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Backslash, quote and the line terminators a single-quoted script literal cannot hold raw are
    // escaped; for example it's becomes it\'s.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\'': out += QStringLiteral("\\'"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

QString ResultPageCall(const char* entry, const QString& word, uint32_t serial, const QString& parameter)
{
    // %3 is used twice, bare and quoted: entry f, word w, serial 7 and parameter p give f(this,
    // this.document, 'w', 7, 'p', '7');
    return QStringLiteral("%1(this, this.document, '%2', %3, '%4', '%3');")
        .arg(QLatin1String(entry), QuotedInside(word), QString::number(serial), QuotedInside(parameter));
}

CHTMLSync::CHTMLSync(IHtmlSyncOwner* owner, QWidget* parent) : QWidget(parent), m_owner(owner)
{
    // Strong focus lets the widget receive focus at all, which focusInEvent then hands to the
    // view.
    setFocusPolicy(Qt::StrongFocus);
}

CHTMLSync::~CHTMLSync()
{
    Destroy();
    m_client.reset();
}

bool CHTMLSync::Create()
{
    // Create works once: a second call, or one after Destroy, returns false without making a
    // client.
    if (m_client || m_destroyed)
        return false;
    m_client = std::make_unique<CWebClient>(this);
    CBrowserSettings settings;
    settings.windowless = false;
    settings.trustedPage = m_trustedPage && !m_isolated && !m_siteViewer;
    // A page with the trusted query functions is only ever one the program gave it; a site
    // viewer's page may go to its own site besides.
    settings.programPagesOnly = settings.trustedPage || m_siteViewer;
    // The result pages may be long: they come from files.
    settings.pagesFromFiles = settings.trustedPage;
    settings.isolatedProfile = m_isolated;
    settings.viewerProfile = m_siteViewer && !m_isolated;
    // The client keeps the browser when it is created (OnAfterCreated).
    CWebBrowser* browser = CWebBrowser::Create(
        this, m_client.get(), m_startUrl.isEmpty() ? QStringLiteral("about:blank") : m_startUrl, settings);
    if (browser && m_siteViewer)
        browser->SetOwnSite(QUrl(m_ownSite));
    return true;
}

void CHTMLSync::SetOwnSite(const QString& address)
{
    m_ownSite = address;
    if (CWebBrowser* browser = GetBrowser())
        browser->SetOwnSite(QUrl(address));
}

void CHTMLSync::Destroy()
{
    // The flag is set before the browsers close, so GetBrowser returns null from here on, even
    // while they are still closing.
    m_destroyed = true;
    if (m_client)
        m_client->CloseBrowsers();
}

CWebBrowser* CHTMLSync::GetBrowser()
{
    CWebBrowser* browser = m_client && !m_destroyed ? m_client->GetBrowser() : nullptr;
    return browser && !browser->IsClosing() ? browser : nullptr;
}

// ---- loading ----

void CHTMLSync::LoadURL(const QString& url)
{
    m_lastPageNumber = 0;
    if (CWebBrowser* browser = GetBrowser())
        browser->LoadURL(url);
}

void CHTMLSync::LoadURLGuarded(const QString& url)
{
    // A counter, not a flag, so nested guarded loads keep IsBusy reporting busy until the
    // outermost one returns.
    ++m_busy;
    LoadURL(url);
    --m_busy;
}

bool CHTMLSync::LoadHTML(const char16_t* text, bool errorPage)
{
    if (!text)
        return false;
    size_t length = 0;
    while (text[length])
        ++length;
    // The length is passed on as an int, so longer text is refused.
    if (length > static_cast<size_t>(INT32_MAX))
        return false;
    // Read in place: a result page may be long, and the browser encodes it once anyway.
    try {
        return LoadHTMLText(text, static_cast<int>(length), errorPage);
    } catch (...) {
        return false;
    }
}

bool CHTMLSync::LoadHTMLBytes(const char* bytes, int count, bool errorPage)
{
    if (!bytes) {
        // A null buffer is loaded as empty text, which becomes the no-results page.
        bytes = "";
        count = 0;
    }
    // A negative count means the bytes end at their first NUL.
    if (count < 0) {
        const size_t length = std::strlen(bytes);
        if (length > static_cast<size_t>(INT32_MAX))
            return LoadHTMLBstr(nullptr, errorPage);
        count = static_cast<int>(length);
    }
    if (DetectBom(bytes, count) == 3) {
        bytes += 3;
        count -= 3;
    }
    BSTR text = nullptr;
    // With no buffer, Utf8ToWide gives the length needed; when that is zero, including empty
    // input, the bytes take the fallback conversion.
    const int units = count > 0 ? Utf8ToWide(nullptr, bytes, count, false) : 0;
    if (units > 0) {
        text = BstrAlloc(nullptr, units);
        // If allocation fails, text stays null and LoadHTMLBstr shows the error page when asked,
        // returning false.
        if (text)
            Utf8ToWide(text, bytes, count, false);
    } else {
        // Bytes that are not UTF-8 are read the way unlabelled 8-bit text is everywhere: in the
        // ANSI code page, or in 949 when that is UTF-8 itself.
        text = BytesToBstr(bytes, count, GetFallbackCodePage());
    }
    return LoadHTMLBstr(text, errorPage);
}

bool CHTMLSync::LoadHTMLBstr(BSTR text, bool errorPage)
{
    try {
        return LoadHTMLCore(text, errorPage);
    } catch (...) {
        return false;
    }
}

bool CHTMLSync::LoadHTMLCore(BSTR text, bool errorPage)
{
    // The holder takes ownership, so every caller's BSTR is freed here whether loading succeeds,
    // fails or throws.
    CBstrHolder holder(text);
    return LoadHTMLText(text, text ? BstrLen(text) : 0, errorPage);
}

bool CHTMLSync::LoadHTMLText(const char16_t* text, int length, bool errorPage)
{
    m_lastPageNumber = 0;
    CWebBrowser* browser = GetBrowser();
    if (text && browser) {
        CWideText noResults;
        // An empty page is replaced by the no-results resource text.
        if (length <= 0) {
            noResults.LoadString(nullptr, kIdsNoResultText);
            text = noResults.Get();
            length = noResults.GetLength();
        }
        const int number = browser->LoadString(QStringView(text, length), QString::fromLatin1(kHtmlSyncAddress));
        m_lastPageNumber = number;
        // Zero from LoadString means no page number, so nothing is recorded for routing.
        if (number != 0) {
            // As many as the browser keeps pages of, and a few more.
            constexpr size_t kKeptTags = 16;
            // At most 16 entries are kept, oldest first out: the 17th page number erases the first
            // one recorded.
            if (m_pageTags.size() >= kKeptTags)
                m_pageTags.erase(m_pageTags.begin());
            m_pageTags.emplace_back(number, m_loadTag);
        }
        return true;
    }
    if (errorPage) {
        CWideText message;
        message.FormatResource(nullptr, kIdsProgramErrorPage, -1);
        // The error page is loaded with errorPage false, so a failure there does not recurse.
        LoadHTMLText(message.Get(), message.GetLength(), false);
    }
    return false;
}

void CHTMLSync::LoadHtmlText(const char16_t* html) { LoadHTML(html, false); }

// ---- queries ----

void CHTMLSync::SetLoadTag(intptr_t tag)
{
    // From now on, messages are routed by each page's own tag instead of to the owner's single
    // target.
    m_loadTag = tag;
    m_tagged = true;
}

bool CHTMLSync::OnKsaInfos(const char16_t* payload)
{
    CWebBrowser* browser = GetBrowser();
    // The page number is that of the page sending the query, or 0 without a browser.
    return OnKsaInfos(payload, browser ? browser->GetQueryingPageNumber() : 0);
}

bool CHTMLSync::OnKsaInfos(const char16_t* payload, int pageNumber)
{
    CKsaInfosFields fields;
    if (!payload || !SplitKsaInfos(payload, -1, &fields))
        return true;
    IKsaInfosTarget* target = nullptr;
    if (m_owner && m_tagged) {
        // The page's own tag; a page of unknown origin has none and reaches nothing.
        intptr_t tag = 0;
        // The last matching entry wins: with (5, A) and (6, B) kept, page 6 gets tag B, and page 0
        // never matches.
        for (const auto& [number, pageTag] : m_pageTags)
            if (number == pageNumber && pageNumber != 0)
                tag = pageTag;
        target = tag != 0 ? m_owner->GetKsaInfosTargetFor(tag) : nullptr;
    } else if (m_owner) {
        target = m_owner->GetKsaInfosTarget();
    }
    if (!target)
        return true;
    if (SpanEquals(fields.command, kCmdHighlight)) {
        target->RunCheckCommandText(kCheckCmdHighlightFinding, fields.parameter.start, fields.parameter.length);
    } else if (SpanEquals(fields.command, kCmdGuide)) {
        // A number the page got wrong opens the guide at its start.
        const int32_t item = ReadDecimalInt(fields.rest.start, fields.rest.length);
        // A negative number is clamped, so -3 opens the guide at 0. The guide is shown by the
        // owner, not by the target.
        m_owner->ShowGuide(static_cast<unsigned>(std::max<int32_t>(item, 0)));
    } else {
        target->OnResultPageMessage(payload, pageNumber);
    }
    return true;
}

void IKsaInfosTarget::RunCheckCommandText(unsigned commandId, const char16_t* parameter, int length)
{
    const int codePage = GetActiveCodePage();
    // The first conversion only measures; the second fills the buffer. An empty parameter runs the
    // command with an empty path.
    const int bytes = parameter && length > 0 ? WideToMultiByte(codePage, parameter, length, nullptr, 0) : 0;
    CNarrowText path;
    if (bytes > 0) {
        char* buffer = path.GetBuffer(bytes);
        if (!buffer)
            return;
        WideToMultiByte(codePage, parameter, length, buffer, bytes);
        path.ReleaseBuffer(bytes);
    }
    RunCheckCommand(commandId, path.Get());
}

// ---- state ----

void CHTMLSync::IsBusy(intptr_t ignored, int* out) const
{
    (void)ignored;
    // Only ever sets 1; *out is left untouched when idle, so the caller must initialise it.
    if (m_busy != 0 && out)
        *out = 1;
}

intptr_t CHTMLSync::GetOwnerData(int index) const
{
    // An out-of-range index reads as 0, and SetOwnerData ignores it.
    return index >= 0 && index < kOwnerDataCount ? m_ownerData[index] : 0;
}

void CHTMLSync::SetOwnerData(int index, intptr_t value)
{
    if (index >= 0 && index < kOwnerDataCount)
        m_ownerData[index] = value;
}

void CHTMLSync::focusInEvent(QFocusEvent* event)
{
    CWebBrowser* browser = GetBrowser();
    QWidget* view = browser ? browser->GetView() : nullptr;
    if (view) {
        // The view gets focus with the same reason; without a view, the default handling keeps it
        // here.
        view->setFocus(event->reason());
        return;
    }
    QWidget::focusInEvent(event);
}
