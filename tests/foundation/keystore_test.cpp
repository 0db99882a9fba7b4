// The file-backed key store and the private profile files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/keystore.h"
#include "platform/registry/privateprofile.h"
#include "support/test_env.h"

namespace {

// Reads the whole file in binary mode, so comparisons see CR, NUL and invalid bytes exactly as
// stored.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the parent folders first, so tests can place files in sub-folders such as real/, then
// replaces any earlier content.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Only ASCII digits come out of to_string, so widening each char gives the same text; for example,
// 12 becomes u"12".
std::u16string Number(int n)
{
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Copies n raw bytes of any object. DWORD and QWORD values therefore come out in host byte order,
// and UTF-16 literals keep their embedded NULs.
std::string Bytes(const void* data, size_t n) { return std::string(static_cast<const char*>(data), n); }

// Counts the terminating NUL: (size + 1) code units of 2 bytes each, so u"12345" gives 12 bytes.
std::string Utf16Bytes(const std::u16string& s) { return Bytes(s.c_str(), (s.size() + 1) * sizeof(char16_t)); }

// A private folder per test; the predefined roots are moved into it.
class KeyStoreTest : public ::testing::Test {
protected:
    // Names the folder after the suite and test, so each test starts without files left by
    // another. Pointing the registry folder there moves the predefined roots' files
    // (settings-user.ini and the rest) into it.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = TestRoot() + "/keystore/" + info->test_suite_name() + "." + info->name() + "/";
        std::filesystem::create_directories(m_folder);
        KstSetRegistryFolder(m_folder);
    }
    // Clears any save hook a test left behind. The empty folder switches back to the default
    // folder taken from the environment, as the folder test shows.
    void TearDown() override
    {
        KstSetStoreSaveHook(nullptr);
        KstSetRegistryFolder(std::string());
    }

    // Uses EXPECT rather than ASSERT because a helper that returns a value cannot ASSERT. On
    // failure the test goes on with whatever handle came back.
    HKEY OpenStore(const std::string& name)
    {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, KstOpenStoreFile(m_folder + name, &key));
        return key;
    }

    // Passes the string's bytes and byte count unchanged, so an empty string stores a value of
    // size 0.
    static LONG SetValue(HKEY key, const char16_t* name, DWORD type, const std::string& data)
    {
        return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                              static_cast<DWORD>(data.size()));
    }
    static LONG SetDword(HKEY key, const char16_t* name, uint32_t value)
    {
        // The four bytes of the value in host order, which is what REG_DWORD data is read back as.
        return SetValue(key, name, REG_DWORD, Bytes(&value, 4));
    }
    // The value's type and bytes, or the error code in type.
    static std::pair<DWORD, std::string> Query(HKEY key, const char16_t* name)
    {
        DWORD type = 0;
        DWORD size = 0;
        // A first call with a null buffer only asks for the size.
        LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return {0xFFFF0000u | static_cast<DWORD>(rc), std::string()};
        // The buffer gets exactly the reported size, so any value of size 0 reads back as an empty
        // string.
        std::string data(size, '\0');
        rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
        if (rc != ERROR_SUCCESS)
            return {0xFFFF0000u | static_cast<DWORD>(rc), std::string()};
        // Trims to the size the second call reports, so the returned bytes are exactly what the
        // store holds.
        data.resize(size);
        return {type, data};
    }
    // Builds the same folded form as Query, so tests can compare Query(...).first with an expected
    // error.
    static DWORD Missing(LONG rc) { return 0xFFFF0000u | static_cast<DWORD>(rc); }

    // Ends with a slash, so file names are appended directly.
    std::string m_folder;
};

