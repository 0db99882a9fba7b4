/*
 * Implements growable, null-terminated text buffers for UTF-16 (CWideText) and bytes (CNarrowText)
 * on malloc/realloc, plus free string helpers. Both classes share templated Do* routines that take
 * a reference to the buffer pointer. An empty text of either width points at the shared static
 * g_EmptyText, which is never freed, so each routine checks for it before reallocating or
 * releasing. Assign, Append, Replace and InsertAt notice a source inside their own buffer before
 * that buffer moves. Case-insensitive compares use fixed fold tables, not the locale. Formatting
 * runs into a scratch buffer and is copied in only on success.
 */
#include "foundation/text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

// Shared empty text for both widths; its one zero char16_t also reads as a zero first byte when
// viewed as char.
char16_t g_EmptyText[1] = {0};

void* MemAlloc(size_t bytes) { return std::malloc(bytes); }

void* MemRealloc(void* p, size_t bytes) { return std::realloc(p, bytes); }

void MemFree(void* p)
{
    if (p)
        std::free(p);
}

namespace {

// Assign, Append and InitFrom have no way to report a failed allocation; running out of heap
// there ends the process.
[[noreturn]] void OutOfMemory() { std::abort(); }

template <typename Ch>
Ch* EmptyOf()
{
    return reinterpret_cast<Ch*>(g_EmptyText);
}

template <typename Ch>
int Length(const Ch* s)
{
    if (!s)
        return 0;
    // A null string counts as length 0, which lets the routines below accept null sources.
    const Ch* p = s;
    while (*p)
        ++p;
    return int(p - s);
}

// Characters taken from src for a count n: n < 0 the whole string, else up to n but never past
// a terminator.
template <typename Ch>
int TakeCount(const Ch* src, int n)
{
    if (!src || n == 0)
        return 0;
    if (n < 0)
        return Length(src);
    int len = 0;
    // Stops at a terminator, so TakeCount(u"ab", 5) is 2.
    while (len < n && src[len])
        ++len;
    return len;
}

template <typename Ch>
Ch* Allocate(int chars)
{
    return static_cast<Ch*>(MemAlloc(size_t(chars) * sizeof(Ch)));
}

template <typename Ch>
Ch* Reallocate(Ch* p, int chars)
{
    return static_cast<Ch*>(MemRealloc(p, size_t(chars) * sizeof(Ch)));
}

template <typename Ch>
bool Within(const Ch* p, const Ch* buffer, int length)
{
    // The terminator position counts as inside, so a pointer at the end of the own text (an empty
    // suffix) is also treated as aliasing.
    return p >= buffer && p <= buffer + length;
}

template <typename Ch>
void Release(Ch*& psz)
{
    // Only real allocations are freed; afterwards the pointer is the shared empty text, which is
    // how every text represents empty.
    if (psz != EmptyOf<Ch>())
        MemFree(psz);
    psz = EmptyOf<Ch>();
}

template <typename Ch>
Ch* DoInitFrom(Ch*& psz, const Ch* src, int n)
{
    // Sets psz without releasing what it held. A zero count makes the text the shared empty text
    // instead of allocating.
    int len = TakeCount(src, n);
    if (len == 0) {
        psz = EmptyOf<Ch>();
        return psz;
    }
    Ch* buffer = Allocate<Ch>(len + 1);
    if (!buffer)
        OutOfMemory();
    std::memcpy(buffer, src, size_t(len) * sizeof(Ch));
    buffer[len] = 0;
    psz = buffer;
    return psz;
}

template <typename Ch>
Ch* DoAssign(Ch*& psz, const Ch* src, int n)
{
    // An empty text has no allocation to reuse, so it takes the allocating path.
    if (psz == EmptyOf<Ch>())
        return DoInitFrom(psz, src, n);
    int len = TakeCount(src, n);
    if (len == 0) {
        Release(psz);
        return psz;
    }
    if (Within(src, static_cast<const Ch*>(psz), Length(psz))) {
        // A part of the own text: move it to the front, then shrink.
        std::memmove(psz, src, size_t(len) * sizeof(Ch));
        psz[len] = 0;
        // A failed shrink leaves the larger old block, which already holds the moved text.
        Ch* buffer = Reallocate(psz, len + 1);
        if (buffer)
            psz = buffer;
        return psz;
    }
    // realloc may move the block, which is why a source inside the own text is handled above
    // before this call.
    Ch* buffer = Reallocate(psz, len + 1);
    if (!buffer)
        OutOfMemory();
    psz = buffer;
    std::memcpy(psz, src, size_t(len) * sizeof(Ch));
    psz[len] = 0;
    return psz;
}

template <typename Ch>
Ch* DoAppend(Ch*& psz, const Ch* src, int n)
{
    // The count is measured before anything moves; for a source inside the own text it is measured
    // in the old buffer.
    int count = TakeCount(src, n);
    if (count == 0)
        return psz;
    if (psz == EmptyOf<Ch>())
        return DoInitFrom(psz, src, count);
    int oldLength = Length(psz);
    // A source inside the own buffer moves with it.
    ptrdiff_t selfOffset = Within(src, static_cast<const Ch*>(psz), oldLength) ? src - psz : -1;
    // Rounds the size up with AppendAllocationSize: 10 + 5 + 1 = 16 characters stays 16 (step 8),
    // while 70 becomes 96 (step 32).
    Ch* buffer = Reallocate(psz, AppendAllocationSize(oldLength + count + 1));
    if (!buffer)
        OutOfMemory();
    psz = buffer;
    if (selfOffset >= 0)
        src = psz + selfOffset;
    // memmove also copes when source and destination share the block, as when a text is appended
    // to itself.
    std::memmove(psz + oldLength, src, size_t(count) * sizeof(Ch));
    psz[oldLength + count] = 0;
    return psz;
}

template <typename Ch>
Ch* DoGetBuffer(Ch*& psz, int n)
{
    // Compares the current length, not the allocation, with n. When longer, it makes room for n
    // characters plus a terminator at n and keeps the old content; the caller fills the buffer and
    // then calls ReleaseBuffer. Null on a failed allocation, with the text unchanged.
    if (Length(psz) >= n)
        return psz;
    Ch* buffer;
    if (psz == EmptyOf<Ch>()) {
        buffer = Allocate<Ch>(n + 1);
        if (!buffer)
            return nullptr;
        buffer[0] = 0;
    } else {
        buffer = Reallocate(psz, n + 1);
        if (!buffer)
            return nullptr;
    }
    buffer[n] = 0;
    psz = buffer;
    return psz;
}

template <typename Ch>
Ch* DoReleaseBuffer(Ch*& psz, int n, bool shrink)
{
    // A negative n takes the length up to the first terminator the caller left. For the shared
    // empty text an n is forced to 0, so nothing is written there.
    if (n < 0)
        n = Length(psz);
    else if (psz != EmptyOf<Ch>())
        psz[n] = 0;
    else
        n = 0;
    // Shrinking returns an emptied text to the shared empty text; a failed shrinking realloc keeps
    // the larger block.
    if (shrink) {
        if (n == 0) {
            Release(psz);
        } else {
            Ch* buffer = Reallocate(psz, n + 1);
            if (buffer)
                psz = buffer;
        }
    }
    return psz;
}

template <typename Ch>
Ch* DoSplice(Ch*& psz, int pos, int n)
{
    // Opens a gap of n characters at pos (negative pos: at the end) and returns the gap's start
    // for the caller to fill. Gives null, with the text unchanged, when n is not positive, pos is
    // past the end, or allocation fails.
    if (n <= 0)
        return nullptr;
    int len = Length(psz);
    if (pos < 0)
        pos = len;
    if (pos > len)
        return nullptr;
    Ch* buffer;
    if (psz == EmptyOf<Ch>()) {
        buffer = Allocate<Ch>(n + 1);
        if (!buffer)
            return nullptr;
        buffer[0] = 0;
    } else {
        buffer = Reallocate(psz, len + n + 1);
        if (!buffer)
            return nullptr;
    }
    psz = buffer;
    // Moves the tail together with its terminator: for "abc" with pos 1 and n 2 the text becomes
    // five characters, with the gap at indexes 1 and 2 and "bc" after it.
    std::memmove(psz + pos + n, psz + pos, size_t(len - pos + 1) * sizeof(Ch));
    return psz + pos;
}

template <typename Ch>
const Ch* Find(const Ch* text, const Ch* pattern, int patternLength)
{
    // A plain scan. A partial match cannot run past the text's end, because the terminator never
    // equals a pattern character (the pattern length comes from Length, so it has no zeros
    // inside).
    for (; *text; ++text) {
        if (*text != pattern[0])
            continue;
        int i = 1;
        while (i < patternLength && text[i] == pattern[i])
            ++i;
        if (i == patternLength)
            return text;
    }
    return nullptr;
}

template <typename Ch>
void ShiftLeft(Ch* dest, const Ch* src)
{
    // Copies forward up to and including the terminator, which works for overlapping moves towards
    // lower addresses, as the trims and shrinking replaces do.
    while ((*dest++ = *src++) != 0) {
    }
}

template <typename Ch>
int DoReplace(Ch*& psz, const Ch* pattern, const Ch* replacement, int start)
{
    // An empty or null pattern replaces nothing; a null replacement deletes every match.
    int patternLength = Length(pattern);
    if (patternLength == 0)
        return 0;
    if (!replacement)
        replacement = EmptyOf<Ch>();
    int replacementLength = Length(replacement);
    // The pattern or the replacement may lie in the own buffer, which moves on a splice.
    std::basic_string<Ch> patternCopy, replacementCopy;
    int ownLength = Length(psz);
    if (psz != EmptyOf<Ch>()) {
        if (Within(pattern, static_cast<const Ch*>(psz), ownLength)) {
            patternCopy.assign(pattern, size_t(patternLength));
            pattern = patternCopy.c_str();
        }
        if (Within(replacement, static_cast<const Ch*>(psz), ownLength)) {
            replacementCopy.assign(replacement, size_t(replacementLength));
            replacement = replacementCopy.c_str();
        }
    }
    // d is the growth per match: a positive d opens room with DoSplice, a negative d shifts the
    // tail left in place, and zero just overwrites.
    int d = replacementLength - patternLength;
    // The next search starts at the replacement's last character, so that "/./" -> "/" folds
    // "/././" in one pass. A one-character pattern restarts behind the replacement: a
    // replacement ending in that character would otherwise match again forever.
    int resume = replacementLength - (patternLength > 1 ? 1 : 0);
    int count = 0;
    for (;;) {
        // A negative start searches from 0; a start past the end stops the loop and returns the
        // matches counted so far.
        int skip = start > 0 ? start : 0;
        int len = Length(psz);
        if (skip > len)
            break;
        const Ch* hit = Find(static_cast<const Ch*>(psz) + skip, pattern, patternLength);
        if (!hit)
            break;
        int at = int(hit - psz);
        if (d > 0) {
            // When growing fails the loop stops, keeping the replacements already made.
            if (!DoSplice(psz, at, d))
                break;
        } else if (d < 0) {
            ShiftLeft(psz + at + replacementLength, psz + at + patternLength);
        }
        std::memcpy(psz + at, replacement, size_t(replacementLength) * sizeof(Ch));
        ++count;
        // For example "a//b" with "//" -> "/": the match at 1 leaves "a/b", resume is 1 - 1 = 0,
        // so the search restarts at index 1 and finds no further "//".
        start = at + resume;
    }
    return count;
}

// Lower-case folding for the case-insensitive compares, fixed tables that do not depend on the
// process locale: ASCII, Latin-1, Latin Extended-A, the regular pairs of Latin Extended-B and
// Latin Extended Additional, Greek, Cyrillic, Armenian and the full-width Latin letters.
// Characters outside these ranges compare as they are.
char16_t FoldCase(char16_t c)
{
    // evenUpper covers blocks where capitals sit on even code points with the lower-case letter at
    // the next one; oddUpper covers the same pattern with odd capitals.
    auto evenUpper = [c](unsigned lo, unsigned hi) { return c >= lo && c <= hi && (c & 1) == 0; };
    auto oddUpper = [c](unsigned lo, unsigned hi) { return c >= lo && c <= hi && (c & 1) == 1; };
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c < 0x100)
        return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? char16_t(c + 32) : c;
    if (c < 0x180) {
        // Mappings outside the pair pattern come first: 0x130 folds to plain 'i', and 0x178 to
        // 0xFF in the Latin-1 range.
        if (c == 0x130)
            return u'i';
        if (c == 0x178)
            return 0xFF;
        if (evenUpper(0x100, 0x12F) || evenUpper(0x132, 0x137) || oddUpper(0x139, 0x148) ||
            evenUpper(0x14A, 0x177) || oddUpper(0x179, 0x17E))
            return char16_t(c + 1);
        return c;
    }
    if (c < 0x250) {
        if (c == 0x1C4 || c == 0x1C5)
            return 0x1C6;
        if (c == 0x1C7 || c == 0x1C8)
            return 0x1C9;
        if (c == 0x1CA || c == 0x1CB)
            return 0x1CC;
        if (c == 0x1F1 || c == 0x1F2)
            return 0x1F3;
        if (oddUpper(0x1CD, 0x1DC) || evenUpper(0x1DE, 0x1EF) || evenUpper(0x1F8, 0x21F) ||
            evenUpper(0x222, 0x233) || evenUpper(0x246, 0x24F))
            return char16_t(c + 1);
        return c;
    }
    if (c >= 0x370 && c < 0x400) {
        if (c == 0x386)
            return 0x3AC;
        if (c >= 0x388 && c <= 0x38A)
            return char16_t(c + 37);
        if (c == 0x38C)
            return 0x3CC;
        if (c == 0x38E || c == 0x38F)
            return char16_t(c + 63);
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
            return char16_t(c + 32);
        if (evenUpper(0x3D8, 0x3EF))
            return char16_t(c + 1);
        return c;
    }
    if (c >= 0x400 && c < 0x530) {
        // 0x400–0x40F fold 80 up and 0x410–0x42F fold 32 up; for example 0x410 becomes 0x430.
        if (c < 0x410)
            return char16_t(c + 80);
        if (c < 0x430)
            return char16_t(c + 32);
        if (c == 0x4C0)
            return 0x4CF;
        if (evenUpper(0x460, 0x481) || evenUpper(0x48A, 0x4BF) || oddUpper(0x4C1, 0x4CE) ||
            evenUpper(0x4D0, 0x52F))
            return char16_t(c + 1);
        return c;
    }
    if (c >= 0x531 && c <= 0x556)
        return char16_t(c + 48);
    if (evenUpper(0x1E00, 0x1E95) || evenUpper(0x1EA0, 0x1EFF))
        return char16_t(c + 1);
    if (c >= 0xFF21 && c <= 0xFF3A)
        return char16_t(c + 32);
    return c;
}

