/*
 * Keeps the entries of a crawl session and the single address form they all share. Every typed or
 * found address passes through TakeCrawlAddress, which checks it and rewrites it with
 * ToCanonicalCrawlAddress: lower-case host in ASCII form, one escape form, dot segments removed
 * and the fragment dropped. After that, rule matching and duplicate checks can compare plain text.
 * Each CCrawlEntry derives two things from its address: a scope prefix for tree rules, and an MD5
 * key over scheme, host, port and path that backs the same-board limit. CCrawlSession holds the
 * entries as children and keeps cached lookups (members, found addresses, key counts and rules),
 * rebuilt when marked invalid or when their count drifts from the list; each change is reported to
 * the attached session view. ReaderCrawlAddress turns a canonical address back into the form the
 * list shows and sorts by.
 */
#include "projects/crawlentry.h"

#include <QString>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "foundation/urlcheck.h"
#include "foundation/urlparts.h"

namespace {

// ---- Settings ------------------------------------------------------------------------------

struct CSettingRange {
    // Member of CCrawlSettings read through settings.*value; low and high bound it inclusively.
    int CCrawlSettings::*value;
    int low;
    int high;
    const char16_t* message;
};

// Order matters: CheckCrawlSettings returns the index of the first failing row here. For example,
// a depthLimit of 51 with the other values in range gives 2 and the depth message.
const CSettingRange kSettingRanges[] = {
    {&CCrawlSettings::pageCap, 0, 1000, u"[수집 페이지 수] 입력값의 범위는 0~1000 입니다."},
    {&CCrawlSettings::responseLimitSec, 0, 60, u"[응답시간 제한] 입력값의 범위는 0~60 입니다."},
    {&CCrawlSettings::depthLimit, 0, 50, u"[수집 깊이 제한] 입력값의 범위는 0~50 입니다."},
    {&CCrawlSettings::sameBoardLimit, 0, 1000, u"[동일 게시판 제한] 입력값의 범위는 0~1000 입니다."},
};

// ---- Address pieces -------------------------------------------------------------------------

bool HasAuthoritySlashes(const CWideText& scheme)
{
    // Schemes written with "//" before the host; any other scheme is followed by ":" alone in the
    // scope prefix.
    return scheme.Compare(u"http") == 0 || scheme.Compare(u"https") == 0 || scheme.Compare(u"ftp") == 0;
}

int DefaultKeyPort(const CWideText& scheme)
{
    if (scheme.Compare(u"http") == 0)
        return 80;
    if (scheme.Compare(u"https") == 0)
        return 443;
    return 0;
}

void HashText(CMd5Context& md5, const CWideText& text)
{
    // UTF-16LE bytes, whatever the host's byte order. The length is counted once: addresses
    // found on pages can be very long.
    const int length = text.GetLength();
    const char16_t* chars = text.Get();
    // Two bytes per code unit, low byte first: 'A' (0x41) feeds 0x41 then 0x00, so the key does
    // not depend on the machine's byte order.
    for (int i = 0; i < length; ++i) {
        const char16_t c = chars[i];
        const uint8_t bytes[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
        md5.Update(bytes, 2);
    }
}

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

int CompareNoCaseAscii(const CWideText& a, const CWideText& b)
{
    // The same object is equal without reading. Otherwise both texts are walked to their
    // terminating zero; only A to Z fold, so other letters compare by code unit.
    if (&a == &b)
        return 0;
    const char16_t* x = a.Get();
    const char16_t* y = b.Get();
    for (;; ++x, ++y) {
        const char16_t p = LowerAscii(*x);
        const char16_t q = LowerAscii(*y);
        if (p != q)
            return p < q ? -1 : 1;
        // Both texts ended together here (p equals q), so they are equal; a text that ends first
        // sorts before the longer one.
        if (p == 0)
            return 0;
    }
}

// -1, 0, 1 by the order of two counts (a difference could overflow).
int Sign(int a, int b) { return (a > b) - (a < b); }

// Kinds from kCrawlCollectTree to kCrawlExcludePage rank by their value less one; any other kind
// ranks 4.
int KindRank(int kind) { return (kind >= kCrawlCollectTree && kind <= kCrawlExcludePage) ? kind - 1 : 4; }

// An address as a browser reads it from a link: tabs and line breaks anywhere are dropped, and
// control characters and spaces at either end.
CWideText CleanLinkAddress(const char16_t* address)
{
    std::u16string kept;
    for (const char16_t* p = address; p != nullptr && *p != 0; ++p) {
        if (*p != u'\t' && *p != u'\n' && *p != u'\r')
            kept += *p;
    }
    size_t first = 0;
    size_t last = kept.size();
    // Everything at or below the space code, control characters included, is trimmed from both
    // ends.
    while (first < last && kept[first] <= u' ')
        ++first;
    while (last > first && kept[last - 1] <= u' ')
        --last;
    return CWideText(kept.substr(first, last - first).c_str());
}

// ---- Canonical addresses --------------------------------------------------------------------

int HexDigit(char c)
{
    // Returns -1 for anything that is not a hex digit; the escape readers test both digits before
    // combining them.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// UTF-8 of a piece of UTF-16 text (a lone surrogate becomes U+FFFD, as a browser has it).
std::string ToUtf8(const char16_t* text, int length)
{
    std::string out;
    out.reserve(size_t(length));
    for (int i = 0; i < length; ++i) {
        // Worked case: U+D55C takes the three-byte branch and gives ED 95 9C.
        char32_t c = text[i];
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // A high surrogate followed by a low one combines into one code point above U+FFFF and
        // consumes both units; a surrogate on its own becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x800) {
            out += char(0xC0 | c >> 6);
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
        }
        // The last continuation byte, shared by every multi-byte branch.
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

void AppendEscape(std::string& out, unsigned char byte)
{
    // Upper-case hex, so byte 0x2f is written "%2F" whatever case the input used.
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// Printable ASCII that a browser leaves as it is in an address.
bool StaysRaw(unsigned char byte)
{
    // Space, controls, DEL and every byte of a multi-byte UTF-8 sequence fail here and are
    // escaped.
    if (byte < 0x21 || byte > 0x7E)
        return false;
    switch (byte) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return false;
    default:
        return true;
    }
}

// Letters, digits and "-._~": an escape of one of these means the character itself.
bool IsUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// A path or a query with its escapes in one form: an escape of an unreserved character is that
// character; every other escape stays an escape, for a server may read it otherwise than the
// character (";" starts a parameter, "%2F" is no separator), in upper-case hex. Raw characters
// a browser would escape are escaped (in a query also "'", as the engine does).
std::string NormaliseEscapes(const std::string& in, bool query)
{
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        // An escape needs two hex digits after '%'. For example, "%7e" becomes "~" and "%2f"
        // becomes "%2F".
        if (c == '%' && i + 2 < in.size() && HexDigit(in[i + 1]) >= 0 && HexDigit(in[i + 2]) >= 0) {
            const unsigned char value = static_cast<unsigned char>(HexDigit(in[i + 1]) << 4 | HexDigit(in[i + 2]));
            i += 2;
            if (IsUnreserved(value))
                out += static_cast<char>(value);
            else
                AppendEscape(out, value);
            continue;
        }
        // A '%' that starts no valid escape stays raw, and a raw space becomes "%20". In a query
        // an apostrophe is escaped to "%27".
        if (c == '%' || (StaysRaw(c) && !(query && c == '\'')))
            out += static_cast<char>(c);
        else
            AppendEscape(out, c);
    }
    return out;
}

// A host with its escapes and raw characters read as UTF-8, lower case, and an international
// name in its ASCII form (as the engine has it). False when it is no host: bytes that are no
// UTF-8, or an escape of a character no host name holds.
bool CanonicalHost(const CWideText& host, QString& out)
{
    // Most hosts are plain ASCII names, already in lower case.
    const char16_t* chars = host.Get();
    const int length = host.GetLength();
    // Fast path: a host with no non-ASCII character, no escape and no upper case is already
    // canonical and is copied as it is.
    if (std::all_of(chars, chars + length, [](char16_t c) { return c < 0x80 && c != u'%' && !(c >= u'A' && c <= u'Z'); })) {
        out = QString::fromUtf16(chars, length);
        return true;
    }
    const std::string raw = ToUtf8(host.Get(), host.GetLength());
    QByteArray bytes;
    bytes.reserve(int(raw.size()));
    for (size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
            const unsigned char value = static_cast<unsigned char>(HexDigit(raw[i + 1]) << 4 | HexDigit(raw[i + 2]));
            i += 2;
            // An escape of an ASCII character other than letters, digits and "-._~" (e.g. "%2F")
            // refuses the host. Escaped bytes at or above 0x80 are kept for the UTF-8 decode.
            if (value < 0x80 && !IsUnreserved(value))
                return false;
            bytes += char(value);
            continue;
        }
        bytes += char(c);
    }
    // Stateless decoding of the whole buffer; any invalid UTF-8 sets the error flag and refuses
    // the host.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return false;
    text = text.toLower();
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    // A non-ASCII name goes to its ACE form. When that conversion gives nothing, the lower-case
    // Unicode name is kept, so the final address may hold non-ASCII text.
    if (!ascii) {
        const QByteArray ace = QUrl::toAce(text);
        if (!ace.isEmpty())
            text = QString::fromLatin1(ace);
    }
    out = text;
    return true;
}

// Removes "." and ".." segments of an absolute path.
std::string RemoveDotSegments(const std::string& path)
{
    std::vector<std::string> segments;
    // The path must start with '/', since splitting begins after it. A normal segment is pushed,
    // "." is dropped and ".." pops one; a dot segment at the very end leaves a trailing slash.
    size_t start = 1;
    bool trailingSlash = false;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
            trailingSlash = last;
        } else {
            segments.push_back(segment);
            trailingSlash = false;
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& segment : segments)
        out += "/" + segment;
    // Example: "/a/b/.." pushes a and b, pops b and ends with a slash, giving "/a/". An empty
    // result is "/".
    if (trailingSlash || out.empty())
        out += "/";
    return out;
}

// A typed or found address checked (default scheme http, fragment dropped, excluded file types
// refused when asked) and brought to the one form every address of a session takes. The
// check's result.
int TakeCrawlAddress(CWideText& address, bool checkExtension)
{
    // A refusal by CheckWebAddress is passed on unchanged. If the canonical form fails (a bad
    // host), the address stays as checked and kAddressBadHost is returned.
    const int check = CheckWebAddress(address, true, kSchemeHttp, true, checkExtension);
    if (check != kAddressAccepted)
        return check;
    CWideText canonical;
    if (!ToCanonicalCrawlAddress(address.Get(), canonical))
        return kAddressBadHost;
    address = std::move(canonical);
    return kAddressAccepted;
}

}  // namespace

