#include "evaluation/resultpage.h"

#include <cstdint>
#include <string>

#include "evaluation/catalogue.h"
#include "evaluation/itemrows.h"
#include "evaluation/textformats.h"
#include "foundation/encoding.h"
#include "foundation/json.h"
#include "foundation/resource.h"

namespace {

// ---- Fixed pieces of the page ---------------------------------------------------------------

const char16_t kPageHead[] =
    u"<!DOCTYPE html>\r\n<html lang=\"ko\"><head><title>Kestrane!</title>\r\n"
    u"<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"><style>";
const char16_t kGlobalsSaved[] =
    u"</style>\r\n<script type=\"text/javascript\">\r\nvar bIsCachedPage = true;\r\nvar KstSHOWs=[";
const char16_t kGlobalsLive[] =
    u"</style>\r\n<script type=\"text/javascript\">\r\nvar bIsCachedPage = false;\r\nvar KstSHOWs=[";
const char16_t kResultOpen[] = u"];\r\n</script>\r\n<script type=\"text/javascript\">\r\nvar KstResult=";
const char16_t kBodyOpen[] =
    u";\r\n</script></head><body><div id=\"kst-result\"><!--div id=\"leftmenu\"></div-->";
const char16_t kBodyFill[] = u" ";
const char16_t kBodyClose[] = u"</div></body>\r\n<script type=\"text/javascript\">\r\n";
const char16_t kScriptOpen[] = u"\r\n</script>\r\n<script type=\"text/javascript\">\r\n";
const char16_t kPageEnd[] = u"\r\n</script></html>";

const char16_t kCaptureFunctionHead[] = u"function RefreshCapItems() {\r\n";
const char16_t kCaptureFunctionEnd[] = u"}\r\n";

// Embedded parts of the style sheet and the script, joined in this order.
struct CResourcePart {
    const char16_t* name;
    const char16_t* type;
};
const CResourcePart kStyleParts[] = {{u"RESULTMARKS.CSS", u"STYLE"}, {u"RESULT.CSS", u"STYLE"}};
const CResourcePart kScriptParts[] = {{u"RESULTMARKS.JS", u"SCRIPT"}, {u"RESULT.JS", u"SCRIPT"}};

// Decodes one UTF-8 resource (a leading byte-order mark dropped) and appends it.
void AppendResourceText(CWideText& out, const CResourcePart& part)
{
    const CResourceEntry* entry = FindResourceEntry(nullptr, part.name, part.type);
    if (entry == nullptr || entry->size == 0)
        return;
    const char* bytes = reinterpret_cast<const char*>(entry->data);
    int count = static_cast<int>(entry->size);
    if (DetectBom(bytes, count) == 3) {
        bytes += 3;
        count -= 3;
    }
    const int units = MultiByteToWide(kCodePageUtf8, bytes, count, nullptr, 0);
    if (units <= 0)
        return;
    CWideText text;
    char16_t* buffer = text.GetBuffer(units);
    if (buffer == nullptr)
        return;
    MultiByteToWide(kCodePageUtf8, bytes, count, buffer, units);
    text.ReleaseBuffer(units);
    if (!out.IsEmpty())
        out.Append(u"\r\n");
    out.Append(text);
}

template <size_t N>
CWideText JoinResources(const CResourcePart (&parts)[N])
{
    CWideText text;
    for (const CResourcePart& part : parts)
        AppendResourceText(text, part);
    return text;
}

// ---- Growing one text without reallocation --------------------------------------------------

// Copies pieces into a buffer whose size was computed first.
class CPieceWriter final {
public:
    explicit CPieceWriter(char16_t* buffer) : m_cursor(buffer) {}
    void Put(const char16_t* text, int length)
    {
        for (int i = 0; i < length; ++i)
            m_cursor[i] = text[i];
        m_cursor += length;
    }
    void Put(const CWideText& text) { Put(text.Get(), text.GetLength()); }
    char16_t* End() const { return m_cursor; }

private:
    char16_t* m_cursor;
};

template <size_t N>
constexpr int PieceLength(const char16_t (&)[N])
{
    return static_cast<int>(N - 1);
}

// ---- JSON check -----------------------------------------------------------------------------

using CJsonEncoding = rapidjson::UTF16<char16_t>;

// True when the text is exactly one valid JSON value (white space around it allowed). The
// escape of an unpaired surrogate counts as valid, as it does for the page's script.
bool IsSingleJsonValue(const char16_t* json)
{
    std::u16string repaired;
    if (RepairLoneSurrogateEscapes(json, std::char_traits<char16_t>::length(json), repaired))
        json = repaired.c_str();
    rapidjson::GenericStringStream<CJsonEncoding> stream(json);
    rapidjson::BaseReaderHandler<CJsonEncoding> handler;
    rapidjson::GenericReader<CJsonEncoding, CJsonEncoding> reader;
    try {
        return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
    } catch (const CJsonAssertion&) {
        return false;
    }
}

// ---- Capture list ---------------------------------------------------------------------------

bool AddText(CTextArray& parts, const CWideText& text)
{
    return parts.Add(text.Get(), text.GetLength()) >= 0;
}

}  // namespace

