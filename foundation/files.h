// Files and folders: the file handle with its open modes, the named and the mapped file,
// folder helpers, safe replacement of a file through a backup, and resource blobs.
//
// Paths are UTF-16 (CWideText) and go to the system as UTF-8 through NativePath. Both '\' and
// '/' separate path parts; NativePath turns '\' into '/'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/clock.h"
#include "foundation/resource.h"
#include "foundation/text.h"

class CDateTimeValue;

// ---- Native paths ------------------------------------------------------------------------

// UTF-16 path to the UTF-8 bytes the system takes; '\' becomes '/'. Unpaired surrogates
// U+DC80..U+DCFF stand for the raw bytes 0x80..0xFF (the reverse of WidePath); other unpaired
// surrogates are written as three-byte sequences. Null gives "".
std::string NativePath(const char16_t* path);
// The same for the first count characters (count < 0: up to the terminator).
std::string NativePathN(const char16_t* path, int count);
// System path bytes to UTF-16. Bytes that are not valid UTF-8 become U+DC80..U+DCFF, so
// NativePath(WidePath(p)) gives p back.
CWideText WidePath(const char* native);
CWideText WidePath(const std::string& native);

// Room for a folder path in the fixed-size buffers of GetFolderPath, in characters.
constexpr int kMaxPath = 1040;

// ---- Fault seam ----------------------------------------------------------------------------

// Operations a test can make fail. The path is the file concerned (for Read and Write the path
// the open file has now; for Move the source; for Rename the final name; for the open and sync
// of a folder the folder).
enum class FileOp { Open, Read, Write, Move, Delete, CreateDirectory, Rename, Sync, Link };
// Answers true to make the operation fail as the system would, with the errno the hook sets
// (EIO when it sets none).
using FileFaultHook = std::function<bool(FileOp op, const char16_t* path)>;
// Installs a hook (an empty function removes it); returns the previous one. For tests.
FileFaultHook SetFileFaultHook(FileFaultHook hook);
// Asks the installed hook; false when none is installed.
bool FileFaultFires(FileOp op, const char16_t* path);

// ---- File handle ---------------------------------------------------------------------------

// Open modes:
//   0 (and above 5)  read only, shared read, existing file only
//   1 / 4            read and write, not shared, created anew (truncated)
//   2 / 5            read and write, not shared, opened or created
//   3                as 0 (times are writable by the owner anyway)
// Sharing is kept between the program's own handles by advisory locks: read modes take a
// shared flock, write modes an exclusive one; a conflicting open fails like a sharing
// violation. Other programs are not bound by it.
class CFileHandle final {
public:
    CFileHandle() = default;
    ~CFileHandle();
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool Open(const char16_t* path, int mode = 0);
    // Creates a new file for reading and writing, exclusively: fails when anything, a symbolic
    // link included, already has the name (errno EEXIST then).
    bool CreateNew(const char16_t* path);
    // Flushes the file's data and size to the disk.
    bool Sync();
    // False when nothing was open.
    bool Close();
    // True only when exactly n bytes were read / written.
    bool Read(void* buffer, size_t n);
    bool Write(const void* buffer, size_t n);
    // Absolute position from the start of the file.
    bool Seek(int64_t offset);
    bool ReadAt(int64_t offset, void* buffer, size_t n);
    // kind 1 creation, 2 last access, otherwise last write; false when closed.
    bool GetTime(FILETIME* out, int kind) const;

    bool IsOpen() const { return m_fd >= 0; }
    void Swap(CFileHandle& other);
    // Size taken at open; -1 when closed.
    int64_t GetSize() const { return m_size; }
    int GetDescriptor() const { return m_fd; }

private:
    int m_fd = -1;
    int64_t m_size = -1;
};

// A file with its path; it can delete itself when closed.
class CNamedFile final {
public:
    CNamedFile() = default;
    // Opens at once; the path is kept only when the file opened.
    CNamedFile(const char16_t* path, int mode);
    CNamedFile(const CNamedFile&) = delete;
    CNamedFile& operator=(const CNamedFile&) = delete;

