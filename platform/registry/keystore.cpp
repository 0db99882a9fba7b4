/*
 * Emulates the registry's Reg* calls on top of plain text files: each store holds a tree of keys
 * and typed values in memory, parsed from and serialized back to a line-based text form. A public
 * call first turns an HKEY into a Target (store, level path from the store's root, access mask)
 * under the global mutex. It then runs a lambda on the tree through CKeyStore::Read, which
 * reparses only when the file's bytes changed, or through CKeyStore::Modify, which rereads under
 * the file lock and saves the whole tree when the lambda reports a change. Handles are heap
 * objects registered in a global set, and the three predefined roots are fixed pointer values
 * mapped to lazily created stores. Keys are found again by path on every call, so a handle whose
 * key was removed meanwhile gives ERROR_KEY_DELETED.
 */
#include "platform/registry/keystore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/registry/storefile.h"

using kst_store::EqualNoCase;

namespace {

// ---- The tree held in memory -------------------------------------------------------------------

struct Value {
    // Kept with the case it was given; lookups compare it case-insensitively through EqualNoCase,
    // and the empty name is the key's default value.
    std::u16string name;
    DWORD type = REG_NONE;
    // Raw bytes exactly as stored; for the string types they are UTF-16 units, low byte first,
    // terminators included, so sz:"ab" holds 61 00 62 00 00 00.
    std::string data;
};

// A node of the tree. Subkeys are owned through unique_ptr, so a Key* stays valid while siblings
// are added and dies only when that subkey is erased or the whole tree is replaced by a reparse.
struct Key {
    std::u16string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys;

    // Linear scan, case-insensitive; the first match wins.
    Key* FindSub(const std::u16string& n) const
    {
        for (auto& k : subkeys) {
            if (EqualNoCase(k->name, n))
                return k.get();
        }
        return nullptr;
    }
    // Returns an existing subkey of the same name ignoring case and keeps its stored spelling:
    // AddSub(u"OPTS") on a key holding "Opts" returns "Opts" unchanged. This is also what merges
    // repeated key headers in a file.
    Key* AddSub(const std::u16string& n)
    {
        if (Key* k = FindSub(n))
            return k;
        subkeys.push_back(std::make_unique<Key>());
        subkeys.back()->name = n;
        return subkeys.back().get();
    }
    // A null name means the default value. The pointer is into the values vector, so it goes stale
    // once another value is pushed onto this key.
    Value* FindValue(const char16_t* n)
    {
        const char16_t* name = n ? n : u"";
        for (auto& v : values) {
            if (EqualNoCase(v.name, name))
                return &v;
        }
        return nullptr;
    }
};

using KeyPath = std::vector<std::u16string>;

// Walks the levels from root; an empty path yields root itself, and any missing level gives null,
// which callers turn into ERROR_KEY_DELETED or ERROR_FILE_NOT_FOUND.
Key* FindKey(Key& root, const KeyPath& path)
{
    Key* k = &root;
    for (const auto& level : path) {
        k = k->FindSub(level);
        if (!k)
            return nullptr;
    }
    return k;
}

// ---- Text form -------------------------------------------------------------------------------

const char16_t kHexDigits[] = u"0123456789abcdef";

// Writes four lowercase hex digits, high nibble first: 0x1F becomes "001f".
void AppendHex4(std::u16string& out, char16_t c)
{
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHexDigits[(c >> shift) & 0xF];
}

// A high surrogate not followed by a low one, or a low surrogate not preceded by a high one; such
// units cannot be converted to UTF-8 as they stand.
bool IsLoneSurrogate(const std::u16string& s, size_t i)
{
    char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF)
        return !(i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF);
    if (c >= 0xDC00 && c <= 0xDFFF)
        return !(i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF);
    return false;
}

void AppendQuoted(std::u16string& out, const std::u16string& text)
{
    out += u'"';
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        switch (c) {
        case u'\\': out += u"\\\\"; break;
        case u'"': out += u"\\\""; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || IsLoneSurrogate(text, i)) {
                out += u"\\u";
                AppendHex4(out, c);
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

// Uses '%XXXX' instead of backslash escapes, and escapes '%' itself so ParseLevel can tell a
// literal percent from an escape: "50%" is written "50%0025".
void AppendLevel(std::u16string& out, const std::u16string& level)
{
    for (size_t i = 0; i < level.size(); ++i) {
        char16_t c = level[i];
        if (c == u'%' || c < 0x20 || c == 0x7F || IsLoneSurrogate(level, i)) {
            out += u'%';
            AppendHex4(out, c);
        } else {
            out += c;
        }
    }
}

// Two lowercase hex digits per byte, comma-separated; empty data writes nothing, so an empty blob
// reads "binary:".
void AppendBytes(std::u16string& out, const std::string& data)
{
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += u',';
        unsigned char b = static_cast<unsigned char>(data[i]);
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0xF];
    }
}

