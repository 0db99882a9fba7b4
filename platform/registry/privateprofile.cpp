/*
 * Implements INI-style profile reads and writes over a model of the whole file as lines. Load
 * reads the file through kst_store, splits it at '\n', and has Classify tag each line as a section
 * header, an entry or other text, linking each line to the index of the header above it. Reads
 * search that vector with FindEntry and InSection, then copy the result into the caller's buffer
 * with CopyText or CopyList. WritePrivateProfileStringW takes the lock, loads the file again and
 * edits or inserts only the lines concerned. It passes Join's output to SaveAtomically only when
 * something changed, so untouched lines keep their raw bytes, line ends and byte-order mark.
 */
#include "platform/registry/privateprofile.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/keystore.h"
#include "platform/registry/storefile.h"

namespace {

using kst_store::EqualNoCase;

// A null or empty name gives an empty path, which callers treat as no file. A name containing '/'
// is used as given. Otherwise the registry folder is prefixed, so "app.ini" becomes
// KstGetRegistryFolder() + "app.ini".
std::string ResolvePath(const char* fileName)
{
    if (!fileName || !*fileName)
        return std::string();
    if (std::strchr(fileName, '/'))
        return fileName;
    return KstGetRegistryFolder() + fileName;
}

// '\r' counts as a blank because lines are split at '\n' alone, which leaves the '\r' of a CRLF
// file at the end of each raw line.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// An all-blank string yields an empty one, since the first loop already brings a up to b.
std::u16string Trim(const std::u16string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a]))
        ++a;
    while (b > a && IsBlank(s[b - 1]))
        --b;
    return s.substr(a, b - a);
}

// One line of the file as it stands, with what it means.
struct Line {
    // Other covers blank lines, ';' comments and '[' lines with no ']'.
    enum Kind { Other, Section, Entry } kind = Other;
    std::string raw;       // without its '\n'
    std::u16string name;   // section or key name
    std::u16string value;  // entry value, trimmed
    int section = -1;      // index of the section header line an entry belongs to (-1: none)
};

// Holds the parsed file: its lines in file order, plus what Join needs to rebuild the same bytes.
struct Profile {
    std::vector<Line> lines;
    // False when the last byte is not '\n', so Join leaves the final newline out; a missing or
    // empty file keeps true.
    bool endsWithNewline = true;
    bool byteOrderMark = false;
    // Chosen from the first line only. When it is "\r\n", lines added by a write end in '\r', and
    // Join supplies the '\n'.
    const char* newline = "\n";
};

// Sets kind, name and value from the decoded, trimmed text but never alters raw, so Join writes
// every line back exactly. Every line, comments included, records the current section.
void Classify(Line& line, int currentSection)
{
    std::u16string text = Trim(kst_store::FromUtf8Lenient(line.raw));
    line.section = currentSection;
    if (text.empty() || text[0] == u';')
        return;
    if (text[0] == u'[') {
        // rfind takes the last ']', so "[a]b]" names the section "a]b". A '[' line with no ']'
        // stays Other and does not open a section.
        size_t close = text.rfind(u']');
        if (close != std::u16string::npos) {
            line.kind = Line::Section;
            line.name = Trim(text.substr(1, close - 1));
        }
        return;
    }
    // A line with no '=' still becomes an entry: substr(0, npos) makes the whole text its name
    // with an empty value, so "flag" reads as key "flag" = "".
    size_t eq = text.find(u'=');
    line.kind = Line::Entry;
    line.name = Trim(text.substr(0, eq));
    line.value = eq == std::u16string::npos ? std::u16string() : Trim(text.substr(eq + 1));
}

