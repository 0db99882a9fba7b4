#include "evaluation/resultpage.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "evaluation/catalogue.h"
#include "evaluation/itemrows.h"
#include "evaluation/resultpolicy.h"
#include "evaluation/textformats.h"
#include "foundation/encoding.h"
#include "foundation/json.h"
#include "foundation/resource.h"

namespace {

// ---- Fixed pieces of the page ---------------------------------------------------------------

const char16_t kPageHead[] =
    u"<!DOCTYPE html>\r\n<html lang=\"ko\"><head><title>Kestrane!</title>\r\n"
    u"<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">";
const char16_t kPolicyOpen[] = u"<meta http-equiv=\"Content-Security-Policy\" content=\"";
const char16_t kPolicyClose[] = u"\"><style>";
const char16_t kStyleClose[] = u"</style>\r\n";
const char16_t kGlobalsSaved[] = u"\r\nvar bIsCachedPage = true;\r\nvar KstSHOWs=[";
const char16_t kGlobalsLive[] = u"\r\nvar bIsCachedPage = false;\r\nvar KstSHOWs=[";
// The token of the page's placeholders (its script hides them in text cells).
const char16_t kCutTokenOpen[] = u"];\r\nvar KstCutToken = \"";
const char16_t kGlobalsClose[] = u"\";\r\n</script>\r\n";
const char16_t kResultOpen[] = u"\r\nvar KstResult=";
const char16_t kBodyOpen[] =
    u";\r\n</script></head><body><div id=\"kst-result\"><!--div id=\"leftmenu\"></div-->";
const char16_t kBodyFill[] = u" ";
const char16_t kBodyClose[] = u"</div></body>\r\n";
const char16_t kCapturesOpen[] = u"\r\n";
const char16_t kCapturesClose[] = u"\r\n</script>\r\n";
const char16_t kScriptOpen[] = u"\r\n";
const char16_t kPageEnd[] = u"\r\n</script></html>";
// Every script element of the page carries the nonce of the page's content policy.
const char16_t kScriptTagOpen[] = u"<script nonce=\"";
const char16_t kScriptTagClose[] = u"\" type=\"text/javascript\">";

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
    // Moves on to end (written by the caller from End()).
    void Skip(char16_t* end) { m_cursor = end; }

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

// A cell (a data string of Sections[].RECs[].contents[]) longer than kPreviewCellMaxChars: its
// string token (member names and string values counted in text order from 0), its length, and
// whether it is a Preview cell and one that shows a picture (PreviewCellCanShow).
struct CLongCell {
    size_t ordinal;
    size_t length;
    bool preview;
    bool shows;
};

// Follows the result document's structure while the text is checked: the Preview cells of
// each section (Sections[].RECs[].contents[] pairs whose col is "Preview") go to the preview
// sources with their section's SectID, whatever the order of the members. A cell is read where
// it stands when its section's SectID came first (as the check script writes it); only cells
// that come before their SectID or their col are kept until then, and none once the sources are
// full.
class CResultReader final : public rapidjson::BaseReaderHandler<CJsonEncoding, CResultReader> {
public:
    explicit CResultReader(CPreviewSources* sources) : m_sources(sources) {}