TEST_F(KeyStoreTest, ValuesOfEveryTypeSurviveAFreshStoreOnTheFile)
{
    struct Case {
        const char16_t* name;
        DWORD type;
        std::string data;
    };
    // A value near the top of the 32-bit range checks that all four bytes survive.
    const uint32_t dword = 0xFFFFFFFEu;
    // Eight distinct bytes, so any reordering shows up after the round trip.
    const uint64_t qword = 0x0102030405060708ull;
    const std::vector<Case> cases = {
        {u"Dword", REG_DWORD, Bytes(&dword, 4)},
        {u"Text", REG_SZ, Utf16Bytes(u"about:blank")},
        {u"", REG_SZ, Utf16Bytes(u"the default value")},
        {u"Expand", REG_EXPAND_SZ, Utf16Bytes(u"%HOME%/x")},
        {u"Multi", REG_MULTI_SZ, Bytes(u"a\0bc\0\0", 12)},
        {u"EmptyMulti", REG_MULTI_SZ, Bytes(u"\0", 2)},
        {u"Binary", REG_BINARY, std::string("\x00\x01\xff\x7f", 4)},
        {u"EmptyBinary", REG_BINARY, std::string()},
        {u"Qword", REG_QWORD, Bytes(&qword, 8)},
        // Shapes the readable forms cannot hold fall back to raw bytes.
        {u"Unterminated", REG_SZ, Bytes(u"abc", 6)},
        {u"OddBytes", REG_SZ, std::string("abc", 3)},
        {u"ShortDword", REG_DWORD, std::string("\x01\x02", 2)},
        {u"MultiWithEmptyItem", REG_MULTI_SZ, Bytes(u"a\0\0b\0\0", 12)},
        // Names and texts that need escapes.
        {u"quote \" back\\slash\nline\ttab", REG_SZ, Utf16Bytes(u"x\r\ny\x01z\"\\")},
        {u"\uD55C\uAE00 \U0001F600", REG_SZ, Utf16Bytes(u"\uD55C\uAE00 \U0001F600")},
        {u"lone\xD800surrogate", REG_SZ, Utf16Bytes(u"\xDC00 and \xD83D")},
        {u"embedded nul", REG_SZ, Bytes(u"a\0b", 8)},
    };
    // Writes through a store on types.ini, closes it, then reads through a second store, so every
    // value must pass through the file's text form.
    HKEY store = OpenStore("types.ini");
    HKEY key = nullptr;
    // The key path holds '%' and a control character, so key names need escaping in the file's key
    // lines as well.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(store, u"Software\\Odd%Name\\\x01Level", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr));
    for (const Case& c : cases)
        ASSERT_EQ(ERROR_SUCCESS, SetValue(key, c.name, c.type, c.data));
    RegCloseKey(key);
    RegCloseKey(store);

    // A fresh handle on the same file, opened after both earlier handles were closed.
    HKEY again = OpenStore("types.ini");
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(again, u"Software\\Odd%Name\\\x01Level", 0, KEY_READ, &key));
    for (const Case& c : cases) {
        auto [type, data] = Query(key, c.name);
        // Narrows the name only to get its length, which tells which case failed.
        EXPECT_EQ(c.type, type) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)).size();
        EXPECT_EQ(c.data, data);
    }
    // There are 17 cases, including the empty-named default value. Enumeration at index 17 must
    // report no more items, so the reload created no extra values.
    DWORD nameChars = 0;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, static_cast<DWORD>(cases.size()), nullptr, &nameChars,
                                                 nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    RegCloseKey(again);
}

