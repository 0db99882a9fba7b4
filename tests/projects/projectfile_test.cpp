// The project file: what a save writes and a load reads back, byte checks against archives built
// by hand, and files that are damaged or hostile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/datetime.h"
#include "projects/captures.h"
#include "tests/projects/project_support.h"
#include "tests/support/scripted_ui.h"

namespace {

// Converts a wide text to UTF-8 through the test helper, copying its buffer into a std::u16string
// first. Every comparison below is then made on std::string values.
std::string Text(const CWideText& t) { return Utf8ForTest(std::u16string(t.Get())); }

// Copies a byte buffer's contents into a vector so that gtest can compare it with the PNG bytes a
// test made. An empty buffer gives an empty vector.
std::vector<uint8_t> Bytes(const CByteBuffer& b)
{
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetCount());
}

// Everything of a page that a file keeps, for comparison.
struct PageView {
    int state;
    std::string title, address, created, checked, description, scores, json, source;
    int captureWidth, captureHeight;
    bool captureImage;
    std::vector<std::string> items;  // key|selection|description|w|h
    bool errorAnswerIsPage, titleUnconfirmed;

    // Compares every field, so two views match only if all texts, both times, the capture size,
    // image presence, item lines and both flags agree. The capture bytes themselves are not
    // compared, because ViewOf records only whether an image is present.
    bool operator==(const PageView& o) const
    {
        return errorAnswerIsPage == o.errorAnswerIsPage && titleUnconfirmed == o.titleUnconfirmed &&
               state == o.state && title == o.title && address == o.address && created == o.created &&
               checked == o.checked && description == o.description && scores == o.scores && json == o.json &&
               source == o.source && captureWidth == o.captureWidth && captureHeight == o.captureHeight &&
               captureImage == o.captureImage && items == o.items;
    }
};

// Any value whose kind is not a date gives "unset", so a time that was emptied and one that could
// not be read compare equal. Dates use the stored style, as in "2024/03/01 09:05:07".
std::string TimeText(const CDateTimeValue& v)
{
    if (v.Kind() != CDateTimeValue::KindDate)
        return "unset";
    CWideText t;
    v.Format(&t, kDateStyleStored);
    return Text(t);
}

// Takes a snapshot of a page through its public fields. Scores go through AppendScoreText, so the
// view holds the score text that the page itself produces.
PageView ViewOf(CPageRecord* page)
{
    PageView v;
    v.state = page->m_checkState;
    v.title = Text(page->m_title);
    v.address = Text(page->m_address);
    v.created = TimeText(page->m_created);
    v.checked = TimeText(page->m_checkTime);
    v.description = Text(page->m_description);
    CWideText scores;
    page->AppendScoreText(scores);
    v.scores = Text(scores);
    v.json = Text(page->m_resultJson);
    v.source = Text(page->m_pageSource);
    v.captureWidth = page->m_pageCapture.m_width;
    v.captureHeight = page->m_pageCapture.m_height;
    v.captureImage = page->m_pageCapture.HasImage();
    v.errorAnswerIsPage = page->m_errorAnswerIsPage != 0;
    v.titleUnconfirmed = page->m_titleUnconfirmed != 0;
    // Each item capture becomes one line, joined with '|', in the page's order, so a capture that
    // is lost or moved on load fails the comparison.
    for (int i = 0; i < page->m_itemCaptures.GetCount(); ++i) {
        CPageCapture* c = page->m_itemCaptures.GetAt(i);
        v.items.push_back(Text(c->m_key) + "|" + std::to_string(c->m_selection) + "|" + Text(c->m_description) + "|" +
                          std::to_string(c->m_width) + "|" + std::to_string(c->m_height));
    }
    return v;
}

// One named round-trip scenario; build fills a fresh project before it is written.
struct RoundTripCase {
    const char* name;
    std::function<void(CTestProject&)> build;
};

// Every test works in its own folder from NewTestFolder, and Path appends a file name to it as
// given.
class ProjectFileTest : public ::testing::Test {
protected:
    std::string m_folder = NewTestFolder("file");
    std::string Path(const char* name) { return m_folder + name; }
};

