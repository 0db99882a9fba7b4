/*
 * Turns the image addresses of Preview cell markup into Content-Security-Policy source expressions
 * that name each image exactly, and builds the result page's policy from them.
 * AppendPreviewAddresses scans markup for img src values and style url() values.
 * ImageSourceExpression reduces each address to scheme, lower-case host, a port other than the
 * default, and a dot-resolved, percent-encoded path, or refuses it. CPreviewSources::AddCell keeps
 * the accepted expressions, each once, within a count and character budget, and ResultPagePolicy
 * lists them after data: in img-src next to a nonce from NewScriptNonce. PreviewCellCanShow runs
 * the same scan with no length limit to tell whether a cell has any picture the page can show.
 */
#include "evaluation/resultpolicy.h"

#include <cstdint>
#include <random>

namespace {

bool IsAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
// Folds only A-Z, so every comparison built on it is case-insensitive for ASCII letters alone.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
// Expects a character IsHexDigit accepts; the digit branch also serves the decimal readers below,
// e.g. '7' gives 7 and 'B' gives 11.
int HexValue(char16_t c)
{
    if (IsAsciiDigit(c))
        return c - u'0';
    return AsciiLower(c) - u'a' + 10;
}

// b is a terminated string; the two are equal only when they end together, so "http" matches
// neither "https" nor "htt".
bool EqualsIgnoringCase(std::u16string_view a, const char16_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return i == a.size() && b[i] == 0;
}

// Path characters a source expression may hold as they are (besides "/" and "%XX").
bool IsPlainPathChar(char16_t c)
{
    if (IsAsciiAlpha(c) || IsAsciiDigit(c))
        return true;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~': case u'!': case u'$': case u'(': case u')': case u'*':
    case u'+': case u'=': case u':': case u'@':
        return true;
    default:
        return false;
    }
}

// Writes one byte as %XX with upper-case digits, e.g. 0x20 becomes %20.
void AppendPercentByte(std::u16string& out, unsigned byte)
{
    static const char16_t kHex[] = u"0123456789ABCDEF";
    out += u'%';
    out += kHex[(byte >> 4) & 0xF];
    out += kHex[byte & 0xF];
}