TEST_F(KeyStoreTest, FileIsReadableTextInTheDocumentedForm)
{
    HKEY key = nullptr;
    // HKEY_CURRENT_USER is backed by settings-user.ini in the test folder, as the path check below
    // confirms.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvorix\\Kestrane\\Opts", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"TTS", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(key, u"HomeURL", REG_SZ, Utf16Bytes(u"about:blank")));
    // The C string converts to a 2-byte std::string, so the binary value holds exactly 01 and ab.
    ASSERT_EQ(ERROR_SUCCESS, SetValue(key, u"Blob", REG_BINARY, "\x01\xab"));
    RegCloseKey(key);

    EXPECT_EQ(m_folder + "settings-user.ini", KstGetRootFilePath(HKEY_CURRENT_USER));
    std::string text = ReadFile(m_folder + "settings-user.ini");
    // Each key is a bracketed line followed by one quoted name per line, then =type:data. Dwords
    // are written in decimal and binary data as comma-separated hex bytes.
    EXPECT_NE(std::string::npos, text.find("[Software\\Halvorix\\Kestrane\\Opts]\n"
                                           "\"TTS\"=dword:1\n"
                                           "\"HomeURL\"=sz:\"about:blank\"\n"
                                           "\"Blob\"=binary:01,ab\n"))
        << text;

    // A hand-written file in the same form reads back.
    WriteFile(m_folder + "settings-machine.ini",
              "; comment\n\n  [Software\\A%0025B]  \r\n\"n\" = dword:42\n\"s\"=expand:\"\\u0041\\\\\"\n"
              "\"m\"=multi:\"x\", \"y\"\n\"h\"=hex(11):01,00,00,00,00,00,00,00\n");
    // Opened in lower case as "a%b", so the key name matches without case and %0025 reads back as
    // '%'.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\a%b", 0, KEY_READ, &key));
    uint32_t n = 42;
    EXPECT_EQ(std::make_pair(REG_DWORD, Bytes(&n, 4)), Query(key, u"n"));
    EXPECT_EQ(std::make_pair(REG_EXPAND_SZ, Utf16Bytes(u"A\\")), Query(key, u"s"));
    EXPECT_EQ(std::make_pair(REG_MULTI_SZ, Bytes(u"x\0y\0\0", 10)), Query(key, u"m"));
    // A hex(N) value takes its type from N; here it reads back as REG_QWORD.
    EXPECT_EQ(REG_QWORD, Query(key, u"h").first);
    RegCloseKey(key);
}

TEST_F(KeyStoreTest, NamesCompareWithoutCaseAndKeepTheirStoredCase)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    // A non-ASCII letter checks that case folding is not limited to ASCII; the second open below
    // uses its lower-case form.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\MixedCase\\\u00C4rger", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"Value", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"vALUE", 2));  // the same value
    RegCloseKey(key);

    // Every segment is spelled in a different case, yet the disposition shows the existing key was
    // opened.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase\\\u00E4RGER", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    uint32_t two = 2;
    // The second write replaced the data of the first, as 2 shows.
    EXPECT_EQ(std::make_pair(REG_DWORD, Bytes(&two, 4)), Query(key, u"VALUE"));
    char16_t name[32];
    DWORD chars = 32;
    // Enumeration gives the name as first stored, "Value", not the spelling of the later write.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"Value"), std::u16string(name, chars));
    chars = 32;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(key, 1, name, &chars, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);

    // The sub-key likewise keeps the case of its first creation, not the upper- or lower-case
    // spellings used later.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"software", 0, KEY_READ, &key));
    chars = 32;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"MixedCase"), std::u16string(name, chars));
    RegCloseKey(key);
}

TEST_F(KeyStoreTest, CallsAnswerWithTheRegistryErrorCodes)
{
    HKEY key = nullptr;
    // A failed open leaves the out handle null.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, KEY_READ, &key));
    EXPECT_EQ(nullptr, key);
    // An empty segment from a doubled backslash is refused, and so is a leading backslash below. A
    // single trailing backslash is accepted.
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\\\Twice", 0, nullptr, 0,
                                                  KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegCreateKeyExW(HKEY_CURRENT_USER, u"\\Leading", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                  nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Trailing\\", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);

    // Read access only: no writes, no new sub-keys.
    HKEY readOnly = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Trailing", 0, KEY_READ, &readOnly));
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(readOnly, u"x", 1));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegCreateKeyExW(readOnly, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The refused write left nothing behind.
    EXPECT_EQ(Missing(ERROR_FILE_NOT_FOUND), Query(readOnly, u"x").first);

    // Sizes: asked without a buffer, and a buffer that is too small.
    HKEY writable = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Trailing", 0, KEY_ALL_ACCESS, &writable));
    ASSERT_EQ(ERROR_SUCCESS, SetValue(writable, u"s", REG_SZ, Utf16Bytes(u"12345")));
    DWORD size = 0;
    DWORD type = 0;
    // Without a buffer the call reports the size: 12 bytes, five characters plus the NUL, each 2
    // bytes.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(readOnly, u"s", nullptr, &type, nullptr, &size));
    EXPECT_EQ(12u, size);
    BYTE small[4];
    size = sizeof small;
    // A 4-byte buffer is too small. The call answers ERROR_MORE_DATA and still reports the 12
    // bytes needed.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(readOnly, u"s", nullptr, &type, small, &size));
    EXPECT_EQ(12u, size);
    // A buffer without a size pointer is refused outright.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(readOnly, u"s", nullptr, &type, small, nullptr));

    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(readOnly));
    // A second close of the same handle is refused, and the closed handle no longer accepts
    // writes.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(readOnly));
    EXPECT_EQ(ERROR_INVALID_HANDLE, SetDword(readOnly, u"x", 1));
    // Closing a predefined root handle reports success.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER));
    RegCloseKey(writable);
}

