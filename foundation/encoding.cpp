// Code pages and text encodings.
//
// Windows code page numbers are mapped to iconv converters. Stateless single- and double-byte
// code pages are turned into lookup tables at first use (every byte and every lead/trail pair
// probed once through iconv), so their conversions never call iconv again; stateful and
// multi-byte ones (ISO-2022, UTF-7, GB18030, EUC-JP, ...) go through iconv each time. UTF-8 and
// UTF-16 are converted by hand.
#include "foundation/encoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>

#include "foundation/arrays.h"
#include "foundation/clock.h"

namespace {

// Decoders write this unit for bytes they cannot map. The code tables also use it to mark "no
// character", so any byte or pair that iconv itself decodes to U+FFFD counts as unmapped there.
constexpr char16_t kReplacementChar = 0xFFFD;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// The iconv name for UTF-16 in host byte order. With it, iconv output can be stored straight into
// char16_t arrays and char16_t input handed to iconv as raw memory, with no byte swapping.
constexpr const char* kHostUtf16 = "UTF-16BE";
#else
constexpr const char* kHostUtf16 = "UTF-16LE";
#endif

inline bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
// A UTF-8 continuation byte has the bit pattern 10xxxxxx, that is 0x80-0xBF.
inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// memcpy reads eight bytes in host order from any address, with no alignment or aliasing
// requirement on p.
inline uint64_t Load64(const void* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Assembles the value little-endian on every host, so p[0] always lands in bits 0-7. The window
// decoder relies on this to find a lead byte in the low byte and its continuations above it.
inline uint32_t Load32Le(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A null pointer counts as empty. A negative count means the text runs to its first NUL. A count
// of zero or more is taken as given, so NULs inside that span are converted like any other byte.
inline int CountOrLength(const char* bytes, int count)
{
    if (bytes == nullptr)
        return 0;
    if (count < 0)
        return static_cast<int>(std::strlen(bytes));
    return count;
}

// The wide form of the rule above: null is empty, and a negative count asks WideLength for the
// length.
inline int CountOrLength(const char16_t* wide, int count)
{
    if (wide == nullptr)
        return 0;
    if (count < 0)
        return WideLength(wide);
    return count;
}

// Large conversion outputs are fresh blocks written once from start to end; asking for huge
// pages there saves most of their page faults.
void AdviseLargeOutput(void* block, size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    // A 2 MiB huge page.
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    // A block smaller than two huge pages may hold no whole aligned huge page once its ends are
    // rounded, so small blocks are skipped.
    if (block == nullptr || bytes < 2 * kHugePage)
        return;
    // Start rounds up and end rounds down, so only whole aligned huge pages inside the block are
    // advised. For a 4 MiB block at 0x1000, start is 0x200000 and end is 0x400000, which gives one
    // page. The madvise result is ignored, because the advice changes no contents.
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// ---- Active code page ------------------------------------------------------------------------

std::atomic<int> g_activeCodePageOverride{0};

// Parsed once, when first called. A static local is initialised exactly once even across threads,
// so later changes to KST_ACP are not seen. An absent or empty variable gives -1. So do text that
// is not wholly decimal ("949x") and a number outside 0-65535; "949" gives 949.
int EnvironmentCodePage()
{
    static const int value = [] {
        const char* text = std::getenv("KST_ACP");
        if (text == nullptr || *text == 0)
            return -1;
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (end == text || *end != 0 || n < 0 || n > 65535)
            return -1;
        return static_cast<int>(n);
    }();
    return value;
}

// ---- Code page catalogue ---------------------------------------------------------------------

enum class CodePageKind { Utf8, Utf16Le, Utf16Be, Table, Iconv };

struct CodePageName {
    int codePage;
    const char* iconvName;
    bool tableable;  // stateless single- or double-byte: may become a lookup table
};

// Searched linearly by FindCodePageName. Several code pages share one iconv name (708 and 28596,
// 28598 and 38598, 50220-50222), yet each number gets its own cached state and table. Entries
// marked false always go through iconv.
const CodePageName kCodePageNames[] = {
    {37, "IBM037", true},
    {437, "IBM437", true},
    {500, "IBM500", true},
    {708, "ISO-8859-6", true},
    {737, "CP737", true},
    {775, "CP775", true},
    {850, "IBM850", true},
    {852, "IBM852", true},
    {855, "IBM855", true},
    {857, "IBM857", true},
    {858, "IBM858", true},
    {860, "IBM860", true},
    {861, "IBM861", true},
    {862, "IBM862", true},
    {863, "IBM863", true},
    {864, "IBM864", true},
    {865, "IBM865", true},
    {866, "IBM866", true},
    {869, "IBM869", true},
    {874, "CP874", true},
    {875, "IBM875", true},
    {932, "CP932", true},
    {936, "CP936", true},
    {949, "CP949", true},
    {950, "CP950", true},
    {1026, "IBM1026", true},
    {1047, "IBM1047", true},
    {1140, "IBM1140", true},
    {1250, "CP1250", true},
    {1251, "CP1251", true},
    {1252, "CP1252", true},
    {1253, "CP1253", true},
    {1254, "CP1254", true},
    {1255, "CP1255", false},  // iconv combines and splits marks here
    {1256, "CP1256", true},
    {1257, "CP1257", true},
    {1258, "CP1258", false},
    {1361, "JOHAB", true},
    {10000, "MACINTOSH", true},
    {10007, "MAC-CYRILLIC", true},
    {10017, "MACUKRAINIAN", true},
    {10029, "MAC-CENTRALEUROPE", true},
    {10079, "MAC-IS", true},
    {12000, "UTF-32LE", false},
    {12001, "UTF-32BE", false},
    {20127, "ASCII", true},
    {20866, "KOI8-R", true},
    {20932, "EUC-JP", false},
    {20936, "GB2312", true},
    {21866, "KOI8-U", true},
    {28591, "ISO-8859-1", true},
    {28592, "ISO-8859-2", true},
    {28593, "ISO-8859-3", true},
    {28594, "ISO-8859-4", true},
    {28595, "ISO-8859-5", true},
    {28596, "ISO-8859-6", true},
    {28597, "ISO-8859-7", true},
    {28598, "ISO-8859-8", true},
    {28599, "ISO-8859-9", true},
    {28603, "ISO-8859-13", true},
    {28605, "ISO-8859-15", true},
    {38598, "ISO-8859-8", true},
    {50220, "ISO-2022-JP", false},
    {50221, "ISO-2022-JP", false},
    {50222, "ISO-2022-JP", false},
    {50225, "ISO-2022-KR", false},
    {50227, "ISO-2022-CN", false},
    {51932, "EUC-JP-MS", false},
    {51936, "EUC-CN", true},
    {51949, "EUC-KR", true},
    {54936, "GB18030", false},
    {65000, "UTF-7", false},
};

// The first entry with that number wins. Null makes LookupCodePage cache the code page as unknown.
const CodePageName* FindCodePageName(int codePage)
{
    for (const CodePageName& entry : kCodePageNames) {
        if (entry.codePage == codePage)
            return &entry;
    }
    return nullptr;
}

// Lead-byte ranges of the double-byte code pages (low, high pairs). A byte of these ranges
// starts a pair even where the converter knows no character of its row (the user-defined rows,
// such as C9 and FE of 949), so that the pair's trail byte is never read as a character of its own.
struct LeadByteRanges {
    // Up to three low/high pairs per code page. A zero low byte ends the list early.
    int codePage;
    uint8_t ranges[6];
};

const LeadByteRanges kLeadByteRanges[] = {
    {932, {0x81, 0x9F, 0xE0, 0xFC}},
    {936, {0x81, 0xFE}},
    {949, {0x81, 0xFE}},
    {950, {0x81, 0xFE}},
    {1361, {0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9}},
    {20936, {0xA1, 0xFE}},
    {51936, {0xA1, 0xFE}},
    {51949, {0xA1, 0xFE}},
};

// Each listed pair for the code page is tested in turn. For 1361, byte 0xDA falls in D8-DE and is
// a lead, while 0xD5 falls between D3 and D8 and is not.
bool IsDeclaredLeadByte(int codePage, int byte)
{
    for (const LeadByteRanges& entry : kLeadByteRanges) {
        if (entry.codePage != codePage)
            continue;
        // With six bytes, i takes 0, 2 and 4. The zero test stops at the first unused pair.
        for (size_t i = 0; i + 1 < sizeof entry.ranges && entry.ranges[i] != 0; i += 2) {
            if (byte >= entry.ranges[i] && byte <= entry.ranges[i + 1])
                return true;
        }
    }
    return false;
}

// Lookup tables of a stateless single- or double-byte code page.
struct CodeTable {
    // Built once by BuildTable and read without locking by DecodeTable and EncodeTable. When
    // asciiCompatible is false, those functions send bytes and units below 0x80 through the tables
    // like any others.
    bool asciiCompatible = true;       // bytes 0-0x7F are ASCII both ways
    bool lead[256] = {};               // lead byte of a two-byte character
    // Set only for trails of rows whose lead the converter accepted. DecodeTable uses it to decide
    // whether a byte after a lead is consumed as a failed pair.
    bool trail[256] = {};              // trail byte of at least one mapped pair
    char16_t single[256] = {};         // unit of a single byte (U+FFFD: none)
    // Allocated, with 65536 entries, only when the code page has lead bytes. Trail 0 is never
    // probed, so every lead << 8 entry stays U+FFFD.
    std::unique_ptr<char16_t[]> pairs; // unit of (lead << 8 | trail), U+FFFD: none
    // Indexed by UTF-16 unit. Since 0 means "none", EncodeTable treats unit 0 separately and
    // writes byte 0 for it.
    std::unique_ptr<uint16_t[]> reverse;  // bytes of a unit: < 0x100 one byte, else two; 0 none
    // Replaced by the code page's own single byte for '?' when it has one.
    uint8_t defaultByte = '?';
    // Either 1 or 2. FromWideInto and FromWide multiply it by the unit count to bound the output
    // size.
    int maxBytes = 1;
};

// kind selects the converter. iconvName is kept for both the table and iconv kinds. table is set
// only for the table kind, whose conversions never call iconv.
struct CodePageState {
    CodePageKind kind = CodePageKind::Iconv;
    const char* iconvName = nullptr;
    std::unique_ptr<CodeTable> table;
};

// Owns one iconv descriptor. iconv_open reports failure as (iconv_t)-1, which IsOpen tests and the
// destructor skips. Copying is deleted, so a descriptor is closed only once.
class CIconv final {
public:
    CIconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CIconv()
    {
        if (IsOpen())
            iconv_close(m_cd);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Negative codes, kept apart from unit counts, which are zero or more.
enum : int { kProbeInvalid = -1, kProbeIncomplete = -2 };

// Converts one byte sequence on its own; returns the units produced (into out, at most 4), or
// kProbeInvalid / kProbeIncomplete.
int Probe(iconv_t cd, const uint8_t* bytes, size_t n, char16_t out[4])
{
    // Resets the converter to its initial state, so a shift left by an earlier probe cannot change
    // how these bytes decode.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    size_t inLeft = n;
    char* outPtr = reinterpret_cast<char*>(out);
    // Room for four units. A byte sequence that yields more fails with E2BIG and is reported as
    // invalid.
    size_t outLeft = 4 * sizeof(char16_t);
    size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // EINVAL means the input ended inside a sequence, so the bytes are a valid prefix, such as a
    // lone lead byte. EILSEQ and any other error mean the bytes cannot be decoded.
    if (r == static_cast<size_t>(-1))
        return errno == EINVAL ? kProbeIncomplete : kProbeInvalid;
    // Bytes left over mean iconv stopped before the end without reporting an error. The sequence
    // is treated as invalid.
    if (inLeft != 0)
        return kProbeInvalid;
    // The flush call emits any output held back and returns the converter to its initial state
    // before the unit count is taken.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
        return kProbeInvalid;
    // Converts written bytes to units. One byte that decodes to 'A' leaves 6 of 8 bytes free, so
    // (8 - 6) / 2 = 1 unit.
    return static_cast<int>((4 * sizeof(char16_t) - outLeft) / sizeof(char16_t));
}

// Probes the code page byte by byte and pair by pair; null when it is not a stateless single-
// or double-byte code page.
std::unique_ptr<CodeTable> BuildTable(int codePage, const char* name)
{
    // Every probe uses this one decoder, reset before each call.
    CIconv decoder(kHostUtf16, name);
    if (!decoder.IsOpen())
        return nullptr;
    auto table = std::make_unique<CodeTable>();
    char16_t out[4];
    bool anyLead = false;
    // Lead bytes that iconv rejects alone but that the code page declares as leads. Their pairs
    // are not probed and stay U+FFFD.
    bool unmappedRow[256] = {};  // a lead byte the converter refuses on its own
    // Each byte is first decoded alone. The result classifies it as a single character, a lead, a
    // state byte or unmapped.
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        int r = Probe(decoder.Get(), &byte, 1, out);
        table->single[b] = kReplacementChar;
        // A byte that iconv wants more input for is a lead. A lead below 0x80 fits neither the
        // pair probing, which starts at 0x80, nor the ASCII fast paths, so such a code page stays
        // with iconv.
        if (r == kProbeIncomplete) {
            if (b < 0x80)
                return nullptr;
            table->lead[b] = true;
            anyLead = true;
        } else if (r == 1) {
            table->single[b] = out[0];
        } else if (r == 0) {
            return nullptr;  // a shift or state byte
        } else if (b >= 0x80 && IsDeclaredLeadByte(codePage, b)) {
            table->lead[b] = true;
            unmappedRow[b] = true;
            anyLead = true;
        }
    }
    // ASCII compatibility requires each byte below 0x80 to decode to the unit of the same value.
    // One mismatch, as in an EBCDIC code page, turns off the ASCII shortcuts in both directions.
    for (int b = 0; b < 0x80; ++b) {
        if (table->single[b] != b)
            table->asciiCompatible = false;
    }
    if (anyLead) {
        table->maxBytes = 2;
        table->pairs.reset(new char16_t[65536]);
        std::fill(table->pairs.get(), table->pairs.get() + 65536, kReplacementChar);
        for (int lead = 0x80; lead < 256; ++lead) {
            if (!table->lead[lead] || unmappedRow[lead])
                continue;
            // Trail 0 is skipped, so a NUL byte after a lead never forms a pair.
            for (int trail = 1; trail < 256; ++trail) {
                uint8_t pair[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
                int r = Probe(decoder.Get(), pair, 2, out);
                // A two-byte probe that still wants more input shows sequences of three or more
                // bytes. The table model holds at most two, so the code page stays with iconv.
                if (r == kProbeIncomplete)
                    return nullptr;  // three or more bytes
                // Only pairs that decode to exactly one unit are stored. A pair yielding a
                // surrogate pair or several units stays U+FFFD.
                if (r == 1) {
                    table->pairs[lead << 8 | trail] = out[0];
                    table->trail[trail] = true;
                }
            }
        }
    }

    // Reverse table; a unit reached from several byte sequences takes the one iconv encodes it to.
    table->reverse.reset(new uint16_t[65536]());
    // The first byte sequence found for a unit takes its reverse slot. Every later one only queues
    // the unit here, so iconv's own encoder can settle which sequence wins.
    std::vector<char16_t> duplicates;
    auto addReverse = [&](char16_t unit, uint16_t code) {
        // U+FFFD and unit 0 are never stored. U+FFFD marks unmapped entries, and 0 is the "none"
        // value of reverse.
        if (unit == kReplacementChar || unit == 0)
            return;
        if (table->reverse[unit] != 0)
            duplicates.push_back(unit);
        else
            table->reverse[unit] = code;
    };
    // Single bytes are added before pairs, so when iconv cannot settle a duplicate, the one-byte
    // form keeps the slot.
    for (int b = 0; b < 256; ++b) {
        if (!table->lead[b])
            addReverse(table->single[b], static_cast<uint16_t>(b));
    }
    if (anyLead) {
        // Only codes 0x8000 and up can have a lead byte (0x80 or higher) as their high byte. Codes
        // with trail 0 are skipped, as they were never probed.
        for (int code = 0x8000; code < 65536; ++code) {
            if (table->lead[code >> 8] && (code & 0xFF) != 0)
                addReverse(table->pairs[code], static_cast<uint16_t>(code));
        }
    }
    if (!duplicates.empty()) {
        CIconv encoder(name, kHostUtf16);
        for (char16_t unit : duplicates) {
            // Without an encoder, every duplicate keeps the sequence that was found first.
            if (!encoder.IsOpen())
                break;
            iconv(encoder.Get(), nullptr, nullptr, nullptr, nullptr);
            char16_t source = unit;
            char* in = reinterpret_cast<char*>(&source);
            size_t inLeft = sizeof source;
            uint8_t bytes[8];
            char* outPtr = reinterpret_cast<char*>(bytes);
            size_t outLeft = sizeof bytes;
            // A unit that iconv cannot encode keeps its provisional sequence.
            if (iconv(encoder.Get(), &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
                continue;
            size_t n = sizeof bytes - outLeft;
            // iconv's bytes are accepted only if the tables decode them back to the same unit.
            // This keeps reverse from ever naming a sequence that DecodeTable would read as
            // another character.
            if (n == 1 && !table->lead[bytes[0]] && table->single[bytes[0]] == unit)
                table->reverse[unit] = bytes[0];
            else if (n == 2 && table->lead[bytes[0]] && table->pairs[bytes[0] << 8 | bytes[1]] == unit)
                table->reverse[unit] = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        }
    }
    // In a code page whose '?' is not at 0x3F, the default byte follows the code page's own
    // question mark. A two-byte or missing '?' leaves the ASCII byte.
    uint16_t question = table->reverse[u'?'];
    if (question != 0 && question < 0x100)
        table->defaultByte = static_cast<uint8_t>(question);
    return table;
}

// Guards g_codePages, including the table building done while an entry is made.
std::mutex g_codePageMutex;
// Entries are never erased. The states live on the heap, so pointers handed out stay valid even
// when the map rehashes. Unknown code pages are stored as null so they are not probed again.
std::unordered_map<int, std::unique_ptr<CodePageState>> g_codePages;

// The converter state of a code page, built at first use; null for an unknown code page.
const CodePageState* LookupCodePage(int codePage)
{
    // The hand-written codecs need no iconv and no table. They are returned without taking the
    // lock.
    static const CodePageState utf8{CodePageKind::Utf8, nullptr, nullptr};
    static const CodePageState utf16Le{CodePageKind::Utf16Le, nullptr, nullptr};
    static const CodePageState utf16Be{CodePageKind::Utf16Be, nullptr, nullptr};
    if (codePage == kCodePageUtf8)
        return &utf8;
    if (codePage == kCodePageUtf16Le)
        return &utf16Le;
    if (codePage == kCodePageUtf16Be)
        return &utf16Be;

    // The lock is held through BuildTable, which can probe tens of thousands of pairs, so other
    // first lookups wait for it.
    std::lock_guard<std::mutex> lock(g_codePageMutex);
    auto found = g_codePages.find(codePage);
    if (found != g_codePages.end())
        return found->second.get();
    std::unique_ptr<CodePageState> state;
    if (const CodePageName* entry = FindCodePageName(codePage)) {
        CIconv probe(kHostUtf16, entry->iconvName);
        // A code page that iconv cannot open stays unknown: state remains null.
        if (probe.IsOpen()) {
            state = std::make_unique<CodePageState>();
            state->iconvName = entry->iconvName;
            if (entry->tableable)
                state->table = BuildTable(codePage, entry->iconvName);
            // A code page that cannot be tabulated, or that was not tried, falls back to
            // converting through iconv on every call.
            state->kind = state->table ? CodePageKind::Table : CodePageKind::Iconv;
        }
    }
    // Read before the move, which empties state.
    const CodePageState* result = state.get();
    g_codePages.emplace(codePage, std::move(state));
    return result;
}

// ---- 64-byte windows of UTF-8 ----------------------------------------------------------------
//
// Text made of ASCII and 2- and 3-byte sequences (nearly all web text in Hangul, CJK, Latin or
// Cyrillic) is decoded 64 bytes at a time: byte classes become bit masks, the structure is
// checked with a few mask operations, and each character is decoded from its start position
// without a branch on its length. Any other window goes through the byte-wise decoder.

constexpr int kWindow = 64;
// Characters that start at or after this position are left to the next window, so that each
// character taken lies wholly inside the window.
constexpr int kWindowCut = kWindow - 3;

// Bit i of each mask describes byte i of the window.
struct WindowMasks {
    uint64_t high = 0;     // 0x80-0xFF
    uint64_t cont = 0;     // 0x80-0xBF
    uint64_t lead2 = 0;    // 0xC0-0xDF
    uint64_t lead3 = 0;    // 0xE0-0xEF
    uint64_t c0c1 = 0;     // 0xC0, 0xC1 (overlong leads)
    uint64_t e0 = 0;       // 0xE0
    uint64_t contLow = 0;  // 0x80-0x9F
};

#if defined(__SSE2__)
// The byte mask of one 16-byte part, placed at bit 16 * k of the window mask.
inline uint64_t Movemask(__m128i v, int k)
{
    // _mm_movemask_epi8 packs the sign bit of each of the 16 bytes. The cast keeps those 16 bits
    // before they are shifted into place.
    return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(v))) << (16 * k);
}

inline WindowMasks ClassifyWindow(const uint8_t* p)
{
    WindowMasks m;
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // Bytes 0x80 and up are exactly those with the sign bit set.
        m.high |= Movemask(v, k);
        // The compare is signed: 0x80-0xBF are -128 to -65, below 0xC0 (-64). ASCII is positive
        // and falls out.
        m.cont |= Movemask(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)), k);
        // Below 0xA0 (-96) in the same signed order leaves 0x80-0x9F.
        m.contLow |= Movemask(_mm_cmplt_epi8(v, _mm_set1_epi8(-96)), k);
        // 110xxxxx: masking the top three bits and comparing with 0xC0 finds the 2-byte leads.
        m.lead2 |= Movemask(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                           _mm_set1_epi8(static_cast<char>(0xC0))), k);
        // 1110xxxx: the 3-byte leads.
        m.lead3 |= Movemask(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))),
                                           _mm_set1_epi8(static_cast<char>(0xE0))), k);
        // Masking the lowest bit makes 0xC0 and 0xC1 both compare equal to 0xC0.
        m.c0c1 |= Movemask(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                          _mm_set1_epi8(static_cast<char>(0xC0))), k);
        m.e0 |= Movemask(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))), k);
    }
    return m;
}

