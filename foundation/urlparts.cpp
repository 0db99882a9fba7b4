/*
 * Breaks an address into spans that point into the caller's text (or, for a default scheme, into
 * the scheme table), judges its host and port, and puts it back together; it also holds the
 * character-class table and the percent, form and query encoders. Parse clears every span, walks
 * the authority one character at a time, names the scheme with LookupScheme, and hands mailto to
 * ParseMailto. For schemes with an authority, SplitPath divides the rest into path, query and
 * fragment; CheckHost and CheckPort then only set m_badHost and m_badPort. Compose, GetHost and
 * GetScheme read the spans back, so the parsed text must stay alive and unchanged while they are
 * used.
 */
#include "foundation/urlparts.h"

#include <arpa/inet.h>

#include <string>

void CTextSpan::GetText(CWideText& out) const
{
    if (length <= 0 || start == nullptr)
        out.Empty();
    else
        out.Assign(start, length);
}

// Rows are indexed by scheme id: Parse returns the row number, and LookupScheme searches from row
// 1, so the empty row 0 is never matched by name.
const CUrlSchemeInfo g_UrlSchemes[kUrlSchemeCount] = {
    {u"", 0, false, true},
    {u"url", 0, false, true},
    {u"http", 80, false, false},
    {u"https", 443, false, false},
    {u"ftp", 21, false, false},
    {u"file", 0, false, true},
    {u"mms", 0, false, true},
    {u"gopher", 70, false, true},
    {u"news", 0, false, true},
    {u"mailto", 0, false, true},
    {u"clsid", 0, false, true},
    {u"data", 0, false, true},
    {u"about", 0, false, true},
    {u"vbscript", 0, false, true},
    {u"javascript", 0, true, true},
    {u"tel", 0, false, true},
    {u"sms", 0, false, true},
};

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsBlankChar(char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n' || c == u' '; }

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

const char16_t kHexDigits[] = u"0123456789abcdef";

bool FollowsDoubleSlash(const char16_t* at, const char16_t* end)
{
    return end - at >= 2 && at[0] == u'/' && at[1] == u'/';
}

// Returns end when no character of set is found, so callers compare the result with end rather
// than with null.
const char16_t* FindOneOf(const char16_t* from, const char16_t* end, const char16_t* set)
{
    for (const char16_t* p = from; p < end; ++p) {
        for (const char16_t* s = set; *s; ++s) {
            if (*p == *s)
                return p;
        }
    }
    return end;
}

// "[" IPv6 address "]": eight groups of 1 to 4 hex digits separated by ':', one "::" standing
// for one or more zero groups, the last two groups possibly written as a dotted IPv4 address.
bool IsIpv6Literal(const char16_t* text, int length)
{
    if (length < 4 || text[0] != u'[' || text[length - 1] != u']')
        return false;
    // The inner text (without brackets) plus its terminator must fit in 64 bytes; anything longer
    // is refused before inet_pton sees it.
    char narrow[64];
    const int inner = length - 2;
    if (inner >= static_cast<int>(sizeof narrow))
        return false;
    // Only hex digits, ':' and '.' pass, all ASCII, so narrowing each to char loses nothing;
    // inet_pton then checks the grammar, e.g. "[::1]" gives "::1" and is accepted.
    for (int i = 0; i < inner; ++i) {
        const char16_t c = text[1 + i];
        if (!(HexValue(c) >= 0 || c == u':' || c == u'.'))
            return false;
        narrow[i] = static_cast<char>(c);
    }
    narrow[inner] = 0;
    unsigned char address[16];
    return inet_pton(AF_INET6, narrow, address) == 1;
}

void AppendSpan(CWideText& out, const CTextSpan& span)
{
    if (!span.IsEmpty())
        out.Append(span.start, span.length);
}

void LowerAsciiInPlace(CWideText& text)
{
    for (char16_t* p = text.GetRaw(); *p; ++p) {
        if (*p >= u'A' && *p <= u'Z')
            *p = LowerAscii(*p);
    }
}

}  // namespace

