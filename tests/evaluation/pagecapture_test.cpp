// Capture bytes: lazy loading from a real pack archive on disk, the loaded ring and its budget,
// refused pictures, deletion, and scaled PNG files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/bitmap.h"
#include "foundation/files.h"
#include "foundation/packarchive.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte becomes one UTF-16 unit of the same value, so only ASCII paths keep their meaning.
CWideText Wide(const std::string& text)
{
    CWideText out;
    for (char c : text) {
        const char16_t u = char16_t(static_cast<unsigned char>(c));
        out.Append(&u, 1);
    }
    return out;
}

// UTF-8 of a wide text.
std::string QStr8(const CWideText& text)
{
    CNarrowText narrow;
    narrow.AssignWide(text.Get(), -1, 65001);
    return narrow.Get();
}

// Every test file goes under TestRoot with a "capture_" prefix and a name of its own.
std::string TempFile(const std::string& name) { return TestRoot() + "/capture_" + name; }

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PNG of one colour (red, green, blue).
Bytes SolidPng(unsigned width, unsigned height, uint8_t r, uint8_t g, uint8_t b)
{
    // The cast to size_t makes the whole product width x height x 3 be computed in size_t rather
    // than unsigned.
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    CByteBuffer png;
    // EXPECT is used rather than ASSERT, because gtest's ASSERT macros only work in functions
    // returning void.
    EXPECT_TRUE(EncodePngRgb24(rgb.data(), width, height, png));
    return Bytes(png.GetData(), png.GetData() + png.GetCount());
}

// Decodes and gives the size and the pixel at (0, 0) as 0x00RRGGBB.
bool Decode(const Bytes& png, unsigned* width, unsigned* height, uint32_t* first)
{
    unsigned char* bgra = nullptr;
    // A result of 0 means success, with a pixel buffer that must be released with std::free. The
    // bytes run B, G, R, so bgra[2] is red.
    if (DecodeCapturePng(&bgra, width, height, png.data(), png.size()) != 0)
        return false;
    *first = uint32_t(bgra[2]) << 16 | uint32_t(bgra[1]) << 8 | bgra[0];
    std::free(bgra);
    return true;
}

// A project whose archive is a real file: entries are read the way the document reads them.
class CFileProject final : public CPageProject {
public:
    class CArchive final : public CPackArchive {
    public:
        // Each chunk is appended to the CByteBuffer passed as the user pointer. A null buffer, or
        // a chunk too large for Append's int count, fails the read.
        bool OnEntryData(void*, void* user, const uint8_t* bytes, size_t count) override
        {
            auto* out = static_cast<CByteBuffer*>(user);
            return out && count <= size_t(INT32_MAX) && out->Append(bytes, int(count));
        }
    };

    // Writes one entry per blob (ids 1..n) to path and opens it.
    bool Build(const std::string& path, const std::vector<Bytes>& blobs)
    {
        {
            // The writer and the file handle live in this inner scope, so both are closed before
            // archive.Open reads the same path.
            CPackArchive writer;
            if (!writer.Create())
                return false;
            CFileHandle file;
            if (!file.Open(Wide(path), 1))
                return false;
            std::vector<CPackEntry*> entries;
            for (size_t i = 0; i < blobs.size(); ++i)
                entries.push_back(writer.NewDigestedEntry(uint32_t(i + 1)));
            // The first entry's data starts at GetDataStart, and each later entry starts where the
            // previous one's data ended.
            int64_t offset = writer.GetDataStart();
            for (size_t i = 0; i < blobs.size(); ++i) {
                if (writer.WriteEntry(file, offset, entries[i], 0, blobs[i].data(), blobs[i].size()) != kPackOk)
                    return false;
                offset = entries[i]->DataEnd();
            }
            if (writer.WriteDirectory(file) != kPackOk)
                return false;
        }
        return archive.Open(Wide(path)) == kPackOk;
    }

    CPackEntry* NewCaptureEntry() override { return archive.NewDigestedEntry(0); }
    bool ReadCaptureEntry(const CPackEntry* entry, CByteBuffer& out) override
    {
        // reads counts each trip to the archive, so tests can tell a capture served from memory
        // from one read again.
        ++reads;
        int detail = 0;
        // The buffer is emptied first so the entry's bytes are not appended after older contents.
        out.Free();
        return archive.ReadEntry(nullptr, &out, entry, &detail) == kPackOk;
    }
    void ReportCaptureWarning(const CWideText& text) override { warnings.push_back(text); }

    // The loaded captures form a circular list. This walks m_next from m_loadedCaptures until it
    // is back at the head; a null head counts as 0.
    int RingSize() const
    {
        int count = 0;
        if (const CPageCapture* head = m_loadedCaptures) {
            const CPageCapture* capture = head;
            do {
                ++count;
                capture = capture->m_next;
            } while (capture != head);
        }
        return count;
    }