// Interleaving each byte with a zero byte zero-extends 16 bytes into 16 units per step, writing
// exactly 64 units.
inline void WidenAscii64(const uint8_t* p, char16_t* d)
{
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k + 8), _mm_unpackhi_epi8(v, zero));
    }
}
// Defined only with SSE2. Without it, both UTF-8 decoders work byte by byte.
#define KST_UTF8_WINDOWS 1
#endif

// By the high nibble of a lead byte: its payload mask (low byte) and the right shift that
// brings a 3-byte-aligned value to the character (high byte).
constexpr uint16_t kWindowLeads[16] = {
    0x0C7F, 0x0C7F, 0x0C7F, 0x0C7F, 0x0C7F, 0x0C7F, 0x0C7F, 0x0C7F,  // ASCII
    0, 0, 0, 0,                                                      // continuation bytes
    0x061F, 0x061F,                                                  // 2-byte leads
    0x000F,                                                          // 3-byte leads
    0,
};

#if defined(KST_UTF8_WINDOWS)
// Decodes (or counts) the characters of one window when the window holds only ASCII and
// complete 2- and 3-byte sequences (standard: no overlong forms either). Returns the bytes
// consumed, or 0 when the window needs the byte-wise decoder; units and multiByte grow by the
// characters taken and by those of them that are multi-byte.
template <bool Write, bool Standard>
inline int DecodeWindow(const uint8_t* p, char16_t* d, size_t& units, int64_t& multiByte)
{
    // The checks below must all pass before anything is written. A return of 0 leaves units,
    // multiByte and the output untouched.
    WindowMasks m = ClassifyWindow(p);
    // An all-ASCII window is widened whole.
    if (m.high == 0) {
        if constexpr (Write)
            WidenAscii64(p, d + units);
        units += kWindow;
        return kWindow;
    }
    // Continuation bytes must sit exactly one place after each 2-byte lead and one and two places
    // after each 3-byte lead. Shifts past bit 63 drop out, and characters that start that late are
    // not taken from this window.
    uint64_t expected = m.lead2 << 1 | m.lead3 << 1 | m.lead3 << 2;
    uint64_t other = m.high & ~m.cont & ~m.lead2 & ~m.lead3;
    // Any high byte that is neither a continuation nor a 2- or 3-byte lead, such as a 4-byte lead,
    // sends the window to the byte-wise decoder. So do continuations that do not match their leads
    // exactly, and a window that begins inside a character.
    if (other != 0 || m.cont != expected || (m.cont & 1) != 0)
        return 0;
    if constexpr (Standard) {
        // Standard decoding also rejects the overlong leads 0xC0/0xC1 and 0xE0 followed by
        // 0x80-0x9F. Surrogate forms after 0xED pass, as in the byte-wise standard decoder.
        if (m.c0c1 != 0 || ((m.e0 << 1) & m.contLow) != 0)
            return 0;
    }
    const uint64_t cutMask = (uint64_t{1} << kWindowCut) - 1;
    // Characters start at the non-continuation bytes. Only starts below the cut are taken.
    uint64_t starts = ~m.cont & cutMask;
    // The first start at or after byte 61 is where the next window begins. The checks above leave
    // at least one of bytes 61-63 a start, so the operand is never zero. With a 3-byte character
    // at 60-62, byte 63 starts the next window and 63 bytes are consumed.
    int consumed = __builtin_ctzll(~m.cont & ~cutMask);
    // Multi-byte characters are the starts that are high bytes.
    multiByte += __builtin_popcountll(starts & m.high);
    if constexpr (!Write) {
        units += static_cast<size_t>(__builtin_popcountll(starts));
    } else {
        char16_t* out = d + units;
        while (starts != 0) {
            unsigned i = static_cast<unsigned>(__builtin_ctzll(starts));
            starts &= starts - 1;
            // The start i is at most 60, so the four bytes read end at byte 63 of the window.
            uint32_t w = Load32Le(p + i);  // i + 3 < kWindow
            // The lead's payload goes to bits 12 and up, the continuations below it; the shift
            // then drops what belongs to the next characters. No branch: scripts alternate too
            // often for the branch predictor.
            uint32_t lead = kWindowLeads[(w >> 4) & 0xF];
            // For E4 B8 80 the mask 0x0F and shift 0 give 0x4000 | 0xE00 | 0 = U+4E00. For C3 A9
            // the mask 0x1F and shift 6 give (0x3000 | 0xA40 | x) >> 6 = U+00E9, with the next
            // byte's bits x dropped. ASCII shifts by 12, dropping everything but its own 7 bits.
            uint32_t u = ((w & lead & 0xFF) << 12 | (w & 0x3F00) >> 2 | (w >> 16 & 0x3F)) >> (lead >> 8);
            *out++ = static_cast<char16_t>(u);
        }
        // units becomes the total written so far, counted from the start of d.
        units = static_cast<size_t>(out - d);
    }
    return consumed;
}
#endif

