// Code pages and text encodings: conversions between 8-bit text and UTF-16, the system's own
// UTF-8 codec, the code-page guess for unlabelled bytes, byte-order marks, Base64, HTML escaping,
// and the trace and timing helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text.h"

// ---- Code pages ---------------------------------------------------------------------------

constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageKorean = 949;
constexpr int kCodePageUtf16Le = 1200;
constexpr int kCodePageUtf16Be = 1201;

// The ANSI code page of this system: the value given to SetActiveCodePage, else the number in
// the environment variable KST_ACP, else 949.
int GetActiveCodePage();
// Overrides the active code page; 0 returns to the default.
void SetActiveCodePage(int codePage);
// The active code page, or 949 when that is 0 or UTF-8: the code page of 8-bit bytes that are
// not valid UTF-8.
int GetFallbackCodePage();

// True when conversions to and from the code page are available.
bool IsCodePageSupported(int codePage);

// Converts count bytes (count < 0: up to a NUL byte, which is not converted) of the code page to
// UTF-16. Without a destination, returns the number of units needed. A byte sequence that cannot
// be decoded becomes U+FFFD and decoding goes on; in a double-byte code page a lead byte and a
// trail byte without a character (a user-defined row) are one U+FFFD together. Returns 0 for an unknown code page, for no
// input, or when destChars is too small (then the destination content is undefined).
int MultiByteToWide(int codePage, const char* bytes, int count, char16_t* dest, int destChars);
// Converts count units (count < 0: up to a 0 unit) to the code page; a character the code page
// cannot hold becomes '?'. Without a destination, returns the number of bytes needed; otherwise
// as MultiByteToWide.
int WideToMultiByte(int codePage, const char16_t* wide, int count, char* dest, int destBytes);

// ---- The system's UTF-8 codec ---------------------------------------------------------------

// Result of measuring bytes that are not (mostly) UTF-8.
constexpr int kUtf8Malformed = INT32_MIN;

// Bytes of one UTF-16 unit, each unit by itself (surrogates become 3-byte forms); writes them
// when dest is given; returns the count (0 for the unit 0).
int Utf8Encode(char* dest, char16_t unit);

// Decodes (dest given) or measures (dest null) count bytes (count < 0: up to a NUL byte).
// Measuring returns the unit count, kUtf8Malformed for bytes that are not UTF-8, or the
// bitwise complement of the length when no byte is 0x80 or above. Decoding writes a terminator
// and returns the units written; dest must hold the measured length + 1.
int Utf8ToWide(char16_t* dest, const char* bytes, int count, bool lenient);

// ---- BSTR stand-in --------------------------------------------------------------------------

// A length-prefixed, NUL-terminated UTF-16 buffer: the 32-bit byte length sits just before the
// first character.
using BSTR = char16_t*;
// Allocates a BSTR of len characters, copied from src when given (else zero-filled); null when
// memory runs out.
BSTR BstrAlloc(const char16_t* src, int len);
void BstrFree(BSTR bstr);
// Characters of the BSTR (0 for null).
int BstrLen(const char16_t* bstr);

// Converts bytes (count < 0: up to NUL) of the code page (0 = UTF-8 when the bytes decode
// strictly, else the fallback code page) into a new BSTR; null when it cannot be allocated.
BSTR BytesToBstr(const char* bytes, int count, int codePage);

// ---- Byte-order marks, Base64, HTML ---------------------------------------------------------

// 3 for EF BB BF (UTF-8), 1 for FE FF (UTF-16 big-endian), 2 for FF FE (UTF-16 little-endian),
// 0 otherwise.
int DetectBom(const void* bytes, int count);

// A new NUL-terminated Base64 text (standard alphabet, '=' padding) of the bytes, released with
// MemFree; outLength gets its length. count <= 0 gives null and length 0.
char* Base64Encode(const void* bytes, int count, int* outLength);

// Escapes control characters (other than tab, LF and CR), '"', '&', '\'', '<' and '>' for HTML.
// When nothing needs escaping, returns text and leaves out alone; otherwise out receives the
// escaped text and its buffer is returned. Null when the escaped text cannot be made (too long,
// no memory): the input is never handed back unescaped.
const char16_t* HtmlEscape(CWideText& out, const char16_t* text);

// ---- Trace lines and timing scopes ----------------------------------------------------------

using TraceSinkFn = void (*)(const char16_t* line);
// Receives every trace line. The default writes the line to standard error when the environment
// variable KST_TRACE is set and drops it otherwise.
extern TraceSinkFn g_TraceSink;
void DefaultTraceSink(const char16_t* line);

// Formats like CWideText::Format and hands the line to g_TraceSink (an empty line when the
// format fails); returns the formatting result.
int TraceFormat(const char16_t* format, ...);

// Times a scope and reports "Time(name): ms" once when it took at least 1 ms.
class CScopeTimer final {
public:
    static constexpr uint32_t kToTrace = 0x1;
    static constexpr uint32_t kToStdout = 0x2;
    static constexpr uint32_t kDisabled = 0x80000000u;

    explicit CScopeTimer(const char16_t* name, uint32_t flags = 0);
    ~CScopeTimer();
    CScopeTimer(const CScopeTimer&) = delete;
    CScopeTimer& operator=(const CScopeTimer&) = delete;

    void Start();
    void Stop();
    uint32_t GetElapsed() const { return m_elapsed; }

private:
    uint32_t m_start = 0;
    uint32_t m_elapsed = 0;
    int m_depth = 0;
    int m_active = 0;
    CWideText m_name;
    uint32_t m_flags;
};