TEST_F(ProjectFileTest, savedProjectsReadBackAsTheyWere)
{
    const std::vector<uint8_t> png = MakePng(4, 3);
    // Each case fills a fresh project, and the loop below gives every case the same three root
    // texts before it writes and reopens the file. Only pages with m_saved set are compared, so a
    // page added with false as its second argument is not counted.
    const RoundTripCase cases[] = {
        {"no pages", [](CTestProject& p) { p.AddPage(u"http://live.example/", false); }},
        {"one page",
         [](CTestProject& p) {
             CPageRecord* page = p.AddPage(u"http://a.example/x?q=1#f");
             page->m_title = u"첫 페이지";
             page->m_checkState = kPageStateReady;
             page->m_created = Stamp(2024, 3, 1, 9, 5, 7);
             page->m_checkTime = Stamp(2024, 3, 2, 23, 59, 59);
             page->m_description = u"설명\n두 줄";
             page->m_resultJson = u"{\"Title\":\"x\"}";
             page->m_pageSource = u".<html>본문</html>";
             // Scores are set as text in which each "/key:…" group is one item. The comparison
             // reads them back through AppendScoreText, so the round trip must give back the same
             // text.
             page->SetScores(kNoWorkView, nullptr, u"/altText:3:1:1:1:2/linkText:2:2:0:0:-1");
         }},
        {"two pages with captures",
         [&png](CTestProject& p) {
             p.AddPage(u"http://live.example/", false);
             CPageRecord* first = p.AddPage(u"http://a.example/");
             first->m_resultJson = u"{}";
             SetImage(first->m_pageCapture, png, 4, 3);
             AddItemCapture(first, u"altText", &png, u"첫째", 0);
             AddItemCapture(first, u"linkText", nullptr, u"no image");
             AddItemCapture(first, u"frame", &png, u"셋째", 1);
             CPageRecord* second = p.AddPage(u"https://b.example/");
             second->m_pageSource = u".b";
         }},
        {"empty source", [](CTestProject& p) { p.AddPage(u"http://a.example/")->m_pageSource.Empty(); }},
        {"unset times",
         [](CTestProject& p) {
             CPageRecord* page = p.AddPage(u"http://a.example/");
             page->m_created.Empty();
             page->m_checkTime.Empty();
         }},
        {"emoji title", [](CTestProject& p) { p.AddPage(u"http://a.example/")->m_title = u"검사 \U0001F600 끝"; }},
        {"error answer audited, titles confirmed or not",
         [](CTestProject& p) {
             CPageRecord* audited = p.AddPage(u"http://a.example/custom-404");
             audited->m_errorAnswerIsPage = 1;
             audited->m_title = u"Not found";
             CPageRecord* unconfirmed = p.AddPage(u"http://a.example/was-500");
             unconfirmed->m_titleUnconfirmed = 1;
             unconfirmed->m_title = u"Error response";
             CPageRecord* both = p.AddPage(u"http://a.example/both");
             both->m_errorAnswerIsPage = 1;
             both->m_titleUnconfirmed = 1;
         }},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, named after the case, so no case reads a file that
        // another case wrote.
        const std::string path = Path((std::string(c.name) + ".kst").c_str());
        CTestProject written;
        c.build(written);
        written.doc.m_targetName = u"기관";
        written.doc.m_secondText = u"second";
        written.doc.m_opinion = u"의견";
        // WriteFile reports a detail code through the pointer. Successful writes in these tests
        // give 1, and the failed writes further down give -7.
        int detail = 0;
        ASSERT_EQ(written.doc.WriteFile(W(path), &detail), kWriteOk);
        EXPECT_EQ(detail, 1);
        // The page without an image lost its item capture once the file was written.
        std::vector<PageView> expected;
        // The expected views are taken after WriteFile, because writing changes the pages in
        // memory: item captures without an image are dropped. Views taken before the write would
        // expect one item too many.
        for (int i = 0; i < written.Count(); ++i)
            if (written.Page(i)->m_saved)
                expected.push_back(ViewOf(written.Page(i)));

        // The project that is read into already holds an unsaved page. The m_saved filter leaves
        // that page out, so only what came from the file is compared.
        CTestProject read;
        read.AddPage(u"http://live.example/", false);
        ASSERT_EQ(read.doc.Open(W(path), true), kPackOk);
        EXPECT_EQ(N(read.doc.GetPath()), path);
        EXPECT_EQ(Text(read.doc.m_targetName), "기관");
        EXPECT_EQ(Text(read.doc.m_secondText), "second");
        EXPECT_EQ(Text(read.doc.m_opinion), "의견");
        std::vector<PageView> got;
        for (int i = 0; i < read.Count(); ++i)
            if (read.Page(i)->m_saved)
                got.push_back(ViewOf(read.Page(i)));
        // Page order must survive the round trip. Views are compared index by index, and the title
        // and created time are printed on a mismatch.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(got[i] == expected[i]) << "page " << i << ": " << got[i].title << " " << got[i].created;
        // Captures come back without their bytes and load them on demand.
        for (int i = 0; i < read.Count(); ++i) {
            CPageRecord* page = read.Page(i);
            // After Open, HasImage is true while m_image is still empty: a capture knows it has a
            // picture but holds no bytes. LoadCaptureImage reads the bytes from the opened file,
            // and the capture is then linked to it.
            if (page->m_pageCapture.HasImage()) {
                EXPECT_EQ(page->m_pageCapture.m_image.GetCount(), 0);
                ASSERT_TRUE(read.doc.LoadCaptureImage(&page->m_pageCapture));
                EXPECT_EQ(Bytes(page->m_pageCapture.m_image), png);
                EXPECT_TRUE(page->m_pageCapture.IsLinked());
            }
            // Every item capture still present after the write had an image, so each one must load
            // and match the PNG byte for byte.
            for (int k = 0; k < page->m_itemCaptures.GetCount(); ++k) {
                ASSERT_TRUE(read.doc.LoadCaptureImage(page->m_itemCaptures.GetAt(k)));
                EXPECT_EQ(Bytes(page->m_itemCaptures.GetAt(k)->m_image), png);
            }
        }
    }
}

// A failed write keeps the imageless item capture in memory and creates no file. Only a successful
// write removes that capture.
TEST_F(ProjectFileTest, itemCapturesWithoutImageGoOnlyOnceTheFileIsWritten)
{
    CTestProject p;
    CPageRecord* page = p.AddPage(u"http://a.example/");
    AddItemCapture(page, u"altText", nullptr);
    {
        // The hook makes every write operation fail. The previous hook is restored inside the
        // block, so the later write in this test succeeds.
        const FileFaultHook previous = SetFileFaultHook([](FileOp op, const char16_t*) { return op == FileOp::Write; });
        int detail = 0;
        EXPECT_NE(p.doc.WriteFile(W(Path("failed.kst")), &detail), kWriteOk);
        EXPECT_EQ(detail, -7);
        SetFileFaultHook(previous);
    }
    // The failed write leaves no partial file behind.
    EXPECT_FALSE(FileExists(W(Path("failed.kst"))));
    EXPECT_EQ(page->m_itemCaptures.GetCount(), 1);
    int detail = 0;
    ASSERT_EQ(p.doc.WriteFile(W(Path("written.kst")), &detail), kWriteOk);
    EXPECT_EQ(page->m_itemCaptures.GetCount(), 0);
}

// A file already at the target path is neither replaced nor deleted. WriteFile answers
// kWriteCannotCreate, shows one message box, and the file keeps its four bytes.
TEST_F(ProjectFileTest, writerNeverOverwritesOrDeletesAnExistingFile)
{
    const std::string path = Path("someone.kst");
    ASSERT_TRUE(WriteWholeFile(W(path), "keep", 4));
    CTestProject p;
    p.AddPage(u"http://a.example/");
    CScriptedUiSeam ui;
    // The scripted UI answers the one message box that the refused write raises, so the test never
    // waits for input.
    ui.AnswerMessageBox(IDOK);  // 4274
    int detail = 0;
    EXPECT_EQ(p.doc.WriteFile(W(path), &detail), kWriteCannotCreate);
    EXPECT_EQ(detail, -7);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_NE(ui.MessageBoxes()[0].text.find(u"파일을 생성할 수 없습니다"), std::u16string::npos);
    // Maps the file again to prove that its content is still exactly "keep".
    CMappedFile kept;
    ASSERT_TRUE(kept.Open(W(path)));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.GetData()), size_t(kept.GetSize())), "keep");
}

// A capture whose bytes are not a PNG is left out of the file with one warning naming the page
// address. The captures on either side of it are still written.
TEST_F(ProjectFileTest, captureWhoseBytesWontLoadIsSkippedWithAWarning)
{
    const std::vector<uint8_t> png = MakePng(2, 2);
    // Twenty-four bytes, enough to fill a PNG signature and header, but not a PNG.
    const std::vector<uint8_t> notPng = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    CTestProject p;
    CPageRecord* page = p.AddPage(u"http://a.example/");
    AddItemCapture(page, u"altText", &png);
    // The bad capture gets a size of 2 x 2, so only its bytes are wrong.
    SetImage(*AddItemCapture(page, u"linkText", nullptr), notPng, 2, 2);
    AddItemCapture(page, u"frame", &png);
    // Writing twice shows that the warning comes again, so the failing capture is still in memory
    // after the first write. ClearWarnings makes each count start from zero.
    for (const char* name : {"first.kst", "second.kst"}) {
        p.doc.ClearWarnings();
        int detail = 0;
        ASSERT_EQ(p.doc.WriteFile(W(Path(name)), &detail), kWriteOk) << name;
        ASSERT_EQ(p.doc.GetWarnings().GetCount(), 1);
        EXPECT_NE(std::u16string(p.doc.GetWarnings().GetData()[0].Get()).find(u"http://a.example/"),
                  std::u16string::npos);
    }
    CTestProject read;
    // Only two item captures come back. "frame" is now at index 1, because the failed capture
    // between the two was not written.
    ASSERT_EQ(read.doc.Open(W(Path("second.kst")), false), kPackOk);
    ASSERT_EQ(read.Count(), 1);
    ASSERT_EQ(read.Page(0)->m_itemCaptures.GetCount(), 2);
    EXPECT_EQ(Text(read.Page(0)->m_itemCaptures.GetAt(1)->m_key), "frame");
}

