// Files and folders over POSIX.
#include "foundation/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "foundation/datetime.h"

// ---- Fault seam ----------------------------------------------------------------------------

namespace {

// Guards the hook object itself; readers copy it under the lock and call the copy outside it.
std::mutex g_FaultMutex;
FileFaultHook g_FaultHook;
// Mirrors whether a hook is set, so the usual no-hook case checks one atomic and skips both the
// mutex and the descriptor path lookup.
std::atomic<bool> g_FaultHookSet{false};

// The path an open descriptor has now (for the fault hook only).
CWideText PathOfDescriptor(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::vector<char> buf(4096);
    // readlink does not terminate its output, so one byte is kept free for the terminator written
    // below; a failed lookup hands the hook an empty path.
    ssize_t n = readlink(link, buf.data(), buf.size() - 1);
    if (n < 0)
        return CWideText();
    buf[static_cast<size_t>(n)] = 0;
    return WidePath(buf.data());
}

bool DescriptorFaultFires(FileOp op, int fd)
{
    // The flag is checked first, so the /proc lookup only happens while a hook is set.
    if (!g_FaultHookSet.load(std::memory_order_acquire))
        return false;
    return FileFaultFires(op, PathOfDescriptor(fd));
}

int RetryOpen(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        // Retried when a signal interrupts it; any other failure is returned with errno as open
        // set it.
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, const void* buffer, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (n > 0) {
        // write may take fewer bytes than asked; the loop advances by what it took until
        // everything is written or a real error occurs.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// 100-ns intervals since 1601-01-01 UTC.
FILETIME ToFileTime(int64_t seconds, int64_t nanoseconds)
{
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
    // Seconds are shifted to the 1601 base and scaled to 100-ns ticks, with nanoseconds rounded
    // down to whole ticks: seconds 1 and nanoseconds 550 give (1 + 11644473600) * 10000000 + 5 =
    // 116444736010000005.
    const int64_t ticks = (seconds + kSecondsFrom1601To1970) * 10000000LL + nanoseconds / 100;
    const auto bits = static_cast<uint64_t>(ticks);  // before 1601: high bit set, an invalid time
    FILETIME ft;
    ft.dwLowDateTime = static_cast<uint32_t>(bits);
    ft.dwHighDateTime = static_cast<uint32_t>(bits >> 32);
    return ft;
}

void Pause(unsigned ms)
{
    // Zero means no wait at all.
    if (ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

FileFaultHook SetFileFaultHook(FileFaultHook hook)
{
    std::lock_guard<std::mutex> lock(g_FaultMutex);
    // The previous hook is handed back so a caller can restore it when done.
    FileFaultHook previous = std::move(g_FaultHook);
    g_FaultHook = std::move(hook);
    // Setting an empty hook clears the flag, which turns the seam off.
    g_FaultHookSet.store(static_cast<bool>(g_FaultHook), std::memory_order_release);
    return previous;
}

bool FileFaultFires(FileOp op, const char16_t* path)
{
    if (!g_FaultHookSet.load(std::memory_order_acquire))
        return false;
    FileFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(g_FaultMutex);
        // The hook is copied so that it runs without the lock held; a hook may then call
        // SetFileFaultHook itself without deadlocking.
        hook = g_FaultHook;
    }
    // errno is saved so a hook that does not fire leaves the caller's errno untouched; a hook that
    // fires without setting errno gets EIO, so callers always see a failure code.
    const int before = errno;
    errno = 0;
    const bool fires = hook && hook(op, path ? path : u"");
    if (!fires)
        errno = before;
    else if (errno == 0)
        errno = EIO;
    return fires;
}

// ---- CFileHandle ---------------------------------------------------------------------------

CFileHandle::~CFileHandle() { Close(); }

bool CFileHandle::Open(const char16_t* path, int mode)
{
    // Any earlier file is closed first, so a failed open leaves the handle closed.
    Close();
    if (!path || !*path)
        return false;
    if (FileFaultFires(FileOp::Open, path))
        return false;
    // Modes 1, 2, 4 and 5 open for writing and create a missing file, and 1 and 4 also truncate;
    // any other mode opens an existing file read-only.
    const bool write = mode == 1 || mode == 2 || mode == 4 || mode == 5;
    const bool truncate = mode == 1 || mode == 4;
    const std::string native = NativePath(path);
    // Non-blocking open so that a FIFO cannot hang the caller; cleared again below.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (write ? (O_RDWR | O_CREAT) : O_RDONLY);
    int fd = RetryOpen(native.c_str(), flags, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    // Under POSIX a folder opens like a file, so it is refused here.
    bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    if (ok) {
        int fl = fcntl(fd, F_GETFL);
        // Reads and writes block from here on; the non-blocking flag was only needed for the open
        // itself.
        ok = fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0;
    }
    // Sharing between the program's own handles: only a held conflicting lock refuses the open;
    // a file system without locks does not.
    if (ok && flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        ok = false;
    // Truncate only once the lock is held, so a refused open leaves the file as it was.
    if (ok && truncate) {
        ok = ftruncate(fd, 0) == 0;
        // st was read before truncation, so its size is set by hand.
        st.st_size = 0;
    }
    // A negative size from fstat is refused as well.
    if (!ok || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<int64_t>(st.st_size);
    return true;
}

bool CFileHandle::CreateNew(const char16_t* path)
{
    Close();
    if (!path || !*path)
        return false;
    if (FileFaultFires(FileOp::Open, path))
        return false;
    const std::string native = NativePath(path);
    // O_EXCL with O_NOFOLLOW makes the call fail when anything already stands at the path, a
    // dangling link included, so no existing file is opened.
    int fd = RetryOpen(native.c_str(), O_CLOEXEC | O_NOCTTY | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    // The lock result is not checked; the create succeeds either way.
    flock(fd, LOCK_EX | LOCK_NB);
    m_fd = fd;
    m_size = 0;
    return true;
}

bool CFileHandle::Sync()
{
    if (m_fd < 0 || DescriptorFaultFires(FileOp::Sync, m_fd))
        return false;
    int r;
    do {
        // fsync is retried after interruptions; a firing fault hook fails the call before any
        // syncing.
        r = fsync(m_fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool CFileHandle::Close()
{
    if (m_fd < 0)
        return false;
    ::close(m_fd);
    // -1 marks the handle closed, and the size is reset with it.
    m_fd = -1;
    m_size = -1;
    return true;
}

bool CFileHandle::Read(void* buffer, size_t n)
{
    // A null buffer is allowed only for a zero-byte read.
    if (m_fd < 0 || (n && !buffer))
        return false;
    if (DescriptorFaultFires(FileOp::Read, m_fd))
        return false;
    auto* p = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        ssize_t r = ::read(m_fd, p, n);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // End of file before n bytes counts as failure; the bytes already read stay in the buffer.
        if (r == 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool CFileHandle::Write(const void* buffer, size_t n)
{
    if (m_fd < 0 || (n && !buffer))
        return false;
    if (DescriptorFaultFires(FileOp::Write, m_fd))
        return false;
    return WriteAll(m_fd, buffer, n);
}

bool CFileHandle::Seek(int64_t offset)
{
    if (m_fd < 0 || offset < 0)
        return false;
    // Success means the position landed exactly on the offset; a position past the end is allowed.
    return lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool CFileHandle::ReadAt(int64_t offset, void* buffer, size_t n)
{
    // Read only runs when the seek succeeded.
    return Seek(offset) && Read(buffer, n);
}

bool CFileHandle::GetTime(FILETIME* out, int kind) const
{
    if (m_fd < 0 || !out)
        return false;
    if (kind == 1) {
        struct statx sx;
        // Kind 1 asks statx for the birth time, using the descriptor itself with an empty path;
        // when the file system gives no birth time, the change time stands in.
        if (statx(m_fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_CTIME, &sx) == 0) {
            const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
            *out = ToFileTime(t.tv_sec, t.tv_nsec);
            return true;
        }
    }
    struct stat st;
    if (fstat(m_fd, &st) != 0)
        return false;
    // When statx fails, kind 1 falls back to the change time; kind 2 gives the access time and any
    // other kind the modification time.
    const struct timespec& t = kind == 1 ? st.st_ctim : kind == 2 ? st.st_atim : st.st_mtim;
    *out = ToFileTime(t.tv_sec, t.tv_nsec);
    return true;
}

void CFileHandle::Swap(CFileHandle& other)
{
    // Only the descriptor and size change places; neither handle is closed.
    std::swap(m_fd, other.m_fd);
    std::swap(m_size, other.m_size);
}

// ---- CNamedFile ----------------------------------------------------------------------------

CNamedFile::CNamedFile(const char16_t* path, int mode)
{
    // The path is kept only after a successful open, so Close(true) deletes only a file this
    // object opened.
    if (m_file.Open(path, mode))
        m_path = path;
}

bool CNamedFile::Close(bool deleteFile)
{
    // The handle is closed before the file is deleted, and the result tells whether a handle was
    // open.
    const bool closed = m_file.Close();
    if (!m_path.IsEmpty()) {
        if (deleteFile)
            DeleteFilePath(m_path);
        m_path.Empty();
    }
    return closed;
}

void CNamedFile::Swap(CNamedFile& other)
{
    m_file.Swap(other.m_file);
    std::swap(m_path, other.m_path);
}

// ---- CMappedFile ---------------------------------------------------------------------------

const unsigned char* CMappedFile::EmptyView()
{
    // A zero-filled static view keeps m_view non-null for empty or closed files.
    static const unsigned char s_empty[8] = {};
    return s_empty;
}

CMappedFile::~CMappedFile() { Close(); }

bool CMappedFile::Open(const char16_t* path, int mode)
{
    Close();
    if (!m_file.Open(path, mode))
        return false;
    const int64_t size = m_file.GetSize();
    // An empty file is not mapped, and the view stays the empty one.
    if (size > 0) {
        // A file larger than size_t can describe is refused.
        if (static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max()) {
            m_file.Close();
            return false;
        }
        // The whole file is mapped read-only and shared, and the open handle is kept alongside it
        // until Close.
        void* view = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, m_file.GetDescriptor(), 0);
        if (view == MAP_FAILED) {
            m_file.Close();
            return false;
        }
        m_mapping = view;
        m_mappedBytes = static_cast<size_t>(size);
        m_view = static_cast<const unsigned char*>(view);
    }
    m_path = path;
    return true;
}

void CMappedFile::Close()
{
    if (m_mapping)
        munmap(m_mapping, m_mappedBytes);
    m_mapping = nullptr;
    m_mappedBytes = 0;
    m_view = EmptyView();
    m_file.Close();
    m_path.Empty();
}

// ---- CResourceBlob -------------------------------------------------------------------------

bool CResourceBlob::Load(const char16_t* name, const char16_t* type, HMODULE module)
{
    Release();
    const CResourceEntry* entry = FindResourceEntry(module, name, type, m_language);
    // A missing entry, or one of zero bytes, counts as not found, and the blob stays released.
    if (!entry || entry->size == 0)
        return false;
    m_entry = entry;
    m_size = entry->size;
    // The blob points into the entry's data; nothing is copied.
    m_data = entry->data;
    return true;
}

void CResourceBlob::Release()
{
    // Only the pointers are cleared; nothing is freed here.
    m_entry = nullptr;
    m_size = 0;
    m_data = nullptr;
}

// ---- Folders -------------------------------------------------------------------------------

namespace {

std::string HomeNative()
{
    std::string home;
    // HOME counts only when it holds an absolute path; otherwise the password entry of the
    // effective user is asked.
    if (const char* env = std::getenv("HOME"); env && env[0] == '/')
        home = env;
    if (home.empty()) {
        std::vector<char> buf(16384);
        struct passwd pw;
        struct passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
            found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    // Trailing separators are trimmed but the root is kept: "/home/u//" gives "/home/u", and "/"
    // stays "/".
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // With no usable source at all, the root folder is used.
    return home.empty() ? std::string("/") : home;
}

std::string JoinNative(const std::string& folder, const char* name)
{
    // Avoids a doubled separator when the folder is the root: "/" and "x" give "/x".
    return folder == "/" ? folder + name : folder + "/" + name;
}

// An XDG base folder: the variable when it holds an absolute path, else home plus the default.
std::string XdgBase(const char* variable, const char* underHome)
{
    const char* env = std::getenv(variable);
    // A relative value in the variable is ignored, as it is for HOME.
    std::string dir = (env && env[0] == '/') ? std::string(env) : JoinNative(HomeNative(), underHome);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// A user folder from user-dirs.dirs (key e.g. "XDG_DOCUMENTS_DIR"), else home plus the default.
std::string XdgUserDir(const char* key, const char* underHome)
{
    const std::string home = HomeNative();
    // The user-dirs file lives under the config base, so XDG_CONFIG_HOME applies to it too.
    const std::string file = JoinNative(XdgBase("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs");
    std::string result;
    if (FILE* f = std::fopen(file.c_str(), "r")) {
        char line[4096];
        const size_t keyLen = std::strlen(key);
        while (std::fgets(line, sizeof line, f)) {
            const char* p = line;
            while (*p == ' ' || *p == '\t')
                ++p;
            // Only lines of the form KEY=" match, after any leading blanks; every other line,
            // comments included, is skipped.
            if (std::strncmp(p, key, keyLen) != 0 || p[keyLen] != '=' || p[keyLen + 1] != '"')
                continue;
            p += keyLen + 2;
            std::string value;
            if (std::strncmp(p, "$HOME", 5) == 0) {
                // $HOME is replaced by the home folder, or by nothing when home is the root, so
                // "$HOME/x" becomes "/x" there.
                value = home == "/" ? std::string() : home;
                p += 5;
            } else if (*p != '/') {
                continue;  // only $HOME-relative or absolute paths are valid
            }
            for (; *p && *p != '"'; ++p) {
                // A backslash takes the next character literally; the value ends at the closing
                // quote or at the end of the line.
                if (*p == '\\' && p[1])
                    ++p;
                value += *p;
            }
            while (value.size() > 1 && value.back() == '/')
                value.pop_back();
            if (!value.empty())
                result = value;
        }
        std::fclose(f);
    }
    // When no entry is usable, the home folder plus the default name is used.
    return result.empty() ? JoinNative(home, underHome) : result;
}

bool CopyToBuffer(const CWideText& text, char16_t* buffer, int bufferChars)
{
    const int len = text.GetLength();
    // The buffer must also hold the terminator, so five characters need at least six.
    if (!buffer || len + 1 > bufferChars)
        return false;
    std::memcpy(buffer, text.Get(), sizeof(char16_t) * static_cast<size_t>(len + 1));
    return true;
}

// Checks a folder made for the temporary chain: a real folder (no link) of this user that
// others cannot write to. A folder of ours that others could write to is tightened.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st;
    // lstat is used so that a link standing in place of the folder is refused, as is a folder
    // owned by another user.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return chmod(path.c_str(), st.st_mode & 0700) == 0;
    return true;
}

// The sub-folder under a private base: every level made with 0700 and checked. Returns the
// native path (no trailing separator), or "" when refused.
// The base may be reached through a link of the user's (a relocated cache), but must be a
// folder of this user that nobody else can write to; it is not changed.
bool IsPrivateBase(const std::string& path)
{
    struct stat st;
    // stat follows links here, unlike IsPrivateFolder; the base is checked but never tightened.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string MakePrivateChain(const std::string& base, const char16_t* subFolder)
{
    if (!IsPrivateBase(base))
        return std::string();
    std::string path = base;
    const std::string sub = NativePath(subFolder);
    size_t i = 0;
    while (i < sub.size()) {
        size_t j = sub.find('/', i);
        if (j == std::string::npos)
            j = sub.size();
        const std::string part = sub.substr(i, j - i);
        i = j + 1;
        // Empty and "." parts are skipped, so "app//logs/./x" makes three levels; ".." is refused
        // so the chain cannot leave the base.
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::string();
        path = JoinNative(path, part.c_str());
        bool failed = FileFaultFires(FileOp::CreateDirectory, WidePath(path));
        // An existing folder is accepted but must still pass the privacy check below; the fault
        // hook can refuse any level.
        if (!failed && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            failed = true;
        if (failed || !IsPrivateFolder(path))
            return std::string();
    }
    // An empty sub-folder returns the base itself.
    return path;
}

}  // namespace

CWideText GetHomeFolder() { return WidePath(HomeNative()); }

bool GetFolderPath(const void* owner, int csidl, const void* token, unsigned flags, char16_t* buffer, int bufferChars)
{
    (void)owner;
    (void)token;
    (void)flags;
    std::string folder;
    unsigned createMode = 0700;
    // Only the low byte names the folder; higher bits carry flags such as CSIDL_FLAG_CREATE.
    switch (csidl & 0xFF) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        folder = XdgUserDir("XDG_DESKTOP_DIR", "Desktop");
        // The desktop and documents folders are created readable by others; the data folders keep
        // 0700.
        createMode = 0755;
        break;
    case CSIDL_PERSONAL:
        folder = XdgUserDir("XDG_DOCUMENTS_DIR", "Documents");
        createMode = 0755;
        break;
    case CSIDL_APPDATA:
        folder = XdgBase("XDG_CONFIG_HOME", ".config");
        break;
    case CSIDL_LOCAL_APPDATA:
        folder = XdgBase("XDG_DATA_HOME", ".local/share");
        break;
    case CSIDL_COMMON_APPDATA: {
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        // Only the first entry of the colon-separated list is used, and only when it is absolute.
        std::string first = dirs ? std::string(dirs).substr(0, std::string(dirs).find(':')) : std::string();
        folder = (!first.empty() && first[0] == '/') ? first : std::string("/usr/local/share");
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        break;
    }
    case CSIDL_PROFILE:
        folder = HomeNative();
        break;
    // Unknown folder ids leave the path empty, which makes the call fail below.
    default:
        break;
    }
    bool ok = !folder.empty();
    CWideText wide = WidePath(folder);
    // Creation is only tried when the caller asked for it, and a creation failure fails the whole
    // call.
    if (ok && (csidl & CSIDL_FLAG_CREATE)) {
        CWideText chain(wide);
        chain.EnsureTrailingSlash();
        ok = MakeDirectoryChain(chain, nullptr, createMode);
    }
    // On success the path is written without a trailing separator.
    if (ok && CopyToBuffer(wide, buffer, bufferChars))
        return true;
    // On any failure the buffer gets the home folder with a separator, or an empty string when
    // that does not fit, and false is returned.
    CWideText home = GetHomeFolder();
    home.EnsureTrailingSlash();
    if (!CopyToBuffer(home, buffer, bufferChars) && buffer && bufferChars > 0)
        buffer[0] = 0;
    return false;
}

bool CWideText::SetSpecialFolder(const void* owner, int csidl, const void* token, unsigned flags)
{
    std::vector<char16_t> buffer(kMaxPath);
    // The buffer is filled even when the call fails, so the text then ends up as the home folder
    // or empty.
    const bool ok = GetFolderPath(owner, csidl, token, flags, buffer.data(), kMaxPath);
    // There are no short names to expand on this system.
    Set(buffer.data());
    // Unlike GetFolderPath's buffer, the text always ends with a separator.
    EnsureTrailingSlash();
    return ok;
}

bool GetTempFolder(CWideText& out, const char16_t* subFolder, const char16_t* fallback)
{
    std::vector<std::string> bases;
    // The runtime folder is tried first, but only when the variable holds an absolute path; the
    // cache base always follows it.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        bases.emplace_back(runtime);
    const std::string cache = XdgBase("XDG_CACHE_HOME", ".cache");
    bases.push_back(cache);
    for (std::string& base : bases) {
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        // Only the cache base is created when missing; the runtime folder must already exist.
        if (base == cache) {
            CWideText chain = WidePath(base);
            chain.EnsureTrailingSlash();
            MakeDirectoryChain(chain, nullptr, 0700);
        }
        // The sub-folder chain is made and checked under this base; if it is refused, the next
        // base is tried.
        const std::string folder = MakePrivateChain(base, subFolder);
        if (!folder.empty()) {
            out = WidePath(folder);
            out.EnsureTrailingSlash();
            return true;
        }
    }
    // The fallback chain is created without any ownership or permission checks.
    if (fallback && *fallback) {
        out = fallback;
        out.EnsureTrailingSlash();
        if (subFolder && *subFolder) {
            out.Append(subFolder);
            out.EnsureTrailingSlash();
        }
        return MakeDirectoryChain(out);
    }
    // With no usable base and no fallback, the text is emptied and false returned.
    out.Empty();
    return false;
}

// ---- Files ---------------------------------------------------------------------------------

bool FileExists(const char16_t* path)
{
    if (!path || !*path)
        return false;
    struct stat st;
    // stat follows links, so a dangling link counts as missing.
    return stat(NativePath(path).c_str(), &st) == 0;
}

bool PathTaken(const char16_t* path)
{
    if (!path || !*path)
        return false;
    struct stat st;
    // lstat does not follow links, so a dangling link counts as taken; any error other than
    // ENOENT, such as a permission error, also counts as taken because the name cannot be shown to
    // be free.
    return lstat(NativePath(path).c_str(), &st) == 0 || errno != ENOENT;
}

bool SyncFolderOf(const char16_t* path)
{
    if (!path || !*path)
        return false;
    const std::string native = NativePath(path);
    const size_t slash = native.rfind('/');
    // The folder is the part before the last separator: "/a/b" gives "/a", "/b" gives "/", and a
    // bare name gives ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash == 0 ? 1 : slash);
    const CWideText faultPath = WidePath(folder);
    const int fd =
        FileFaultFires(FileOp::Open, faultPath) ? -1 : RetryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        // A folder that may be written but not read cannot be synced by anyone but the file system.
        return errno == EACCES;
    }
    int r = -1;
    if (!FileFaultFires(FileOp::Sync, faultPath)) {
        do {
            r = fsync(fd);
        } while (r != 0 && errno == EINTR);
    }
    // errno is saved before close can change it.
    const int err = errno;
    ::close(fd);
    // File systems that do not sync folders (network shares among them) say so with these;
    // their names are as durable as they get.
    return r == 0 || err == EINVAL || err == EBADF || err == EISDIR;
}

bool MakeWritable(const char16_t* path)
{
    if (!path || !*path)
        return false;
    const std::string native = NativePath(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0)
        return false;
    // Owner read and write are added; every other bit, special bits included, is kept.
    return chmod(native.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
}

bool DeleteFilePath(const char16_t* path)
{
    if (!path || !*path || FileFaultFires(FileOp::Delete, path))
        return false;
    // unlink removes a link itself rather than what it names, and it does not remove folders.
    return unlink(NativePath(path).c_str()) == 0;
}

CWideText FollowFileLinks(const char16_t* path)
{
    if (!path || !*path)
        return CWideText();
    std::string current = NativePath(path);
    // As many links as the system itself follows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        // The walk stops at the first path that is not a link or cannot be examined, and that path
        // is returned even when it does not exist.
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        std::vector<char> buffer(4096);
        const ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
        // A target that fills the whole buffer may have been cut off, so the walk stops there.
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
            break;
        std::string named(buffer.data(), static_cast<size_t>(n));
        // A relative link target is resolved against the link's own folder: link "/a/l" naming "x"
        // gives "/a/x".
        if (named[0] != '/') {
            const size_t slash = current.rfind('/');
            named = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + named;
        }
        current = named;
    }
    return WidePath(current);
}

bool IsSameFile(const char16_t* a, const char16_t* b)
{
    if (!a || !*a || !b || !*b)
        return false;
    struct stat sa, sb;
    // Two paths are the same file when device and inode match after both are followed through
    // links.
    return stat(NativePath(a).c_str(), &sa) == 0 && stat(NativePath(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

unsigned NewFileMode()
{
    // The umask is read where the system tells it without changing it; else set and put back.
    mode_t mask = 0;
    bool known = false;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            // The line holds the mask in octal.
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                known = true;
                break;
            }
        }
        std::fclose(status);
    }
    if (!known) {
        mask = umask(022);
        umask(mask);
    }
    // Umask 022 gives 0644, and 077 gives 0600.
    return 0666u & ~static_cast<unsigned>(mask);
}

namespace {

// Copies a regular file to a new destination (which must not exist), then deletes the source.
bool CopyThenDelete(const std::string& from, const std::string& to)
{
    struct stat st;
    // Only regular files are copied; because lstat is used, a link as the source fails.
    if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    int in = RetryOpen(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return false;
    // O_EXCL leaves an existing destination untouched, and the source's permission bits are
    // copied.
    int out = RetryOpen(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<unsigned char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        if (!WriteAll(out, buf.data(), static_cast<size_t>(r))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // The copy is flushed and closed before the source is removed, so the source is deleted only
    // once the copy is complete.
    ok = fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok)
        ok = unlink(from.c_str()) == 0;
    // On any failure the copy is deleted and the source remains.
    if (!ok)
        unlink(to.c_str());
    return ok;
}

}  // namespace

bool MoveFilePath(const char16_t* from, const char16_t* to)
{
    if (!from || !*from || !to || !*to || FileFaultFires(FileOp::Move, from))
        return false;
    const std::string src = NativePath(from);
    const std::string dst = NativePath(to);
    // RENAME_NOREPLACE fails with EEXIST when the destination exists, so this call does not
    // overwrite it.
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // No exchange-free rename on this file system: check, then rename.
        struct stat st;
        // Fallback: refuse when anything, a link included, stands at the destination, then do a
        // plain rename.
        if (lstat(dst.c_str(), &st) == 0)
            return false;
        if (rename(src.c_str(), dst.c_str()) == 0)
            return true;
        err = errno;
    }
    // Across file systems the file is copied and the source deleted, which works for regular files
    // only.
    if (err == EXDEV)
        return CopyThenDelete(src, dst);
    return false;
}

bool WriteWholeFile(const char16_t* path, const void* bytes, size_t count)
{
    if (!path || !*path || (count && !bytes) || FileFaultFires(FileOp::Open, path))
        return false;
    // Truncates the existing file in place; the atomic writers below replace the file by rename
    // instead.
    FILE* f = std::fopen(NativePath(path).c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    if (count) {
        if (FileFaultFires(FileOp::Write, path))
            ok = false;
        else
            ok = std::fwrite(bytes, 1, count, f) == count;
    }
    // fclose flushes the buffered data, so its result counts toward success too.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

namespace {

// followLinks: a link at the path has the file it names replaced (keeping that file's mode);
// otherwise whatever stands at the path is replaced by a new file: a file of the user's own
// keeps its permission bits, anything else (a link, another's file) gives the umask's mode.
bool WriteAtomically(const char16_t* path, const void* bytes, size_t count, bool followLinks)
{
    if (!path || !*path || (count && !bytes) || FileFaultFires(FileOp::Open, path))
        return false;
    std::string target = NativePath(path);
    struct stat st;
    mode_t mode = static_cast<mode_t>(NewFileMode());
    // Without link following, only a regular file of this user passes its permission bits on;
    // anything else gets the umask's mode.
    if (!followLinks && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
        mode = st.st_mode & 0777;
    if (followLinks && lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Replace the file the link points at, not the link.
            if (char* real = realpath(target.c_str(), nullptr)) {
                target = real;
                std::free(real);
            }
        }
        if (stat(target.c_str(), &st) == 0) {
            // A folder at the resolved path is refused.
            if (S_ISDIR(st.st_mode))
                return false;
            mode = st.st_mode & 07777;
        }
    }

    std::random_device random;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        // The temporary name sits beside the target, so the final rename stays on one file system;
        // a name already taken is retried up to 16 times, while any other error stops at once.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        temp = target + suffix;
        fd = RetryOpen(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = !FileFaultFires(FileOp::Write, path) && WriteAll(fd, bytes, count);
    // The temporary file is created 0600 and gets its final mode only after the data is written,
    // before it is renamed into place.
    ok = ok && fchmod(fd, mode) == 0;
    // The data is flushed before the rename, so the name never points at unwritten contents.
    ok = ok && fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && !FileFaultFires(FileOp::Rename, path) && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // On any failure the temporary file is removed and the target is left as it was.
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    SyncFolderOf(WidePath(target));
    return true;
}

}  // namespace

bool WriteFileAtomically(const char16_t* path, const void* bytes, size_t count)
{
    // Through a link, the file it names is replaced and keeps its mode.
    return WriteAtomically(path, bytes, count, true);
}

bool WriteNewFileAtomically(const char16_t* path, const void* bytes, size_t count)
{
    // Whatever is at the path itself, a link included, is replaced by a new file.
    return WriteAtomically(path, bytes, count, false);
}

int GetFileSizeAndTime(const char16_t* path, int64_t* size, SYSTEMTIME* time, bool local)
{
    SYSTEMTIME scratch;
    // A null time gets a scratch value, so the failure branch can still fill one.
    if (!time)
        time = &scratch;
    struct stat st;
    // On failure the size is -1, the time is the current time and -1 is returned; 1 means success,
    // and 0 means the time would not convert.
    if (!path || !*path || stat(NativePath(path).c_str(), &st) != 0) {
        if (size)
            *size = -1;
        if (local)
            GetLocalTime(time);
        else
            GetSystemTime(time);
        return -1;
    }
    if (size)
        *size = static_cast<int64_t>(st.st_size);
    const FILETIME ft = ToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return FileTimeToSystemTimeEx(ft, time, local) ? 1 : 0;
}

int GetFileStamp(const char16_t* path, int64_t* size, CDateTimeValue* stamp, bool local, bool dropMilliseconds)
{
    SYSTEMTIME st;
    const int result = GetFileSizeAndTime(path, size, &st, local);
    // The stamp is filled only on full success.
    if (result == 1 && stamp)
        stamp->FromSystemTime(st, dropMilliseconds);
    return result;
}

const void* FindWideInBuffer(const void* buffer, size_t byteCount, const char16_t* needle, int needleChars)
{
    if (!buffer || !needle)
        return nullptr;
    // A negative count measures the needle up to its terminator; an empty needle never matches.
    if (needleChars < 0)
        needleChars = WideLength(needle);
    if (needleChars == 0)
        return nullptr;
    const size_t needleBytes = sizeof(char16_t) * static_cast<size_t>(needleChars);
    if (byteCount < needleBytes)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // Steps two bytes at a time, so matches are found only at even offsets from the buffer start:
    // 10 bytes and a 4-byte needle try offsets 0, 2, 4 and 6.
    for (size_t off = 0; off + needleBytes <= byteCount; off += 2) {
        if (std::memcmp(bytes + off, needle, needleBytes) == 0)
            return bytes + off;
    }
    return nullptr;
}

// ---- Safe replacement ----------------------------------------------------------------------

int DefaultReplaceDecision(int code, void* context, const char16_t* path)
{
    (void)context;
    (void)path;
    // The code is handed back unchanged, so any non-zero code ends ReplaceFileSafely with that
    // code.
    return code;
}

int ReplaceFileSafely(const char16_t* newFile, const char16_t* target, const char16_t* backup, unsigned pauseMs,
                      int retries, ReplaceDecision decide, void* context, bool deleteBackup)
{
    if (!decide)
        decide = DefaultReplaceDecision;
    bool movedAside = false;  // the backup holds the target's content, the target path is free
    int result = 0;
    int retry = 0;
    for (;;) {
        // Move the target aside. Once moved, a start-over keeps the backup: it is the only copy.
        if (!movedAside) {
            // The old backup is cleared first because MoveFilePath refuses an existing
            // destination, and both files are made writable.
            MakeWritable(backup);
            DeleteFilePath(backup);
            MakeWritable(target);
            if (MoveFilePath(target, backup)) {
                movedAside = true;
            } else if (FileExists(target)) {
                Pause(pauseMs);
                if (++retry > retries) {
                    // After more than retries failed moves, the decision is asked: non-zero stops
                    // with that value, and zero starts another round. With retries 2, three failed
                    // moves and three pauses come before asking.
                    result = decide(kReplaceTargetLocked, context, target);
                    if (result != 0)
                        break;
                    retry = 0;
                }
                continue;
            }
        }

        // Put the new file in the target's place.
        bool placed = false;
        // The new file is tried retries + 1 times with a pause between tries: retries 2 gives
        // three tries and two pauses.
        for (int attempt = 0;; ++attempt) {
            if (MoveFilePath(newFile, target)) {
                placed = true;
                break;
            }
            if (attempt >= retries)
                break;
            Pause(pauseMs);
        }
        if (placed) {
            result = 0;
            break;
        }

        int code = kReplaceNewFileFailed;
        const char16_t* concerned = target;
        if (movedAside) {
            // A failed placement puts the backup back; if that fails too, the decision is told
            // about the backup, which is then the only copy, and the next round skips the move
            // aside.
            if (MoveFilePath(backup, target)) {
                movedAside = false;
            } else {
                code = kReplaceRestoreFailed;
                concerned = backup;
            }
        }
        result = decide(code, context, concerned);
        if (result != 0)
            break;
        // A zero decision restarts the whole sequence with fresh retry counts.
        retry = 0;
    }
    // The backup is removed only after success, or when the new file failed and the backup was put
    // back; in other cases it may hold the only copy.
    if (deleteBackup && (result == 0 || (result == kReplaceNewFileFailed && !movedAside))) {
        MakeWritable(backup);
        DeleteFilePath(backup);
    }
    return result;
}

namespace {

// Copies a file to a new name created exclusively, flushed; the copy is deleted on failure.
bool CopyToNewFile(const std::string& from, const std::string& to)
{
    // O_NOFOLLOW and the fstat check limit the copy to a regular file whose last path component is
    // not a link.
    int in = RetryOpen(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // The backup is created exclusively with the source's permission bits, so an existing backup
    // name makes the copy fail.
    int out = RetryOpen(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(r))) {
            ok = false;
            break;
        }
    }
    // The copy is flushed before success is reported, and a partial copy is removed on failure.
    ok = ok && fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (!ok)
        unlink(to.c_str());
    return ok;
}

}  // namespace

int ReplaceFileDurably(const char16_t* newFile, const char16_t* target, const char16_t* backup)
{
    // Missing names are reported with the locked code, as are all backup failures below.
    if (!newFile || !*newFile || !target || !*target || !backup || !*backup)
        return kReplaceTargetLocked;
    const std::string src = NativePath(newFile);
    // Through a link the file it names is replaced; the link stays.
    const std::string dst = NativePath(FollowFileLinks(target));
    const std::string keep = NativePath(backup);
    struct stat st;
    bool madeBackup = false;
    if (lstat(dst.c_str(), &st) == 0) {
        if (FileFaultFires(FileOp::Link, backup))
            return kReplaceTargetLocked;
        // A hard link gives the backup the old contents without copying; when linking fails, a
        // regular file is copied instead, but a backup name that already exists is refused.
        if (link(dst.c_str(), keep.c_str()) == 0) {
            madeBackup = true;
        } else {
            const int err = errno;
            if (err == EEXIST || !S_ISREG(st.st_mode) || !CopyToNewFile(dst, keep))
                return kReplaceTargetLocked;
            madeBackup = true;
        }
        // The backup's name is made durable before the target is replaced; otherwise the backup is
        // dropped and nothing changes.
        if (!SyncFolderOf(backup)) {
            unlink(keep.c_str());
            return kReplaceTargetLocked;
        }
    } else if (errno != ENOENT) {
        // A target that cannot be examined for any reason other than being missing is left alone;
        // a missing target is simply created by the rename.
        return kReplaceTargetLocked;
    }
    // The new file takes the old one's permission bits.
    if (madeBackup)
        chmod(src.c_str(), st.st_mode & 07777);
    // rename replaces the target in one step; when it fails, the backup is removed and the target
    // keeps its old contents.
    if (FileFaultFires(FileOp::Rename, target) || rename(src.c_str(), dst.c_str()) != 0) {
        if (madeBackup)
            unlink(keep.c_str());
        return kReplaceNewFileFailed;
    }
    // The result of syncing the folder is not checked, since the replacement has already happened.
    SyncFolderOf(target);
    return 0;
}
