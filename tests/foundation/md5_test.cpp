/*
 * Checks the MD5 helpers: one-shot hashing of a byte range, the incremental context with Update,
 * Final and Init, hex conversion in both directions, the fixed empty digest, and hashing a file.
 * Hex and HexOf pass every digest through Md5ToHex, so comparisons are made between lower-case hex
 * strings. The file tests write real files under the test root and use the file fault hook to make
 * a read fail; the fixture clears that hook after each test. Md5OfFile's optional outputs, size
 * and last-write time, are checked on success and shown to be left untouched on failure.
 */
#include "foundation/md5.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "foundation/files.h"
#include "support/test_env.h"

namespace {

std::string Hex(const uint8_t digest[kMd5DigestBytes])
{
    // 32 hex digits plus the terminator, which Md5ToHex writes so the array converts as a C
    // string.
    char text[2 * kMd5DigestBytes + 1];
    Md5ToHex(digest, text);
    return text;
}

std::string HexOf(const std::string& bytes)
{
    uint8_t digest[kMd5DigestBytes];
    Md5OfBytes(digest, bytes.data(), bytes.size());
    return Hex(digest);
}

TEST(Md5, matchesRfc1321TestSuite)
{
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    // The message shows only the first 20 characters, so the million-byte case does not flood the
    // output.
    for (const Case& c : cases)
        EXPECT_EQ(HexOf(c.input), c.digest) << c.input.substr(0, 20);
}

TEST(Md5, updatesInPiecesOfAnySizeGiveTheSameDigest)
{
    std::string data;
    // A non-repeating byte pattern that wraps modulo 256, so pieces cut at different offsets hold
    // different bytes.
    for (int i = 0; i < 1000; ++i)
        data += static_cast<char>(i * 7 + 3);
    const std::string whole = HexOf(data);
    // The sizes sit around MD5's 64-byte block and the 56-byte point where padding and the length
    // must spill into another block.
    for (size_t step : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 999u}) {
        CMd5Context context;
        // The last piece is cut to the bytes that remain.
        for (size_t at = 0; at < data.size(); at += step)
            context.Update(data.data() + at, std::min(step, data.size() - at));
        uint8_t digest[kMd5DigestBytes];
        context.Final(digest);
        EXPECT_EQ(Hex(digest), whole) << step;

        // Final clears the context; Init starts afresh.
        context.Init();
        context.Update(data.data(), data.size());
        context.Final(digest);
        EXPECT_EQ(Hex(digest), whole) << step;
    }
}

TEST(Md5EmptyDigest, isTheDigestOfNothing)
{
    uint8_t digest[kMd5DigestBytes];
    // Pre-filled with 0xAA, so a call that wrote nothing would show.
    std::memset(digest, 0xAA, sizeof digest);
    Md5EmptyDigest(digest);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5DigestFromHex, readsBothCasesAndFallsBackToEmptyDigest)
{
    const std::string empty = "d41d8cd98f00b204e9800998ecf8427e";
    struct Case {
        const char16_t* text;
        bool ok;
        std::string digest;
    } cases[] = {
        {u"900150983cd24fb0d6963f7d28e17f72", true, "900150983cd24fb0d6963f7d28e17f72"},
        {u"900150983CD24FB0D6963F7D28E17F72", true, "900150983cd24fb0d6963f7d28e17f72"},
        {u"900150983cd24fb0d6963f7d28e17f72 tail", true, "900150983cd24fb0d6963f7d28e17f72"},
        {u"900150983cd24fb0d6963f7d28e17f7", false, empty},  // 31 digits
        {u"9001509g3cd24fb0d6963f7d28e17f72", false, empty},
        {u"", false, empty},
        {nullptr, false, empty},
    };
    for (const Case& c : cases) {
        uint8_t digest[kMd5DigestBytes];
        // Pre-filled with 0x55, so a failed parse must still overwrite the digest with the empty
        // digest.
        std::memset(digest, 0x55, sizeof digest);
        EXPECT_EQ(Md5DigestFromHex(digest, c.text), c.ok);
        EXPECT_EQ(Hex(digest), c.digest);
    }
    uint8_t digest[kMd5DigestBytes];
    // The narrow-string overload also takes upper case and always gives lower-case digits.
    EXPECT_TRUE(Md5DigestFromHex(digest, "0CC175B9C0F1B6A831C399E269772661"));
    EXPECT_EQ(Hex(digest), "0cc175b9c0f1b6a831c399e269772661");
    char16_t wide[2 * kMd5DigestBytes + 1];
    // The wide overload of Md5ToHex gives the same lower-case text.
    Md5ToHex(digest, wide);
    EXPECT_EQ(std::u16string(wide), u"0cc175b9c0f1b6a831c399e269772661");
}