// One path segment written for a policy: plain characters as they are, valid "%XX" escapes
// kept, everything else as the percent-encoded bytes of its UTF-8 (a lone surrogate as U+FFFD).
void AppendSegment(std::u16string& out, const std::u16string& segment)
{
    for (size_t i = 0; i < segment.size(); ++i) {
        const char16_t c = segment[i];
        if (IsPlainPathChar(c)) {
            out += c;
            continue;
        }
        // A '%' followed by two hexadecimal digits is copied as one escape; a '%' without them,
        // e.g. at the segment's end, falls through and becomes %25.
        if (c == u'%' && i + 2 < segment.size() && IsHexDigit(segment[i + 1]) && IsHexDigit(segment[i + 2])) {
            out.append(segment, i, 3);
            i += 2;
            continue;
        }
        uint32_t cp = c;
        // A high surrogate followed by a low one is joined into one code point and both units are
        // consumed, e.g. D83D DE00 gives 0x1F600; any other surrogate unit becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < segment.size() && segment[i + 1] >= 0xDC00 &&
            segment[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (segment[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // UTF-8 by code point range, one to four bytes, each written as %XX; U+00E9, for example,
        // becomes %C3%A9.
        if (cp < 0x80) {
            AppendPercentByte(out, cp);
        } else if (cp < 0x800) {
            AppendPercentByte(out, 0xC0 | (cp >> 6));
            AppendPercentByte(out, 0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            AppendPercentByte(out, 0xE0 | (cp >> 12));
            AppendPercentByte(out, 0x80 | ((cp >> 6) & 0x3F));
            AppendPercentByte(out, 0x80 | (cp & 0x3F));
        } else {
            AppendPercentByte(out, 0xF0 | (cp >> 18));
            AppendPercentByte(out, 0x80 | ((cp >> 12) & 0x3F));
            AppendPercentByte(out, 0x80 | ((cp >> 6) & 0x3F));
            AppendPercentByte(out, 0x80 | (cp & 0x3F));
        }
    }
}

// "." and ".." as the engine reads path segments ("%2e" counts as a dot).
int DotCount(const std::u16string& s)
{
    // Only %2e or %2E is read as '.' before comparing, so "%2e%2E" counts as ".." while ".a" and
    // "..." count as 0.
    std::u16string plain;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%' && i + 2 < s.size() && s[i + 1] == u'2' && AsciiLower(s[i + 2]) == u'e') {
            plain += u'.';
            i += 2;
        } else {
            plain += s[i];
        }
    }
    if (plain == u".")
        return 1;
    if (plain == u"..")
        return 2;
    return 0;
}

// ---- markup of a Preview cell ----

// Decodes the character references the check script and the HTML serializer write (named ones
// of the usual few, decimal and hexadecimal ones); any other "&" stays.
std::u16string DecodeReferences(std::u16string_view s)
{
    // Text without '&' is returned as it is and skips the scan.
    if (s.find(u'&') == std::u16string_view::npos)
        return std::u16string(s);
    struct Named {
        std::u16string_view name;
        char16_t c;
    };
    static const Named kNamed[] = {{u"amp;", u'&'}, {u"quot;", u'"'}, {u"apos;", u'\''}, {u"lt;", u'<'},
                                   {u"gt;", u'>'}, {u"nbsp;", 0xA0}};
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'&') {
            out += s[i];
            continue;
        }
        bool done = false;
        // Named references match only with their ';' (the names include it) and case-sensitively,
        // so "&amp" without ';' stays as written.
        for (const Named& n : kNamed) {
            const std::u16string_view& name = n.name;
            if (s.substr(i + 1, name.size()) == name) {
                out += n.c;
                i += name.size();
                done = true;
                break;
            }
        }
        // A numeric reference is "&#" with decimal digits or "&#x" with hexadecimal ones and must
        // end with ';'; otherwise the '&' is kept and the characters after it are copied on later
        // passes.
        if (!done && i + 2 < s.size() && s[i + 1] == u'#') {
            const bool hex = s[i + 2] == u'x' || s[i + 2] == u'X';
            size_t j = i + (hex ? 3 : 2);
            uint32_t cp = 0;
            const size_t start = j;
            // Digits stop being taken once cp exceeds 0x10FFFF, which keeps cp well inside 32
            // bits.
            while (j < s.size() && (hex ? IsHexDigit(s[j]) : IsAsciiDigit(s[j])) && cp <= 0x10FFFF) {
                cp = cp * (hex ? 16 : 10) + uint32_t(HexValue(s[j]));
                ++j;
            }
            if (j > start && j < s.size() && s[j] == u';') {
                // Zero, values past U+10FFFF and surrogates become U+FFFD; values from 0x10000 up
                // become a surrogate pair, e.g. "&#x1F600;" gives D83D DE00.
                if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                    cp = 0xFFFD;
                if (cp >= 0x10000) {
                    out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                    out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    out += char16_t(cp);
                }
                // i lands on the ';' and the loop's ++i moves past it.
                i = j;
                done = true;
            }
        }
        if (!done)
            out += u'&';
    }
    return out;
}

bool IsHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool IsCssSpace(char16_t c) { return IsHtmlSpace(c); }