// Rows are checked in table order, so only the first out-of-range setting is reported. message may
// be null when the caller needs only the index.
int CheckCrawlSettings(const CCrawlSettings& settings, const char16_t** message)
{
    for (int i = 0; i < static_cast<int>(std::size(kSettingRanges)); ++i) {
        const CSettingRange& range = kSettingRanges[i];
        const int value = settings.*range.value;
        if (value < range.low || value > range.high) {
            if (message != nullptr)
                *message = range.message;
            return i;
        }
    }
    return kCrawlSettingsValid;
}

// ---- CCrawlEntry ----------------------------------------------------------------------------

CCrawlEntry::CCrawlEntry(CProjectDocument* project, const char16_t* address) : m_project(project)
{
    // Every entry, the session root included, gets its creation time. A null address (the session
    // itself) stops here with no scope prefix or key.
    SYSTEMTIME now;
    GetLocalTime(&now);
    m_created.FromSystemTime(now, false);
    if (address == nullptr)
        return;

    m_address = address;
    CUrlParts parts;
    parts.Parse(m_address.Get(), m_address.GetLength(), kSchemeHttp, kUrlAddressMode);
    CWideText scheme;
    parts.GetScheme(scheme);
    CWideText host;
    int port = 0;
    parts.GetHost(host, &port);
    // The path runs to the query: a ':' before a '/' in it is no second address here.
    const char16_t* const rest = parts.m_rest.start;
    int pathLength = 0;
    // The path ends at the first '?' or '#'.
    while (pathLength < parts.m_rest.length && rest[pathLength] != u'?' && rest[pathLength] != u'#')
        ++pathLength;
    CWideText path;
    if (pathLength > 0)
        path.Assign(rest, pathLength);

    CWideText schemeText = scheme;
    schemeText.Append(HasAuthoritySlashes(scheme) ? u"://" : u":");

    m_scopePrefix = schemeText;
    m_scopePrefix.Append(host.Get(), host.GetLength());
    // An explicit port is kept in the prefix as written, so "a.com:8080" and "a.com" give
    // different prefixes.
    if (!parts.m_port.IsEmpty()) {
        m_scopePrefix.Append(u":");
        CWideText portText;
        parts.m_port.GetText(portText);
        m_scopePrefix.Append(portText.Get(), portText.GetLength());
    }
    const int lastSlash = path.ReverseFindOneOf(u"/");
    // With no slash in the path, the whole path is appended.
    m_scopePrefix.Append(path.Get(), lastSlash >= 0 ? lastSlash + 1 : path.GetLength());

    // The key hashes the scheme text, the host, four port bytes (low first) and the path without
    // its query. So "list.php?id=3" and "list.php?id=4" share one key, and CountFoundWithKey
    // counts them together against sameBoardLimit.
    const int32_t keyPort = parts.m_port.IsEmpty() ? DefaultKeyPort(scheme) : port;
    const uint8_t portBytes[4] = {static_cast<uint8_t>(keyPort), static_cast<uint8_t>(keyPort >> 8),
                                  static_cast<uint8_t>(keyPort >> 16), static_cast<uint8_t>(keyPort >> 24)};
    CMd5Context md5;
    HashText(md5, schemeText);
    HashText(md5, host);
    md5.Update(portBytes, sizeof portBytes);
    HashText(md5, path);
    md5.Final(m_key);
}