    CArchive archive;
    std::vector<CWideText> warnings;
    int reads = 0;
};

// A capture of the page pointing at entry id of the project's archive.
CPageCapture* AddCapture(CPageRecord& page, CFileProject& project, uint32_t id, const char16_t* key = u"subtitle")
{
    auto* capture = new CPageCapture(&page, key);
    // FindEntry gives null when the archive has no entry with this id. The 4 x 3 size below
    // matches the pictures of the first test.
    capture->m_archiveEntry = project.archive.FindEntry(id);
    capture->m_captureId = id;
    capture->m_width = 4;
    capture->m_height = 3;
    page.m_itemCaptures.Add(capture);
    return capture;
}

}  // namespace

TEST(PageCapture, LoadImage_readsTheEntryOnceAndJoinsTheRing)
{
    CFileProject project;
    const Bytes red = SolidPng(4, 3, 255, 0, 0);
    const Bytes blue = SolidPng(4, 3, 0, 0, 255);
    ASSERT_TRUE(project.Build(TempFile("lazy.kst"), {red, blue}));
    CPageRecord page(&project, u"http://a/", true);
    CPageCapture* first = AddCapture(page, project, 1);
    CPageCapture* second = AddCapture(page, project, 2);
    EXPECT_TRUE(first->HasImage());
    // HasImage is already true because of the archive entry, while the bytes stay unread until
    // LoadImage.
    EXPECT_TRUE(first->m_image.IsEmpty());  // nothing is read before it is needed

    ASSERT_TRUE(first->LoadImage());
    ASSERT_TRUE(second->LoadImage());
    EXPECT_EQ(Bytes(first->m_image.GetData(), first->m_image.GetData() + first->m_image.GetCount()), red);
    EXPECT_EQ(Bytes(second->m_image.GetData(), second->m_image.GetData() + second->m_image.GetCount()), blue);
    // Each of the two loads reads its entry once. A third call on a capture already in memory
    // reads nothing.
    EXPECT_EQ(project.reads, 2);
    EXPECT_TRUE(first->LoadImage());  // in memory: not read again
    EXPECT_EQ(project.reads, 2);
    EXPECT_EQ(project.RingSize(), 2);
    // The first capture loaded becomes the ring's head, and each later one joins behind it.
    EXPECT_EQ(project.m_loadedCaptures, first);
    EXPECT_EQ(first->m_next, second);

    // Deletion takes the capture out of the ring; the rest stays linked.
    EXPECT_EQ(page.m_itemCaptures.DeleteAt(0), 1);
    EXPECT_EQ(page.m_itemCaptures.GetCount(), 1);
    EXPECT_EQ(page.m_itemCaptures.GetAt(0), second);
    EXPECT_EQ(project.RingSize(), 1);
    EXPECT_EQ(project.m_loadedCaptures, second);
    // When the last loaded capture is freed, the project's head becomes null.
    DeleteCaptureArray(page.m_itemCaptures);
    EXPECT_EQ(project.m_loadedCaptures, nullptr);
    EXPECT_TRUE(project.warnings.empty());
}

TEST(PageCapture, LoadImage_badBytesAreSkippedAloneWithOneWarning)
{
    // A PNG header that claims 20000 x 10 pixels, then nothing: refused before any decoding.
    Bytes huge = SolidPng(1, 1, 0, 0, 0);
    // In a PNG, bytes 16 to 19 hold the IHDR width, after the 8-byte signature and the chunk's
    // length and type. 0x00004E20 is 20000.
    huge[16] = 0x00;
    huge[17] = 0x00;
    huge[18] = 0x4E;
    huge[19] = 0x20;  // width 20000, big-endian
    const Bytes good = SolidPng(2, 2, 0, 255, 0);
    const Bytes text = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    CFileProject project;
    ASSERT_TRUE(project.Build(TempFile("bad.kst"), {huge, text, good}));
    CPageRecord page(&project, u"http://a/", true);
    CPageCapture* tooLarge = AddCapture(page, project, 1);
    CPageCapture* notPng = AddCapture(page, project, 2);
    CPageCapture* fine = AddCapture(page, project, 3);
    CPageCapture* missing = AddCapture(page, project, 3);
    // With no entry, LoadImage has nothing to read, and this capture adds no warning.
    missing->m_archiveEntry = nullptr;  // no entry and no bytes

    EXPECT_FALSE(tooLarge->LoadImage());
    EXPECT_FALSE(notPng->LoadImage());
    // A capture that has already failed does not warn again, so the whole test sees two warnings:
    // one for id 1 and one for id 2.
    EXPECT_FALSE(notPng->LoadImage());  // warned once per capture
    EXPECT_TRUE(fine->LoadImage());
    EXPECT_FALSE(missing->LoadImage());
    EXPECT_TRUE(tooLarge->m_image.IsEmpty());
    EXPECT_TRUE(notPng->m_image.IsEmpty());
    // Only the capture that loaded joins the ring; failed loads stay out of it.
    EXPECT_EQ(project.RingSize(), 1);
    ASSERT_EQ(project.warnings.size(), 2u);
    // Each warning carries the capture's number in parentheses: 1, then 2.
    EXPECT_EQ(QStr8(project.warnings[0]), "캡쳐 이미지(1)를 프로젝트 파일에서 읽을 수 없습니다.");
    EXPECT_EQ(QStr8(project.warnings[1]), "캡쳐 이미지(2)를 프로젝트 파일에서 읽을 수 없습니다.");

    // A capture list skips the bad ones and keeps the good one.
    unsigned w = 0, h = 0;
    uint32_t pixel = 0;
    ASSERT_TRUE(Decode(Bytes(fine->m_image.GetData(), fine->m_image.GetData() + fine->m_image.GetCount()), &w, &h,
                       &pixel));
    EXPECT_EQ(pixel, 0x00FF00u);
}