    bool Default()
    {
        Consume();
        return true;
    }
    bool String(const char16_t* str, rapidjson::SizeType length, bool)
    {
        const size_t ordinal = m_strings++;
        const bool longCell = length > kPreviewCellMaxChars;
        if (!m_frames.empty() && longCell) {
            CFrame& parent = m_frames.back();
            if (parent.role == kPair && parent.key == u"data") {
                // Only a Preview cell is looked at for its pictures.
                const bool shows = (!parent.hasCol || parent.col == u"Preview") && PreviewCellCanShow(str, length);
                if (parent.hasCol) {
                    const bool preview = parent.col == u"Preview";
                    m_long.push_back({ordinal, length, preview, shows});
                } else {
                    parent.longData = true;
                    parent.dataOrdinal = ordinal;
                    parent.dataLength = length;
                    parent.dataShows = shows;
                }
            }
        }
        if (!m_frames.empty() && m_sources != nullptr && !m_sources->IsFull()) {
            CFrame& parent = m_frames.back();
            if (parent.role == kSection && parent.key == u"SectID") {
                parent.sectId.assign(str, length);
                parent.hasSectId = true;
            } else if (parent.role == kPair && parent.key == u"col") {
                parent.col.assign(str, length);
                parent.hasCol = true;
            } else if (parent.role == kPair && parent.key == u"data" && (!parent.hasCol || parent.col == u"Preview")) {
                const CFrame* section = parent.hasCol ? Section() : nullptr;
                if (section != nullptr && section->hasSectId) {
                    m_sources->AddCell(section->sectId, std::u16string_view(str, length));
                } else if (!longCell) {
                    parent.data.assign(str, length);
                    parent.hasData = true;
                }
            }
        } else if (!m_frames.empty() && m_frames.back().role == kPair && m_frames.back().key == u"col") {
            // The column still decides how a long cell goes into the page.
            m_frames.back().col.assign(str, length);
            m_frames.back().hasCol = true;
        }
        Consume();
        return true;
    }
    bool Key(const char16_t* str, rapidjson::SizeType length, bool)
    {
        ++m_strings;
        if (!m_frames.empty())
            m_frames.back().key.assign(str, length);
        return true;
    }
    bool StartObject() { return Start(true); }
    bool StartArray() { return Start(false); }
    bool EndObject(rapidjson::SizeType) { return End(); }
    bool EndArray(rapidjson::SizeType) { return End(); }

    // The long cells in text order.
    std::vector<CLongCell> TakeLongCells()
    {
        std::sort(m_long.begin(), m_long.end(),
                  [](const CLongCell& a, const CLongCell& b) { return a.ordinal < b.ordinal; });
        return std::move(m_long);
    }

private:
    enum ERole { kOther, kRoot, kSections, kSection, kRecords, kRecord, kContents, kPair };
    struct CFrame {
        ERole role = kOther;
        std::u16string key;  // the member whose value comes next (objects)
        std::u16string sectId;
        std::vector<std::u16string> previews;
        bool hasSectId = false;
        std::u16string col;
        std::u16string data;
        bool hasCol = false;
        bool hasData = false;
        bool longData = false;  // a long data string, its col not yet read
        size_t dataOrdinal = 0;
        size_t dataLength = 0;
        bool dataShows = false;
    };

    // The section the innermost frame belongs to, or null.
    CFrame* Section()
    {
        for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it)
            if (it->role == kSection)
                return &*it;
        return nullptr;
    }

    // The value of the current member or element is done.
    void Consume()
    {
        if (!m_frames.empty())
            m_frames.back().key.clear();
    }
    bool Start(bool object)
    {
        ERole role = kOther;
        if (m_frames.empty()) {
            role = object ? kRoot : kOther;
        } else {
            const CFrame& parent = m_frames.back();
            if (parent.role == kRoot && !object && parent.key == u"Sections")
                role = kSections;
            else if (parent.role == kSections && object)
                role = kSection;
            else if (parent.role == kSection && !object && parent.key == u"RECs")
                role = kRecords;
            else if (parent.role == kRecords && object)
                role = kRecord;
            else if (parent.role == kRecord && !object && parent.key == u"contents")
                role = kContents;
            else if (parent.role == kContents && object)
                role = kPair;
        }
        m_frames.emplace_back();
        m_frames.back().role = role;
        return true;
    }
    bool End()
    {
        CFrame done = std::move(m_frames.back());
        m_frames.pop_back();
        if (done.role == kPair && done.longData) {
            const bool preview = done.hasCol && done.col == u"Preview";
            m_long.push_back({done.dataOrdinal, done.dataLength, preview, preview && done.dataShows});
        }
        if (done.role == kPair && done.hasCol && done.hasData && done.col == u"Preview" && m_sources != nullptr &&
            !m_sources->IsFull()) {
            if (CFrame* section = Section()) {
                if (section->hasSectId)
                    m_sources->AddCell(section->sectId, done.data);
                else
                    section->previews.push_back(std::move(done.data));
            }
        } else if (done.role == kSection && m_sources != nullptr) {
            for (const std::u16string& markup : done.previews)
                m_sources->AddCell(done.sectId, markup);
        }
        Consume();
        return true;
    }

    CPreviewSources* m_sources;
    std::vector<CFrame> m_frames;
    size_t m_strings = 0;
    std::vector<CLongCell> m_long;
};