// Bytes the byte-wise decoder handles after a window that needed it.
constexpr int kBytewiseRun = 16;

// ---- Standard UTF-8 (code page 65001) --------------------------------------------------------

// Decodes UTF-8; each maximal ill-formed part becomes U+FFFD. The 3-byte surrogate forms are
// taken as their units, so the system's own encoder output comes back unchanged.
template <bool Write>
size_t DecodeUtf8Standard(const uint8_t* p, const uint8_t* end, char16_t* d)
{
    // Every decoder path writes at most one unit per input byte: a 4-byte form gives two units,
    // and each U+FFFD covers at least one byte. ToWide relies on this bound.
    size_t n = 0;
    auto put = [&](char16_t u) {
        if constexpr (Write)
            d[n] = u;
        ++n;
    };
    while (p < end) {
        const uint8_t* stop = end;
#if defined(KST_UTF8_WINDOWS)
        // A window is tried only when 64 bytes remain, since it reads all of them.
        if (end - p >= kWindow) {
            int64_t multiByte = 0;
            int consumed = DecodeWindow<Write, true>(p, d, n, multiByte);
            if (consumed != 0) {
                p += consumed;
                continue;
            }
            // After a window fails, 16 bytes go byte by byte before windows are tried again. A
            // character that crosses the stop point is still finished whole, because the loop
            // tests the stop only between characters.
            stop = p + kBytewiseRun;
        }
#endif
        while (p < stop) {
            uint8_t b = *p;
            if (b < 0x80) {
                put(b);
                p += 1;
            } else if (b >= 0xC2 && b <= 0xDF) {
                // A 2-byte lead without its continuation gives one U+FFFD for the lead alone. The
                // following byte is read anew.
                if (end - p >= 2 && IsContinuation(p[1])) {
                    put(static_cast<char16_t>((b & 0x1F) << 6 | (p[1] & 0x3F)));
                    p += 2;
                } else {
                    put(kReplacementChar);
                    p += 1;
                }
            } else if (b >= 0xE0 && b <= 0xEF) {
                // After 0xE0 the second byte must be at least 0xA0, which excludes overlong forms.
                // 0xED keeps the full range, so surrogate forms decode to their own units.
                uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;
                if (end - p >= 2 && p[1] >= lo && p[1] <= 0xBF) {
                    if (end - p >= 3 && IsContinuation(p[2])) {
                        put(static_cast<char16_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)));
                        p += 3;
                    } else {
                        put(kReplacementChar);
                        p += 2;
                    }
                } else {
                    put(kReplacementChar);
                    p += 1;
                }
            } else if (b >= 0xF0 && b <= 0xF4) {
                // After 0xF0 the second byte must be 0x90 or more, which excludes overlong forms.
                // After 0xF4 it may be at most 0x8F, which keeps the value at or below U+10FFFF.
                uint8_t lo = b == 0xF0 ? 0x90 : 0x80;
                uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;
                if (end - p < 2 || p[1] < lo || p[1] > hi) {
                    put(kReplacementChar);
                    p += 1;
                } else if (end - p < 3 || !IsContinuation(p[2])) {
                    put(kReplacementChar);
                    p += 2;
                } else if (end - p < 4 || !IsContinuation(p[3])) {
                    put(kReplacementChar);
                    p += 3;
                } else {
                    // F0 9F 98 80 gives 0x1F600. Less 0x10000 that is 0xF600, which splits into
                    // D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
                    uint32_t v = (b & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
                    v -= 0x10000;
                    put(static_cast<char16_t>(0xD800 + (v >> 10)));
                    put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
                    p += 4;
                }
            } else {
                // Stray continuations, 0xC0, 0xC1 and 0xF5-0xFF each become one U+FFFD.
                put(kReplacementChar);
                p += 1;
            }
        }
    }
    return n;
}