TEST_F(KeyStoreTest, DeletingValuesAndKeysReachesTheFile)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"App\\Section\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, u"d", 1));
    HKEY section = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"App\\Section", 0, KEY_ALL_ACCESS, &section));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(section, u"a", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(section, u"b", 2));

    // The value is deleted through a different case of its name; a second delete then finds
    // nothing.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(section, u"A"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(section, u"a"));
    EXPECT_EQ(Missing(ERROR_FILE_NOT_FOUND), Query(section, u"a").first);

    HKEY app = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"App", 0, KEY_ALL_ACCESS, &app));
    // RegDeleteKeyW refuses a key that still has sub-keys, while RegDeleteTreeW removes Section
    // together with Deep, again matching without case.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(app, u"Section"));  // it has a sub-key
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(app, u"section"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeW(app, u"Section"));
    // Handles to the deleted keys are stale now.
    EXPECT_EQ(Missing(ERROR_KEY_DELETED), Query(section, u"b").first);
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(key, u"d", 2));
    RegCloseKey(section);
    RegCloseKey(key);

    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(app, u"Leaf", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    // A key without sub-keys can be deleted with RegDeleteKeyW, here through an upper-case name.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(app, u"LEAF"));
    RegCloseKey(app);

    // A separate store on the same file checks that the deletions reached the disk, not just the
    // in-memory tree.
    HKEY fresh = OpenStore("settings-user.ini");
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(fresh, u"App", 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(fresh, u"App\\Section", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(fresh, u"App\\Leaf", 0, KEY_READ, &key));
    RegCloseKey(fresh);
}

TEST_F(KeyStoreTest, FailedSaveLeavesTheOldFileAndTheOldValue)
{
    HKEY store = OpenStore("atomic.ini");
    // The successful first write gives a saved file to compare against.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(store, u"kept", 1));
    const std::string before = ReadFile(m_folder + "atomic.ini");
    ASSERT_FALSE(before.empty());

    std::string seenTemp;
    // The hook gets the temporary file's path before the save completes. It cuts that file to 10
    // bytes and returns false, which makes the save fail.
    KstSetStoreSaveHook([&](const std::string& tempPath) {
        seenTemp = tempPath;
        // Half the bytes made it to disk when the write failed.
        truncate(tempPath.c_str(), 10);
        return false;
    });
    // Both the changed value and the new value are refused with ERROR_CANTWRITE.
    EXPECT_EQ(ERROR_CANTWRITE, SetDword(store, u"kept", 2));
    EXPECT_EQ(ERROR_CANTWRITE, SetDword(store, u"added", 3));
    KstSetStoreSaveHook(nullptr);

    EXPECT_FALSE(seenTemp.empty());
    // The failed save removed its temporary file and left the real file byte for byte as before.
    EXPECT_FALSE(std::filesystem::exists(seenTemp));
    EXPECT_EQ(before, ReadFile(m_folder + "atomic.ini"));
    uint32_t one = 1;
    // The in-memory change was rolled back too, so memory and file still agree.
    EXPECT_EQ(std::make_pair(REG_DWORD, Bytes(&one, 4)), Query(store, u"kept"));
    EXPECT_EQ(Missing(ERROR_FILE_NOT_FOUND), Query(store, u"added").first);

    // Once the hook is gone, the same write succeeds, so the failed save left the store usable.
    EXPECT_EQ(ERROR_SUCCESS, SetDword(store, u"added", 3));
    RegCloseKey(store);
}

TEST_F(KeyStoreTest, TwoStoresOnOneFileSeeEachOthersChanges)
{
    // Two independent stores on one file; each write must merge with what the other already saved.
    HKEY a = OpenStore("shared.ini");
    HKEY b = OpenStore("shared.ini");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(a, u"fromA", 1));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(b, u"fromB", 2));
    // A writes again: what B wrote meanwhile must not be lost.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(a, u"fromA2", 3));
    // Both stores see all three values, whichever store wrote them.
    for (HKEY store : {a, b}) {
        EXPECT_EQ(REG_DWORD, Query(store, u"fromA").first);
        EXPECT_EQ(REG_DWORD, Query(store, u"fromB").first);
        EXPECT_EQ(REG_DWORD, Query(store, u"fromA2").first);
    }
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(b, u"fromA"));
    EXPECT_EQ(Missing(ERROR_FILE_NOT_FOUND), Query(a, u"fromA").first);

    // A key B deletes is gone for A's handles too.
    HKEY sub = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(a, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(b, u"Sub"));
    // Deleting the key through b makes a's handle to it stale as well.
    EXPECT_EQ(ERROR_KEY_DELETED, SetDword(sub, u"x", 1));
    RegCloseKey(sub);
    RegCloseKey(a);
    RegCloseKey(b);
}