// Collects digits least significant first and emits them reversed; a uint32 has at most 10 digits,
// so 12 slots suffice, and the do-while still writes "0" for zero.
void AppendDecimal(std::u16string& out, uint32_t n)
{
    char16_t digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0)
        out += digits[--count];
}

// The stored bytes as UTF-16 units; false when the byte count is odd.
bool AsUnits(const std::string& data, std::u16string& units)
{
    if (data.size() % 2 != 0)
        return false;
    units.resize(data.size() / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        // Low byte first: bytes 41 00 become u'A'.
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(data[2 * i]) |
                                         (static_cast<unsigned char>(data[2 * i + 1]) << 8));
    }
    return true;
}

// The inverse of AsUnits, low byte first.
std::string UnitsToBytes(const std::u16string& units)
{
    std::string data;
    data.reserve(units.size() * 2);
    for (char16_t c : units) {
        data += static_cast<char>(c & 0xFF);
        data += static_cast<char>(c >> 8);
    }
    return data;
}

// A typed form is used only when the data has the exact shape that form's parser rebuilds, so
// every value reads back byte for byte. Anything else falls to hex(type): a REG_DWORD of three
// bytes becomes "hex(4):01,02,03" and a REG_SZ without a terminator becomes hex(1).
void AppendValueData(std::u16string& out, const Value& v)
{
    std::u16string units;
    switch (v.type) {
    case REG_DWORD:
        if (v.data.size() == 4) {
            uint32_t n = 0;
            // Folds from the last byte down, so bytes 01 00 00 00 decode as 1.
            for (int i = 3; i >= 0; --i)
                n = (n << 8) | static_cast<unsigned char>(v.data[static_cast<size_t>(i)]);
            out += u"dword:";
            AppendDecimal(out, n);
            return;
        }
        break;
    case REG_SZ:
    case REG_EXPAND_SZ:
        // The last unit must be the terminator that ParseStringData appends on load; it is dropped
        // before quoting.
        if (AsUnits(v.data, units) && !units.empty() && units.back() == 0) {
            units.pop_back();
            out += v.type == REG_SZ ? u"sz:" : u"expand:";
            AppendQuoted(out, units);
            return;
        }
        break;
    case REG_MULTI_SZ:
        if (AsUnits(v.data, units) && !units.empty() && units.back() == 0) {
            units.pop_back();
            // Data of one terminator alone is the empty list, written "multi:" with nothing after
            // it.
            if (units.empty()) {
                out += u"multi:";
                return;
            }
            // After dropping the list terminator, the units must end in an item terminator, start
            // with a non-empty item and hold no two adjacent terminators, because the quoted form
            // cannot express an empty item. So "a\0b\0\0" becomes multi:"a","b", while
            // "a\0\0b\0\0" goes to hex(7).
            bool canonical = units.back() == 0 && units.front() != 0;
            for (size_t i = 1; canonical && i < units.size(); ++i)
                canonical = !(units[i] == 0 && units[i - 1] == 0);
            if (canonical) {
                out += u"multi:";
                size_t start = 0;
                // Each item runs up to its terminator; the canonical check guarantees find always
                // hits one before the end.
                while (start < units.size()) {
                    size_t end = units.find(char16_t(0), start);
                    if (start > 0)
                        out += u',';
                    AppendQuoted(out, units.substr(start, end - start));
                    start = end + 1;
                }
                return;
            }
        }
        break;
    case REG_BINARY:
        // Any byte sequence fits this form, so REG_BINARY never reaches the hex fallback.
        out += u"binary:";
        AppendBytes(out, v.data);
        return;
    default:
        break;
    }
    out += u"hex(";
    AppendDecimal(out, v.type);
    out += u"):";
    AppendBytes(out, v.data);
}

// Writes the key's header and values, then recurses depth-first. path is one shared buffer: each
// subkey appends its escaped level and it is cut back to mark afterwards. The root's header is
// "[]" and is written only when it holds values, while every other key is written even when empty
// so that empty keys survive a reload.
void AppendKey(std::u16string& out, const Key& key, std::u16string& path, bool isRoot)
{
    if (!isRoot || !key.values.empty()) {
        out += u'[';
        out += path;
        out += u"]\n";
        for (const auto& v : key.values) {
            AppendQuoted(out, v.name);
            out += u'=';
            AppendValueData(out, v);
            out += u'\n';
        }
        out += u'\n';
    }
    for (const auto& sub : key.subkeys) {
        size_t mark = path.size();
        // No separator before a first-level name, since the root's path is empty.
        if (!isRoot)
            path += u'\\';
        AppendLevel(path, sub->name);
        AppendKey(out, *sub, path, false);
        path.resize(mark);
    }
}

