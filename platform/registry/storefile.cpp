/*
 * Provides the file layer under the key store and the profile files: locale-free case folding,
 * UTF-8/UTF-16 conversion, size-capped whole-file reads, an flock held on a ".lock" file beside
 * the target, and atomic replacement. WritePrivateProfileStringW uses them in this order: take
 * FileLock, read with ReadWholeFile, then write with SaveAtomically. SaveAtomically writes
 * "<path>.tmp", runs the optional save hook on it, fsyncs it and renames it over the target. The
 * hook is process-wide state guarded by g_HookMutex and copied out before it runs, so replacing it
 * does not wait for a save in progress.
 */
#include "platform/registry/storefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

// Guards g_SaveHook only; the hook itself runs outside this mutex.
std::mutex g_HookMutex;
// Empty until KstSetStoreSaveHook sets it. When set, SaveAtomically calls it with the temporary
// path, and a false return cancels the save.
StoreSaveHook g_SaveHook;

// write may take fewer bytes than asked, so it loops on the rest. It retries EINTR and fails on
// any other error.
bool WriteAll(int fd, const char* bytes, size_t count)
{
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// "a.ini" gives ".", "/a.ini" gives "/", and "/x/y/a.ini" gives "/x/y".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Flushes the folder entry so the rename itself reaches the disk. Failures are ignored because the
// new file is already in place.
void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// Returns the hook it replaced, so a caller can restore it later; an empty hook turns the call
// off.
StoreSaveHook KstSetStoreSaveHook(StoreSaveHook hook)
{
    std::lock_guard<std::mutex> lock(g_HookMutex);
    StoreSaveHook previous = std::move(g_SaveHook);
    g_SaveHook = std::move(hook);
    return previous;
}

namespace kst_store {

char16_t FoldCase(char16_t c)
{
    // ASCII lower case maps by subtracting 0x20: 'a' (0x61) becomes 'A' (0x41).
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    // Latin Extended-A: upper and lower case alternate in pairs.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return static_cast<char16_t>(c & ~1u);
    // Here the odd code point is the upper case one: 0x13A becomes 0x139, and odd values come back
    // unchanged.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1u) ? c : static_cast<char16_t>(c - 1);
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return static_cast<char16_t>(c - 0x20);
    // Handled on its own because subtracting 0x20 would give 0x3A2, not the 0x3A3 that 0x3C3 folds
    // to.
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b)
{
    // Folding maps each unit to exactly one unit, so names of different lengths never match. Units
    // that are already equal skip FoldCase.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

bool EqualNoCase(const std::u16string& a, const char16_t* b)
{
    // b must be non-null and terminated. Hitting its terminator early fails: "abc" against u"ab"
    // stops at i = 2. A longer b fails the final check.
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0)
            return false;
        if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return b[i] == 0;
}

std::string ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one forms one code point: 0xD83D, 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Decodes one sequence at bytes[i]; returns its length, or 0 when it is malformed.
size_t DecodeOne(const std::string& bytes, size_t i, uint32_t& c)
{
    // Rejects as a lead byte any continuation byte (0x80 to 0xBF), 0xC0, 0xC1 and anything above
    // 0xF4.
    auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = b(i);
    size_t n;
    uint32_t min;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        c = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        c = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        c = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off at the end of the input is malformed.
    if (i + n > bytes.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms, values past 0x10FFFF and surrogates: E0 80 80 decodes to 0, which is
    // below 0x800, so it fails.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return n;
}

void AppendUnit(std::u16string& out, uint32_t c)
{
    // Splits code points above 0xFFFF into a surrogate pair, the reverse of the joining step in
    // ToUtf8.
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

}  // namespace

bool FromUtf8Strict(const std::string& bytes, std::u16string& out)
{
    // out is cleared first; on failure it keeps what was decoded before the bad sequence.
    out.clear();
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        size_t n = DecodeOne(bytes, i, c);
        if (n == 0)
            return false;
        AppendUnit(out, c);
        i += n;
    }
    return true;
}

std::u16string FromUtf8Lenient(const std::string& bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        size_t n = DecodeOne(bytes, i, c);
        // Each bad byte becomes one U+FFFD, and decoding restarts at the next byte. A three-byte
        // sequence cut to E2 82 at the end therefore yields two replacement characters.
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        AppendUnit(out, c);
        i += n;
    }
    return out;
}

ReadResult ReadWholeFile(const std::string& path, std::string& bytes)
{
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only ENOENT counts as Missing; any other open error is Unreadable.
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st {};
    // Folders, devices and files over the cap are refused before any read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStoreFileBytes) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            bytes.clear();
            return ReadResult::Unreadable;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
        // The cap is checked again while reading, since the file can grow after fstat; bytes is
        // empty on every failure.
        if (static_cast<int64_t>(bytes.size()) > kMaxStoreFileBytes) {
            ::close(fd);
            bytes.clear();
            return ReadResult::Unreadable;
        }
    }
    ::close(fd);
    return ReadResult::Ok;
}