TEST(PageCapture, LoadImage_keepsTheLoadedBytesWithinTheBudget)
{
    // Three entries of 12 MiB each (a valid PNG followed by padding): the third load gives the
    // first capture's bytes back; it reads again from its entry when needed.
    std::vector<Bytes> blobs;
    for (int i = 0; i < 3; ++i) {
        Bytes blob = SolidPng(2, 2, uint8_t(i), 0, 0);
        // Each blob is a valid PNG padded to 12 MiB with its own index byte. Two blobs stay loaded
        // together; the third load pushes the oldest one out.
        blob.resize(12u << 20, uint8_t(i));
        blobs.push_back(blob);
    }
    CFileProject project;
    ASSERT_TRUE(project.Build(TempFile("budget.kst"), blobs));
    CPageRecord page(&project, u"http://a/", true);
    CPageCapture* c1 = AddCapture(page, project, 1);
    CPageCapture* c2 = AddCapture(page, project, 2);
    CPageCapture* c3 = AddCapture(page, project, 3);
    ASSERT_TRUE(c1->LoadImage());
    ASSERT_TRUE(c2->LoadImage());
    ASSERT_TRUE(c3->LoadImage());
    // The evicted capture loses its bytes and leaves the ring. It keeps its archive entry, so
    // HasImage stays true.
    EXPECT_TRUE(c1->m_image.IsEmpty());
    EXPECT_FALSE(c1->IsLinked());
    EXPECT_TRUE(c1->HasImage());
    EXPECT_EQ(project.RingSize(), 2);
    ASSERT_TRUE(c1->LoadImage());
    EXPECT_EQ(c1->m_image.GetCount(), int(12u << 20));
    EXPECT_EQ(c1->m_image.GetData()[100], 0);
    // Three first loads plus one reload of c1 make 4 reads.
    EXPECT_EQ(project.reads, 4);
}

TEST(PageCapture, TakeNewArchiveEntry_givesTheLowestFreeId)
{
    CFileProject project;
    ASSERT_TRUE(project.Build(TempFile("ids.kst"), {SolidPng(1, 1, 1, 1, 1), SolidPng(1, 1, 2, 2, 2)}));
    CPageRecord page(&project, u"http://a/", true);
    CPageCapture capture(&page, u"subtitle");
    // The archive already holds ids 1 and 2, so the new entry gets 3, and GetNumber follows the
    // entry.
    ASSERT_TRUE(capture.TakeNewArchiveEntry());
    EXPECT_EQ(capture.m_captureId, 3u);
    EXPECT_EQ(capture.GetNumber(), 3u);

    // No archive: numbers no capture of the pages uses.
    CPageProject plain;
    CPageCollection pages(nullptr, &plain);
    auto* first = new CPageRecord(&plain, u"http://b/", true);
    auto* second = new CPageRecord(&plain, u"http://c/", true);
    pages.AddPage(first);
    pages.AddPage(second);
    // The pages already use capture numbers 1 and 2. Without an archive, TakeNewArchiveEntry fails
    // but still assigns the lowest unused number: 3 first, then 4 once that capture is added to
    // the page.
    first->m_pageCapture.m_captureId = 1;
    auto* taken = new CPageCapture(second, u"subtitle");
    taken->m_captureId = 2;
    second->m_itemCaptures.Add(taken);
    for (uint32_t expected : {3u, 4u}) {
        auto* capture = new CPageCapture(first, u"subtitle");
        EXPECT_FALSE(capture->TakeNewArchiveEntry());
        EXPECT_EQ(capture->m_archiveEntry, nullptr);
        EXPECT_EQ(capture->GetNumber(), expected);
        first->m_itemCaptures.Add(capture);
    }
}