int CCrawlEntry::Compare(const CCrawlEntry& other, int column, bool ascending) const
{
    // Descending order is the ascending result negated.
    if (!ascending)
        return -Compare(other, column, true);
    switch (column) {
    case kCrawlColumnKind:
        return KindRank(m_kind) - KindRank(other.m_kind);
    case kCrawlColumnTitle:
        return CompareNoCaseAscii(m_title, other.m_title);
    case kCrawlColumnAddress:
        // Addresses compare in their reader form, as SortEntries does for this column.
        return CompareNoCaseAscii(ReaderCrawlAddress(m_address.Get()), ReaderCrawlAddress(other.m_address.Get()));
    case kCrawlColumnDocType:
        return CompareNoCaseAscii(m_docType, other.m_docType);
    case kCrawlColumnContentType:
        return CompareNoCaseAscii(m_contentType, other.m_contentType);
    case kCrawlColumnImages:
        return Sign(m_imageCount, other.m_imageCount);
    case kCrawlColumnTables:
        return Sign(m_tableCount, other.m_tableCount);
    case kCrawlColumnLabels:
        return Sign(m_labelCount, other.m_labelCount);
    default:
        return 0;
    }
}

bool CCrawlEntry::IsHtml() const
{
    return m_contentType.CompareNoCase(u"text/html") == 0 || m_contentType.CompareNoCase(u"application/xhtml+xml") == 0;
}

