// Pack archives: the byte layout against fixtures made by an independent writer
// (tests/tools/make_pack_fixtures.py), round trips, and damaged files.
#include "foundation/packarchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/datetime.h"
#include "foundation/files.h"
#include "foundation/md5.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string DataPath(const char* name) { return std::string(KST_TEST_DATA_DIR) + "/" + name; }

Bytes LoadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SaveBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string TempPath(const std::string& name) { return TestRoot() + "/pack_" + name; }

void PutLe(Bytes& bytes, size_t offset, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The fixture generator's contents, rebuilt here to compare what the reader delivers.
Bytes TextBytes(size_t n, uint32_t seed)
{
    const std::string words[] = {"<div class=\"row\">", "<p>", "</p>", "accessibility", "\xea\xb0\x80\xeb\x82\x98",
                                 "checker", " ", "\n", "<a href=\"/page" + std::to_string(seed) + "\">", "</a>",
                                 "</div>"};
    Bytes out;
    uint64_t i = seed;
    while (out.size() < n) {
        i = (i * 1103515245 + 12345) & 0x7FFFFFFF;
        const std::string& w = words[(i >> 16) % 11];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

Bytes NoiseBytes(size_t n, uint64_t seed)
{
    Bytes out;
    uint64_t x = seed;
    while (out.size() < n) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
    out.resize(n);
    return out;
}

// Collects what ReadEntry delivers; can refuse a piece.
class CCollectingArchive final : public CPackArchive {
public:
    bool OnEntryData(void* /*context*/, void* user, const uint8_t* bytes, size_t count) override
    {
        EXPECT_EQ(user, this);
        pieces.push_back(count);
        if (refuseAfter >= 0 && static_cast<int>(pieces.size()) > refuseAfter)
            return false;
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    int Read(const CPackEntry* entry, int* detail)
    {
        data.clear();
        pieces.clear();
        return ReadEntry(nullptr, this, entry, detail);
    }

    Bytes data;
    std::vector<size_t> pieces;
    int refuseAfter = -1;
};

struct EntrySpec {
    uint32_t id;
    int level;
    Bytes plain;
};

// Writes an archive in the order its users follow: directory first, then the data, then the
// directory written at the start.
int WriteArchive(CPackArchive& archive, const std::string& path, const std::vector<EntrySpec>& entries,
                 const std::function<void(CPackArchive&, CPackEntry*)>& addOwn = nullptr)
{
    CFileHandle file;
    if (!file.Open(WidePath(path), 1))
        return -1000;
    std::vector<CPackEntry*> records;
    for (const EntrySpec& e : entries) {
        CPackEntry* entry = archive.NewDigestedEntry(e.id);
        if (entry == nullptr)
            return -1001;
        if (addOwn)
            addOwn(archive, entry);
        records.push_back(entry);
    }
    int64_t offset = archive.GetDataStart();
    for (size_t i = 0; i < entries.size(); ++i) {
        int rc = archive.WriteEntry(file, offset, records[i], entries[i].level, entries[i].plain.data(),
                                    entries[i].plain.size());
        if (rc != kPackOk)
            return rc;
        offset = records[i]->DataEnd();
    }
    return archive.WriteDirectory(file);
}

CDateTimeValue Date(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(mo);
    st.wDay = static_cast<uint16_t>(d);
    st.wHour = static_cast<uint16_t>(h);
    st.wMinute = static_cast<uint16_t>(mi);
    st.wSecond = static_cast<uint16_t>(s);
    CDateTimeValue v;
    v.FromSystemTime(st, true);
    return v;
}

}  // namespace

// ---- Layout -------------------------------------------------------------------------------------

TEST(PackArchive, CreateThenWriteDirectory_writesThe64ByteEmptyArchive)
{
    const uint8_t golden[64] = {
        'X', 'P', 'A', 'K', 0xFF, 0x00, 0x1A, 0x04, 32, 0, 0, 0, 2, 0, 0, 0,   //
        'K', 'S', 'T', 'N', 2, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0,              //
        'D', 'I', 'C', 'T', 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0,              //
        48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    CPackArchive archive;
    ASSERT_TRUE(archive.Create());
    EXPECT_EQ(archive.GetDirectorySize(), 32);
    const std::string path = TempPath("empty.kst");
    CFileHandle file;
    ASSERT_TRUE(file.Open(WidePath(path), 1));
    EXPECT_EQ(archive.WriteDirectory(file), kPackOk);
    EXPECT_FALSE(file.IsOpen());
    const Bytes written = LoadBytes(path);
    EXPECT_EQ(written, Bytes(golden, golden + 64));
    EXPECT_EQ(written, LoadBytes(DataPath("pack_empty.kst")));
}

TEST(PackArchive, Writer_rebuildsIndependentFixtureByteForByte)
{
    // Level-0 streams of short data are the same in every zlib, so the whole file must match.
    CPackArchive archive;
    ASSERT_TRUE(archive.Create());
    ASSERT_NE(archive.AddTextAttribute(0, 32, u"접근성 검사 \U0001F600 project"), nullptr);
    ASSERT_NE(archive.AddIntAttribute(0, 33, 12345), nullptr);
    ASSERT_NE(archive.AddDateAttribute(0, 34, Date(2024, 2, 29, 13, 5, 9)), nullptr);
    std::string first = "<html><body>" + std::string(100, 'a') + "</body></html>";
    std::vector<EntrySpec> entries = {{1, 0, Bytes(first.begin(), first.end())}, {2, 0, {}}, {3, 0, {'t', 'h', 'i', 'r', 'd'}}};
    const std::string path = TempPath("golden.kst");
    ASSERT_EQ(WriteArchive(archive, path, entries,
                           [](CPackArchive& a, CPackEntry* e) {
                               if (e->id == 1)
                                   a.AddTextAttribute(1, 40, u"http://example.com/한글");
                               if (e->id == 3)
                                   a.AddIntAttribute(3, 41, -7);
                           }),
              kPackOk);
    const Bytes written = LoadBytes(path);
    const Bytes fixture = LoadBytes(DataPath("pack_golden.kst"));
    ASSERT_EQ(written.size(), fixture.size());
    for (size_t i = 0; i < fixture.size(); ++i)
        ASSERT_EQ(written[i], fixture[i]) << "first difference at byte " << i;
}

TEST(PackArchive, OneEntryWithDigests_hasDirectory144AndDataAtBlock11)
{
    CPackArchive archive;
    ASSERT_TRUE(archive.Create());
    const std::string text = "Hello, pack archive! Hello, pack archive!";
    const std::string path = TempPath("one.kst");
    ASSERT_EQ(WriteArchive(archive, path, {{1, 6, Bytes(text.begin(), text.end())}}), kPackOk);
    EXPECT_EQ(archive.GetDirectorySize(), 144);
    EXPECT_EQ(archive.GetDataStart(), 176);
    const CPackEntry* entry = archive.FindEntry(1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->blockIndex, 11u);
    EXPECT_EQ(entry->method, kPackMethodZlib);
    EXPECT_EQ(entry->level, 6);
    EXPECT_EQ(entry->plainSize, text.size());

    // Everything but the stream itself matches the independent writer's file.
    const Bytes written = LoadBytes(path);
    const Bytes fixture = LoadBytes(DataPath("pack_one_entry.kst"));
    ASSERT_EQ(written.size(), 176 + entry->storedSize);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 92), Bytes(fixture.begin(), fixture.begin() + 92));
    EXPECT_EQ(Bytes(written.begin() + 100, written.begin() + 160), Bytes(fixture.begin() + 100, fixture.begin() + 160));
    EXPECT_EQ(written[176], 0x78);  // zlib header
    uint8_t digest[16];
    Md5OfBytes(digest, written.data() + 176, entry->storedSize);
    EXPECT_EQ(Bytes(written.begin() + 160, written.begin() + 176), Bytes(digest, digest + 16));
}

TEST(PackArchive, Open_readsEveryKindFromIndependentFixture)
{
    CCollectingArchive archive;
    ASSERT_EQ(archive.Open(WidePath(DataPath("pack_rich.kst"))), kPackOk);
    EXPECT_TRUE(archive.GetFile().IsOpen());

    // A 48-byte header and a 64-byte entry record are kept whole.
    ASSERT_NE(archive.GetHeader(), nullptr);
    EXPECT_EQ(archive.GetHeader()->headerSize, 48u);
    EXPECT_EQ(archive.GetHeader()->Tail()[0], 1);
    EXPECT_EQ(archive.GetHeader()->Tail()[15], 16);
    ASSERT_NE(archive.GetDirectory(), nullptr);
    EXPECT_EQ(archive.GetDirectory()->extensionSize, 8u);
    EXPECT_EQ(std::memcmp(archive.GetDirectory()->Extension(), "EXTDATA!", 8), 0);
    EXPECT_EQ(archive.GetDirectory()->entrySize, 64u);
    ASSERT_EQ(archive.GetEntryCount(), 4);
    EXPECT_EQ(archive.GetEntry(0)->Tail()[15], 0xAB);
    EXPECT_EQ(archive.GetDataStart(), 48 + archive.GetDirectorySize());

    CWideText text;
    EXPECT_TRUE(archive.GetTextAttribute(0, 32, &text));
    EXPECT_EQ(CompareWide(text, u"한글 제목 \U0001F600"), 0);
    int32_t value = 5;
    archive.GetIntAttribute(0, 33, &value);  // kind 129
    EXPECT_EQ(value, -2);
    value = 5;
    archive.GetIntAttribute(0, 34, &value);  // kind 130 is not a 32-bit value
    EXPECT_EQ(value, 5);
    archive.GetIntAttribute(0, 38, &value);  // kind 132 neither
    EXPECT_EQ(value, 5);
    int length = 0;
    const uint8_t* v64 = archive.GetAttributeValue(archive.FindAttribute(0, 34), &length);
    ASSERT_NE(v64, nullptr);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(archive.FindAttribute(0, 34)->Value64(), 0x123456789ABCDEF0ull);
    EXPECT_EQ(v64[0], 0xF0);
    const CPackAttribute* blob = archive.FindAttribute(0, 35);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->PoolOffset() % 8, 0);
    const uint8_t* blobBytes = archive.GetAttributeValue(archive.FindAttribute(0, 35), &length);
    ASSERT_NE(blobBytes, nullptr);
    EXPECT_EQ(Bytes(blobBytes, blobBytes + length), (Bytes{0, 1, 2, 3, 4}));
    text = u"kept";
    EXPECT_FALSE(archive.GetTextAttribute(0, 37, &text));  // runs past the pool's end
    EXPECT_EQ(CompareWide(text, u"kept"), 0);
    EXPECT_TRUE(archive.GetTextAttribute(4, 40, &text));
    EXPECT_EQ(CompareWide(text, u"no digests"), 0);

    struct {
        uint32_t id;
        Bytes plain;
    } expected[] = {{1, TextBytes(5000, 1)}, {2, NoiseBytes(40 * 1024, 2)}, {5, {}}, {4, TextBytes(3000, 3)}};
    for (const auto& e : expected) {
        const CPackEntry* entry = archive.FindEntry(e.id);
        ASSERT_NE(entry, nullptr) << e.id;
        int detail = 12345;
        EXPECT_EQ(archive.Read(entry, &detail), kPackOk) << e.id;
        EXPECT_EQ(detail, 12345);
        EXPECT_EQ(archive.data, e.plain) << e.id;
        for (size_t piece : archive.pieces)
            EXPECT_LE(piece, 2304u);
        if (e.plain.empty()) {
            EXPECT_TRUE(archive.pieces.empty());
        }
    }
    const CPackEntry* empty = archive.FindEntry(5);
    EXPECT_EQ(empty->storedSize, 0u);
    EXPECT_EQ(empty->blockIndex * 16ull, (archive.FindEntry(2)->DataEnd() / 16 + 1) * 16);
}

TEST(PackArchive, TextOfNoBytes_readsAsNullAndLeavesPoolAlone)
{
    CPackArchive archive;
    ASSERT_EQ(archive.Open(WidePath(DataPath("pack_rich.kst"))), kPackOk);
    CPackAttribute* record = archive.FindAttribute(0, 36);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->PoolOffset(), 0);
    EXPECT_EQ(record->PoolLength(), 0);
    const Bytes before(archive.GetPool().begin(), archive.GetPool().end());
    int length = 77;
    EXPECT_EQ(archive.GetAttributeValue(record, &length), nullptr);
    EXPECT_EQ(length, 77);
    CWideText text(u"kept");
    EXPECT_FALSE(archive.GetTextAttribute(0, 36, &text));
    EXPECT_EQ(CompareWide(text, u"kept"), 0);
    EXPECT_EQ(Bytes(archive.GetPool().begin(), archive.GetPool().end()), before);
}