TEST_F(KeyStoreTest, TwoProcessesWritingAtOnceLoseNothing)
{
    const std::string path = m_folder + "processes.ini";
    constexpr int kWrites = 40;
    // A child process writes 40 values through its own store while the parent writes 40 others to
    // the same file.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        HKEY store = nullptr;
        // The bool result counts as 0 or 1, so failures ends up as the number of failed calls.
        int failures = KstOpenStoreFile(path, &store) != ERROR_SUCCESS;
        for (int i = 0; i < kWrites; ++i) {
            std::u16string name = u"child" + Number(i);
            failures += SetDword(store, name.c_str(), static_cast<uint32_t>(i)) != ERROR_SUCCESS;
        }
        // _exit skips atexit handlers and static destructors, so the child does not run the test
        // framework's shutdown. The exit status reports whether any write failed.
        _exit(failures == 0 ? 0 : 1);
    }
    HKEY store = OpenStore("processes.ini");
    for (int i = 0; i < kWrites; ++i) {
        std::u16string name = u"parent" + Number(i);
        EXPECT_EQ(ERROR_SUCCESS, SetDword(store, name.c_str(), static_cast<uint32_t>(i)));
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    DWORD count = 0;
    char16_t name[64];
    // Counts values by enumerating until the first error.
    for (;; ++count) {
        DWORD chars = 64;
        if (RegEnumValueW(store, count, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
    }
    // 80 values, 40 from each process, shows that no write overwrote the other process's saved
    // values.
    EXPECT_EQ(2u * kWrites, count);
    RegCloseKey(store);
}

TEST_F(KeyStoreTest, DamagedLinesAreLeftOutTheRestLoadsAndTheFileIsKeptAsideAtTheNextSave)
{
    // Every file holds "Keep\a" = 1 and "Keep\c" = 3 around its damage; "Key\v" is the value a
    // damaged line names or that follows a damaged key line.
    const std::string before = "[Keep]\n\"a\"=dword:1\n";
    const std::string after = "[Keep]\n\"c\"=dword:3\n";
    struct Case {
        // The damaged text inserted between the two well-formed blocks.
        std::string damage;
        bool keyExists;  // the key named by a well-formed key line stays, without the bad value
    } cases[] = {
        {"[Key]\n\"v\"=sz:\"\xff\xfe broken bytes\"\n", true},
        {"[Key]\n\xff\xfe\n", true},
        {"[Key]\n\"v\"=unknown:1\n", true},
        {"[Key]\n\"v=dword:1\n", true},          // unterminated name
        {"[Key]\n\"v\"=sz:\"\\q\"\n", true},     // unknown escape
        {"[Key]\n\"v\"=dword:4294967296\n", true},
        {"[Key]\n\"v\"=binary:0g\n", true},
        {std::string("[Key]\n\0\0\0\n", 10), true},
        {"[Key\n\"v\"=dword:1\n", false},         // a broken key line takes its values with it
        {"[Key\\\\Twice]\n\"v\"=dword:1\n", false},
        {"[Key\xff]\n\"v\"=dword:1\n", false},
    };
    // Each case gets its own file, so one case's .bad copy cannot affect another.
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Tags failures with the case index.
        SCOPED_TRACE(i);
        const std::string name = "damaged" + std::to_string(i) + ".ini";
        const std::string file = before + cases[i].damage + after;
        WriteFile(m_folder + name, file);
        HKEY store = OpenStore(name);
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExW(store, u"Key", 0, KEY_READ, &key);
        EXPECT_EQ(cases[i].keyExists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND, opened);
        if (opened == ERROR_SUCCESS) {
            // The damaged value is never loaded, even when its key is.
            EXPECT_EQ(Missing(ERROR_FILE_NOT_FOUND), Query(key, u"v").first);
            RegCloseKey(key);
        }
        // The first save after a damaged load copies the file as read to name.bad before writing.
        ASSERT_EQ(ERROR_SUCCESS, SetDword(store, u"new", 7));
        // The copy holds the exact bytes of the damaged file, invalid bytes and NULs included.
        EXPECT_EQ(file, ReadFile(m_folder + name + ".bad"));
        RegCloseKey(store);

        // A fresh load of the saved file has the new value and both Keep values, so parsing
        // resumed after the damage.
        HKEY fresh = OpenStore(name);
        EXPECT_EQ(REG_DWORD, Query(fresh, u"new").first);
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(fresh, u"Keep", 0, KEY_READ, &key));
        // The four bytes of DWORD 1, as stored on a little-endian host.
        EXPECT_EQ(Bytes("\1\0\0\0", 4), Query(key, u"a").second);
        EXPECT_EQ(Bytes("\3\0\0\0", 4), Query(key, u"c").second);
        RegCloseKey(key);
        RegCloseKey(fresh);
    }
}

