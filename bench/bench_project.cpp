// A project of 200 saved pages with captures, saved and reopened through the project document,
// beside the archive's own work on the same entries: the same texts and images written at the
// same levels with their digests, the file flushed, then opened with the page texts read back.
// The difference is what the project layer adds (attributes, child lists, page records).
//
// Each page: result text 8,000 characters, source 20,000 characters, a page capture of 100 KiB
// and two item captures of 20 KiB (PNG-like, stored at level 0).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/files.h"
#include "foundation/packarchive.h"
#include "projects/projectdoc.h"

namespace {

constexpr int kPages = 200;
constexpr int kJsonChars = 8000;
constexpr int kSourceChars = 20000;
constexpr size_t kPageCaptureBytes = 100 * 1024;
constexpr size_t kItemCaptureBytes = 20 * 1024;

std::u16string TextLike(int n, uint32_t seed)
{
    static const char16_t* const words[] = {u"<div class=\"result\">", u"<p>", u"</p>", u"accessibility ",
                                             u"\uAC80\uC0AC ", u"alt=\"\" ", u"\n", u"\"Scores\":", u"checker "};
    std::u16string out;
    uint32_t x = seed;
    while (int(out.size()) < n) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % (sizeof words / sizeof words[0])];
    }
    out.resize(size_t(n));
    return out;
}

std::vector<uint8_t> PngLike(size_t n, uint64_t seed)
{
    // A PNG signature and header of 640 x 480, then nearly incompressible bytes.
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 2, 0x80, 0, 0, 1, 0xE0, 8, 2, 0, 0, 0};
    uint64_t x = seed;
    while (out.size() < n) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<uint8_t>(x >> (8 * i + 3)));
    }
    out.resize(n);
    return out;
}

struct PageData {
    std::u16string json, source;
    std::vector<uint8_t> capture, item1, item2;
};

// The allocator's mmap and trim thresholds adapt to the blocks freed so far and to where the
// heap's top lies, which differ between the two sides (the project side keeps its pages' data
// at the heap's top); fixed thresholds give both sides the same heap, so that neither pays for
// pages handed back to the system and faulted in again.
const int g_FixedMmapThreshold = mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
const int g_FixedTrimThreshold = mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);

const std::vector<PageData>& Data()
{
    static const std::vector<PageData> data = [] {
        std::vector<PageData> v;
        for (int i = 0; i < kPages; ++i)
            v.push_back({TextLike(kJsonChars, uint32_t(i + 1)), TextLike(kSourceChars, uint32_t(i + 1000)),
                         PngLike(kPageCaptureBytes, uint64_t(i + 1)), PngLike(kItemCaptureBytes, uint64_t(i + 5000)),
                         PngLike(kItemCaptureBytes, uint64_t(i + 9000))});
        return v;
    }();
    return data;
}

char g_Folder[4096];

void RemoveFolder()
{
    for (const char* name : {"/project.kst", "/archive.kst"})
        unlink((std::string(g_Folder) + name).c_str());
    rmdir(g_Folder);
}