// ---- Round trips -----------------------------------------------------------------------------------

TEST(PackArchive, RoundTrip_levelsSizesAndTexts)
{
    Bytes big = TextBytes(900 * 1024, 7);
    Bytes noise = NoiseBytes(300 * 1024, 8);
    big.insert(big.end(), noise.begin(), noise.end());  // over 1 MiB, mixed
    std::vector<EntrySpec> entries = {
        {0, 9, TextBytes(50 * 1024, 1)}, {0, 0, NoiseBytes(5000, 2)}, {0, 6, {}}, {0, 1, big}, {0, 9, {'x'}}};
    const char16_t* title = u"제목: 한글과 이모지 \U0001F600\U0001F44D";
    const std::string path = TempPath("roundtrip.kst");
    {
        CPackArchive archive;
        ASSERT_TRUE(archive.Create());
        ASSERT_NE(archive.AddTextAttribute(0, 32, title), nullptr);
        ASSERT_NE(archive.AddTextAttribute(0, 33, u""), nullptr);
        ASSERT_NE(archive.AddDateAttribute(0, 34, Date(2023, 12, 31, 23, 59, 58)), nullptr);
        ASSERT_EQ(WriteArchive(archive, path, entries,
                               [](CPackArchive& a, CPackEntry* e) { a.AddIntAttribute(e->id, 40, int32_t(e->id * 10)); }),
                  kPackOk);
        for (int i = 0; i < archive.GetEntryCount(); ++i)
            EXPECT_EQ(archive.GetEntry(i)->id, static_cast<uint32_t>(i + 1));
    }
    const Bytes file = LoadBytes(path);
    CCollectingArchive archive;
    ASSERT_EQ(archive.Open(WidePath(path)), kPackOk);
    ASSERT_EQ(archive.GetEntryCount(), static_cast<int>(entries.size()));
    CWideText text;
    ASSERT_TRUE(archive.GetTextAttribute(0, 32, &text));
    EXPECT_EQ(CompareWide(text, title), 0);
    ASSERT_TRUE(archive.GetTextAttribute(0, 33, &text));
    EXPECT_TRUE(text.IsEmpty());
    ASSERT_TRUE(archive.GetTextAttribute(0, 34, &text));
    EXPECT_EQ(CompareWide(text, u"2023/12/31 23:59:58"), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const CPackEntry* entry = archive.FindEntry(static_cast<uint32_t>(i + 1));
        ASSERT_NE(entry, nullptr);
        int32_t own = 0;
        archive.GetIntAttribute(entry->id, 40, &own);
        EXPECT_EQ(own, int32_t(entry->id * 10));
        EXPECT_EQ(entry->plainSize, entries[i].plain.size());
        if (!entries[i].plain.empty()) {
            EXPECT_EQ(entry->level, entries[i].level);
            EXPECT_EQ(entry->DataOffset() % 16, 0);
            // The gap in front of the data is zero; the data are one zlib stream.
            for (int64_t p = (i == 0 ? archive.GetDataStart() : archive.FindEntry(uint32_t(i))->DataEnd());
                 p < entry->DataOffset(); ++p)
                EXPECT_EQ(file[static_cast<size_t>(p)], 0);
            Bytes inflated(entries[i].plain.size());
            uLongf size = inflated.size();
            ASSERT_EQ(uncompress(inflated.data(), &size, file.data() + entry->DataOffset(), entry->storedSize), Z_OK);
            EXPECT_EQ(inflated, entries[i].plain);
        }
        int detail = 0;
        EXPECT_EQ(archive.Read(entry, &detail), kPackOk) << i;
        EXPECT_EQ(archive.data, entries[i].plain) << i;
        for (size_t piece : archive.pieces)
            EXPECT_LE(piece, 2304u);
    }
    // Level 0 stores, level 9 compresses.
    EXPECT_GT(archive.FindEntry(2)->storedSize, 5000u);
    EXPECT_LT(archive.FindEntry(1)->storedSize, 50u * 1024 / 3);
}