// True when the text is exactly one valid JSON value (white space around it allowed); the
// preview images of a result go to sources (may be null). The escape of an unpaired surrogate
// counts as valid, as it does for the page's script.
bool ReadResultJson(const char16_t* json, CPreviewSources* sources, std::vector<CLongCell>* longCells = nullptr)
{
    std::u16string repaired;
    if (RepairLoneSurrogateEscapes(json, std::char_traits<char16_t>::length(json), repaired))
        json = repaired.c_str();
    rapidjson::GenericStringStream<CJsonEncoding> stream(json);
    CResultReader handler(sources);
    rapidjson::GenericReader<CJsonEncoding, CJsonEncoding> reader;
    try {
        if (reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError())
            return false;
    } catch (const CJsonAssertion&) {
        return false;
    }
    if (longCells != nullptr)
        *longCells = handler.TakeLongCells();
    return true;
}

bool NeedsEscape(char16_t c) { return c == u'<' || c == 0x2028 || c == 0x2029; }

const char16_t kCutPrefix[] = u"<!--kst-cut:";
const char16_t kCutSuffix[] = u"-->";

// The placeholder of left-out cell n.
std::u16string CutPlaceholder(const std::u16string& token, size_t n)
{
    std::u16string text = kCutPrefix + token + u":";
    for (char c : std::to_string(n))
        text += static_cast<char16_t>(c);
    return text + kCutSuffix;
}

// The closing quote of the string token whose opening quote is at open (valid JSON), or the
// text's end.
const char16_t* StringTokenEnd(const char16_t* open)
{
    const char16_t* p = open + 1;
    for (bool escaped = false; *p != 0; ++p) {
        if (escaped)
            escaped = false;
        else if (*p == u'\\')
            escaped = true;
        else if (*p == u'"')
            break;
    }
    return p;
}

// How one long cell goes into the page's copy of the result: a picture left out (the cell
// holds the left-out text) or a text cut to its first head characters and an ellipsis; either
// way followed by its placeholder.
struct CCellCut {
    size_t ordinal;
    size_t head;
    bool leftOut;
};

// The long cells (in text order) that do not go whole into the page: a Preview cell that shows
// no picture, and every long cell past the page's total of long cells.
std::vector<CCellCut> PlanCellCuts(const std::vector<CLongCell>& cells)
{
    std::vector<CCellCut> cuts;
    size_t room = kResultPageLongCellsMaxChars;
    for (const CLongCell& cell : cells) {
        if (cell.preview && !cell.shows) {
            cuts.push_back({cell.ordinal, 0, true});
        } else if (cell.length <= room) {
            room -= cell.length;
        } else if (cell.preview) {
            cuts.push_back({cell.ordinal, 0, true});
        } else {
            const size_t head = std::min(kLongCellHeadChars, room);
            room -= head;
            cuts.push_back({cell.ordinal, head, false});
        }
    }
    return cuts;
}

// Where the first head characters of a string token's text (from start to its closing quote at
// end) end, neither inside an escape nor between the halves of a surrogate pair.
const char16_t* CutHeadEnd(const char16_t* start, const char16_t* end, size_t head)
{
    const auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    const auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    const auto escapedHigh = [&](const char16_t* q) {
        if (end - q < 6 || q[0] != u'\\' || q[1] != u'u')
            return false;
        unsigned value = 0;
        for (int i = 2; i < 6; ++i) {
            const char16_t c = q[i];
            const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                              : c >= u'a' && c <= u'f' ? c - u'a' + 10
                              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                       : -1;
            if (digit < 0)
                return false;
            value = value * 16 + unsigned(digit);
        }
        return isHigh(char16_t(value));
    };
    const char16_t* q = start;
    while (q < end) {
        size_t step = 1;
        // An escaped pair is taken whole when its second half is an escape too.
        if (*q == u'\\')
            step = end - q >= 6 && q[1] == u'u'
                       ? (escapedHigh(q) && end - q >= 12 && q[6] == u'\\' && q[7] == u'u' ? 12 : 6)
                       : 2;
        else if (isHigh(*q) && end - q >= 2 && isLow(q[1]))
            step = 2;
        step = std::min(step, size_t(end - q));
        if (size_t(q - start) + step > head)
            break;
        q += step;
    }
    return q;
}

