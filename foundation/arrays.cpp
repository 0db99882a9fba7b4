/*
 * Collects the growable containers and text scanners used throughout the program: a vector of
 * untyped pointers, an array of wide texts with lookup, de-duplication, sorting, splitting and
 * joining, and a pair array whose texts can be emptied in place. CTextTokenizer cuts a writable
 * text in place, overwriting each delimiter with a terminator and optionally reading quoted
 * fields, and CTextArray::Split builds on it. CWideTextScanner walks a buffer bounded by a byte
 * length rather than a terminator, handing out lines and integers and advancing one shared cursor.
 */
#include "foundation/arrays.h"

#include <algorithm>
#include <climits>

// ---------------------------------------------------------------------------------------------
// CPtrVector

CPtrVector CPtrVector::FromList(void* const* list)
{
    // Reads pointers up to the first null entry; a null list gives an empty vector, and a failed
    // growth stops the copy, keeping the entries added so far.
    CPtrVector result;
    if (list != nullptr) {
        for (; *list != nullptr; ++list) {
            if (result.Add(*list) < 0)
                break;
        }
    }
    return result;
}

int CPtrVector::Add(const void* p)
{
    // The returned index is that of the new last element, or -1 when growth fails.
    void** slot = GrowRaw(1);
    if (slot == nullptr)
        return -1;
    *slot = const_cast<void*>(p);
    return m_count - 1;
}

bool CPtrVector::InsertAt(int index, const void* p)
{
    void** slot = InsertSlots(index, 1);
    if (slot == nullptr)
        return false;
    *slot = const_cast<void*>(p);
    return true;
}