bool CCrawlEntry::IsCollectable() const
{
    // An entry counts as a page to collect only if it has no status yet, is no exclude rule and
    // carries no navigation mark.
    return m_status == kCrawlStatusNone && !IsExcludeRule() && m_navigationMark == kCrawlMarkNone;
}

bool CCrawlEntry::HasKey(const uint8_t key[kMd5DigestBytes]) const
{
    return std::equal(m_key, m_key + kMd5DigestBytes, key);
}

void CCrawlEntry::StampTick(uint32_t* tick)
{
    uint32_t now = GetTickCount();
    // Zero means "not stamped" (CountCollected treats an m_doneTick of 0 as not done), so a tick
    // count that wraps to exactly zero is read again.
    while (now == 0)
        now = GetTickCount();
    *tick = now;
}

// Swaps collect and exclude while keeping tree or page scope; a non-rule kind comes back
// unchanged.
int CCrawlEntry::FlipCollectKind(int kind)
{
    switch (kind) {
    case kCrawlCollectTree: return kCrawlExcludeTree;
    case kCrawlCollectPage: return kCrawlExcludePage;
    case kCrawlExcludeTree: return kCrawlCollectTree;
    case kCrawlExcludePage: return kCrawlCollectPage;
    default: return kind;
    }
}

// Swaps tree and page scope while keeping collect or exclude; a non-rule kind comes back
// unchanged.
int CCrawlEntry::FlipSubPagesKind(int kind)
{
    switch (kind) {
    case kCrawlCollectTree: return kCrawlCollectPage;
    case kCrawlCollectPage: return kCrawlCollectTree;
    case kCrawlExcludeTree: return kCrawlExcludePage;
    case kCrawlExcludePage: return kCrawlExcludeTree;
    default: return kind;
    }
}

// ---- CCrawlSession --------------------------------------------------------------------------

CCrawlSession::CCrawlSession(CProjectDocument* project) : CCrawlEntry(project, nullptr) {}

// Adds one entry to the cache. Every entry goes into the member set; found entries also go into
// the address map and the key counts; rules go onto the rule list in list order. count records how
// many were added, so EnsureLookups notices entries appended without it.
void CCrawlSession::Remember(CCrawlEntry* entry) const
{
    CLookups& l = m_lookups;
    l.members.insert(entry);
    if (entry->m_kind == kCrawlFound) {
        l.found[std::u16string_view(entry->m_address.Get(), size_t(entry->m_address.GetLength()))] = entry;
        ++l.foundKeys[std::string_view(reinterpret_cast<const char*>(entry->m_key), kMd5DigestBytes)];
    } else if (entry->IsRule()) {
        l.rules.push_back(entry);
    }
    ++l.count;
}

void CCrawlSession::EnsureLookups() const
{
    // Rebuilt from scratch when marked invalid (by removal, sort or kind change) or when its count
    // differs from the list's.
    if (m_lookups.valid && m_lookups.count == GetEntryCount())
        return;
    m_lookups = CLookups();
    m_lookups.found.reserve(size_t(GetEntryCount()));
    m_lookups.members.reserve(size_t(GetEntryCount()));
    for (int i = 0; i < GetEntryCount(); ++i)
        Remember(GetEntry(i));
    m_lookups.valid = true;
}

bool CCrawlSession::Contains(const CCrawlEntry* entry) const
{
    if (entry == nullptr)
        return false;
    EnsureLookups();
    return m_lookups.members.count(entry) != 0;
}