// ---- CUrlParts ----

void CUrlParts::Clear()
{
    m_embedded = 0;
    m_badHost = 0;
    m_badPort = 0;
    m_scheme.Clear();
    m_userInfo.Clear();
    m_user.Clear();
    m_password.Clear();
    m_authority.Clear();
    m_host.Clear();
    m_port.Clear();
    m_rest.Clear();
    m_path.Clear();
    m_afterPath.Clear();
    m_query.Clear();
    m_fragment.Clear();
}

// Returns -2 for an empty span, -3 when the name breaks the scheme grammar (a letter, then
// letters, digits, '+', '-' or '.'), 0 for a well-formed but unknown name, else the table row.
int CUrlParts::LookupScheme(const CTextSpan& scheme)
{
    if (scheme.IsEmpty())
        return -2;
    const char16_t* p = scheme.start;
    if (!IsAsciiLetter(p[0]))
        return -3;
    for (int i = 1; i < scheme.length; ++i) {
        char16_t c = p[i];
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return -3;
    }
    for (int id = 1; id < kUrlSchemeCount; ++id) {
        const CUrlSchemeInfo& row = g_UrlSchemes[id];
        int nameLength = WideLength(row.name);
        if (row.prefix) {
            // The name over its own length against the text at the span; the compare stops at
            // the first difference, so it reads past the span only while the text matches.
            if (scheme.length <= nameLength && CompareWideNoCaseN(row.name, p, nameLength) == 0)
                return id;
        } else if (scheme.length == nameLength) {
            // Table names are lower case, so only the text is lowered: "HTTPS" matches the https
            // row.
            int i = 0;
            while (i < nameLength && LowerAscii(p[i]) == row.name[i])
                ++i;
            if (i == nameLength)
                return id;
        }
    }
    return 0;
}

bool CUrlParts::IsHostPlausible(const CTextSpan& authority, const CTextSpan& scheme, int flags) const
{
    if (authority.IsEmpty())
        return true;
    const char16_t* p = authority.start;
    if (p[0] == u'.')
        return false;
    if (!scheme.IsEmpty())
        return true;
    for (int i = 0; i < authority.length; ++i) {
        if (p[i] == u':')
            return true;
        if (p[i] == u'.' && i + 1 < authority.length && p[i + 1] == u'.')
            return false;
    }
    return (flags & kUrlAddressMode) != 0;
}