TEST(PackArchive, EmptyEntry_storesNothingAndSkipsToTheNextBlock)
{
    CPackArchive archive;
    ASSERT_TRUE(archive.Create());
    CPackEntry* entry = archive.NewDigestedEntry();
    const std::string path = TempPath("emptyentry.kst");
    CFileHandle file;
    ASSERT_TRUE(file.Open(WidePath(path), 1));
    for (int64_t offset : {176, 180, 191}) {
        EXPECT_EQ(archive.WriteEntry(file, offset, entry, 9, nullptr, 0), kPackOk);
        EXPECT_EQ(entry->blockIndex, 12u);
        EXPECT_EQ(entry->storedSize, 0u);
        EXPECT_EQ(entry->method, 0);
    }
    EXPECT_EQ(archive.WriteEntry(file, 192, entry, 9, nullptr, 0), kPackOk);
    EXPECT_EQ(entry->blockIndex, 13u);
    file.Close();
    EXPECT_TRUE(LoadBytes(path).empty());  // no seek, no padding
    // Both digests are that of the empty input.
    uint8_t empty[16];
    Md5EmptyDigest(empty);
    int length = 0;
    const uint8_t* plain = archive.GetAttributeValue(archive.FindAttribute(entry->id, kPackAttrPlainMd5), &length);
    ASSERT_EQ(length, 16);
    EXPECT_EQ(std::memcmp(plain, empty, 16), 0);
}