// Decoded on first use (UI thread); an empty text (resources not registered yet) is tried again.
const CWideText& GetResultStyleSheet()
{
    static CWideText text;
    if (text.IsEmpty())
        text = JoinResources(kStyleParts);
    return text;
}

const CWideText& GetResultScript()
{
    static CWideText text;
    if (text.IsEmpty())
        text = JoinResources(kScriptParts);
    return text;
}

bool AppendCaptureList(CPageRecord& page, CTextArray& parts, const char16_t* key, ICaptureImageLoader* images)
{
    const int head = parts.GetCount();
    if (parts.Add(u"") < 0)
        return false;
    int written = 0;
    const CPageCaptureArray& captures = page.m_itemCaptures;
    for (int i = 0; i < captures.GetCount(); ++i) {
        CPageCapture* capture = captures.GetAt(i);
        if (capture == nullptr)
            continue;
        // Only captures of the item are loaded (the list is the same either way).
        if (key == nullptr || CompareWide(capture->m_key.Get(), key) != 0)
            continue;
        const bool loaded = images != nullptr ? images->LoadImage(*capture) : capture->LoadImage();
        if (!loaded || capture->m_image.GetCount() == 0)
            continue;

        int base64Length = 0;
        char* base64 = Base64Encode(capture->m_image.GetData(), capture->m_image.GetCount(), &base64Length);
        CWideText cell;
        bool ok;
        if (base64 != nullptr) {
            CWideText description;
            ok = EncodeCaptureDescription(capture->m_description.Get(), &description) &&
                 AppendCaptureCell(&cell, written, capture->m_width, capture->m_height, capture->GetNumber(),
                                   base64Length, capture->m_selection, description.Get());
            CWideText data;
            char16_t* chars = ok ? data.GetBuffer(base64Length + 1) : nullptr;
            if (chars != nullptr) {
                for (int c = 0; c < base64Length; ++c)
                    chars[c] = static_cast<char16_t>(static_cast<unsigned char>(base64[c]));
                chars[base64Length] = u';';
                data.ReleaseBuffer(base64Length + 1);
            }
            MemFree(base64);
            ok = ok && chars != nullptr && AddText(parts, cell) && AddText(parts, data);
        } else {
            ok = AppendCaptureCellShort(&cell, written, capture->m_width, capture->m_height, capture->GetNumber(),
                                        capture->m_selection) &&
                 AddText(parts, cell);
        }
        if (!ok)
            return false;
        ++written;
    }
    CWideText count;
    if (!FormatCaptureCount(&count, written))
        return false;
    parts[head] = count;
    return true;
}

bool FormatCaptureList(CPageRecord& page, const char16_t* key, CWideText& out, ICaptureImageLoader* images)
{
    out.Empty();
    CTextArray parts;
    if (!AppendCaptureList(page, parts, key, images))
        return false;
    int length = 0;
    for (const CWideText& part : parts)
        length += part.GetLength();
    char16_t* buffer = out.GetBuffer(length);
    if (buffer == nullptr && length > 0)
        return false;
    CPieceWriter writer(buffer);
    for (const CWideText& part : parts)
        writer.Put(part);
    out.ReleaseBuffer(length);
    return true;
}

bool EscapeResultJsonForScript(const char16_t* json, CWideText& out)
{
    out.Empty();
    if (json == nullptr || !IsSingleJsonValue(json)) {
        out.Set(u"null");
        return !out.IsEmpty();
    }
    int length = 0;
    int extra = 0;
    for (const char16_t* p = json; *p != 0; ++p, ++length) {
        if (*p == u'<' || *p == 0x2028 || *p == 0x2029)
            extra += 5;
    }
    if (extra == 0)
        return out.Assign(json, length) != nullptr || length == 0;
    char16_t* buffer = out.GetBuffer(length + extra);
    if (buffer == nullptr)
        return false;
    static const char16_t kHex[] = u"0123456789abcdef";
    char16_t* cursor = buffer;
    for (const char16_t* p = json; *p != 0; ++p) {
        const char16_t c = *p;
        if (c == u'<' || c == 0x2028 || c == 0x2029) {
            *cursor++ = u'\\';
            *cursor++ = u'u';
            *cursor++ = kHex[(c >> 12) & 0xF];
            *cursor++ = kHex[(c >> 8) & 0xF];
            *cursor++ = kHex[(c >> 4) & 0xF];
            *cursor++ = kHex[c & 0xF];
        } else {
            *cursor++ = c;
        }
    }
    out.ReleaseBuffer(length + extra);
    return true;
}