// Encodes UTF-16 as standard UTF-8: pairs become 4-byte forms, a lone surrogate U+FFFD.
template <bool Write>
size_t EncodeUtf8Standard(const char16_t* s, const char16_t* end, uint8_t* d)
{
    // At most 3 bytes per unit: a pair uses 4 bytes for its 2 units. FromWideInto's n * 3 bound
    // rests on this.
    size_t n = 0;
    while (s < end) {
        uint32_t u = *s++;
        if (u < 0x80) {
            if constexpr (Write)
                d[n] = static_cast<uint8_t>(u);
            n += 1;
        } else if (u < 0x800) {
            if constexpr (Write) {
                d[n] = static_cast<uint8_t>(0xC0 | u >> 6);
                d[n + 1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            }
            n += 2;
        } else if (IsHighSurrogate(u) && s < end && IsLowSurrogate(*s)) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
            uint32_t v = 0x10000 + ((u - 0xD800) << 10) + (*s++ - 0xDC00);
            if constexpr (Write) {
                d[n] = static_cast<uint8_t>(0xF0 | v >> 18);
                d[n + 1] = static_cast<uint8_t>(0x80 | (v >> 12 & 0x3F));
                d[n + 2] = static_cast<uint8_t>(0x80 | (v >> 6 & 0x3F));
                d[n + 3] = static_cast<uint8_t>(0x80 | (v & 0x3F));
            }
            n += 4;
        } else {
            // A lone surrogate is written as U+FFFD, that is EF BF BD.
            if (IsHighSurrogate(u) || IsLowSurrogate(u))
                u = kReplacementChar;
            if constexpr (Write) {
                d[n] = static_cast<uint8_t>(0xE0 | u >> 12);
                d[n + 1] = static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F));
                d[n + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            }
            n += 3;
        }
    }
    return n;
}

// ---- Table code pages ------------------------------------------------------------------------

template <bool Write>
size_t DecodeTable(const CodeTable& t, const uint8_t* p, const uint8_t* end, char16_t* d)
{
    // Each byte yields at most one unit, so n never exceeds the byte count. ToWide relies on this.
    size_t n = 0;
    const char16_t* pairs = t.pairs.get();
    while (p < end) {
        uint8_t b = *p;
        if (b < 0x80 && t.asciiCompatible) {
            // Eight bytes at a time while none has its top bit set.
            while (end - p >= 8 && (Load64(p) & 0x8080808080808080ull) == 0) {
                if constexpr (Write) {
                    for (int i = 0; i < 8; ++i)
                        d[n + i] = p[i];
                }
                n += 8;
                p += 8;
            }
            while (p < end && *p < 0x80) {
                if constexpr (Write)
                    d[n] = *p;
                ++n;
                ++p;
            }
            // Back to the top with the first non-ASCII byte, or with the end.
            continue;
        }
        char16_t u;
        if (!t.lead[b]) {
            u = t.single[b];
            p += 1;
        } else if (end - p >= 2 && (u = pairs[b << 8 | p[1]]) != kReplacementChar) {
            p += 2;
        } else if (end - p >= 2 && p[1] >= 0x80 && t.trail[p[1]]) {
            // A pair without a character (a user-defined row, a gap): one U+FFFD for both bytes.
            u = kReplacementChar;
            p += 2;
        } else {
            // A lead at the end or before a byte that cannot trail it; an ASCII byte is never
            // swallowed either (as web browsers read these code pages). The lead becomes U+FFFD
            // and the next byte is read anew.
            u = kReplacementChar;
            p += 1;
        }
        if constexpr (Write)
            d[n] = u;
        ++n;
    }
    return n;
}

// Writes at most maxBytes per unit: a pair, or a lone unit, that has no mapping gets one default
// byte. FromWideInto's size bound rests on this.
template <bool Write>
size_t EncodeTable(const CodeTable& t, const char16_t* s, const char16_t* end, uint8_t* d)
{
    size_t n = 0;
    const uint16_t* reverse = t.reverse.get();
    while (s < end) {
        char16_t u = *s++;
        // Only in an ASCII-compatible table do units below 0x80 map to bytes of the same value.
        if (u < 0x80 && t.asciiCompatible) {
            if constexpr (Write)
                d[n] = static_cast<uint8_t>(u);
            ++n;
            continue;
        }
        uint16_t code = reverse[u];
        // Codes of 0x100 and up are lead << 8 | trail and are written high byte first.
        if (code >= 0x100) {
            if constexpr (Write) {
                d[n] = static_cast<uint8_t>(code >> 8);
                d[n + 1] = static_cast<uint8_t>(code);
            }
            n += 2;
            continue;
        }
        uint8_t byte = static_cast<uint8_t>(code);
        // Code 0 with a nonzero unit means no mapping. Unit 0 itself has code 0 and is written as
        // byte 0.
        if (code == 0 && u != 0) {
            byte = t.defaultByte;
            if (IsHighSurrogate(u) && s < end && IsLowSurrogate(*s))
                ++s;  // one default byte for the whole pair
        }
        if constexpr (Write)
            d[n] = byte;
        ++n;
    }
    return n;
}

// ---- iconv code pages ------------------------------------------------------------------------

bool DecodeIconv(const char* name, const uint8_t* bytes, size_t count, std::vector<char16_t>& out)
{
    // A fresh converter per call, so no shift state is carried between calls or shared between
    // threads.
    CIconv cd(kHostUtf16, name);
    if (!cd.IsOpen())
        return false;
    // Output starts at one unit per byte plus 16 and doubles whenever iconv runs out of room.
    out.resize(count + 16);
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    size_t inLeft = count;
    size_t used = 0;
    bool inputDone = count == 0;
    for (;;) {
        char* outPtr = reinterpret_cast<char*>(out.data() + used);
        size_t outLeft = (out.size() - used) * sizeof(char16_t);
        // After all input is consumed, a call with null input flushes output held back in the
        // converter.
        size_t r = inputDone ? iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft)
                             : iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
        // errno is saved before anything else can change it.
        int error = errno;
        // used is recomputed from what iconv left free, so output written before an error is kept.
        used = out.size() - outLeft / sizeof(char16_t);
        if (r != static_cast<size_t>(-1)) {
            if (inputDone)
                break;
            // A successful call normally consumes all input. The flush call comes on the next
            // turn.
            inputDone = inLeft == 0;
            continue;
        }
        // iconv advanced in and inLeft up to where it stopped, so the retry goes on from there.
        if (error == E2BIG) {
            out.resize(out.size() * 2 + 16);
            continue;
        }
        // A failing flush ends decoding with the output gathered so far.
        if (inputDone)
            break;
        // EILSEQ or EINVAL: the byte cannot be decoded; it is replaced and decoding goes on.
        if (used == out.size())
            out.resize(out.size() * 2 + 16);
        out[used++] = kReplacementChar;
        ++in;
        --inLeft;
        inputDone = inLeft == 0;
    }
    out.resize(used);
    return true;
}