// Returns the scheme row, ParseMailto's result for mailto, -2 for null or empty text, -3 for an
// ill-formed name before "//", 0 for an unknown name before "//", -1 when no scheme was found and
// defaultScheme names no row, or kUrlMalformed for a broken user or port part.
int CUrlParts::Parse(const char16_t* text, int length, int defaultScheme, int flags)
{
    Clear();
    if (text == nullptr)
        return -2;
    if (length < 0)
        length = WideLength(text);
    if (length == 0)
        return -2;

    const char16_t* const begin = text;
    const char16_t* const end = text + length;
    const char16_t* part = begin;  // start of the current part
    const char16_t* restStart = end;
    bool slashesSeen = false;
    bool noScheme = false;  // no scheme may be read any more
    bool keepResult = false;  // an invalid scheme name's code is passed on as it is
    int result = -1;

    // A leading "//" starts the authority at once, and no scheme may be read after it.
    if (FollowsDoubleSlash(begin, end)) {
        part = begin + 2;
        slashesSeen = true;
        noScheme = true;
    }

    const char16_t* p = part;
    for (;;) {
        char16_t c = p < end ? *p : 0;
        bool separator = false;  // the ':' at p separates host and port

        // A '[' counts only at the start of a part, and only when a ']' closes it before any
        // delimiter; so "[::1]:8080" skips to the ':' after ']'.
        if (c == u'[' && p == part) {
            // An IPv6 host "[...]": its colons separate nothing; it may not start a scheme.
            const char16_t* close = FindOneOf(p + 1, end, u"]/?#\\@[");
            if (close < end && *close == u']') {
                noScheme = true;
                p = close + 1;
                continue;
            }
        }

        if (p >= end || c == u'/' || c == u'?' || c == u'\\' || c == u'#') {
            // The authority ends here ('#' too: it always begins the fragment).
            if (!m_authority.IsSet() && p > part) {
                m_authority.Set(part, p);
                m_host = m_authority;
            }
            // After "//", or after a ':' taken as a port separator, plausibility uses address mode
            // whatever flags say. Without a scheme or user, a '?' right after the run also drops
            // it outside address mode, so "name?x" is all rest.
            bool plausible = IsHostPlausible(m_authority, m_scheme, slashesSeen ? kUrlAddressMode : flags);
            if (!plausible || (m_scheme.IsEmpty() && !m_userInfo.IsSet() && p < end && c == u'?' &&
                               (flags & kUrlAddressMode) == 0)) {
                m_authority.Clear();
                m_host.Clear();
                restStart = part;
            } else {
                restStart = p;
            }
            break;
        }

        if (c == u':') {
            // The first ':' before any scheme is tried as the scheme's end; later ones, or any
            // after "//", separate host and port.
            if (m_scheme.IsEmpty() && !noScheme) {
                noScheme = true;
                m_scheme.Set(part, p);
                int id = LookupScheme(m_scheme);
                const char16_t* after = p + 1;
                bool slashes = FollowsDoubleSlash(after, end);
                if (id < 1) {
                    if (!slashes) {
                        m_scheme.Clear();
                        result = -1;
                        slashesSeen = true;
                        separator = true;
                    } else if (id < 0) {
                        m_scheme.Clear();
                        result = id;
                        keepResult = true;
                        restStart = part;
                        break;
                    } else {
                        result = 0;
                        restStart = after;
                        break;
                    }
                } else if (id == kSchemeMailto) {
                    // Parse returns ParseMailto's result at once, skipping SplitPath, CheckHost
                    // and CheckPort.
                    CTextSpan scheme = m_scheme;
                    int mailto = ParseMailto(after, static_cast<int>(end - after));
                    if (mailto == kSchemeMailto)
                        m_scheme = scheme;
                    return mailto;
                } else if (g_UrlSchemes[id].noAuthority) {
                    result = id;
                    restStart = after;
                    break;
                } else {
                    result = id;
                    part = slashes ? after + 2 : after;
                    p = part;
                    continue;
                }
            } else {
                separator = true;
            }
        }

        if (separator) {
            if (m_userInfo.IsSet() && m_authority.IsSet()) {
                Clear();
                return kUrlMalformed;
            }
            // The next delimiter decides what the ':' was: none means a port to the end, '@' means
            // user and password, another ':' is malformed, and '/', '?', '#' or '\' end the port.
            const char16_t* x = FindOneOf(p + 1, end, u":@/?#\\");
            if (x == end) {
                m_authority.Set(part, end);
                m_host.Set(part, p);
                m_port.Set(p + 1, end);
                restStart = end;
                break;
            }
            if (*x == u':') {
                Clear();
                return kUrlMalformed;
            }
            // "u:p@h/" gives user "u", password "p", and scanning resumes at "h"; a second user
            // part is malformed.
            if (*x == u'@') {
                if (m_userInfo.IsSet()) {
                    Clear();
                    return kUrlMalformed;
                }
                m_userInfo.Set(part, x);
                m_user.Set(part, p);
                m_password.Set(p + 1, x);
                part = x + 1;
                p = part;
                continue;
            }
            m_authority.Set(part, x);
            m_host.Set(part, p);
            m_port.Set(p + 1, x);
            restStart = x;
            break;
        }

        if (c == u'@') {
            if (m_userInfo.IsSet()) {
                Clear();
                return kUrlMalformed;
            }
            m_userInfo.Set(part, p);
            m_user = m_userInfo;
            part = p + 1;
            p = part;
            continue;
        }

        ++p;
    }

    m_rest.Set(restStart, end);
    // A valid defaultScheme fills in a missing scheme, its span pointing into g_UrlSchemes, e.g.
    // "example.com/x" with the http row becomes http.
    if (result < 0 && !keepResult) {
        if (defaultScheme >= 1 && defaultScheme < kUrlSchemeCount) {
            const char16_t* name = g_UrlSchemes[defaultScheme].name;
            m_scheme = CTextSpan(name, WideLength(name));
            result = defaultScheme;
        } else {
            result = -1;
        }
    }

    if (result >= 1 && !g_UrlSchemes[result].noAuthority)
        SplitPath();
    // Both checks run for every result reaching here and only set flags; CheckPort may also narrow
    // the port span.
    CheckHost(flags);
    CheckPort();
    return result;
}