CCrawlSession::CRuleHit CCrawlSession::MatchRule(const CWideText& address) const
{
    EnsureLookups();
    // A found entry only ever matches its whole address, and such a hit ends the lookup.
    auto hit = m_lookups.found.find(std::u16string_view(address.Get(), size_t(address.GetLength())));
    if (hit != m_lookups.found.end())
        return CRuleHit{hit->second, kCrawlFound, true};
    CRuleHit best;
    const int n = address.GetLength();
    int bestLength = -1;
    // Rules are scanned from the last in the list. The longest match wins, and an equal length
    // replaces the earlier hit, so the earliest rule in the list wins a tie.
    for (auto it = m_lookups.rules.rbegin(); it != m_lookups.rules.rend(); ++it) {
        const CCrawlEntry* entry = *it;
        if (!entry->IsRule())
            continue;
        const bool tree = entry->m_kind == kCrawlCollectTree || entry->m_kind == kCrawlExcludeTree;
        const int d = tree ? entry->m_scopePrefix.GetLength() : entry->m_address.GetLength();
        if (d > n || entry->m_address.GetLength() < d ||
            std::char_traits<char16_t>::compare(address.Get(), entry->m_address.Get(), static_cast<size_t>(d)) != 0)
            continue;
        if (d < bestLength)
            continue;
        bestLength = d;
        best.entry = entry;
        best.kind = entry->m_kind;
        // The hit is exact when the matched length is the whole address, or when a tree rule's own
        // address equals it ignoring case.
        best.exact = d == n || (tree && entry->m_address.CompareNoCase(address.Get()) == 0);
    }
    return best;
}

CCrawlRuleMatch CCrawlSession::FindRule(const CWideText& address) const
{
    const CRuleHit hit = MatchRule(CanonicalCrawlAddress(address.Get()));
    CCrawlRuleMatch match;
    if (hit.entry == nullptr)
        return match;
    const int index = IndexOfChild(hit.entry);
    // An exact hit gives the rule's index; any other hit gives its complement (-index-1), so a
    // negative value still names the rule.
    match.index = hit.exact ? index : ~index;
    match.kind = hit.kind;
    return match;
}

int CCrawlSession::FindByUrl(const char16_t* address) const
{
    const CWideText canonical = CanonicalCrawlAddress(address);
    // Linear and case-insensitive over canonical forms, searched from the end, so the last
    // matching entry is returned; -1 when none matches.
    for (int i = GetEntryCount() - 1; i >= 0; --i) {
        if (GetEntry(i)->m_address.CompareNoCase(canonical.Get()) == 0)
            return i;
    }
    return -1;
}

int CCrawlSession::CountCollected(int end, bool doneOnly) const
{
    const int count = GetEntryCount();
    // A negative end, or one past the list, means the whole list.
    const int last = (end < 0 || end > count) ? count : end;
    int collected = 0;
    for (int i = 0; i < last; ++i) {
        const CCrawlEntry* entry = GetEntry(i);
        if (entry->IsCollectable() && (!doneOnly || entry->m_doneTick != 0))
            ++collected;
    }
    return collected;
}

int CCrawlSession::CountFailed(int end) const
{
    const int count = GetEntryCount();
    const int last = (end < 0 || end > count) ? count : end;
    int failed = 0;
    for (int i = 0; i < last; ++i)
        if (GetEntry(i)->m_status == kCrawlStatusLoadFailed)
            ++failed;
    return failed;
}

bool CCrawlSession::IsPageCapReached(const CCrawlSettings& settings) const
{
    // A pageCap of 0 means no cap.
    return settings.pageCap > 0 && CountCollected() >= settings.pageCap;
}

int CCrawlSession::CountFoundWithKey(const uint8_t key[kMd5DigestBytes]) const
{
    EnsureLookups();
    // The key's raw bytes, viewed as a string, are the map key.
    auto it = m_lookups.foundKeys.find(std::string_view(reinterpret_cast<const char*>(key), kMd5DigestBytes));
    return it == m_lookups.foundKeys.end() ? 0 : it->second;
}

bool CCrawlSession::AddEntry(CCrawlEntry* entry)
{
    if (entry == nullptr)
        return false;
    // The cache is made current before appending, so the Remember below extends a current cache
    // and its count stays equal to the list's.
    EnsureLookups();
    // The list grows by half again when full: a page with very many links would otherwise copy
    // the whole list every few entries.
    if (m_children.GetCount() >= m_children.GetCapacity())
        m_children.SetGrowStep(std::max(m_children.GetGrowStep(), m_children.GetCount() / 2));
    if (!AppendChild(entry))
        return false;
    Remember(entry);
    m_flags &= ~kRowOffsetsValid;
    if (m_view != nullptr)
        m_view->OnCrawlEntryAdded(entry);
    return true;
}

