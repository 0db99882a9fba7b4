// Pack archives against plain zlib: saving and re-reading 200 HTML-like text entries (50 KiB,
// level 9) and 200 PNG-like entries (300 KiB of nearly incompressible bytes, level 0). The
// plain-zlib side does the same work in one call per entry: compress2 or uncompress, the MD5
// digests of the plain and the stored bytes, and the file writes or reads.
//
// Argument: 0 text entries only, 1 PNG-like entries only, 2 both.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/md5.h"
#include "foundation/packarchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Entries 0 to 199 of Items() are text and 200 to 399 are PNG-like, so Range maps argument 0 to
// [0, 200), 1 to [200, 400) and 2 to [0, 400).
constexpr int kEntriesPerKind = 200;
constexpr size_t kTextBytes = 50 * 1024;
constexpr size_t kImageBytes = 300 * 1024;

Bytes HtmlLike(size_t n, uint32_t seed)
{
    static const char* const words[] = {"<div class=\"result\">", "<p>", "</p>", "<td>", "</td>", "accessibility ",
                                         "\xea\xb2\x80\xec\x82\xac ", "alt=\"\" ", "checker ", "\n", "  ",
                                         "<img src=\"img/", ".png\">", "</div>\n", "<a href=\"/page"};
    Bytes out;
    // The extra 64 bytes cover the overshoot of the last word plus a number: at most 20 bytes of
    // word and 5 digits.
    out.reserve(n + 64);
    uint32_t x = seed;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        // The upper bits of the state pick one of the 15 words, since the low bits of this kind of
        // generator repeat quickly.
        const char* w = words[(x >> 16) % (sizeof words / sizeof words[0])];
        out.insert(out.end(), w, w + std::strlen(w));
        // About one draw in seven also appends a decimal number below 100000, so the text is not
        // only repeated words.
        if ((x >> 8) % 7 == 0) {
            std::string number = std::to_string((x >> 4) % 100000);
            out.insert(out.end(), number.begin(), number.end());
        }
    }
    // The last word can run past n, so the result is cut back to exactly n bytes.
    out.resize(n);
    return out;
}

Bytes PngLike(size_t n, uint64_t seed)
{
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes out(signature, signature + sizeof signature);
    out.reserve(n);
    uint64_t x = seed;
    while (out.size() < n) {
        // Each step yields 8 bytes taken from the state shifted right by 3, which leaves the data
        // close to incompressible.
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<uint8_t>(x >> (8 * i + 3)));
        // When the top 4 bits are zero, about once in 16 steps, 12 zero bytes are added.
        if ((x >> 60) == 0)
            out.insert(out.end(), 12, 0);  // a short run now and then
    }
    out.resize(n);
    return out;
}

struct Item {
    Bytes plain;
    int level;
};

const std::vector<Item>& Items()
{
    // The items are built once, on the first call, so the benchmarks that call Items() before
    // timing do not pay for the 400 entries inside a measured loop.
    static const std::vector<Item> items = [] {
        std::vector<Item> v;
        for (int i = 0; i < kEntriesPerKind; ++i)
            v.push_back({HtmlLike(kTextBytes, static_cast<uint32_t>(i + 1)), 9});
        for (int i = 0; i < kEntriesPerKind; ++i)
            v.push_back({PngLike(kImageBytes, static_cast<uint64_t>(i + 1)), 0});
        return v;
    }();
    return items;
}

// The items of a benchmark argument: [first, last).
void Range(int arg, int* first, int* last)
{
    *first = arg == 1 ? kEntriesPerKind : 0;
    *last = arg == 0 ? kEntriesPerKind : 2 * kEntriesPerKind;
}

// The folder name stays empty until the first FilePath call fills it in from the mkdtemp template.
char g_Folder[4096];

void RemoveFolder()
{
    // Only these two file names are removed, and rmdir then removes the folder only if nothing
    // else was left in it.
    unlink((std::string(g_Folder) + "/bench.kst").c_str());
    unlink((std::string(g_Folder) + "/bench.zlib").c_str());
    rmdir(g_Folder);
}