TEST_F(KeyStoreTest, FirstDamagedCopyIsKeptWhenTheFileIsDamagedAgain)
{
    // The line for "b" lacks a type prefix, which makes the file damaged.
    const std::string first = "[Key]\n\"a\"=dword:1\n\"b\"=first damage\n";
    WriteFile(m_folder + "twice.ini", first);
    HKEY store = OpenStore("twice.ini");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(store, u"x", 1));
    RegCloseKey(store);

    // The saved file is damaged again by appending another broken line.
    WriteFile(m_folder + "twice.ini", ReadFile(m_folder + "twice.ini") + "\"c\"=second damage\n");
    store = OpenStore("twice.ini");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(store, u"y", 2));
    // The second save keeps the first .bad copy instead of replacing it with the second damaged
    // file.
    EXPECT_EQ(first, ReadFile(m_folder + "twice.ini.bad"));
    // The value saved earlier survived the second damaged load.
    EXPECT_EQ(REG_DWORD, Query(store, u"x").first);
    RegCloseKey(store);

    // A clean file is saved without any copy.
    WriteFile(m_folder + "clean.ini", "[Key]\n\"a\"=dword:1\n");
    store = OpenStore("clean.ini");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(store, u"x", 1));
    RegCloseKey(store);
    EXPECT_FALSE(std::filesystem::exists(m_folder + "clean.ini.bad"));
}

TEST_F(KeyStoreTest, UnreadableFileLoadsEmptyWithoutCrashing)
{
    // A folder in place of the file cannot be read as text.
    std::filesystem::create_directories(m_folder + "folder.ini");  // a folder where the file should be
    HKEY store = OpenStore("folder.ini");
    // The store loads as empty instead of failing to open.
    EXPECT_EQ(Missing(ERROR_FILE_NOT_FOUND), Query(store, u"x").first);
    // Saving over a folder fails; only the failure is checked, not the exact code.
    EXPECT_NE(ERROR_SUCCESS, SetDword(store, u"x", 1));
    RegCloseKey(store);
}