bool EncodeIconv(const char* name, const char16_t* wide, size_t count, std::vector<uint8_t>& out)
{
    CIconv cd(name, kHostUtf16);
    if (!cd.IsOpen())
        return false;
    // Output starts at two bytes per unit plus 16 and doubles in convert whenever iconv runs out
    // of room.
    out.resize(count * 2 + 16);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(wide));
    size_t inLeft = count * sizeof(char16_t);
    size_t used = 0;
    bool inputDone = count == 0;
    // Runs iconv on the given input (null: the shift back to the initial state), growing out.
    auto convert = [&](char** input, size_t* left, int* error) {
        for (;;) {
            char* outPtr = reinterpret_cast<char*>(out.data() + used);
            size_t outLeft = out.size() - used;
            size_t r = iconv(cd.Get(), input, left, &outPtr, &outLeft);
            *error = errno;
            used = out.size() - outLeft;
            if (r == static_cast<size_t>(-1) && *error == E2BIG) {
                out.resize(out.size() * 2 + 16);
                continue;
            }
            // true when iconv took all of the given input without error.
            return r != static_cast<size_t>(-1);
        }
    };
    int error = 0;
    while (!inputDone) {
        if (convert(&in, &inLeft, &error)) {
            inputDone = inLeft == 0;
            continue;
        }
        // The unit (or pair) cannot be encoded: '?' goes through the converter too, so that a
        // stateful encoding shifts back first.
        const char16_t* unit = reinterpret_cast<const char16_t*>(in);
        size_t skip = 1;
        // A surrogate pair is skipped as one character and gets one '?'.
        if (inLeft >= 2 * sizeof(char16_t) && IsHighSurrogate(unit[0]) && IsLowSurrogate(unit[1]))
            skip = 2;
        if (skip * sizeof(char16_t) > inLeft)
            skip = inLeft / sizeof(char16_t);
        // Fewer than two bytes left cannot be skipped as a unit, so encoding stops there.
        if (skip == 0)
            break;
        in += skip * sizeof(char16_t);
        inLeft -= skip * sizeof(char16_t);
        char16_t question = u'?';
        char* qIn = reinterpret_cast<char*>(&question);
        size_t qLeft = sizeof question;
        // The '?' itself may fail to convert. That failure is ignored and encoding goes on.
        convert(&qIn, &qLeft, &error);
        inputDone = inLeft == 0;
    }
    // The final call with null input writes any shift back to the initial state, so stateful
    // output such as ISO-2022-JP ends unshifted.
    convert(nullptr, nullptr, &error);
    out.resize(used);
    return true;
}

// ---- Conversions with a capacity -------------------------------------------------------------

// Converts to UTF-16 into dest (capacity destChars); returns the units, -1 when dest is too
// small, -2 for an unknown code page.
int64_t ToWide(const CodePageState& cp, const uint8_t* s, size_t n, char16_t* dest, size_t destChars)
{
    // Nothing is written when dest is too small, on any path. The caller can measure and retry
    // without clearing dest.
    const uint8_t* end = s + n;
    size_t needed;
    switch (cp.kind) {
    case CodePageKind::Utf8:
        // Both decoders write at most one unit per byte. With room for n units no measure is
        // needed; otherwise a counting pass decides first.
        if (n > destChars && DecodeUtf8Standard<false>(s, end, nullptr) > destChars)
            return -1;
        return static_cast<int64_t>(DecodeUtf8Standard<true>(s, end, dest));
    case CodePageKind::Table:
        if (n > destChars && DecodeTable<false>(*cp.table, s, end, nullptr) > destChars)
            return -1;
        return static_cast<int64_t>(DecodeTable<true>(*cp.table, s, end, dest));
    case CodePageKind::Utf16Le:
    case CodePageKind::Utf16Be: {
        // An odd trailing byte becomes U+FFFD: 5 bytes give 2 units and one U+FFFD, 3 in all.
        needed = n / 2 + (n & 1);
        if (needed > destChars)
            return -1;
        bool little = cp.kind == CodePageKind::Utf16Le;
        for (size_t i = 0; i + 1 < n; i += 2)
            dest[i / 2] = little ? static_cast<char16_t>(s[i] | s[i + 1] << 8)
                                 : static_cast<char16_t>(s[i] << 8 | s[i + 1]);
        if (n & 1)
            dest[n / 2] = kReplacementChar;
        return static_cast<int64_t>(needed);
    }
    case CodePageKind::Iconv: {
        // iconv output goes to a temporary vector first, since its size is known only afterwards.
        std::vector<char16_t> out;
        if (!DecodeIconv(cp.iconvName, s, n, out))
            return -2;
        if (out.size() > destChars)
            return -1;
        std::memcpy(dest, out.data(), out.size() * sizeof(char16_t));
        return static_cast<int64_t>(out.size());
    }
    }
    return -2;
}

// For the iconv kind the measure is a full conversion, done again by any later ToWide.
int64_t MeasureWide(const CodePageState& cp, const uint8_t* s, size_t n)
{
    switch (cp.kind) {
    case CodePageKind::Utf8:
        return static_cast<int64_t>(DecodeUtf8Standard<false>(s, s + n, nullptr));
    case CodePageKind::Table:
        return static_cast<int64_t>(DecodeTable<false>(*cp.table, s, s + n, nullptr));
    case CodePageKind::Utf16Le:
    case CodePageKind::Utf16Be:
        return static_cast<int64_t>(n / 2 + (n & 1));
    case CodePageKind::Iconv: {
        std::vector<char16_t> out;
        if (!DecodeIconv(cp.iconvName, s, n, out))
            return -2;
        return static_cast<int64_t>(out.size());
    }
    }
    return -2;
}

// Bytes per unit at most, or 0 when only a measure can tell.
size_t MaxBytesPerUnit(const CodePageState& cp)
{
    switch (cp.kind) {
    case CodePageKind::Utf8:
        // A unit outside the surrogates takes at most 3 bytes. A pair takes 4 for its two units.
        return 3;
    case CodePageKind::Utf16Le:
    case CodePageKind::Utf16Be:
        return 2;
    case CodePageKind::Table:
        return static_cast<size_t>(cp.table->maxBytes);
    case CodePageKind::Iconv:
        // 0 makes FromWide measure the output by a full conversion.
        return 0;
    }
    return 0;
}

// Converts from UTF-16 into dest (capacity destBytes; null: measure); returns the bytes, -1
// when dest is too small, -2 for an unknown code page.
int64_t FromWideInto(const CodePageState& cp, const char16_t* s, size_t n, uint8_t* dest, size_t destBytes)
{
    const char16_t* end = s + n;
    switch (cp.kind) {
    case CodePageKind::Utf8:
        if (dest == nullptr)
            return static_cast<int64_t>(EncodeUtf8Standard<false>(s, end, nullptr));
        // With room for 3 bytes per unit no measure is needed; otherwise a counting pass decides
        // first.
        if (n * 3 > destBytes && EncodeUtf8Standard<false>(s, end, nullptr) > destBytes)
            return -1;
        return static_cast<int64_t>(EncodeUtf8Standard<true>(s, end, dest));
    case CodePageKind::Table:
        if (dest == nullptr)
            return static_cast<int64_t>(EncodeTable<false>(*cp.table, s, end, nullptr));
        // The same bound, using the table's 1 or 2 bytes per unit.
        if (n * static_cast<size_t>(cp.table->maxBytes) > destBytes &&
            EncodeTable<false>(*cp.table, s, end, nullptr) > destBytes)
            return -1;
        return static_cast<int64_t>(EncodeTable<true>(*cp.table, s, end, dest));
    case CodePageKind::Utf16Le:
    case CodePageKind::Utf16Be: {
        if (dest == nullptr)
            return static_cast<int64_t>(n * 2);
        if (n * 2 > destBytes)
            return -1;
        bool little = cp.kind == CodePageKind::Utf16Le;
        // Each unit is split into its low and high bytes and stored in the order the code page
        // asks for.
        for (size_t i = 0; i < n; ++i) {
            uint8_t lo = static_cast<uint8_t>(s[i]);
            uint8_t hi = static_cast<uint8_t>(s[i] >> 8);
            dest[2 * i] = little ? lo : hi;
            dest[2 * i + 1] = little ? hi : lo;
        }
        return static_cast<int64_t>(n * 2);
    }
    case CodePageKind::Iconv: {
        std::vector<uint8_t> out;
        if (!EncodeIconv(cp.iconvName, s, n, out))
            return -2;
        if (dest == nullptr)
            return static_cast<int64_t>(out.size());
        if (out.size() > destBytes)
            return -1;
        std::memcpy(dest, out.data(), out.size());
        return static_cast<int64_t>(out.size());
    }
    }
    return -2;
}

int GuessCodePage(const char* bytes, int count)
{
    // Uses the strict measure of the system decoder, which accepts overlong and 5- and 6-byte
    // forms. Pure ASCII returns a complement, not kUtf8Malformed, so it also counts as UTF-8.
    return Utf8ToWide(nullptr, bytes, count, false) != kUtf8Malformed ? kCodePageUtf8 : GetFallbackCodePage();
}

// ---- The system's own UTF-8 codec --------------------------------------------------------------

struct SystemDecodeResult {
    // The units decoded, not counting the terminator the writing pass adds.
    int64_t units = 0;
    int64_t wellFormed = 0;  // multi-byte sequences
    int64_t malformed = 0;
    // Set when any byte of 0x80 or more was seen, since each such byte adds to wellFormed or
    // malformed.
    bool sawHigh = false;
    bool stopped = false;    // strict decoding met a malformed sequence
};