std::string FilePath(const char* name)
{
    // The folder is made once and shared by every benchmark, and atexit schedules its removal.
    if (g_Folder[0] == 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(g_Folder, sizeof g_Folder, "%s/kst-bench-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
        if (mkdtemp(g_Folder) == nullptr)
            std::abort();
        std::atexit(RemoveFolder);
    }
    return std::string(g_Folder) + "/" + name;
}

// Collects an entry into the caller's buffer, as the project document does.
class CBufferArchive final : public CPackArchive {
public:
    // Each chunk is copied at offset used, so the caller must size the buffer for the largest
    // entry and set used back to zero before each entry.
    bool OnEntryData(void* /*context*/, void* /*user*/, const uint8_t* bytes, size_t count) override
    {
        std::memcpy(buffer.data() + used, bytes, count);
        used += count;
        return true;
    }
    Bytes buffer;
    size_t used = 0;
};

bool SavePack(const std::string& path, int first, int last)
{
    const std::vector<Item>& items = Items();
    CFileHandle file;
    CPackArchive archive;
    if (!file.Open(WidePath(path), 1) || !archive.Create())
        return false;
    std::vector<CPackEntry*> entries;
    // Every entry is allocated before any data is written, so the layout is settled before the
    // first write.
    for (int i = first; i < last; ++i)
        entries.push_back(archive.NewDigestedEntry());
    // The entries are laid end to end: each write starts where the previous entry's data ended,
    // and the directory goes last.
    int64_t offset = archive.GetDataStart();
    for (int i = first; i < last; ++i) {
        CPackEntry* entry = entries[static_cast<size_t>(i - first)];
        const Item& item = items[static_cast<size_t>(i)];
        if (archive.WriteEntry(file, offset, entry, item.level, item.plain.data(), item.plain.size()) != kPackOk)
            return false;
        offset = entry->DataEnd();
    }
    return archive.WriteDirectory(file) == kPackOk;
}

void BM_PackSave(benchmark::State& state)
{
    int first;
    int last;
    Range(static_cast<int>(state.range(0)), &first, &last);
    const std::string path = FilePath("bench.kst");
    for (auto _ : state) {
        if (!SavePack(path, first, last))
            state.SkipWithError("save failed");
    }
}

void BM_ZlibSave(benchmark::State& state)
{
    int first;
    int last;
    Range(static_cast<int>(state.range(0)), &first, &last);
    const std::vector<Item>& items = Items();
    const std::string path = FilePath("bench.zlib");
    // compressBound of the largest plain entry (300 KiB) is enough room for every compress2
    // output.
    Bytes stored(compressBound(kImageBytes));
    for (auto _ : state) {
        CFileHandle file;
        if (!file.Open(WidePath(path), 1)) {
            state.SkipWithError("open failed");
            break;
        }
        for (int i = first; i < last; ++i) {
            const Item& item = items[static_cast<size_t>(i)];
            // compress2 replaces size with the output length, so it is reset to the full capacity
            // before each entry.
            uLongf size = stored.size();
            compress2(stored.data(), &size, item.plain.data(), item.plain.size(), item.level);
            uint8_t digest[16];
            // Both digests land in the same array and are thrown away; only their cost is
            // measured.
            Md5OfBytes(digest, item.plain.data(), item.plain.size());
            Md5OfBytes(digest, stored.data(), size);
            file.Write(stored.data(), size);
        }
        file.Close();
    }
}

void BM_PackRead(benchmark::State& state)
{
    int first;
    int last;
    Range(static_cast<int>(state.range(0)), &first, &last);
    const std::string path = FilePath("bench.kst");
    // The pack is written once, outside the timed loop, so each iteration measures only the open
    // and the reads.
    if (!SavePack(path, first, last)) {
        state.SkipWithError("save failed");
        return;
    }
    CBufferArchive archive;
    // 300 KiB is the largest plain entry, so every entry fits in the buffer from offset zero.
    archive.buffer.resize(kImageBytes);
    for (auto _ : state) {
        if (archive.Open(WidePath(path)) != kPackOk) {
            state.SkipWithError("open failed");
            break;
        }
        // The archive's own entry count equals last minus first, since the saved pack holds only
        // that range.
        for (int i = 0; i < archive.GetEntryCount(); ++i) {
            archive.used = 0;
            int detail = 0;
            // No context or user is needed, because the override ignores both and fills buffer.
            if (archive.ReadEntry(nullptr, nullptr, archive.GetEntry(i), &detail) != kPackOk)
                state.SkipWithError("read failed");
        }
        archive.Reset();
    }
}

void BM_ZlibRead(benchmark::State& state)
{
    int first;
    int last;
    Range(static_cast<int>(state.range(0)), &first, &last);
    const std::vector<Item>& items = Items();
    const std::string path = FilePath("bench.zlib");
    // One file of the compressed entries, with their sizes remembered.
    std::vector<uLongf> sizes;
    {
        CFileHandle file;
        file.Open(WidePath(path), 1);
        Bytes stored(compressBound(kImageBytes));
        for (int i = first; i < last; ++i) {
            const Item& item = items[static_cast<size_t>(i)];
            uLongf size = stored.size();
            compress2(stored.data(), &size, item.plain.data(), item.plain.size(), item.level);
            file.Write(stored.data(), size);
            sizes.push_back(size);
        }
    }
    Bytes stored(compressBound(kImageBytes));
    Bytes plain(kImageBytes);
    for (auto _ : state) {
        CFileHandle file;
        if (!file.Open(WidePath(path), 0)) {
            state.SkipWithError("open failed");
            break;
        }
        for (int i = first; i < last; ++i) {
            const uLongf size = sizes[static_cast<size_t>(i - first)];
            file.Read(stored.data(), size);
            // uncompress also overwrites its length argument, so it starts from the 300 KiB
            // capacity each time.
            uLongf plainSize = plain.size();
            uncompress(plain.data(), &plainSize, stored.data(), size);
            uint8_t digest[16];
            Md5OfBytes(digest, stored.data(), size);
            Md5OfBytes(digest, plain.data(), plainSize);
        }
    }
}

}  // namespace

// Each benchmark runs once per argument, 0, 1 and 2, with times reported in milliseconds.
BENCHMARK(BM_PackSave)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibSave)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
