// The marker table and the text forms in which values go into a report.
#include <algorithm>
#include <cstring>

#include "evaluation/report.h"
#include "foundation/encoding.h"

// Each row pairs a marker name with a code; the third field is 0 in every row. Matching ignores
// letter case. Some codes appear on more than one row (22, 23 and 24 each appear twice).
// FirstRowOf returns the earlier row, so a search by code 22 looks for "loop_pgi_idx", not
// "loop_class". MatchReportMarker can still return either row.
const CReportMarker g_ReportMarkers[kReportMarkerCount] = {
    {"kstrpt_loop_begin", 0, 0},
    {"kstrpt_loop_end", 1, 0},
    {"kstpgi_loop_begin", 2, 0},
    {"kstpgi_loop_end", 3, 0},
    {"print_urls", 4, 0},
    {"url_count", 5, 0},
    {"title_version", 6, 0},
    {"homeurl", 7, 0},
    {"date_range", 8, 0},
    {"org", 9, 0},
    {"site", 10, 0},
    {"comment", 11, 0},
    {"comment_display", 12, 0},
    {"urls", 13, 0},
    {"okrate", 14, 0},
    {"eval_level", 15, 0},
    {"eval_type", 16, 0},
    {"eval_min", 17, 0},
    {"eval_mintype", 18, 0},
    {"numpages", 19, 0},
    {"numpages_plus1", 20, 0},
    {"loop_pgi_idx", 22, 0},
    {"loop_pgi_title", 23, 0},
    {"loop_pgi_url", 24, 0},
    {"loop_sect", 21, 0},
    {"loop_class", 22, 0},
    {"loop_sect_short", 23, 0},
    {"loop_no", 24, 0},
    {"loop_method", 25, 0},
    {"loop_method_long", 26, 0},
    {"loop_sect_comment", 27, 0},
    {"loop_pass", 28, 0},
    {"loop_pass_urls", 29, 0},
    {"loop_evalpt", 30, 0},
    {"loop_evalpass", 31, 0},
    {"loop_value", 32, 0},
    {"loop_bline5th", 33, 0},
    {"loop_total", 34, 0},
    {"loop_pass_rate", 35, 0},
    {"page_no", 36, 0},
    {"page_title", 37, 0},
    {"page_url", 38, 0},
    {"page_url_href", 39, 0},
    {"page_capmain", 40, 0},
    {"page_capmain_capcomment", 41, 0},
    {"page_capmain_capcomment_display", 42, 0},
    {"page_all_oks", 43, 0},
    {"case_altText", 45, 0},
    {"case_altTextBG", 46, 0},
    {"case_altTextEmbed", 47, 0},
    {"case_subtitle", 48, 0},
    {"case_grayscale", 49, 0},
    {"case_clearInst", 50, 0},
    {"case_contrast", 51, 0},
    {"case_bgsound", 52, 0},
    {"case_kbdFocus", 53, 0},
    {"case_focusMove", 54, 0},
    {"case_focusMoveCap", 55, 0},
    {"case_autorefresh", 56, 0},
    {"case_pauseplay", 57, 0},
    {"case_blink", 58, 0},
    {"case_skipNav", 59, 0},
    {"case_skipNavCap", 60, 0},
    {"case_pageTitle", 61, 0},
    {"case_frame", 62, 0},
    {"case_blockTitle", 63, 0},
    {"case_linkText", 64, 0},
    {"case_pageLang", 65, 0},
    {"case_unintendedFunction", 66, 0},
    {"case_unintendedFunctionCap", 67, 0},
    {"case_h1h6", 68, 0},
    {"case_table", 69, 0},
    {"case_label", 70, 0},
    {"case_errcorrection", 71, 0},
    {"case_markuperr", 72, 0},
    {"case_markuperrCap", 73, 0},
    {"case_webappkst", 74, 0},
    {"case_capItem__", 75, 0},
    {"case_end__", 76, 0},
    {"data_loop_begin", 77, 0},
    {"data_loop_count", 78, 0},
    {"data_loop_index", 79, 0},
    {"data_loop_hidden", 80, 0},
    {"data_loop_validStatus", 81, 0},
    {"data_loop_Connected", 82, 0},
    {"data_loop_Contents", 83, 0},
    {"data_loop_Element", 84, 0},
    {"data_loop_ErrType", 85, 0},
    {"data_loop_ErrorType", 86, 0},
    {"data_loop_Event", 87, 0},
    {"data_loop_FormType", 88, 0},
    {"data_loop_LabelConnection", 89, 0},
    {"data_loop_No", 90, 0},
    {"data_loop_Preview", 91, 0},
    {"data_loop_Structure", 92, 0},
    {"data_loop_Title", 93, 0},
    {"data_loop_TitleAttribute", 94, 0},
    {"data_loop_capitem", 95, 0},
    {"data_loop_capcomment", 96, 0},
    {"data_loop_end", 97, 0},
};