// The JSON as it stands in the page's script element: "<", U+2028 and U+2029 written \u003c,
// \u2028 and \u2029, each string token named in cuts (ascending ordinals) written as the cut
// says, ending with its placeholder. Returns the length; writes at cursor when not null, and then
// appends each cut token (quotes included) to kept when not null.
int64_t WritePageJson(const char16_t* json, const std::vector<CCellCut>& cuts, const std::u16string& token,
                      const std::u16string& leftOutText, char16_t* cursor, std::vector<std::u16string>* kept)
{
    static const char16_t kHex[] = u"0123456789abcdef";
    int64_t length = 0;
    const auto put = [&](char16_t c) {
        const bool escape = NeedsEscape(c);
        length += escape ? 6 : 1;
        if (cursor == nullptr)
            return;
        if (escape) {
            *cursor++ = u'\\';
            *cursor++ = u'u';
            *cursor++ = kHex[(c >> 12) & 0xF];
            *cursor++ = kHex[(c >> 8) & 0xF];
            *cursor++ = kHex[(c >> 4) & 0xF];
            *cursor++ = kHex[c & 0xF];
        } else {
            *cursor++ = c;
        }
    };
    size_t ordinal = 0;
    size_t next = 0;
    for (const char16_t* p = json; *p != 0; ++p) {
        if (*p != u'"') {
            put(*p);
            continue;
        }
        const char16_t* end = StringTokenEnd(p);
        const bool closed = *end != 0;
        if (next < cuts.size() && cuts[next].ordinal == ordinal) {
            const CCellCut& cut = cuts[next];
            if (cursor != nullptr && kept != nullptr)
                kept->emplace_back(p, static_cast<size_t>(end - p) + (closed ? 1 : 0));
            put(u'"');
            if (cut.leftOut) {
                for (char16_t c : leftOutText) {
                    if (c < 0x20)
                        continue;
                    if (c == u'"' || c == u'\\')
                        put(u'\\');
                    put(c);
                }
            } else {
                for (const char16_t* q = p + 1, *stop = CutHeadEnd(p + 1, end, cut.head); q < stop; ++q)
                    put(*q);
                put(u'\u2026');
            }
            for (char16_t c : CutPlaceholder(token, next))
                put(c);
            put(u'"');
            ++next;
        } else {
            for (const char16_t* q = p; q < end; ++q)
                put(*q);
            if (closed)
                put(*end);
        }
        ++ordinal;
        if (!closed)
            break;
        p = end;
    }
    return length;
}

// Finds the placeholders among the string values of a result the page gave back: a string
// that ends with "<!--kst-cut:<token>:<n>-->" of the cuts' token. Any other string that holds
// "<!--kst-cut:<token>:" (a member name, an unknown number, a second mark) was made by no build.
class CPlaceholderReader final : public rapidjson::BaseReaderHandler<CJsonEncoding, CPlaceholderReader> {
public:
    CPlaceholderReader(const CResultPageCuts& cuts, const std::u16string& mark) : m_cuts(cuts), m_mark(mark) {}

    bool Default() { return true; }
    bool Key(const char16_t* str, rapidjson::SizeType length, bool)
    {
        ++m_strings;
        if (std::u16string_view(str, length).find(m_mark) != std::u16string_view::npos)
            m_foreign = true;
        return true;
    }
    bool String(const char16_t* str, rapidjson::SizeType length, bool)
    {
        const size_t ordinal = m_strings++;
        const std::u16string_view text(str, length);
        const size_t at = text.find(m_mark);
        if (at == std::u16string_view::npos)
            return true;
        const std::u16string_view suffix(kCutSuffix);
        const size_t digits = at + m_mark.size();
        bool known = text.size() > digits + suffix.size() && text.size() - digits - suffix.size() <= 9 &&
                     text.substr(text.size() - suffix.size()) == suffix;
        size_t number = 0;
        for (size_t i = digits; known && i < text.size() - suffix.size(); ++i) {
            known = text[i] >= u'0' && text[i] <= u'9';
            number = number * 10 + static_cast<size_t>(text[i] - u'0');
        }
        if (!known || number >= m_cuts.cells.size())
            m_foreign = true;
        else
            m_found.emplace_back(ordinal, number);
        return true;
    }

    bool m_foreign = false;                          // the token where no build put it
    std::vector<std::pair<size_t, size_t>> m_found;  // string ordinal, cell

private:
    const CResultPageCuts& m_cuts;
    const std::u16string& m_mark;
    size_t m_strings = 0;
};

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