// The decoder: a lead byte takes 1 to 5 continuation bytes; the low 16 bits of the value are
// stored, except that a 4-byte form of U+10000..U+10FFFF becomes a surrogate pair. Lenient:
// each byte of a malformed sequence becomes one character of its value.
template <bool Write>
SystemDecodeResult DecodeSystemUtf8(const uint8_t* p, const uint8_t* end, char16_t* d, bool lenient)
{
    // Windows are decoded non-standard here: overlong forms such as C0 80 or E0 80 80 pass. The
    // byte-wise path below takes them by value as well, so both paths give the same units.
    SystemDecodeResult r;
    size_t n = 0;
    while (p < end) {
        const uint8_t* stop = end;
#if defined(KST_UTF8_WINDOWS)
        if (end - p >= kWindow) {
            int consumed = DecodeWindow<Write, false>(p, d, n, r.wellFormed);
            if (consumed != 0) {
                p += consumed;
                continue;
            }
            stop = p + kBytewiseRun;
        }
#endif
        while (p < stop) {
            uint8_t b = *p;
            if (b < 0x80) {
                if constexpr (Write)
                    d[n] = b;
                ++n;
                ++p;
                continue;
            }
            int need;
            uint32_t v;
            // A stray continuation byte, or 0xFE/0xFF, cannot start a sequence and is malformed at
            // once.
            if (b < 0xC0 || b >= 0xFE) {
                need = -1;
                v = 0;
            } else if (b < 0xE0) {
                need = 1;
                v = b & 0x1Fu;
            } else if (b < 0xF0) {
                need = 2;
                v = b & 0x0Fu;
            } else if (b < 0xF8) {
                need = 3;
                v = b & 0x07u;
            } else if (b < 0xFC) {
                need = 4;
                v = b & 0x03u;
            } else {
                need = 5;
                v = b & 0x01u;
            }
            const uint8_t* q = p + 1;
            int got = 0;
            // Continuations are taken until the count is reached, the input ends or a
            // non-continuation byte appears.
            while (got < need && q < end && IsContinuation(*q)) {
                v = v << 6 | (*q & 0x3Fu);
                ++q;
                ++got;
            }
            if (got < need || need < 0) {
                ++r.malformed;
                if (!lenient) {
                    r.stopped = true;
                    p = end;
                    break;
                }
                // Lenient: the lead and each continuation already read become one unit each, with
                // the byte's value. C3 41 gives U+00C3, and 'A' is then read anew.
                for (const uint8_t* c = p; c < q; ++c) {
                    if constexpr (Write)
                        d[n] = *c;
                    ++n;
                }
                p = q;
                continue;
            }
            ++r.wellFormed;
            // Only a 4-byte form with a value of 0x10000-0x10FFFF becomes a surrogate pair. Every
            // other value keeps its low 16 bits, so the overlong E0 81 81 gives 'A'.
            if (need == 3 && v >= 0x10000 && v <= 0x10FFFF) {
                if constexpr (Write) {
                    d[n] = static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
                    d[n + 1] = static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
                }
                n += 2;
            } else {
                if constexpr (Write)
                    d[n] = static_cast<char16_t>(v);
                ++n;
            }
            p = q;
        }
    }
    // The writing pass terminates the text, so dest needs room for units + 1.
    if constexpr (Write)
        d[n] = 0;
    r.units = static_cast<int64_t>(n);
    r.sawHigh = r.wellFormed != 0 || r.malformed != 0;
    return r;
}

// Writes every unit below 0x800 in 1 or 2 bytes and every other unit, surrogates included, in 3
// bytes on its own. D83D DE00 gives ED A0 BD ED B8 80, which DecodeSystemUtf8 reads back as the
// same two units.
template <bool BigEndian>
size_t EncodeSystemUtf8(const char16_t* s, const char16_t* end, uint8_t* d)
{
    uint8_t* start = d;
    while (s < end) {
        if (end - s >= 4) {
            uint64_t w = Load64(s);
            // The input units are in big-endian order, so the two bytes of each 16-bit lane are
            // swapped before the tests.
            if constexpr (BigEndian)
                w = (w & 0x00FF00FF00FF00FFull) << 8 | (w >> 8 & 0x00FF00FF00FF00FFull);
            // Four units below 0x80 and none of them 0.
            if ((w & 0xFF80FF80FF80FF80ull) == 0 &&
                ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) == 0) {
                for (int k = 0; k < 4; ++k)
                    d[k] = static_cast<uint8_t>(BigEndian ? s[k] >> 8 : s[k]);
                d += 4;
                s += 4;
                continue;
            }
        }
        uint32_t u = *s++;
        if constexpr (BigEndian)
            u = (u & 0xFF) << 8 | u >> 8;
        // Encoding stops at the first NUL unit. The result counts neither it nor any unit after
        // it.
        if (u == 0)
            break;
        if (u < 0x80) {
            *d++ = static_cast<uint8_t>(u);
        } else if (u < 0x800) {
            d[0] = static_cast<uint8_t>(0xC0 | u >> 6);
            d[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            d += 2;
        } else {
            d[0] = static_cast<uint8_t>(0xE0 | u >> 12);
            d[1] = static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F));
            d[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            d += 3;
        }
    }
    return static_cast<size_t>(d - start);
}

// ---- Small helpers -------------------------------------------------------------------------------

// Writes the text as UTF-8 to a C stream.
void WriteWide(FILE* stream, const char16_t* text)
{
    // FromWide uses the standard encoder, so a lone surrogate is printed as U+FFFD.
    CNarrowText line;
    line.FromWide(text, -1, kCodePageUtf8);
    std::fputs(line.Get(), stream);
}

int AppendDecimal(char16_t* out, unsigned value)
{
    // A 32-bit value has at most 10 digits. Digits are gathered least significant first, then
    // copied out reversed, with no terminator: 31 writes "31" and returns 2.
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

}  // namespace

// ---- Code pages ------------------------------------------------------------------------------

int GetActiveCodePage()
{
    // The order is SetActiveCodePage, then KST_ACP, then the Korean code page. Storing 0 removes
    // the override.
    int overridden = g_activeCodePageOverride.load(std::memory_order_relaxed);
    if (overridden != 0)
        return overridden;
    int fromEnvironment = EnvironmentCodePage();
    if (fromEnvironment >= 0)
        return fromEnvironment;
    return kCodePageKorean;
}

void SetActiveCodePage(int codePage) { g_activeCodePageOverride.store(codePage, std::memory_order_relaxed); }

int GetFallbackCodePage()
{
    // Never returns 0 or UTF-8, so callers whose text failed the UTF-8 check always get a code
    // page to decode it with.
    int codePage = GetActiveCodePage();
    return codePage == 0 || codePage == kCodePageUtf8 ? kCodePageKorean : codePage;
}

// Asking builds the code page's state, and its table if it has one, when it is first asked for.
bool IsCodePageSupported(int codePage) { return LookupCodePage(codePage) != nullptr; }

int MultiByteToWide(int codePage, const char* bytes, int count, char16_t* dest, int destChars)
{
    int n = CountOrLength(bytes, count);
    const CodePageState* cp = LookupCodePage(codePage);
    // Empty input and unknown code pages both give 0, the value every failure below gives as well.
    if (n == 0 || cp == nullptr)
        return 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
    size_t capacity = destChars < 0 ? 0 : static_cast<size_t>(destChars);
    // A null dest only measures. With a dest, a too-small capacity writes nothing and gives 0.
    int64_t result = dest == nullptr ? MeasureWide(*cp, s, static_cast<size_t>(n))
                                     : ToWide(*cp, s, static_cast<size_t>(n), dest, capacity);
    return result < 0 || result > INT_MAX ? 0 : static_cast<int>(result);
}

int WideToMultiByte(int codePage, const char16_t* wide, int count, char* dest, int destBytes)
{
    int n = CountOrLength(wide, count);
    const CodePageState* cp = LookupCodePage(codePage);
    if (n == 0 || cp == nullptr)
        return 0;
    // FromWideInto takes a null dest as a request to measure.
    int64_t result = FromWideInto(*cp, wide, static_cast<size_t>(n), reinterpret_cast<uint8_t*>(dest),
                                  destBytes < 0 ? 0 : static_cast<size_t>(destBytes));
    return result < 0 || result > INT_MAX ? 0 : static_cast<int>(result);
}

// ---- The system's UTF-8 codec ------------------------------------------------------------------