// The size cap is applied to the PNG header before any decoding. A header that is too wide fails
// with one warning, while a picture 16384 pixels wide still loads.
TEST_F(ProjectFileTest, captureImagesLargerThanTheCapFailAlone)
{
    // A PNG header that claims 20000 x 10 pixels: refused without decoding, with a warning.
    std::vector<uint8_t> huge = MakePng(1, 1);
    // The header must reach at least byte 23 before the width bytes can be rewritten.
    ASSERT_GE(huge.size(), 24u);
    // In a PNG the IHDR width is the big-endian 32-bit value at bytes 16 to 19. Only these four
    // bytes are rewritten, so the height stays as MakePng made it.
    huge[16] = 0;
    huge[17] = 0;
    huge[18] = 0x4E;
    huge[19] = 0x20;
    CTestProject p;
    CPageRecord* page = p.AddPage(u"http://a.example/");
    CPageCapture* big = AddItemCapture(page, u"altText", &huge);
    // This capture is added without an image and then given a 16384 x 1 PNG.
    CPageCapture* fine = AddItemCapture(page, u"frame", nullptr);
    const std::vector<uint8_t> png = MakePng(16384, 1);
    SetImage(*fine, png, 16384, 1);
    // The too-wide image is refused when it is loaded, and one warning is added for it.
    EXPECT_FALSE(p.doc.LoadCaptureImage(big));
    EXPECT_EQ(p.doc.GetWarnings().GetCount(), 1);
    EXPECT_TRUE(p.doc.LoadCaptureImage(fine));
}