void Load(const std::string& path, Profile& profile)
{
    // Resetting first means a missing or unreadable file leaves an empty profile, and a write then
    // builds the file from nothing.
    profile = Profile();
    std::string bytes;
    if (kst_store::ReadWholeFile(path, bytes) != kst_store::ReadResult::Ok)
        return;
    // A file shorter than three bytes simply fails this match.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
        profile.byteOrderMark = true;
    }
    if (bytes.empty())
        return;
    profile.endsWithNewline = bytes.back() == '\n';
    size_t firstEnd = bytes.find('\n');
    // Only the first line decides the style, so "a=1\r\nb=2\n" gives "\r\n".
    if (firstEnd != std::string::npos && firstEnd > 0 && bytes[firstEnd - 1] == '\r')
        profile.newline = "\r\n";
    // Holds the index of the last header seen, or -1 before any header; entries above the first
    // header belong to no section and are never found.
    int current = -1;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        Line line;
        line.raw = bytes.substr(start, end - start);
        Classify(line, current);
        // The header line itself keeps the previous section from Classify; only the lines after it
        // point to its index.
        if (line.kind == Line::Section)
            current = static_cast<int>(profile.lines.size());
        profile.lines.push_back(std::move(line));
        // A final '\n' moves start to size and ends the loop without an extra empty line: "a\n\n"
        // gives the two lines "a" and "".
        start = end + 1;
    }
}

// Reverses Load: it restores the mark first, then joins the raw lines with '\n' (any '\r' is still
// inside raw). It adds the last line's '\n' only when endsWithNewline is true.
std::string Join(const Profile& profile)
{
    std::string out = profile.byteOrderMark ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < profile.lines.size(); ++i) {
        out += profile.lines[i].raw;
        if (i + 1 < profile.lines.size() || profile.endsWithNewline)
            out += '\n';
    }
    return out;
}

bool InSection(const Profile& p, const Line& line, const char16_t* section)
{
    // Entries before any header never match. Each repeated header is its own line, so entries
    // under any copy of a section match it.
    return line.section >= 0 && EqualNoCase(p.lines[static_cast<size_t>(line.section)].name, section);
}

// Index of the entry line of key in section, or -1.
int FindEntry(const Profile& p, const char16_t* section, const char16_t* key)
{
    // The first match in file order wins, so with a repeated key or section, the earliest line is
    // read and updated.
    for (size_t i = 0; i < p.lines.size(); ++i) {
        const Line& line = p.lines[i];
        if (line.kind == Line::Entry && EqualNoCase(line.name, key) && InSection(p, line, section))
            return static_cast<int>(i);
    }
    return -1;
}

// Callers pass bufferChars of at least 1. With bufferChars 5 and text "abcdefg", it copies "abcd",
// writes 0 at index 4 and returns 4.
uint32_t CopyText(const std::u16string& text, char16_t* buffer, uint32_t bufferChars)
{
    size_t n = text.size();
    if (n > bufferChars - 1)
        n = bufferChars - 1;
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return static_cast<uint32_t>(n);
}

// Names "a" and "bc" give a,0,b,c,0,0 and return 5, the count without the final terminator.
uint32_t CopyList(const std::vector<std::u16string>& names, char16_t* buffer, uint32_t bufferChars)
{
    // There is no room for one character plus both terminators, so it writes a single 0 and
    // returns 0.
    if (bufferChars < 2) {
        buffer[0] = 0;
        return 0;
    }
    uint32_t pos = 0;
    for (const auto& name : names) {
        // The +2 reserves this name's terminator and the final one. With bufferChars 5 and the
        // name "abcdef", room is 3: it writes "abc",0,0 and returns 3.
        if (pos + name.size() + 2 > bufferChars) {
            // Cut short: what fits, then the two terminators.
            uint32_t room = bufferChars - 2 - pos;
            std::memcpy(buffer + pos, name.data(), room * sizeof(char16_t));
            buffer[bufferChars - 2] = 0;
            buffer[bufferChars - 1] = 0;
            return bufferChars - 2;
        }
        std::memcpy(buffer + pos, name.data(), name.size() * sizeof(char16_t));
        pos += static_cast<uint32_t>(name.size());
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    return pos;
}

// A null string counts as having no break, so a null key or text passes this check.
bool HasLineBreak(const char16_t* s)
{
    for (; s && *s; ++s) {
        if (*s == u'\n' || *s == u'\r')
            return true;
    }
    return false;
}

bool HasChar(const char16_t* s, char16_t c)
{
    for (; s && *s; ++s) {
        if (*s == c)
            return true;
    }
    return false;
}

// A null pointer becomes the empty string.
std::string Utf8(const char16_t* s) { return kst_store::ToUtf8(s ? std::u16string(s) : std::u16string()); }

}  // namespace