namespace {

// Only 'A' to 'Z' are folded. Every other byte, including bytes of multi-byte UTF-8, is returned
// unchanged, so names compare case-insensitively only in ASCII.
inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// Markers by the lower-case first letter of their name, for the scan.
struct CMarkerIndex {
    // There are 128 buckets, one for each lower-cased ASCII first letter. MatchReportMarker
    // rejects any first byte at or above 128 before indexing here.
    std::vector<const CReportMarker*> byFirst[128];
    // Holds the strlen of each marker name, kept in table order so that MarkerLength can find an
    // entry by row index.
    int length[kReportMarkerCount];
    CMarkerIndex()
    {
        for (int i = 0; i < kReportMarkerCount; ++i) {
            const CReportMarker& m = g_ReportMarkers[i];
            length[i] = int(std::strlen(m.name));
            // A name such as "URL_count" would go into the same bucket as "url_count", because the
            // first letter is folded here and again when text is looked up.
            byFirst[int(LowerAscii(m.name[0]))].push_back(&m);
        }
    }
};

const CMarkerIndex& MarkerIndex()
{
    // This function-local static is built on the first call and reused afterwards. C++ guarantees
    // that its construction runs only once, even when the first calls come from several threads.
    static const CMarkerIndex index;
    return index;
}

int MarkerLength(const CReportMarker* m)
{
    // The row index is found by pointer subtraction. The argument must therefore point into
    // g_ReportMarkers; a pointer to a copy of a row would give a meaningless index.
    return MarkerIndex().length[m - g_ReportMarkers];
}

const CReportMarker* FirstRowOf(int code)
{
    // This is a linear scan in table order, so the first row that carries the code wins. It
    // returns nullptr when no row has the code.
    for (const CReportMarker& m : g_ReportMarkers)
        if (m.code == code)
            return &m;
    return nullptr;
}

void AppendHexRef(std::string& out, uint32_t cp)
{
    // The output is at most 12 characters: "&#x" (3), up to 8 hex digits for a 32-bit value, and
    // ";" (1).
    char buf[16];
    static const char kHex[] = "0123456789abcdef";
    int n = 0;
    char digits[8];
    // The digits are produced least significant first and then copied back in reverse. The
    // do-while loop makes 0 yield "&#x0;". For example, 0xE9 becomes "&#xe9;" and 0x1F600 becomes
    // "&#x1f600;".
    do {
        digits[n++] = kHex[cp & 0xF];
        cp >>= 4;
    } while (cp);
    int k = 0;
    buf[k++] = '&';
    buf[k++] = '#';
    buf[k++] = 'x';
    while (n)
        buf[k++] = digits[--n];
    buf[k++] = ';';
    out.append(buf, size_t(k));
}

void AppendDecimalText(std::string& out, uint32_t v)
{
    // Ten digits cover the largest 32-bit value. As in AppendHexRef, the digits are collected in
    // reverse order, and 0 still produces "0".
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out.push_back(digits[--n]);
}

void AppendUtf8CodePoint(std::string& out, uint32_t cp)
{
    // This is the standard UTF-8 layout by range. For example, U+20AC falls into the three-byte
    // case and becomes E2 82 AC. Values from ForEachCodePoint never exceed 0x10FFFF, so the
    // four-byte branch is enough.
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Walks UTF-16 text by characters; a lone surrogate is U+FFFD.
template <typename F>
void ForEachCodePoint(const char16_t* text, int count, F f)
{
    // Null text yields nothing. A negative count means the text ends at its first zero unit,
    // measured by WideLength.
    if (!text)
        return;
    if (count < 0)
        count = WideLength(text);
    for (int i = 0; i < count; ++i) {
        uint32_t c = text[i];
        // A high surrogate combines only with an immediately following low surrogate inside the
        // count. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the
        // second unit is skipped.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        f(c);
    }
}

// Only the text side is lower-cased, so the word must already be written in lower case. The count
// check comes before any read, so a null text with count 0 simply returns false.
bool StartsNoCase(const char16_t* text, int count, int at, const char* word)
{
    for (int k = 0; word[k]; ++k) {
        if (at + k >= count)
            return false;
        char16_t c = text[at + k];
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
        if (c != char16_t(word[k]))
            return false;
    }
    return true;
}

}  // namespace

const CReportMarker* MatchReportMarker(const char* text, size_t count)
{
    // The text must start at the marker name itself, with the name followed by ';'. For example,
    // "Org;rest" matches "org", with n = 3 and text[3] == ';'.
    if (count == 0)
        return nullptr;
    // Casting to unsigned char makes a byte with the high bit set come out at 128 or above, where
    // it is rejected instead of indexing outside byFirst.
    const unsigned char first = static_cast<unsigned char>(LowerAscii(text[0]));
    if (first >= 128)
        return nullptr;
    for (const CReportMarker* m : MarkerIndex().byFirst[first]) {
        const size_t n = size_t(MarkerLength(m));
        // This checks the length first, so a name is never compared beyond count bytes. The ';'
        // right after the name stops "site" from matching text such as "sites;".
        if (n + 1 > count || text[n] != ';')
            continue;
        // The comparison starts at 1 because the bucket already guarantees that the first letter
        // matches.
        size_t k = 1;
        while (k < n && LowerAscii(text[k]) == LowerAscii(m->name[k]))
            ++k;
        if (k == n)
            return m;
    }
    return nullptr;
}

size_t FindTemplateMarkerIn(const std::string& text, size_t from, size_t to, int code, size_t* length)
{
    // The name searched for is the first table row with this code. An unknown code, or a range end
    // beyond the string, returns npos.
    const CReportMarker* wanted = FirstRowOf(code);
    if (!wanted || to > text.size())
        return std::string::npos;
    const size_t n = size_t(MarkerLength(wanted));
    const char* data = text.data();
    // Each "&&" at or after from is tried. Advancing by one position means that in "&&&org;" the
    // second '&' starts the match. A whole marker "&&name;" has n + 3 characters and must end at
    // or before to.
    for (size_t p = text.find("&&", from); p != std::string::npos && p + 2 < to; p = text.find("&&", p + 1)) {
        if (p + 3 + n > to)
            break;
        // The ';' is checked before the letters, so a longer name that only begins with the wanted
        // one is skipped cheaply.
        if (data[p + 2 + n] != ';')
            continue;
        size_t k = 0;
        while (k < n && LowerAscii(data[p + 2 + k]) == LowerAscii(wanted->name[k]))
            ++k;
        if (k == n) {
            // The length includes both '&' characters and the ';'. For example, "&&org;" reports
            // 6.
            if (length)
                *length = n + 3;
            return p;
        }
    }
    return std::string::npos;
}

const char* FindTemplateMarker(const char* text, int code, int* length)
{
    if (!text)
        return nullptr;
    // The copy only gives FindTemplateMarkerIn a std::string. The offset found in the copy is
    // applied to the caller's pointer, so the returned address lies inside the caller's text.
    const std::string copy(text);
    size_t len = 0;
    const size_t p = FindTemplateMarkerIn(copy, 0, copy.size(), code, &len);
    if (p == std::string::npos)
        return nullptr;
    if (length)
        *length = int(len);
    return text + p;
}

void AppendWideAsHtml(std::string& out, const char16_t* text, int count)
{
    // ASCII passes through unchanged, including '<', '>', '&' and quotes, so callers escape those
    // themselves. Everything else becomes a hexadecimal reference. For example, "é" becomes
    // "&#xe9;", which keeps the report's bytes ASCII.
    ForEachCodePoint(text, count, [&out](uint32_t c) {
        if (c < 128)
            out.push_back(char(c));
        else
            AppendHexRef(out, c);
    });
}

void AppendUtf8AsHtml(std::string& out, const char* text, int count)
{
    if (!text)
        return;
    // A negative count means the text ends at its first zero byte.
    if (count < 0)
        count = int(std::strlen(text));
    // A first call with no buffer only measures how many UTF-16 units the conversion needs.
    const int units = Utf8ToWide(nullptr, text, count, false);
    CWideText wide;
    if (units == kUtf8Malformed) {
        // Input that Utf8ToWide reports as malformed is converted by AssignMultiByte instead, so
        // it is still shown rather than lost.
        wide.AssignMultiByte(text, count, 0);
    } else {
        // A negative result other than kUtf8Malformed holds the unit count in its bitwise
        // complement, which ~ recovers.
        const int n = units < 0 ? ~units : units;
        // One extra unit is reserved for the terminator. ReleaseBuffer then sets the length to the
        // n converted units.
        char16_t* buf = wide.GetBuffer(n + 1);
        Utf8ToWide(buf, text, count, false);
        wide.ReleaseBuffer(n);
    }
    AppendWideAsHtml(out, wide.Get());
}

void AppendEscaped(std::string& out, const char16_t* text)
{
    // Streamed into the report, so no text is too long to escape.
    ForEachCodePoint(text, -1, [&out](uint32_t c) {
        // This produces text that is valid both between tags and inside a quoted attribute,
        // because both quote kinds are escaped as well as '&', '<' and '>'.
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Control characters other than tab, LF and CR become decimal references. For example,
            // 0x1B becomes "&#27;".
            if (c < 32 && c != 9 && c != 10 && c != 13) {
                out += "&#";
                AppendDecimalText(out, c);
                out.push_back(';');
            } else if (c < 128) {
                out.push_back(char(c));
            } else {
                AppendHexRef(out, c);
            }
        }
    });
}

