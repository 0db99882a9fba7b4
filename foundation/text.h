// The system's own texts: CWideText (UTF-16) and CNarrowText (8-bit), one pointer each.
//
// Neither keeps a length or a capacity: the length is found by scanning for the terminator,
// and every empty text points at the shared g_EmptyText, which is never freed or written.
// Texts pass through the printf-style formatters with Get(), never by value.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/resource.h"

extern char16_t g_EmptyText[1];

// C run-time heap wrappers used by every text and array.
void* MemAlloc(size_t bytes);
void* MemRealloc(void* p, size_t bytes);
void MemFree(void* p);

// Scratch size of the Format family, in characters.
constexpr int kFormatScratchChars = 20480;
// Size of a string-table load, in characters including the terminator.
constexpr int kLoadStringChars = 512;

// Allocation (characters or bytes) of an append that needs a units including the terminator:
// a rounded up to a multiple of 8, 32, 128, 512 or 2048 by its size, so repeated appends stay in
// a few size classes.
int AppendAllocationSize(int a);

// The text of a window or control, as the window-text helpers see it. The widget layer adapts
// its controls to this; foundation knows no window system.
class IWindowText {
public:
    virtual ~IWindowText() = default;
    virtual bool IsWindow() const = 0;
    virtual int GetTextLength() const = 0;                     // WM_GETTEXTLENGTH
    virtual int GetText(char16_t* buffer, int maxChars) const = 0;  // WM_GETTEXT, returns chars copied
    virtual void SetText(const char16_t* text) = 0;             // SetWindowText
};

class CWideText {
public:
    CWideText() : m_psz(g_EmptyText) {}
    CWideText(const char16_t* src);  // NOLINT: implicit like the C string it holds
    CWideText(const CWideText& other);
    CWideText(CWideText&& other) noexcept;
    CWideText& operator=(const CWideText& other);
    CWideText& operator=(CWideText&& other) noexcept;
    CWideText& operator=(const char16_t* src);
    ~CWideText();

    // Exact copy of another text (null or empty: g_EmptyText).
    void CopyConstruct(const CWideText* other);
    // For a text that owns nothing yet: n < 0 whole string, n > 0 first n characters.
    char16_t* InitFrom(const char16_t* src, int n);
    char16_t* Assign(const char16_t* src, int n = -1);
    char16_t* Set(const char16_t* src) { return Assign(src, -1); }
    char16_t* Append(const char16_t* src, int n = -1);

    char16_t* GetBuffer(int n);
    char16_t* ReleaseBuffer(int n = -1, bool shrink = false);
    void Empty();

    int Format(const char16_t* format, ...);
    int FormatV(const char16_t* format, va_list args);
    int AppendFormat(const char16_t* format, ...);
    int AppendFormatV(const char16_t* format, va_list args);

    int LoadString(HMODULE module, unsigned id);
    int AppendLoadString(HMODULE module, unsigned id);
    int FormatResource(HMODULE module, unsigned id, ...);
    int FormatVersion(uint32_t packedVersion, int style);

    // Opens a gap of n > 0 characters at pos (pos < 0: the end) for the caller to fill; null
    // when pos lies past the end, n is not positive or the allocation fails.
    char16_t* Splice(int pos, int n);
    int InsertAt(int pos, const char16_t* src, int n = -1);
    int Replace(const char16_t* pattern, const char16_t* replacement, int start = 0);
    int ReplaceChar(char16_t c, char16_t d, int q = -1);
    void TrimLeft();
    void TrimRight();
    int ReverseFindOneOf(const char16_t* set) const;
    bool IsDigits() const;
    int Compare(const char16_t* other) const;
    int CompareNoCase(const char16_t* other) const;
    int CompareNoCaseN(const char16_t* other, int n) const;

    bool LoadWindowText(const IWindowText* window);
    void ApplyToWindow(IWindowText* window) const;

    // Path operations (separators '\' and '/').
    const char16_t* GetExtension() const;
    bool SetExtension(const char16_t* extension, bool replace);
    int EnsureTrailingSlash();
    int CutFileName(bool removeSeparator, CWideText* name = nullptr);
    // A shell folder (see GetFolderPath in foundation/files.h) with a trailing separator.
    bool SetSpecialFolder(const void* owner, int csidl, const void* token = nullptr, unsigned flags = 0);