bool MakeFolderFor(const std::string& filePath)
{
    std::string folder = FolderOf(filePath);
    struct stat st {};
    // An existing path succeeds only if it is a folder.
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Create every missing level from the top down.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        // pos stops at each '/' and at the end: "/a/b" creates "/a" and then "/a/b". An existing
        // level (EEXIST) is passed over.
        if (pos < folder.size() && folder[pos] != '/')
            continue;
        std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FileLock::FileLock(const std::string& path)
{
    std::string lockPath = path + ".lock";
    m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // ENOENT means the folder is missing, so the folder is created and the open is tried once
    // more.
    if (m_fd < 0 && errno == ENOENT && MakeFolderFor(path))
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    // Blocks until the exclusive lock is granted. EINTR retries; any other error closes the
    // descriptor so IsLocked returns false.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    // Unlocks and closes but leaves the lock file on disk for the next writer.
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

bool SaveAtomically(const std::string& givenPath, const std::string& bytes, bool keepBadCopy)
{
    // A settings file that is a symbolic link is replaced where it points.
    std::string path = givenPath;
    struct stat st {};
    // realpath fails on a dangling link, and then nothing is written.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* target = ::realpath(path.c_str(), nullptr);
        if (!target)
            return false;
        path = target;
        std::free(target);
    }
    if (!MakeFolderFor(path))
        return false;
    mode_t mode = 0600;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return false;  // never replace a folder or a device
        // Only permission bits are kept from the existing file. A new file gets 0600, and the
        // temporary file is opened with 0600 until fchmod sets the final mode.
        mode = st.st_mode & 07777;
    }

    // The temporary file sits beside the target, so the rename stays within one file system.
    std::string tempPath = path + ".tmp";
    int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    if (ok) {
        StoreSaveHook hook;
        {
            std::lock_guard<std::mutex> lock(g_HookMutex);
            // The hook is copied under the mutex and called outside it, so a slow hook does not
            // block KstSetStoreSaveHook.
            hook = g_SaveHook;
        }
        if (hook && !hook(tempPath))
            ok = false;
    }
    if (ok && ::fchmod(fd, mode) != 0)
        ok = false;
    if (ok && ::fsync(fd) != 0)
        ok = false;
    // The descriptor is closed on every path, and a close error also fails the save.
    if (::close(fd) != 0)
        ok = false;
    if (ok && keepBadCopy) {
        // The damaged file stays readable at "<path>.bad"; the new one replaces it atomically.
        // A copy already there is the first damage, which holds the most: it is never replaced.
        std::string badPath = path + ".bad";
        struct stat badSt {};
        // This runs only when no "<path>.bad" exists. A hard link keeps the old file in place
        // until the final rename; if linking fails for another reason, the file is moved instead.
        // ENOENT at either step means there is no old file, which is not an error.
        if (::lstat(badPath.c_str(), &badSt) != 0 && errno == ENOENT &&
            ::link(path.c_str(), badPath.c_str()) != 0 && errno != ENOENT && errno != EEXIST &&
            ::rename(path.c_str(), badPath.c_str()) != 0 && errno != ENOENT)
            ok = false;
    }
    // rename replaces path in one step, so readers see either the old or the new contents.
    if (ok && ::rename(tempPath.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The folder is flushed only after a successful rename.
    SyncFolder(FolderOf(path));
    return true;
}

}  // namespace kst_store
