// File helpers shared by the key store and the private profile files: UTF-16/UTF-8
// conversion, case folding of names, the lock beside a file, whole-file reads and atomic saves.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/keystore.h"

namespace kst_store {

// One UTF-16 unit folded to upper case (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and
// full-width Latin letters), independent of the process locale.
char16_t FoldCase(char16_t c);
// True when both names are equal after folding.
bool EqualNoCase(const std::u16string& a, const std::u16string& b);
bool EqualNoCase(const std::u16string& a, const char16_t* b);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(const std::u16string& text);
// UTF-8 to UTF-16. Strict: false on any malformed sequence. Lenient: bad bytes become U+FFFD.
bool FromUtf8Strict(const std::string& bytes, std::u16string& out);
std::u16string FromUtf8Lenient(const std::string& bytes);

enum class ReadResult { Ok, Missing, Unreadable };
// Reads a whole file (at most kMaxStoreFileBytes).
ReadResult ReadWholeFile(const std::string& path, std::string& bytes);
constexpr int64_t kMaxStoreFileBytes = 64 * 1024 * 1024;

// Creates the folder of a file path and every missing parent with mode 0700.
bool MakeFolderFor(const std::string& filePath);

// An exclusive advisory lock on "<path>.lock", held while the object lives.
class FileLock final {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Writes bytes to "<path>.tmp", flushes it to disk and renames it over path (then flushes the
// folder). On any failure the temporary file is removed and the old file stays as it was. With
// keepBadCopy the file in place is first kept as "<path>.bad", unless such a copy exists already
// (the first damaged copy is kept). New files get mode 0600; an existing file keeps its
// permission bits.
bool SaveAtomically(const std::string& path, const std::string& bytes, bool keepBadCopy);

}  // namespace kst_store