std::string FilePath(const char* name)
{
    if (g_Folder[0] == 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::snprintf(g_Folder, sizeof g_Folder, "%s/kst-bench-project-XXXXXX", tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
        if (mkdtemp(g_Folder) == nullptr)
            std::abort();
        std::atexit(RemoveFolder);
    }
    return std::string(g_Folder) + "/" + name;
}

int64_t FileBytes(const std::string& path)
{
    int64_t size = 0;
    GetFileSizeAndTime(WidePath(path), &size, nullptr, false);
    return size;
}

class CBenchHost final : public CProjectHost {
public:
    CBenchHost() : pages(nullptr, nullptr) {}
    CPageCollection& GetProjectPages() override { return pages; }
    CPageCollection pages;
};

void SetImage(CPageCapture& capture, const std::vector<uint8_t>& bytes)
{
    capture.m_image.Append(bytes.data(), int(bytes.size()));
    capture.m_width = 640;
    capture.m_height = 480;
}

void BM_ProjectSaveAndReopen(benchmark::State& state)
{
    const std::string path = FilePath("project.kst");
    CBenchHost host;
    CProjectDocument doc(&host);
    host.pages.m_project = &doc;
    for (int i = 0; i < kPages; ++i) {
        const PageData& d = Data()[size_t(i)];
        CWideText address;
        address.Format(u"http://site.example/page%d.html", i);
        auto* page = new CPageRecord(&doc, address, true);
        page->m_title.Format(u"Page %d", i);
        page->m_resultJson = d.json.c_str();
        page->m_pageSource = d.source.c_str();
        page->SetScores(kNoWorkView, nullptr, u"/altText:3:1:1:1:2/linkText:2:2:0:0:-1");
        SetImage(page->m_pageCapture, d.capture);
        for (const std::vector<uint8_t>* item : {&d.item1, &d.item2}) {
            auto* capture = new CPageCapture(page, u"altText");
            SetImage(*capture, *item);
            page->m_itemCaptures.Add(capture);
        }
        host.pages.AddPage(page);
    }
    for (auto _ : state) {
        unlink(path.c_str());
        int detail = 0;
        if (doc.WriteFile(WidePath(path), &detail) != kWriteOk) {
            state.SkipWithError("save failed");
            break;
        }
        CBenchHost readHost;
        CProjectDocument read(&readHost);
        readHost.pages.m_project = &read;
        if (read.Open(WidePath(path), false) != kPackOk || readHost.pages.GetPageCount() != kPages) {
            state.SkipWithError("reopen failed");
            break;
        }
        read.RemoveAllPages();
    }
    state.counters["fileBytes"] = double(FileBytes(path));
    doc.RemoveAllPages();
}

// The same entries through the archive alone: no attributes beyond the digests.
void BM_ArchiveSameEntries(benchmark::State& state)
{
    Data();  // made before the timing starts
    const std::string path = FilePath("archive.kst");
    for (auto _ : state) {
        unlink(path.c_str());
        CFileHandle file;
        CPackArchive archive;
        if (!file.CreateNew(WidePath(path)) || !archive.Create()) {
            state.SkipWithError("create failed");
            break;
        }
        struct Job {
            const void* bytes;
            size_t count;
            int level;
        };
        std::vector<Job> jobs;
        for (const PageData& d : Data())
            jobs.push_back({d.json.data(), d.json.size() * 2, 9});
        for (const PageData& d : Data()) {
            jobs.push_back({d.source.data(), d.source.size() * 2, 9});
            jobs.push_back({d.capture.data(), d.capture.size(), 0});
            jobs.push_back({d.item1.data(), d.item1.size(), 0});
            jobs.push_back({d.item2.data(), d.item2.size(), 0});
        }
        std::vector<CPackEntry*> entries;
        for (size_t i = 0; i < jobs.size(); ++i)
            entries.push_back(archive.NewDigestedEntry(uint32_t(i + 1)));
        int64_t offset = archive.GetDataStart();
        bool ok = true;
        for (size_t i = 0; ok && i < jobs.size(); ++i) {
            ok = archive.WriteEntry(file, offset, entries[i], jobs[i].level, jobs[i].bytes, jobs[i].count) == kPackOk;
            offset = entries[i]->DataEnd();
        }
        if (!ok || archive.WriteDirectory(file, true) != kPackOk) {
            state.SkipWithError("save failed");
            break;
        }
        // Reopen and read the texts back (captures stay on disk, as a reopened project keeps them).
        CProjectArchive read;
        if (read.Open(WidePath(path)) != kPackOk) {
            state.SkipWithError("reopen failed");
            break;
        }
        CByteBuffer bytes;
        for (uint32_t id = 1; id <= uint32_t(kPages); ++id)
            ok = ok && read.ReadEntryBytes(read.FindEntry(id), bytes) == kPackOk;
        for (uint32_t id = 0; id < uint32_t(kPages); ++id)
            ok = ok && read.ReadEntryBytes(read.FindEntry(kPages + 1 + 4 * id), bytes) == kPackOk;
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.counters["fileBytes"] = double(FileBytes(path));
}

}  // namespace

BENCHMARK(BM_ArchiveSameEntries)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ProjectSaveAndReopen)->Unit(benchmark::kMillisecond)->MinTime(2.0);