void CUrlParts::SplitPath()
{
    const char16_t* const rest = m_rest.start;
    const char16_t* const end = m_rest.End();
    const char16_t* lastSlash = nullptr;
    const char16_t* segment = rest;  // start of the segment behind the last split
    bool pathSet = false;
    bool embeddedSeen = false;

    auto split = [&](const char16_t* at) {
        if (!pathSet) {
            m_path.Set(rest, at);
            m_afterPath.Set(at, end);
            pathSet = true;
        } else {
            // Later splits come only at the '#': what lay between is the query.
            m_query.Set(segment, at);
        }
        segment = at;
    };

    for (const char16_t* q = rest;; ++q) {
        if (q >= end) {
            // With no '?' or '#', the whole rest is the path and the after-path is empty.
            if (!pathSet) {
                m_path.Set(rest, end);
                m_afterPath.Set(end, end);
            } else if (segment < end && *segment == u'?') {
                m_query.Set(segment, end);
            }
            // A segment behind an embedded address that no '#' ended stays in the after-path.
            break;
        }
        char16_t c = *q;
        if (c == u'/' && !pathSet) {
            if (q != rest && q[-1] == u':' && q + 1 < end) {
                m_embedded = 1;
                embeddedSeen = true;
                const char16_t* at = lastSlash ? lastSlash + 1 : rest;
                m_path.Set(rest, at);
                m_afterPath.Set(at, end);
                pathSet = true;
                segment = at;
                q = at;  // scanning goes on behind the split position
                continue;
            }
            lastSlash = q;
        } else if (c == u'?') {
            // After an embedded address, a set query, or within a query already begun, a '?' is
            // ordinary: "a?b?c" gives path "a" and query "?b?c".
            if (embeddedSeen || m_query.IsSet() || (pathSet && *segment == u'?' && q != segment))
                continue;
            split(q);
        } else if (c == u'#') {
            // The fragment runs to the end; a '?' inside it is part of it.
            split(q);
            m_fragment.Set(q, end);
            break;
        }
    }
}

// An empty host is bad only in address mode. Bracketed hosts go to the IPv6 check; others are
// decoded on a copy, and then each dot-separated label may hold ASCII letters, digits, '_',
// non-ASCII characters other than 0xFF, and '-' anywhere but first: "a-b.c" passes, "-a.c" fails.
void CUrlParts::CheckHost(int flags)
{
    if (m_host.IsEmpty()) {
        if (flags & kUrlAddressMode)
            m_badHost = 1;
        return;
    }
    CWideText host;
    m_host.GetText(host);
    if (host.Get()[0] == u'[') {
        if (!IsIpv6Literal(host.Get(), host.GetLength()))
            m_badHost = 1;
        return;
    }
    // "%41" becomes 'A' before the label check; escapes outside the host class, such as "%2B",
    // stay, and their '%' then marks the host bad.
    PercentDecode(host, kUrlClassHost);
    bool labelStart = true;
    for (const char16_t* p = host.Get(); *p; ++p) {
        char16_t c = *p;
        if (c == u'.') {
            labelStart = true;
            continue;
        }
        bool allowed;
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'_')
            allowed = true;
        else if (c == u'-')
            allowed = !labelStart;
        else
            allowed = c >= 0x80 && c != 0xFF;
        if (!allowed) {
            m_badHost = 1;
            return;
        }
        labelStart = false;
    }
}