bool RestoreResultPageCuts(const CResultPageCuts& cuts, CWideText& json)
{
    if (cuts.token.empty())
        return true;
    const char16_t* text = json.Get();
    const int textLength = json.GetLength();
    const std::u16string mark = kCutPrefix + cuts.token + u":";
    CPlaceholderReader handler(cuts, mark);
    {
        std::u16string repaired;
        const char16_t* read = text;
        if (RepairLoneSurrogateEscapes(text, static_cast<size_t>(textLength), repaired))
            read = repaired.c_str();
        rapidjson::GenericStringStream<CJsonEncoding> stream(read);
        rapidjson::GenericReader<CJsonEncoding, CJsonEncoding> reader;
        bool valid = false;
        try {
            valid = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
        } catch (const CJsonAssertion&) {
            valid = false;
        }
        if (!valid)
            return std::u16string_view(text, static_cast<size_t>(textLength)).find(cuts.token) ==
                   std::u16string_view::npos;
    }
    if (handler.m_foreign)
        return false;
    if (handler.m_found.empty())
        return true;
    // Each placeholder token (ascending ordinals) gives way to its cell.
    struct CSpan {
        const char16_t* start;
        const char16_t* end;  // past the closing quote
        const std::u16string* cell;
    };
    std::vector<CSpan> spans;
    int64_t length = textLength;
    size_t ordinal = 0;
    size_t next = 0;
    for (const char16_t* p = text; *p != 0 && next < handler.m_found.size(); ++p) {
        if (*p != u'"')
            continue;
        const char16_t* end = StringTokenEnd(p);
        if (*end == 0)
            break;
        if (handler.m_found[next].first == ordinal) {
            const std::u16string& cell = cuts.cells[handler.m_found[next].second];
            spans.push_back({p, end + 1, &cell});
            length += int64_t(cell.size()) - (end + 1 - p);
            ++next;
        }
        ++ordinal;
        p = end;
    }
    if (next != handler.m_found.size() || length > INT32_MAX - 1)
        return false;
    CWideText whole;
    char16_t* buffer = whole.GetBuffer(static_cast<int>(length));
    if (buffer == nullptr)
        return false;
    CPieceWriter writer(buffer);
    const char16_t* from = text;
    for (const CSpan& span : spans) {
        writer.Put(from, static_cast<int>(span.start - from));
        writer.Put(span.cell->data(), static_cast<int>(span.cell->size()));
        from = span.end;
    }
    writer.Put(from, static_cast<int>(text + textLength - from));
    whole.ReleaseBuffer(static_cast<int>(length));
    json = std::move(whole);
    return true;
}

bool EscapeResultJsonForScript(const char16_t* json, CWideText& out)
{
    out.Empty();
    if (json == nullptr || !ReadResultJson(json, nullptr)) {
        out.Set(u"null");
        return !out.IsEmpty();
    }
    const std::vector<CCellCut> none;
    const int64_t length = WritePageJson(json, none, std::u16string(), std::u16string(), nullptr, nullptr);
    if (length > INT32_MAX - 1)
        return false;
    if (length == 0)
        return true;
    char16_t* buffer = out.GetBuffer(static_cast<int>(length));
    if (buffer == nullptr)
        return false;
    WritePageJson(json, none, std::u16string(), std::u16string(), buffer, nullptr);
    out.ReleaseBuffer(static_cast<int>(length));
    return true;
}