// The url() values of a style text, CSS escapes decoded; one longer than maxChars is left out.
void AppendStyleUrls(const std::u16string& style, size_t maxChars, std::vector<std::u16string>* out)
{
    size_t i = 0;
    // "url(" is found case-insensitively anywhere in the text, whatever CSS surrounds it.
    while (i + 4 <= style.size()) {
        if (!(AsciiLower(style[i]) == u'u' && AsciiLower(style[i + 1]) == u'r' && AsciiLower(style[i + 2]) == u'l' &&
              style[i + 3] == u'(')) {
            ++i;
            continue;
        }
        i += 4;
        while (i < style.size() && IsCssSpace(style[i]))
            ++i;
        // After an opening quote only the same quote ends the address; unquoted, a ')' or a blank
        // ends it.
        char16_t quote = 0;
        if (i < style.size() && (style[i] == u'"' || style[i] == u'\''))
            quote = style[i++];
        std::u16string url;
        bool closed = false;
        // Past the limit the address is only read to its end.
        bool tooLong = false;
        while (i < style.size()) {
            const char16_t c = style[i];
            if (quote ? c == quote : (c == u')' || IsCssSpace(c))) {
                closed = true;
                ++i;
                break;
            }
            // Clearing keeps a long address from growing the buffer while the rest of it is read;
            // tooLong then drops it once its end is reached.
            if (url.size() > maxChars) {
                tooLong = true;
                url.clear();
            }
            if (c == u'\\' && i + 1 < style.size()) {
                ++i;
                // A CSS escape is up to six hexadecimal digits plus one blank after them, e.g.
                // "\26 B" gives "&B"; any other escaped character stands for itself.
                if (IsHexDigit(style[i])) {
                    uint32_t cp = 0;
                    int n = 0;
                    while (i < style.size() && n < 6 && IsHexDigit(style[i])) {
                        cp = cp * 16 + uint32_t(HexValue(style[i]));
                        ++i;
                        ++n;
                    }
                    if (i < style.size() && IsCssSpace(style[i]))
                        ++i;
                    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        cp = 0xFFFD;
                    if (cp >= 0x10000) {
                        url += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                        url += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    } else {
                        url += char16_t(cp);
                    }
                } else if (style[i] == u'\n') {
                    ++i;  // an escaped line break continues the string
                } else {
                    url += style[i++];
                }
                continue;
            }
            url += c;
            ++i;
        }
        // An address whose closing quote or parenthesis is never found before the text ends is not
        // reported.
        if (closed && !tooLong)
            out->push_back(url);
    }
}

}  // namespace

bool ImageSourceExpression(const char16_t* address, size_t length, std::u16string* out)
{
    // out is cleared first, so it is empty after every false return.
    out->clear();
    if (address == nullptr || length > kPreviewAddressMaxChars)
        return false;
    // Blanks at the ends go, tabs and line breaks anywhere.
    size_t begin = 0;
    size_t end = length;
    // Every unit up to U+0020 counts as a blank at the ends, control characters included; inside,
    // only tab, CR and LF are removed.
    while (begin < end && address[begin] <= 0x20)
        ++begin;
    while (end > begin && address[end - 1] <= 0x20)
        --end;
    std::u16string url;
    for (size_t i = begin; i < end; ++i)
        if (address[i] != u'\t' && address[i] != u'\n' && address[i] != u'\r')
            url += address[i];

    // The scheme is everything before the first ':' and must be http or https in any case; the
    // default port follows from it.
    const size_t colon = url.find(u':');
    if (colon == std::u16string::npos)
        return false;
    const std::u16string scheme = url.substr(0, colon);
    int defaultPort;
    if (EqualsIgnoringCase(scheme, u"http"))
        defaultPort = 80;
    else if (EqualsIgnoringCase(scheme, u"https"))
        defaultPort = 443;
    else
        return false;
    size_t at = colon + 1;
    while (at < url.size() && (url[at] == u'/' || url[at] == u'\\'))
        ++at;
    size_t authorityEnd = at;
    while (authorityEnd < url.size() && url[authorityEnd] != u'/' && url[authorityEnd] != u'\\' &&
           url[authorityEnd] != u'?' && url[authorityEnd] != u'#')
        ++authorityEnd;
    std::u16string authority = url.substr(at, authorityEnd - at);
    // User info is cut at the last '@', so "a@b@host" leaves "host"; a bracketed (IPv6) host is
    // refused.
    const size_t userEnd = authority.rfind(u'@');
    if (userEnd != std::u16string::npos)
        authority.erase(0, userEnd + 1);
    if (authority.empty() || authority[0] == u'[')
        return false;
    std::u16string host = authority;
    std::u16string port;
    // The port follows the last ':'; "host:" gives an empty port, which is treated like no port.
    const size_t portColon = authority.rfind(u':');
    if (portColon != std::u16string::npos) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    // Hosts that start with '.' or hold an empty label are refused; letters are lowered in place,
    // so "Example.COM" becomes "example.com".
    if (host.empty() || host[0] == u'.' || host.find(u"..") != std::u16string::npos)
        return false;
    for (char16_t& c : host) {
        c = AsciiLower(c);
        if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != u'-' && c != u'.')
            return false;
    }
    long portValue = -1;
    if (!port.empty()) {
        portValue = 0;
        for (char16_t c : port) {
            if (!IsAsciiDigit(c))
                return false;
            // The range check after each digit stops a long run of digits early; "65536" fails at
            // its last digit.
            portValue = portValue * 10 + (c - u'0');
            if (portValue > 65535)
                return false;
        }
    }

    // The path up to the query or fragment, as segments with the dot segments resolved.
    size_t pathEnd = authorityEnd;
    while (pathEnd < url.size() && url[pathEnd] != u'?' && url[pathEnd] != u'#')
        ++pathEnd;
    std::vector<std::u16string> segments;
    if (authorityEnd < pathEnd) {
        std::u16string current;
        // i runs up to and including pathEnd so that the last segment is handled too; the unit at
        // authorityEnd is the separator itself and is skipped.
        for (size_t i = authorityEnd + 1; i <= pathEnd; ++i) {
            if (i < pathEnd && url[i] != u'/' && url[i] != u'\\') {
                current += url[i];
                continue;
            }
            const bool last = i == pathEnd;
            const int dots = DotCount(current);
            // ".." drops the previous segment if there is one; a dot segment at the end leaves an
            // empty last segment, e.g. "/a/b/.." gives ["a", ""], which is refused below as a
            // folder.
            if (dots == 2) {
                if (!segments.empty())
                    segments.pop_back();
                if (last)
                    segments.emplace_back();
            } else if (dots == 1) {
                if (last)
                    segments.emplace_back();
            } else {
                segments.push_back(current);
            }
            current.clear();
        }
    }
    // No path, or one that ends with "/", names a folder to a policy, never one image.
    if (segments.empty() || segments.back().empty())
        return false;

    std::u16string expression = defaultPort == 443 ? u"https://" : u"http://";
    expression += host;
    if (portValue >= 0 && portValue != defaultPort) {
        expression += u':';
        for (char c : std::to_string(portValue))
            expression += char16_t(c);
    }
    for (const std::u16string& segment : segments) {
        expression += u'/';
        AppendSegment(expression, segment);
        // The length is checked after each segment, so a too long expression stops the work early.
        if (expression.size() > kPreviewSourceMaxChars)
            return false;
    }
    *out = std::move(expression);
    return true;
}