// A port of blanks only is left as it is and not flagged. Otherwise it must be digits with
// optional blanks around, valued 1 to 65535; the span is then narrowed to the digits, so " 80 "
// becomes "80", while "0" or "70000" set m_badPort.
void CUrlParts::CheckPort()
{
    if (m_port.IsEmpty())
        return;
    const char16_t* p = m_port.start;
    const char16_t* const end = m_port.End();
    while (p < end && IsBlankChar(*p))
        ++p;
    if (p == end)
        return;
    const char16_t* digits = p;
    long value = 0;
    while (p < end && IsAsciiDigit(*p)) {
        // Stops growing once past 65535, so long digit runs cannot overflow and still count as too
        // large.
        if (value <= 65535)
            value = value * 10 + (*p - u'0');
        ++p;
    }
    const char16_t* digitsEnd = p;
    while (p < end && IsBlankChar(*p))
        ++p;
    if (digitsEnd == digits || p != end || value < 1 || value > 65535) {
        m_badPort = 1;
        return;
    }
    m_port.Set(digits, digitsEnd);
}

// Everything from the first '?' is query and after-path; before it, the text up to the first '@'
// is the user and the remainder the host. Both must be non-empty, or all spans, scheme included,
// are cleared and kUrlMalformed returned: "a@b?subject=x" passes, "@b" and "a" fail.
int CUrlParts::ParseMailto(const char16_t* text, int length)
{
    CTextSpan scheme = m_scheme;
    Clear();
    m_scheme = scheme;
    if (text == nullptr)
        text = u"";
    if (length < 0)
        length = WideLength(text);
    const char16_t* const end = text + length;
    const char16_t* mark = FindOneOf(text, end, u"?");
    if (mark < end) {
        m_afterPath.Set(mark, end);
        m_query.Set(mark, end);
    }
    const char16_t* at = FindOneOf(text, mark, u"@");
    if (at < mark) {
        m_userInfo.Set(text, at);
        m_user = m_userInfo;
        m_authority.Set(at + 1, mark);
        m_host = m_authority;
    }
    if (m_user.IsEmpty() || m_host.IsEmpty()) {
        Clear();
        return kUrlMalformed;
    }
    return kSchemeMailto;
}

// Writes the scheme and ':', then "//" only when user, password, host or port is set, then
// user[:password]@, host, :port, the path (or "/" when it is empty and slash is set), and the
// query and fragment with their own marks.
void CUrlParts::Compose(CWideText& out, bool slash) const
{
    out.Empty();
    if (!m_scheme.IsEmpty()) {
        AppendSpan(out, m_scheme);
        out.Append(u":", 1);
    }
    if (!m_user.IsEmpty() || !m_password.IsEmpty() || !m_host.IsEmpty() || !m_port.IsEmpty())
        out.Append(u"//", 2);
    AppendSpan(out, m_user);
    if (!m_password.IsEmpty()) {
        out.Append(u":", 1);
        AppendSpan(out, m_password);
    }
    if (!m_user.IsEmpty() || !m_password.IsEmpty())
        out.Append(u"@", 1);
    AppendSpan(out, m_host);
    if (!m_port.IsEmpty()) {
        out.Append(u":", 1);
        AppendSpan(out, m_port);
    }
    if (!m_path.IsEmpty())
        AppendSpan(out, m_path);
    else if (slash)
        out.Append(u"/", 1);
    AppendSpan(out, m_query);
    AppendSpan(out, m_fragment);
}

