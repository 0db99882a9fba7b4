// Growable arrays of one layout (data, count, grow step, capacity) and the text tools that
// fill them: a delimiter tokenizer with quoted fields, split and join, and a scanner over a
// range of wide text.
//
// Blocks live on the C run-time heap and are moved by realloc, so only element types whose
// bytes may be moved to another address go into them (see KstIsRelocatable below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/text.h"

class CTreeListRow;

// Spare elements added on every reallocation unless a user sets another step.
constexpr int kDefaultGrowStep = 100;

// True for element types that may be moved with memmove/realloc.
template <typename T>
struct KstIsRelocatable : std::is_trivially_copyable<T> {};

// CWideText is a single owning pointer with no self-reference, so moving its bytes to another
// address is a valid move (the old bytes are simply never destroyed).
template <>
struct KstIsRelocatable<CWideText> : std::true_type {};

// A name/value pair of owned texts (URL query parameters and the like).
struct CTextPair {
    CWideText name;
    CWideText value;
};
template <>
struct KstIsRelocatable<CTextPair> : std::true_type {};

// The one growable-array layout. For element types with a destructor (texts) the array owns
// its elements: new elements are constructed empty and removed ones are destroyed. Plain
// element types are left uninitialised on growth.
template <typename T>
class CGrowArray {
    static_assert(KstIsRelocatable<T>::value, "elements are moved with realloc");
    static constexpr bool kOwnsElements = !std::is_trivially_destructible<T>::value;

public:
    CGrowArray() = default;
    explicit CGrowArray(int growStep) : m_growStep(growStep < 0 ? 0 : growStep) {}
    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;
    CGrowArray(CGrowArray&& other) noexcept { Swap(other); }
    CGrowArray& operator=(CGrowArray&& other) noexcept
    {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }
    ~CGrowArray() { Free(); }

    // Adds n elements at the end; reallocates to count + n + grow step when the block is too
    // small. Returns the first new element, or null (nothing changed) when n < 0 or the block
    // cannot be had. With n = 0 the result is the end of the data (null without a block).
    T* Grow(int n)
    {
        T* first = GrowRaw(n);
        if (first != nullptr)
            ConstructRange(first, n);
        return first;
    }

    // Opens n slots at index (0..count), moving the later elements towards the end. Plain
    // elements of the opened slots are not initialised; owned ones are constructed empty.
    // Returns the first opened slot, or null (nothing changed) for a bad index or n <= 0.
    T* InsertSlots(int index, int n)
    {
        if (index < 0 || index > m_count || n <= 0)
            return nullptr;
        int tail = m_count - index;
        if (GrowRaw(n) == nullptr)
            return nullptr;
        T* slot = m_data + index;
        if (tail > 0)
            std::memmove(static_cast<void*>(slot + n), static_cast<const void*>(slot),
                         static_cast<size_t>(tail) * sizeof(T));
        ConstructRange(slot, n);
        return slot;
    }

    // Removes n elements from index on; the later elements move down. n is clamped to the
    // elements that exist; a negative index, an index at or past the end or n <= 0 change
    // nothing. An array that becomes empty frees its block. Returns the number removed.
    int RemoveAt(int index, int n = 1)
    {
        if (index < 0 || n <= 0 || index >= m_count)
            return 0;
        if (n > m_count - index)
            n = m_count - index;
        DestroyRange(m_data + index, n);
        int tail = m_count - index - n;
        if (tail > 0)
            std::memmove(static_cast<void*>(m_data + index), static_cast<const void*>(m_data + index + n),
                         static_cast<size_t>(tail) * sizeof(T));
        m_count -= n;
        if (m_count <= 0)
            ReleaseBlock();
        return n;
    }

    // Frees the block (destroying owned elements first); data, count and capacity become 0,
    // the grow step stays.
    void Free()
    {
        if (m_data != nullptr)
            DestroyRange(m_data, m_count);
        ReleaseBlock();
    }
    void RemoveAll() { Free(); }

    // Exchanges all four fields.
    void Swap(CGrowArray& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_count, other.m_count);
        std::swap(m_growStep, other.m_growStep);
        std::swap(m_capacity, other.m_capacity);
    }

    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    int GetCount() const { return m_count; }
    int GetSize() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    int GetCapacity() const { return m_capacity; }
    int GetGrowStep() const { return m_growStep; }
    void SetGrowStep(int step) { m_growStep = step < 0 ? 0 : step; }

    // No bounds check: the caller keeps the index in range.
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