int Utf8Encode(char* dest, char16_t unit)
{
    // NUL gives 0 bytes, so a count made with this function never includes a terminator.
    // Surrogates get 3 bytes each, like the other units from 0x800 up.
    uint32_t u = unit;
    if (u == 0)
        return 0;
    if (u < 0x80) {
        if (dest)
            dest[0] = static_cast<char>(u);
        return 1;
    }
    if (u < 0x800) {
        if (dest) {
            dest[0] = static_cast<char>(0xC0 | u >> 6);
            dest[1] = static_cast<char>(0x80 | (u & 0x3F));
        }
        return 2;
    }
    if (dest) {
        dest[0] = static_cast<char>(0xE0 | u >> 12);
        dest[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
        dest[2] = static_cast<char>(0x80 | (u & 0x3F));
    }
    return 3;
}

int Utf8ToWide(char16_t* dest, const char* bytes, int count, bool lenient)
{
    int n = CountOrLength(bytes, count);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
    // The writing form takes no capacity. dest must hold the measured units plus a terminator.
    if (dest != nullptr) {
        if (n == 0) {
            dest[0] = 0;
            return 0;
        }
        SystemDecodeResult r = DecodeSystemUtf8<true>(s, s + n, dest, lenient);
        return static_cast<int>(r.units);
    }
    if (n == 0)
        return 0;
    SystemDecodeResult r = DecodeSystemUtf8<false>(s, s + n, nullptr, lenient);
    // Strict decoding fails at the first malformed sequence. Lenient decoding fails only when
    // malformed sequences outnumber well-formed multi-byte ones.
    if (r.stopped || (lenient && r.malformed > r.wellFormed) || r.units > INT_MAX)
        return kUtf8Malformed;
    // Pure ASCII is reported as the complement of its length: "abc" gives ~3, that is -4. Callers
    // that test for a positive result can tell it from text with multi-byte characters.
    if (!r.sawHigh)
        return ~static_cast<int>(r.units);
    return static_cast<int>(r.units);
}

int CNarrowText::SetUtf8FromWide(const char16_t* wide, int count, bool bigEndian)
{
    if (wide == nullptr)
        count = 0;
    else if (count < 0)
        count = WideLength(wide);
    // Each unit takes at most 3 bytes. 4 more covers a small count. This bound is tried first to
    // spare a counting pass.
    int64_t generous = 3 * static_cast<int64_t>(count) + 4;
    char* buffer = generous < INT_MAX ? GetBuffer(static_cast<int>(generous)) : nullptr;
    bool generousUsed = buffer != nullptr;
    // If the generous buffer cannot be had, the exact size is counted, stopping at the first NUL
    // as the encoder does.
    if (!generousUsed) {
        int64_t exact = 0;
        for (int i = 0; i < count; ++i) {
            char16_t u = wide[i];
            if (bigEndian)
                u = static_cast<char16_t>((u & 0xFF) << 8 | u >> 8);
            if (u == 0)
                break;
            exact += Utf8Encode(nullptr, u);
        }
        if (exact >= INT_MAX)
            return -1;
        buffer = GetBuffer(static_cast<int>(exact));
        if (buffer == nullptr)
            return -1;
    }
    if (generousUsed)
        AdviseLargeOutput(buffer, static_cast<size_t>(generous));
    uint8_t* out = reinterpret_cast<uint8_t*>(buffer);
    size_t written = bigEndian ? EncodeSystemUtf8<true>(wide, wide + count, out)
                               : EncodeSystemUtf8<false>(wide, wide + count, out);
    // written is at most 3 * count, within the buffer size already checked against INT_MAX.
    int length = static_cast<int>(written);
    ReleaseBuffer(length, generousUsed);
    return length;
}

int CNarrowText::DecodeTo(CWideCharBuffer& out) const
{
    out.SetGrowStep(0);
    out.Free();
    int length = GetLength();
    // Lenient measure: ASCII text comes back as a complement, and text that is mostly malformed as
    // kUtf8Malformed. Both are negative, so both are widened byte by byte below.
    int measured = Utf8ToWide(nullptr, m_psz, length, true);
    if (measured == 0) {
        out.Grow(1);
        return 0;
    }
    // Sized exactly; every character is written below.
    int size = measured > 0 ? measured + 1 : length + 1;
    char16_t* dest = out.AppendSpace(size);
    if (dest == nullptr)
        return 0;
    AdviseLargeOutput(dest, static_cast<size_t>(size) * sizeof(char16_t));
    if (measured > 0)
        return Utf8ToWide(dest, m_psz, length, true);
    // Not UTF-8, or plain ASCII: one character per byte, the terminator included.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(m_psz);
    // The loop runs to and including length, so the byte at m_psz[length] is copied as the
    // terminator.
    for (int i = 0; i <= length; ++i)
        dest[i] = s[i];
    return length;
}

int CNarrowText::ToUtf8(int codePage, const char* bytes, int count)
{
    // A null bytes converts the object's own text, which is then left in place when no conversion
    // is needed.
    bool given = bytes != nullptr;
    const char* source = given ? bytes : m_psz;
    int n = count;
    // memchr looks only within the first n bytes. A NUL there shortens the text to its C length,
    // as does a negative count.
    if (n < 0 || std::memchr(source, 0, static_cast<size_t>(n)) != nullptr)
        n = NarrowLength(source);  // a text ends at its first NUL
    bool high = false;
    for (int i = 0; i < n && !high; ++i)
        high = static_cast<uint8_t>(source[i]) >= 0x80;
    // Nothing to convert when the text has no high byte, when it is declared UTF-8, or when the
    // code page is automatic (0) and the bytes pass the strict UTF-8 check.
    if (!high || codePage == kCodePageUtf8 ||
        (codePage == 0 && Utf8ToWide(nullptr, source, n, false) != kUtf8Malformed)) {
        if (given)
            Assign(source, n);
        return n;
    }
    if (codePage == 0)
        codePage = GetFallbackCodePage();

    const CodePageState* cp = LookupCodePage(codePage);
    if (cp == nullptr) {
        Empty();
        return 0;
    }
    const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
    // One unit per byte is enough for every table and UTF-8 decode. A decode by iconv that needs
    // more makes ToWide return -1 and takes the measured path below.
    int64_t capacity = n;
    auto* wide = static_cast<char16_t*>(MemAlloc(static_cast<size_t>(capacity) * sizeof(char16_t)));
    // On allocation failure -1 is returned and the text is left as it was.
    if (wide == nullptr)
        return -1;
    int64_t units = ToWide(*cp, s, static_cast<size_t>(n), wide, static_cast<size_t>(capacity));
    if (units == -1) {
        MemFree(wide);
        capacity = MeasureWide(*cp, s, static_cast<size_t>(n));
        if (capacity <= 0 || capacity >= INT_MAX) {
            Empty();
            return 0;
        }
        wide = static_cast<char16_t*>(MemAlloc(static_cast<size_t>(capacity) * sizeof(char16_t)));
        if (wide == nullptr)
            return -1;
        units = ToWide(*cp, s, static_cast<size_t>(n), wide, static_cast<size_t>(capacity));
    }
    int result;
    // An unknown-kind result (-2), an empty result or an oversized one empties the text.
    if (units <= 0 || units >= INT_MAX) {
        Empty();
        result = 0;
    } else {
        // Re-encoded with the system encoder, which writes each surrogate of a pair as its own
        // 3-byte form.
        result = SetUtf8FromWide(wide, static_cast<int>(units), false);
    }
    MemFree(wide);
    return result;
}

char* CNarrowText::FromWide(const char16_t* wide, int count, int codePage)
{
    int n = CountOrLength(wide, count);
    const CodePageState* cp = LookupCodePage(codePage);
    if (n == 0 || cp == nullptr) {
        Empty();
        return m_psz;
    }
    size_t perUnit = MaxBytesPerUnit(*cp);
    // The per-unit bound gives the size for the built-in codecs and tables. For iconv code pages,
    // a full conversion measures it, so that conversion runs twice.
    int64_t capacity = perUnit != 0 ? static_cast<int64_t>(n) * static_cast<int64_t>(perUnit)
                                    : FromWideInto(*cp, wide, static_cast<size_t>(n), nullptr, 0);
    Empty();
    // An empty or oversized result leaves the text empty.
    if (capacity <= 0 || capacity >= INT_MAX)
        return m_psz;
    char* buffer = GetBuffer(static_cast<int>(capacity));
    if (buffer == nullptr)
        return m_psz;
    AdviseLargeOutput(buffer, static_cast<size_t>(capacity));
    int64_t written = FromWideInto(*cp, wide, static_cast<size_t>(n), reinterpret_cast<uint8_t*>(buffer),
                                   static_cast<size_t>(capacity));
    // A failed write (a negative result) leaves the text empty rather than partly filled.
    ReleaseBuffer(written > 0 ? static_cast<int>(written) : 0, true);
    return m_psz;
}

char* CNarrowText::AssignWide(const char16_t* wide, int count, int codePage)
{
    // A zero count or a NUL first unit empties the text without looking up the code page.
    if (wide == nullptr || count == 0 || wide[0] == 0) {
        Empty();
        return m_psz;
    }
    return FromWide(wide, count, codePage);
}

char16_t* CWideText::FromMultiByte(const char* bytes, int count, int codePage)
{
    int n = CountOrLength(bytes, count);
    if (n == 0) {
        Empty();
        return m_psz;
    }
    // An automatic code page is guessed from the bytes: UTF-8 if they pass the strict check, the
    // fallback code page otherwise.
    if (codePage == 0)
        codePage = GuessCodePage(bytes, n);
    const CodePageState* cp = LookupCodePage(codePage);
    Empty();
    if (cp == nullptr)
        return m_psz;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
    // Every decoder here yields at most one unit per byte; a measure settles any other case.
    int capacity = n;
    char16_t* buffer = GetBuffer(capacity);
    if (buffer == nullptr)
        return m_psz;
    AdviseLargeOutput(buffer, static_cast<size_t>(capacity) * sizeof(char16_t));
    int64_t units = ToWide(*cp, s, static_cast<size_t>(n), buffer, static_cast<size_t>(capacity));
    if (units == -1) {
        int64_t needed = MeasureWide(*cp, s, static_cast<size_t>(n));
        // The buffer is requested again at the measured size. If the measure or the buffer fails,
        // units stays -1 and the text ends empty.
        if (needed > 0 && needed < INT_MAX && (buffer = GetBuffer(static_cast<int>(needed))) != nullptr)
            units = ToWide(*cp, s, static_cast<size_t>(n), buffer, static_cast<size_t>(needed));
    }
    ReleaseBuffer(units > 0 ? static_cast<int>(units) : 0, true);
    return m_psz;
}

char16_t* CWideText::AssignMultiByte(const char* bytes, int count, int codePage)
{
    if (bytes == nullptr || count == 0 || bytes[0] == 0) {
        Empty();
        return m_psz;
    }
    return FromMultiByte(bytes, count, codePage);
}

// ---- BSTR ------------------------------------------------------------------------------------

BSTR BstrAlloc(const char16_t* src, int len)
{
    // The byte count must fit the 32-bit prefix. The limit also leaves room for the prefix and the
    // terminator.
    if (len < 0 || static_cast<size_t>(len) > (UINT32_MAX - 8) / sizeof(char16_t))
        return nullptr;
    size_t bytes = static_cast<size_t>(len) * sizeof(char16_t);
    // Layout: a 4-byte byte count, the text, then one NUL unit. Callers receive the address of the
    // text, just past the prefix.
    auto* block = static_cast<uint8_t*>(MemAlloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (block == nullptr)
        return nullptr;
    // The prefix holds bytes, not units: "abc" stores 6.
    uint32_t prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* text = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    // Without a source the text is zero-filled, ready for the caller to write into.
    if (src != nullptr)
        std::memcpy(text, src, bytes);
    else
        std::memset(text, 0, bytes);
    text[len] = 0;
    return text;
}

void BstrFree(BSTR bstr)
{
    // Steps back over the prefix to the block MemAlloc returned, so it takes only pointers made by
    // BstrAlloc.
    if (bstr != nullptr)
        MemFree(reinterpret_cast<uint8_t*>(bstr) - sizeof(uint32_t));
}

int BstrLen(const char16_t* bstr)
{
    if (bstr == nullptr)
        return 0;
    uint32_t prefix;
    // The prefix sits just before the text. Dividing by 2 turns its byte count back into units.
    std::memcpy(&prefix, reinterpret_cast<const uint8_t*>(bstr) - sizeof(uint32_t), sizeof prefix);
    return static_cast<int>(prefix / sizeof(char16_t));
}

BSTR BytesToBstr(const char* bytes, int count, int codePage)
{
    int n = CountOrLength(bytes, count);
    // An automatic code page is guessed once here, so the measuring and the writing call below
    // decode the same way.
    if (codePage == 0 && n > 0)
        codePage = GuessCodePage(bytes, n);
    int units = n > 0 ? MultiByteToWide(codePage, bytes, n, nullptr, 0) : 0;
    // Even 0 units gives an allocated empty string, not null. That covers a conversion failure
    // too, since MultiByteToWide reports it as 0.
    BSTR result = BstrAlloc(nullptr, units);
    if (result != nullptr && units > 0)
        MultiByteToWide(codePage, bytes, n, result, units);
    return result;
}

// ---- Byte-order marks, Base64, HTML ---------------------------------------------------------

int DetectBom(const void* bytes, int count)
{
    // The result is 3 for the UTF-8 mark, 1 for FE FF, 2 for FF FE and 0 for none. Only the UTF-8
    // result equals the length of its mark.
    if (bytes == nullptr || count < 2)
        return 0;
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (count >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return 3;
    if (b[0] == 0xFE && b[1] == 0xFF)
        return 1;
    if (b[0] == 0xFF && b[1] == 0xFE)
        return 2;
    return 0;
}

char* Base64Encode(const void* bytes, int count, int* outLength)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Cleared first, so every early return reports length 0.
    if (outLength != nullptr)
        *outLength = 0;
    if (bytes == nullptr || count <= 0)
        return nullptr;
    // Four characters for every started group of three bytes: 4 bytes give 4 * 2 = 8 characters.
    int64_t length = 4 * ((static_cast<int64_t>(count) + 2) / 3);
    if (length >= INT_MAX)
        return nullptr;
    // One more byte for the terminator.
    char* text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1));
    if (text == nullptr)
        return nullptr;
    const auto* s = static_cast<const uint8_t*>(bytes);
    char* d = text;
    int i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t v = static_cast<uint32_t>(s[i]) << 16 | s[i + 1] << 8 | s[i + 2];
        d[0] = kAlphabet[v >> 18];
        d[1] = kAlphabet[v >> 12 & 0x3F];
        d[2] = kAlphabet[v >> 6 & 0x3F];
        d[3] = kAlphabet[v & 0x3F];
        d += 4;
    }
    // One leftover byte gives two characters and "==", two give three characters and "=". "M"
    // (0x4D) gives "TQ==".
    if (i < count) {
        uint32_t v = static_cast<uint32_t>(s[i]) << 16;
        if (i + 1 < count)
            v |= static_cast<uint32_t>(s[i + 1]) << 8;
        d[0] = kAlphabet[v >> 18];
        d[1] = kAlphabet[v >> 12 & 0x3F];
        d[2] = i + 1 < count ? kAlphabet[v >> 6 & 0x3F] : '=';
        d[3] = '=';
        d += 4;
    }
    *d = 0;
    if (outLength != nullptr)
        *outLength = static_cast<int>(length);
    return text;
}