bool BuildResultPage(CPageRecord& page, bool reparse, const char16_t* json, const CResultPageContext& context,
                     CWideText& out)
{
    out.Empty();
    if (json == nullptr)
        json = u"";
    if (context.cuts != nullptr)
        context.cuts->Clear();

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

    // The JSON goes into the page escaped straight from its text (it may be long); a text that
    // is no valid JSON value is written as null. Its preview images are all the page may load;
    // long cells go whole within the page's total, pictures past it and Preview cells that show
    // none are left out, texts past it cut (context.cuts keeps them whole).
    CPreviewSources previews;
    std::vector<CLongCell> longCells;
    const bool valid = ReadResultJson(json, &previews, &longCells);
    const std::vector<CCellCut> cuts = valid ? PlanCellCuts(longCells) : std::vector<CCellCut>();
    CWideText leftOut;
    if (!cuts.empty())
        leftOut.LoadString(nullptr, kIdsPictureLeftOut);
    const std::u16string leftOutText = leftOut.Get();
    const char16_t* result = valid ? json : u"null";
    const std::u16string cutToken = NewScriptNonce();
    const int64_t resultLength = WritePageJson(result, cuts, cutToken, leftOutText, nullptr, nullptr);
    const std::u16string nonce = NewScriptNonce();
    const std::u16string policy = ResultPagePolicy(nonce, valid ? previews.Get() : std::vector<std::u16string>());

    const CWideText& style = GetResultStyleSheet();
    const CWideText& script = GetResultScript();
    const bool saved = page.m_saved != 0;
    const int64_t scriptTag = PieceLength(kScriptTagOpen) + int64_t(nonce.size()) + PieceLength(kScriptTagClose);
    const int64_t total = int64_t(PieceLength(kPageHead)) + PieceLength(kPolicyOpen) + int64_t(policy.size()) +
                          PieceLength(kPolicyClose) + style.GetLength() + PieceLength(kStyleClose) + scriptTag +
                          (saved ? PieceLength(kGlobalsSaved) : PieceLength(kGlobalsLive)) + shows.GetLength() +
                          PieceLength(kCutTokenOpen) + int64_t(cutToken.size()) +
                          PieceLength(kGlobalsClose) + scriptTag + PieceLength(kResultOpen) + resultLength +
                          PieceLength(kBodyOpen) + PieceLength(kBodyFill) + PieceLength(kBodyClose) + scriptTag +
                          PieceLength(kCapturesOpen) + captures.GetLength() + PieceLength(kCapturesClose) +
                          scriptTag + PieceLength(kScriptOpen) + script.GetLength() + PieceLength(kPageEnd);
    if (total > INT32_MAX - 1)
        return false;
    const int length = static_cast<int>(total);
    char16_t* buffer = out.GetBuffer(length);
    if (buffer == nullptr)
        return false;
    CPieceWriter writer(buffer);
    const auto putScriptTag = [&]() {
        writer.Put(kScriptTagOpen, PieceLength(kScriptTagOpen));
        writer.Put(nonce.data(), static_cast<int>(nonce.size()));
        writer.Put(kScriptTagClose, PieceLength(kScriptTagClose));
    };
    writer.Put(kPageHead, PieceLength(kPageHead));
    writer.Put(kPolicyOpen, PieceLength(kPolicyOpen));
    writer.Put(policy.data(), static_cast<int>(policy.size()));
    writer.Put(kPolicyClose, PieceLength(kPolicyClose));
    writer.Put(style);
    writer.Put(kStyleClose, PieceLength(kStyleClose));
    putScriptTag();
    if (saved)
        writer.Put(kGlobalsSaved, PieceLength(kGlobalsSaved));
    else
        writer.Put(kGlobalsLive, PieceLength(kGlobalsLive));
    writer.Put(shows);
    writer.Put(kCutTokenOpen, PieceLength(kCutTokenOpen));
    writer.Put(cutToken.data(), static_cast<int>(cutToken.size()));
    writer.Put(kGlobalsClose, PieceLength(kGlobalsClose));
    putScriptTag();
    writer.Put(kResultOpen, PieceLength(kResultOpen));
    std::vector<std::u16string> kept;
    kept.reserve(cuts.size());
    char16_t* const resultStart = writer.End();
    writer.Skip(resultStart + WritePageJson(result, cuts, cutToken, leftOutText, resultStart, &kept));
    writer.Put(kBodyOpen, PieceLength(kBodyOpen));
    writer.Put(kBodyFill, PieceLength(kBodyFill));
    writer.Put(kBodyClose, PieceLength(kBodyClose));
    putScriptTag();
    writer.Put(kCapturesOpen, PieceLength(kCapturesOpen));
    writer.Put(captures);
    writer.Put(kCapturesClose, PieceLength(kCapturesClose));
    putScriptTag();
    writer.Put(kScriptOpen, PieceLength(kScriptOpen));
    writer.Put(script);
    writer.Put(kPageEnd, PieceLength(kPageEnd));
    out.ReleaseBuffer(length);
    if (context.cuts != nullptr) {
        context.cuts->token = cutToken;
        context.cuts->cells = std::move(kept);
    }
    return true;
}
