/*
 * Tests the CWideText path helpers (finding, replacing and removing an extension, adding a
 * trailing separator, cutting off the file name), the conversion between UTF-16 paths and native
 * UTF-8 paths, and MakeDirectoryChain. In these tests backslash and slash both count as
 * separators, while EnsureTrailingSlash only ever appends the native slash. The directory tests
 * build real folders under the test root through Scratch and check them with stat or lstat on the
 * native form of the path. One test makes a single directory creation fail through the file fault
 * hook, then puts the previous hook back.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "foundation/files.h"
#include "foundation/text.h"
#include "support/test_env.h"

namespace {

// Copies the characters into a std::u16string so that EXPECT_EQ compares contents, not pointers.
std::u16string U16(const CWideText& t) { return std::u16string(t.Get()); }

// A fresh folder under the test root (as UTF-16, no trailing separator).
std::u16string Scratch(const char* name)
{
    const std::string dir = TestRoot() + "/paths-" + name;
    // The result of mkdir is not checked, so a folder left over from an earlier run is simply
    // reused.
    mkdir(dir.c_str(), 0700);
    return std::u16string(WidePath(dir).Get());
}

bool IsDir(const std::u16string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder here.
    return stat(NativePath(path.c_str()).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::u16string& path)
{
    struct stat st;
    // lstat does not follow links, so even a dangling link counts as existing.
    return lstat(NativePath(path.c_str()).c_str(), &st) == 0;
}

}  // namespace

// The extension keeps its dot and is found only after the last separator of either kind. A name
// that starts with a dot, such as ".hidden", counts entirely as extension, and "x.tar.gz" yields
// only ".gz".
TEST(PathText, GetExtensionLooksOnlyBehindTheLastSeparator)
{
    const struct {
        const char16_t* path;
        const char16_t* ext;
    } cases[] = {
        {u"report.htm", u".htm"}, {u"a.b\\c", u""},          {u"a.b/c", u""},   {u"dir/.hidden", u".hidden"},
        {u"x.tar.gz", u".gz"},    {u"c:\\d.x\\f.txt", u".txt"}, {u"plain", u""}, {u"", u""},
    };
    for (const auto& c : cases) {
        CWideText t(c.path);
        // UTF-16 text cannot be streamed into the failure message, so the path is printed in its
        // native UTF-8 form.
        EXPECT_EQ(std::u16string(t.GetExtension()), c.ext) << std::string(NativePath(c.path));
    }
}

// The return value reports whether the text changed. With replace false, an existing extension is
// kept and a missing one is appended. An empty new extension with replace true strips the old one.
TEST(PathText, SetExtensionAppendsOrReplaces)
{
    const struct {
        const char16_t* path;
        const char16_t* ext;
        bool replace;
        const char16_t* expected;
        bool changed;
    } cases[] = {
        {u"report.htm", u".html", true, u"report.html", true},
        {u"report.htm", u".html", false, u"report.htm", false},
        {u"report.htm", u".htm", true, u"report.htm", false},
        {u"report.htm", u".HTM", true, u"report.HTM", true},  // case-sensitive
        {u"a.b\\c", u"", true, u"a.b\\c", false},              // the '.' lies before the separator
        {u"a.b/c", u"", true, u"a.b/c", false},
        {u"a.b/c", u".txt", false, u"a.b/c.txt", true},        // no extension: appended as given
        {u"page.html", u"", true, u"page", true},              // empty text removes the extension
        {u"dir\\page", u"", false, u"dir\\page", false},
    };
    for (const auto& c : cases) {
        CWideText t(c.path);
        // The return value is checked on its own, apart from the resulting text: setting ".htm" on
        // "report.htm" leaves the same text and returns false.
        EXPECT_EQ(t.SetExtension(c.ext, c.replace), c.changed) << NativePath(c.path);
        EXPECT_EQ(U16(t), c.expected) << NativePath(c.path);
    }
}

// The whole name ".bashrc" counts as its extension, so removing it leaves no text at all.
TEST(PathText, SetExtensionRemovingAWholeDotNameEmptiesTheText)
{
    CWideText t(u".bashrc");
    EXPECT_TRUE(t.SetExtension(u"", true));
    EXPECT_TRUE(t.IsEmpty());
}

// The return value is the new length, for example 7 once "c:\dir" has become "c:\dir/". A text
// that already ends in either separator is left as it is, and an empty text stays empty.
TEST(PathText, EnsureTrailingSlashAddsTheNativeSeparatorOnlyWhenMissing)
{
    const struct {
        const char16_t* path;
        const char16_t* expected;
    } cases[] = {{u"", u""}, {u"a", u"a/"}, {u"a\\", u"a\\"}, {u"a/", u"a/"}, {u"c:\\dir", u"c:\\dir/"}};
    for (const auto& c : cases) {
        CWideText t(c.path);
        EXPECT_EQ(t.EnsureTrailingSlash(), static_cast<int>(std::u16string(c.expected).size()));
        EXPECT_EQ(U16(t), c.expected);
    }
    // A default-constructed text must still satisfy IsOnEmptyText after the call, because nothing
    // is appended to empty text.
    CWideText empty;
    empty.EnsureTrailingSlash();
    EXPECT_TRUE(empty.IsOnEmptyText());
}

// The result is the length of the text that remains. In "c:\dir\file.txt" the last separator sits
// at index 6, so 7 characters remain when it is kept and 6 when it is removed. Whatever follows
// the separator goes to the name, which may be empty, as for "dir/".
TEST(PathText, CutFileNameAtEitherSeparator)
{
    const struct {
        const char16_t* path;
        bool removeSeparator;
        int result;
        const char16_t* rest;
        const char16_t* name;
    } cases[] = {
        {u"c:\\dir\\file.txt", false, 7, u"c:\\dir\\", u"file.txt"},
        {u"c:\\dir\\file.txt", true, 6, u"c:\\dir", u"file.txt"},
        {u"/home/u/a.kst", false, 8, u"/home/u/", u"a.kst"},
        {u"/home/u\\a.kst", true, 7, u"/home/u", u"a.kst"},
        {u"dir/", true, 3, u"dir", u""},
    };
    for (const auto& c : cases) {
        CWideText t(c.path);
        // The name starts out as "old", so each case proves it is overwritten, even by an empty
        // name.
        CWideText name(u"old");
        EXPECT_EQ(t.CutFileName(c.removeSeparator, &name), c.result) << NativePath(c.path);
        EXPECT_EQ(U16(t), c.rest);
        EXPECT_EQ(U16(name), c.name);
    }
}

// Without any separator the call returns -1 and leaves both texts untouched. A separator at index
// 0 that is removed leaves an empty text and returns 0. The name argument may be left out.
TEST(PathText, CutFileNameWithoutSeparatorChangesNothing)
{
    CWideText t(u"file.txt");
    CWideText name(u"kept");
    EXPECT_EQ(t.CutFileName(true, &name), -1);
    EXPECT_EQ(U16(t), u"file.txt");
    EXPECT_EQ(U16(name), u"kept");

    CWideText root(u"/file");
    EXPECT_EQ(root.CutFileName(true), 0);
    EXPECT_TRUE(root.IsOnEmptyText());
}

TEST(NativePaths, BackslashesBecomeSlashesAndTextBecomesUtf8)
{
    // Backslashes become slashes. Each UTF-16 input is expected as its UTF-8 bytes, including a
    // surrogate pair that becomes one four-byte sequence. nullptr gives an empty string, and
    // NativePathN converts only the first n characters.
    EXPECT_EQ(NativePath(u"c:\\a/b"), "c:/a/b");
    EXPECT_EQ(NativePath(u"\uBCF4\uACE0\uC11C"), "\xEB\xB3\xB4\xEA\xB3\xA0\xEC\x84\x9C");
    EXPECT_EQ(NativePath(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(NativePath(nullptr), "");
    EXPECT_EQ(NativePathN(u"abc/def", 3), "abc");
    EXPECT_EQ(U16(WidePath("\xEB\xB3\xB4/x")), u"\uBCF4/x");
}

TEST(NativePaths, BytesThatAreNotUtf8SurviveARoundTrip)
{
    // Apart from "ok", these are byte sequences that are not valid UTF-8. WidePath must map them
    // to wide text that NativePath turns back into exactly the same bytes.
    const char* raw[] = {("a\xFF" "b"), "\xC0\xAF", "\xED\xB2\x80", "\xE0\x80", "ok"};
    for (const char* r : raw) {
        CWideText wide = WidePath(r);
        EXPECT_EQ(NativePath(wide), std::string(r));
    }
}

TEST(DirectoryChain, CreatesEveryLevelAcrossMixedSeparators)
{
    const std::u16string root = Scratch("chain");
    // failPos starts at 99 so the test can see that success writes -1 into it.
    int failPos = 99;
    // Backslashes and a trailing separator are accepted, and every missing level is created.
    EXPECT_TRUE(MakeDirectoryChain((root + u"\\a\\b\\").c_str(), &failPos));
    EXPECT_EQ(failPos, -1);
    EXPECT_TRUE(IsDir(root + u"/a"));
    EXPECT_TRUE(IsDir(root + u"/a/b"));
    // Existing levels count as done.
    EXPECT_TRUE(MakeDirectoryChain((root + u"/a/b/").c_str()));
    // Both an empty path and the bare root succeed, since there is nothing to create.
    EXPECT_TRUE(MakeDirectoryChain(u""));
    EXPECT_TRUE(MakeDirectoryChain(u"/"));
}

TEST(DirectoryChain, DoubledSeparatorFailsWithoutCreatingAnything)
{
    const std::u16string root = Scratch("doubled");
    const struct {
        const char16_t* tail;
        int pairAt;  // position of the pair behind the root
    } cases[] = {{u"/x\\\\y/", 2}, {u"/x//y/", 2}, {u"/x\\/y/", 2}, {u"/x/y//", 4}};
    for (const auto& c : cases) {
        int failPos = -1;
        EXPECT_FALSE(MakeDirectoryChain((root + c.tail).c_str(), &failPos)) << NativePath(c.tail);
        EXPECT_EQ(failPos, static_cast<int>(root.size()) + c.pairAt);
        // "x" comes before the pair and still is not created, so the whole path is checked before
        // any folder is made.
        EXPECT_FALSE(Exists(root + u"/x"));
    }
}

TEST(DirectoryChain, LeadingPairCountsAsOneSeparator)
{
    const std::u16string root = Scratch("leading");
    // A separator is put in front of the root; when the root itself starts with one, the path
    // begins with a doubled pair. That leading pair is accepted as a single separator and the
    // level below it is created.
    EXPECT_TRUE(MakeDirectoryChain((u"/" + root + u"/n/").c_str()));
    EXPECT_TRUE(IsDir(root + u"/n"));
}

TEST(DirectoryChain, AFailedLevelIsReportedAndTheLastLevelDecides)
{
    const std::u16string root = Scratch("failing");
    // A file in the way: the level is not a folder.
    ASSERT_TRUE(WriteWholeFile((root + u"/file").c_str(), "x", 1));
    int failPos = -1;
    std::u16string path = root + u"/file/sub/";
    EXPECT_FALSE(MakeDirectoryChain(path.c_str(), &failPos));
    // The failing level is reported at the position of the last separator, path.size() - 1, not at
    // "file", because success or failure is decided by the last level.
    EXPECT_EQ(failPos, static_cast<int>(path.size()) - 1);

    // A level that cannot be made in the middle: the loop goes on and the last level fails too.
    path = root + u"/p/q/r/";
    const std::u16string middle = root + u"/p/q";
    // The hook returns true to make a CreateDirectory call fail, here only for "p/q".
    // SetFileFaultHook returns the hook it replaces, so that hook can be put back straight after
    // the call.
    FileFaultHook previous = SetFileFaultHook(
        [&](FileOp op, const char16_t* p) { return op == FileOp::CreateDirectory && std::u16string(p) == middle; });
    EXPECT_FALSE(MakeDirectoryChain(path.c_str(), &failPos));
    SetFileFaultHook(previous);
    // After "q" fails the loop goes on, and "r" cannot be made inside the missing "q". The last
    // level therefore fails and is reported at the last separator, while "p" was created before
    // the fault.
    EXPECT_EQ(failPos, static_cast<int>(path.size()) - 1);
    EXPECT_TRUE(IsDir(root + u"/p"));
    EXPECT_FALSE(Exists(middle));
}