void CCrawlSession::RemoveEntries(int index, int count)
{
    const int total = GetEntryCount();
    if (index < 0 || index >= total || count <= 0)
        return;
    count = std::min(count, total - index);
    // The view is told before anything is deleted, while the entries it may read are still alive.
    if (m_view != nullptr)
        m_view->OnCrawlEntriesRemoving(index, count);
    // Removal runs from last to first, so each removal leaves the indices of the rest unchanged.
    for (int i = index + count - 1; i >= index; --i) {
        CCrawlEntry* entry = GetEntry(i);
        if (entry->IsDisplayed() && m_shownChildCount > 0)
            --m_shownChildCount;
        m_children.RemoveAt(i);
        entry->m_parent = nullptr;
        delete entry;
    }
    // The key counts and the found map still hold the removed entries, so the whole cache is
    // marked for rebuild.
    m_lookups.valid = false;
    m_flags &= ~kRowOffsetsValid;
    if (m_view != nullptr)
        m_view->OnCrawlListChanged();
}

void CCrawlSession::RemoveEntry(CCrawlEntry* entry)
{
    const int index = IndexOfChild(entry);
    if (index >= 0)
        RemoveEntries(index, 1);
}

CCrawlEntry* CCrawlSession::AddFoundUrl(CCrawlEntry* finder, const char16_t* address, const CCrawlSettings& settings)
{
    if (address == nullptr)
        return nullptr;
    // A found link is cleaned and checked, including the file-type check. It is added only when
    // some rule covers it without matching exactly, which rules out rules themselves and found
    // entries, and only when that rule collects.
    CWideText normal = CleanLinkAddress(address);
    if (TakeCrawlAddress(normal, true) != kAddressAccepted)
        return nullptr;
    const CRuleHit rule = MatchRule(normal);
    if (rule.entry == nullptr || rule.exact)
        return nullptr;
    if (rule.kind == kCrawlExcludeTree || rule.kind == kCrawlExcludePage)
        return nullptr;

    auto* entry = new CCrawlEntry(m_project, normal.Get());
    entry->m_depth = finder != nullptr ? finder->m_depth + 1 : 0;
    // The new entry sits one level below its finder. It is dropped when its key already has
    // sameBoardLimit found entries or its depth passes depthLimit; 0 disables either limit. With
    // sameBoardLimit 3, a fourth address with one key is refused.
    if ((settings.sameBoardLimit > 0 && CountFoundWithKey(entry->m_key) >= settings.sameBoardLimit) ||
        (settings.depthLimit > 0 && entry->m_depth > settings.depthLimit) || !AddEntry(entry)) {
        delete entry;
        return nullptr;
    }
    m_changed = 1;
    if (m_view != nullptr)
        m_view->OnCrawlProgress();
    return entry;
}

CCrawlStartResult CCrawlSession::AddStartUrl(bool exclude, const char16_t* text)
{
    CCrawlStartResult result;
    // A null text counts as empty; an empty text returns a result that is not accepted and carries
    // no message.
    CWideText address(text != nullptr ? text : u"");
    address.TrimLeft();
    address.TrimRight();
    if (address.IsEmpty())
        return result;
    // Typed addresses skip the file-type check. A refused scheme gets its own message; any other
    // refusal gets the general one.
    const int check = TakeCrawlAddress(address, false);
    if (check != kAddressAccepted) {
        result.messageId = check == kAddressBadScheme ? kCrawlStrBadScheme : kCrawlStrBadAddress;
        return result;
    }
    result.accepted = true;
    // A typed address becomes a collect-tree rule, or with exclude an exclude-page rule.
    const int kind = exclude ? kCrawlExcludePage : kCrawlCollectTree;
    const int index = FindByUrl(address.Get());
    if (index < 0) {
        auto* entry = new CCrawlEntry(m_project, address.Get());
        entry->m_kind = kind;
        if (!AddEntry(entry)) {
            delete entry;
            return result;
        }
        m_changed = 1;
        result.entry = entry;
        return result;
    }
    CCrawlEntry* entry = GetEntry(index);
    result.entry = entry;
    // An existing entry of another kind takes the new kind. Its place in the lookups depends on
    // its kind, so the cache is marked for rebuild.
    if (entry->m_kind != kind) {
        entry->m_kind = kind;
        m_lookups.valid = false;
        if (m_view != nullptr)
            m_view->OnCrawlEntryChanged(entry, false);
    } else if (entry->m_status != kCrawlStatusNone) {
        entry->m_status = kCrawlStatusNone;
        m_changed = 1;
        if (m_view != nullptr)
            m_view->OnCrawlEntryChanged(entry, true);
    } else {
        result.messageId = kind == kCrawlExcludePage ? kCrawlStrAlreadyExcluded : kCrawlStrAlreadyCollected;
    }
    return result;
}