// Captures read from an opened project stay within the loaded-bytes budget: the oldest give their
// bytes back and read them again when needed, also while a save writes them.
TEST_F(ProjectFileTest, loadedCapturesStayWithinTheBudgetAndStillSaveWhole)
{
    // Keeps each capture's full bytes, padding included, for the byte comparison after the second
    // save.
    std::vector<std::vector<uint8_t>> images;
    CTestProject written;
    for (int i = 0; i < 3; ++i) {
        // Three different pictures, each padded behind its PNG data to 12 MiB, so all three loaded
        // together would hold 36 MiB.
        std::vector<uint8_t> png = MakePng(2, 2, 0x100000u * unsigned(i + 1));
        png.resize(12u << 20, uint8_t(i + 1));  // bytes behind the picture: 12 MiB each
        images.push_back(png);
        CWideText address;
        address.Format(u"http://p%d.example/", i);
        SetImage(written.AddPage(address)->m_pageCapture, png, 2, 2);
    }
    int detail = 0;
    ASSERT_EQ(written.doc.WriteFile(W(Path("heavy.kst")), &detail), kWriteOk);

    CTestProject read;
    ASSERT_EQ(read.doc.Open(W(Path("heavy.kst")), false), kPackOk);
    ASSERT_EQ(read.Count(), 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(read.doc.LoadCaptureImage(&read.Page(i)->m_pageCapture));
    EXPECT_TRUE(read.Page(0)->m_pageCapture.m_image.IsEmpty());  // given back
    EXPECT_FALSE(read.Page(0)->m_pageCapture.IsLinked());
    EXPECT_TRUE(read.Page(0)->m_pageCapture.HasImage());
    // Whatever stays loaded must fit within kLoadedCaptureBudget.
    int64_t loaded = 0;
    for (int i = 0; i < 3; ++i)
        loaded += read.Page(i)->m_pageCapture.m_image.GetCount();
    EXPECT_LE(loaded, kLoadedCaptureBudget);

    // Saving the read project must still write page 0's capture, whose bytes were given back, so
    // the writer reads them again from the opened file. Zero warnings means no capture was
    // dropped.
    ASSERT_EQ(read.doc.WriteFile(W(Path("heavy2.kst")), &detail), kWriteOk);
    EXPECT_EQ(read.doc.GetWarnings().GetCount(), 0);
    CTestProject again;
    ASSERT_EQ(again.doc.Open(W(Path("heavy2.kst")), false), kPackOk);
    ASSERT_EQ(again.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(again.doc.LoadCaptureImage(&again.Page(i)->m_pageCapture));
        // Comparing against images also checks the padding, so each capture's whole 12 MiB
        // survived two saves.
        EXPECT_TRUE(Bytes(again.Page(i)->m_pageCapture.m_image) == images[size_t(i)]);
    }
}

// ---- Byte checks against archives built by hand ----------------------------------------------------

struct Record {
    // owner is the entry id that the attribute belongs to, with 0 for the root; type and kind are
    // the values stored in the directory.
    uint32_t owner;
    int type;
    int kind;
};

// Reads a blob attribute as 32-bit ints in machine byte order. A missing attribute, or one of
// another kind, gives an empty vector.
std::vector<int32_t> Ints(CPackArchive& a, uint32_t owner, uint8_t type)
{
    CPackAttribute* r = a.FindAttribute(owner, type);
    if (r == nullptr || r->kind != kPackKindBlob)
        return {};
    int n = 0;
    const uint8_t* v = a.GetAttributeValue(r, &n);
    // n / 4 truncates, so a byte count that is not a multiple of four drops its remainder, and
    // memcpy never reads past the n bytes.
    std::vector<int32_t> out(size_t(n / 4));
    std::memcpy(out.data(), v, out.size() * 4);
    return out;
}

std::string TextAttr(CPackArchive& a, uint32_t owner, uint8_t type)
{
    CPackAttribute* r = a.FindAttribute(owner, type);
    if (r == nullptr || r->kind != kPackKindText)
        return "<none>";
    // Pool bytes as stored: UTF-8 followed by exactly one NUL.
    const uint8_t* pool = a.GetPool().GetData() + r->PoolOffset();
    const int n = r->PoolLength();
    EXPECT_GE(n, 1);
    EXPECT_EQ(pool[n - 1], 0);
    // n - 1 drops the NUL; a three-byte UTF-8 title, for example, is stored with n = 4.
    return std::string(reinterpret_cast<const char*>(pool), size_t(n - 1));
}

// What stands in a page's source while it has none (being fetched, failed, none to show) is a
// note, never the page's source: it is written as an empty source and reads back as none.
TEST_F(ProjectFileTest, notesInPlaceOfTheSourceAreNotWrittenAsSource)
{
    // All three notes start with '*', while every real source in these tests starts with '.'.
    // After the round trip, none of the three pages has a source.
    const char16_t* const notes[] = {u"*소스를 얻어오는 중입니다", u"*소스를 얻을 수 없습니다.\n\n소스탭을 더블클릭하여 다시 시도하십시오.",
                                     u"*소스보기할 내용이 없습니다"};
    CTestProject p;
    for (const char16_t* note : notes)
        p.AddPage(u"http://a.example/")->m_pageSource = note;
    // A source with a '*' after its first character is kept as written.
    p.AddPage(u"http://b.example/")->m_pageSource = u".<p>*</p>";
    const std::string path = Path("notes.kst");
    int detail = 0;
    ASSERT_EQ(p.doc.WriteFile(W(path), &detail), kWriteOk);
    CTestProject read;
    ASSERT_EQ(read.doc.Open(W(path), true), kPackOk);
    ASSERT_EQ(read.Count(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(read.Page(i)->m_pageSource.IsEmpty()) << i;
    EXPECT_EQ(Text(read.Page(3)->m_pageSource), ".<p>*</p>");
}

TEST_F(ProjectFileTest, entryIdsAndAttributesFollowTheFileLayout)
{
    const std::vector<uint8_t> png = MakePng(3, 2);
    CTestProject p;
    p.AddPage(u"http://live.example/", false);
    CPageRecord* first = p.AddPage(u"http://a.example/");
    first->m_title = u"가";
    first->m_checkState = kPageStateReady;
    first->m_created = Stamp(2024, 3, 1, 9, 5, 7);
    first->m_checkTime.Empty();
    first->m_description = u"d";
    first->m_resultJson = u"J";
    first->m_pageSource = u".S";
    first->SetScores(kNoWorkView, nullptr, u"/altText:3:1:1:1:2");
    SetImage(first->m_pageCapture, png, 3, 2);
    AddItemCapture(first, u"altText", &png, u"설명", 1);
    CPageRecord* second = p.AddPage(u"http://b.example/");
    second->m_created = Stamp(2025, 12, 31, 0, 0, 0);
    second->m_resultJson = u"{}";
    second->m_pageSource = u".b";
    const std::string path = Path("layout.kst");
    int detail = 0;
    ASSERT_EQ(p.doc.WriteFile(W(path), &detail), kWriteOk);

    // Entries are numbered with the saved pages first, in page-list order (ids 1 and 2). Page 1's
    // children follow as 3, 4 and 5, then page 2's source as 6. The unsaved page gets no entry.
    CPackArchive a;
    ASSERT_EQ(a.Open(W(path)), kPackOk);
    // The records in the order the layout gives them.
    const std::vector<Record> expected = {
        {0, 32, 0}, {0, 33, 0}, {0, 34, 0}, {0, 35, 1}, {0, 36, 0}, {0, 37, 0},
        {1, 1, 1}, {1, 2, 1}, {1, 32, 128}, {1, 33, 0}, {1, 34, 0}, {1, 35, 0}, {1, 36, 0}, {1, 37, 0}, {1, 38, 0}, {1, 39, 1},
        {2, 1, 1}, {2, 2, 1}, {2, 32, 128}, {2, 33, 0}, {2, 34, 0}, {2, 35, 0}, {2, 36, 0}, {2, 37, 0}, {2, 38, 0}, {2, 39, 1},
        {3, 1, 1}, {3, 2, 1},
        {4, 1, 1}, {4, 2, 1}, {4, 128, 128}, {4, 129, 128},
        {5, 1, 1}, {5, 2, 1}, {5, 128, 128}, {5, 129, 128}, {5, 130, 0}, {5, 131, 128}, {5, 132, 0},
        {6, 1, 1}, {6, 2, 1},
    };
    // The kinds, as the reads below use them, are 0 for text, 1 for blob and 128 for integer. Root
    // attributes 32 to 37 come first, then each entry's attributes in id order. Every entry has
    // blobs of types 1 and 2; pages also carry 32 to 39, capture 4 carries 128 and 129, and item
    // capture 5 carries 128 to 132.
    ASSERT_EQ(a.GetAttributeCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const CPackAttribute* r = a.GetAttribute(int(i));
        EXPECT_EQ(r->owner, expected[i].owner) << i;
        EXPECT_EQ(int(r->type), expected[i].type) << i;
        EXPECT_EQ(int(r->kind), expected[i].kind) << i;
    }
    // The page list is a count followed by entry ids: two pages, ids 1 and 2.
    EXPECT_EQ(Ints(a, 0, 35), (std::vector<int32_t>{2, 1, 2}));
    // A child list is a count followed by (type, id) pairs. Here they are type 0, the source, in
    // entry 3; type 2, the page capture, in entry 4; and type 3, the item capture, in entry 5.
    EXPECT_EQ(Ints(a, 1, 39), (std::vector<int32_t>{3, 0, 3, 2, 4, 3, 5}));
    EXPECT_EQ(Ints(a, 2, 39), (std::vector<int32_t>{1, 0, 6}));
    // Text attributes are stored as UTF-8 in the pool; this is the one-character title set above.
    EXPECT_EQ(TextAttr(a, 1, 33), "\xea\xb0\x80");
    EXPECT_EQ(TextAttr(a, 1, 35), "2024/03/01 09:05:07");
    // An unset time is still written, as a date text with year 0000.
    EXPECT_EQ(TextAttr(a, 1, 36), "0000/01/01 00:00:00");
    EXPECT_EQ(TextAttr(a, 2, 35), "2025/12/31 00:00:00");
    EXPECT_EQ(TextAttr(a, 1, 38), "/altText:3:1:1:1:2");
    EXPECT_EQ(TextAttr(a, 5, 130), "altText");
    int32_t v = 0;
    // The integers are page state (32), capture width and height (128 and 129, which are 3 and 2
    // as SetImage gave them) and the item selection (131).
    a.GetIntAttribute(1, 32, &v);
    EXPECT_EQ(v, kPageStateReady);
    a.GetIntAttribute(4, 128, &v);
    EXPECT_EQ(v, 3);
    a.GetIntAttribute(4, 129, &v);
    EXPECT_EQ(v, 2);
    a.GetIntAttribute(5, 131, &v);
    EXPECT_EQ(v, 1);
    // Levels: texts 9, images 0; data start right behind the directory, page entries first.
    const int levels[] = {9, 9, 9, 0, 0, 9};
    for (uint32_t id = 1; id <= 6; ++id)
        EXPECT_EQ(int(a.FindEntry(id)->level), levels[id - 1]) << id;
    // The header takes 32 bytes and the directory follows it, so the first page entry's data start
    // at 32 plus the directory size.
    EXPECT_EQ(a.FindEntry(1)->DataOffset(), 32 + a.GetDirectorySize());
    // Plain sizes are UTF-16 byte counts: result text "J" is 2 bytes and source ".S" is 4. A
    // capture's plain size is its PNG's size.
    EXPECT_EQ(a.FindEntry(1)->plainSize, 2u);
    EXPECT_EQ(a.FindEntry(3)->plainSize, 4u);
    EXPECT_EQ(a.FindEntry(4)->plainSize, png.size());
}

// A project file built byte by byte by a script of its own (fuzz/make-project-seeds.py) reads as
// the script meant it, and the writer gives back the very same bytes.
TEST_F(ProjectFileTest, fileBuiltByHandReadsBackAndIsWrittenByteForByte)
{
    // KST_PROJECT_SEEDS is a macro naming the folder that holds the seed files.
    const std::string seed = std::string(KST_PROJECT_SEEDS) + "/two-pages.kst";
    CTestProject p;
    ASSERT_EQ(p.doc.Open(W(seed), false), kPackOk);
    EXPECT_EQ(Text(p.doc.m_targetName), "target");
    EXPECT_EQ(Text(p.doc.m_opinion), "opinion");
    ASSERT_EQ(p.Count(), 2);
    CPageRecord* first = p.Page(0);
    EXPECT_EQ(Text(first->m_title), "A");
    EXPECT_EQ(first->m_checkState, 2);
    EXPECT_EQ(TimeText(first->m_created), "2024/03/01 09:05:07");
    EXPECT_EQ(TimeText(first->m_checkTime), "unset");
    EXPECT_EQ(Text(first->m_pageSource), ".<html></html>");
    // The page capture keeps the id of the entry it was read from.
    EXPECT_EQ(first->m_pageCapture.m_captureId, 4u);
    ASSERT_EQ(first->m_itemCaptures.GetCount(), 1);
    EXPECT_EQ(Text(first->m_itemCaptures.GetAt(0)->m_key), "altText");
    EXPECT_EQ(first->m_itemCaptures.GetAt(0)->m_selection, 1);
    EXPECT_EQ(Text(p.Page(1)->m_title), "\uBE44");
    EXPECT_TRUE(p.Page(1)->m_pageSource.IsEmpty());

    const std::string path = Path("rewritten.kst");
    int detail = 0;
    ASSERT_EQ(p.doc.WriteFile(W(path), &detail), kWriteOk);
    // The seed and the rewritten file are mapped and compared whole. Equal sizes are asserted
    // first, so the loop may index b at a's positions.
    CMappedFile original, rewritten;
    ASSERT_TRUE(original.Open(W(seed)));
    ASSERT_TRUE(rewritten.Open(W(path)));
    const std::vector<uint8_t> a(original.GetData(), original.GetData() + original.GetSize());
    const std::vector<uint8_t> b(rewritten.GetData(), rewritten.GetData() + rewritten.GetSize());
    ASSERT_EQ(a.size(), b.size());
    // Finds the first differing offset, so a failure reports where the files part.
    size_t firstDifference = 0;
    while (firstDifference < a.size() && a[firstDifference] == b[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, a.size()) << "bytes differ from offset " << firstDifference;
}

// ---- Damaged and hostile files ------------------------------------------------------------------------

// Builds archives by hand with the archive's own calls: attributes first, then data.
class CFixture {
public:
    // Create starts an empty archive, ready for attributes and entries.
    CFixture() { m_archive.Create(); }

    void Text(uint32_t owner, uint8_t type, const char16_t* text) { m_archive.AddTextAttribute(owner, type, text); }
    // Writes the vector as a blob with element size 4, its ints in machine byte order, which is
    // how the Ints helper reads them back.
    void Ints(uint32_t owner, uint8_t type, const std::vector<uint32_t>& ints)
    {
        m_archive.AddAttribute(owner, type, kPackKindBlob, 4, uint32_t(ints.size() * 4), ints.data());
    }
    void Int(uint32_t owner, uint8_t type, int32_t value) { m_archive.AddIntAttribute(owner, type, value); }
    // Each data item is paired at once with a newly registered entry. The bytes go out only in
    // Write, in the order the items were added; text is stored as UTF-16 code units.
    void Entry(uint32_t id, std::u16string data) { m_data.push_back({id, {}, std::move(data)}); m_archive.NewDigestedEntry(id); }
    // Raw bytes allow content that no text can give, such as an odd byte count.
    void Raw(uint32_t id, std::vector<uint8_t> bytes) { m_data.push_back({id, std::move(bytes), {}}); m_archive.NewDigestedEntry(id); }
    // A page entry with its attributes and a source child.
    void Page(uint32_t id, uint32_t sourceId, const char16_t* address, const char16_t* json = u"{}")
    {
        // The page's own data is its result text, "{}" by default. Its child list names one child
        // of type 0, the source.
        Entry(id, json);
        Text(id, kPageAttrAddress, address);
        Ints(id, kPageAttrChildren, {1, 0, sourceId});
    }
    // Runs after all data are written and before the directory. A case can therefore change an
    // entry's id or plain size in the directory while the data stay exactly as written.
    std::function<void(CPackArchive&)> beforeDirectory;

    // Writes every data item, then the directory. It returns false if the file cannot be created
    // or any step fails.
    bool Write(const std::string& path)
    {
        CFileHandle file;
        if (!file.Open(W(path), 1))
            return false;
        // Data are laid out one after another from the archive's data start.
        int64_t offset = m_archive.GetDataStart();
        for (const auto& d : m_data) {
            CPackEntry* e = nullptr;
            // Picks an entry with this id that has not been written yet (no stored size, block
            // index 0). With no break, the last such entry wins, so two items with the same id
            // each get their own entry.
            for (int i = 0; i < m_archive.GetEntryCount(); ++i)
                if (m_archive.GetEntry(i)->id == d.id && m_archive.GetEntry(i)->storedSize == 0 && m_archive.GetEntry(i)->blockIndex == 0)
                    e = m_archive.GetEntry(i);
            if (e == nullptr)
                return false;
            // An empty raw vector marks a text item, and text counts two bytes per code unit.
            const void* bytes = d.raw.empty() ? static_cast<const void*>(d.text.data()) : d.raw.data();
            const size_t count = d.raw.empty() ? d.text.size() * 2 : d.raw.size();
            if (m_archive.WriteEntry(file, offset, e, 9, bytes, count) != kPackOk)
                return false;
            // The next entry starts where this one's stored data end.
            offset = e->DataEnd();
        }
        if (beforeDirectory)
            beforeDirectory(m_archive);
        return m_archive.WriteDirectory(file) == kPackOk;
    }

private:
    // Exactly one of raw and text is written, chosen by whether raw is empty.
    struct Data {
        uint32_t id;
        std::vector<uint8_t> raw;
        std::u16string text;
    };
    CPackArchive m_archive;
    std::vector<Data> m_data;
};

// Bytes that do not compress.
std::vector<uint8_t> Noise(size_t count)
{
    // An xorshift generator with shifts 13, 17 and 5, from a fixed seed: the same bytes come out
    // on every run, and deflate finds too little repetition in them to shrink them.
    std::vector<uint8_t> bytes(count);
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

// An incomplete load still returns kPackOk, but it shows a message and keeps no path.
struct DamageCase {
    const char* name;
    std::function<void(CFixture&)> build;
    int openResult;        // of CProjectDocument::Open
    bool complete;         // every page read
    std::vector<std::string> addresses;  // of the saved pages read
    std::function<void(CTestProject&)> check;
};

TEST_F(ProjectFileTest, damagedFilesOpenAsFarAsTheyCanBeRead)
{
    // The first four cases each give an unusable page list and open with no pages, yet count as
    // complete. They are: a count of 2 with only one id; a count of 0; a text in place of a blob;
    // and a count whose byte length wraps, since 4 × (1 + 0x40000000) = 4 + 2^32, which is 4 in 32
    // bits, the size of the one int actually stored.
    const DamageCase cases[] = {
        {"page list of wrong length", [](CFixture& f) { f.Ints(0, 35, {2, 1}); f.Page(1, 2, u"http://a/"); f.Entry(2, u""); },
         kPackOk, true, {}, nullptr},
        {"page list of zero pages", [](CFixture& f) { f.Ints(0, 35, {0}); f.Page(1, 2, u"http://a/"); f.Entry(2, u""); },
         kPackOk, true, {}, nullptr},
        {"page list whose length wraps in 32 bits",
         [](CFixture& f) { f.Ints(0, 35, {0x40000000u}); f.Page(1, 2, u"http://a/"); f.Entry(2, u""); },
         kPackOk, true, {}, nullptr},
        {"page list as text", [](CFixture& f) { f.Text(0, 35, u"1"); f.Page(1, 2, u"http://a/"); f.Entry(2, u""); },
         kPackOk, true, {}, nullptr},
        {"child list whose length wraps in 32 bits",
         [](CFixture& f) {
             f.Ints(0, 35, {1, 1});
             f.Entry(1, u"{}");
             f.Text(1, kPageAttrAddress, u"http://a/");
             // This count needs 1 + 2 × 0x80000000 ints. 2 × 0x80000000 is 2^32, which is 0 in 32
             // bits, so a wrapping check would accept the single stored int. The list is refused
             // instead, the page is still read, and its source stays empty.
             f.Ints(1, kPageAttrChildren, {0x80000000u});
             f.Entry(2, u".src");
         },
         kPackOk, true, {"http://a/"},
         [](CTestProject& p) { EXPECT_TRUE(p.Page(0)->m_pageSource.IsEmpty()); }},
        {"bad dates leave the times unset",
         [](CFixture& f) {
             f.Ints(0, 35, {3, 1, 2, 3});
             f.Page(1, 11, u"http://a/");
             // February has no day 30.
             f.Text(1, kPageAttrCreated, u"2023/02/30 10:00:00");
             // Hour 24 is refused.
             f.Text(1, kPageAttrChecked, u"2023/01/01 24:00:00");
             f.Page(2, 12, u"http://b/");
             // A one-digit month and three-digit seconds: the stored date format has fixed widths.
             f.Text(2, kPageAttrCreated, u"2023/1/01 10:00:000");
             // Dashes in place of slashes.
             f.Text(2, kPageAttrChecked, u"2023-01-01 10:00:00");
             f.Page(3, 13, u"http://c/");
             // Year 1899 is refused, while the leap day on the next line reads back as written.
             f.Text(3, kPageAttrCreated, u"1899/12/31 10:00:00");
             f.Text(3, kPageAttrChecked, u"2024/02/29 23:59:59");
             for (uint32_t id : {11u, 12u, 13u})
                 f.Entry(id, u"");
         },
         kPackOk, true, {"http://a/", "http://b/", "http://c/"},
         [](CTestProject& p) {
             for (int i = 0; i < 3; ++i)
                 EXPECT_NE(p.Page(i)->m_created.Kind(), CDateTimeValue::KindDate) << i;
             EXPECT_NE(p.Page(0)->m_checkTime.Kind(), CDateTimeValue::KindDate);
             EXPECT_NE(p.Page(1)->m_checkTime.Kind(), CDateTimeValue::KindDate);
             EXPECT_EQ(TimeText(p.Page(2)->m_checkTime), "2024/02/29 23:59:59");
         }},
        {"odd byte count in page 2",
         [](CFixture& f) {
             f.Ints(0, 35, {3, 1, 2, 3});
             f.Page(1, 11, u"http://a/");
             // Three bytes cannot be whole UTF-16 code units. Reading stops at page 2, so page 3
             // is not read either, and the load is incomplete with only page 1.
             f.Raw(2, {'{', 0, '}'});
             f.Text(2, kPageAttrAddress, u"http://b/");
             f.Ints(2, kPageAttrChildren, {1, 0, 12});
             f.Page(3, 13, u"http://c/");
             for (uint32_t id : {11u, 12u, 13u})
                 f.Entry(id, u"");
         },
         kPackOk, false, {"http://a/"}, nullptr},
        {"missing child and missing page are skipped",
         [](CFixture& f) {
             // Id 9 names no entry and is skipped. Pages 1 and 2 still load, and the load counts
             // as complete.
             f.Ints(0, 35, {3, 1, 9, 2});
             f.Entry(1, u"{}");
             f.Text(1, kPageAttrAddress, u"http://a/");
             // Source 20 and item capture 21 do not exist and are skipped; the source in entry 11,
             // listed after them, is still found.
             f.Ints(1, kPageAttrChildren, {3, 0, 20, 3, 21, 0, 11});
             f.Page(2, 12, u"http://b/");
             f.Entry(11, u".one");
             f.Entry(12, u"");
         },
         kPackOk, true, {"http://a/", "http://b/"},
         [](CTestProject& p) {
             EXPECT_EQ(Text(p.Page(0)->m_pageSource), ".one");
             EXPECT_EQ(p.Page(0)->m_itemCaptures.GetCount(), 0);
         }},
        {"a failure note stored in place of the source reads as no source",
         [](CFixture& f) {
             f.Ints(0, 35, {1, 1});
             f.Page(1, 2, u"http://a/");
             f.Entry(2, u"*소스를 얻을 수 없습니다.");
         },
         kPackOk, true, {"http://a/"}, [](CTestProject& p) { EXPECT_TRUE(p.Page(0)->m_pageSource.IsEmpty()); }},
        {"scores of the result text replace attribute 38",
         [](CFixture& f) {
             f.Ints(0, 35, {2, 1, 2});
             // Page 1's result text has Title, Scores and Sections, and its scores replace
             // attribute 38. Page 2's text lacks Title and Sections, and its attribute 38 is kept.
             f.Page(1, 11, u"http://a/", u"{\"Title\":\"t\",\"Scores\":\"/altText:5:4:1:0:2\",\"Sections\":[]}");
             f.Text(1, kPageAttrScores, u"/frame:1:1:0:0:0");
             f.Page(2, 12, u"http://b/", u"{\"Scores\":\"/altText:5:4:1:0:2\",\"Other\":[]}");
             f.Text(2, kPageAttrScores, u"/frame:1:1:0:0:0");
             f.Entry(11, u"");
             f.Entry(12, u"");
         },
         kPackOk, true, {"http://a/", "http://b/"},
         [](CTestProject& p) {
             CWideText s;
             p.Page(0)->AppendScoreText(s);
             EXPECT_EQ(Text(s), "/altText:5:4:1:0:2");
             s.Empty();
             p.Page(1)->AppendScoreText(s);
             EXPECT_EQ(Text(s), "/frame:1:1:0:0:0");
         }},
        {"address is normalised but kept when refused",
         [](CFixture& f) {
             f.Ints(0, 35, {2, 1, 2});
             // Has no scheme and an upper-case host. It is read as http with a lower-case host and
             // the path kept.
             f.Page(1, 11, u"WWW.Example.COM/a");
             // An address the program refuses is still kept as stored.
             f.Page(2, 12, u"javascript:alert(1)");
             f.Entry(11, u"");
             f.Entry(12, u"");
         },
         kPackOk, true, {"http://www.example.com/a", "javascript:alert(1)"}, nullptr},
        {"duplicate entry ids refuse the file",
         [](CFixture& f) { f.Ints(0, 35, {1, 1}); f.Page(1, 2, u"http://a/"); f.Entry(2, u""); f.Entry(2, u"x"); },
         kPackBadDirectory, true, {}, nullptr},
        {"entry id 0 refuses the file",
         [](CFixture& f) {
             f.Ints(0, 35, {1, 1});
             f.Page(1, 2, u"http://a/");
             f.Entry(2, u"");
             // Entry 2's id becomes 0 in the directory only; its data were written under id 2.
             f.beforeDirectory = [](CPackArchive& a) { a.FindEntry(2)->id = 0; };
         },
         kPackBadDirectory, true, {}, nullptr},
        {"plain size beyond the cap is refused before allocation",
         [](CFixture& f) {
             f.Ints(0, 35, {2, 1, 2});
             f.Page(1, 11, u"http://a/");
             f.Page(2, 12, u"http://b/");
             f.Entry(11, u"");
             f.Entry(12, u"");
             f.Raw(99, Noise(700u << 10));  // a file large enough to hold the claim
             // The directory claims 600 MiB for page 2's result text. Page 1 is read, page 2 is
             // refused, and the load is incomplete.
             f.beforeDirectory = [](CPackArchive& a) { a.FindEntry(2)->plainSize = 600u << 20; };
         },
         kPackOk, false, {"http://a/"}, nullptr},
        // What opening reads in all is bound by the file's size (and a ceiling).
        {"plain sizes beyond what the file can hold refuse the file",
         [](CFixture& f) {
             f.Ints(0, 35, {2, 1, 2});
             f.Page(1, 11, u"http://a/");
             f.Page(2, 12, u"http://b/");
             f.Entry(11, u"");
             f.Entry(12, u"");
             // A claim of 2^40 bytes is far more than this small file may inflate to. The
             // directory check refuses the whole file before any page is read.
             f.beforeDirectory = [](CPackArchive& a) { a.FindEntry(2)->plainSize = uint64_t(1) << 40; };
         },
         kPackBadDirectory, true, {}, nullptr},
        {"one stream listed as many pages refuses the file",
         [](CFixture& f) {
             // A count of 200 followed by id 1 two hundred times.
             std::vector<uint32_t> list{200};
             list.insert(list.end(), 200, 1u);
             f.Ints(0, 35, list);
             // One Mi code units is 2 MiB of text. Counted once per listing, 200 listings come to
             // 400 MiB from a small file, so the file is refused.
             f.Page(1, 2, u"http://a/", std::u16string(1u << 20, u'a').c_str());
             f.Entry(2, u"");
         },
         kPackBadDirectory, true, {}, nullptr},
        {"sources listed again and again refuse the file",
         [](CFixture& f) {
             f.Ints(0, 35, {1, 1});
             f.Entry(1, u"{}");
             f.Text(1, kPageAttrAddress, u"http://a/");
             // 300 children, each of them the source in entry 2, which holds 2 MiB: 600 MiB in
             // all.
             std::vector<uint32_t> children{300};
             for (int i = 0; i < 300; ++i) {
                 children.push_back(0);
                 children.push_back(2);
             }
             f.Ints(1, kPageAttrChildren, children);
             f.Entry(2, std::u16string(1u << 20, u'<'));
         },
         kPackBadDirectory, true, {}, nullptr},
        {"a page text that compresses as well as deflate can opens",
         [](CFixture& f) {
             f.Ints(0, 35, {1, 1});
             // Four Mi code units make 8 MiB of plain text that compresses to a small entry. The
             // ratio stays within bounds, so the page opens with its full text.
             f.Page(1, 2, u"http://a/", std::u16string(4u << 20, u'a').c_str());
             f.Entry(2, u"");
         },
         kPackOk, true, {"http://a/"},
         [](CTestProject& p) { EXPECT_EQ(p.Page(0)->m_resultJson.GetLength(), 4 << 20); }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("damaged.kst");
        // Every case writes to the same path, so the previous case's file is deleted first.
        DeleteFilePath(W(path));
        CFixture fixture;
        c.build(fixture);
        ASSERT_TRUE(fixture.Write(path));

        CScriptedUiSeam ui;
        CTestProject p;
        p.doc.m_targetName = u"before";
        // A message box comes only when the file is refused or read in part, so only then is an
        // answer scripted.
        if (c.openResult != kPackOk || !c.complete)
            ui.AnswerMessageBox(IDOK);
        EXPECT_EQ(p.doc.Open(W(path), false), c.openResult);
        // A refused file leaves the document as it was, including the root text set beforehand,
        // and raises exactly one message with fixed wording.
        if (c.openResult != kPackOk) {
            EXPECT_EQ(Text(p.doc.m_targetName), "before");  // untouched
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            EXPECT_EQ(ui.MessageBoxes()[0].text,
                      u"프로젝트 파일을 읽지 못했습니다.\n\nKestrane의 프로젝트 파일이 아니거나 손상된 파일입니다.");
            continue;
        }
        std::vector<std::string> addresses;
        for (int i = 0; i < p.Count(); ++i)
            addresses.push_back(Text(p.Page(i)->m_address));
        EXPECT_EQ(addresses, c.addresses);
        // A file read in part opens without its path, so a save cannot replace it with less.
        EXPECT_EQ(p.doc.GetPath().IsEmpty(), !c.complete);
        if (c.check)
            c.check(p);
    }
}

// A capture picture larger than the program decodes is refused as it is read, and its bytes are
// not kept for anyone else to decode; asking again reads nothing and warns no more.
TEST_F(ProjectFileTest, refusedCaptureBytesAreNotKept)
{
    const std::vector<uint8_t> wide = MakePng(20000, 1);
    const std::vector<uint8_t> fine = MakePng(3, 2);
    CFixture f;
    f.Ints(0, 35, {1, 1});
    f.Entry(1, u"{}");
    f.Text(1, kPageAttrAddress, u"http://a/");
    // Children: the source in entry 2, the page capture in entry 3 and the item capture in entry
    // 4.
    f.Ints(1, kPageAttrChildren, {3, 0, 2, 2, 3, 3, 4});
    f.Entry(2, u"");
    f.Raw(3, wide);
    // The stored size matches the picture, so the capture is refused for its real width, not for
    // stored values.
    f.Int(3, kChildAttrWidth, 20000);
    f.Int(3, kChildAttrHeight, 1);
    f.Raw(4, fine);
    f.Int(4, kChildAttrWidth, 90000);  // stored sizes that are not the picture's
    f.Int(4, kChildAttrHeight, 90000);
    ASSERT_TRUE(f.Write(Path("wide.kst")));
    CTestProject p;
    ASSERT_EQ(p.doc.Open(W(Path("wide.kst")), false), kPackOk);
    ASSERT_EQ(p.Count(), 1);
    CPageCapture& page = p.Page(0)->m_pageCapture;
    // Every attempt fails and keeps no bytes; the warning count of one below shows that only one
    // warning is raised across all three attempts.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(p.doc.LoadCaptureImage(&page));
        EXPECT_TRUE(page.m_image.IsEmpty());
    }
    ASSERT_EQ(p.doc.GetWarnings().GetCount(), 1);
    EXPECT_EQ(std::u16string(p.doc.GetWarnings().GetData()[0].Get()),
              u"캡쳐 이미지(3)가 PNG 이미지가 아니거나 16384 x 16384 화소보다 큽니다.");
    // Decoding the refused capture directly gives a null image, since it holds no bytes.
    EXPECT_TRUE(DecodeCaptureImage(page).isNull());

    // The item capture loads; its picture has its own size whatever the file says.
    ASSERT_EQ(p.Page(0)->m_itemCaptures.GetCount(), 1);
    CPageCapture* item = p.Page(0)->m_itemCaptures.GetAt(0);
    ASSERT_TRUE(p.doc.LoadCaptureImage(item));
    // The decoded size, 3 x 2, comes from the PNG, not from the stored 90000 x 90000.
    EXPECT_EQ(DecodeCaptureImage(*item).size(), QSize(3, 2));
}

TEST_F(ProjectFileTest, whatAProjectMayInflateToFollowsItsFileSizeUpToTheCeiling)
{
    const struct {
        int64_t fileSize;
        uint64_t limit;
    } cases[] = {
        {-1, 0},
        {0, 0},
        {1, kMaxInflateRatio},
        {100000, 100000 * kMaxInflateRatio},
        {int64_t(kMaxProjectLoadBytes / kMaxInflateRatio), kMaxProjectLoadBytes / kMaxInflateRatio * kMaxInflateRatio},
        {int64_t(kMaxProjectLoadBytes / kMaxInflateRatio) + 1, kMaxProjectLoadBytes},
        {int64_t(1) << 40, kMaxProjectLoadBytes},
        {INT64_MAX, kMaxProjectLoadBytes},
    };
    // Negative and zero file sizes allow nothing. Up to the ceiling, the limit is the file size
    // times kMaxInflateRatio. The first size whose product would pass the ceiling gets the ceiling
    // itself, and INT64_MAX gives the ceiling without overflowing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        EXPECT_EQ(ProjectLoadLimit(c.fileSize), c.limit);
    }
    // Which limit a load passes, the ceiling first; the same rule for opening and saving.
    const struct {
        uint64_t loadBytes;
        int64_t fileSize;
        uint64_t ceiling;
        EProjectLoad result;
    } loads[] = {
        {1032, 1, kMaxProjectLoadBytes, EProjectLoad::kWithin},
        {1033, 1, kMaxProjectLoadBytes, EProjectLoad::kOverFileSize},
        {1, 0, kMaxProjectLoadBytes, EProjectLoad::kOverFileSize},
        {0, 0, kMaxProjectLoadBytes, EProjectLoad::kWithin},
        {kMaxProjectLoadBytes, INT64_MAX, kMaxProjectLoadBytes, EProjectLoad::kWithin},
        {kMaxProjectLoadBytes + 1, INT64_MAX, kMaxProjectLoadBytes, EProjectLoad::kOverCeiling},
        {kMaxProjectLoadBytes + 1, 1, kMaxProjectLoadBytes, EProjectLoad::kOverCeiling},
        {UINT64_MAX, 100, kMaxProjectLoadBytes, EProjectLoad::kOverCeiling},
        {5000, 10, 4096, EProjectLoad::kOverCeiling},
        {4096, 10, 4096, EProjectLoad::kWithin},
        {4096, 3, 4096, EProjectLoad::kOverFileSize},
    };
    // One file byte allows 1032 bytes, and 1033 is over; a zero-size file allows only 0. The
    // ceiling is checked first, so kMaxProjectLoadBytes + 1 from a one-byte file reports
    // kOverCeiling. With the ceiling lowered to 4096, 5000 bytes from a 10-byte file are over the
    // ceiling, while 4096 bytes from a 3-byte file are over the file size.
    for (const auto& c : loads) {
        SCOPED_TRACE(std::to_string(c.loadBytes) + " from " + std::to_string(c.fileSize));
        EXPECT_EQ(CheckProjectLoad(c.loadBytes, c.fileSize, c.ceiling), c.result);
    }
}

// An entry whose buffer cannot be had ends the load as an error, not as a crash: a child process
// whose address space is capped reads a file whose second page claims 256 MiB.
TEST_F(ProjectFileTest, allocationFailureEndsTheLoadWithThePagesReadSoFar)
{
    CFixture f;
    f.Ints(0, 35, {2, 1, 2});
    f.Page(1, 11, u"http://a/");
    f.Page(2, 12, u"http://b/");
    f.Entry(11, u"");
    f.Entry(12, u"");
    f.Raw(99, Noise(300u << 10));  // a file large enough to hold the claim
    // Page 2's result text claims 256 MiB, a buffer the capped child cannot obtain.
    f.beforeDirectory = [](CPackArchive& a) { a.FindEntry(2)->plainSize = 256u << 20; };
    const std::string path = Path("greedy.kst");
    ASSERT_TRUE(f.Write(path));

    // The load runs in a forked child, so capping the address space never touches the test
    // process. A crash there shows up as a signal instead of ending the run.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit;
        // Only the soft limit is changed; the hard limit read here is written back unchanged.
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        // The first field of /proc/self/statm is the process's total virtual size in pages.
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1)
            _exit(10);
        std::fclose(statm);
        // The cap is the present address space plus 64 MiB, too little for a 256 MiB buffer.
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(11);
        // Each failing step exits with its own code, 10 to 14, so the parent's status names the
        // step. _exit skips atexit handlers and stdio flushing in the child.
        CProjectArchive archive;
        if (archive.Open(W(path)) != kPackOk)
            _exit(12);
        CByteBuffer bytes;
        // A direct read of entry 2 must report kPackNoMemory instead of crashing.
        if (archive.ReadEntryBytes(archive.FindEntry(2), bytes) != kPackNoMemory)
            _exit(13);
        CTestProject p;
        // A full open then keeps page 1, stops at page 2, and drops the path, as for any partial
        // read.
        if (p.doc.Open(W(path), false) != kPackOk || p.Count() != 1 || !p.doc.GetPath().IsEmpty())
            _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal does not count as exited.
    ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ProjectFileTest, rootTextsAndCheckItemStatesAreReadOrDropped)
{
    CFixture f;
    f.Text(0, 32, u"대상");
    f.Text(0, 34, u":altText=1;");
    // Attribute 33 is read as text, so this integer leaves the second text empty.
    f.Int(0, 33, 5);  // wrong kind: ignored
    f.Text(0, 37, u"의견");
    // An unknown attribute type does not stop the open.
    f.Text(0, 120, u"unknown");
    f.Text(0, 200, u"after a gap above 127: never reached");
    const std::string path = Path("root.kst");
    ASSERT_TRUE(f.Write(path));
    CTestProject p;
    ASSERT_EQ(p.doc.Open(W(path), false), kPackOk);
    EXPECT_EQ(Text(p.doc.m_targetName), "대상");
    EXPECT_TRUE(p.doc.m_secondText.IsEmpty());
    EXPECT_EQ(Text(p.doc.m_opinion), "의견");
    // Without a page list, the file opens with no pages.
    EXPECT_EQ(p.Count(), 0);
}

}  // namespace