TEST(PackArchive, DataBeyond4GiB_useSixtyFourBitOffsets)
{
    const std::string path = TempPath("far.kst");
    const int64_t far = (int64_t(5) << 30) + 8;  // not a multiple of 16
    const Bytes plain = TextBytes(3000, 9);
    {
        CPackArchive archive;
        ASSERT_TRUE(archive.Create());
        CPackEntry* entry = archive.NewDigestedEntry();
        CFileHandle file;
        ASSERT_TRUE(file.Open(WidePath(path), 1));
        int rc = archive.WriteEntry(file, far, entry, 6, plain.data(), plain.size());
        if (rc == kPackWriteFailed)
            GTEST_SKIP() << "the file system takes no sparse file of 5 GiB";
        ASSERT_EQ(rc, kPackOk);
        EXPECT_EQ(entry->DataOffset(), far + 8);
        ASSERT_EQ(archive.WriteDirectory(file), kPackOk);
    }
    CCollectingArchive archive;
    ASSERT_EQ(archive.Open(WidePath(path)), kPackOk);
    int detail = 0;
    EXPECT_EQ(archive.Read(archive.GetEntry(0), &detail), kPackOk);
    EXPECT_EQ(archive.data, plain);
    archive.Reset();
    DeleteFilePath(WidePath(path));
}

// ---- Directory operations ------------------------------------------------------------------------------

TEST(PackArchive, Entries_idsAndLookup)
{
    CPackArchive archive;
    EXPECT_EQ(archive.NewEntry(), nullptr);  // no directory
    EXPECT_EQ(archive.AddIntAttribute(0, 32, 1), nullptr);
    EXPECT_EQ(archive.FindAttribute(0, 32), nullptr);
    CWideText text;
    EXPECT_FALSE(archive.GetTextAttribute(0, 32, &text));
    ASSERT_TRUE(archive.Create());
    EXPECT_EQ(archive.LowestFreeEntryId(), 1u);
    ASSERT_NE(archive.NewEntry(1), nullptr);
    ASSERT_NE(archive.NewEntry(2), nullptr);
    ASSERT_NE(archive.NewEntry(4), nullptr);
    EXPECT_EQ(archive.LowestFreeEntryId(), 3u);
    CPackEntry* picked = archive.NewEntry(0);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->id, 3u);
    EXPECT_EQ(archive.LowestFreeEntryId(), 5u);
    EXPECT_EQ(archive.FindEntry(4), archive.GetEntry(2));
    EXPECT_EQ(archive.FindEntry(9), nullptr);
    EXPECT_EQ(archive.GetDirectory()->entryCount, 4u);
    EXPECT_EQ(archive.GetDirectorySize(), 32 + 4 * 48);
}