void AppendUtf8(std::string& out, const char16_t* text)
{
    // This transcodes without escaping, so the result is raw UTF-8. A lone surrogate comes out as
    // the three bytes of U+FFFD.
    ForEachCodePoint(text, -1, [&out](uint32_t c) { AppendUtf8CodePoint(out, c); });
}

void AppendComment(std::string& out, const char16_t* text)
{
    if (!text)
        return;
    // The text is escaped for element content only. Quotes pass through, so the result must not go
    // into an attribute value.
    const int n = WideLength(text);
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            out += "<br/>";
            ++i;
        } else if (c == '\n') {
            out += "<br/>";
        } else {
            // The run extends up to the next character that needs special handling, and the whole
            // run is written as UTF-8, not as references. Surrogate pairs inside the run stay
            // together because the run never ends between the two halves.
            int j = i;
            while (j < n && text[j] != '&' && text[j] != '<' && text[j] != '>' && text[j] != '\n' &&
                   !(text[j] == '\r' && j + 1 < n && text[j + 1] == '\n'))
                ++j;
            ForEachCodePoint(text + i, j - i, [&out](uint32_t cp) { AppendUtf8CodePoint(out, cp); });
            // The index is set to j - 1 because the for loop's ++i then lands on the character
            // that ended the run.
            i = j - 1;
        }
    }
}