bool BuildResultPage(CPageRecord& page, bool reparse, const char16_t* json, const CResultPageContext& context,
                     CWideText& out)
{
    out.Empty();
    if (json == nullptr)
        json = u"";

    if (reparse) {
        CTextSpan scores;
        if (FindScoreText(json, -1, &scores)) {
            CWideText text;
            if (scores.length > 0 && scores.start[0] != u'-' && text.Assign(scores.start, scores.length) == nullptr)
                return false;
            page.SetScores(context.view, context.frame, text.Get());
        }
    }

    if (page.m_checkState < 0 || *json == 0) {
        out = page.GetStatusText();
        return true;
    }

    // The show list: one "1" or "0" per settings row.
    CWideText shows;
    if (const CCheckItemRow* root = context.itemSettings) {
        const int count = root->GetItemCount();
        char16_t* chars = count > 0 ? shows.GetBuffer(count * 2 - 1) : nullptr;
        if (count > 0 && chars == nullptr)
            return false;
        for (int i = 0; i < count; ++i) {
            const CCheckItemRow* row = root->GetItem(i);
            if (i > 0)
                *chars++ = u',';
            *chars++ = row != nullptr && row->m_hidden != 0 ? u'0' : u'1';
        }
        if (count > 0)
            shows.ReleaseBuffer(count * 2 - 1);
    }

    // The generated capture function: one capture list per manual-only catalogue entry.
    CWideText captures;
    captures.Set(kCaptureFunctionHead);
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    for (int i = 0; i < catalogue.GetCount(); ++i) {
        const CCheckItem* entry = catalogue.GetAt(i);
        if (entry == nullptr || !entry->m_manualOnly)
            continue;
        const char16_t* key = entry->SectID.Get();
        CWideText list;
        if (!FormatCaptureList(page, key, list, context.images))
            return false;
        if (captures.AppendFormat(u"var imgs_%s = \"", key) < 0)
            return false;
        captures.Append(list);
        if (captures.AppendFormat(u"\";\r\nRawRefreshCapItem(document, \"%s\", imgs_%s);\r\n", key, key) < 0)
            return false;
    }
    captures.Append(kCaptureFunctionEnd);

    CWideText result;
    if (!EscapeResultJsonForScript(json, result))
        return false;

    const CWideText& style = GetResultStyleSheet();
    const CWideText& script = GetResultScript();
    const bool saved = page.m_saved != 0;
    const int64_t total = int64_t(PieceLength(kPageHead)) + style.GetLength() +
                          (saved ? PieceLength(kGlobalsSaved) : PieceLength(kGlobalsLive)) + shows.GetLength() +
                          PieceLength(kResultOpen) + result.GetLength() + PieceLength(kBodyOpen) +
                          PieceLength(kBodyFill) + PieceLength(kBodyClose) + captures.GetLength() +
                          PieceLength(kScriptOpen) + script.GetLength() + PieceLength(kPageEnd);
    if (total > INT32_MAX - 1)
        return false;
    const int length = static_cast<int>(total);
    char16_t* buffer = out.GetBuffer(length);
    if (buffer == nullptr)
        return false;
    CPieceWriter writer(buffer);
    writer.Put(kPageHead, PieceLength(kPageHead));
    writer.Put(style);
    if (saved)
        writer.Put(kGlobalsSaved, PieceLength(kGlobalsSaved));
    else
        writer.Put(kGlobalsLive, PieceLength(kGlobalsLive));
    writer.Put(shows);
    writer.Put(kResultOpen, PieceLength(kResultOpen));
    writer.Put(result);
    writer.Put(kBodyOpen, PieceLength(kBodyOpen));
    writer.Put(kBodyFill, PieceLength(kBodyFill));
    writer.Put(kBodyClose, PieceLength(kBodyClose));
    writer.Put(captures);
    writer.Put(kScriptOpen, PieceLength(kScriptOpen));
    writer.Put(script);
    writer.Put(kPageEnd, PieceLength(kPageEnd));
    out.ReleaseBuffer(length);
    return true;
}