protected:
    // Grow without constructing the new elements.
    T* GrowRaw(int n)
    {
        if (n < 0)
            return nullptr;
        int64_t needed = static_cast<int64_t>(m_count) + n;
        if (needed > INT32_MAX)
            return nullptr;
        if (m_capacity < needed) {
            int64_t capacity = needed + m_growStep;
            if (capacity > INT32_MAX)
                capacity = needed;
            if (static_cast<uint64_t>(capacity) > SIZE_MAX / sizeof(T))
                return nullptr;
            size_t bytes = static_cast<size_t>(capacity) * sizeof(T);
            void* block = m_data == nullptr ? std::malloc(bytes) : std::realloc(static_cast<void*>(m_data), bytes);
            if (block == nullptr)
                return nullptr;
            m_data = static_cast<T*>(block);
            m_capacity = static_cast<int>(capacity);
        }
        T* first = m_data + m_count;
        m_count += n;
        return first;
    }

    static void ConstructRange(T* first, int n)
    {
        if constexpr (kOwnsElements) {
            for (int i = 0; i < n; ++i)
                new (static_cast<void*>(first + i)) T();
        } else {
            (void)first;
            (void)n;
        }
    }
    static void DestroyRange(T* first, int n)
    {
        if constexpr (kOwnsElements) {
            for (int i = 0; i < n; ++i)
                first[i].~T();
        } else {
            (void)first;
            (void)n;
        }
    }
    void ReleaseBlock()
    {
        std::free(static_cast<void*>(m_data));
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    T* m_data = nullptr;
    int m_count = 0;
    int m_growStep = kDefaultGrowStep;
    int m_capacity = 0;
};

// Pointers or pointer-sized integers; the array never owns what the pointers point at.
class CPtrVector final : public CGrowArray<void*> {
public:
    CPtrVector() = default;
    explicit CPtrVector(int growStep) : CGrowArray<void*>(growStep) {}
    CPtrVector(CPtrVector&&) noexcept = default;
    CPtrVector& operator=(CPtrVector&&) noexcept = default;

    // Builds an array from a null-terminated list of pointers.
    static CPtrVector FromList(void* const* list);

    // Appends one pointer; returns its index, or -1 when the block cannot be had.
    int Add(const void* p);
    int AddInt(intptr_t value) { return Add(reinterpret_cast<const void*>(value)); }
    // Inserts one pointer at index (0..count); false when the index is bad or growing fails.
    bool InsertAt(int index, const void* p);

    // Index of the first element equal to p, or -1.
    int Find(const void* p) const;

    template <typename P>
    P* GetAt(int i) const
    {
        return static_cast<P*>(m_data[i]);
    }
    intptr_t GetInt(int i) const { return reinterpret_cast<intptr_t>(m_data[i]); }
    void SetInt(int i, intptr_t value) { m_data[i] = reinterpret_cast<void*>(value); }
    template <typename P>
    P* GetLast() const
    {
        return m_count > 0 ? static_cast<P*>(m_data[m_count - 1]) : nullptr;
    }

    // Takes a row out of this children array: clears its parent link, removes its slot and
    // returns the previous sibling (null for the first child). A row that is not in the array
    // changes nothing and gives null. The row itself is not deleted.
    CTreeListRow* DetachChild(CTreeListRow* row);
};

// Compare callback of a wide string against a text element: 0 when equal.
using TextItemCompare = int (*)(const char16_t* text, const CWideText* element);

int CompareTextItem(const char16_t* text, const CWideText* element);        // case-sensitive
int CompareTextItemNoCase(const char16_t* text, const CWideText* element);  // case-insensitive
// Compares two elements (for sorting text arrays).
int CompareTextElements(const CWideText* a, const CWideText* b);

// Owned texts. Growth gives empty texts (on g_EmptyText); removal frees the texts.
class CTextArray final : public CGrowArray<CWideText> {
public:
    CTextArray() = default;
    explicit CTextArray(int growStep) : CGrowArray<CWideText>(growStep) {}
    CTextArray(CTextArray&&) noexcept = default;
    CTextArray& operator=(CTextArray&&) noexcept = default;

