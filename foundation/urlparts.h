// Web addresses split into spans of the caller's text, percent encoding and decoding driven
// by a table of character classes, form encoding, and query normalisation.
#pragma once

#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/text.h"

// A piece of a text: its first character and its length. Valid only while that text is alive
// and unchanged.
struct CTextSpan {
    const char16_t* start = nullptr;
    int length = 0;

    CTextSpan() = default;
    CTextSpan(const char16_t* first, int count) : start(first), length(count) {}

    void Clear()
    {
        start = nullptr;
        length = 0;
    }
    void Set(const char16_t* first, const char16_t* last)
    {
        start = first;
        length = static_cast<int>(last - first);
    }
    // Points the span at a whole text.
    void SetText(const CWideText& text)
    {
        start = text.Get();
        length = text.GetLength();
    }
    bool IsEmpty() const { return length <= 0; }
    // Recorded by the parser, possibly with no characters.
    bool IsSet() const { return start != nullptr; }
    const char16_t* End() const { return start + length; }
    // Copies the span into out (an empty span empties out).
    void GetText(CWideText& out) const;
};

// Parser flag: the text is an address typed or stored as one, so a bare host is accepted and
// an empty host is reported.
constexpr int kUrlAddressMode = 0x8000;

// Scheme ids (rows of the scheme table).
constexpr int kSchemeNone = 0;
constexpr int kSchemeUrl = 1;
constexpr int kSchemeHttp = 2;
constexpr int kSchemeHttps = 3;
constexpr int kSchemeFtp = 4;
constexpr int kSchemeFile = 5;
constexpr int kSchemeMms = 6;
constexpr int kSchemeGopher = 7;
constexpr int kSchemeNews = 8;
constexpr int kSchemeMailto = 9;
constexpr int kSchemeClsid = 10;
constexpr int kSchemeData = 11;
constexpr int kSchemeAbout = 12;
constexpr int kSchemeVbscript = 13;
constexpr int kSchemeJavascript = 14;
constexpr int kSchemeTel = 15;
constexpr int kSchemeSms = 16;
constexpr int kUrlSchemeCount = 17;

// Parse result of a malformed authority.
constexpr int kUrlMalformed = -999;

struct CUrlSchemeInfo {
    const char16_t* name;
    int defaultPort;
    bool prefix;       // the name also matches a longer word
    bool noAuthority;  // the text after ':' is not split into authority and path
};

// The scheme table; row = scheme id.
extern const CUrlSchemeInfo g_UrlSchemes[kUrlSchemeCount];

class CUrlParts {
public:
    CUrlParts() = default;
    virtual ~CUrlParts() = default;

    // All flags 0 and all spans empty.
    void Clear();

    // Splits text (length < 0: up to the terminator). Returns the scheme id, 0 for a
    // well-formed but unknown scheme, -1 when no scheme is known and no default applies, -2
    // for an empty text, -2 or -3 for a scheme name that is not one followed by "//", and
    // kUrlMalformed (everything cleared) for a malformed authority. defaultScheme (1 to 16)
    // names the scheme of a text without one. A host in brackets is an IPv6 address; the host
    // span holds the brackets, and a bracketed host that is no valid address sets m_badHost.
    int Parse(const char16_t* text, int length = -1, int defaultScheme = -1, int flags = 0);

    // -2 for an empty span, -3 for one that is no scheme name, the row id of a known scheme,
    // 0 otherwise. The character behind the span must be readable (the ':' in a parse).
    static int LookupScheme(const CTextSpan& scheme);

    // Whether an authority found without "//" may be a host.
    virtual bool IsHostPlausible(const CTextSpan& authority, const CTextSpan& scheme, int flags) const;

    // Splits the text behind "mailto:" into user, host and query; 9, or kUrlMalformed (all
    // cleared) without a user or a host.
    int ParseMailto(const char16_t* text, int length = -1);

    // Rebuilds an address from the spans; slash: "/" stands for an empty path.
    void Compose(CWideText& out, bool slash) const;

    // With port: the host and the port number (0 when none); without: the authority. ASCII
    // letters are lower-cased. An IPv6 host keeps its brackets ("[::1]").
    void GetHost(CWideText& out, int* port = nullptr) const;
    // The scheme, ASCII letters lower-cased.
    void GetScheme(CWideText& out) const;

    uint8_t m_embedded = 0;  // the path holds a further address (":/" after its first segment)
    uint8_t m_badHost = 0;
    uint8_t m_badPort = 0;

    CTextSpan m_scheme;
    CTextSpan m_userInfo;   // everything before '@'
    CTextSpan m_user;
    CTextSpan m_password;
    CTextSpan m_authority;  // host and port
    CTextSpan m_host;
    CTextSpan m_port;
    CTextSpan m_rest;       // behind the authority, or behind the scheme's ':' without one
    CTextSpan m_path;
    CTextSpan m_afterPath;  // from the end of the path on
    CTextSpan m_query;      // with its '?'
    CTextSpan m_fragment;   // with its '#'

private:
    void SplitPath();
    void CheckHost(int flags);
    void CheckPort();
};

// Character-class masks.
constexpr int kUrlClassHost = 2;   // decoded in a host
constexpr int kUrlClassForm = 4;   // encoded by form encoding
constexpr int kUrlClassQuery = 8;  // decoded in query names and values
constexpr int kUrlClassQuote = 16; // quotes, encoded in report texts

// The 256 class bytes (built on first use).
const uint8_t* GetUrlCharClasses();
// The class bits of a character; 0 from 256 on.
inline int GetUrlCharClass(char16_t c)
{
    return c < 256 ? GetUrlCharClasses()[c] : 0;
}

// Replaces each "%" and two hex digits whose value (1 to 255) belongs to mask by that
// character; other escapes stay. Returns the number replaced.
int PercentDecode(CWideText& text, int mask);
// Writes each character below 256 that belongs to mask as "%" and two lower-case hex digits.
// Returns the number encoded.
int PercentEncode(CWideText& text, int mask);
// Encodes a text for a form field: the UTF-8 bytes of every character other than A-Z, a-z,
// 0-9, '-', '.', '_' and '~' as "%" and two lower-case hex digits, a space as '+'.
void FormEncode(CWideText& text);
// Cuts a query at '&' into decoded name/value pairs (value with its '='), the first of equal
// names winning, and rebuilds the text from them. Returns 1 when the text was empty or began
// with '?', else 0.
int NormalizeQuery(CWideText& query, CTextPairArray& pairs);