void AppendPreviewAddresses(const char16_t* markup, size_t length, std::vector<std::u16string>* out)
{
    // Uses the default address limit kPreviewAddressMaxChars.
    AppendPreviewAddresses(markup, length, kPreviewAddressMaxChars, out);
}

void AppendPreviewAddresses(const char16_t* markup, size_t length, size_t maxChars, std::vector<std::u16string>* out)
{
    if (markup == nullptr)
        return;
    // Read in place: a cell may be long.
    const std::u16string_view text(markup, length);
    size_t i = 0;
    while ((i = text.find(u'<', i)) != std::u16string_view::npos) {
        // Markup comments are skipped whole; an unclosed one hides the rest of the text.
        if (text.substr(i, 4) == u"<!--") {
            const size_t close = text.find(u"-->", i + 4);
            i = close == std::u16string_view::npos ? text.size() : close + 3;
            continue;
        }
        ++i;
        size_t nameEnd = i;
        while (nameEnd < text.size() && (IsAsciiAlpha(text[nameEnd]) || IsAsciiDigit(text[nameEnd])))
            ++nameEnd;
        if (nameEnd == i)
            continue;  // an end tag, a comment or a lone "<"
        // Only img elements give a src address, while style attributes count on any element.
        const bool image = EqualsIgnoringCase(text.substr(i, nameEnd - i), u"img");
        i = nameEnd;
        // The attributes up to the end of the tag.
        while (i < text.size() && text[i] != u'>') {
            // Blanks and '/' between attributes are skipped; inside a name, a '/' ends it only
            // after its first character.
            if (IsHtmlSpace(text[i]) || text[i] == u'/') {
                ++i;
                continue;
            }
            const size_t nameStart = i;
            while (i < text.size() && !IsHtmlSpace(text[i]) && text[i] != u'=' && text[i] != u'>' &&
                   !(text[i] == u'/' && i > nameStart))
                ++i;
            const std::u16string_view name = text.substr(nameStart, i - nameStart);
            while (i < text.size() && IsHtmlSpace(text[i]))
                ++i;
            std::u16string_view value;
            bool hasValue = false;
            if (i < text.size() && text[i] == u'=') {
                ++i;
                while (i < text.size() && IsHtmlSpace(text[i]))
                    ++i;
                hasValue = true;
                // A quoted value runs to the matching quote, even past a '>'; an unclosed quote
                // takes the rest of the text and ends the scan.
                if (i < text.size() && (text[i] == u'"' || text[i] == u'\'')) {
                    const char16_t quote = text[i++];
                    const size_t close = text.find(quote, i);
                    const size_t stop = close == std::u16string_view::npos ? text.size() : close;
                    value = text.substr(i, stop - i);
                    i = close == std::u16string_view::npos ? text.size() : close + 1;
                } else {
                    const size_t start = i;
                    while (i < text.size() && !IsHtmlSpace(text[i]) && text[i] != u'>')
                        ++i;
                    value = text.substr(start, i - start);
                }
            }
            // Attributes without '=' carry no address.
            if (!hasValue)
                continue;
            if (image && EqualsIgnoringCase(name, u"src")) {
                // The limit is measured on the raw attribute text before references are decoded,
                // while style urls are measured after decoding.
                if (value.size() <= maxChars)
                    out->push_back(DecodeReferences(value));
            } else if (EqualsIgnoringCase(name, u"style")) {
                AppendStyleUrls(DecodeReferences(value), maxChars, out);
            }
        }
    }
}

