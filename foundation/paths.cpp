// Path operations on CWideText, the directory chain and the native (UTF-8) path conversions.
#include <cerrno>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "foundation/files.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Encodes one code point as UTF-8 in one to four bytes chosen by its range; U+00E9, for example,
// gives 0xC3 (0xC0 | 0xE9 >> 6) and then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Index of the last separator, or -1.
int LastSeparator(const char16_t* s)
{
    // Later separators overwrite earlier ones, so "a/b\\c" gives 3.
    int last = -1;
    for (int i = 0; s[i]; ++i)
        if (IsSeparator(s[i]))
            last = i;
    return last;
}

}  // namespace

// Converts at most count UTF-16 units to a UTF-8 path, turning each backslash into a slash. A
// negative count means up to the terminator, and a terminator inside count still ends the scan.
std::string NativePathN(const char16_t* path, int count)
{
    std::string out;
    if (!path)
        return out;
    for (int i = 0; (count < 0 || i < count) && path[i]; ++i) {
        uint32_t c = path[i];
        if (c == u'\\') {
            out += '/';
        } else if (c >= 0xD800 && c <= 0xDBFF && (count < 0 || i + 1 < count) && path[i + 1] >= 0xDC00 &&
                   path[i + 1] <= 0xDFFF) {
            // A high surrogate is joined with its low partner only when that partner lies inside
            // count. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i then skips
            // the low unit.
            AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (path[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            // U+DC80..U+DCFF map back to the bytes 0x80..0xFF (U+DCFF to 0xFF), undoing the escape
            // WidePath applies to bytes it cannot decode.
            out += static_cast<char>(c - 0xDC00);  // a raw byte carried through WidePath
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string NativePath(const char16_t* path) { return NativePathN(path, -1); }

// Decodes UTF-8 to UTF-16. Each byte that does not start a well-formed sequence becomes U+DC00
// plus that byte, and decoding resumes at the next byte, so NativePathN can give back the original
// bytes exactly.
CWideText WidePath(const char* native)
{
    std::u16string out;
    if (native) {
        const auto* s = reinterpret_cast<const unsigned char*>(native);
        size_t i = 0;
        while (s[i]) {
            unsigned char b = s[i];
            uint32_t cp = 0;
            int extra = 0;
            uint32_t min = 0;
            if (b < 0x80) {
                out += static_cast<char16_t>(b);
                ++i;
                continue;
            }
            if ((b & 0xE0) == 0xC0) {
                cp = b & 0x1F;
                extra = 1;
                min = 0x80;
            } else if ((b & 0xF0) == 0xE0) {
                cp = b & 0x0F;
                extra = 2;
                min = 0x800;
            } else if ((b & 0xF8) == 0xF0) {
                cp = b & 0x07;
                extra = 3;
                min = 0x10000;
            } else {
                extra = -1;
            }
            // A byte of 0x80..0xBF or 0xF8..0xFF cannot lead a sequence: extra is -1, so the byte
            // is escaped.
            bool ok = extra > 0;
            for (int k = 1; ok && k <= extra; ++k) {
                // The terminator fails the continuation test, so a sequence cut short at the end
                // stops here without reading past it.
                unsigned char t = s[i + k];
                if ((t & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (t & 0x3F);
            }
            // Surrogate code points are refused too, so that U+DC80..U+DCFF stay raw bytes.
            if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
                ok = false;
            // Overlong forms are caught by min. C0 80 decodes to 0, which is below 0x80, so C0
            // becomes U+DCC0, and 80 is escaped as U+DC80 on the next round.
            if (!ok) {
                out += static_cast<char16_t>(0xDC00 + b);
                ++i;
                continue;
            }
            // Code points above U+FFFF are split into a surrogate pair, the inverse of the join in
            // NativePathN.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (cp >> 10));
                out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
            i += extra + 1;
        }
    }
    return CWideText(out.c_str());
}

CWideText WidePath(const std::string& native) { return WidePath(native.c_str()); }

// Returns a pointer to the last dot of the final path component, or to the terminator when that
// component has none. "x.tar.gz" gives ".gz", "a.b/c" gives the empty end and "dir/.cfg" gives
// ".cfg".
const char16_t* CWideText::GetExtension() const
{
    const char16_t* dot = nullptr;
    const char16_t* p = m_psz;
    for (; *p; ++p) {
        if (*p == u'.')
            dot = p;
        else if (IsSeparator(*p))
            dot = nullptr;
    }
    return dot ? dot : p;
}

// Appends extension as given when the text has none, and replaces an existing one only when
// replace is set and the two differ. Returns true only when the text changed, so an empty
// extension on a text without one does nothing.
bool CWideText::SetExtension(const char16_t* extension, bool replace)
{
    const CWideText ext(extension);  // own copy: the argument may point into this text
    const char16_t* old = GetExtension();
    if (*old == 0) {
        if (ext.IsEmpty())
            return false;
        Append(ext.Get());
        return true;
    }
    if (!replace || CompareWide(old, ext.Get()) == 0)
        return false;
    // An offset is kept rather than old, since old points into the buffer that ReleaseBuffer and
    // Append work on.
    const int pos = static_cast<int>(old - m_psz);
    ReleaseBuffer(pos, true);
    Append(ext.Get());
    return true;
}

// Returns the resulting length. An empty text stays empty, and "a/b" becomes "a/b/" and returns 4.
int CWideText::EnsureTrailingSlash()
{
    int len = GetLength();
    if (len == 0 || IsSeparator(m_psz[len - 1]))
        return len;
    Append(u"/", 1);
    return len + 1;
}

// Without any separator it returns -1 and changes neither the text nor name. For "a/b/c.txt", name
// gets "c.txt" and the text becomes "a/b" (returns 3), or "a/b/" (returns 4) when the separator is
// kept.
int CWideText::CutFileName(bool removeSeparator, CWideText* name)
{
    const int sep = LastSeparator(m_psz);
    if (sep < 0)
        return -1;
    if (name)
        name->Set(m_psz + sep + 1);
    const int cut = removeSeparator ? sep : sep + 1;
    ReleaseBuffer(cut, true);
    return cut;
}

// Creates each directory of path with the given mode, from the shortest prefix up to the whole
// path. failPos, when given, is -1, the offset of a doubled separator, or the prefix length of a
// level that failed.
bool MakeDirectoryChain(const char16_t* path, int* failPos, unsigned mode)
{
    if (failPos)
        *failPos = -1;
    if (!path || !*path)
        return true;
    const int len = WideLength(path);

    // Lengths of the levels: every separator followed by a character ends one, and the whole
    // path without its final separator is the last.
    std::vector<int> levels;
    bool seenName = false;  // a level made only of separators is the root: nothing to create
    for (int i = 0; i < len; ++i) {
        if (!IsSeparator(path[i])) {
            seenName = true;
            continue;
        }
        // Two separators in a row fail at once, before anything is created, unless they are at the
        // start: a leading pair such as "//host/x" is allowed.
        if (i + 1 < len && IsSeparator(path[i + 1])) {
            if (i == 0) {  // a leading pair counts as one separator
                ++i;
                continue;
            }
            if (failPos)
                *failPos = i;
            return false;
        }
        if (i + 1 < len && seenName)
            levels.push_back(i);
    }
    // "a/b/c/" yields levels 1, 3 and 5 ("a", "a/b", "a/b/c"). "/usr/x" yields 4 and 6, because a
    // prefix of separators alone is never a level.
    const int last = IsSeparator(path[len - 1]) ? len - 1 : len;
    if (seenName && (levels.empty() || levels.back() != last))
        levels.push_back(last);

    bool ok = true;
    for (int level : levels) {
        const std::string native = NativePathN(path, level);
        int err = 0;
        // When FileFaultFires reports true, the level counts as failed with EIO and mkdir is not
        // called.
        if (FileFaultFires(FileOp::CreateDirectory, CWideText(std::u16string(path, level).c_str())))
            err = EIO;
        else if (mkdir(native.c_str(), static_cast<mode_t>(mode)) != 0)
            err = errno;
        // An existing entry counts as success only if stat shows a directory. EACCES is taken as
        // success, so the deeper levels are still tried.
        if (err == EEXIST) {
            struct stat st;
            if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                err = 0;
        } else if (err == EACCES) {
            err = 0;
        }
        ok = err == 0;
        if (!ok && failPos)
            *failPos = level;
    }
    return ok;
}