void CCrawlSession::SortEntries(int column, bool ascending)
{
    // A negative column leaves the order as it is.
    if (column < 0)
        return;
    m_flags &= ~kRowOffsetsValid;
    // Sorting reorders the children, so the row offsets and the cached lookups (the rule order
    // among them) are dropped.
    m_lookups.valid = false;
    void** rows = m_children.GetData();
    const int count = m_children.GetCount();
    if (column == kCrawlColumnAddress) {
        // By the form the list shows, each made once.
        std::vector<std::pair<CWideText, void*>> shown;
        shown.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            shown.emplace_back(ReaderCrawlAddress(static_cast<const CCrawlEntry*>(rows[i])->m_address.Get()), rows[i]);
        // Stable sort, so entries with equal keys keep their previous order.
        std::stable_sort(shown.begin(), shown.end(), [ascending](const auto& a, const auto& b) {
            return (ascending ? CompareNoCaseAscii(a.first, b.first) : CompareNoCaseAscii(b.first, a.first)) < 0;
        });
        for (int i = 0; i < count; ++i)
            rows[i] = shown[size_t(i)].second;
    } else {
        std::stable_sort(rows, rows + count, [column, ascending](const void* a, const void* b) {
            return static_cast<const CCrawlEntry*>(a)->Compare(*static_cast<const CCrawlEntry*>(b), column, ascending) < 0;
        });
    }
    if (m_view != nullptr)
        m_view->OnCrawlListChanged();
}

// ---- Canonical addresses --------------------------------------------------------------------

bool ToCanonicalCrawlAddress(const char16_t* address, CWideText& out)
{
    // Schemes other than http, https and ftp are only cleaned, and this counts as success.
    CWideText text = CleanLinkAddress(address);
    CUrlParts parts;
    const int scheme = parts.Parse(text.Get(), text.GetLength(), kSchemeHttp, kUrlAddressMode);
    if (scheme != kSchemeHttp && scheme != kSchemeHttps && scheme != kSchemeFtp) {
        out = std::move(text);
        return true;
    }

    CWideText schemeText;
    parts.GetScheme(schemeText);
    std::string canonical = ToUtf8(schemeText.Get(), schemeText.GetLength()) + "://";
    // User info is carried over as written, converted to UTF-8.
    if (!parts.m_userInfo.IsEmpty())
        canonical += ToUtf8(parts.m_userInfo.start, parts.m_userInfo.length) + "@";

    CWideText host;
    int port = 0;
    parts.GetHost(host, &port);
    QString hostText;
    // A refused host leaves the cleaned text in out and returns false; CanonicalCrawlAddress still
    // uses that text.
    if (!CanonicalHost(host, hostText)) {
        out = std::move(text);
        return false;
    }
    canonical += hostText.toStdString();
    // The port is written only when it is given, nonzero and not the scheme's default.
    if (!parts.m_port.IsEmpty() && port != g_UrlSchemes[scheme].defaultPort && port != 0)
        canonical += ":" + std::to_string(port);

    // Behind the authority: path and query; the fragment is no part of the page's address.
    std::string rest = ToUtf8(parts.m_rest.start, parts.m_rest.IsEmpty() ? 0 : parts.m_rest.length);
    const size_t hash = rest.find('#');
    if (hash != std::string::npos)
        rest.erase(hash);
    const size_t question = rest.find('?');
    std::string path = rest.substr(0, question);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path[0] != '/')
        path.insert(path.begin(), '/');
    // Escapes are normalised before dot segments are removed, so "%2E%2E" segments are treated as
    // ".." too.
    path = NormaliseEscapes(path, false);
    canonical += path.find("/.") == std::string::npos ? path : RemoveDotSegments(path);
    if (question != std::string::npos)
        canonical += "?" + NormaliseEscapes(rest.substr(question + 1), true);

    // All of it ASCII but for a host that has no ASCII form.
    if (std::all_of(canonical.begin(), canonical.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out = CWideText(std::u16string(canonical.begin(), canonical.end()).c_str());
    } else {
        const QString result = QString::fromStdString(canonical);
        out = CWideText(reinterpret_cast<const char16_t*>(result.utf16()));
    }
    return true;
}

CWideText CanonicalCrawlAddress(const char16_t* address)
{
    CWideText out;
    // The success flag is dropped, so a refused host yields the cleaned address.
    ToCanonicalCrawlAddress(address, out);
    return out;
}

bool IsCrawlAddressMoved(const char16_t* entryAddress, const char16_t* reportedAddress)
{
    // Canonical forms are compared case-sensitively. A reported address that differs only in host
    // case or escape form is therefore not a move.
    return CanonicalCrawlAddress(entryAddress).Compare(CanonicalCrawlAddress(reportedAddress).Get()) != 0;
}

// ---- The reader's form ----------------------------------------------------------------------