TEST(PageCapture, WritePngFile_scalesToThePercentageOrWritesTheStoredBytes)
{
    struct Case {
        unsigned width, height;
        int percent;
        bool written;
        bool stored;  // the stored bytes unchanged
        unsigned outWidth, outHeight;
    };
    // Each new side is (side x percent + 50) / 100. For 200 x 50 at 50 that gives 100 x 25. For 1
    // x 1 at 33 it gives (33 + 50) / 100 = 0, so the stored bytes are written instead. At 100
    // percent the stored bytes are written too, and a percent of -1 writes no file.
    const Case cases[] = {
        {100, 100, 33, true, false, 33, 33},  // (33 x 100 + 50) / 100
        {1, 1, 33, true, true, 1, 1},         // new size 0
        {100, 100, 100, true, true, 100, 100},
        {200, 50, 50, true, false, 100, 25},
        {100, 100, -1, false, false, 0, 0},
    };
    CPageProject project;
    CPageRecord page(&project, u"http://a/", true);
    int n = 0;
    for (const Case& c : cases) {
        CPageCapture capture(&page, nullptr);
        const Bytes png = SolidPng(c.width, c.height, 255, 0, 0);
        capture.m_image.Append(png.data(), int(png.size()));
        capture.m_width = int32_t(c.width);
        capture.m_height = int32_t(c.height);
        const std::string path = TempFile("scaled" + std::to_string(n++) + ".png");
        EXPECT_EQ(capture.WritePngFile(Wide(path), c.percent), c.written) << c.width << " " << c.percent;
        if (!c.written) {
            EXPECT_FALSE(FileExists(Wide(path)));
            continue;
        }
        const Bytes out = ReadAll(path);
        // Equal bytes mean the stored PNG was written as it is; different bytes mean it was
        // decoded, scaled and encoded again.
        EXPECT_EQ(out == png, c.stored);
        unsigned w = 0, h = 0;
        uint32_t pixel = 0;
        ASSERT_TRUE(Decode(out, &w, &h, &pixel));
        EXPECT_EQ(w, c.outWidth);
        EXPECT_EQ(h, c.outHeight);
        EXPECT_EQ(pixel, 0xFF0000u);  // red stays red
    }
    CPageCapture empty(&page, nullptr);
    EXPECT_FALSE(empty.WritePngFile(Wide(TempFile("none.png")), 33));
    CPageCapture some(&page, nullptr);
    const Bytes png = SolidPng(2, 2, 1, 2, 3);
    some.m_image.Append(png.data(), int(png.size()));
    EXPECT_FALSE(some.WritePngFile(u"", 33));
    EXPECT_FALSE(some.WritePngFile(nullptr, 33));
}

TEST(PageCapture, WritePngFile_fallsBackToTheStoredBytesWhenTheyDoNotDecode)
{
    CPageProject project;
    CPageRecord page(&project, u"http://a/", true);
    CPageCapture capture(&page, nullptr);
    const Bytes junk = {1, 2, 3, 4, 5};
    capture.m_image.Append(junk.data(), int(junk.size()));
    capture.m_width = 100;
    capture.m_height = 100;
    const std::string path = TempFile("junk.png");
    // Bytes that do not decode cannot be scaled, so they are written unchanged and the call still
    // succeeds.
    EXPECT_TRUE(capture.WritePngFile(Wide(path), 33));
    EXPECT_EQ(ReadAll(path), junk);
}

TEST(CapturePng, HalftoneScaleAveragesAndEncodingKeepsChannels)
{
    // Two columns, black and white, halved to one grey pixel.
    const uint32_t src[2] = {0xFF000000u, 0xFFFFFFFFu};
    uint32_t dest = 0;
    // Black and white average to 127.5 per channel, which comes out as 128, and alpha stays 255.
    ScaleBgraHalftone(src, 2, 1, &dest, 1, 1);
    EXPECT_EQ(dest & 0xFFu, 128u);
    EXPECT_EQ((dest >> 24) & 0xFFu, 255u);
    // B, G, R, A pixels become red, green, blue bytes in that order.
    const uint32_t pixel = 0x80112233u;  // red 0x11, green 0x22, blue 0x33
    unsigned char rgb[3] = {};
    BgraToRgb(&pixel, 1, 1, 1, rgb);
    EXPECT_EQ(rgb[0], 0x11);
    EXPECT_EQ(rgb[1], 0x22);
    EXPECT_EQ(rgb[2], 0x33);
    CByteBuffer out;
    // A width of 0 is refused, and the output buffer is left empty.
    EXPECT_FALSE(EncodePngRgb24(rgb, 0, 1, out));
    EXPECT_TRUE(out.IsEmpty());
}