TEST(PackArchive, AddAttribute_alignsPoolAndCopiesInlineValues)
{
    CPackArchive archive;
    ASSERT_TRUE(archive.Create());
    const uint8_t three[3] = {7, 8, 9};
    CPackAttribute* a = archive.AddAttribute(0, 32, kPackKindBlob, 0, 3, three);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->PoolOffset(), 0);
    a = archive.AddAttribute(0, 33, kPackKindBlob, 8, 2, nullptr);  // zeros at offset 8
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->PoolOffset(), 8);
    EXPECT_EQ(a->PoolLength(), 2);
    a = archive.AddAttribute(0, 34, kPackKindBlob, 0, 1, three);  // default alignment 4
    EXPECT_EQ(a->PoolOffset(), 12);
    EXPECT_EQ(Bytes(archive.GetPool().begin(), archive.GetPool().end()),
              (Bytes{7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
    const uint64_t big = 0x0102030405060708ull;
    a = archive.AddAttribute(0, 35, kPackKindUInt64, 0, 8, &big);
    EXPECT_EQ(a->Value64(), big);
    EXPECT_EQ(a->value[0], 8);  // little-endian in the record
    a = archive.AddAttribute(0, 36, kPackKindValue32, 0, 4, nullptr);
    EXPECT_EQ(a->Value32(), 0u);
    EXPECT_EQ(archive.AddAttribute(0, 37, 5, 0, 4, &big), nullptr);  // not a kind
    EXPECT_EQ(archive.GetAttributeCount(), 5);
    EXPECT_EQ(archive.GetDirectory()->attributeCount, 5u);
    EXPECT_EQ(archive.GetDirectorySize(), 32 + 5 * 16 + 13);

    // The first record of owner and type decides; a non-text one is not tried further.
    archive.AddIntAttribute(0, 50, 1);
    archive.AddTextAttribute(0, 50, u"later");
    CWideText text;
    EXPECT_FALSE(archive.GetTextAttribute(0, 50, &text));
    int32_t v = 0;
    archive.GetIntAttribute(0, 50, &v);
    EXPECT_EQ(v, 1);
    int length = 0;
    const uint8_t* p = archive.GetAttributeValue(archive.FindAttribute(0, 36), &length);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(length, 4);
}

TEST(PackArchive, Swap_exchangesEverything)
{
    CPackArchive a;
    CPackArchive b;
    ASSERT_TRUE(a.Create());
    a.NewEntry(7);
    a.AddIntAttribute(0, 32, 3);
    ASSERT_EQ(b.Open(WidePath(DataPath("pack_one_entry.kst"))), kPackOk);
    a.Swap(b);
    EXPECT_NE(a.FindEntry(1), nullptr);
    EXPECT_TRUE(a.GetFile().IsOpen());
    EXPECT_FALSE(a.GetPath().IsEmpty());
    EXPECT_NE(b.FindEntry(7), nullptr);
    EXPECT_FALSE(b.GetFile().IsOpen());
    EXPECT_TRUE(b.GetPath().IsEmpty());
    CCollectingArchive reader;
    reader.Swap(a);
    int detail = 0;
    EXPECT_EQ(reader.Read(reader.FindEntry(1), &detail), kPackOk);
    EXPECT_EQ(reader.data.size(), 41u);
    reader.Reset();
    EXPECT_EQ(reader.GetHeader(), nullptr);
    EXPECT_EQ(reader.GetEntryCount(), 0);
    EXPECT_FALSE(reader.GetFile().IsOpen());
}

// ---- Damaged archives ------------------------------------------------------------------------------------

namespace {

struct Patch {
    size_t offset;
    uint64_t value;
    int width;
};

struct OpenCase {
    const char* name;
    const char* fixture;
    std::vector<Patch> patches;
    long truncateTo;  // -1: keep the size
    int expected;
};

}  // namespace

TEST(PackArchive, Open_damagedFilesGiveTheirCodes)
{
    // Offsets in pack_one_entry.kst: header 0, directory header 32, entry record 64, attribute
    // records 112, pool 144, data 176 (208 bytes in all).
    const OpenCase cases[] = {
        {"short header", "pack_one_entry.kst", {}, 20, kPackBadHeader},
        {"magic", "pack_one_entry.kst", {{3, 'L', 1}}, -1, kPackBadHeader},
        {"marker", "pack_one_entry.kst", {{4, 0x041A00FE, 4}}, -1, kPackBadHeader},
        {"header size 31", "pack_one_entry.kst", {{8, 31, 4}}, -1, kPackBadVersion},
        {"version 3", "pack_one_entry.kst", {{12, 3, 2}}, -1, kPackBadVersion},
        {"version 0", "pack_one_entry.kst", {{12, 0, 2}}, -1, kPackOk},
        {"tag", "pack_one_entry.kst", {{16, 'k', 1}}, -1, kPackBadTag},
        {"block size 0", "pack_one_entry.kst", {{24, 0, 2}}, -1, kPackBadTag},
        {"directory inside header", "pack_one_entry.kst", {{20, 1, 4}}, -1, kPackBadDirectory},
        {"header 40, directory at 32", "pack_one_entry.kst", {{8, 40, 4}}, -1, kPackBadDirectory},
        {"directory magic", "pack_one_entry.kst", {{32, 'd', 1}}, -1, kPackBadDirectory},
        {"directory reserved 4", "pack_one_entry.kst", {{36, 1, 4}}, -1, kPackBadDirectory},
        {"directory size 31", "pack_one_entry.kst", {{40, 31, 4}}, -1, kPackBadDirectory},
        {"directory reserved 12", "pack_one_entry.kst", {{44, 1, 2}}, -1, kPackBadDirectory},
        {"directory reserved 14 unchecked", "pack_one_entry.kst", {{46, 1, 2}}, -1, kPackOk},
        {"record size 47", "pack_one_entry.kst", {{48, 47, 4}}, -1, kPackBadDirectory},
        {"extension past directory", "pack_one_entry.kst", {{60, 113, 4}}, -1, kPackBadDirectory},
        {"negative pool", "pack_one_entry.kst", {{56, 5, 4}}, -1, kPackBadDirectory},
        {"entry count too large", "pack_one_entry.kst", {{52, 3, 4}}, -1, kPackBadDirectory},
        {"pool without attributes", "pack_empty.kst", {{40, 36, 4}}, 68, kPackBadDirectory},
        {"directory cut short", "pack_one_entry.kst", {}, 150, kPackBadDirectory},
        // A crafted size must not make Open allocate or read beyond the file.
        {"directory size beyond the file", "pack_one_entry.kst", {{40, 0xFFFFFFF0, 4}, {56, 0x0FFFFFFD, 4}}, -1,
         kPackBadDirectory},
        {"huge record size", "pack_one_entry.kst", {{48, 0xFFFFFFFF, 4}, {52, 0xFFFFFFFF, 4}}, -1, kPackBadDirectory},
        {"huge header", "pack_one_entry.kst", {{8, 0x7FFFFFF0, 4}}, -1, kPackBadDirectory},
        {"header above 64 KiB", "pack_one_entry.kst", {{8, 0x10010, 4}}, -1, kPackBadDirectory},
        {"directory block far away", "pack_one_entry.kst", {{20, 0xFFFFFFFF, 4}, {24, 0xFFFF, 2}}, -1,
         kPackBadDirectory},
    };
    for (const OpenCase& c : cases) {
        Bytes bytes = LoadBytes(DataPath(c.fixture));
        ASSERT_FALSE(bytes.empty()) << c.fixture;
        for (const Patch& p : c.patches)
            PutLe(bytes, p.offset, p.value, p.width);
        if (c.truncateTo >= 0)
            bytes.resize(static_cast<size_t>(c.truncateTo));
        const std::string path = TempPath("damaged.kst");
        SaveBytes(path, bytes);
        CPackArchive archive;
        EXPECT_EQ(archive.Open(WidePath(path)), c.expected) << c.name;
        if (c.expected != kPackOk) {
            EXPECT_EQ(archive.GetHeader(), nullptr) << c.name;
            EXPECT_EQ(archive.GetDirectory(), nullptr) << c.name;
            EXPECT_EQ(archive.GetEntryCount(), 0) << c.name;
            EXPECT_TRUE(archive.GetPath().IsEmpty()) << c.name;
            EXPECT_FALSE(archive.GetFile().IsOpen()) << c.name;
        }
    }
    CPackArchive archive;
    EXPECT_EQ(archive.Open(WidePath(TempPath("missing.kst"))), kPackOpenFailed);
    EXPECT_EQ(archive.Open(u""), kPackOpenFailed);
}

namespace {

struct ReadCase {
    const char* name;
    const char* fixture;
    std::vector<Patch> patches;
    int refuseAfter;
    int expected;
    int expectedDetail;
    long delivered;  // bytes handed on before the result, -1: not checked
    size_t extendBy = 0;  // zero bytes appended to the file
};

}  // namespace

TEST(PackArchive, ReadEntry_damagedEntriesGiveTheirCodes)
{
    // pack_one_entry.kst: plain size at 84, stored size at 92, digests at 144 and 160, stream at
    // 176 (41 plain bytes).
    const ReadCase cases[] = {
        {"intact", "pack_one_entry.kst", {}, -1, kPackOk, 12345, 41},
        {"surplus before the final pass", "pack_one_entry.kst", {{84, 10, 8}}, -1, kPackSizeMismatch,
         kPackDetailStream, 0},
        {"plain size too large", "pack_one_entry.kst", {{84, 42, 8}}, -1, kPackSizeMismatch, kPackDetailStream, 41},
        {"stored size 0 with plain bytes", "pack_one_entry.kst", {{92, 0, 8}}, -1, kPackSizeMismatch,
         kPackDetailStream, 0},
        {"stored size past the file", "pack_one_entry.kst", {{92, 4096, 8}}, -1, kPackSizeMismatch,
         kPackDetailStream, 0},
        {"plain digest altered", "pack_one_entry.kst", {{150, 0x55, 1}}, -1, kPackPlainDigestDiffers,
         kPackDetailPlainDigest, 41},
        {"stored digest altered", "pack_one_entry.kst", {{170, 0x55, 1}}, -1, kPackStoredDigestDiffers,
         kPackDetailStoredDigest, 41},
        {"stream damaged", "pack_one_entry.kst", {{178, 0xFF, 1}, {179, 0xFF, 1}}, -1, Z_DATA_ERROR,
         kPackDetailStream, -1},
        {"stream wants a dictionary", "pack_one_entry.kst", {{177, 0x20, 1}, {178, 0, 4}}, -1,
         Z_NEED_DICT + kPackZlibPositiveBias, kPackDetailStream, 0},
        {"piece refused", "pack_one_entry.kst", {}, 0, kPackWriteFailed, kPackDetailRefused, 0},
        // Stored bytes behind the end of the stream are not inflated but count for the digest.
        {"bytes behind the stream's end", "pack_one_entry.kst", {{92, 42, 8}}, -1, kPackStoredDigestDiffers,
         kPackDetailStoredDigest, 41, 10},
        // The stream's 12 bytes arrive only in the final pass: cut to the plain size of 10; the
        // digest of the 10 delivered bytes matches.
        {"surplus cut in the final pass", "pack_cut_final.kst", {}, -1, kPackOk, 12345, 10},
    };
    for (const ReadCase& c : cases) {
        Bytes bytes = LoadBytes(DataPath(c.fixture));
        for (const Patch& p : c.patches)
            PutLe(bytes, p.offset, p.value, p.width);
        bytes.resize(bytes.size() + c.extendBy);
        const std::string path = TempPath("damaged_entry.kst");
        SaveBytes(path, bytes);
        CCollectingArchive archive;
        ASSERT_EQ(archive.Open(WidePath(path)), kPackOk) << c.name;
        archive.refuseAfter = c.refuseAfter;
        int detail = 12345;
        EXPECT_EQ(archive.Read(archive.GetEntry(0), &detail), c.expected) << c.name;
        EXPECT_EQ(detail, c.expectedDetail) << c.name;
        if (c.delivered >= 0) {
            EXPECT_EQ(archive.data.size(), static_cast<size_t>(c.delivered)) << c.name;
        }
    }
}

TEST(PackArchive, ReadEntry_finalPassCutIsCheckedByThePlainDigest)
{
    CCollectingArchive archive;
    ASSERT_EQ(archive.Open(WidePath(DataPath("pack_cut_final.kst"))), kPackOk);
    int detail = 0;
    ASSERT_EQ(archive.Read(archive.GetEntry(0), &detail), kPackOk);
    EXPECT_EQ(archive.data, (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}));

    // A plain digest of all twelve inflated bytes does not describe the ten delivered ones.
    uint8_t twelve[16];
    Md5OfBytes(twelve, "ABCDEFGHIJKL", 12);
    CPackAttribute* record = archive.FindAttribute(1, kPackAttrPlainMd5);
    ASSERT_NE(record, nullptr);
    std::memcpy(const_cast<uint8_t*>(archive.GetPool().GetData()) + record->PoolOffset(), twelve, 16);
    detail = 0;
    EXPECT_EQ(archive.Read(archive.GetEntry(0), &detail), kPackPlainDigestDiffers);
    EXPECT_EQ(detail, kPackDetailPlainDigest);
    EXPECT_EQ(archive.data.size(), 10u);
}

TEST(PackArchive, ReadEntry_withoutOpenFileFailsToSeek)
{
    CCollectingArchive archive;
    ASSERT_TRUE(archive.Create());
    CPackEntry* entry = archive.NewEntry();
    entry->storedSize = 20;
    entry->plainSize = 10;
    int detail = 0;
    EXPECT_EQ(archive.Read(entry, &detail), kPackSeekFailed);
    EXPECT_EQ(detail, kPackDetailSeek);
    // An empty entry is done before any seek: nothing delivered, detail untouched.
    entry->storedSize = 0;
    entry->plainSize = 0;
    detail = 12345;
    EXPECT_EQ(archive.Read(entry, &detail), kPackOk);
    EXPECT_EQ(detail, 12345);
    EXPECT_TRUE(archive.pieces.empty());
}

TEST(PackArchive, BaseOnEntryData_writesToTheContextFile)
{
    CPackArchive archive;
    ASSERT_EQ(archive.Open(WidePath(DataPath("pack_rich.kst"))), kPackOk);
    const std::string path = TempPath("entry_out.bin");
    CFileHandle out;
    ASSERT_TRUE(out.Open(WidePath(path), 1));
    int detail = 0;
    EXPECT_EQ(archive.ReadEntry(&out, nullptr, archive.FindEntry(2), &detail), kPackOk);
    out.Close();
    EXPECT_EQ(LoadBytes(path), NoiseBytes(40 * 1024, 2));
    // Without a context the pieces are accepted and dropped.
    EXPECT_EQ(archive.ReadEntry(nullptr, nullptr, archive.FindEntry(1), &detail), kPackOk);
}

// ---- Write failures -------------------------------------------------------------------------------------

TEST(PackArchive, WriteFailures_giveTheirCodes)
{
    const Bytes plain = NoiseBytes(300 * 1024, 4);  // several chunks at level 0
    const std::string path = TempPath("writefail.kst");
    CPackArchive archive;
    ASSERT_TRUE(archive.Create());
    CPackEntry* entry = archive.NewDigestedEntry();
    CFileHandle file;
    ASSERT_TRUE(file.Open(WidePath(path), 1));

    // A bad level is a zlib error.
    EXPECT_EQ(archive.WriteEntry(file, 176, entry, 10, plain.data(), plain.size()), Z_STREAM_ERROR);

    // The first failed write ends the call: no write is tried after it.
    int writes = 0;
    int failFrom = 3;
    SetFileFaultHook([&](FileOp op, const char16_t*) { return op == FileOp::Write && ++writes >= failFrom; });
    EXPECT_EQ(archive.WriteEntry(file, 176, entry, 0, plain.data(), plain.size()), kPackWriteFailed);
    EXPECT_EQ(writes, 3);
    writes = 0;
    failFrom = 1;
    EXPECT_EQ(archive.WriteEntry(file, 180, entry, 0, plain.data(), plain.size()), kPackWriteFailed);  // padding
    EXPECT_EQ(writes, 1);
    SetFileFaultHook([](FileOp op, const char16_t*) { return op == FileOp::Write; });
    EXPECT_EQ(archive.WriteDirectory(file), kPackWriteFailed);
    EXPECT_FALSE(file.IsOpen());
    SetFileFaultHook(nullptr);

    // A closed file cannot be sought.
    EXPECT_EQ(archive.WriteEntry(file, 176, entry, 6, plain.data(), plain.size()), kPackWriteFailed);
    EXPECT_EQ(archive.WriteDirectory(file), kPackWriteFailed);
}

namespace {

// An archive of two entries and a root text, as written by the archive itself.
Bytes SmallArchive(const std::string& path, uint32_t secondId)
{
    CPackArchive a;
    EXPECT_TRUE(a.Create());
    a.AddTextAttribute(0, 32, u"root");
    CPackEntry* first = a.NewDigestedEntry(1);
    CPackEntry* second = a.NewDigestedEntry(secondId == 0 ? 9 : secondId);
    second->id = secondId;
    CFileHandle file;
    EXPECT_TRUE(file.Open(WidePath(path), 1));
    int64_t offset = a.GetDataStart();
    EXPECT_EQ(a.WriteEntry(file, offset, first, 6, "one", 3), kPackOk);
    offset = first->DataEnd();
    EXPECT_EQ(a.WriteEntry(file, offset, second, 6, "two", 3), kPackOk);
    EXPECT_EQ(a.WriteDirectory(file), kPackOk);
    return LoadBytes(path);
}

}  // namespace

TEST(PackArchiveIds, zeroAndRepeatedEntryIdsMakeTheDirectoryDamaged)
{
    const std::string path = TempPath("ids.kst");
    for (uint32_t secondId : {2u, 1u, 0u}) {
        SCOPED_TRACE(secondId);
        SmallArchive(path, secondId);
        CPackArchive a;
        EXPECT_EQ(a.Open(WidePath(path)), secondId == 2 ? kPackOk : kPackBadDirectory);
    }
}

TEST(PackArchiveRewrite, headerOfAnOddSizeKeepsTheDirectoryWhereReadersLook)
{
    // The archive with a 40-byte header: 8 tail bytes, then padding to the next block.
    const std::string plain = TempPath("plain.kst");
    const Bytes written = SmallArchive(plain, 2);
    Bytes odd(written.begin(), written.begin() + 32);
    PutLe(odd, 8, 40, 4);   // header size
    PutLe(odd, 20, 3, 4);   // directory block: 48 / 16
    const char tail[] = "TAILBYTE";
    odd.insert(odd.end(), tail, tail + 8);
    odd.resize(48, 0);
    // The directory and data of the original, data blocks moved by one block.
    Bytes directoryAndData(written.begin() + 32, written.end());
    odd.insert(odd.end(), directoryAndData.begin(), directoryAndData.end());
    const std::string oddPath = TempPath("odd.kst");
    {
        CPackArchive fix;
        ASSERT_EQ(fix.Open(WidePath(plain)), kPackOk);
        for (int i = 0; i < fix.GetEntryCount(); ++i)
            PutLe(odd, 48 + 32 + size_t(i) * kPackEntryBytes + 12, fix.GetEntry(i)->blockIndex + 1, 4);
    }
    SaveBytes(oddPath, odd);

    CPackArchive opened;
    ASSERT_EQ(opened.Open(WidePath(oddPath)), kPackOk);
    ASSERT_EQ(opened.GetHeader()->headerSize, 40u);
    const std::string rewritten = TempPath("rewritten.kst");
    Bytes copy = odd;
    SaveBytes(rewritten, copy);
    CFileHandle file;
    ASSERT_TRUE(file.Open(WidePath(rewritten), 2));
    ASSERT_EQ(opened.WriteDirectory(file, true), kPackOk);

    CPackArchive again;
    ASSERT_EQ(again.Open(WidePath(rewritten)), kPackOk);
    EXPECT_EQ(again.GetHeader()->directoryBlock, 3u);
    EXPECT_EQ(std::memcmp(again.GetHeader()->Tail(), "TAILBYTE", 8), 0);
    CWideText text;
    ASSERT_TRUE(again.GetTextAttribute(0, 32, &text));
    EXPECT_EQ(NativePath(text), "root");
    const std::string out = TempPath("entry.out");
    CFileHandle sink;
    ASSERT_TRUE(sink.Open(WidePath(out), 1));
    int detail = 0;
    ASSERT_EQ(again.ReadEntry(&sink, nullptr, again.FindEntry(2), &detail), kPackOk);
    sink.Close();
    const Bytes two = LoadBytes(out);
    EXPECT_EQ(std::string(two.begin(), two.end()), "two");
}