TEST_F(KeyStoreTest, LinkedFileIsWrittenWhereTheLinkPoints)
{
    WriteFile(m_folder + "real/target.ini", "[Key]\n");
    std::filesystem::create_symlink(m_folder + "real/target.ini", m_folder + "link.ini");
    HKEY store = OpenStore("link.ini");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(store, u"x", 1));
    RegCloseKey(store);
    // The save kept the link as a link and wrote through it to its target.
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder + "link.ini"));
    EXPECT_NE(std::string::npos, ReadFile(m_folder + "real/target.ini").find("\"x\"=dword:1"));
}

TEST(KeyStoreFolder, FollowsTheEnvironmentAndIsCreatedPrivate)
{
    // This test has no fixture, so it resets the folder itself at the start and again at the end.
    KstSetRegistryFolder(std::string());
    // With the folder reset, the default is a kestrane folder under XDG_CONFIG_HOME.
    const std::string expected = std::string(std::getenv("XDG_CONFIG_HOME")) + "/kestrane/";
    EXPECT_EQ(expected, KstGetRegistryFolder());

    // Neither a nor b exists yet; the first write must create the whole chain.
    const std::string folder = TestRoot() + "/keystore-private/a/b/";
    KstSetRegistryFolder(folder);
    HKEY key = nullptr;
    // HKEY_CLASSES_ROOT is backed by settings-classes.ini, as the stat below shows.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CLASSES_ROOT, u".kst", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegCloseKey(key);
    struct stat st {};
    ASSERT_EQ(0, stat(folder.c_str(), &st));
    // Masking with 0777 drops the file-type bits. The folder is owner-only (0700), and the file is
    // owner read/write only (0600).
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, stat((folder + "settings-classes.ini").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    KstSetRegistryFolder(std::string());
}

// ---- Private profile files ----------------------------------------------------------------------

class PrivateProfileTest : public KeyStoreTest {
protected:
    std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* def = u"def",
                       uint32_t chars = 256)
    {
        // The buffer has one slot more than chars, pre-filled with '#'. The result is built from
        // the returned count, so NULs inside name lists are kept.
        std::vector<char16_t> buffer(chars + 1, u'#');
        uint32_t n = GetPrivateProfileStringW(section, key, def, buffer.data(), chars, Path().c_str());
        return std::u16string(buffer.data(), n);
    }
    std::string Path() const { return m_folder + "test.ini"; }
};

TEST_F(PrivateProfileTest, ReadsSectionsAndKeysWithoutCaseAndTrimsValues)
{
    // The text starts with a byte-order mark, uses CRLF line ends and has a comment line, all of
    // which the reader skips.
    WriteFile(Path(), "\xEF\xBB\xBF; comment\r\n[General]\r\n  Name = \" padded \" \r\nNum=0x1F\r\n"
                      "Neg= -12abc\r\nEmpty=\r\nWord=abc\r\n[Other]\r\nname=other\r\n");
    // Surrounding quotes are removed while the blanks inside them are kept. Section and key names
    // match without case.
    EXPECT_EQ(u" padded ", Get(u"general", u"NAME"));
    EXPECT_EQ(u"other", Get(u"OTHER", u"Name"));
    EXPECT_EQ(u"def", Get(u"General", u"Missing"));
    EXPECT_EQ(u"def", Get(u"Missing", u"Name", u"def  "));  // trailing blanks of a default go
    // A null default gives an empty string.
    EXPECT_EQ(u"", Get(u"General", u"Missing", nullptr));
    // With room for 4 characters, 3 are returned and the last slot holds the terminator.
    EXPECT_EQ(u" pa", Get(u"General", u"Name", u"", 4));  // cut to the buffer

    const std::string path = Path();
    // A 0x prefix reads as hex, so 1F gives 31.
    EXPECT_EQ(31u, GetPrivateProfileIntW(u"General", u"Num", 5, path.c_str()));
    // Leading blanks and trailing non-digits are ignored, and the minus gives -12 as an unsigned
    // value.
    EXPECT_EQ(static_cast<uint32_t>(-12), GetPrivateProfileIntW(u"General", u"Neg", 5, path.c_str()));
    EXPECT_EQ(5u, GetPrivateProfileIntW(u"General", u"Empty", 5, path.c_str()));
    // A present value with no digits reads as 0, not the default. An empty or missing value gives
    // the default.
    EXPECT_EQ(0u, GetPrivateProfileIntW(u"General", u"Word", 5, path.c_str()));
    EXPECT_EQ(5u, GetPrivateProfileIntW(u"General", u"Missing", 5, path.c_str()));

    // A null section lists all section names, each ending in a NUL. A null key lists the section's
    // keys in file order.
    EXPECT_EQ(std::u16string(u"General\0Other\0", 14), Get(nullptr, nullptr));
    EXPECT_EQ(std::u16string(u"Name\0Num\0Neg\0Empty\0Word\0", 24), Get(u"General", nullptr));
}

