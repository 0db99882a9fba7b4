/*
 * Checks the file layer over POSIX: open modes and sharing between handles, whole-request reads,
 * FILETIME stamps, named and mapped files, resource lookup, whole and atomic writes, safe and
 * durable replacement with backups, and folder lookup through XDG variables. Files live in scratch
 * folders under the test root and are inspected afterwards with raw POSIX calls, so results come
 * from the disk rather than from the layer. A fault hook installed through SetFileFaultHook makes
 * chosen operations fail on chosen paths. ScopedFault, ScopedEnv and SetClock swap the hook, the
 * environment and the clock, and each puts the previous one back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/clock.h"
#include "foundation/datetime.h"
#include "foundation/files.h"
#include "support/test_env.h"

namespace {

// A fresh folder under the test root, as UTF-16 without a trailing separator.
std::u16string Scratch(const char* name)
{
    // mkdir's result is ignored, so a folder that already exists is simply reused; 0700 keeps new
    // folders private to the user.
    const std::string dir = TestRoot() + "/files-" + name;
    mkdir(dir.c_str(), 0700);
    return std::u16string(WidePath(dir).Get());
}

// Converts the UTF-16 path to the native byte path that the POSIX calls take.
std::string N(const std::u16string& path) { return NativePath(path.c_str()); }

std::string ReadAll(const std::u16string& path)
{
    std::ifstream in(N(path), std::ios::binary);
    // Reads in binary; a missing file gives an empty string, so Exists is used where missing and
    // empty must be told apart.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Put(const std::u16string& path, const std::string& bytes)
{
    // A failed ASSERT here only returns from this helper, so the calling test goes on after
    // reporting the failure.
    ASSERT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size()));
}

bool Exists(const std::u16string& path)
{
    struct stat st;
    // lstat does not follow links, so a symlink counts as present even when what it names is
    // missing.
    return lstat(N(path).c_str(), &st) == 0;
}

// Installs a fault hook for the life of the object.
class ScopedFault final {
public:
    // Keeps the hook that was in place and restores it on destruction, so nested ScopedFault
    // objects unwind in stack order.
    explicit ScopedFault(FileFaultHook hook) : m_previous(SetFileFaultHook(std::move(hook))) {}
    ~ScopedFault() { SetFileFaultHook(m_previous); }

private:
    FileFaultHook m_previous;
};

// Sets or clears an environment variable for the life of the object.
class ScopedEnv final {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv can overwrite it; m_had tells an unset variable
        // from an empty one.
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive the object; every use here
    // passes a string literal.
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

class FixedClock final : public IClock {
public:
    uint64_t MonotonicMs() const override { return 1000; }
    int64_t WallUtcMs() const override { return 1709251200000LL; }  // 2024-03-01 00:00:00 UTC
    // A constant nine hours ahead of UTC whatever the instant, so a UTC hour of 0 reads as local
    // hour 9.
    int32_t LocalOffsetSeconds(int64_t) const override { return 9 * 3600; }
};

void SetMtime(const std::u16string& path, time_t seconds, long nanoseconds)
{
    // Sets both the access and the modification time; the nanoseconds are kept so sub-second
    // truncation can be checked.
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, N(path).c_str(), times, 0), 0);
}

// Joins the two 32-bit halves into one 64-bit count of 100-ns ticks.
uint64_t Ticks(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

}  // namespace

// ---- CFileHandle ---------------------------------------------------------------------------

TEST(FileHandle, OpenModesCreateTruncateOrRequireTheFile)
{
    const std::u16string dir = Scratch("modes");
    const std::u16string path = dir + u"/f.bin";
    CFileHandle f;
    // None of modes 0, 3 or 9 creates a missing file; Exists confirms nothing was left on disk.
    EXPECT_FALSE(f.Open(path.c_str(), 0));  // missing file
    EXPECT_FALSE(f.Open(path.c_str(), 3));
    EXPECT_FALSE(f.Open(path.c_str(), 9));
    EXPECT_FALSE(Exists(path));

    ASSERT_TRUE(f.Open(path.c_str(), 2));  // created
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_TRUE(f.Write("hello", 5));
    EXPECT_TRUE(f.Close());
    // Closing an already closed handle returns false, and GetSize on a closed handle gives -1.
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.GetSize(), -1);

    ASSERT_TRUE(f.Open(path.c_str(), 5));  // opened, kept
    EXPECT_EQ(f.GetSize(), 5);
    f.Close();
    ASSERT_TRUE(f.Open(path.c_str(), 0));
    EXPECT_EQ(f.GetSize(), 5);
    // A mode 0 handle refuses writes.
    EXPECT_FALSE(f.Write("x", 1));  // read only
    // Mode 4 empties the existing file. Opening on a handle that is already open closes the
    // previous file first.
    ASSERT_TRUE(f.Open(path.c_str(), 4));  // truncated; the previous file is closed first
    EXPECT_EQ(f.GetSize(), 0);
    f.Close();
    EXPECT_EQ(ReadAll(path), "");

    // A null path, an empty path and a folder all fail and leave the handle closed.
    EXPECT_FALSE(f.Open(nullptr, 2));
    EXPECT_FALSE(f.Open(u"", 2));
    EXPECT_FALSE(f.Open(dir.c_str(), 0));  // a folder is no file
    EXPECT_FALSE(f.IsOpen());
}

TEST(FileHandle, ReadsOnlyWholeRequests)
{
    const std::u16string path = Scratch("read") + u"/data";
    Put(path, "0123456789");
    CFileHandle f;
    ASSERT_TRUE(f.Open(path.c_str(), 0));
    char buf[16] = {};
    EXPECT_TRUE(f.ReadAt(6, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "6789");
    // Only 2 of the 4 bytes requested at offset 8 exist in the 10-byte file, and a short read
    // counts as a failure.
    EXPECT_FALSE(f.ReadAt(8, buf, 4));  // only 2 bytes left: a failed read
    // Negative offsets are refused.
    EXPECT_FALSE(f.Seek(-1));
    EXPECT_TRUE(f.Seek(0));
    // The 10-byte read reaches the end, so the next 1-byte read fails, while a 0-byte read still
    // succeeds there.
    EXPECT_TRUE(f.Read(buf, 10));
    EXPECT_FALSE(f.Read(buf, 1));
    EXPECT_TRUE(f.Read(buf, 0));
}

TEST(FileHandle, SharingBetweenHandlesFollowsTheModes)
{
    const std::u16string path = Scratch("share") + u"/s";
    Put(path, "keep");
    CFileHandle reader1, reader2, writer;
    ASSERT_TRUE(reader1.Open(path.c_str(), 0));
    // Modes 0 and 3 can read the same file at once.
    EXPECT_TRUE(reader2.Open(path.c_str(), 3));  // shared read
    // Mode 1 is refused while readers hold the file, and the refusal leaves the content untouched.
    EXPECT_FALSE(writer.Open(path.c_str(), 1));  // readers hold it
    EXPECT_EQ(ReadAll(path), "keep");            // a refused create-anew truncates nothing
    reader1.Close();
    reader2.Close();
    ASSERT_TRUE(writer.Open(path.c_str(), 2));
    // Once a mode 2 writer holds the file, readers are refused, and so is a CNamedFile, whose path
    // then stays empty.
    EXPECT_FALSE(reader1.Open(path.c_str(), 0));  // not shared
    CNamedFile second(path.c_str(), 2);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(second.GetPath().IsEmpty());
    EXPECT_FALSE(second.Close(true));  // must not delete a file it never opened
    EXPECT_TRUE(Exists(path));
    writer.Close();
    EXPECT_TRUE(reader1.Open(path.c_str(), 0));
}

TEST(FileHandle, GetTimeGivesHundredNanosecondsSince1601)
{
    const std::u16string path = Scratch("time") + u"/t";
    Put(path, "x");
    SetMtime(path, 1709251200, 123456789);
    CFileHandle f;
    FILETIME ft{};
    // GetTime fails on a handle that is not open.
    EXPECT_FALSE(f.GetTime(&ft, 0));
    ASSERT_TRUE(f.Open(path.c_str(), 0));
    ASSERT_TRUE(f.GetTime(&ft, 0));
    // Seconds since 1970, plus 11644473600 seconds from 1601 to 1970, times 10^7 ticks per second.
    // The 123456789 ns add 1234567 ticks, and the last 89 ns are dropped. Modes 0 and 2 both give
    // this modification time.
    EXPECT_EQ(Ticks(ft), (1709251200ULL + 11644473600ULL) * 10000000ULL + 1234567ULL);
    ASSERT_TRUE(f.GetTime(&ft, 2));
    EXPECT_EQ(Ticks(ft), (1709251200ULL + 11644473600ULL) * 10000000ULL + 1234567ULL);
    ASSERT_TRUE(f.GetTime(&ft, 1));
    // The creation time cannot be set, so it is only checked to lie after 1970, which is
    // 11644473600 * 10^7 ticks.
    EXPECT_GT(Ticks(ft), 116444736000000000ULL);  // creation: after 1970
}

TEST(FileHandle, SwapExchangesFiles)
{
    const std::u16string path = Scratch("swap") + u"/w";
    Put(path, "abc");
    CFileHandle a, b;
    ASSERT_TRUE(a.Open(path.c_str(), 0));
    // The open file moves to b and a is left closed.
    a.Swap(b);
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.GetSize(), 3);
}

TEST(FileHandle, FaultHookFailsOpenReadAndWriteOfOnePath)
{
    const std::u16string dir = Scratch("fault");
    const std::u16string bad = dir + u"/bad";
    const std::u16string good = dir + u"/good";
    Put(bad, "1234");
    Put(good, "1234");
    FileOp failing = FileOp::Open;
    // The hook fails an operation by returning true. It gets the operation and the path, so only
    // "bad" is hit, and reassigning `failing` moves the fault from Open to Read to Write.
    ScopedFault fault([&](FileOp op, const char16_t* p) { return op == failing && std::u16string(p) == bad; });
    CFileHandle f;
    EXPECT_FALSE(f.Open(bad.c_str(), 0));
    EXPECT_TRUE(f.Open(good.c_str(), 0));
    failing = FileOp::Read;
    char buf[4];
    // Mode 2 opens "bad" because only reads fail at this point.
    ASSERT_TRUE(f.Open(bad.c_str(), 2));
    EXPECT_FALSE(f.Read(buf, 4));
    failing = FileOp::Write;
    EXPECT_FALSE(f.Write("x", 1));
    // With only writes failing, a positioned read on the same file works again.
    EXPECT_TRUE(f.ReadAt(0, buf, 4));
}

TEST(FileHandle, SeeksAndSizesPast4GiB)
{
    const std::u16string path = Scratch("big") + u"/sparse";
    // Five GiB plus 7 bytes is past any 32-bit range, so sizes and offsets must stay 64-bit all
    // the way through.
    const int64_t size = (int64_t(5) << 30) + 7;
    {
        int fd = open(N(path).c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate makes a sparse file that takes little disk space; the test is skipped where
        // the file system refuses.
        if (ftruncate(fd, size) != 0 || pwrite(fd, "tail", 4, size - 4) != 4) {
            close(fd);
            GTEST_SKIP() << "no sparse files here";
        }
        close(fd);
    }
    CFileHandle f;
    ASSERT_TRUE(f.Open(path.c_str(), 0));
    EXPECT_EQ(f.GetSize(), size);
    char buf[4];
    ASSERT_TRUE(f.ReadAt(size - 4, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "tail");
    f.Close();

    // A mapping of a file over 4 GiB is the whole file, never an empty view.
    CMappedFile m;
    // The mapping may fail; if it does, the object must report that it is closed.
    if (m.Open(path.c_str(), 0)) {
        EXPECT_NE(m.GetData(), CMappedFile::EmptyView());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetData()) + size - 4, 4), "tail");
    } else {
        EXPECT_FALSE(m.IsOpen());
    }
    m.Close();
    // Removes the large sparse file right away instead of leaving it in the scratch folder.
    unlink(N(path).c_str());
}

// ---- CNamedFile and CMappedFile ------------------------------------------------------------

TEST(NamedFile, CloseDeletesOnlyWhenAsked)
{
    const std::u16string dir = Scratch("named");
    const std::u16string a = dir + u"/a.tmp";
    const std::u16string b = dir + u"/b.tmp";
    CNamedFile fa(a.c_str(), 1);
    ASSERT_TRUE(fa.IsOpen());
    EXPECT_EQ(std::u16string(fa.GetPath().Get()), a);
    // Close(false) keeps the file on disk but clears the stored path.
    EXPECT_TRUE(fa.Close(false));
    EXPECT_TRUE(Exists(a));
    EXPECT_TRUE(fa.GetPath().IsEmpty());

    CNamedFile held;
    {
        CNamedFile fb(b.c_str(), 1);
        // Swap moves the open file out of fb before fb is destroyed, so fb's destructor leaves b
        // alone and `held` owns it.
        held.Swap(fb);
    }
    EXPECT_TRUE(held.IsOpen());
    EXPECT_TRUE(Exists(b));
    // Close(true) deletes the file; a second Close(true) finds nothing open and returns false.
    EXPECT_TRUE(held.Close(true));
    EXPECT_FALSE(Exists(b));
    EXPECT_FALSE(held.Close(true));
}

TEST(MappedFile, MapsContentAndGivesEmptyFilesTheSharedView)
{
    const std::u16string dir = Scratch("mapped");
    const std::u16string empty = dir + u"/empty";
    const std::u16string full = dir + u"/full";
    Put(empty, "");
    Put(full, "mapped bytes");

    CMappedFile m;
    ASSERT_TRUE(m.Open(empty.c_str()));
    // An empty file maps to the shared EmptyView pointer rather than null, with size 0.
    EXPECT_EQ(m.GetData(), CMappedFile::EmptyView());
    EXPECT_EQ(m.GetSize(), 0);

    ASSERT_TRUE(m.Open(full.c_str()));  // closes the previous one
    EXPECT_EQ(m.GetSize(), 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetData()), 12), "mapped bytes");
    EXPECT_EQ(std::u16string(m.GetPath().Get()), full);
    m.Close();
    EXPECT_FALSE(m.IsOpen());
    // After Close, GetData returns EmptyView again, never a stale pointer.
    EXPECT_EQ(m.GetData(), CMappedFile::EmptyView());

    // A failed open also clears the path.
    EXPECT_FALSE(m.Open((dir + u"/missing").c_str()));
    EXPECT_TRUE(m.GetPath().IsEmpty());
}

// ---- Resources -----------------------------------------------------------------------------

TEST(ResourceBlob, LoadsEntriesAndRefusesEmptyOnes)
{
    // The literal holds 5 bytes including its terminator; the entries declare only 4 or 0.
    static const unsigned char kData[] = "blob";
    static const CResourceEntry kEntries[] = {{u"one", u"BIN", kData, 4, 0}, {u"none", u"BIN", kData, 0, 0}};
    static const CResourceModule kModule = {"blobs", kEntries, 2};
    CResourceBlob blob;
    // Name and type are matched without regard to case, and the data is handed out in place: the
    // pointer is kData itself.
    ASSERT_TRUE(blob.Load(u"ONE", u"bin", &kModule));
    EXPECT_EQ(blob.GetSize(), 4u);
    EXPECT_EQ(blob.GetData(), kData);
    // A zero-size entry is refused and resets the data to null; an unknown name is refused as
    // well.
    EXPECT_FALSE(blob.Load(u"none", u"BIN", &kModule));
    EXPECT_EQ(blob.GetData(), nullptr);
    EXPECT_FALSE(blob.Load(u"two", u"BIN", &kModule));
    // Without a module argument the main module's table is searched.
    EXPECT_TRUE(blob.Load(u"KO", u"STRINGS"));  // the main module
    blob.Release();
    EXPECT_EQ(blob.GetSize(), 0u);
}

// ---- Whole files ---------------------------------------------------------------------------

TEST(WholeFile, WritesTruncatesAndReportsFailures)
{
    const std::u16string dir = Scratch("whole");
    const std::u16string path = dir + u"/w";
    EXPECT_TRUE(WriteWholeFile(path.c_str(), "long content", 12));
    // A shorter write truncates the rest of the previous content.
    EXPECT_TRUE(WriteWholeFile(path.c_str(), "new", 3));
    EXPECT_EQ(ReadAll(path), "new");
    // A null buffer with size 0 is accepted and empties the file.
    EXPECT_TRUE(WriteWholeFile(path.c_str(), nullptr, 0));
    EXPECT_EQ(ReadAll(path), "");
    // Missing parent folders are not created.
    EXPECT_FALSE(WriteWholeFile((dir + u"/no/such/w").c_str(), "x", 1));
    ScopedFault fault([](FileOp op, const char16_t*) { return op == FileOp::Write; });
    EXPECT_FALSE(WriteWholeFile(path.c_str(), "x", 1));
}

TEST(WholeFile, AtomicWriteReplacesWholeOrNotAtAll)
{
    const std::u16string dir = Scratch("atomic");
    const std::u16string path = dir + u"/user.kst";
    Put(path, "old");
    // A non-default mode, so the replacement can be shown to keep it.
    chmod(N(path).c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(path.c_str(), "new content", 11));
    EXPECT_EQ(ReadAll(path), "new content");
    struct stat st;
    ASSERT_EQ(stat(N(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A failure at the write or at the rename leaves the old content in place.
    for (FileOp op : {FileOp::Write, FileOp::Rename}) {
        ScopedFault fault([op](FileOp o, const char16_t*) { return o == op; });
        EXPECT_FALSE(WriteFileAtomically(path.c_str(), "broken", 6));
        EXPECT_EQ(ReadAll(path), "new content");
    }
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(N(dir)), std::filesystem::directory_iterator()), 1);

    // Through a link the file it points at is replaced, and the link stays.
    const std::u16string link = dir + u"/link.kst";
    ASSERT_EQ(symlink(N(path).c_str(), N(link).c_str()), 0);
    // WriteFileAtomically follows the link: the file it names gets the content, and the link
    // itself survives.
    ASSERT_TRUE(WriteFileAtomically(link.c_str(), "via link", 8));
    EXPECT_EQ(ReadAll(path), "via link");
    ASSERT_EQ(lstat(N(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // The new-file form replaces the link itself and leaves the file it named alone; the new
    // file takes the umask's mode, not that of the file the link named.
    ASSERT_TRUE(WriteNewFileAtomically(link.c_str(), "own file", 8));
    EXPECT_EQ(ReadAll(path), "via link");
    ASSERT_EQ(lstat(N(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadAll(link), "own file");
    // umask can only be read by setting it, so the old mask is put straight back.
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);

    // A file of the user's own that the new-file form replaces keeps the mode the user gave it.
    for (mode_t mode : {0600u, 0640u, 0604u, 0666u}) {
        // The link was replaced by a regular file above, so chmod now reaches that file directly.
        chmod(N(link).c_str(), mode);
        ASSERT_TRUE(WriteNewFileAtomically(link.c_str(), "again", 5));
        ASSERT_EQ(lstat(N(link).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(ReadAll(link), "again");
    }
}

TEST(WholeFile, SizeAndTimeOfAFile)
{
    const std::u16string dir = Scratch("stamp");
    const std::u16string path = dir + u"/s";
    Put(path, "12345");
    SetMtime(path, 1709294705, 250000000);  // 2024-03-01 12:05:05.250 UTC, a Friday
    int64_t size = 0;
    SYSTEMTIME st{};
    // The result is 1 for an existing file. With false the fields are in UTC, so they match the
    // time set above.
    EXPECT_EQ(GetFileSizeAndTime(path.c_str(), &size, &st, false), 1);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wDay, 1);
    // wDayOfWeek counts from Sunday as 0, so Friday is 5.
    EXPECT_EQ(st.wDayOfWeek, 5);
    EXPECT_EQ(st.wHour, 12);
    EXPECT_EQ(st.wMinute, 5);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_EQ(st.wMilliseconds, 250);

    CDateTimeValue stamp;
    EXPECT_EQ(GetFileStamp(path.c_str(), &size, &stamp, false, true), 1);
    EXPECT_EQ(stamp.GetYear(), 2024);
    EXPECT_EQ(stamp.GetHour(), 12);
    EXPECT_EQ(stamp.GetSecond(), 5);
    // The stamp keeps seconds but not milliseconds, so the 250 ms read back as 0.
    EXPECT_EQ(stamp.GetMilliseconds(), 0);  // dropped
}

TEST(WholeFile, MissingFileGivesMinusOneAndTheCurrentTime)
{
    FixedClock clock;
    // SetClock returns the clock it replaces, which is put back at the end.
    IClock* previous = SetClock(&clock);
    int64_t size = 0;
    SYSTEMTIME st{};
    const std::u16string missing = Scratch("missing") + u"/none";
    // A missing file gives -1, sets the size to -1 and fills the time from the clock: day 1, hour
    // 0 in UTC.
    EXPECT_EQ(GetFileSizeAndTime(missing.c_str(), &size, &st, false), -1);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(GetFileSizeAndTime(missing.c_str(), &size, &st, true), -1);
    EXPECT_EQ(st.wHour, 9);  // local time
    CDateTimeValue stamp;
    EXPECT_EQ(GetFileStamp(missing.c_str(), &size, &stamp, true, false), -1);
    EXPECT_EQ(stamp.Kind(), CDateTimeValue::KindEmpty);  // untouched
    SetClock(previous);
}

TEST(Files, ExistsWritableDeleteAndMove)
{
    const std::u16string dir = Scratch("ops");
    const std::u16string a = dir + u"/a";
    const std::u16string b = dir + u"\\b";  // either separator
    Put(a, "A");
    EXPECT_TRUE(FileExists(a.c_str()));
    // FileExists is true for folders as well; an empty path is false.
    EXPECT_TRUE(FileExists(dir.c_str()));
    EXPECT_FALSE(FileExists(u""));

    chmod(N(a).c_str(), 0400);
    // Owner write is added to the 0400 file, so both owner bits are then set; a missing file
    // fails.
    EXPECT_TRUE(MakeWritable(a.c_str()));
    struct stat st;
    ASSERT_EQ(stat(N(a).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0600, 0600u);
    EXPECT_FALSE(MakeWritable((dir + u"/none").c_str()));

    // The destination uses a backslash and the file still lands at dir/b.
    EXPECT_TRUE(MoveFilePath(a.c_str(), b.c_str()));
    EXPECT_EQ(ReadAll(dir + u"/b"), "A");
    Put(a, "other");
    EXPECT_FALSE(MoveFilePath(a.c_str(), b.c_str()));  // the destination exists: both stay
    EXPECT_EQ(ReadAll(a), "other");
    EXPECT_EQ(ReadAll(dir + u"/b"), "A");
    // A missing source fails.
    EXPECT_FALSE(MoveFilePath((dir + u"/none").c_str(), (dir + u"/c").c_str()));

    EXPECT_TRUE(DeleteFilePath(b.c_str()));
    EXPECT_FALSE(DeleteFilePath(b.c_str()));
    // DeleteFilePath refuses a folder.
    EXPECT_FALSE(DeleteFilePath(dir.c_str()));  // not a folder
}

TEST(Files, FindWideInBufferOnlyAtEvenOffsets)
{
    // "xAB" as UTF-16LE with one byte shifted: "AB" occurs at an odd offset first.
    const unsigned char bytes[] = {'A', 0, 'A', 0, 'B', 0, 0, 'A', 0, 'B', 0};
    // In these 11 bytes "AB" first matches at offset 2, since offset 0 holds 'A','A', and "B"
    // matches at 4. A count of 5 cuts off the high byte of that 'B'. An empty needle gives null.
    // "ABA" would need 'A' at offset 6, which holds 0. A single byte cannot hold a 2-byte unit.
    const struct {
        const char16_t* needle;
        size_t count;
        long offset;  // -1: not found
    } cases[] = {
        {u"AB", sizeof bytes, 2},
        {u"B", sizeof bytes, 4},
        {u"AB", 5, -1},   // the buffer ends inside the needle
        {u"", sizeof bytes, -1},
        {u"ABA", sizeof bytes, -1},
        {u"A", 1, -1},    // shorter than the needle
    };
    for (const auto& c : cases) {
        const void* hit = FindWideInBuffer(bytes, c.count, c.needle, -1);
        if (c.offset < 0)
            EXPECT_EQ(hit, nullptr);
        else
            EXPECT_EQ(static_cast<const unsigned char*>(hit) - bytes, c.offset);
    }
    // Here "AB" only starts at offset 1, which is odd, so there is no match.
    const unsigned char odd[] = {0, 'A', 0, 'B', 0};
    EXPECT_EQ(FindWideInBuffer(odd, sizeof odd, u"AB", 2), nullptr);
}

// ---- ReplaceFileSafely ---------------------------------------------------------------------

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own folder, named after the test, so files from one test never meet
        // another's.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_dir = Scratch(("replace-" + name).c_str());
        m_new = m_dir + u"/project.kst.new";
        m_target = m_dir + u"/project.kst";
        m_backup = m_dir + u"/project.kst.bak";
        Put(m_new, "new");
        Put(m_target, "old");
    }

    // retries defaults to 1; deleteBackup decides whether the backup remains after a successful
    // replace.
    int Replace(bool deleteBackup, ReplaceDecision decide = nullptr, void* context = nullptr, int retries = 1)
    {
        return ReplaceFileSafely(m_new.c_str(), m_target.c_str(), m_backup.c_str(), 1, retries, decide, context,
                                 deleteBackup);
    }

    // Records the callback's questions and answers from a list (then with the code itself).
    struct Decisions {
        std::vector<int> codes;
        std::vector<std::u16string> paths;
        std::vector<int> answers;
        std::function<void()> onAsk;
    };
    // Records each question, runs onAsk, which some tests use to lift the fault partway through,
    // and then answers from the list by call index. Past the list it echoes the code, which gives
    // up with that code just as the default callback does; an answer of 0 starts over.
    static int Decide(int code, void* context, const char16_t* path)
    {
        auto* d = static_cast<Decisions*>(context);
        d->codes.push_back(code);
        d->paths.push_back(path);
        if (d->onAsk)
            d->onAsk();
        const size_t i = d->codes.size() - 1;
        return i < d->answers.size() ? d->answers[i] : code;
    }

    std::u16string m_dir, m_new, m_target, m_backup;
};

TEST_F(ReplaceFile, PutsTheNewFileInPlaceAndKeepsOrDropsTheBackup)
{
    // Success returns 0: the target holds the new content, the backup the old, and the new file is
    // gone.
    EXPECT_EQ(Replace(false), 0);
    EXPECT_EQ(ReadAll(m_target), "new");
    EXPECT_EQ(ReadAll(m_backup), "old");
    EXPECT_FALSE(Exists(m_new));

    Put(m_new, "newer");
    EXPECT_EQ(Replace(true), 0);  // an old backup is replaced, then dropped
    EXPECT_EQ(ReadAll(m_target), "newer");
    EXPECT_FALSE(Exists(m_backup));
}

TEST_F(ReplaceFile, WorksWithoutATargetYet)
{
    unlink(N(m_target).c_str());
    EXPECT_EQ(Replace(true), 0);
    EXPECT_EQ(ReadAll(m_target), "new");
}

TEST_F(ReplaceFile, LockedNewFileRestoresTheTargetFromTheBackup)
{
    int attempts = 0;
    ScopedFault fault([&](FileOp op, const char16_t* p) {
        const bool hit = op == FileOp::Move && std::u16string(p) == m_new;
        attempts += hit ? 1 : 0;
        return hit;
    });
    Decisions d;
    EXPECT_EQ(Replace(true, Decide, &d, 2), -2);
    EXPECT_EQ(attempts, 3);  // the first try and two retries
    // The callback is asked once, with -2 and the target's path. The target is restored from the
    // backup, which is why no backup file remains.
    EXPECT_EQ(d.codes, std::vector<int>{-2});
    EXPECT_EQ(d.paths[0], m_target);
    EXPECT_EQ(ReadAll(m_target), "old");
    EXPECT_EQ(ReadAll(m_new), "new");
    EXPECT_FALSE(Exists(m_backup));
    EXPECT_EQ(Replace(true), -2);  // the default callback answers the same
}

TEST_F(ReplaceFile, FailedRestoreKeepsTheBackupEvenWhenAskedToDeleteIt)
{
    ScopedFault fault([&](FileOp op, const char16_t* p) {
        return op == FileOp::Move && (std::u16string(p) == m_new || std::u16string(p) == m_backup);
    });
    Decisions d;
    // Both moves fail, so the backup cannot go back. The result is -3, reported with the backup's
    // path; the backup is kept despite deleteBackup, and the target is gone.
    EXPECT_EQ(Replace(true, Decide, &d), -3);
    EXPECT_EQ(d.codes, std::vector<int>{-3});
    EXPECT_EQ(d.paths[0], m_backup);
    EXPECT_EQ(ReadAll(m_backup), "old");
    EXPECT_FALSE(Exists(m_target));
}

TEST_F(ReplaceFile, StartingOverAfterAFailedRestoreNeverDeletesTheBackup)
{
    bool failing = true;
    ScopedFault fault([&](FileOp op, const char16_t* p) {
        return failing && op == FileOp::Move && (std::u16string(p) == m_new || std::u16string(p) == m_backup);
    });
    Decisions d;
    d.answers = {0, -3};  // start over once, then give up
    // Starting over while the faults remain fails the same way and asks again; the second -3 ends
    // it, and the backup still holds the old content.
    EXPECT_EQ(Replace(true, Decide, &d), -3);
    EXPECT_EQ(d.codes, (std::vector<int>{-3, -3}));
    EXPECT_EQ(ReadAll(m_backup), "old");
}

TEST_F(ReplaceFile, StartingOverAfterAFailedRestorePutsTheNewFileInPlace)
{
    bool failing = true;
    ScopedFault fault([&](FileOp op, const char16_t* p) {
        return failing && op == FileOp::Move && (std::u16string(p) == m_new || std::u16string(p) == m_backup);
    });
    Decisions d;
    d.answers = {0};
    d.onAsk = [&] { failing = false; };
    // onAsk lifts the faults before the answer of 0, so the restart succeeds. deleteBackup is
    // false, so the backup keeps the old content.
    EXPECT_EQ(Replace(false, Decide, &d), 0);
    EXPECT_EQ(d.codes, std::vector<int>{-3});
    EXPECT_EQ(ReadAll(m_target), "new");
    EXPECT_EQ(ReadAll(m_backup), "old");
}

TEST_F(ReplaceFile, LockedTargetAsksOnceRetriesAreSpentAndStopsOnTheAnswer)
{
    int attempts = 0;
    bool failing = true;
    ScopedFault fault([&](FileOp op, const char16_t* p) {
        const bool hit = failing && op == FileOp::Move && std::u16string(p) == m_target;
        attempts += hit ? 1 : 0;
        return hit;
    });
    // The target cannot be moved: 3 attempts, being the first try and two retries, are spent
    // before the default callback's -1 ends it, and both files stay as they were.
    EXPECT_EQ(Replace(true, nullptr, nullptr, 2), -1);  // the default answer ends it
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(ReadAll(m_target), "old");
    EXPECT_EQ(ReadAll(m_new), "new");

    Decisions d;
    d.answers = {0};
    d.onAsk = [&] { failing = false; };
    EXPECT_EQ(Replace(true, Decide, &d), 0);
    // The callback is asked once, with -1 and the target's path; onAsk lifts the fault, so its
    // answer of 0 finishes the replace.
    EXPECT_EQ(d.codes, std::vector<int>{-1});
    EXPECT_EQ(d.paths[0], m_target);
    EXPECT_EQ(ReadAll(m_target), "new");
}

// ---- Folders -------------------------------------------------------------------------------

class Folders : public ::testing::Test {
protected:
    // Where the tests expect the runtime and cache folders to lie under the test root.
    static std::string Runtime() { return TestRoot() + "/runtime"; }
    static std::string Cache() { return TestRoot() + "/cache"; }
    static std::string Text(const CWideText& t) { return NativePath(t); }
    static unsigned Mode(const std::string& p)
    {
        struct stat st;
        // lstat so links are not followed; 0xFFFF marks a path that does not exist.
        return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
    }
};

TEST_F(Folders, TempFolderLiesInThePrivateRuntimeFolder)
{
    CWideText out;
    // Backslashes in the subfolder become nested folders, each created with mode 0700, and the
    // result ends in a separator.
    ASSERT_TRUE(GetTempFolder(out, u"Kestrane\\Temp"));
    EXPECT_EQ(Text(out), Runtime() + "/Kestrane/Temp/");
    EXPECT_EQ(Mode(Runtime() + "/Kestrane"), 0700u);
    EXPECT_EQ(Mode(Runtime() + "/Kestrane/Temp"), 0700u);

    ASSERT_TRUE(GetTempFolder(out));
    EXPECT_EQ(Text(out), Runtime() + "/");

    {
        // A runtime folder others can write to is not used, and left as it is.
        const std::string shared = TestRoot() + "/sharedrun";
        mkdir(shared.c_str(), 0700);
        chmod(shared.c_str(), 0777);
        // XDG_RUNTIME_DIR points at a world-writable folder, so the cache folder is used instead.
        ScopedEnv looseRuntime("XDG_RUNTIME_DIR", shared.c_str());
        ASSERT_TRUE(GetTempFolder(out, u"Kestrane"));
        EXPECT_EQ(Text(out), Cache() + "/Kestrane/");
        EXPECT_EQ(Mode(shared), 0777u);
    }
    // With the variable unset, the cache folder is used as well.
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
    ASSERT_TRUE(GetTempFolder(out, u"Kestrane"));
    EXPECT_EQ(Text(out), Cache() + "/Kestrane/");
}

TEST_F(Folders, TempFolderRefusesLinksAndForeignFolders)
{
    const std::string elsewhere = TestRoot() + "/elsewhere";
    mkdir(elsewhere.c_str(), 0777);
    // A symlink where the subfolder should be is not followed; the cache folder is used instead.
    ASSERT_EQ(symlink(elsewhere.c_str(), (Runtime() + "/Linked").c_str()), 0);
    CWideText out;
    ASSERT_TRUE(GetTempFolder(out, u"Linked"));
    EXPECT_EQ(Text(out), Cache() + "/Linked/");

    // An own folder others could write to is tightened.
    const std::string loose = Runtime() + "/Loose";
    mkdir(loose.c_str(), 0700);
    chmod(loose.c_str(), 0777);
    ASSERT_TRUE(GetTempFolder(out, u"Loose"));
    EXPECT_EQ(Text(out), loose + "/");
    EXPECT_EQ(Mode(loose), 0700u);

    if (geteuid() != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";
    const std::string foreign = Runtime() + "/Foreign";
    const std::string foreignCache = Cache() + "/Foreign";
    mkdir(foreign.c_str(), 0700);
    mkdir(foreignCache.c_str(), 0700);
    // A folder owned by another user is skipped in favour of the cache folder, with the nested
    // subfolder created there.
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
    ASSERT_TRUE(GetTempFolder(out, u"Foreign\\Sub"));
    EXPECT_EQ(Text(out), foreignCache + "/Sub/");

    // Neither private folder can be had: the fallback, else nothing.
    ASSERT_EQ(chown(foreignCache.c_str(), 12345, 12345), 0);
    const std::string fallback = TestRoot() + "/fallback";
    // With both private folders ruled out, the given fallback is used with the subfolder appended.
    EXPECT_TRUE(GetTempFolder(out, u"Foreign", WidePath(fallback)));
    EXPECT_EQ(Text(out), fallback + "/Foreign/");
    // Without a fallback the call fails and empties the output.
    EXPECT_FALSE(GetTempFolder(out, u"Foreign"));
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(Folders, ShellFoldersMapToTheFreedesktopFolders)
{
    const std::string home = TestRoot() + "/home";
    std::vector<char16_t> buf(kMaxPath);
    // CSIDL_FLAG_CREATE makes the Documents folder under home, with at least owner read, write and
    // execute.
    ASSERT_TRUE(GetFolderPath(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, buf.data()));
    EXPECT_EQ(NativePath(buf.data()), home + "/Documents");
    EXPECT_EQ(Mode(home + "/Documents") & 0700, 0700u);
    ASSERT_TRUE(GetFolderPath(nullptr, CSIDL_APPDATA, nullptr, 0, buf.data()));
    EXPECT_EQ(NativePath(buf.data()), TestRoot() + "/config");
    ASSERT_TRUE(GetFolderPath(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, buf.data()));
    EXPECT_EQ(NativePath(buf.data()), TestRoot() + "/data");
    ASSERT_TRUE(GetFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, buf.data()));
    EXPECT_EQ(NativePath(buf.data()), home + "/Desktop");

    // Unknown folders and buffers that are too small give the home folder and false.
    EXPECT_FALSE(GetFolderPath(nullptr, 0x77, nullptr, 0, buf.data()));
    EXPECT_EQ(NativePath(buf.data()), home + "/");
    // A 4-character buffer cannot hold the path, so the call fails.
    EXPECT_FALSE(GetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, 0, buf.data(), 4));

    CWideText folder;
    // SetSpecialFolder stores the folder with a trailing separator; for an unknown id it stores
    // the home folder and returns false.
    EXPECT_TRUE(folder.SetSpecialFolder(nullptr, CSIDL_LOCAL_APPDATA));
    EXPECT_EQ(Text(folder), TestRoot() + "/data/");
    EXPECT_FALSE(folder.SetSpecialFolder(nullptr, 0x77));
    EXPECT_EQ(Text(folder), home + "/");
}

TEST_F(Folders, DocumentsFolderFollowsUserDirs)
{
    const std::string dirs = TestRoot() + "/config/user-dirs.dirs";
    {
        std::ofstream f(dirs);
        // $HOME is expanded, an absolute path is taken as it stands, and the comment line is
        // ignored.
        f << "# written by a test\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"/abs/desk\"\n";
    }
    std::vector<char16_t> buf(kMaxPath);
    EXPECT_TRUE(GetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, 0, buf.data()));
    EXPECT_EQ(NativePath(buf.data()), TestRoot() + "/home/Dokumente");
    EXPECT_TRUE(GetFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, buf.data()));
    EXPECT_EQ(NativePath(buf.data()), "/abs/desk");
    // Removed so that later tests see the default folders again.
    unlink(dirs.c_str());
}

TEST(DurableReplace, targetAlwaysHoldsAWholeFileAndTheBackupTheOldOne)
{
    struct Case {
        const char* name;
        bool targetExists;
        bool backupTaken;
        FileOp failing;
        int error;  // 0: nothing fails
        int result;
        std::string target;  // afterwards
        bool backupKept;     // holding the old content
    };
    // Each case sets the fault, the expected result, the target's content and whether the backup
    // keeps the old content. A taken backup name, a failed backup link, a failed rename, and
    // folder sync or folder open failing with EIO or ENOSPC all leave "old" in place. The listed
    // sync errors, and EACCES on folder open, let the save go on.
    const Case cases[] = {
        {"replaces", true, false, FileOp::Open, 0, 0, "new", true},
        {"first save", false, false, FileOp::Open, 0, 0, "new", false},
        {"backup name taken", true, true, FileOp::Open, 0, kReplaceTargetLocked, "old", false},
        {"no backup link", true, false, FileOp::Link, EIO, kReplaceTargetLocked, "old", false},
        {"rename fails", true, false, FileOp::Rename, EIO, kReplaceNewFileFailed, "old", false},
        {"folder sync answers EIO", true, false, FileOp::Sync, EIO, kReplaceTargetLocked, "old", false},
        {"folder sync answers ENOSPC", true, false, FileOp::Sync, ENOSPC, kReplaceTargetLocked, "old", false},
        // File systems that cannot sync folders: the save goes on.
        {"folder sync answers EINVAL", true, false, FileOp::Sync, EINVAL, 0, "new", true},
        {"folder sync answers EBADF", true, false, FileOp::Sync, EBADF, 0, "new", true},
        {"folder sync answers EISDIR", true, false, FileOp::Sync, EISDIR, 0, "new", true},
        {"folder written but not read", true, false, FileOp::Open, EACCES, 0, "new", true},
        {"folder open answers EIO", true, false, FileOp::Open, EIO, kReplaceTargetLocked, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string dir = Scratch((std::string("durable-") + c.name).c_str());
        const std::u16string target = dir + u"/p.kst", fresh = dir + u"/sav0.ks~", backup = dir + u"/org0.ks~";
        Put(fresh, "new");
        if (c.targetExists)
            Put(target, "old");
        if (c.backupTaken)
            Put(backup, "someone's");
        int result;
        {
            // errno is set before failing so the layer sees the chosen error. An error of 0 means
            // nothing fails, and Open is then only a placeholder.
            ScopedFault fault([&c](FileOp op, const char16_t*) {
                if (c.error == 0 || op != c.failing)
                    return false;
                errno = c.error;
                return true;
            });
            result = ReplaceFileDurably(fresh.c_str(), target.c_str(), backup.c_str());
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ReadAll(target), c.target);
        if (c.backupTaken)
            EXPECT_EQ(ReadAll(backup), "someone's");
        else if (c.backupKept)
            EXPECT_EQ(ReadAll(backup), "old");
        else
            EXPECT_FALSE(Exists(backup));
        // The fresh file remains exactly when the replace did not succeed.
        EXPECT_EQ(Exists(fresh), result != 0);
    }
}

TEST(DurableReplace, newFilesAreCreatedOnlyWhereNothingIs)
{
    const std::u16string dir = Scratch("createnew");
    const std::u16string victim = dir + u"/victim", link = dir + u"/link", fresh = dir + u"/fresh";
    Put(victim, "v");
    ASSERT_EQ(symlink(N(victim).c_str(), N(link).c_str()), 0);
    CFileHandle file;
    // CreateNew refuses an existing file and an existing link without following it, and PathTaken
    // reports the link as taken.
    EXPECT_FALSE(file.CreateNew(victim.c_str()));
    EXPECT_FALSE(file.CreateNew(link.c_str()));
    EXPECT_TRUE(PathTaken(link.c_str()));
    ASSERT_TRUE(file.CreateNew(fresh.c_str()));
    EXPECT_TRUE(file.Write("x", 1));
    // The victim behind the link still holds "v", so neither refused CreateNew wrote through it.
    EXPECT_TRUE(file.Sync());
    file.Close();
    EXPECT_EQ(ReadAll(victim), "v");
    EXPECT_EQ(ReadAll(fresh), "x");
}

TEST(DurableReplace, newFileKeepsTheOldOnesPermissionsAndLinksStayLinks)
{
    struct Case {
        const char* name;
        const char* linkTo;  // null: the target is the file itself
        bool linkedExists;
    };
    // "ABS" stands for the absolute path of real/p.kst. "second" points the target at work/second,
    // itself a link to real/p.kst. The dangling case names a file that is never created.
    const Case cases[] = {
        {"plain file", nullptr, true},
        {"absolute link", "ABS", true},
        {"relative link into another folder", "../real/p.kst", true},
        {"link to a link", "second", true},
        {"dangling link", "../real/missing.kst", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string dir = Scratch((std::string("durable-mode-") + c.name).c_str());
        const std::u16string work = dir + u"/work", real = dir + u"/real";
        ASSERT_EQ(mkdir(N(work).c_str(), 0755), 0);
        ASSERT_EQ(mkdir(N(real).c_str(), 0755), 0);
        const std::u16string target = work + u"/p.kst", fresh = work + u"/sav0.ks~", backup = work + u"/org0.ks~";
        std::u16string file = target;
        if (c.linkTo) {
            std::string to = c.linkTo;
            file = real + u"/p.kst";
            if (to == "ABS") {
                to = N(file);
            } else if (to == "second") {
                ASSERT_EQ(symlink(N(file).c_str(), N(work + u"/second").c_str()), 0);
            } else if (!c.linkedExists) {
                file = real + u"/missing.kst";
            }
            ASSERT_EQ(symlink(to.c_str(), N(target).c_str()), 0);
        }
        if (c.linkedExists) {
            Put(file, "old");
            ASSERT_EQ(chmod(N(file).c_str(), 0640), 0);
        }
        Put(fresh, "new");
        ASSERT_EQ(chmod(N(fresh).c_str(), 0600), 0);
        ASSERT_EQ(ReplaceFileDurably(fresh.c_str(), target.c_str(), backup.c_str()), 0);
        struct stat st;
        ASSERT_EQ(lstat(N(target).c_str(), &st), 0);
        // A target that was a link is still a link afterwards, and the content reaches the file it
        // names.
        EXPECT_EQ(S_ISLNK(st.st_mode), c.linkTo != nullptr);
        EXPECT_EQ(ReadAll(file), "new");
        EXPECT_EQ(ReadAll(target), "new");
        ASSERT_EQ(stat(N(file).c_str(), &st), 0);
        // Where an old file existed, the new content takes its 0640 rather than the fresh file's
        // 0600; for a dangling link the fresh file's 0600 stands.
        EXPECT_EQ(st.st_mode & 0777, c.linkedExists ? 0640u : 0600u);
        if (c.linkedExists) {
            EXPECT_EQ(ReadAll(backup), "old");
        }
    }
}

// New files take the process's umask, whatever writes them.
TEST(NewFiles, takeTheUmask)
{
    struct Writer {
        const char* name;
        bool (*write)(const std::u16string& path);
    };
    const Writer writers[] = {
        {"atomic write", [](const std::u16string& path) { return WriteFileAtomically(path.c_str(), "x", 1); }},
        {"atomic new file", [](const std::u16string& path) { return WriteNewFileAtomically(path.c_str(), "x", 1); }},
        {"exclusive create",
         [](const std::u16string& path) {
             CFileHandle file;
             return file.CreateNew(path.c_str()) && file.Write("x", 1);
         }},
        {"open always", [](const std::u16string& path) {
             CFileHandle file;
             return file.Open(path.c_str(), 2) && file.Write("x", 1);
         }},
    };
    const std::u16string dir = Scratch("umask");
    // The previous mask is saved here and restored at the end.
    const mode_t previous = umask(022);
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        umask(mask);
        // 0666 minus the mask bits: 022 gives 0644, 077 gives 0600 and 002 gives 0664.
        EXPECT_EQ(NewFileMode(), 0666u & ~unsigned(mask));
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(w.name) + " umask " + std::to_string(mask));
            // Each writer and mask pair gets its own file name, so every check sees a newly
            // created file.
            const std::u16string path = dir + u"/" + WidePath(std::string(w.name) + std::to_string(mask)).Get();
            ASSERT_TRUE(w.write(path));
            struct stat st;
            ASSERT_EQ(stat(N(path).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~unsigned(mask));
        }
    }
    umask(previous);
}