void AppendHref(std::string& out, const char16_t* address)
{
    // A null address counts as length 0, and StartsNoCase then fails without reading it, so null
    // also produces "#".
    const int n = address ? WideLength(address) : 0;
    // Only http and https addresses, in any letter case, are written. Anything else, such as a
    // javascript: or relative address, becomes the harmless fragment "#".
    if (!StartsNoCase(address, n, 0, "http://") && !StartsNoCase(address, n, 0, "https://")) {
        out.push_back('#');
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    ForEachCodePoint(address, n, [&out](uint32_t c) {
        // Spaces, control characters, DEL and characters that could end or confuse a quoted
        // attribute are percent-encoded with two lower-case hex digits. These code points are at
        // most 0x7F, so two digits always suffice; for example, a space becomes "%20".
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`') {
            out.push_back('%');
            out.push_back(kHex[(c >> 4) & 0xF]);
            out.push_back(kHex[c & 0xF]);
        } else if (c == '&') {
            out += "&amp;";
        } else if (c < 128) {
            out.push_back(char(c));
        } else {
            // Non-ASCII characters become character references, and the browser decodes them
            // inside the attribute value.
            AppendHexRef(out, c);
        }
    });
}

void AppendRelativeSrc(std::string& out, const char16_t* path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string utf8;
    // Encoding works on UTF-8 bytes, so each byte of a multi-byte character is encoded on its own.
    AppendUtf8(utf8, path);
    for (unsigned char c : utf8) {
        // Letters, digits, "-._~" and '/' stay as they are. Keeping '/' lets folder separators
        // survive, while '\\', ':' and '%' are encoded. For example, "a b/é.png" becomes
        // "a%20b/%C3%A9.png".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
}

void AppendFindingCell(std::string& out, const char16_t* text, int count)
{
    if (!text)
        return;
    if (count < 0)
        count = WideLength(text);
    int struck = 0;  // struck-out spans open
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '[' && i + 2 < count && text[i + 1] == '_' && text[i + 2] == '_') {
            out += "<span style='color:#777!important;text-decoration:line-through'>";
            ++struck;
            i += 2;
        } else if (c == '_' && i + 2 < count && text[i + 1] == '_' && text[i + 2] == ']' && struck > 0) {
            out += "</span>";
            --struck;
            i += 2;
        } else {
            // The run starts at i + 1, so a lone '[' or '_' still moves the loop forward. It stops
            // at every '[' and '_' so that the next marker is examined. '&' is not escaped here.
            int j = i + 1;
            while (j < count && text[j] != '<' && text[j] != '>' && text[j] != '[' && text[j] != '_')
                ++j;
            AppendWideAsHtml(out, text + i, j - i);
            i = j - 1;
        }
    }
    // Spans left open at the end are closed. For example, "a[__b" ends as "a<span ...>b</span>".
    for (; struck > 0; --struck)
        out += "</span>";
}

// ---- Markup of page cells -------------------------------------------------------------------

namespace {

// Every name outside this list is dropped with its tag only, and its content is kept. The lists
// are compared with lower-cased names.
const char* const kAllowedTags[] = {"a",  "b",     "br",    "caption", "div",    "em",    "i",  "img",
                                    "li", "ol",    "p",     "small",   "span",   "strong", "table", "tbody",
                                    "td", "tfoot", "th",    "thead",   "tr",     "u",     "ul", "sub",
                                    "sup", "code", "pre",   "dl",      "dt",     "dd"};
// No width or height: the report's own style sheet sizes a cell, never the page.
const char* const kAllowedAttributes[] = {"title", "href", "style", "scope", "colspan", "rowspan", "target"};
// Elements whose content goes with them.
const char* const kDroppedWithContent[] = {"script", "style", "iframe", "object", "embed", "template",
                                           "noscript", "svg", "math", "textarea", "title", "frameset",
                                           "xmp", "noembed", "noframes", "plaintext", "select"};
// Style properties a cell may keep: none of them positions, transforms, overlays or loads, and
// none sizes a box or its text (the report's style sheet bounds each cell however its content is laid out).
const char* const kAllowedStyles[] = {
    "color", "background-color", "background-position", "background-repeat", "background-size", "display",
    "overflow", "overflow-x", "overflow-y", "font-weight", "font-style", "text-decoration", "text-align",
    "vertical-align", "white-space", "word-break", "list-style-type", "border-color", "border-style",
    "border-collapse"};

// This is an exact, case-sensitive linear comparison. Callers pass names that LowerName has
// already lower-cased.
bool InList(const std::string& name, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (name == list[i])
            return true;
    return false;
}

std::string LowerName(const char16_t* s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char16_t(c + 32);
        // Non-ASCII characters become '?', so a name containing one can never equal an entry of an
        // ASCII list.
        r.push_back(c < 128 ? char(c) : '?');
    }
    return r;
}

bool IsNameChar(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ':';
}

bool IsSpace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::u16string Trimmed(const std::u16string& v)
{
    size_t a = 0;
    size_t b = v.size();
    while (a < b && IsSpace(v[a]))
        ++a;
    while (b > a && IsSpace(v[b - 1]))
        --b;
    return v.substr(a, b - a);
}

// An attribute value as the browser reads it: the character references the markup holds
// (named ones of the serializer, decimal and hexadecimal ones) decoded.
std::u16string DecodeReferences(const std::u16string& v)
{
    // Each entry's name includes its ';', so only the terminated forms decode. For example,
    // "&amp;" becomes '&', while "&amp" followed by a space stays literal.
    static const struct {
        const char16_t* name;
        char16_t c;
    } kNamed[] = {{u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''},
                  {u"nbsp;", u'\u00a0'}};
    std::u16string r;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            r.push_back(v[i]);
            continue;
        }
        bool done = false;
        for (const auto& named : kNamed) {
            const size_t n = std::char_traits<char16_t>::length(named.name);
            if (v.compare(i + 1, n, named.name) == 0) {
                r.push_back(named.c);
                // i is moved to the ';', and the loop's ++i steps past it.
                i += n;
                done = true;
                break;
            }
        }
        if (!done && i + 2 < v.size() && v[i + 1] == '#') {
            const bool hex = v[i + 2] == 'x' || v[i + 2] == 'X';
            size_t j = i + (hex ? 3 : 2);
            uint32_t cp = 0;
            const size_t first = j;
            // Accumulation stops once the value exceeds 0x10FFFF, so a long digit string cannot
            // overflow cp. Such a reference then fails the range check below and stays literal.
            while (j < v.size() && cp <= 0x10FFFF) {
                const char16_t c = v[j];
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                if (d < 0)
                    break;
                cp = cp * (hex ? 16 : 10) + uint32_t(d);
                ++j;
            }
            // A numeric reference is decoded only when it has at least one digit, is ended by ';',
            // and names a nonzero code point that is not a surrogate. For example, "&#x41;" and
            // "&#65;" both give 'A', while "&#0;" stays as text.
            if (j > first && j < v.size() && v[j] == ';' && cp > 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                if (cp >= 0x10000) {
                    // Code points above the BMP are stored as a surrogate pair, the inverse of the
                    // combination in ForEachCodePoint.
                    r.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
                    r.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                } else {
                    r.push_back(char16_t(cp));
                }
                i = j;
                done = true;
            }
        }
        // An '&' that starts no recognised reference is kept, and the characters after it are
        // copied on the following iterations.
        if (!done)
            r.push_back('&');
    }
    return r;
}

bool IsHttpAddress(const std::u16string& v)
{
    const int n = int(v.size());
    return StartsNoCase(v.data(), n, 0, "http://") || StartsNoCase(v.data(), n, 0, "https://");
}

// The keywords of vertical-align: none of them moves an element by a length of the page's choosing.
bool IsVerticalAlignKeyword(const std::string& value)
{
    static const char* const kKeywords[] = {"baseline", "sub", "super", "text-top", "text-bottom", "middle", "top",
                                            "bottom"};
    return InList(value, kKeywords, std::size(kKeywords));
}

// The declarations of a style value that a cell may keep, joined; the address of an image the style
// would load goes to imageAddress (the style then keeps nothing that draws it).
std::u16string FilterStyle(const std::u16string& style, std::u16string* imageAddress)
{
    std::u16string kept;
    size_t start = 0;
    // The condition uses <= so that the last declaration, which has no trailing ';', is still
    // visited. The extra empty piece after a final ';' has no colon and is skipped.
    while (start <= style.size()) {
        size_t end = style.find(u';', start);
        if (end == std::u16string::npos)
            end = style.size();
        const std::u16string declaration = style.substr(start, end - start);
        start = end + 1;
        const size_t colon = declaration.find(u':');
        if (colon == std::u16string::npos)
            continue;
        const std::u16string name16 = Trimmed(declaration.substr(0, colon));
        const std::u16string value = Trimmed(declaration.substr(colon + 1));
        const std::string name = LowerName(name16.data(), int(name16.size()));
        std::string lower = LowerName(value.data(), int(value.size()));
        // A url( anywhere in the value removes the whole declaration, whatever the property. Only
        // the first address found is recorded, because later ones meet a non-empty imageAddress.
        const size_t url = lower.find("url(");
        if (url != std::string::npos) {
            // Not loaded: its address is shown instead.
            if (imageAddress && imageAddress->empty()) {
                size_t q = url + 4;
                size_t e = value.find(u')', q);
                if (e == std::u16string::npos)
                    e = value.size();
                std::u16string address = Trimmed(value.substr(q, e - q));
                // One layer of matching quotes is removed. For example, url('a.png') records
                // a.png.
                if (address.size() >= 2 && (address.front() == '"' || address.front() == '\'') &&
                    address.back() == address.front())
                    address = address.substr(1, address.size() - 2);
                *imageAddress = address;
            }
            continue;
        }
        if (!InList(name, kAllowedStyles, std::size(kAllowedStyles)))
            continue;
        bool bad = false;
        for (char16_t c : value)
            bad = bad || c == '\\' || c == '<' || c == '>' || c == '"' || c == '@' || c == '{' || c == '}';
        for (const char* word : {"expression", "javascript", "var(", "env(", "attr(", "image", "!important"})
            bad = bad || lower.find(word) != std::string::npos;
        // Negative lengths could pull a cell over its neighbours.
        const bool keywordsWithHyphens = name == "white-space" || name == "word-break" || name == "text-decoration" ||
                                         name == "display" || name == "list-style-type" ||
                                         name == "vertical-align" || name.compare(0, 6, "border") == 0;
        // A hyphen is allowed only in properties whose keywords contain one, such as
        // "line-through" or "pre-wrap". For example, "color: -x" is dropped, while "white-space:
        // pre-wrap" is kept.
        bad = bad || (lower.find('-') != std::string::npos && !keywordsWithHyphens);
        // A length or percentage would lift or drop the element, and its line with it, by as much.
        bad = bad || (name == "vertical-align" && !IsVerticalAlignKeyword(lower));
        if (bad)
            continue;
        if (!kept.empty())
            kept += u"; ";
        // The property name keeps its original letter case, but only names that equal an allowed
        // entry after lower-casing get this far.
        kept += name16 + u": " + value;
    }
    // The box was the picture's: its address is shown in full instead.
    if (imageAddress && !imageAddress->empty())
        kept.clear();
    return kept;
}

void AppendAttributeValue(std::string& out, const std::u16string& v)
{
    // The value is escaped by AppendEscaped, so quotes and angle brackets in it cannot end the
    // attribute.
    AppendEscaped(out, CWideText(v.c_str()).Get());
}

// A picture of the page that the report does not load: its text alternative and its address.
void AppendImageAsText(std::string& out, const std::u16string& alt, const std::u16string& address)
{
    out += "<span class=\"remote-img\">";
    const std::u16string a = Trimmed(alt);
    if (!a.empty()) {
        AppendAttributeValue(out, a);
        out.push_back(' ');
    }
    // The "data:" check ignores letter case. For example, "data:image/png;base64,..." is shown as
    // "data:image/png", cut at the first ';' or ','.
    if (StartsNoCase(address.data(), int(address.size()), 0, "data:")) {
        // An inline picture: its kind, not its bytes.
        const size_t cut = address.find_first_of(u";,");
        AppendAttributeValue(out, address.substr(0, cut == std::u16string::npos ? address.size() : cut));
    } else {
        AppendAttributeValue(out, address);
    }
    out += "</span>";
}

// Text between tags: entities the page wrote stay, anything that could open markup is escaped.
void AppendMarkupText(std::string& out, const char16_t* s, int n)
{
    // Unlike AppendEscaped, '&' passes through here, so references that the page wrote still
    // render as intended.
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else {
            int j = i + 1;
            while (j < n && s[j] != '<' && s[j] != '>' && s[j] != '"')
                ++j;
            AppendWideAsHtml(out, s + i, j - i);
            i = j - 1;
        }
    }
}

// Whether an element may open where the cell's open elements leave off: table parts only in
// their own table, list items only in their list, so nothing reaches the report's own table.
bool FitsUnder(const std::string& name, const std::vector<std::string>& open)
{
    // An empty stack gives an empty top, so at the cell's root any table part, li, dt or dd is
    // refused. For example, a td needs a tr on top, and a p is refused directly under a tr or ul.
    const std::string top = open.empty() ? std::string() : open.back();
    if (name == "tr")
        return top == "table" || top == "tbody" || top == "thead" || top == "tfoot";
    if (name == "td" || name == "th")
        return top == "tr";
    if (name == "tbody" || name == "thead" || name == "tfoot" || name == "caption")
        return top == "table";
    if (name == "li")
        return top == "ul" || top == "ol";
    if (name == "dt" || name == "dd")
        return top == "dl";
    // Anything else stands in a cell, a list item or an inline element, never loose in a table.
    return top != "table" && top != "tbody" && top != "thead" && top != "tfoot" && top != "tr" && top != "ul" &&
           top != "ol" && top != "dl";
}

bool IsBlock(const std::string& name)
{
    // These are the elements that end an open p in the sanitizer. Other allowed elements leave the
    // paragraph open.
    return name == "div" || name == "p" || name == "table" || name == "ul" || name == "ol" || name == "dl" ||
           name == "pre";
}

void CloseDownTo(std::string& out, std::vector<std::string>& open, size_t depth)
{
    // End tags are written innermost first until only depth elements remain. For example, with
    // [div, span] open and depth 0, the output is "</span></div>".
    while (open.size() > depth) {
        out += "</";
        out += open.back();
        out.push_back('>');
        open.pop_back();
    }
}

}  // namespace

void AppendSanitizedMarkup(std::string& out, const char16_t* html, int count)
{
    if (!html)
        return;
    const int n = count < 0 ? WideLength(html) : count;
    // While this is non-empty, all text and tags are skipped until the end tag with this name.
    std::string dropUntil;           // the end tag that ends a dropped element's content
    std::vector<std::string> open;   // elements this cell opened, innermost last
    int i = 0;
    while (i < n) {
        // Text runs up to the next '<'. It is escaped by AppendMarkupText, unless it lies inside a
        // dropped element.
        if (html[i] != '<') {
            int j = i;
            while (j < n && html[j] != '<')
                ++j;
            if (dropUntil.empty())
                AppendMarkupText(out, html + i, j - i);
            i = j;
            continue;
        }
        // Comments and declarations go.
        if (i + 3 < n && html[i + 1] == '!' && html[i + 2] == '-' && html[i + 3] == '-') {
            int j = i + 4;
            while (j + 2 < n && !(html[j] == '-' && html[j + 1] == '-' && html[j + 2] == '>'))
                ++j;
            // An unclosed comment consumes the rest of the input. Otherwise i moves just past its
            // "-->".
            i = j + 2 < n ? j + 3 : n;
            continue;
        }
        int j = i + 1;
        const bool closing = j < n && html[j] == '/';
        if (closing)
            ++j;
        const int nameStart = j;
        while (j < n && IsNameChar(html[j]))
            ++j;
        if (j == nameStart) {
            // Not a tag: a lone '<'. A '!' or '?' declaration runs to the next '>'.
            if (nameStart < n && (html[nameStart] == '!' || html[nameStart] == '?')) {
                while (j < n && html[j] != '>')
                    ++j;
                i = j < n ? j + 1 : n;
            } else {
                if (dropUntil.empty())
                    out += "&lt;";
                i = i + 1;
            }
            continue;
        }
        const std::string name = LowerName(html + nameStart, j - nameStart);
        // Attributes.
        std::vector<std::pair<std::string, std::u16string>> attributes;
        while (j < n && html[j] != '>') {
            if (IsSpace(html[j]) || html[j] == '/') {
                ++j;
                continue;
            }
            const int an = j;
            // A name stops at whitespace, '=', '>' or '/'. A quoted value runs to the matching
            // quote, and an unquoted value runs to whitespace or '>'.
            while (j < n && !IsSpace(html[j]) && html[j] != '=' && html[j] != '>' && html[j] != '/')
                ++j;
            const std::string attrName = LowerName(html + an, j - an);
            std::u16string value;
            while (j < n && IsSpace(html[j]))
                ++j;
            if (j < n && html[j] == '=') {
                ++j;
                while (j < n && IsSpace(html[j]))
                    ++j;
                if (j < n && (html[j] == '"' || html[j] == '\'')) {
                    const char16_t q = html[j++];
                    const int vs = j;
                    while (j < n && html[j] != q)
                        ++j;
                    value.assign(html + vs, size_t(j - vs));
                    if (j < n)
                        ++j;
                } else {
                    const int vs = j;
                    while (j < n && !IsSpace(html[j]) && html[j] != '>')
                        ++j;
                    value.assign(html + vs, size_t(j - vs));
                }
            }
            // An attribute without a name, such as a bare "=x", is not kept.
            if (attrName.empty())
                ++j;
            else
                attributes.emplace_back(attrName, DecodeReferences(value));
        }
        i = j < n ? j + 1 : n;

        // Inside a dropped element, only its own end tag matters. Nested tags, including other
        // dropped ones, are skipped.
        if (!dropUntil.empty()) {
            if (closing && name == dropUntil)
                dropUntil.clear();
            continue;
        }
        if (!closing && InList(name, kDroppedWithContent, std::size(kDroppedWithContent))) {
            // "plaintext" has no end tag to wait for, so only its start tag is dropped, and what
            // follows is handled as usual.
            if (name != "plaintext")
                dropUntil = name;
            continue;
        }
        if (!InList(name, kAllowedTags, std::size(kAllowedTags)))
            continue;
        if (closing) {
            // Only an element of this cell closes, with whatever it still holds.
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k] == name) {
                    CloseDownTo(out, open, k);
                    break;
                }
            }
            continue;
        }
        if (name == "img") {
            std::u16string alt;
            std::u16string src;
            for (const auto& [attrName, value] : attributes) {
                if (attrName == "alt")
                    alt = value;
                else if (attrName == "src")
                    src = Trimmed(value);
            }
            // An image is replaced by text only where a span may stand, so it never lands loose in
            // a table or list.
            if (FitsUnder("span", open))
                AppendImageAsText(out, alt, src);
            continue;
        }
        if (IsBlock(name)) {
            // A block ends an open paragraph, as the browser would.
            for (size_t k = open.size(); k-- > 0;) {
                if (open[k] == "p") {
                    CloseDownTo(out, open, k);
                    break;
                }
            }
        }
        // Misplaced table and list parts, and a link inside another link, lose their tag. Their
        // content still flows into the element that is open.
        if (!FitsUnder(name, open) || (name == "a" && std::find(open.begin(), open.end(), "a") != open.end()))
            continue;
        std::u16string image;
        bool hasHref = false;
        bool hasStyle = false;
        std::string attributeText;
        for (const auto& [attrName, value] : attributes) {
            if (!InList(attrName, kAllowedAttributes, std::size(kAllowedAttributes)))
                continue;
            std::u16string kept = value;
            if (attrName == "href") {
                kept = Trimmed(value);
                // Only an a element keeps an href, and only with an http or https address after
                // trimming.
                if (name != "a" || !IsHttpAddress(kept))
                    continue;
                hasHref = true;
            } else if (attrName == "style") {
                if (hasStyle)
                    continue;  // the browser keeps the first
                hasStyle = true;
                // The style's image address, if any, is collected in image and shown as text right
                // after the tag opens. An empty filtered style adds no attribute.
                kept = FilterStyle(value, &image);
                if (kept.empty())
                    continue;
            } else if (attrName == "target") {
                // The only target value kept is exactly "_blank", and only on a link.
                if (name != "a" || value != u"_blank")
                    continue;
            }
            attributeText.push_back(' ');
            attributeText += attrName;
            attributeText += "=\"";
            AppendAttributeValue(attributeText, kept);
            attributeText.push_back('"');
        }
        if (name == "a" && !hasHref)
            continue;  // a link that leads nowhere the report may go: its text alone
        out.push_back('<');
        out += name;
        out += attributeText;
        if (name == "a")
            out += " rel=\"noopener noreferrer\"";
        out.push_back('>');
        // br is never pushed, because it has no end tag and must not be closed later.
        if (name != "br")
            open.push_back(name);
        if (!image.empty())
            AppendImageAsText(out, std::u16string(), image);
    }
    // Every element this cell opened is closed here, so the report's markup after the cell stays
    // balanced.
    CloseDownTo(out, open, 0);
}

CWideText SafeReportNamePart(const char16_t* name)
{
    CWideText result;
    if (!name)
        return result;
    std::u16string s;
    for (const char16_t* p = name; *p; ++p) {
        char16_t c = *p;
        // Control characters, DEL, path separators and the other listed characters each become
        // '_'.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            c = '_';
        s.push_back(c);
    }
    size_t p;
    // Each ".." becomes one '_', and the search repeats until none remains. For example, "..."
    // becomes "_.".
    while ((p = s.find(u"..")) != std::u16string::npos)
        s.replace(p, 2, u"_");
    size_t a = 0;
    // Leading and trailing spaces and dots are removed. For example, "a/../b." becomes "a_.._b.",
    // then "a___b.", and finally "a___b".
    while (a < s.size() && (s[a] == ' ' || s[a] == '.'))
        ++a;
    size_t b = s.size();
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '.'))
        --b;
    s = s.substr(a, b - a);
    result.Set(s.c_str());
    return result;
}