const char16_t* HtmlEscape(CWideText& out, const char16_t* text)
{
    if (text == nullptr)
        return text;
    // Control characters other than tab, LF and CR become decimal references such as "&#1;".
    auto isEscapedControl = [](char16_t c) { return c < 32 && c != 9 && c != 10 && c != 13; };
    int64_t length = 0;
    bool any = false;
    for (const char16_t* p = text; *p; ++p) {
        char16_t c = *p;
        if (isEscapedControl(c)) {
            // Counted at 6, more than the 4 or 5 characters a reference takes. The buffer may be a
            // little large; the final length comes from the write position.
            length += 6;
            any = true;
        } else if (c == u'"') {
            length += 6;
            any = true;
        } else if (c == u'&' || c == u'\'') {
            length += 5;
            any = true;
        } else if (c == u'<' || c == u'>') {
            length += 4;
            any = true;
        } else {
            length += 1;
        }
    }
    // With nothing to escape, the text itself is returned and out is left as it was, so callers
    // must use the return value.
    if (!any)
        return text;
    // Too long or no memory: nothing, never the text unescaped.
    if (length >= INT_MAX)
        return nullptr;
    CWideText escaped;
    char16_t* d = escaped.GetBuffer(static_cast<int>(length));
    if (d == nullptr)
        return nullptr;
    char16_t* start = d;
    auto put = [&d](const char16_t* s) {
        while (*s)
            *d++ = *s++;
    };
    for (const char16_t* p = text; *p; ++p) {
        char16_t c = *p;
        if (isEscapedControl(c)) {
            put(u"&#");
            d += AppendDecimal(d, c);
            *d++ = u';';
        } else if (c == u'"') {
            put(u"&quot;");
        } else if (c == u'&') {
            put(u"&amp;");
        } else if (c == u'\'') {
            put(u"&#39;");
        } else if (c == u'<') {
            put(u"&lt;");
        } else if (c == u'>') {
            put(u"&gt;");
        } else {
            *d++ = c;
        }
    }
    // The true length, which can be below the counted one.
    escaped.ReleaseBuffer(static_cast<int>(d - start), true);
    out = std::move(escaped);
    // The returned pointer belongs to out and lasts as long as out holds this text.
    return out.Get();
}

// ---- Trace lines and timing scopes ----------------------------------------------------------

void DefaultTraceSink(const char16_t* line)
{
    // KST_TRACE is read once, at the first trace line. Only its presence matters, not its value.
    static const bool enabled = std::getenv("KST_TRACE") != nullptr;
    if (enabled && line != nullptr)
        WriteWide(stderr, line);
}

// Callers may replace the sink. A null sink drops every trace line.
TraceSinkFn g_TraceSink = DefaultTraceSink;

int TraceFormat(const char16_t* format, ...)
{
    std::unique_ptr<char16_t[]> scratch(new (std::nothrow) char16_t[kFormatScratchChars + 1]);
    if (!scratch)
        return -1;
    va_list args;
    va_start(args, format);
    int result = FormatToBuffer(scratch.get(), static_cast<size_t>(kFormatScratchChars), format, args);
    va_end(args);
    // A negative result leaves an empty line.
    scratch[result >= 0 ? result : 0] = 0;
    if (g_TraceSink != nullptr)
        g_TraceSink(scratch.get());
    return result;
}

CScopeTimer::CScopeTimer(const char16_t* name, uint32_t flags) : m_name(name), m_flags(flags)
{
    // Only a flags value of exactly kDisabled keeps the timer from starting here.
    if (m_flags != kDisabled)
        Start();
}

CScopeTimer::~CScopeTimer() { Stop(); }

void CScopeTimer::Start()
{
    if (m_flags & kDisabled)
        return;
    // Nested Start calls keep the first start time. Only the outermost Stop adds the elapsed time.
    if (m_depth == 0)
        m_start = GetTickCount();
    ++m_active;
    ++m_depth;
}

void CScopeTimer::Stop()
{
    if (m_flags & kDisabled)
        return;
    if (m_depth > 0 && --m_depth == 0) {
        uint32_t now = GetTickCount();
        // Across a wrap of the tick counter one tick is lost, as the counter has always done.
        m_elapsed += now >= m_start ? now - m_start : now + (0xFFFFFFFFu - m_start);
        m_start = 0;
    }
    // A Stop that leaves a nested Start open reports nothing yet.
    if (m_depth != 0)
        return;
    // A scope shorter than one tick is not reported.
    if (m_elapsed >= 1) {
        CWideText line;
        line.Format(u"Time(%s): %u\n", m_name.Get(), static_cast<unsigned>(m_elapsed));
        // Flags of 0 send the line to the trace sink by default.
        if (m_flags == 0 || (m_flags & kToTrace)) {
            if (g_TraceSink != nullptr)
                g_TraceSink(line.Get());
        }
        if (m_flags & kToStdout) {
            WriteWide(stdout, line.Get());
            std::fflush(stdout);
        }
    }
    // After its last Stop the timer is disabled, so the destructor's Stop and any later call do
    // nothing.
    m_flags = kDisabled;
}
