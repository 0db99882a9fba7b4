/*
 * Answers string requests from a page shown in a work view by their prefix. "BindingTest" is
 * answered here with the rest of its text reversed. For "KSAInfos:", "ObjInfos:" and
 * "FocusToKstResults:", the work view is first found through the browser's client (HostOf), and
 * nothing reaches a view when there is none. "ObjInfos:" text is cut into items by
 * SplitObjectInfos, logged and shown, and the page gets the reply "success". OnQuery returns true
 * only for "BindingTest", for a taken "KSAInfos:" text and for "ObjInfos:".
 */
#include "browser/workviewquery.h"

#include <QDebug>
#include <algorithm>

#include "browser/workviewclient.h"
#include "browser/workviewhost.h"
#include "platform/web/webbrowser.h"

namespace {

const char16_t kObjInfoMarker[] = u"ObjInfo:";
// The length of kObjInfoMarker; the loop steps past each marker by this count.
constexpr int kObjInfoMarkerLength = 8;
// Dropped from the end of every item, so a stretch of three characters or fewer gives no item.
constexpr int kObjInfoSeparatorLength = 3;

IWorkViewHost* HostOf(CWebBrowser* browser)
{
    // The cast gives null when the browser's client is no CWorkViewClient, so such a browser has
    // no host.
    auto* client = browser ? dynamic_cast<CWorkViewClient*>(browser->GetClient()) : nullptr;
    return client ? client->GetHost() : nullptr;
}

CWideText ToWide(const QString& text)
{
    CWideText out;
    if (!text.isEmpty())
        out.Assign(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
    return out;
}

// The characters of text in reverse order (a surrogate pair stays one character).
QString ReverseCharacters(const QString& text)
{
    // In UTF-32 each code point is one element, so reversing cannot split a surrogate pair.
    const std::u32string chars = text.toStdU32String();
    return QString::fromStdU32String(std::u32string(chars.rbegin(), chars.rend()));
}

}  // namespace

std::vector<CWideText> SplitObjectInfos(const char16_t* text)
{
    std::vector<CWideText> items;
    if (!text)
        return items;
    const std::u16string_view all(text);
    size_t marker = all.find(kObjInfoMarker);
    while (marker != std::u16string_view::npos) {
        const size_t start = marker + kObjInfoMarkerLength;
        const size_t next = all.find(kObjInfoMarker, start);
        // A stretch counts only when another marker closes it, so the text after the last marker
        // is dropped.
        if (next == std::u16string_view::npos)
            break;
        const size_t length = next - start;
        if (length > kObjInfoSeparatorLength)
        {
            CWideText item;
            // For "ObjInfo:abcdefObjInfo:", start is 8, next is 14 and length is 6, so the item is
            // "abc".
            item.Assign(all.data() + start, static_cast<int>(length - kObjInfoSeparatorLength));
            items.push_back(std::move(item));
        }
        marker = next;
    }
    return items;
}

bool CWorkViewQueryHandler::OnQuery(CWebBrowser* browser, const QString& frameUrl, bool isMainFrame,
                                    int64_t queryId, const QString& request, bool persistent,
                                    CQueryCallbackRef callback)
{
    (void)frameUrl;
    (void)queryId;
    (void)persistent;
    if (request.startsWith(QLatin1String("BindingTest"))) {
        // "BindingTest" and one separator character, then the text to turn round.
        callback->Success(ReverseCharacters(request.mid(12)));
        return true;
    }
    if (request.startsWith(QLatin1String("KSAInfos:"))) {
        // The check script reports from the page's main frame only.
        if (!isMainFrame)
            return false;
        IWorkViewHost* host = HostOf(browser);
        if (!host)
            return false;
        // Read in place: a reply may be long (the text ends with the string's own terminator).
        return host->OnPageMessage(reinterpret_cast<const char16_t*>(request.utf16()) + 9);
    }
    if (request.startsWith(QLatin1String("ObjInfos:"))) {
        IWorkViewHost* host = HostOf(browser);
        if (!host)
            return false;
        const CWideText text = ToWide(request.mid(9));
        const std::vector<CWideText> items = SplitObjectInfos(text.Get());
        for (const CWideText& item : items)
            qDebug().noquote() << "***" << QString::fromUtf16(item.Get(), item.GetLength());
        host->ShowObjectInfos(items);
        callback->Success(QStringLiteral("success"));
        return true;
    }
    if (request.startsWith(QLatin1String("FocusToKstResults:"))) {
        if (IWorkViewHost* host = HostOf(browser))
            host->FocusResultBrowser();
        // The focus moves, but the request is still not reported as handled.
        return false;
    }
    return false;
}

void CreateWorkViewQueryHandler(CQueryHandlerSet& handlers)
{
    handlers.push_back(std::make_unique<CWorkViewQueryHandler>());
}