    // Grows by n empty texts; returns the first, or null for n <= 0 or when growing fails.
    CWideText* AppendEmptyTexts(int n);
    // Appends a copy of text; returns its index, or -1 when growing fails.
    int Add(const char16_t* text, int n = -1);
    // Appends empty texts or removes elements from the end until count = n; false only when
    // growing fails.
    bool SetCount(int n);
    int Find(const char16_t* text, TextItemCompare compare = CompareTextItem) const;
    // Index of an equal element, or -1 after appending a copy of text.
    int AddUnique(const char16_t* text, TextItemCompare compare = CompareTextItem);
    void Sort(int (*compare)(const CWideText*, const CWideText*) = CompareTextElements);

    // Cuts text at delimiters (terminators are written into it) and appends each trimmed
    // piece; empty pieces only with keepEmpty, repeated pieces only with allowDuplicates.
    // Returns the element count.
    int Split(char16_t* text, const char16_t* delimiters, bool keepEmpty, bool allowDuplicates);
    int Split(CWideText& text, const char16_t* delimiters, bool keepEmpty, bool allowDuplicates)
    {
        return Split(text.GetRaw(), delimiters, keepEmpty, allowDuplicates);
    }

    // Writes the elements into out from startIndex on (the characters before it stay), each
    // but the first preceded by separator and each followed by suffix; the buffer holds
    // startIndex + total + extra characters. Returns the joined length, or its bitwise
    // complement when the buffer cannot be had.
    int Join(CWideText& out, const char16_t* separator, const char16_t* suffix = nullptr, int startIndex = 0,
             int extra = 0) const;
};

// Name/value pairs of owned texts.
class CTextPairArray final : public CGrowArray<CTextPair> {
public:
    CTextPairArray() = default;
    explicit CTextPairArray(int growStep) : CGrowArray<CTextPair>(growStep) {}
    CTextPairArray(CTextPairArray&&) noexcept = default;
    CTextPairArray& operator=(CTextPairArray&&) noexcept = default;

    // Opens n empty pairs at index (0..count); returns the first, or null.
    CTextPair* InsertPairs(int index, int n) { return InsertSlots(index, n); }
    // Empties both texts of n pairs from index on (the slots stay).
    void FreeTexts(int index, int n);
};

// 16-bit characters; growth zero-fills.
class CWideCharBuffer final : public CGrowArray<char16_t> {
public:
    CWideCharBuffer() = default;
    explicit CWideCharBuffer(int growStep) : CGrowArray<char16_t>(growStep) {}
    CWideCharBuffer(CWideCharBuffer&&) noexcept = default;
    CWideCharBuffer& operator=(CWideCharBuffer&&) noexcept = default;

    // Adds n zeroed characters; null for n <= 0 or when growing fails.
    char16_t* Grow(int n)
    {
        if (n <= 0)
            return nullptr;
        char16_t* first = GrowRaw(n);
        if (first != nullptr)
            std::memset(first, 0, static_cast<size_t>(n) * sizeof(char16_t));
        return first;
    }
    // Adds n characters left as they are (the caller fills them); returns the first.
    char16_t* AppendSpace(int n) { return GrowRaw(n); }
};

// Bytes; Grow zero-fills, AppendSpace does not.
class CByteBuffer final : public CGrowArray<uint8_t> {
public:
    CByteBuffer() = default;
    explicit CByteBuffer(int growStep) : CGrowArray<uint8_t>(growStep) {}
    CByteBuffer(CByteBuffer&&) noexcept = default;
    CByteBuffer& operator=(CByteBuffer&&) noexcept = default;

    // Adds n zeroed bytes; null for n <= 0 or when growing fails.
    uint8_t* Grow(int n)
    {
        if (n <= 0)
            return nullptr;
        uint8_t* first = GrowRaw(n);
        if (first != nullptr)
            std::memset(first, 0, static_cast<size_t>(n));
        return first;
    }
    // Adds n bytes left as they are; returns the start of the new bytes.
    uint8_t* AppendSpace(int n) { return GrowRaw(n); }
    // Appends a copy of n bytes; false when growing fails.
    bool Append(const void* bytes, int n)
    {
        if (n <= 0)
            return n == 0;
        uint8_t* dest = GrowRaw(n);
        if (dest == nullptr)
            return false;
        std::memcpy(dest, bytes, static_cast<size_t>(n));
        return true;
    }
    char* GetChars() { return reinterpret_cast<char*>(m_data); }
    const char* GetChars() const { return reinterpret_cast<const char*>(m_data); }
};