namespace {

bool IsHangul(char32_t c)
{
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// A host label in its ASCII form ("xn--..."), shown in Hangul when that is what it stands for;
// any other label stays as it is (letters of other scripts can pass for Latin ones).
QString ReaderHostLabel(const QString& label)
{
    // Only ACE labels are candidates; a label whose decode is empty or unchanged stays as it is.
    if (!label.startsWith(QLatin1String("xn--")))
        return label;
    const QString decoded = QUrl::fromAce(label.toLatin1(), QUrl::IgnoreIDNWhitelist);
    if (decoded.isEmpty() || decoded == label)
        return label;
    bool hangul = false;
    // The decoded label must hold at least one Hangul character, and otherwise only ASCII letters,
    // digits and hyphens. Anything else keeps the ACE form.
    for (char32_t c : decoded.toUcs4()) {
        if (IsHangul(c))
            hangul = true;
        else if (!(c < 0x80 && (QChar::isLetterOrNumber(c) || c == u'-')))
            return label;
    }
    return hangul ? decoded : label;
}

// A character a reader sees as itself: no blank, control, format (direction marks among them),
// private or unassigned code point.
bool IsShownAsItself(char32_t c)
{
    // Beyond these categories, U+FFFD, the result of a bad decode, is also rejected.
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return c != 0xFFFD;
    }
}

// Path and query with the UTF-8 escapes of characters outside ASCII decoded where the
// character is shown as itself; every other escape stays.
QString ReaderRest(const QString& rest)
{
    QString out;
    out.reserve(rest.size());
    // The byte of the escape at i, or -1.
    auto byteAt = [&rest](int i) -> int {
        // Needs three characters from i, with the second and third being ASCII hex digits.
        if (i + 2 >= rest.size() || rest[i] != u'%' || rest[i + 1].unicode() >= 0x80 || rest[i + 2].unicode() >= 0x80)
            return -1;
        const int hi = HexDigit(char(rest[i + 1].unicode()));
        const int lo = HexDigit(char(rest[i + 2].unicode()));
        return hi < 0 || lo < 0 ? -1 : hi << 4 | lo;
    };
    for (int i = 0; i < rest.size();) {
        const int lead = byteAt(i);
        // The lead byte sets the sequence length: 0xC2 to 0xDF gives two, 0xE0 to 0xEF three, 0xF0
        // to 0xF4 four. Any other byte, or no escape at all, gives 0 and is copied.
        const int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        QByteArray bytes;
        for (int k = 0; k < length; ++k) {
            const int b = byteAt(i + 3 * k);
            // Each later byte must be an escape of the form 10xxxxxx. A short or broken run leaves
            // bytes shorter than length, and nothing is decoded.
            if (b < 0 || (k > 0 && (b & 0xC0) != 0x80))
                break;
            bytes += char(b);
        }
        if (length > 0 && bytes.size() == length) {
            const QList<uint> chars = QString::fromUtf8(bytes).toUcs4();
            // Example: "%ED%95%9C" decodes to U+D55C, which is shown as itself and replaces all
            // nine characters. A sequence decoding to a control or format character, or to U+FFFD,
            // keeps its escapes.
            if (chars.size() == 1 && IsShownAsItself(chars[0])) {
                out += QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 1);
                i += 3 * length;
                continue;
            }
        }
        // Otherwise one character is copied and the scan moves on, so the rest of a rejected
        // escape is copied as it stands.
        out += rest[i];
        ++i;
    }
    return out;
}

}  // namespace

CWideText ReaderCrawlAddress(const char16_t* address)
{
    const CWideText canonical = CanonicalCrawlAddress(address);
    const QString text = QString::fromUtf16(canonical.Get(), canonical.GetLength());
    // Most addresses have nothing to decode.
    if (!text.contains(u'%') && !text.contains(QLatin1String("xn--")))
        return canonical;
    // An address without "://" is shown in its canonical form.
    const int authority = text.indexOf(QLatin1String("://"));
    if (authority < 0)
        return canonical;
    const int start = authority + 3;
    // The authority ends at the first '/' after "://", or at the end of the text.
    int end = text.indexOf(u'/', start);
    if (end < 0)
        end = text.size();
    QString host = text.mid(start, end - start);
    QString port;
    const int colon = host.lastIndexOf(u':');
    // A last ':' marks a port only when the host does not end in ']', so an IPv6 literal such as
    // "[::1]" keeps its colons.
    if (colon >= 0 && !host.endsWith(u']')) {
        port = host.mid(colon);
        host.truncate(colon);
    }
    QString reader = text.left(start);
    // A bracketed host is copied unchanged; any other host is split on '.' and each label goes
    // through ReaderHostLabel.
    if (host.startsWith(u'[')) {
        reader += host;
    } else {
        const QStringList labels = host.split(u'.');
        for (int i = 0; i < labels.size(); ++i) {
            if (i > 0)
                reader += u'.';
            reader += ReaderHostLabel(labels[i]);
        }
    }
    reader += port;
    // Path and query follow, with their decodable escapes shown as characters.
    reader += ReaderRest(text.mid(end));
    return CWideText(reinterpret_cast<const char16_t*>(reader.utf16()));
}