// Each test writes a file, hashes it through its UTF-16 path and checks the outputs.
class Md5OfFileTest : public testing::Test {
protected:
    // Writes a file under the test root; returns its UTF-16 path.
    CWideText MakeFile(const char* name, const std::string& bytes)
    {
        // The native path is kept so tests can change the file with POSIX calls such as utimensat.
        m_native = TestRoot() + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, before hashing
        // starts.
        std::ofstream(m_native, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return WidePath(m_native);
    }
    void TearDown() override { SetFileFaultHook(nullptr); }

    std::string m_native;
};

TEST_F(Md5OfFileTest, emptyFileGivesEmptyDigestAndSizeZero)
{
    CWideText path = MakeFile("md5-empty", "");
    uint8_t digest[kMd5DigestBytes] = {};
    // The sentinel -5 must be replaced by 0.
    int64_t size = -5;
    EXPECT_TRUE(Md5OfFile(digest, path, &size));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(Md5OfFileTest, hashesWholeFileAcrossPieceBoundaries)
{
    // Lengths just below, at and above 16384, plus three full 16384-byte chunks and a remainder;
    // each digest must equal the one-shot digest of the same bytes.
    for (size_t length : {16383u, 16384u, 16385u, 3u * 16384u + 17u}) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>(i * 31 + i / 251);
        CWideText path = MakeFile("md5-data", bytes);
        uint8_t digest[kMd5DigestBytes] = {};
        int64_t size = -1;
        EXPECT_TRUE(Md5OfFile(digest, path, &size));
        EXPECT_EQ(size, static_cast<int64_t>(length));
        EXPECT_EQ(Hex(digest), HexOf(bytes)) << length;
    }
}

TEST_F(Md5OfFileTest, givesLastWriteTime)
{
    CWideText path = MakeFile("md5-time", "x");
    // 2020-01-02 03:04:05.5 UTC.
    struct timespec times[2] = {{1577934245, 500000000}, {1577934245, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, m_native.c_str(), times, 0), 0);
    uint8_t digest[kMd5DigestBytes];
    FILETIME written = {};
    EXPECT_TRUE(Md5OfFile(digest, path, nullptr, &written));
    // Joins the two 32-bit halves into one 100-ns tick count.
    uint64_t ticks = static_cast<uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    // 11644473600 is the number of seconds between the FILETIME epoch and the Unix epoch. The half
    // second adds 5,000,000 ticks of 100 ns.
    EXPECT_EQ(ticks, (1577934245ull + 11644473600ull) * 10000000ull + 5000000ull);
}

TEST_F(Md5OfFileTest, missingFileLeavesOutputsUntouched)
{
    uint8_t digest[kMd5DigestBytes];
    std::memset(digest, 0x77, sizeof digest);
    int64_t size = 1234;
    // Sentinels show whether anything was written.
    FILETIME written = {9, 9};
    EXPECT_FALSE(Md5OfFile(digest, WidePath(TestRoot() + "/md5-missing"), &size, &written));
    EXPECT_EQ(digest[0], 0x77);
    EXPECT_EQ(digest[15], 0x77);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(written.dwLowDateTime, 9u);
}

TEST_F(Md5OfFileTest, failedReadGivesFalseAndNoSize)
{
    CWideText path = MakeFile("md5-fail", std::string(40000, 'z'));
    int reads = 0;
    // The hook fails only the second read, so the file must take more than one read; the
    // 40000-byte file does.
    SetFileFaultHook([&reads](FileOp op, const char16_t*) { return op == FileOp::Read && ++reads == 2; });
    uint8_t digest[kMd5DigestBytes];
    int64_t size = -7;
    EXPECT_FALSE(Md5OfFile(digest, path, &size));
    // The size is reported only when the whole file was hashed.
    EXPECT_EQ(size, -7);
    EXPECT_EQ(reads, 2);
}

}  // namespace