std::string Serialize(const Key& root)
{
    // The leading line starts with ';', so Parse skips it on load.
    std::u16string out = u"; Kestrane settings. Written by the program; keep the format when editing.\n\n";
    std::u16string path;
    AppendKey(out, root, path, true);
    return kst_store::ToUtf8(out);
}

// A cursor over one line that holds a reference to it, so the line must outlive the parser. Take,
// TakeWord and Hex4 leave the cursor in place on failure; Quoted, Decimal and Bytes may stop
// midway, which does no harm because any failure rejects the whole line.
class LineParser {
public:
    explicit LineParser(const std::u16string& line) : m_s(line) {}

    bool AtEnd() const { return m_i >= m_s.size(); }
    char16_t Peek() const { return AtEnd() ? 0 : m_s[m_i]; }
    bool Take(char16_t c)
    {
        if (Peek() != c)
            return false;
        ++m_i;
        return true;
    }
    void SkipBlanks()
    {
        while (!AtEnd() && (m_s[m_i] == u' ' || m_s[m_i] == u'\t'))
            ++m_i;
    }
    // Exact, case-sensitive prefix match at the cursor, so "DWORD:" is not recognised.
    bool TakeWord(const char16_t* word)
    {
        size_t n = std::char_traits<char16_t>::length(word);
        if (m_s.compare(m_i, n, word) != 0)
            return false;
        m_i += n;
        return true;
    }
    // Accepts both cases, although the writer only emits lowercase.
    static int HexValue(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    }
    bool Hex4(char16_t& out)
    {
        if (m_i + 4 > m_s.size())
            return false;
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            int h = HexValue(m_s[m_i + k]);
            if (h < 0)
                return false;
            v = (v << 4) | static_cast<unsigned>(h);
        }
        m_i += 4;
        out = static_cast<char16_t>(v);
        return true;
    }
    bool Quoted(std::u16string& out)
    {
        out.clear();
        if (!Take(u'"'))
            return false;
        while (!AtEnd()) {
            char16_t c = m_s[m_i++];
            if (c == u'"')
                return true;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (AtEnd())
                return false;
            char16_t e = m_s[m_i++];
            switch (e) {
            case u'\\': out += u'\\'; break;
            case u'"': out += u'"'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                char16_t u = 0;
                if (!Hex4(u))
                    return false;
                out += u;
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    // Accumulates in 64 bits and fails as soon as the value passes 0xFFFFFFFF, so 4294967295 is
    // accepted and 4294967296 is not; no digits at all also fails.
    bool Decimal(uint32_t& out)
    {
        uint64_t v = 0;
        size_t start = m_i;
        while (!AtEnd() && m_s[m_i] >= u'0' && m_s[m_i] <= u'9') {
            v = v * 10 + static_cast<uint64_t>(m_s[m_i] - u'0');
            if (v > 0xFFFFFFFFull)
                return false;
            ++m_i;
        }
        out = static_cast<uint32_t>(v);
        return m_i > start;
    }
    // Blank input is zero bytes. Otherwise each byte is exactly two hex digits, separated by
    // commas with optional blanks around them, so "1,2" and a trailing comma are both rejected.
    bool Bytes(std::string& out)
    {
        out.clear();
        SkipBlanks();
        if (AtEnd())
            return true;
        for (;;) {
            SkipBlanks();
            if (m_i + 2 > m_s.size())
                return false;
            int hi = HexValue(m_s[m_i]);
            int lo = HexValue(m_s[m_i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>((hi << 4) | lo);
            m_i += 2;
            SkipBlanks();
            if (AtEnd())
                return true;
            if (!Take(u','))
                return false;
        }
    }

private:
    const std::u16string& m_s;
    size_t m_i = 0;
};

// Undoes AppendLevel: "50%0025" gives "50%". An empty result fails, which rejects a key line with
// two adjacent separators or a trailing one.
bool ParseLevel(const std::u16string& text, std::u16string& level)
{
    level.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            level += text[i];
            continue;
        }
        // All four digits after '%' exist only when i + 4 is still inside the text.
        if (i + 4 >= text.size())
            return false;
        unsigned v = 0;
        for (size_t k = 1; k <= 4; ++k) {
            int h = LineParser::HexValue(text[i + k]);
            if (h < 0)
                return false;
            v = (v << 4) | static_cast<unsigned>(h);
        }
        level += static_cast<char16_t>(v);
        i += 4;
    }
    return !level.empty();
}

// Appends the terminator that AppendValueData requires for the typed form: sz:"ab" stores 61 00 62
// 00 00 00.
bool ParseStringData(LineParser& p, DWORD type, Value& v)
{
    std::u16string text;
    if (!p.Quoted(text))
        return false;
    text += char16_t(0);
    v.type = type;
    v.data = UnitsToBytes(text);
    return true;
}

// Each item gets its own terminator and the list one more: "a","b" stores a\0b\0\0, and a bare
// "multi:" stores the final terminator alone, two zero bytes.
bool ParseMultiData(LineParser& p, Value& v)
{
    std::u16string units;
    p.SkipBlanks();
    if (!p.AtEnd()) {
        for (;;) {
            std::u16string item;
            p.SkipBlanks();
            if (!p.Quoted(item))
                return false;
            units += item;
            units += char16_t(0);
            p.SkipBlanks();
            if (p.AtEnd())
                break;
            if (!p.Take(u','))
                return false;
        }
    }
    units += char16_t(0);
    v.type = REG_MULTI_SZ;
    v.data = UnitsToBytes(units);
    return true;
}

// The type prefixes are tried in order and the first match decides; any text left after the data,
// other than blanks, rejects the line.
bool ParseValueLine(LineParser& p, Value& v)
{
    if (!p.Quoted(v.name))
        return false;
    p.SkipBlanks();
    if (!p.Take(u'='))
        return false;
    p.SkipBlanks();
    bool ok;
    if (p.TakeWord(u"dword:")) {
        uint32_t n = 0;
        ok = p.Decimal(n);
        v.type = REG_DWORD;
        v.data.assign(4, '\0');
        for (size_t i = 0; i < 4; ++i)
            v.data[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    } else if (p.TakeWord(u"sz:")) {
        ok = ParseStringData(p, REG_SZ, v);
    } else if (p.TakeWord(u"expand:")) {
        ok = ParseStringData(p, REG_EXPAND_SZ, v);
    } else if (p.TakeWord(u"multi:")) {
        ok = ParseMultiData(p, v);
    } else if (p.TakeWord(u"binary:")) {
        v.type = REG_BINARY;
        ok = p.Bytes(v.data);
    } else if (p.TakeWord(u"hex(")) {
        uint32_t type = 0;
        ok = p.Decimal(type) && p.Take(u')') && p.Take(u':') && p.Bytes(v.data);
        v.type = type;
    } else {
        ok = false;
    }
    p.SkipBlanks();
    return ok && p.AtEnd();
}

// Parses a whole file into root, line by line; a line that is not well-formed (bad UTF-8, an
// unknown form, a value outside any key) is skipped and the rest is kept. A key line that is not
// well-formed skips its values too, so that they never land in another key. Returns the number
// of lines skipped.
size_t Parse(const std::string& bytes, Key& root)
{
    size_t skipped = 0;
    Key* current = nullptr;
    // A UTF-8 byte order mark at the very start is skipped.
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string raw = bytes.substr(start, end - start);
        // The cursor moves past the newline here, so every continue below goes on to the next
        // line.
        start = end + 1;
        std::u16string line;
        if (!kst_store::FromUtf8Strict(raw, line)) {
            const size_t first = raw.find_first_not_of(" \t");
            if (first != std::string::npos && raw[first] == '[')
                current = nullptr;  // a key line: its values must not land in the key before it
            ++skipped;
            continue;
        }
        // Strips trailing blanks and the '\r' of CRLF files before the checks that read
        // line.back().
        while (!line.empty() && (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t'))
            line.pop_back();
        const size_t first = line.find_first_not_of(u" \t");
        if (first == std::u16string::npos)
            continue;
        line.erase(0, first);
        // A comment is recognised only at the start of a line, so ';' or '#' inside a quoted value
        // is data.
        if (line[0] == u';' || line[0] == u'#')
            continue;
        if (line[0] == u'[') {
            current = nullptr;
            if (line.back() != u']') {
                ++skipped;
                continue;
            }
            std::u16string inner = line.substr(1, line.size() - 2);
            std::vector<std::u16string> levels;
            bool ok = true;
            size_t pos = 0;
            // Splits at '\'. After a trailing separator the loop runs once more with an empty
            // piece, which ParseLevel rejects. An empty inner, "[]", runs no iteration and selects
            // the root.
            while (ok && !inner.empty() && pos <= inner.size()) {
                size_t sep = inner.find(u'\\', pos);
                if (sep == std::u16string::npos)
                    sep = inner.size();
                std::u16string level;
                ok = ParseLevel(inner.substr(pos, sep - pos), level);
                levels.push_back(std::move(level));
                pos = sep + 1;
            }
            if (!ok) {
                ++skipped;
                continue;
            }
            // The key is created even if no values follow, so empty keys load.
            current = &root;
            for (const std::u16string& level : levels)
                current = current->AddSub(level);
            continue;
        }
        LineParser p(line);
        Value v;
        // A value line needs a key line before it; otherwise it is counted as skipped.
        if (line[0] != u'"' || current == nullptr || !ParseValueLine(p, v)) {
            ++skipped;
            continue;
        }
        // A repeated value name replaces the earlier one and keeps its position in the key.
        if (Value* old = current->FindValue(v.name.c_str()))
            *old = std::move(v);
        else
            current->values.push_back(std::move(v));
    }
    return skipped;
}

// ---- One store on one file ---------------------------------------------------------------------

class CKeyStore final {
public:
    // Nothing is read here; the first Read or Modify loads the file.
    explicit CKeyStore(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }

    // Runs fn(root) on the current contents.
    template <typename F>
    LONG Read(F fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Reads the file on every call but parses only when its bytes or read result differ from
        // the last load. fn runs under the store mutex, so it must not call back into this store.
        Refresh(false);
        return fn(m_root);
    }

    // Runs fn(root, changed) on the contents read again under the file lock and saves them
    // when fn changed something and succeeded.
    template <typename F>
    LONG Modify(F fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The store mutex is taken before the file lock, which serializes this process's writers
        // before they compete with other processes.
        kst_store::FileLock fileLock(m_path);
        if (!fileLock.IsLocked())
            return ERROR_CANTWRITE;
        // Forced, so fn always starts from the file's contents as they stand under the lock,
        // including changes other stores saved since the last load.
        Refresh(true);
        bool changed = false;
        LONG rc = fn(m_root, changed);
        // Nothing is written when fn fails or reports no change.
        if (rc != ERROR_SUCCESS || !changed)
            return rc;
        std::string bytes = Serialize(m_root);
        if (!kst_store::SaveAtomically(m_path, bytes, m_damaged)) {
            m_loaded = false;  // the file still holds the old contents: read them again
            return ERROR_CANTWRITE;
        }
        // The saved bytes become the reference copy, so the next Read finds the file unchanged and
        // skips the parse.
        m_damaged = false;
        m_lastRead = kst_store::ReadResult::Ok;
        m_bytes = std::move(bytes);
        return ERROR_SUCCESS;
    }

private:
    // Reads the file again; the parse is skipped while its bytes are those of the copy in memory.
    void Refresh(bool force)
    {
        std::string bytes;
        kst_store::ReadResult read = kst_store::ReadWholeFile(m_path, bytes);
        // A changed read result counts as a change even when the bytes compare equal, for example
        // a file going from Missing to present but empty.
        if (m_loaded && !force && read == m_lastRead && bytes == m_bytes)
            return;
        m_loaded = true;
        m_lastRead = read;
        m_bytes = std::move(bytes);
        // The old tree is dropped whole; no Key* or Value* from an earlier call may be kept across
        // a Refresh.
        m_root = Key();
        m_damaged = false;
        // A missing file is an empty store and not damaged, so saving it needs no copy aside.
        if (read == kst_store::ReadResult::Missing)
            return;
        if (read != kst_store::ReadResult::Ok) {
            m_damaged = true;
            return;
        }
        // Lines that cannot be read are left out; the file keeps them until the next save,
        // which first copies it aside.
        m_damaged = Parse(m_bytes, m_root) != 0;
    }

    std::mutex m_mutex;
    std::string m_path;
    Key m_root;
    std::string m_bytes;  // the file as it was parsed into m_root
    kst_store::ReadResult m_lastRead = kst_store::ReadResult::Missing;
    bool m_loaded = false;
    bool m_damaged = false;  // the file in place could not be read whole: keep a copy before saving
};

}  // namespace

// ---- Handles -------------------------------------------------------------------------------------

struct HKEY__ {
    // Shared, so a store outlives the reset in KstSetRegistryFolder for as long as handles opened
    // on it stay open.
    std::shared_ptr<CKeyStore> store;
    // Levels from the store's root, looked up again on every call, so deleting the key makes later
    // calls give ERROR_KEY_DELETED.
    KeyPath path;
    // The mask asked for at open; each call checks the bit it needs.
    REGSAM access = 0;
};

namespace {

// Root handles are the fixed values 0x80000000 to 0x80000002 from the header's macros; their
// offset indexes kRootFiles and roots, in the order classes, user, machine.
constexpr uintptr_t kFirstRoot = 0x80000000u;
constexpr int kRootCount = 3;
const char* const kRootFiles[kRootCount] = {"settings-classes.ini", "settings-user.ini", "settings-machine.ini"};

// mutex guards handles, roots and folder; Resolve releases it before any store mutex is taken, so
// the two locks are not held together in this file.
struct Globals {
    std::mutex mutex;
    std::unordered_set<HKEY__*> handles;
    std::shared_ptr<CKeyStore> roots[kRootCount];
    std::string folder;  // set by KstSetRegistryFolder; empty: from the environment
};

Globals& G()
{
    static Globals* globals = new Globals();  // lives to the very end, for late closers
    return *globals;
}

// HKEY_LOCAL_MACHINE gives 2; any other pointer, null included, gives -1.
int RootIndex(HKEY key)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    if (v >= kFirstRoot && v < kFirstRoot + kRootCount)
        return static_cast<int>(v - kFirstRoot);
    return -1;
}

// The caller holds g.mutex. With no folder set, HOME of /home/u and XDG_CONFIG_HOME unset, the
// result is "/home/u/.config/kestrane/".
std::string FolderLocked(const Globals& g)
{
    if (!g.folder.empty())
        return g.folder;
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and the HOME fallback used.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            struct passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        // With no home from the environment or the password database, the current directory is
        // used.
        base = home && *home ? home : ".";
        if (base.back() != '/')
            base += '/';
        base += ".config";
    }
    if (base.back() != '/')
        base += '/';
    return base + "kestrane/";
}

// A copy of a handle's fields, or a root's, taken under the global mutex so the store work after
// it runs without that lock.
struct Target {
    std::shared_ptr<CKeyStore> store;
    KeyPath path;
    REGSAM access = 0;
};

// A root always resolves to full access and an empty path, creating its store on first use from
// the current folder. Any other handle must be in the registered set, so a closed or foreign
// pointer gives ERROR_INVALID_HANDLE without being dereferenced.
LONG Resolve(HKEY key, Target& t)
{
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    int root = RootIndex(key);
    if (root >= 0) {
        if (!g.roots[root])
            g.roots[root] = std::make_shared<CKeyStore>(FolderLocked(g) + kRootFiles[root]);
        t.store = g.roots[root];
        t.path.clear();
        t.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    if (key == nullptr || g.handles.count(key) == 0)
        return ERROR_INVALID_HANDLE;
    t.store = key->store;
    t.path = key->path;
    t.access = key->access;
    return ERROR_SUCCESS;
}

HKEY NewHandle(const std::shared_ptr<CKeyStore>& store, KeyPath path, REGSAM access)
{
    // Allocated before the lock is taken; registering it is what makes Resolve and RegCloseKey
    // accept it.
    auto* h = new HKEY__{store, std::move(path), access};
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.handles.insert(h);
    return h;
}

// Splits a sub-key path at '\'; one trailing separator is allowed, other empty levels are not.
LONG SplitSubKey(const char16_t* subKey, KeyPath& levels)
{
    levels.clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::u16string s(subKey);
    // "a\b\" yields {a, b}; "\" alone becomes empty after the pop and then fails with
    // ERROR_BAD_PATHNAME.
    if (s.back() == u'\\')
        s.pop_back();
    size_t pos = 0;
    for (;;) {
        size_t sep = s.find(u'\\', pos);
        if (sep == std::u16string::npos)
            sep = s.size();
        if (sep == pos)
            return ERROR_BAD_PATHNAME;
        levels.push_back(s.substr(pos, sep - pos));
        if (sep == s.size())
            return ERROR_SUCCESS;
        pos = sep + 1;
    }
}

KeyPath Join(const KeyPath& a, const KeyPath& b)
{
    KeyPath out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// With data null only the size is reported; a short buffer gets ERROR_MORE_DATA with *outBytes
// raised to the size needed. A buffer without a size pointer is rejected.
LONG CopyOut(const std::string& data, BYTE* out, DWORD* outBytes)
{
    if (out && !outBytes)
        return ERROR_INVALID_PARAMETER;
    if (!outBytes)
        return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(data.size());
    if (out) {
        if (*outBytes < size) {
            *outBytes = size;
            return ERROR_MORE_DATA;
        }
        if (size > 0)
            std::memcpy(out, data.data(), size);
    }
    *outBytes = size;
    return ERROR_SUCCESS;
}

// *outChars is the buffer size in units, terminator included, on entry and the name length without
// it on success: a 4-unit name needs 5 and returns 4. On ERROR_MORE_DATA it is left as given.
LONG CopyName(const std::u16string& name, char16_t* out, DWORD* outChars)
{
    if (!out || !outChars)
        return ERROR_INVALID_PARAMETER;
    if (*outChars < name.size() + 1)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
    out[name.size()] = 0;
    *outChars = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LONG OpenOrCreate(HKEY key, const char16_t* subKey, REGSAM access, bool create, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Target t;
    LONG rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    KeyPath levels;
    rc = SplitSubKey(subKey, levels);
    if (rc != ERROR_SUCCESS)
        return rc;
    KeyPath full = Join(t.path, levels);
    bool exists = false;
    // The handle's own key must still exist, even when creating; otherwise ERROR_KEY_DELETED.
    rc = t.store->Read([&](Key& root) -> LONG {
        if (!FindKey(root, t.path))
            return ERROR_KEY_DELETED;
        exists = FindKey(root, full) != nullptr;
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!exists) {
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        // Creation checks the parent handle's mask, not the mask asked for the new handle.
        if (!(t.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // Rechecked inside Modify on the freshly read file, since another store may have changed
        // keys after the Read. changed is set only for levels actually added, so nothing is saved
        // when they all exist by then.
        rc = t.store->Modify([&](Key& root, bool& changed) -> LONG {
            Key* k = FindKey(root, t.path);
            if (!k)
                return ERROR_KEY_DELETED;
            for (const auto& level : levels) {
                Key* next = k->FindSub(level);
                if (!next) {
                    next = k->AddSub(level);
                    changed = true;
                }
                k = next;
            }
            return ERROR_SUCCESS;
        });
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    // Reports what the Read found.
    if (disposition)
        *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle(t.store, std::move(full), access);
    return ERROR_SUCCESS;
}

// With tree and no subKey it empties the handle's key; without tree and no subKey it deletes the
// handle's own key; otherwise it deletes the subKey below it.
LONG DeleteKey(HKEY key, const char16_t* subKey, bool tree)
{
    Target t;
    LONG rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    KeyPath levels;
    rc = SplitSubKey(subKey, levels);
    if (rc != ERROR_SUCCESS)
        return rc;
    return t.store->Modify([&](Key& root, bool& changed) -> LONG {
        Key* base = FindKey(root, t.path);
        if (!base)
            return ERROR_KEY_DELETED;
        if (levels.empty()) {
            if (tree) {
                // changed stays false for a key that was already empty, so nothing is saved.
                changed = !base->subkeys.empty() || !base->values.empty();
                base->subkeys.clear();
                base->values.clear();
                return ERROR_SUCCESS;
            }
            if (t.path.empty())
                return ERROR_ACCESS_DENIED;  // a root is never deleted
            // The handle's own path is taken from the root instead: a handle on A\B removes B from
            // A.
            levels = t.path;
            base = &root;
        }
        // parentPath is relative to base: for a handle on A and subKey B\C it is {B}, and C is
        // removed from A\B. A missing parent or victim gives ERROR_FILE_NOT_FOUND.
        KeyPath parentPath(levels.begin(), levels.end() - 1);
        Key* parent = FindKey(*base, parentPath);
        Key* victim = parent ? parent->FindSub(levels.back()) : nullptr;
        if (!victim)
            return ERROR_FILE_NOT_FOUND;
        if (!tree && !victim->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it) {
            if (it->get() == victim) {
                // Erasing the unique_ptr destroys the victim with its whole subtree and values.
                parent->subkeys.erase(it);
                break;
            }
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, REGSAM access, const void*,
                     HKEY* result, DWORD* disposition)
{
    // class, options and security are not passed on.
    return OpenOrCreate(key, subKey, access, true, result, disposition);
}

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD, REGSAM access, HKEY* result)
{
    return OpenOrCreate(key, subKey, access, false, result, nullptr);
}

LONG RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataBytes)
{
    Target t;
    LONG rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(t.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    return t.store->Read([&](Key& root) -> LONG {
        Key* k = FindKey(root, t.path);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* v = k->FindValue(valueName);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        // The type is written before the data copy, so it is set even when CopyOut answers
        // ERROR_MORE_DATA.
        if (type)
            *type = v->type;
        return CopyOut(v->data, data, dataBytes);
    });
}

LONG RegSetValueExW(HKEY key, const char16_t* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataBytes)
{
    if (!data && dataBytes > 0)
        return ERROR_INVALID_PARAMETER;
    Target t;
    LONG rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(t.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // A null data with size 0 stores an empty value.
    std::string bytes(reinterpret_cast<const char*>(data), data ? dataBytes : 0);
    return t.store->Modify([&](Key& root, bool& changed) -> LONG {
        Key* k = FindKey(root, t.path);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* v = k->FindValue(valueName);
        // An identical value is not rewritten, so a repeated set does not save the file.
        if (v && v->type == type && v->data == bytes)
            return ERROR_SUCCESS;  // already stored: the file is left alone
        if (!v) {
            // New values go to the end, so enumeration follows creation order, and keep the name's
            // given case; an existing value keeps its spelling when valueName differs only in
            // case.
            k->values.push_back(Value{valueName ? valueName : u"", REG_NONE, {}});
            v = &k->values.back();
        }
        v->type = type;
        v->data = std::move(bytes);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY key, const char16_t* valueName)
{
    Target t;
    LONG rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(t.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    return t.store->Modify([&](Key& root, bool& changed) -> LONG {
        Key* k = FindKey(root, t.path);
        if (!k)
            return ERROR_KEY_DELETED;
        Value* v = k->FindValue(valueName);
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        // The index comes from the pointer's offset in the vector.
        k->values.erase(k->values.begin() + (v - k->values.data()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteKeyW(HKEY key, const char16_t* subKey)
{
    return DeleteKey(key, subKey, false);
}

LONG RegDeleteTreeW(HKEY key, const char16_t* subKey)
{
    return DeleteKey(key, subKey, true);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameChars, DWORD*, char16_t*, DWORD* classChars,
                   void*)
{
    Target t;
    LONG rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(t.access & KEY_ENUMERATE_SUB_KEYS))
        return ERROR_ACCESS_DENIED;
    // Class names are not kept, so their length is always reported as 0.
    if (classChars)
        *classChars = 0;
    return t.store->Read([&](Key& root) -> LONG {
        Key* k = FindKey(root, t.path);
        if (!k)
            return ERROR_KEY_DELETED;
        // Indexes follow stored order; since each call rereads the file, another store's changes
        // between calls can shift them.
        if (index >= k->subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        return CopyName(k->subkeys[index]->name, name, nameChars);
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* nameChars, DWORD*, DWORD* type, BYTE* data,
                   DWORD* dataBytes)
{
    Target t;
    LONG rc = Resolve(key, t);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!(t.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    return t.store->Read([&](Key& root) -> LONG {
        Key* k = FindKey(root, t.path);
        if (!k)
            return ERROR_KEY_DELETED;
        if (index >= k->values.size())
            return ERROR_NO_MORE_ITEMS;
        const Value& v = k->values[index];
        // The name is copied first; if its buffer is too small, type and data are left untouched.
        LONG r = CopyName(v.name, name, nameChars);
        if (r != ERROR_SUCCESS)
            return r;
        if (type)
            *type = v.type;
        return CopyOut(v.data, data, dataBytes);
    });
}

LONG RegCloseKey(HKEY key)
{
    if (RootIndex(key) >= 0)
        return ERROR_SUCCESS;
    Globals& g = G();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        // The handle leaves the set under the lock and is deleted after the lock is released; a
        // pointer not in the set is rejected without being touched.
        if (key == nullptr || g.handles.erase(key) == 0)
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

std::string KstGetRegistryFolder()
{
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Also used by the header's callers to learn the folder without creating any store.
    return FolderLocked(g);
}

void KstSetRegistryFolder(const std::string& folder)
{
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.folder = folder;
    if (!g.folder.empty() && g.folder.back() != '/')
        g.folder += '/';
    // Dropping the roots makes the next Resolve create stores in the new folder; handles already
    // open hold their own shared_ptr and stay on the old files.
    for (auto& root : g.roots)
        root.reset();
}

std::string KstGetRootFilePath(HKEY root)
{
    int index = RootIndex(root);
    if (index < 0)
        return std::string();
    Globals& g = G();
    std::lock_guard<std::mutex> lock(g.mutex);
    // Computes the path from the current folder without creating the store.
    return FolderLocked(g) + kRootFiles[index];
}

LONG KstOpenStoreFile(const std::string& filePath, HKEY* result)
{
    if (!result || filePath.empty())
        return ERROR_INVALID_PARAMETER;
    *result = NewHandle(std::make_shared<CKeyStore>(filePath), KeyPath(), KEY_ALL_ACCESS);
    return ERROR_SUCCESS;
}