TEST_F(PrivateProfileTest, WritesChangeOnlyTheLinesConcerned)
{
    WriteFile(Path(), "; keep me\n[A]\nx=1\n\n[B]\ny=2\n");
    const std::string path = Path();
    // The existing entry is found without case and only its value changes on its line.
    ASSERT_TRUE(WritePrivateProfileStringW(u"a", u"X", u"10", path.c_str()));
    // A new key goes after the section's last entry, before the blank line.
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"z", u"3", path.c_str()));
    // A new section is added at the end, after a blank line.
    ASSERT_TRUE(WritePrivateProfileStringW(u"C", u"w", u"4", path.c_str()));
    EXPECT_EQ("; keep me\n[A]\nx=10\nz=3\n\n[B]\ny=2\n\n[C]\nw=4\n", ReadFile(path));

    // A null value deletes the entry. A null key deletes the whole section with its lines.
    // Deleting what does not exist still succeeds.
    ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"x", nullptr, path.c_str()));  // deletes the entry
    ASSERT_TRUE(WritePrivateProfileStringW(u"b", nullptr, nullptr, path.c_str()));  // deletes the section
    ASSERT_TRUE(WritePrivateProfileStringW(u"Q", u"gone", nullptr, path.c_str()));   // nothing to delete
    EXPECT_EQ("; keep me\n[A]\nz=3\n\n[C]\nw=4\n", ReadFile(path));
    EXPECT_EQ(u"def", Get(u"A", u"x"));
    EXPECT_EQ(u"def", Get(u"B", u"y"));

    // Texts that would break the line structure are refused.
    EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"k", u"line\nbreak", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"k=v", u"1", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(u"A]x", u"k", u"1", path.c_str()));
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"1", path.c_str()));
    EXPECT_EQ("; keep me\n[A]\nz=3\n\n[C]\nw=4\n", ReadFile(path));
}

TEST_F(PrivateProfileTest, NewFileAndFailedSave)
{
    const std::string path = m_folder + "sub/new.ini";
    // The sub folder does not exist yet and is created.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"\uD55C\uAE00", path.c_str()));
    // The file gets bare LF line ends and no byte-order mark.
    EXPECT_EQ("[S]\nk=\xED\x95\x9C\xEA\xB8\x80\n", ReadFile(path));

    // The store's save hook also governs profile writes; returning false makes the save fail.
    KstSetStoreSaveHook([](const std::string&) { return false; });
    EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"k", u"other", path.c_str()));
    KstSetStoreSaveHook(nullptr);
    // The failed write left the earlier content in place.
    EXPECT_EQ("[S]\nk=\xED\x95\x9C\xEA\xB8\x80\n", ReadFile(path));

    // A bare file name lies in the settings folder.
    ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", "bare.ini"));
    EXPECT_EQ("[S]\nk=v\n", ReadFile(m_folder + "bare.ini"));
}

}  // namespace
