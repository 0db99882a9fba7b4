/*
 * Exercises CUrlParts, the URL splitter, and the character-class and percent-coding helpers that
 * sit beside it. Parse cuts a UTF-16 address into spans: scheme, user info, host, port, path,
 * query and fragment, plus the raw rest and the text after the path. It returns the scheme's table
 * row or a negative code. It also sets flags for an embedded address, an implausible host and an
 * unusable port. Each Parse clears earlier results, host plausibility is asked through a virtual
 * method, and Compose, GetHost and GetScheme rebuild text from the stored spans. The later tests
 * pin the class table and the encode, decode and query-normalising functions built on it.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/urlparts.h"

namespace {

// Spans point into the parsed text rather than owning a copy, so they are read out by start and
// length. An empty span becomes an empty string.
std::u16string Text(const CTextSpan& span)
{
    return span.IsEmpty() ? std::u16string() : std::u16string(span.start, size_t(span.length));
}

std::u16string Text(const CWideText& text) { return std::u16string(text.Get()); }

// One Parse row holds the text, the default scheme, the flags, the expected return value, each
// span's text and the three flags; an empty string stands for an empty span.
struct ParseCase {
    const char16_t* text;
    int defaultScheme;
    int flags;
    int result;
    const char16_t* scheme;
    const char16_t* user;
    const char16_t* password;
    const char16_t* host;
    const char16_t* port;
    const char16_t* path;
    const char16_t* query;
    const char16_t* fragment;
    int embedded;
    int badHost;
    int badPort;
};

// Address mode lets a bare word such as 'site.example' or 'localhost:8080' be read as a host, as
// the rows using M show.
const int M = kUrlAddressMode;

// Ports of 0, above 65535, too long for any integer or followed by letters keep their span but set
// badPort, and spaces around a port are trimmed. A malformed authority returns kUrlMalformed with
// every span left empty.
const ParseCase kParseCases[] = {
    // text, default, flags, result, scheme, user, password, host, port, path, query, fragment, emb, badHost, badPort
    {u"ftp://user:pw@host:8080/p/a?q=1#f", -1, 0, 4, u"ftp", u"user", u"pw", u"host", u"8080", u"/p/a", u"?q=1", u"#f", 0, 0, 0},
    {u"site.example/x", 2, M, 2, u"http", u"", u"", u"site.example", u"", u"/x", u"", u"", 0, 0, 0},
    {u"//host/p", 2, 0, 2, u"http", u"", u"", u"host", u"", u"/p", u"", u"", 0, 0, 0},
    {u"localhost:8080/x", 2, M, 2, u"http", u"", u"", u"localhost", u"8080", u"/x", u"", u"", 0, 0, 0},
    {u"HTTP://h/", -1, 0, 2, u"HTTP", u"", u"", u"h", u"", u"/", u"", u"", 0, 0, 0},
    {u"http://u@h/", -1, 0, 2, u"http", u"u", u"", u"h", u"", u"/", u"", u"", 0, 0, 0},
    // A '#' always begins the fragment, with or without a '?' before it.
    {u"ftp://h/a#f", -1, 0, 4, u"ftp", u"", u"", u"h", u"", u"/a", u"", u"#f", 0, 0, 0},
    {u"http://h/p#x?y", -1, 0, 2, u"http", u"", u"", u"h", u"", u"/p", u"", u"#x?y", 0, 0, 0},
    {u"http://example.com#top", -1, M, 2, u"http", u"", u"", u"example.com", u"", u"", u"", u"#top", 0, 0, 0},
    {u"http://h/p?a?b#c", -1, 0, 2, u"http", u"", u"", u"h", u"", u"/p", u"?a?b", u"#c", 0, 0, 0},
    {u"http://h?x", -1, M, 2, u"http", u"", u"", u"h", u"", u"", u"?x", u"", 0, 0, 0},
    {u"http://h/p?", -1, 0, 2, u"http", u"", u"", u"h", u"", u"/p", u"?", u"", 0, 0, 0},
    {u"http://h/p#", -1, 0, 2, u"http", u"", u"", u"h", u"", u"/p", u"", u"#", 0, 0, 0},
    // Embedded addresses: a '?' no longer splits; a '#' ends the query before it.
    {u"ftp://h/go/ftp://x/y?z", -1, 0, 4, u"ftp", u"", u"", u"h", u"", u"/go/", u"", u"", 1, 0, 0},
    {u"http://h/go/http://x/y#f", -1, 0, 2, u"http", u"", u"", u"h", u"", u"/go/", u"http://x/y", u"#f", 1, 0, 0},
    {u"ftp://h/a:/", -1, 0, 4, u"ftp", u"", u"", u"h", u"", u"/a:/", u"", u"", 0, 0, 0},
    // Malformed authorities.
    {u"ftp://a@b@c", -1, 0, kUrlMalformed, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    {u"ftp://h:1:2/", -1, 0, kUrlMalformed, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    // Ports.
    {u"ftp://h:0/", -1, 0, 4, u"ftp", u"", u"", u"h", u"0", u"/", u"", u"", 0, 0, 1},
    {u"ftp://h:65536/", -1, 0, 4, u"ftp", u"", u"", u"h", u"65536", u"/", u"", u"", 0, 0, 1},
    {u"ftp://h:99999999999999999999080/", -1, 0, 4, u"ftp", u"", u"", u"h", u"99999999999999999999080", u"/", u"", u"", 0, 0, 1},
    {u"ftp://h:80x/", -1, 0, 4, u"ftp", u"", u"", u"h", u"80x", u"/", u"", u"", 0, 0, 1},
    {u"ftp://h: 80 /", -1, 0, 4, u"ftp", u"", u"", u"h", u"80", u"/", u"", u"", 0, 0, 0},
    {u"ftp://h:65535/", -1, 0, 4, u"ftp", u"", u"", u"h", u"65535", u"/", u"", u"", 0, 0, 0},
    // Hosts.
    {u"http://-a.b/", -1, 0, 2, u"http", u"", u"", u"-a.b", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://a.-b/", -1, 0, 2, u"http", u"", u"", u"a.-b", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://a-b.c_d/", -1, 0, 2, u"http", u"", u"", u"a-b.c_d", u"", u"/", u"", u"", 0, 0, 0},
    {u"http://a%20b/", -1, 0, 2, u"http", u"", u"", u"a%20b", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://a%2bb/", -1, 0, 2, u"http", u"", u"", u"a%2bb", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://\uD55C\uAD6D.kr/", -1, 0, 2, u"http", u"", u"", u"\uD55C\uAD6D.kr", u"", u"/", u"", u"", 0, 0, 0},
    {u"http://a\u00FFb/", -1, 0, 2, u"http", u"", u"", u"a\u00FFb", u"", u"/", u"", u"", 0, 1, 0},
    {u"http:", -1, M, 2, u"http", u"", u"", u"", u"", u"", u"", u"", 0, 1, 0},
    // IPv6 hosts keep their brackets; their colons separate nothing.
    {u"http://[::1]:8080/", -1, 0, 2, u"http", u"", u"", u"[::1]", u"8080", u"/", u"", u"", 0, 0, 0},
    {u"http://[2001:DB8::1]/p?q#f", -1, 0, 2, u"http", u"", u"", u"[2001:DB8::1]", u"", u"/p", u"?q", u"#f", 0, 0, 0},
    {u"[::1]:8080/x", 2, M, 2, u"http", u"", u"", u"[::1]", u"8080", u"/x", u"", u"", 0, 0, 0},
    {u"//[::1]/x", 2, 0, 2, u"http", u"", u"", u"[::1]", u"", u"/x", u"", u"", 0, 0, 0},
    {u"http://u:p@[::ffff:1.2.3.4]/", -1, 0, 2, u"http", u"u", u"p", u"[::ffff:1.2.3.4]", u"", u"/", u"", u"", 0, 0, 0},
    {u"http://[::1]", -1, M, 2, u"http", u"", u"", u"[::1]", u"", u"", u"", u"", 0, 0, 0},
    {u"http://[::g]/", -1, 0, 2, u"http", u"", u"", u"[::g]", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://[1:2:3:4:5:6:7:8:9]/", -1, 0, 2, u"http", u"", u"", u"[1:2:3:4:5:6:7:8:9]", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://[::1]x/", -1, 0, 2, u"http", u"", u"", u"[::1]x", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://[]/", -1, 0, 2, u"http", u"", u"", u"[]", u"", u"/", u"", u"", 0, 1, 0},
    {u"http://[::1/", -1, 0, kUrlMalformed, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    // Schemes without authority, unknown and invalid ones.
    {u"javascript:void(0)", -1, M, 14, u"javascript", u"", u"", u"", u"", u"", u"", u"", 0, 1, 0},
    {u"about:blank", -1, 0, 12, u"about", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    {u"foo://bar/baz", 2, 0, 0, u"foo", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    {u"1x://y", 2, 0, -3, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    {u"://y", -1, 0, -2, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    {u"page.html", -1, 0, -1, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    {u"", 2, M, -2, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    // Mail addresses.
    {u"mailto:a@b?subject=x", -1, 0, 9, u"mailto", u"a", u"", u"b", u"", u"", u"?subject=x", u"", 0, 0, 0},
    {u"mailto:@b", -1, 0, kUrlMalformed, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
    {u"mailto:a@", -1, 0, kUrlMalformed, u"", u"", u"", u"", u"", u"", u"", u"", 0, 0, 0},
};

}  // namespace

TEST(UrlParts, Parse_splitsSpansAndFlagsAsTabled)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - kParseCases));
        CUrlParts parts;
        // A length of -1 reads the whole string; a positive length cuts it short, as a later test
        // shows.
        int result = parts.Parse(c.text, -1, c.defaultScheme, c.flags);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Text(parts.m_scheme), c.scheme);
        EXPECT_EQ(Text(parts.m_user), c.user);
        EXPECT_EQ(Text(parts.m_password), c.password);
        EXPECT_EQ(Text(parts.m_host), c.host);
        EXPECT_EQ(Text(parts.m_port), c.port);
        EXPECT_EQ(Text(parts.m_path), c.path);
        EXPECT_EQ(Text(parts.m_query), c.query);
        EXPECT_EQ(Text(parts.m_fragment), c.fragment);
        EXPECT_EQ(parts.m_embedded, c.embedded);
        EXPECT_EQ(parts.m_badHost, c.badHost);
        EXPECT_EQ(parts.m_badPort, c.badPort);
    }
}

TEST(UrlParts, Parse_recordsRestAfterPathAndUserInfo)
{
    CUrlParts parts;
    // The authority leaves out the user info and its '@', and the rest begins at the path, so
    // these spans never overlap.
    ASSERT_EQ(parts.Parse(u"ftp://user:pw@host:8080/p/a?q=1#f"), 4);
    EXPECT_EQ(Text(parts.m_userInfo), u"user:pw");
    EXPECT_EQ(Text(parts.m_authority), u"host:8080");
    EXPECT_EQ(Text(parts.m_rest), u"/p/a?q=1#f");
    EXPECT_EQ(Text(parts.m_afterPath), u"?q=1#f");

    // With an embedded address, the path stops before it, and afterPath holds the whole inner
    // address with its query.
    ASSERT_EQ(parts.Parse(u"ftp://h/go/ftp://x/y?z"), 4);
    EXPECT_EQ(Text(parts.m_afterPath), u"ftp://x/y?z");

    ASSERT_EQ(parts.Parse(u"javascript:void(0)", -1, -1, kUrlAddressMode), 14);
    EXPECT_EQ(Text(parts.m_rest), u"void(0)");

    // An unknown scheme keeps everything behind its ':' unsplit.
    ASSERT_EQ(parts.Parse(u"foo://bar/baz"), 0);
    EXPECT_EQ(Text(parts.m_rest), u"//bar/baz");

    // Without address mode a bare word is no host: it stays in the rest.
    ASSERT_EQ(parts.Parse(u"page.html?x=1"), -1);
    EXPECT_EQ(Text(parts.m_rest), u"page.html?x=1");
    EXPECT_TRUE(parts.m_authority.IsEmpty());
}

TEST(UrlParts, Parse_honoursGivenLengthAndClearsEarlierResults)
{
    CUrlParts parts;
    ASSERT_EQ(parts.Parse(u"http://a/b?c=1#z", 12), 2);
    EXPECT_EQ(Text(parts.m_path), u"/b");
    EXPECT_EQ(Text(parts.m_query), u"?c");
    EXPECT_TRUE(parts.m_fragment.IsEmpty());

    // A parse that flagged a bad port, followed by a malformed one, shows that a failing Parse
    // still resets flags and spans rather than keeping stale ones.
    ASSERT_EQ(parts.Parse(u"ftp://h:0/"), 4);
    ASSERT_EQ(parts.m_badPort, 1);
    ASSERT_EQ(parts.Parse(u"ftp://a@b@c"), kUrlMalformed);
    EXPECT_EQ(parts.m_badPort, 0);
    EXPECT_TRUE(parts.m_host.IsEmpty());
    EXPECT_FALSE(parts.m_scheme.IsSet());
}

namespace {

// Refuses every bare authority, so the test can show that Parse consults the overriding method
// rather than a fixed rule.
class CNoBareHost final : public CUrlParts {
public:
    bool IsHostPlausible(const CTextSpan&, const CTextSpan&, int) const override { return false; }
};

}  // namespace

TEST(UrlParts, Parse_asksHostPlausibilityThroughTheVirtualTable)
{
    CNoBareHost parts;
    ASSERT_EQ(parts.Parse(u"http://h/p"), 2);
    EXPECT_TRUE(parts.m_host.IsEmpty());
    // Parse still returns the http row; a refused host only clears m_host and does not fail the
    // parse.
    EXPECT_EQ(Text(parts.m_path), u"h/p");  // the rest starts at the part the host was read from
}

TEST(UrlParts, IsHostPlausible_judgesBareAuthorities)
{
    struct Case {
        const char16_t* authority;
        const char16_t* scheme;
        int flags;
        bool plausible;
    } cases[] = {
        {u"", u"", 0, true},           {u".a", u"http", 0, false}, {u"a..b", u"http", 0, true},
        {u"a..b", u"", M, false},      {u"a:..", u"", 0, true},    {u"a.b", u"", 0, false},
        {u"a.b", u"", M, true},
    };
    // Only the authority text, the scheme text and the flags decide. An empty authority passes, a
    // leading '.' fails, 'a..b' passes under http but not without a scheme in address mode, and
    // 'a.b' with no scheme passes only in address mode.
    CUrlParts parts;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - cases));
        CTextSpan authority(c.authority, WideLength(c.authority));
        CTextSpan scheme(c.scheme, WideLength(c.scheme));
        EXPECT_EQ(parts.IsHostPlausible(authority, scheme, c.flags), c.plausible);
    }
}

TEST(UrlParts, LookupScheme_validatesAndFindsRows)
{
    struct Case {
        const char16_t* text;  // the span is the part before ':'
        int id;
    } cases[] = {
        {u":", -2},        {u"1a:", -3},   {u"a b:", -3},        {u"a_b:", -3},       {u"HTTPS:", 3},
        {u"http:", 2},     {u"foo:", 0},   {u"x-y.z+1:", 0},     {u"JavaScript:", 14}, {u"java:", 0},
        {u"sms:", 16},     {u"url:", 1},   {u"javascripts:", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - cases));
        // Each text ends in ':', so this scan stops inside the string and the span covers the name
        // before it.
        const char16_t* colon = c.text;
        while (*colon != u':')
            ++colon;
        CTextSpan span;
        span.Set(c.text, colon);
        // Lookup ignores case and returns 0 for a valid but unknown name, -2 for an empty one, and
        // -3 for a name that starts with a digit or holds characters other than letters, digits,
        // '+', '-' and '.'. A prefix or an extension of a known name, such as 'java' or
        // 'javascripts', finds no row.
        EXPECT_EQ(CUrlParts::LookupScheme(span), c.id);
    }
}

TEST(UrlParts, SchemeTable_holdsSeventeenRows)
{
    // Rows are indexed by the scheme constants; each holds the name, the default port, whether the
    // scheme has no authority, and the prefix flag.
    EXPECT_EQ(std::u16string(g_UrlSchemes[kSchemeHttps].name), u"https");
    EXPECT_EQ(g_UrlSchemes[kSchemeHttps].defaultPort, 443);
    EXPECT_EQ(g_UrlSchemes[kSchemeGopher].defaultPort, 70);
    EXPECT_FALSE(g_UrlSchemes[kSchemeFtp].noAuthority);
    EXPECT_TRUE(g_UrlSchemes[kSchemeFile].noAuthority);
    EXPECT_TRUE(g_UrlSchemes[kSchemeJavascript].prefix);
    EXPECT_EQ(std::u16string(g_UrlSchemes[kSchemeSms].name), u"sms");
}

TEST(UrlParts, ComposeGetHostGetScheme_rebuildAndLowerCase)
{
    CUrlParts parts;
    CWideText out;
    ASSERT_EQ(parts.Parse(u"FTP://User:Pw@Host.EXAMPLE:21/A?b#c"), 4);
    // Compose without its flag reproduces the input's case exactly, while GetHost and GetScheme
    // lowercase. GetHost stores the port in the out-parameter when given one, and otherwise
    // appends it as ':21'.
    parts.Compose(out, false);
    EXPECT_EQ(Text(out), u"FTP://User:Pw@Host.EXAMPLE:21/A?b#c");
    int port = -1;
    parts.GetHost(out, &port);
    EXPECT_EQ(Text(out), u"host.example");
    EXPECT_EQ(port, 21);
    parts.GetHost(out);
    EXPECT_EQ(Text(out), u"host.example:21");
    parts.GetScheme(out);
    EXPECT_EQ(Text(out), u"ftp");

    ASSERT_EQ(parts.Parse(u"http://h"), 2);
    parts.Compose(out, false);
    EXPECT_EQ(Text(out), u"http://h");
    // Compose with true adds the '/' that an empty path lacks; with false the text is rebuilt as
    // parsed.
    parts.Compose(out, true);
    EXPECT_EQ(Text(out), u"http://h/");
    parts.GetHost(out, &port);
    // No port was written, so GetHost reports 0 rather than the scheme's default port.
    EXPECT_EQ(port, 0);

    ASSERT_EQ(parts.Parse(u"http://u@h/"), 2);
    parts.Compose(out, true);
    EXPECT_EQ(Text(out), u"http://u@h/");

    // An IPv6 host is lowercased inside its brackets, and the port is still separated at the ':'
    // after ']'.
    ASSERT_EQ(parts.Parse(u"HTTP://[2001:DB8::A]:8080/p"), 2);
    parts.Compose(out, false);
    EXPECT_EQ(Text(out), u"HTTP://[2001:DB8::A]:8080/p");
    parts.GetHost(out, &port);
    EXPECT_EQ(Text(out), u"[2001:db8::a]");
    EXPECT_EQ(port, 8080);
    parts.GetHost(out);
    EXPECT_EQ(Text(out), u"[2001:db8::a]:8080");
}

TEST(UrlCharClasses, TableMatchesTheMasks)
{
    // One entry per byte value, each a bit set of the kUrlClass masks.
    const uint8_t* t = GetUrlCharClasses();
    // mask 2: printable but '+', no DEL, no 0xFF
    EXPECT_TRUE(t[uint8_t(' ')] & kUrlClassHost);
    EXPECT_TRUE(t[uint8_t('#')] & kUrlClassHost);
    EXPECT_FALSE(t[uint8_t('+')] & kUrlClassHost);
    EXPECT_FALSE(t[0x7F] & kUrlClassHost);
    EXPECT_FALSE(t[0xFF] & kUrlClassHost);
    EXPECT_TRUE(t[0xFE] & kUrlClassHost);
    EXPECT_FALSE(t[0x1F] & kUrlClassHost);
    // mask 8: mask 2 without '#' and '&'
    for (int c = 0; c < 256; ++c) {
        bool expected = (t[c] & kUrlClassHost) && c != '#' && c != '&';
        EXPECT_EQ((t[c] & kUrlClassQuery) != 0, expected) << c;
    }
    // mask 4
    EXPECT_TRUE(t[0x01] & kUrlClassForm);
    EXPECT_TRUE(t[uint8_t('"')] & kUrlClassForm);
    EXPECT_TRUE(t[uint8_t('&')] & kUrlClassForm);
    EXPECT_TRUE(t[uint8_t('+')] & kUrlClassForm);
    EXPECT_TRUE(t[uint8_t(':')] & kUrlClassForm);
    EXPECT_TRUE(t[0x7F] & kUrlClassForm);
    EXPECT_TRUE(t[0xFF] & kUrlClassForm);
    EXPECT_FALSE(t[uint8_t(' ')] & kUrlClassForm);
    EXPECT_FALSE(t[uint8_t('%')] & kUrlClassForm);
    EXPECT_FALSE(t[uint8_t('#')] & kUrlClassForm);
    // mask 16
    int quotes = 0;
    // Exactly two byte values carry the quote class: '\'' and, as the encode case below shows,
    // '"'.
    for (int c = 0; c < 256; ++c)
        quotes += (t[c] & kUrlClassQuote) ? 1 : 0;
    EXPECT_EQ(quotes, 2);
    EXPECT_TRUE(t[uint8_t('\'')] & kUrlClassQuote);
    // Characters above 0xFF lie outside the table and get no class at all.
    EXPECT_EQ(GetUrlCharClass(u'\uD55C'), 0);
}

TEST(PercentCoding, DecodeAndEncodeFollowTheMask)
{
    struct Case {
        const char16_t* text;
        bool encode;
        int mask;
        const char16_t* expected;
        int count;
    } cases[] = {
        {u"%23%26%41", false, kUrlClassQuery, u"%23%26A", 1},
        {u"%2541", false, kUrlClassQuery, u"%41", 1},  // no second pass over a decoded '%'
        {u"%4a%4A", false, kUrlClassQuery, u"JJ", 2},
        {u"%00%4%zz%", false, kUrlClassQuery, u"%00%4%zz%", 0},
        {u"a%2bb%20", false, kUrlClassHost, u"a%2bb ", 1},
        {u"%ff%fe", false, kUrlClassHost, u"%ff\u00FE", 1},
        {u"", false, kUrlClassHost, u"", 0},
        {u"a:b", true, kUrlClassForm, u"a%3ab", 1},
        {u"say \"hi\" 'x'", true, kUrlClassQuote, u"say %22hi%22 %27x%27", 4},
        {u"\u00E9\uD55C+", true, kUrlClassForm, u"%e9\uD55C%2b", 2},
        {u"plain", true, kUrlClassForm, u"plain", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - cases));
        CWideText text(c.text);
        // Decoding turns an escape back only when its byte is in the mask. '%41' becomes 'A', but
        // '%23' and '%26' stay, since '#' and '&' are outside the query class, and so do '%00', a
        // short '%4' and '%zz'. Encoding escapes characters that are in the mask, as lowercase
        // hex, and passes characters above 0xFF unchanged. Each count is the number of characters
        // changed.
        int count = c.encode ? PercentEncode(text, c.mask) : PercentDecode(text, c.mask);
        EXPECT_EQ(Text(text), c.expected);
        EXPECT_EQ(count, c.count);
    }
}

TEST(PercentCoding, FormEncode_writesUtf8BytesOfAllButUnreserved)
{
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"a b&c", u"a+b%26c"},
        {u"100%#x", u"100%25%23x"},  // '%' and '#' no longer pass raw
        {u"\uD55C\uAE00 ok", u"%ed%95%9c%ea%b8%80+ok"},
        {u"\u00E9", u"%c3%a9"},
        {u"\U0001F600", u"%f0%9f%98%80"},
        {u"http://h/p?q=1", u"http%3a%2f%2fh%2fp%3fq%3d1"},
        {u"Az09-._~", u"Az09-._~"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - cases));
        CWideText text(c.text);
        // Only ASCII letters, digits and '-', '.', '_' and '~' stay as they are, and a space
        // becomes '+'. Every other character is written as lowercase escapes of its UTF-8 bytes,
        // so a surrogate pair becomes one four-byte sequence.
        FormEncode(text);
        EXPECT_EQ(Text(text), c.expected);
    }

    // An unpaired high surrogate is encoded as the three bytes of the replacement character, and
    // the character after it is kept.
    const char16_t loneSurrogate[] = {0xD800, u'x', 0};  // has no UTF-8 form
    CWideText text(loneSurrogate);
    FormEncode(text);
    EXPECT_EQ(Text(text), u"%ef%bf%bdx");
}

TEST(NormalizeQuery, FirstNameWinsAndTextIsRebuiltDecoded)
{
    struct Case {
        const char16_t* text;
        const char16_t* rebuilt;
        int result;
        int pairs;
    } cases[] = {
        {u"?b=1&a=2&b=3", u"?b=1&a=2", 1, 2},
        {u"", u"", 1, 0},
        {u"?", u"?", 1, 0},
        {u"?&& &", u"?", 1, 0},
        {u"x=a+b%2B%26%41&&y", u"x=a b%2B%26A&y", 0, 2},
        {u" n \t= v &n=2", u"n= v", 0, 1},
        {u"?a+b=1&a%20b=2", u"?a b=1", 1, 1},  // names compare decoded
        {u"?A=1&a=2", u"?A=1&a=2", 1, 2},      // case-sensitive
        {u"?=5&k", u"?=5&k", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case #" << (&c - cases));
        CWideText text(c.text);
        CTextPairArray pairs;
        pairs.Grow(3);  // stale pairs are dropped
        // Pairs are split at '&', blank ones are dropped, and a name keeps only the first value
        // given for it. Names compare after decoding and with case. Whitespace around a name and
        // at a pair's end is removed. The text is rebuilt from the kept pairs with '+' and escapes
        // decoded, except those of excluded characters such as '%2B' and '%26'. The result is 1
        // for an empty text or one starting with '?', and 0 otherwise.
        EXPECT_EQ(NormalizeQuery(text, pairs), c.result);
        EXPECT_EQ(Text(text), c.rebuilt);
        EXPECT_EQ(pairs.GetCount(), c.pairs);
    }

    CWideText text(u"?b=1&a=2&b=3");
    CTextPairArray pairs;
    // A kept pair stores its name without the '=' and its value with it, so a name given without
    // '=', like 'k', is rebuilt without one.
    NormalizeQuery(text, pairs);
    ASSERT_EQ(pairs.GetCount(), 2);
    EXPECT_EQ(Text(pairs[0].name), u"b");
    EXPECT_EQ(Text(pairs[0].value), u"=1");
    EXPECT_EQ(Text(pairs[1].name), u"a");
    EXPECT_EQ(Text(pairs[1].value), u"=2");
}