// Matches by pointer identity only and returns the first match.
int CPtrVector::Find(const void* p) const
{
    for (int i = 0; i < m_count; ++i) {
        if (m_data[i] == p)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Text compare callbacks

int CompareTextItem(const char16_t* text, const CWideText* element)
{
    // A null element compares like a null text, and identical pointers (both null included) are
    // equal without calling the compare function.
    const char16_t* other = element != nullptr ? element->Get() : nullptr;
    if (text == other)
        return 0;
    return CompareWide(text, other);
}

int CompareTextItemNoCase(const char16_t* text, const CWideText* element)
{
    const char16_t* other = element != nullptr ? element->Get() : nullptr;
    if (text == other)
        return 0;
    return CompareWideNoCase(text, other);
}

int CompareTextElements(const CWideText* a, const CWideText* b)
{
    return CompareWide(a != nullptr ? a->Get() : nullptr, b != nullptr ? b->Get() : nullptr);
}

// ---------------------------------------------------------------------------------------------
// CTextArray

CWideText* CTextArray::AppendEmptyTexts(int n)
{
    // A count of zero or less gives null, just as a failed growth does.
    if (n <= 0)
        return nullptr;
    return Grow(n);
}

int CTextArray::Add(const char16_t* text, int n)
{
    CWideText* slot = Grow(1);
    if (slot == nullptr)
        return -1;
    slot->Assign(text, n);
    return m_count - 1;
}

// A negative count acts as 0; growing appends empty texts and shrinking removes from the end, so
// false only comes from a failed growth.
bool CTextArray::SetCount(int n)
{
    if (n < 0)
        n = 0;
    if (n > m_count)
        return AppendEmptyTexts(n - m_count) != nullptr;
    if (n < m_count)
        RemoveAt(n, m_count - n);
    return true;
}

int CTextArray::Find(const char16_t* text, TextItemCompare compare) const
{
    if (compare == nullptr)
        compare = CompareTextItem;
    for (int i = 0; i < m_count; ++i) {
        if (compare(text, &m_data[i]) == 0)
            return i;
    }
    return -1;
}

// Returns the index of an existing match, but -1 both when the text was newly added and when
// adding it failed.
int CTextArray::AddUnique(const char16_t* text, TextItemCompare compare)
{
    int index = Find(text, compare);
    if (index >= 0)
        return index;
    Add(text);
    return -1;
}

void CTextArray::Sort(int (*compare)(const CWideText*, const CWideText*))
{
    if (compare == nullptr)
        compare = CompareTextElements;
    // The stable sort keeps equal elements in their old order; a three-way result below zero is
    // turned into "less than".
    std::stable_sort(begin(), end(),
                     [compare](const CWideText& a, const CWideText& b) { return compare(&a, &b) < 0; });
}

// Writes terminators into text. Tokens are cut without unescaping, then trimmed. Duplicates are
// checked case-sensitively against the whole array, earlier contents included. The result is the
// total element count, not the number added.
int CTextArray::Split(char16_t* text, const char16_t* delimiters, bool keepEmpty, bool allowDuplicates)
{
    CTextTokenizer tokenizer(text);
    while (char16_t* token = tokenizer.Next(delimiters, nullptr, false, true)) {
        CWideText element(token);
        element.TrimLeft();
        element.TrimRight();
        if (element.IsEmpty() && !keepEmpty)
            continue;
        if (!allowDuplicates && Find(element.Get(), CompareTextItem) >= 0)
            continue;
        CWideText* slot = Grow(1);
        if (slot == nullptr)
            break;
        *slot = std::move(element);
    }
    return m_count;
}

// Writes, from startIndex on, each element followed by the suffix, with the separator before every
// element after the first. For example ["a","bc"] with separator "," and suffix ";" gives "a;,bc;"
// and returns 6. On failure it returns the complement of the length, which is always negative.
int CTextArray::Join(CWideText& out, const char16_t* separator, const char16_t* suffix, int startIndex,
                     int extra) const
{
    if (startIndex < 0)
        startIndex = 0;
    if (extra < 0)
        extra = 0;
    const int separatorLength = separator != nullptr ? WideLength(separator) : 0;
    const int suffixLength = suffix != nullptr ? WideLength(suffix) : 0;
    int64_t total = 0;
    for (int i = 0; i < m_count; ++i)
        total += m_data[i].GetLength();
    if (m_count > 0)
        total += static_cast<int64_t>(m_count - 1) * separatorLength;
    total += static_cast<int64_t>(m_count) * suffixLength;
    // The limit keeps one unit free for the terminator; ~6 is -7, so even an empty total reports
    // failure as -1.
    if (total + startIndex + extra > INT_MAX - 1)
        return ~static_cast<int>(std::min<int64_t>(total, INT_MAX));

    char16_t* buffer = out.GetBuffer(startIndex + static_cast<int>(total) + extra);
    if (buffer == nullptr)
        return ~static_cast<int>(total);
    if (buffer == g_EmptyText)  // nothing to write: the shared empty buffer stays untouched
        return static_cast<int>(total);

    // The first startIndex units of the buffer are left as GetBuffer returned them.
    char16_t* p = buffer + startIndex;
    for (int i = 0; i < m_count; ++i) {
        if (i > 0 && separatorLength > 0) {
            std::memcpy(p, separator, static_cast<size_t>(separatorLength) * sizeof(char16_t));
            p += separatorLength;
        }
        const int length = m_data[i].GetLength();
        std::memcpy(p, m_data[i].Get(), static_cast<size_t>(length) * sizeof(char16_t));
        p += length;
        if (suffixLength > 0) {
            std::memcpy(p, suffix, static_cast<size_t>(suffixLength) * sizeof(char16_t));
            p += suffixLength;
        }
    }
    *p = 0;
    return static_cast<int>(total);
}

// ---------------------------------------------------------------------------------------------
// CTextPairArray

void CTextPairArray::FreeTexts(int index, int n)
{
    // The range is clipped to the array; the pairs stay in place, only their texts are emptied.
    if (index < 0 || n <= 0 || index >= m_count)
        return;
    n = std::min(n, m_count - index);
    for (int i = index; i < index + n; ++i) {
        m_data[i].name.Empty();
        m_data[i].value.Empty();
    }
}

// ---------------------------------------------------------------------------------------------
// CTextTokenizer

namespace {

// A leading quote switches on quoted fields; the characters after it are the separators.
const char16_t kDefaultDelimiters[] = u"\",";

bool InSet(char16_t c, const char16_t* set)
{
    for (; *set != 0; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

}  // namespace

// On the first call an empty text still gives one empty token; later calls give null once the
// cursor reaches the terminator. "a,,b" with "," gives "a", "" and "b", while a trailing separator
// gives no final empty token.
char16_t* CTextTokenizer::Next(const char16_t* delimiters, int* code, bool unescape, bool trim)
{
    if (delimiters == nullptr)
        delimiters = kDefaultDelimiters;
    if (m_firstCall)
        m_firstCall = false;
    else if (m_cursor == nullptr || *m_cursor == 0)
        return nullptr;
    if (m_cursor == nullptr)
        return nullptr;

    // Only a quote as the first delimiter enables quoted fields; delimiters + 1 then lists the
    // separators.
    const bool quotedFields = delimiters[0] == u'"';
    char16_t* start = m_cursor;
    char16_t* p = start;
    while (*p != 0 && !InSet(*p, delimiters))
        ++p;
    m_cursor = p;

    if (*p == u'"' && quotedFields) {
        char16_t* q = start;
        while (q < p && IsBlank(*q))
            ++q;
        // A field is quoted only when blanks alone precede the quote: ` "x"` is quoted, `ab"c` is
        // not.
        if (q == p) {
            // A quoted field: its text is rewritten in place behind the opening quote.
            char16_t* token = p + 1;
            char16_t* src = token;
            char16_t* dst = token;
            // The text is rewritten in place; dst never passes src, because escapes only shrink
            // the text.
            for (;;) {
                const char16_t c = *src;
                if (c == 0) {
                    *dst = 0;
                    m_cursor = src;
                    if (code != nullptr)
                        *code = kTokenQuoteUnclosed;
                    return token;
                }
                if (c == u'"') {
                    ++src;
                    break;
                }
                if (c == u'\\') {
                    const char16_t next = src[1];
                    if (next == 0) {  // a backslash at the very end ends the field
                        *dst++ = c;
                        ++src;
                        continue;
                    }
                    // With unescape, \" \n \r \t become their characters and any other backslash
                    // is kept as is. Without it, only \" collapses and other pairs are copied
                    // unchanged.
                    if (unescape) {
                        char16_t out = 0;
                        switch (next) {
                        case u'"': out = u'"'; break;
                        case u'n': out = u'\n'; break;
                        case u'r': out = u'\r'; break;
                        case u't': out = u'\t'; break;
                        default: break;
                        }
                        if (out != 0) {
                            *dst++ = out;
                            src += 2;
                        } else {
                            *dst++ = c;  // kept; the next character is read normally
                            ++src;
                        }
                    } else if (next == u'"') {
                        *dst++ = u'"';
                        src += 2;
                    } else {
                        *dst++ = c;
                        *dst++ = next;
                        src += 2;
                    }
                    continue;
                }
                *dst++ = c;
                ++src;
            }
            // src is behind the closing quote, dst at or before the quote's place.
            *dst = 0;
            // After the closing quote, blanks are skipped. The end, a separator (code combines
            // kTokenQuoteUnclosed with that character) or any other character (kTokenAfterQuote,
            // cursor left on it for the next call) decides the outcome.
            while (IsBlank(*src))
                ++src;
            if (*src == 0) {
                m_cursor = src;
                return token;
            }
            if (InSet(*src, delimiters + 1)) {
                if (code != nullptr)
                    *code = kTokenQuoteUnclosed | *src;
                m_cursor = src + 1;
                return token;
            }
            if (code != nullptr)
                *code = kTokenAfterQuote;
            m_cursor = src;
            return token;
        }
        // A quote after other characters is part of the token.
        start = q;
        while (*p != 0 && !InSet(*p, delimiters + 1))
            ++p;
        m_cursor = p;
    }

    // Code receives the low byte of the delimiter that ended the token, or 0 at the end of the
    // text.
    if (code != nullptr)
        *code = *m_cursor & 0xFF;
    // The delimiter is overwritten to end the token, and the cursor moves past it.
    if (*m_cursor != 0) {
        *m_cursor = 0;
        ++m_cursor;
    }
    return trim ? TrimBlanksInPlace(start) : start;
}

// ---------------------------------------------------------------------------------------------
// CWideTextScanner

namespace {

const char16_t kScannerEmpty[1] = {0};
const char16_t kDefaultSkipSet[] = u"\t\r\n ";

}  // namespace

// The length is in bytes and an odd final byte is ignored; a length of 0 or less gives an empty
// range, and a null start resets.
void CWideTextScanner::Attach(const char16_t* start, int byteLength)
{
    if (start == nullptr) {
        Reset();
        return;
    }
    m_cursor = start;
    m_end = start + (byteLength > 0 ? byteLength / static_cast<int>(sizeof(char16_t)) : 0);
    m_byteLength = byteLength;
}

void CWideTextScanner::Reset()
{
    // A static empty text keeps cursor and end non-null, so the range comparisons keep working.
    m_cursor = kScannerEmpty;
    m_end = kScannerEmpty;
    m_byteLength = 0;
}

// The line is not terminated; its byte length excludes the terminator. A NUL ends a line as LF
// does. "a\r\nb" gives "a" (2 bytes, kLineCrLf) and then "b" (kLineAtEnd).
const char16_t* CWideTextScanner::NextLine(int* byteLength, int* code)
{
    if (m_cursor >= m_end)
        return nullptr;
    int terminator = kLineAtEnd;
    const char16_t* line = m_cursor;
    const char16_t* p = m_cursor;
    const char16_t* lineEnd = m_end;
    while (p < m_end) {
        const char16_t c = *p;
        if (c == 0 || c == u'\n') {
            lineEnd = p;
            terminator = c;
            ++p;
            break;
        }
        if (c == u'\r') {
            lineEnd = p;
            ++p;
            if (p < m_end && *p == u'\n') {
                terminator = kLineCrLf;
                ++p;
            } else {
                terminator = u'\r';
            }
            break;
        }
        ++p;
    }
    m_cursor = p;
    if (byteLength != nullptr)
        *byteLength = static_cast<int>((lineEnd - line) * sizeof(char16_t));
    if (code != nullptr)
        *code = terminator;
    return line;
}

// Digits run through letters up to the radix: "1f" gives 31 in radix 16 but stops after "1" in
// radix 10. Overflow wraps modulo 2^64 without an error. Null means nothing was consumed and the
// cursor has not moved.
const char16_t* CWideTextScanner::ParseInt64(int64_t* value, bool allowSign, int radix)
{
    const char16_t* p = m_cursor;
    bool negative = false;
    uint64_t accumulated = 0;  // unsigned so that wrapping is defined
    if (p < m_end && allowSign && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    for (; p < m_end; ++p) {
        const char16_t c = *p;
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'z')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'Z')
            digit = c - u'A' + 10;
        else
            break;
        if (digit >= radix)
            break;
        accumulated = accumulated * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    }
    if (p == m_cursor)
        return nullptr;
    // The negation is unsigned: "-5" accumulates 5, becomes 2^64-5 and converts back to -5.
    if (negative)
        accumulated = 0 - accumulated;
    if (value != nullptr)
        *value = static_cast<int64_t>(accumulated);
    m_cursor = p;
    return p;
}

const char16_t* CWideTextScanner::ParseInt32(int32_t* value, bool isSigned, int radix)
{
    const char16_t* start = m_cursor;
    int64_t parsed = 0;
    if (ParseInt64(&parsed, isSigned, radix) == nullptr)
        return nullptr;
    // The unsigned form takes no sign and allows up to 4294967295, stored bit for bit, so
    // 4294967295 reads as -1. Out-of-range input restores the cursor and gives null.
    const bool inRange = isSigned ? (parsed >= INT32_MIN && parsed <= INT32_MAX) : parsed <= 4294967295LL;
    if (!inRange) {
        m_cursor = start;
        return nullptr;
    }
    if (value != nullptr)
        *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(parsed)));
    return m_cursor;
}

// A null or empty set skips TAB, CR, LF and space. The result is the first other character, or
// null when the range ends.
const char16_t* CWideTextScanner::SkipSet(const char16_t* set)
{
    if (set == nullptr || *set == 0)
        set = kDefaultSkipSet;
    while (m_cursor < m_end && InSet(*m_cursor, set))
        ++m_cursor;
    return m_cursor < m_end ? m_cursor : nullptr;
}