    // Closes the handle; with a path, deletes the file when asked and forgets the path.
    // Returns whether the handle closed.
    bool Close(bool deleteFile);
    void Swap(CNamedFile& other);

    CFileHandle& File() { return m_file; }
    const CFileHandle& File() const { return m_file; }
    const CWideText& GetPath() const { return m_path; }
    bool IsOpen() const { return m_file.IsOpen(); }

private:
    CFileHandle m_file;
    CWideText m_path;
};

// A whole file mapped read-only. A file of 0 bytes gets a view of one shared static empty
// buffer; a file that cannot be mapped fails to open (never an empty view for a non-empty
// file).
class CMappedFile final {
public:
    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    bool Open(const char16_t* path, int mode = 0);
    void Close();

    bool IsOpen() const { return m_file.IsOpen(); }
    const unsigned char* GetData() const { return m_view; }
    int64_t GetSize() const { return m_file.GetSize(); }
    const CWideText& GetPath() const { return m_path; }
    CFileHandle& File() { return m_file; }

    // The view of every empty file.
    static const unsigned char* EmptyView();

private:
    CFileHandle m_file;
    void* m_mapping = nullptr;  // mmap result, null when none
    size_t m_mappedBytes = 0;
    const unsigned char* m_view = EmptyView();
    CWideText m_path;
};

// A blob among the embedded resources.
class CResourceBlob final {
public:
    explicit CResourceBlob(uint16_t language = 0) : m_language(language) {}
    // True with size and data set; an entry of 0 bytes fails.
    bool Load(const char16_t* name, const char16_t* type, HMODULE module = nullptr);
    void Release();

    const unsigned char* GetData() const { return m_data; }
    uint32_t GetSize() const { return m_size; }
    uint16_t GetLanguage() const { return m_language; }
    void SetLanguage(uint16_t language) { m_language = language; }

private:
    const CResourceEntry* m_entry = nullptr;
    uint32_t m_size = 0;
    const unsigned char* m_data = nullptr;
    uint16_t m_language;
};

// ---- Folders -------------------------------------------------------------------------------

// Creates every missing folder of a path that ends with a separator (mode for new folders).
// A doubled separator other than a leading pair fails without creating anything. A level that
// exists as a folder or cannot be accessed counts as done; another failure stores that level's
// length in *failPos (-1 when none) and the loop goes on. The result is the last level's.
bool MakeDirectoryChain(const char16_t* path, int* failPos = nullptr, unsigned mode = 0755);

// Shell folder identifiers the program asks for.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The freedesktop folder for a CSIDL into a buffer of bufferChars (no trailing separator);
// with CSIDL_FLAG_CREATE a missing folder is created. Owner, token and flags are kept for the
// callers' sake and not used. When there is no folder (or it does not fit), the buffer receives
// the home folder with a trailing separator and the result is false.
bool GetFolderPath(const void* owner, int csidl, const void* token, unsigned flags, char16_t* buffer,
                   int bufferChars = kMaxPath);

// The program's temporary folder: a folder under the user's private runtime folder
// ($XDG_RUNTIME_DIR, else $XDG_CACHE_HOME or ~/.cache) with the sub-folder appended, created
// with mode 0700. A folder on the way that is a symbolic link, not a folder, or owned by someone
// else is refused. When no private folder can be had the fallback is used (when not empty) with
// the sub-folder, else the text is emptied and the result is false. The result ends with a
// separator and its chain is created; true when it was.
bool GetTempFolder(CWideText& out, const char16_t* subFolder = nullptr, const char16_t* fallback = nullptr);

// The user's home folder (no trailing separator).
CWideText GetHomeFolder();

// ---- Files ---------------------------------------------------------------------------------