    // Code-page conversions.
    char16_t* FromMultiByte(const char* bytes, int count, int codePage);
    char16_t* AssignMultiByte(const char* bytes, int count, int codePage);

    const char16_t* Get() const { return m_psz; }
    char16_t* GetRaw() { return m_psz; }
    operator const char16_t*() const { return m_psz; }  // NOLINT
    int GetLength() const;
    bool IsEmpty() const { return m_psz[0] == 0; }
    bool IsOnEmptyText() const { return m_psz == g_EmptyText; }

private:
    char16_t* m_psz;
};

class CNarrowText {
public:
    CNarrowText() : m_psz(reinterpret_cast<char*>(g_EmptyText)) {}
    CNarrowText(const char* src);  // NOLINT
    explicit CNarrowText(const CNarrowText* other);
    CNarrowText(const CNarrowText& other);
    CNarrowText(CNarrowText&& other) noexcept;
    CNarrowText& operator=(const CNarrowText& other);
    CNarrowText& operator=(CNarrowText&& other) noexcept;
    ~CNarrowText();

    char* InitFrom(const char* src, int n);
    char* Assign(const char* src, int n = -1);
    char* Append(const char* src, int n = -1);
    char* GetBuffer(int n);
    char* ReleaseBuffer(int n = -1, bool shrink = false);
    void Empty();
    int Format(const char* format, ...);
    int FormatV(const char* format, va_list args);
    char* Splice(int pos, int n);
    int Replace(const char* pattern, const char* replacement, int start = 0);

    // Encodings.
    int SetUtf8FromWide(const char16_t* wide, int count, bool bigEndian);
    int DecodeTo(class CWideCharBuffer& out) const;
    int ToUtf8(int codePage, const char* bytes = nullptr, int count = -1);
    char* FromWide(const char16_t* wide, int count, int codePage);
    char* AssignWide(const char16_t* wide, int count, int codePage);

    const char* Get() const { return m_psz; }
    char* GetRaw() { return m_psz; }
    operator const char*() const { return m_psz; }  // NOLINT
    int GetLength() const;
    bool IsEmpty() const { return m_psz[0] == 0; }
    bool IsOnEmptyText() const { return m_psz == reinterpret_cast<const char*>(g_EmptyText); }

private:
    char* m_psz;
};

// printf-style formatting of the system's own (UTF-16 and 8-bit), independent of the process
// locale. %s is a text of the format's own width, %S / %ls / %hs pick the other width explicitly.
// Writes at most cap characters, and a terminator behind them only when there is room; returns
// the count, or -1 when the output would exceed cap or the format is bad (%n is refused).
int FormatToBuffer(char16_t* buffer, size_t cap, const char16_t* format, va_list args);
int FormatToBuffer(char* buffer, size_t cap, const char* format, va_list args);

int FormatBounded(char16_t* buffer, int n, bool keepTerminator, const char16_t* format, ...);
char16_t* TrimBlanksInPlace(char16_t* text);

// UTF-16 text to UTF-8, at most limit bytes; a sequence is not split. A lone surrogate becomes
// U+FFFD.
std::string NarrowToUtf8(const char16_t* s, size_t limit = SIZE_MAX);

int WideLength(const char16_t* s);
int NarrowLength(const char* s);
int CompareWide(const char16_t* a, const char16_t* b);
int CompareNarrow(const char* a, const char* b);
int CompareWideEx(const char16_t* a, const char16_t* b);
int CompareNarrowEx(const char* a, const char* b);
// Case-insensitive compare, letters folded to lower case; -1, 0 or 1.
int CompareWideNoCase(const char16_t* a, const char16_t* b);
int CompareWideNoCaseN(const char16_t* a, const char16_t* b, int n);
void CopyWide(char16_t* dest, const char16_t* src);
void CopyNarrow(char* dest, const char* src);
char16_t* CopyWideN(char16_t* dest, const char16_t* src, int n);
int NulToSpace(char* bytes, int count);