// With port given, out is just the host and *port its leading digits after blanks, 0 when there
// are none; the cap keeps the value inside int. Without it, out is the whole authority, port
// included. Either way ASCII letters are lowered.
void CUrlParts::GetHost(CWideText& out, int* port) const
{
    if (port != nullptr) {
        m_host.GetText(out);
        int value = 0;
        const char16_t* p = m_port.start;
        const char16_t* end = m_port.IsEmpty() ? p : m_port.End();
        while (p < end && IsBlankChar(*p))
            ++p;
        for (; p < end && IsAsciiDigit(*p); ++p) {
            if (value > 100000000)
                break;
            value = value * 10 + (*p - u'0');
        }
        *port = value;
    } else {
        m_authority.GetText(out);
    }
    LowerAsciiInPlace(out);
}

void CUrlParts::GetScheme(CWideText& out) const
{
    m_scheme.GetText(out);
    LowerAsciiInPlace(out);
}

// ---- character classes and encodings ----

const uint8_t* GetUrlCharClasses()
{
    // Built once, on the first call. Host class: every printable byte but '+', space included;
    // query class: the same minus '#' and '&'; form class: controls, '"', '&', '+', ':' and 0x7F
    // up; quote class: both quote marks.
    struct Table {
        uint8_t bits[256];
        Table()
        {
            for (int c = 0; c < 256; ++c) {
                // Space, '!' to '*', ',' to '~' and 0x80 to 0xFE: everything printable but '+'.
                bool printable = c == 0x20 || (c >= 0x21 && c <= 0x2A) || (c >= 0x2C && c <= 0x7E) ||
                                 (c >= 0x80 && c <= 0xFE);
                uint8_t b = 0;
                if (printable)
                    b |= kUrlClassHost;
                if (printable && c != '#' && c != '&')
                    b |= kUrlClassQuery;
                if (c <= 0x1F || c == '"' || c == '&' || c == '+' || c == ':' || c >= 0x7F)
                    b |= kUrlClassForm;
                if (c == '"' || c == '\'')
                    b |= kUrlClassQuote;
                bits[c] = b;
            }
        }
    };
    static const Table table;
    return table.bits;
}

// Rewrites "%hh" in place, only for byte values 1 to 255 whose class is in mask; other escapes
// stay as three characters. Each decode shortens the text by two, so writing never passes reading.
// "a%2Fb" with kUrlClassHost gives "a/b" and 1, while "%00" and, for that class, "%2B" stay.
int PercentDecode(CWideText& text, int mask)
{
    char16_t* w = text.GetRaw();
    const char16_t* r = w;
    int count = 0;
    while (*r) {
        if (r[0] == u'%') {
            int hi = HexValue(r[1]);
            // HexValue gives -1 for the terminator, so r[2] is read only when r[1] is a hex digit.
            int lo = hi >= 0 ? HexValue(r[2]) : -1;
            if (lo >= 0) {
                int value = hi * 16 + lo;
                if (value >= 1 && (GetUrlCharClasses()[value] & mask)) {
                    *w++ = static_cast<char16_t>(value);
                    ++count;
                } else {
                    w[0] = r[0];
                    w[1] = r[1];
                    w[2] = r[2];
                    w += 3;
                }
                r += 3;
                continue;
            }
        }
        *w++ = *r++;
    }
    // With nothing decoded, the writer has kept pace with the reader and the text is unchanged.
    if (count > 0)
        *w = 0;
    return count;
}

// Counts first and returns 0 with the text untouched when nothing matches; otherwise it reserves
// two extra characters per match and writes each as '%' and two lower-case hex digits, e.g. '"'
// with kUrlClassQuote gives "%22".
int PercentEncode(CWideText& text, int mask)
{
    int count = 0;
    for (const char16_t* p = text.Get(); *p; ++p) {
        if (GetUrlCharClass(*p) & mask)
            ++count;
    }
    if (count == 0)
        return 0;
    std::u16string out;
    out.reserve(static_cast<size_t>(text.GetLength()) + 2u * static_cast<size_t>(count));
    for (const char16_t* p = text.Get(); *p; ++p) {
        char16_t c = *p;
        if (GetUrlCharClass(c) & mask) {
            out += u'%';
            out += kHexDigits[(c >> 4) & 0xF];
            out += kHexDigits[c & 0xF];
        } else {
            out += c;
        }
    }
    text.Assign(out.c_str(), static_cast<int>(out.size()));
    return count;
}

