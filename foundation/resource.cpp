/*
 * Looks up embedded resources in registered resource modules and turns a module's string-table
 * entry into a map from id to UTF-16 text. FindResourceEntry scans a module's entry array for a
 * name and type match, ignoring ASCII case. It prefers an exact language match and falls back to
 * the first neutral entry. FindStringResource uses it once per module to fetch the "KO"/"STRINGS"
 * entry, parses its lines, and keeps the map for every later lookup. Both treat a null module as
 * the main module set by SetMainResourceModule.
 */
#include "foundation/resource.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Used whenever a caller passes a null module; while it is still null, every lookup gives null.
HMODULE g_MainModule = nullptr;

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Two nulls compare equal and a single null never matches; otherwise the strings match only when
// both end at the same position, so "abc" and "ab" differ.
bool EqualNoCase(const char16_t* a, const char16_t* b)
{
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
    }
    return *a == *b;
}

// Well-formed UTF-8 to UTF-16 (the table is our own file); a bad byte becomes U+FFFD.
void AppendUtf8(std::u16string& out, const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        unsigned c = *p++;
        // Counts continuation bytes from the lead byte's high bits: 0xxxxxxx gives 0, 110xxxxx 1,
        // 1110xxxx 2, 11110xxx 3, anything else -1. A sequence cut off by the end also gives
        // U+FFFD and consumes only the lead byte.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || end - p < extra) {
            out.push_back(0xFFFD);
            continue;
        }
        // Keeps the lead byte's payload bits: for extra 1 the mask 0x3F >> 1 = 0x1F keeps five
        // bits, for 2 four bits, for 3 three.
        unsigned v = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            v = (v << 6) | (p[i] & 0x3F);
        }
        // Only the lead byte has been consumed here, so the next round starts at the byte that
        // broke the sequence.
        if (!ok) {
            out.push_back(0xFFFD);
            continue;
        }
        p += extra;
        // Above U+FFFF the value becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (v >= 0x10000) {
            v -= 0x10000;
            out.push_back(char16_t(0xD800 + (v >> 10)));
            out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(char16_t(v));
        }
    }
}

using StringMap = std::map<unsigned, std::u16string>;

// "<id>\t<text>" lines; '#' starts a comment line; \n, \t and \\ are escapes in a text.
std::unique_ptr<StringMap> ParseTable(const CResourceEntry* entry)
{
    auto table = std::make_unique<StringMap>();
    // A module without a string table still gets an empty map, so the caller stores it and never
    // searches for the table again.
    if (!entry)
        return table;
    const unsigned char* p = entry->data;
    const unsigned char* end = p + entry->size;
    while (p < end) {
        const unsigned char* eol = p;
        while (eol < end && *eol != '\n')
            ++eol;
        const unsigned char* line = p;
        // A CRLF line loses its '\r', so both line endings parse alike.
        const unsigned char* lineEnd = (eol > line && eol[-1] == '\r') ? eol - 1 : eol;
        // Steps past the newline; a last line without one leaves p at end and ends the loop.
        p = eol < end ? eol + 1 : eol;
        if (line == lineEnd || *line == '#')
            continue;
        unsigned id = 0;
        const unsigned char* q = line;
        while (q < lineEnd && *q >= '0' && *q <= '9')
            id = id * 10 + unsigned(*q++ - '0');
        // Skips lines without leading digits, with nothing after the id, or without a tab right
        // after it, such as "12 text" or "12".
        if (q == line || q == lineEnd || *q != '\t')
            continue;
        ++q;
        std::string raw;
        for (; q < lineEnd; ++q) {
            // A backslash as the last character of a line is kept literally; any escaped character
            // other than n, t or r stands for itself.
            if (*q == '\\' && q + 1 < lineEnd) {
                char n = char(q[1]);
                raw.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n);
                ++q;
            } else {
                raw.push_back(char(*q));
            }
        }
        // Escapes are resolved on bytes before decoding. A repeated id keeps the text of its last
        // line.
        std::u16string text;
        AppendUtf8(text, reinterpret_cast<const unsigned char*>(raw.data()),
                   reinterpret_cast<const unsigned char*>(raw.data()) + raw.size());
        (*table)[id] = std::move(text);
    }
    return table;
}

}  // namespace

void SetMainResourceModule(HMODULE module) { g_MainModule = module; }

HMODULE GetMainResourceModule() { return g_MainModule; }

const CResourceEntry* FindResourceEntry(HMODULE module, const char16_t* name, const char16_t* type,
                                        uint16_t language)
{
    if (!module)
        module = g_MainModule;
    if (!module || !name || !type)
        return nullptr;
    const CResourceEntry* neutral = nullptr;
    for (size_t i = 0; i < module->count; ++i) {
        const CResourceEntry& e = module->entries[i];
        if (!EqualNoCase(e.name, name) || !EqualNoCase(e.type, type))
            continue;
        // An exact language match returns at once; otherwise the first neutral (language 0) entry
        // seen is the result, or null when there is none.
        if (e.language == language)
            return &e;
        if (e.language == 0 && !neutral)
            neutral = &e;
    }
    return neutral;
}

const char16_t* FindStringResource(HMODULE module, unsigned id)
{
    static std::mutex lock;
    static std::map<HMODULE, std::unique_ptr<StringMap>> tables;
    if (!module)
        module = g_MainModule;
    if (!module)
        return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    // The lock covers both creating and parsing a module's table, so concurrent first lookups
    // parse it once. Entries are never erased from these static maps, so returned c_str pointers
    // stay valid.
    auto& table = tables[module];
    if (!table)
        table = ParseTable(FindResourceEntry(module, u"KO", u"STRINGS"));
    auto it = table->find(id);
    return it == table->end() ? nullptr : it->second.c_str();
}