// A block from operator new[] with its element count.
template <typename T>
class CHeapArray final {
public:
    CHeapArray() = default;
    CHeapArray(const CHeapArray&) = delete;
    CHeapArray& operator=(const CHeapArray&) = delete;
    CHeapArray(CHeapArray&& other) noexcept { Swap(other); }
    CHeapArray& operator=(CHeapArray&& other) noexcept
    {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }
    ~CHeapArray() { Free(); }

    // Replaces the block by n value-initialised elements; null when n <= 0 or out of memory.
    T* Alloc(int n)
    {
        Free();
        if (n <= 0)
            return nullptr;
        m_data = new (std::nothrow) T[static_cast<size_t>(n)]();
        m_count = m_data != nullptr ? n : 0;
        return m_data;
    }
    // Takes ownership of a block from new[].
    void Attach(T* data, int count)
    {
        Free();
        m_data = data;
        m_count = data != nullptr ? count : 0;
    }
    // Deletes the block and zeroes both fields.
    void Free()
    {
        delete[] m_data;
        m_data = nullptr;
        m_count = 0;
    }
    void Swap(CHeapArray& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_count, other.m_count);
    }

    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    int GetCount() const { return m_count; }
    T& operator[](int i) { return m_data[i]; }
    const T& operator[](int i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    int m_count = 0;
};

// Out codes of CTextTokenizer::Next besides a delimiter's low 8 bits.
constexpr int kTokenQuoteUnclosed = 0xFE00;  // a quoted field ran to the end; or-ed with the delimiter after it
constexpr int kTokenAfterQuote = 0xFFFF;     // a closing quote followed by a character outside the set

// Cuts a writable wide text at delimiter characters; writes terminators into it.
class CTextTokenizer final {
public:
    explicit CTextTokenizer(char16_t* text = nullptr) : m_cursor(text) {}
    void Attach(char16_t* text)
    {
        m_cursor = text;
        m_firstCall = true;
    }

    // Next token, or null when none is left. delimiters null means the set `"` `,`; a set whose
    // first character is `"` allows quoted fields. code receives how the token ended.
    char16_t* Next(const char16_t* delimiters = nullptr, int* code = nullptr, bool unescape = false,
                   bool trim = false);

    char16_t* GetCursor() const { return m_cursor; }

private:
    char16_t* m_cursor = nullptr;
    bool m_firstCall = true;
};

// Out code of CWideTextScanner::NextLine for a CR LF pair and for a line cut by the end.
constexpr int kLineCrLf = 0x0D0A;
constexpr int kLineAtEnd = 0xFFFF;

// Reads a range of wide text given as a start and a length in bytes; the text need not be
// terminated.
class CWideTextScanner final {
public:
    CWideTextScanner() { Reset(); }
    CWideTextScanner(const char16_t* start, int byteLength) { Attach(start, byteLength); }

    void Attach(const char16_t* start, int byteLength);
    // Points the scanner at an empty range.
    void Reset();

    // The line at the cursor and its length in bytes without its terminator; code gets 0 or
    // 10 (NUL, LF), 13 (lone CR), kLineCrLf or kLineAtEnd. Null at the end of the range.
    const char16_t* NextLine(int* byteLength, int* code);
    // A number at the cursor in the given radix (letters are digits 10-35); signs only when
    // allowed and only first. Returns the new cursor, or null (cursor kept) when nothing was read.
    const char16_t* ParseInt64(int64_t* value, bool allowSign, int radix = 10);
    // ParseInt64 within the 32-bit range: signed takes INT32_MIN..INT32_MAX; unsigned takes up to
    // 4294967295 (a negative value is stored as its low 32 bits). Out of range: null, value untouched.
    const char16_t* ParseInt32(int32_t* value, bool isSigned, int radix = 10);
    // Moves past characters of set (null or empty: tab, CR, LF, space); the cursor, or null when
    // the range ends first.
    const char16_t* SkipSet(const char16_t* set = nullptr);

    const char16_t* GetCursor() const { return m_cursor; }
    void SetCursor(const char16_t* cursor) { m_cursor = cursor; }
    const char16_t* GetEnd() const { return m_end; }
    bool IsAtEnd() const { return m_cursor >= m_end; }
    int GetByteLength() const { return m_byteLength; }
    int GetRemainingBytes() const { return static_cast<int>((m_end - m_cursor) * sizeof(char16_t)); }

private:
    const char16_t* m_cursor = nullptr;
    const char16_t* m_end = nullptr;
    int m_byteLength = 0;
};