// Keeps ASCII letters, digits, '-', '.', '_' and '~', turns space into '+', and writes anything
// else as percent-escaped UTF-8 bytes, a surrogate pair as one code point: "é" (U+00E9) gives 0xC3
// 0xA9, written "%c3%a9".
void FormEncode(CWideText& text)
{
    std::u16string out;
    auto byte = [&out](unsigned b) {
        out += u'%';
        out += kHexDigits[(b >> 4) & 0xF];
        out += kHexDigits[b & 0xF];
    };
    for (const char16_t* p = text.Get(); *p; ++p) {
        char16_t c = *p;
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~') {
            out += c;
            continue;
        }
        if (c == u' ') {
            out += u'+';
            continue;
        }
        uint32_t cp = c;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (cp < 0x80) {
            byte(cp);
        } else if (cp < 0x800) {
            byte(0xC0 | (cp >> 6));
            byte(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            byte(0xE0 | (cp >> 12));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        } else {
            byte(0xF0 | (cp >> 18));
            byte(0x80 | ((cp >> 12) & 0x3F));
            byte(0x80 | ((cp >> 6) & 0x3F));
            byte(0x80 | (cp & 0x3F));
        }
    }
    text.Assign(out.c_str(), static_cast<int>(out.size()));
}

// Drops empty pieces and later repeats of a name, compared after trimming, turning '+' into space
// and decoding; each value keeps its leading '=' and is decoded too. The query is rebuilt from the
// decoded pairs, with a leading '?' only if it had one: "?a=1&&b=2&a=3" becomes "?a=1&b=2".
// Returns 1 for an empty query or one with '?', else 0.
int NormalizeQuery(CWideText& query, CTextPairArray& pairs)
{
    pairs.RemoveAll();
    if (query.IsEmpty())
        return 1;
    const bool hadMark = query.Get()[0] == u'?';
    CWideText work(hadMark ? query.Get() + 1 : query.Get());

    CTextTokenizer tokenizer(work.GetRaw());
    while (char16_t* piece = tokenizer.Next(u"&", nullptr, false, true)) {
        if (*piece == 0)
            continue;
        const char16_t* eq = piece;
        while (*eq && *eq != u'=')
            ++eq;
        CWideText name;
        if (eq > piece)
            name.Assign(piece, static_cast<int>(eq - piece));
        name.TrimLeft();
        name.TrimRight();
        name.ReplaceChar(u'+', u' ');
        PercentDecode(name, kUrlClassQuery);

        // Names are compared as stored, decoded.
        bool known = false;
        for (const CTextPair& pair : pairs) {
            if (CompareWide(pair.name.Get(), name.Get()) == 0) {
                known = true;
                break;
            }
        }
        if (known)
            continue;

        CWideText value;
        // A piece without '=' keeps an empty value, so "x" is rebuilt as "x".
        if (*eq == u'=') {
            value.Assign(eq);
            value.ReplaceChar(u'+', u' ');
            PercentDecode(value, kUrlClassQuery);
        }
        CTextPair* pair = pairs.Grow(1);
        if (pair == nullptr)
            break;
        pair->name = std::move(name);
        pair->value = std::move(value);
    }

    CWideText rebuilt;
    if (hadMark)
        rebuilt.Append(u"?", 1);
    for (int i = 0; i < pairs.GetCount(); ++i) {
        if (i > 0)
            rebuilt.Append(u"&", 1);
        rebuilt.Append(pairs[i].name.Get());
        rebuilt.Append(pairs[i].value.Get());
    }
    query = std::move(rebuilt);
    return hadMark ? 1 : 0;
}