uint32_t GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                                  char16_t* buffer, uint32_t bufferChars, const char* fileName)
{
    if (!buffer || bufferChars == 0)
        return 0;
    Profile p;
    std::string path = ResolvePath(fileName);
    // With no path nothing is loaded, so the empty profile yields the default text or an empty
    // list.
    if (!path.empty())
        Load(path, p);
    // With section null, the section names are listed, even if key is set. Otherwise the section's
    // key names are listed. Both follow file order and keep duplicates.
    if (!section || !key) {
        std::vector<std::u16string> names;
        for (const Line& line : p.lines) {
            if (!section && line.kind == Line::Section)
                names.push_back(line.name);
            else if (section && line.kind == Line::Entry && InSection(p, line, section))
                names.push_back(line.name);
        }
        return CopyList(names, buffer, bufferChars);
    }
    int index = FindEntry(p, section, key);
    if (index < 0) {
        std::u16string text = defaultText ? std::u16string(defaultText) : std::u16string();
        // Only trailing spaces and tabs go: u"abc \t" becomes "abc".
        while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
            text.pop_back();
        return CopyText(text, buffer, bufferChars);
    }
    std::u16string value = p.lines[static_cast<size_t>(index)].value;
    // One matching pair is stripped: "\"x y\"" gives x y, while "\"a" or a lone quote stays as it
    // is.
    if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return CopyText(value, buffer, bufferChars);
}

uint32_t GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int defaultValue, const char* fileName)
{
    // The value is read as text first, so at most 255 units are parsed. A missing key or an empty
    // value copies 0 units and returns defaultValue.
    char16_t text[256];
    if (!section || !key ||
        GetPrivateProfileStringW(section, key, u"", text, sizeof text / sizeof text[0], fileName) == 0)
        return static_cast<uint32_t>(defaultValue);
    const char16_t* s = text;
    while (*s == u' ' || *s == u'\t')
        ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-')
        negative = *s++ == u'-';
    uint32_t radix = 10;
    // Hex applies only to "0x" or "0X" after the sign. "010" is decimal 10, and "0x" with no
    // digits gives 0.
    if (s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        radix = 16;
        s += 2;
    }
    uint32_t value = 0;
    for (;; ++s) {
        uint32_t digit;
        if (*s >= u'0' && *s <= u'9')
            digit = *s - u'0';
        else if (radix == 16 && *s >= u'a' && *s <= u'f')
            digit = *s - u'a' + 10;
        else if (radix == 16 && *s >= u'A' && *s <= u'F')
            digit = *s - u'A' + 10;
        else
            break;
        value = value * radix + digit;
    }
    // Negation is unsigned: "-5" gives 0u - 5 = 0xFFFFFFFB, the bit pattern of -5 as an int.
    return negative ? 0u - value : value;
}

bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* text,
                                const char* fileName)
{
    std::string path = ResolvePath(fileName);
    if (path.empty() || !section)
        return false;
    // A ']' in a section, an '=' in a key or any line break would be parsed back differently by
    // Classify, so such calls fail before the file is touched.
    if (HasLineBreak(section) || HasChar(section, u']') || HasLineBreak(key) || HasChar(key, u'=') ||
        HasLineBreak(text))
        return false;
    if (key) {
        std::u16string k = Trim(key);
        // Trim returns the key unchanged only when it has no outer blanks. A key starting with '['
        // or ';' would read back as a header or a comment.
        if (k != key || (!k.empty() && (k[0] == u'[' || k[0] == u';')))
            return false;
    }
    // The file is loaded under the lock, so writers holding the same lock each see the others'
    // saved changes.
    kst_store::FileLock lock(path);
    if (!lock.IsLocked())
        return false;
    Profile p;
    Load(path, p);
    bool changed = false;

    if (!key) {
        // Every header of the section and its lines go.
        std::vector<Line> kept;
        bool dropping = false;
        // dropping is recomputed at every header: it is true under each header matching section
        // and false under others. All copies of the section go, while lines above the first header
        // stay.
        for (Line& line : p.lines) {
            if (line.kind == Line::Section)
                dropping = EqualNoCase(line.name, section);
            if (dropping)
                changed = true;
            else
                kept.push_back(std::move(line));
        }
        p.lines = std::move(kept);
        // The blank line that set the section apart goes with it at the end of the file.
        while (changed && !p.lines.empty() && p.lines.back().kind == Line::Other &&
               Trim(kst_store::FromUtf8Lenient(p.lines.back().raw)).empty())
            p.lines.pop_back();
    } else if (!text) {
        // The loop walks backward, because erasing line i shifts only later indices. The header
        // indices of the lines still to check, all before i, stay valid.
        for (size_t i = p.lines.size(); i-- > 0;) {
            const Line& line = p.lines[i];
            if (line.kind == Line::Entry && EqualNoCase(line.name, key) && InSection(p, line, section)) {
                p.lines.erase(p.lines.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
    } else {
        int index = FindEntry(p, section, key);
        if (index >= 0) {
            Line& line = p.lines[static_cast<size_t>(index)];
            std::string raw = kst_store::ToUtf8(line.name) + "=" + Utf8(text);
            // Keeps the '\r' of a CRLF line so the file's line ends stay uniform.
            if (!line.raw.empty() && line.raw.back() == '\r')
                raw += '\r';
            // An identical value leaves changed false, so nothing is saved, yet the call still
            // returns true.
            changed = raw != line.raw;
            line.raw = raw;
        } else {
            // Join adds only '\n', so in CRLF files each new raw line carries its own '\r'.
            std::string cr = std::strcmp(p.newline, "\r\n") == 0 ? "\r" : "";
            Line entry;
            entry.raw = Utf8(key) + "=" + Utf8(text) + cr;
            // After the last non-blank line of the section's first occurrence.
            int header = -1;
            for (size_t i = 0; i < p.lines.size() && header < 0; ++i) {
                if (p.lines[i].kind == Line::Section && EqualNoCase(p.lines[i].name, section))
                    header = static_cast<int>(i);
            }
            if (header >= 0) {
                size_t at = static_cast<size_t>(header) + 1;
                // at ends after the last non-blank line before the next header, with comments
                // counting as non-blank. With a header at 0, then "a=1", "", and a header at 3,
                // the entry goes in at 2 and the blank line moves to 3.
                for (size_t i = at; i < p.lines.size() && p.lines[i].kind != Line::Section; ++i) {
                    if (!Trim(kst_store::FromUtf8Lenient(p.lines[i].raw)).empty())
                        at = i + 1;
                }
                p.lines.insert(p.lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
            } else {
                // A blank line is added to separate the new section unless the file already ends
                // with a blank line.
                if (!p.lines.empty() && !Trim(kst_store::FromUtf8Lenient(p.lines.back().raw)).empty()) {
                    Line blank;
                    blank.raw = cr;
                    p.lines.push_back(blank);
                }
                Line head;
                head.raw = "[" + Utf8(section) + "]" + cr;
                p.lines.push_back(head);
                p.lines.push_back(entry);
            }
            // Setting this makes Join end the file with '\n', even when the entry went into the
            // middle of a file without a final newline.
            p.endsWithNewline = true;
            changed = true;
        }
    }
    // Returns true without saving when nothing changed, for instance when deleting a key or
    // section that does not exist.
    if (!changed)
        return true;
    // keepBadCopy is false, so no "<path>.bad" copy is made for profile writes.
    return kst_store::SaveAtomically(path, Join(p), false);
}