bool FileExists(const char16_t* path);
// True when anything has the name, a symbolic link (even a dangling one) included.
bool PathTaken(const char16_t* path);
// Flushes the folder that holds the path (its names) to the disk. True when it was flushed, and
// also when the file system does not sync folders (the sync answers EINVAL, EBADF or EISDIR, as
// network shares do) or the folder cannot be opened for reading (EACCES); false on a real error.
bool SyncFolderOf(const char16_t* path);
// Gives the owner read and write permission.
bool MakeWritable(const char16_t* path);
// Deletes a file (not a folder).
bool DeleteFilePath(const char16_t* path);
// The path of the file a path names once symbolic links are followed (the path itself when it
// is no link); a link to a missing file gives the path it names.
CWideText FollowFileLinks(const char16_t* path);
// True when both paths name one existing file.
bool IsSameFile(const char16_t* a, const char16_t* b);
// The permission bits of a new file: 0666 less the process's umask.
unsigned NewFileMode();
// Moves a file or folder; fails when the destination exists. Across file systems a file is
// copied and the source deleted.
bool MoveFilePath(const char16_t* from, const char16_t* to);

// Creates or truncates the file and writes the bytes; true when every byte was written and the
// file closed (count 0 creates an empty file).
bool WriteWholeFile(const char16_t* path, const void* bytes, size_t count);
// Writes the bytes to a new file beside the path ("<path>.<random>.tmp"), flushes it to disk
// and renames it into place, so the old file is replaced whole or not at all. An existing file's
// permission bits are kept.
bool WriteFileAtomically(const char16_t* path, const void* bytes, size_t count);
// The same, but the path gets a new file whatever stands there: a symbolic link is replaced, not
// followed. A file of the user's own that it replaces keeps its permission bits; otherwise the
// file takes the umask's mode.
bool WriteNewFileAtomically(const char16_t* path, const void* bytes, size_t count);

// Size and last write time of a file. No file: size -1, the current time, result -1; otherwise
// result 1, or 0 when the time cannot be read (then the current time).
int GetFileSizeAndTime(const char16_t* path, int64_t* size, SYSTEMTIME* time, bool local);
// GetFileSizeAndTime with the time stored as a CDateTimeValue when the result is 1.
int GetFileStamp(const char16_t* path, int64_t* size, CDateTimeValue* stamp, bool local, bool dropMilliseconds);

// The first occurrence of the UTF-16 needle at an even byte offset of the buffer, or null
// (also for an empty needle or a buffer shorter than it). needleChars < 0: up to the terminator.
const void* FindWideInBuffer(const void* buffer, size_t byteCount, const char16_t* needle, int needleChars);

// ---- Safe replacement ----------------------------------------------------------------------

// Failure codes handed to the decision callback.
constexpr int kReplaceTargetLocked = -1;    // the target cannot be moved aside
constexpr int kReplaceNewFileFailed = -2;   // the new file cannot take the target's place
constexpr int kReplaceRestoreFailed = -3;   // the backup cannot be moved back

// Answers 0 to start over, or a non-zero code that becomes the result.
using ReplaceDecision = int (*)(int code, void* context, const char16_t* path);
// Answers every code with itself.
int DefaultReplaceDecision(int code, void* context, const char16_t* path);

// Replaces target by newFile, keeping the old target at backup until the new file is in
// place. Returns 0 on success or the callback's answer. A backup that holds the only copy of
// the target is never deleted.
int ReplaceFileSafely(const char16_t* newFile, const char16_t* target, const char16_t* backup, unsigned pauseMs,
                      int retries, ReplaceDecision decide = nullptr, void* context = nullptr,
                      bool deleteBackup = false);

// Replaces target by newFile so that the target's name always holds a whole file, the old or the
// new one: the old target is first linked (or, where links are impossible, copied) to backup,
// which must not exist; the folder is flushed as far as SyncFolderOf can; newFile is renamed over
// the target and the folder flushed again. The backup stays for the caller to delete once the
// new file has been read back.
// newFile must already be flushed. A target that is a symbolic link stays one: the file it
// names is replaced and keeps its permission bits. 0 on success; kReplaceTargetLocked when no
// backup could be made (nothing changed), kReplaceNewFileFailed when the rename failed (target
// unchanged, the backup already made is deleted).
int ReplaceFileDurably(const char16_t* newFile, const char16_t* target, const char16_t* backup);