bool IsInlinePicture(std::u16string_view address)
{
    size_t start = 0;
    while (start < address.size() && IsHtmlSpace(address[start]))
        ++start;
    // On short text substr gives fewer than 11 units, which then cannot match.
    return EqualsIgnoringCase(address.substr(start, 11), u"data:image/");
}

bool PreviewCellCanShow(const char16_t* markup, size_t length)
{
    std::vector<std::u16string> addresses;
    // SIZE_MAX keeps every address, so a data:image/ address counts at any length;
    // ImageSourceExpression still refuses addresses longer than kPreviewAddressMaxChars.
    AppendPreviewAddresses(markup, length, SIZE_MAX, &addresses);
    std::u16string source;
    for (const std::u16string& address : addresses)
        if (IsInlinePicture(address) || ImageSourceExpression(address.data(), address.size(), &source))
            return true;
    return false;
}

void CPreviewSources::AddCell(std::u16string_view sectId, std::u16string_view markup)
{
    // Once the collection is full every later cell is ignored; only altText and altTextBG cells
    // are read.
    if (m_full || (sectId != u"altText" && sectId != u"altTextBG"))
        return;
    std::vector<std::u16string> addresses;
    AppendPreviewAddresses(markup.data(), markup.size(), &addresses);
    for (const std::u16string& address : addresses) {
        std::u16string source;
        // Addresses no expression names exactly, and expressions already taken, are passed over
        // without touching the budget.
        if (!ImageSourceExpression(address.data(), address.size(), &source) || m_seen.count(source) != 0)
            continue;
        // One character more per source for the space ResultPagePolicy puts before it.
        const size_t chars = source.size() + 1;
        // The first source that would pass either limit marks the collection full and ends the
        // cell, so no later, smaller source is taken either.
        if (m_sources.size() >= kPreviewSourcesMaxCount || m_chars + chars > kPreviewSourcesMaxChars) {
            m_full = true;
            return;
        }
        m_chars += chars;
        m_seen.insert(source);
        m_sources.push_back(std::move(source));
    }
}

std::u16string ResultPagePolicy(const std::u16string& nonce, const std::vector<std::u16string>& sources)
{
    // The nonce is inserted as given; data: comes first in img-src and each source follows after
    // one space, in the given order.
    std::u16string policy = u"default-src 'none'; script-src 'nonce-" + nonce +
                            u"'; style-src 'unsafe-inline'; img-src data:";
    for (const std::u16string& source : sources) {
        policy += u' ';
        policy += source;
    }
    policy += u"; base-uri 'none'; form-action 'none'";
    return policy;
}

std::u16string NewScriptNonce()
{
    static const char16_t kHex[] = u"0123456789abcdef";
    std::random_device random;
    std::u16string nonce;
    // Four 32-bit draws, each written as eight lower-case hexadecimal digits starting from its
    // lowest four bits.
    for (int i = 0; i < 4; ++i) {
        uint32_t bits = random();
        for (int k = 0; k < 8; ++k, bits >>= 4)
            nonce += kHex[bits & 0xF];
    }
    return nonce;
}
