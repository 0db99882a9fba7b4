// The marker table and the text forms in which values go into a report.
#include <cstring>

#include "evaluation/report.h"
#include "foundation/encoding.h"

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

inline char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// Markers by the lower-case first letter of their name, for the scan.
struct CMarkerIndex {
    std::vector<const CReportMarker*> byFirst[128];
    int length[kReportMarkerCount];
    CMarkerIndex()
    {
        for (int i = 0; i < kReportMarkerCount; ++i) {
            const CReportMarker& m = g_ReportMarkers[i];
            length[i] = int(std::strlen(m.name));
            byFirst[int(LowerAscii(m.name[0]))].push_back(&m);
        }
    }
};

const CMarkerIndex& MarkerIndex()
{
    static const CMarkerIndex index;
    return index;
}

int MarkerLength(const CReportMarker* m)
{
    return MarkerIndex().length[m - g_ReportMarkers];
}

const CReportMarker* FirstRowOf(int code)
{
    for (const CReportMarker& m : g_ReportMarkers)
        if (m.code == code)
            return &m;
    return nullptr;
}

void AppendHexRef(std::string& out, uint32_t cp)
{
    char buf[16];
    static const char kHex[] = "0123456789abcdef";
    int n = 0;
    char digits[8];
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

void AppendUtf8CodePoint(std::string& out, uint32_t cp)
{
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
    if (!text)
        return;
    if (count < 0)
        count = WideLength(text);
    for (int i = 0; i < count; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        f(c);
    }
}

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
    if (count == 0)
        return nullptr;
    const unsigned char first = static_cast<unsigned char>(LowerAscii(text[0]));
    if (first >= 128)
        return nullptr;
    for (const CReportMarker* m : MarkerIndex().byFirst[first]) {
        const size_t n = size_t(MarkerLength(m));
        if (n + 1 > count || text[n] != ';')
            continue;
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
    const CReportMarker* wanted = FirstRowOf(code);
    if (!wanted || to > text.size())
        return std::string::npos;
    const size_t n = size_t(MarkerLength(wanted));
    const char* data = text.data();
    for (size_t p = text.find("&&", from); p != std::string::npos && p + 2 < to; p = text.find("&&", p + 1)) {
        if (p + 3 + n > to)
            break;
        if (data[p + 2 + n] != ';')
            continue;
        size_t k = 0;
        while (k < n && LowerAscii(data[p + 2 + k]) == LowerAscii(wanted->name[k]))
            ++k;
        if (k == n) {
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
    if (count < 0)
        count = int(std::strlen(text));
    const int units = Utf8ToWide(nullptr, text, count, false);
    CWideText wide;
    if (units == kUtf8Malformed) {
        wide.AssignMultiByte(text, count, 0);
    } else {
        const int n = units < 0 ? ~units : units;
        char16_t* buf = wide.GetBuffer(n + 1);
        Utf8ToWide(buf, text, count, false);
        wide.ReleaseBuffer(n);
    }
    AppendWideAsHtml(out, wide.Get());
}

void AppendEscaped(std::string& out, const char16_t* text)
{
    if (!text || !*text)
        return;
    CWideText escaped;
    AppendWideAsHtml(out, HtmlEscape(escaped, text));
}

void AppendUtf8(std::string& out, const char16_t* text)
{
    ForEachCodePoint(text, -1, [&out](uint32_t c) { AppendUtf8CodePoint(out, c); });
}

void AppendComment(std::string& out, const char16_t* text)
{
    if (!text)
        return;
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
            int j = i;
            while (j < n && text[j] != '&' && text[j] != '<' && text[j] != '>' && text[j] != '\n' &&
                   !(text[j] == '\r' && j + 1 < n && text[j + 1] == '\n'))
                ++j;
            ForEachCodePoint(text + i, j - i, [&out](uint32_t cp) { AppendUtf8CodePoint(out, cp); });
            i = j - 1;
        }
    }
}

void AppendHref(std::string& out, const char16_t* address)
{
    const int n = address ? WideLength(address) : 0;
    if (!StartsNoCase(address, n, 0, "http://") && !StartsNoCase(address, n, 0, "https://")) {
        out.push_back('#');
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    ForEachCodePoint(address, n, [&out](uint32_t c) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`') {
            out.push_back('%');
            out.push_back(kHex[(c >> 4) & 0xF]);
            out.push_back(kHex[c & 0xF]);
        } else if (c == '&') {
            out += "&amp;";
        } else if (c < 128) {
            out.push_back(char(c));
        } else {
            AppendHexRef(out, c);
        }
    });
}

void AppendRelativeSrc(std::string& out, const char16_t* path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string utf8;
    AppendUtf8(utf8, path);
    for (unsigned char c : utf8) {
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
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '[' && i + 2 < count && text[i + 1] == '_' && text[i + 2] == '_') {
            out += "<span style='color:#777!important;text-decoration:line-through'>";
            i += 2;
        } else if (c == '_' && i + 2 < count && text[i + 1] == '_' && text[i + 2] == ']') {
            out += "</span>";
            i += 2;
        } else {
            int j = i + 1;
            while (j < count && text[j] != '<' && text[j] != '>' && text[j] != '[' && text[j] != '_')
                ++j;
            AppendWideAsHtml(out, text + i, j - i);
            i = j - 1;
        }
    }
}

// ---- Markup of page cells -------------------------------------------------------------------

namespace {

const char* const kAllowedTags[] = {"a",  "b",     "br",    "caption", "div",   "em",    "i",  "img",
                                    "li", "ol",    "p",     "small",   "span",  "strong", "table", "tbody",
                                    "td", "tfoot", "th",    "thead",   "tr",    "u",     "ul", "sub",
                                    "sup", "code", "pre",   "dl",      "dt",    "dd"};
const char* const kAllowedAttributes[] = {"alt", "title", "src", "href", "style", "class", "scope",
                                          "colspan", "rowspan", "width", "height", "target"};
// Elements whose content goes with them.
const char* const kDroppedWithContent[] = {"script", "style", "iframe", "object", "embed", "template",
                                           "noscript", "svg", "math", "textarea", "title", "frameset"};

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

// A style value that can run code or pull in other documents is refused.
bool IsSafeStyle(const std::u16string& v)
{
    std::string lower;
    for (char16_t c : v) {
        if (c == '\\')
            return false;
        lower.push_back(c < 128 ? LowerAscii(char(c)) : '?');
    }
    for (const char* bad : {"expression", "javascript:", "vbscript:", "behavior", "-moz-binding", "@import", "</"})
        if (lower.find(bad) != std::string::npos)
            return false;
    size_t p = 0;
    while ((p = lower.find("url(", p)) != std::string::npos) {
        size_t q = p + 4;
        while (q < lower.size() && (lower[q] == ' ' || lower[q] == '"' || lower[q] == '\''))
            ++q;
        if (lower.compare(q, 7, "http://") != 0 && lower.compare(q, 8, "https://") != 0 &&
            lower.compare(q, 11, "data:image/") != 0)
            return false;
        p = q;
    }
    return true;
}

bool IsSafeUrl(const std::u16string& v, bool image)
{
    int i = 0;
    const int n = int(v.size());
    while (i < n && IsSpace(v[size_t(i)]))
        ++i;
    const char16_t* s = v.data();
    if (StartsNoCase(s, n, i, "http://") || StartsNoCase(s, n, i, "https://"))
        return true;
    return image && StartsNoCase(s, n, i, "data:image/") && !StartsNoCase(s, n, i, "data:image/svg");
}

void AppendAttributeValue(std::string& out, const std::u16string& v)
{
    CWideText escaped;
    const CWideText raw(v.c_str());
    AppendWideAsHtml(out, HtmlEscape(escaped, raw.Get()));
}

// Text between tags: entities the page wrote stay, anything that could open markup is escaped.
void AppendMarkupText(std::string& out, const char16_t* s, int n)
{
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

}  // namespace

void AppendSanitizedMarkup(std::string& out, const char16_t* html, int count)
{
    if (!html)
        return;
    const int n = count < 0 ? WideLength(html) : count;
    std::string dropUntil;  // the end tag that ends a dropped element's content
    int i = 0;
    while (i < n) {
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
            if (attrName.empty())
                ++j;
            else
                attributes.emplace_back(attrName, value);
        }
        i = j < n ? j + 1 : n;

        if (!dropUntil.empty()) {
            if (closing && name == dropUntil)
                dropUntil.clear();
            continue;
        }
        if (!closing && InList(name, kDroppedWithContent, std::size(kDroppedWithContent))) {
            dropUntil = name;
            continue;
        }
        if (!InList(name, kAllowedTags, std::size(kAllowedTags)))
            continue;
        out.push_back('<');
        if (closing)
            out.push_back('/');
        out += name;
        if (!closing) {
            for (const auto& [attrName, value] : attributes) {
                if (!InList(attrName, kAllowedAttributes, std::size(kAllowedAttributes)))
                    continue;
                if (attrName == "src" && !IsSafeUrl(value, true))
                    continue;
                if (attrName == "href" && !IsSafeUrl(value, false))
                    continue;
                if (attrName == "style" && !IsSafeStyle(value))
                    continue;
                if (attrName == "target" && value != u"_blank")
                    continue;
                out.push_back(' ');
                out += attrName;
                out += "=\"";
                AppendAttributeValue(out, value);
                out.push_back('"');
            }
            if (name == "a")
                out += " rel=\"noopener noreferrer\"";
        }
        out.push_back('>');
    }
}

CWideText SafeReportNamePart(const char16_t* name)
{
    CWideText result;
    if (!name)
        return result;
    std::u16string s;
    for (const char16_t* p = name; *p; ++p) {
        char16_t c = *p;
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
            c == '<' || c == '>' || c == '|')
            c = '_';
        s.push_back(c);
    }
    size_t p;
    while ((p = s.find(u"..")) != std::u16string::npos)
        s.replace(p, 2, u"_");
    size_t a = 0;
    while (a < s.size() && (s[a] == ' ' || s[a] == '.'))
        ++a;
    size_t b = s.size();
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '.'))
        --b;
    s = s.substr(a, b - a);
    result.Set(s.c_str());
    return result;
}