// n < 0: no limit.
int CompareNoCaseLimited(const char16_t* a, const char16_t* b, int n)
{
    // Identical pointers or a zero count compare equal; a null string orders before any non-null
    // one.
    if (a == b || n == 0)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    // Stops at the first folded difference or when both end together; a shorter string orders
    // first, since its terminator folds to 0.
    for (int i = 0; n < 0 || i < n; ++i) {
        char16_t x = FoldCase(a[i]);
        char16_t y = FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            break;
    }
    return 0;
}

template <typename Ch>
int CompareUnits(const Ch* a, const Ch* b)
{
    if (a == b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    using U = std::make_unsigned_t<Ch>;
    // Compares as unsigned units, so bytes above 0x7F order after ASCII whether or not char is
    // signed.
    for (;; ++a, ++b) {
        U x = U(*a);
        U y = U(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

template <typename Ch>
void CopyUnits(Ch* dest, const Ch* src)
{
    // Null or identical pointers leave dest untouched.
    if (!dest || !src || dest == src)
        return;
    ShiftLeft(dest, src);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Runs the formatter over a scratch of kFormatScratchChars characters; calls take(scratch,
// count) only when formatting succeeded.
template <typename Ch, typename Take>
int FormatThroughScratch(const Ch* format, va_list args, Take take)
{
    // A failed scratch allocation or a negative formatter result returns that result and leaves
    // the text as it was; otherwise the callback receives exactly result characters.
    Ch* scratch = new (std::nothrow) Ch[kFormatScratchChars];
    if (!scratch)
        return -1;
    int result = FormatToBuffer(scratch, size_t(kFormatScratchChars), format, args);
    if (result >= 0)
        take(static_cast<const Ch*>(scratch), result);
    delete[] scratch;
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CWideText

CWideText::CWideText(const char16_t* src) : m_psz(g_EmptyText) { DoInitFrom(m_psz, src, -1); }

CWideText::CWideText(const CWideText& other) : m_psz(g_EmptyText) { DoInitFrom(m_psz, other.m_psz, -1); }

// Takes over the buffer and leaves the source as the shared empty text, so its destructor frees
// nothing.
CWideText::CWideText(CWideText&& other) noexcept : m_psz(other.m_psz) { other.m_psz = g_EmptyText; }

CWideText& CWideText::operator=(const CWideText& other)
{
    if (this != &other)
        DoAssign(m_psz, other.m_psz, -1);
    return *this;
}

CWideText& CWideText::operator=(CWideText&& other) noexcept
{
    if (this != &other) {
        // Frees the own buffer first; the moved-from text ends up empty.
        Release(m_psz);
        m_psz = other.m_psz;
        other.m_psz = g_EmptyText;
    }
    return *this;
}

CWideText& CWideText::operator=(const char16_t* src)
{
    DoAssign(m_psz, src, -1);
    return *this;
}

CWideText::~CWideText() { Release(m_psz); }

// Frees the old buffer and copies afresh; a null other empties the text.
void CWideText::CopyConstruct(const CWideText* other)
{
    if (other == this)
        return;
    Release(m_psz);
    DoInitFrom(m_psz, other ? other->m_psz : nullptr, -1);
}

char16_t* CWideText::InitFrom(const char16_t* src, int n) { return DoInitFrom(m_psz, src, n); }

char16_t* CWideText::Assign(const char16_t* src, int n) { return DoAssign(m_psz, src, n); }

char16_t* CWideText::Append(const char16_t* src, int n) { return DoAppend(m_psz, src, n); }

char16_t* CWideText::GetBuffer(int n) { return DoGetBuffer(m_psz, n); }

char16_t* CWideText::ReleaseBuffer(int n, bool shrink) { return DoReleaseBuffer(m_psz, n, shrink); }

void CWideText::Empty() { Release(m_psz); }

int CWideText::GetLength() const { return Length(m_psz); }

int CWideText::Format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = FormatV(format, args);
    va_end(args);
    return result;
}

int CWideText::FormatV(const char16_t* format, va_list args)
{
    // On success the formatted characters replace the content through DoAssign; a result of 0
    // empties the text.
    return FormatThroughScratch(format, args, [this](const char16_t* s, int n) { DoAssign(m_psz, s, n); });
}

int CWideText::AppendFormat(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = AppendFormatV(format, args);
    va_end(args);
    return result;
}

int CWideText::AppendFormatV(const char16_t* format, va_list args)
{
    return FormatThroughScratch(format, args, [this](const char16_t* s, int n) { DoAppend(m_psz, s, n); });
}

namespace {

// Copies a string-table entry into buffer (kLoadStringChars including the terminator); a
// missing entry gives an empty string. Returns the length.
int LoadEntry(HMODULE module, unsigned id, char16_t* buffer)
{
    const char16_t* entry = FindStringResource(module, id);
    int n = 0;
    if (entry) {
        // Copies at most kLoadStringChars - 1 characters, so a longer entry is cut off and the
        // buffer always ends in a terminator.
        while (n < kLoadStringChars - 1 && entry[n]) {
            buffer[n] = entry[n];
            ++n;
        }
    }
    buffer[n] = 0;
    return n;
}

}  // namespace

int CWideText::LoadString(HMODULE module, unsigned id)
{
    // Makes room for the full kLoadStringChars characters before copying. The allocation is not
    // shrunk afterwards, and a missing entry returns 0 with an empty text.
    char16_t* buffer = GetBuffer(kLoadStringChars);
    if (!buffer)
        return -1;
    return LoadEntry(module, id, buffer);
}

int CWideText::AppendLoadString(HMODULE module, unsigned id)
{
    // The entry goes to a stack buffer first because it is appended to the existing text; the
    // return value is the new total length.
    char16_t entry[kLoadStringChars];
    int n = LoadEntry(module, id, entry);
    DoAppend(m_psz, entry, n);
    return GetLength();
}

int CWideText::FormatResource(HMODULE module, unsigned id, ...)
{
    char16_t format[kLoadStringChars];
    // A missing entry leaves an empty format string.
    LoadEntry(module, id, format);
    va_list args;
    va_start(args, id);
    int result = FormatV(format, args);
    va_end(args);
    return result;
}

int CWideText::FormatVersion(uint32_t packedVersion, int style)
{
    int a = int((packedVersion >> 24) & 0xFF);
    int b = int((packedVersion >> 16) & 0xFF);
    int c = int((packedVersion >> 8) & 0xFF);
    int d = int(packedVersion & 0xFF);
    if (style != 1)
        return Format(u"%d.%d.%d.%d", a, b, c, d);
    // Style 1 drops zero parts and runs b, c and hex d together after the dot: 0x01020304 gives
    // "1.234", 0x01000005 "1.05", 0x01020300 "1.23", 0x01020000 "1.2" and 0x01000000 "1.0".
    if (d != 0) {
        if (b != 0 || c != 0)
            return Format(u"%d.%d%d%x", a, b, c, d);
        return Format(u"%d.0%x", a, d);
    }
    if (c != 0)
        return Format(u"%d.%d%d", a, b, c);
    if (b != 0)
        return Format(u"%d.%d", a, b);
    return Format(u"%d.0", a);
}

char16_t* CWideText::Splice(int pos, int n) { return DoSplice(m_psz, pos, n); }

int CWideText::InsertAt(int pos, const char16_t* src, int n)
{
    // pos follows Splice: a negative pos inserts at the end and a pos past the end inserts
    // nothing. A source inside the own text is copied first because the splice may move the
    // buffer.
    int count = TakeCount(src, n);
    if (count == 0)
        return 0;
    std::u16string copy;
    if (m_psz != g_EmptyText && Within(src, static_cast<const char16_t*>(m_psz), Length(m_psz))) {
        copy.assign(src, size_t(count));
        src = copy.c_str();
    }
    char16_t* gap = DoSplice(m_psz, pos, count);
    if (!gap)
        return 0;
    std::memcpy(gap, src, size_t(count) * sizeof(char16_t));
    return count;
}

int CWideText::Replace(const char16_t* pattern, const char16_t* replacement, int start)
{
    return DoReplace(m_psz, pattern, replacement, start);
}

int CWideText::ReplaceChar(char16_t c, char16_t d, int q)
{
    if (c == 0)
        return 0;
    char16_t* p = m_psz;
    // With q >= 0 only characters after index q are replaced (q itself is skipped), and a q at or
    // past the end replaces nothing; a zero c replaces nothing at all.
    if (q >= 0) {
        if (q >= Length(m_psz))
            return 0;
        p += q + 1;
    }
    int count = 0;
    for (; *p; ++p) {
        if (*p == c) {
            *p = d;
            ++count;
        }
    }
    return count;
}

void CWideText::TrimLeft()
{
    // Only spaces and tabs are trimmed. An all-blank text goes back to the shared empty text;
    // otherwise the rest moves to the front and the allocation keeps its size.
    int k = 0;
    while (IsBlank(m_psz[k]))
        ++k;
    if (k == 0)
        return;
    if (m_psz[k] == 0)
        Release(m_psz);
    else
        ShiftLeft(m_psz, m_psz + k);
}

void CWideText::TrimRight()
{
    int len = Length(m_psz);
    int end = len;
    // Cuts by writing a terminator, keeping the allocation; an all-blank text is released.
    while (end > 0 && IsBlank(m_psz[end - 1]))
        --end;
    if (end == len)
        return;
    if (end == 0)
        Release(m_psz);
    else
        m_psz[end] = 0;
}

int CWideText::ReverseFindOneOf(const char16_t* set) const
{
    if (!set || !*set)
        return -1;
    // Scans the whole text and keeps the last index whose character is in set, so the result is -1
    // when none is.
    int found = -1;
    for (int i = 0; m_psz[i]; ++i) {
        for (const char16_t* s = set; *s; ++s) {
            if (*s == m_psz[i]) {
                found = i;
                break;
            }
        }
    }
    return found;
}

bool CWideText::IsDigits() const
{
    // An empty text counts as all digits.
    for (const char16_t* p = m_psz; *p; ++p) {
        if (*p < u'0' || *p > u'9')
            return false;
    }
    return true;
}

int CWideText::Compare(const char16_t* other) const { return CompareWide(m_psz, other); }

int CWideText::CompareNoCase(const char16_t* other) const { return CompareNoCaseLimited(m_psz, other, -1); }

int CWideText::CompareNoCaseN(const char16_t* other, int n) const
{
    // A non-positive count compares equal without reading either text.
    return n <= 0 ? 0 : CompareNoCaseLimited(m_psz, other, n);
}

bool CWideText::LoadWindowText(const IWindowText* window)
{
    // The text is emptied in every case, and false comes only when there is no live window. Ten
    // spare characters are requested and the copied count clamped to length + 9, so the terminator
    // ReleaseBuffer writes stays inside the buffer.
    Empty();
    if (!window || !window->IsWindow())
        return false;
    int length = window->GetTextLength();
    if (length > 0) {
        char16_t* buffer = GetBuffer(length + 10);
        if (buffer) {
            int copied = window->GetText(buffer, length + 10);
            if (copied < 0)
                copied = 0;
            if (copied > length + 9)
                copied = length + 9;
            ReleaseBuffer(copied, false);
        }
    }
    return true;
}

void CWideText::ApplyToWindow(IWindowText* window) const
{
    if (!window)
        return;
    // Reads the window's current text first and calls SetText only when it differs; nothing
    // happens when that text cannot be read.
    CWideText current;
    if (!current.LoadWindowText(window))
        return;
    if (CompareWide(current.m_psz, m_psz) != 0)
        window->SetText(m_psz);
}

// ---------------------------------------------------------------------------------------------
// CNarrowText

CNarrowText::CNarrowText(const char* src) : m_psz(EmptyOf<char>()) { DoInitFrom(m_psz, src, -1); }

CNarrowText::CNarrowText(const CNarrowText* other) : m_psz(EmptyOf<char>())
{
    // A null other gives an empty text.
    DoInitFrom(m_psz, other ? static_cast<const char*>(other->m_psz) : nullptr, -1);
}

CNarrowText::CNarrowText(const CNarrowText& other) : m_psz(EmptyOf<char>()) { DoInitFrom(m_psz, other.m_psz, -1); }

CNarrowText::CNarrowText(CNarrowText&& other) noexcept : m_psz(other.m_psz) { other.m_psz = EmptyOf<char>(); }

CNarrowText& CNarrowText::operator=(const CNarrowText& other)
{
    if (this != &other)
        DoAssign(m_psz, other.m_psz, -1);
    return *this;
}

CNarrowText& CNarrowText::operator=(CNarrowText&& other) noexcept
{
    if (this != &other) {
        Release(m_psz);
        m_psz = other.m_psz;
        other.m_psz = EmptyOf<char>();
    }
    return *this;
}

CNarrowText::~CNarrowText() { Release(m_psz); }

char* CNarrowText::InitFrom(const char* src, int n) { return DoInitFrom(m_psz, src, n); }

char* CNarrowText::Assign(const char* src, int n) { return DoAssign(m_psz, src, n); }

char* CNarrowText::Append(const char* src, int n) { return DoAppend(m_psz, src, n); }

char* CNarrowText::GetBuffer(int n) { return DoGetBuffer(m_psz, n); }

char* CNarrowText::ReleaseBuffer(int n, bool shrink) { return DoReleaseBuffer(m_psz, n, shrink); }

void CNarrowText::Empty() { Release(m_psz); }

int CNarrowText::GetLength() const { return Length(m_psz); }

int CNarrowText::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = FormatV(format, args);
    va_end(args);
    return result;
}

int CNarrowText::FormatV(const char* format, va_list args)
{
    return FormatThroughScratch(format, args, [this](const char* s, int n) { DoAssign(m_psz, s, n); });
}

char* CNarrowText::Splice(int pos, int n) { return DoSplice(m_psz, pos, n); }

int CNarrowText::Replace(const char* pattern, const char* replacement, int start)
{
    return DoReplace(m_psz, pattern, replacement, start);
}

// ---------------------------------------------------------------------------------------------
// Free helpers

int AppendAllocationSize(int a)
{
    // Rounds a size up to a step that grows with the size: 8 below 64, 32 below 256, 128 below
    // 1024, 512 below 4096, else 2048. For example, 300 becomes 384.
    int step = a < 64 ? 8 : a < 256 ? 32 : a < 1024 ? 128 : a < 4096 ? 512 : 2048;
    return (a + step - 1) / step * step;
}

int FormatBounded(char16_t* buffer, int n, bool keepTerminator, const char16_t* format, ...)
{
    if (!buffer || n <= 0)
        return -1;
    // With keepTerminator the formatter gets one character less, so a full result still leaves
    // room for the terminator. Without it, a result of exactly n characters is left unterminated;
    // a negative result empties the buffer.
    int cap = keepTerminator ? n - 1 : n;
    va_list args;
    va_start(args, format);
    int result = FormatToBuffer(buffer, size_t(cap), format, args);
    va_end(args);
    if (result < 0)
        buffer[0] = 0;
    else if (result < n)
        buffer[result] = 0;
    return result;
}

char16_t* TrimBlanksInPlace(char16_t* text)
{
    // Returns a pointer past the leading blanks and cuts trailing blanks by writing a terminator
    // into the caller's string; a null text comes back as is.
    if (!text)
        return text;
    while (IsBlank(*text))
        ++text;
    char16_t* end = text + Length(text);
    while (end > text && IsBlank(end[-1]))
        --end;
    if (*end)
        *end = 0;
    return text;
}

int WideLength(const char16_t* s) { return Length(s); }

int NarrowLength(const char* s) { return Length(s); }

int CompareWide(const char16_t* a, const char16_t* b) { return CompareUnits(a, b); }

int CompareNarrow(const char* a, const char* b) { return CompareUnits(a, b); }

int CompareWideEx(const char16_t* a, const char16_t* b) { return a == b ? 0 : CompareUnits(a, b); }

int CompareNarrowEx(const char* a, const char* b) { return a == b ? 0 : CompareUnits(a, b); }

int CompareWideNoCase(const char16_t* a, const char16_t* b) { return CompareNoCaseLimited(a, b, -1); }

int CompareWideNoCaseN(const char16_t* a, const char16_t* b, int n)
{
    return n <= 0 ? 0 : CompareNoCaseLimited(a, b, n);
}

void CopyWide(char16_t* dest, const char16_t* src) { CopyUnits(dest, src); }

void CopyNarrow(char* dest, const char* src) { CopyUnits(dest, src); }

char16_t* CopyWideN(char16_t* dest, const char16_t* src, int n)
{
    // Copies at most n characters and stops after a terminator. It returns a pointer to the copied
    // terminator, or dest + n when none fit, in which case dest is left unterminated; a
    // non-positive n copies nothing.
    if (!dest || !src)
        return dest;
    for (int i = 0; i < n; ++i) {
        if ((dest[i] = src[i]) == 0)
            return dest + i;
    }
    return dest + (n > 0 ? n : 0);
}

int NulToSpace(char* bytes, int count)
{
    if (!bytes)
        return 0;
    int replaced = 0;
    // Turns every zero byte among the first count bytes into a space and returns how many it
    // changed.
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == 0) {
            bytes[i] = ' ';
            ++replaced;
        }
    }
    return replaced;
}
