/*
 * Tests the page model. CPageRecord parses "/key:alls:passes:warnings:fails:selType" score texts
 * into per-item scores and two sums, formats rates and status texts, and extracts a checked host.
 * CPageCollection adds pages, flags saved duplicates and searches by address, while captures link
 * into a circular ring of loaded images held by the project. CRecordingNotify stands in for both
 * the frame and the result browser and records every call, so tests can check which page rows are
 * redrawn, measured or labelled. The last tests cover the page average score, per-item page
 * statistics and the global evaluation serial.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/packarchive.h"
#include "foundation/statustext.h"
#include "support/fake_clock.h"

namespace {

// Read while the program's globals are set up: the first serial of the process.
const uint32_t g_serialAtLoad = g_EvalSerial;

std::u16string Str(const CWideText& text)
{
    return text.Get();
}

// GetPaneResultBrowser returns this object itself, so LoadHtmlText calls land in shown; with
// hasBrowser false it returns null instead.
class CRecordingNotify final : public IPageModelNotify, public IResultBrowser {
public:
    // Only view 7 counts as the pane's view.
    bool IsViewInPane(WorkViewId view) const override { return view == paneView; }
    void UpdateScoreLabels(CPageRecord* page) override { labels.push_back(page); }
    void RedrawPageRow(CPageRecord* page) override { redrawn.push_back(page); }
    void MarkPageListDirty() override { ++dirty; }
    void MeasurePageRow(CPageRecord* page) override { measured.push_back(page); }
    void InvalidatePageList() override { ++invalidated; }
    IResultBrowser* GetPaneResultBrowser() override { return hasBrowser ? this : nullptr; }
    void LoadHtmlText(const char16_t* html) override { shown.push_back(html); }

    WorkViewId paneView = 7;
    bool hasBrowser = true;
    std::vector<CPageRecord*> labels;
    std::vector<CPageRecord*> redrawn;
    std::vector<CPageRecord*> measured;
    std::vector<std::u16string> shown;
    int dirty = 0;
    int invalidated = 0;
};

struct Sums {
    int alls, passes, warnings, fails;
};

void ExpectSum(const CItemScore& sum, Sums expected)
{
    EXPECT_EQ(sum.Alls, expected.alls);
    EXPECT_EQ(sum.Passes, expected.passes);
    EXPECT_EQ(sum.Warnings, expected.warnings);
    EXPECT_EQ(sum.Fails, expected.fails);
}

}  // namespace

// ---- Scores ----------------------------------------------------------------------------------

TEST(PageRecord, SetScores_readsSegmentsOfSixOrMoreFieldsIntoTheTwoSums)
{
    // Catalogue keys are summed into m_itemSum and other keys into m_otherSum. For case 1, altText
    // and linkText give Alls 3 + 2, Passes 1 + 2, Warnings 1 + 0 and Fails 1 + 0, which is {5, 3,
    // 1, 1}. In case 4, "TABLE" adds 5/2/3/0 as read, while "table" matches the sum rule exactly:
    // its 3 warnings come off its 5 Alls and are not added. The total is 7/4/3/0.
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> keys;
        Sums item;
        Sums other;
    };
    const Case cases[] = {
        {u"/altText:3:1:1:1:2/linkText:2:2:0:0:0", {u"altText", u"linkText"}, {5, 3, 1, 1}, {0, 0, 0, 0}},
        // The cut out of the result JSON drops the leading "/".
        {u"altText:3:1:1:1:2/xyz:1:1:0:0:0", {u"altText", u"xyz"}, {3, 1, 1, 1}, {1, 1, 0, 0}},
        // Four fields and an empty segment are skipped; a seventh field is ignored.
        {u"/altText:3:1:1//linkText:2:2:0:0:0:99:x/", {u"linkText"}, {2, 2, 0, 0}, {0, 0, 0, 0}},
        // Catalogue keys are known ignoring case; the sum rule compares them exactly.
        {u"/TABLE:5:2:3:0:0/table:5:2:3:0:0", {u"TABLE", u"table"}, {7, 4, 3, 0}, {0, 0, 0, 0}},
        {u"/-1", {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {u"", {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {nullptr, {}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CPageRecord page(nullptr, u"http://a/", true);
        page.SetScores(kNoWorkView, nullptr, u"/label:9:9:0:0:0");  // replaced by every text
        page.SetScores(kNoWorkView, nullptr, c.text);
        ASSERT_EQ(page.GetScoreCount(), int(c.keys.size()));
        for (int i = 0; i < page.GetScoreCount(); ++i)
            EXPECT_EQ(Str(page.GetScore(i)->SectID), c.keys[size_t(i)]);
        ExpectSum(page.m_itemSum, c.item);
        ExpectSum(page.m_otherSum, c.other);
        EXPECT_EQ(page.HasScores(), !c.keys.empty());
    }
}

TEST(PageRecord, ScoreText_writesWhatItReads)
{
    CPageRecord page(nullptr, nullptr, true);
    // Reading and writing back gives the same text, including a selection type of -1 and a key
    // that contains a space.
    page.SetScores(kNoWorkView, nullptr, u"/altText:3:1:1:1:2/linkText:2:2:0:0:-1/x y:0:0:0:0:0");
    CWideText text;
    page.AppendScoreText(text);
    EXPECT_EQ(Str(text), u"/altText:3:1:1:1:2/linkText:2:2:0:0:-1/x y:0:0:0:0:0");
    EXPECT_EQ(page.GetScore(1)->SelType, -1);
    EXPECT_EQ(page.FindScore(u"linkText"), page.GetScore(1));
    // FindScore compares keys with their case, so "LINKTEXT" is not found.
    EXPECT_EQ(page.FindScore(u"LINKTEXT"), nullptr);
}

TEST(PageRecord, SetScores_tellsTheFrameAboutLabelsOnlyForThePaneView)
{
    CRecordingNotify frame;
    CPageRecord page(nullptr, nullptr, true);

    // A page in the pane's view gets its labels updated. Every call that has a frame redraws the
    // row and marks the list dirty, even for other views and null text: 1 + 2 = 3.
    page.SetScores(7, &frame, u"/altText:1:1:0:0:0");
    EXPECT_EQ(frame.labels, std::vector<CPageRecord*>{&page});
    EXPECT_EQ(frame.redrawn, std::vector<CPageRecord*>{&page});
    EXPECT_EQ(frame.dirty, 1);

    page.SetScores(8, &frame, nullptr);
    page.SetScores(kNoWorkView, &frame, nullptr);
    EXPECT_EQ(frame.labels.size(), 1u);
    EXPECT_EQ(frame.redrawn.size(), 3u);
    EXPECT_EQ(frame.dirty, 3);
}

TEST(PageRecord, SumItemScores_foldsSubItemsByTheSumRule)
{
    CPageRecord page(nullptr, nullptr, true);
    page.SetScores(kNoWorkView, nullptr,
                   u"/altText:4:2:1:1:2/altTextBG:3:1:2:0:1/ALTTEXTEMBED:2:1:1:0:0/ALTTEXT:9:9:9:9:0/linkText:1:1:0:0:0");

    CItemScore own(u"altText");
    // Without folding, only altText's own entry is summed, so the count is 1. The selection type
    // stays -1 even though the entry's fifth field is 2.
    EXPECT_EQ(page.SumItemScores(own, false), 1);
    ExpectSum(own, {4, 2, 1, 1});
    EXPECT_EQ(own.SelType, -1);

    // altTextBG's warnings come off Alls; ALTTEXTEMBED belongs to altText by the catalogue (case
    // ignored) but the sum rule does not know its spelling, so its warnings count.
    CItemScore folded(u"altText");
    EXPECT_EQ(page.SumItemScores(folded, true), 3);
    // Three entries fold in, and ALTTEXT's 9s are not among them. Alls is 4 + (3 - 2) + 2 = 7,
    // passes 2 + 1 + 1 = 4, warnings 1 + 0 + 1 = 2, and fails 1.
    ExpectSum(folded, {4 + 3 - 2 + 2, 2 + 1 + 1, 1 + 1, 1});
    EXPECT_EQ(folded.SelType, -1);
}

TEST(PageRecord, Rates_formatPercentOrTheTextForNoFindings)
{
    struct Case {
        const char16_t* scores;
        const char16_t* judged;
        const char16_t* item;
        const char16_t* other;
    };
    // A rate is (passes + warnings) x 100 / alls, with the fraction dropped: altText's (1 + 1) x
    // 100 / 3 gives 66. In the third case the judged rate covers both items: (2 + 1) x 100 / 4 =
    // 75. "N/A" is written when there are no findings and "-" when there are no other items.
    const Case cases[] = {
        {u"/altText:3:1:1:1:0", u"66", u"66", u"-"},
        {u"/xyz:4:1:1:1:0", u"50", u"N/A", u"50"},
        {u"/altText:3:1:1:1:0/xyz:1:1:0:0:0", u"75", u"66", u"100"},
        {u"", u"N/A", u"N/A", u"-"},
        // More listed-only warnings than findings: no findings, not a negative rate.
        {u"/table:1:1:3:0:0", u"N/A", u"N/A", u"-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CPageRecord page(nullptr, nullptr, true);
        page.SetScores(kNoWorkView, nullptr, c.scores);
        CWideText judged, item, other;
        int judgedRate = page.FormatJudgedRate(&judged);
        int itemRate = page.FormatItemPassRate(&item);
        int otherRate = page.FormatOtherPassRate(&other);
        EXPECT_EQ(Str(judged), c.judged);
        EXPECT_EQ(Str(item), c.item);
        EXPECT_EQ(Str(other), c.other);
        EXPECT_EQ(page.FormatJudgedRate(nullptr), judgedRate);
        EXPECT_EQ(itemRate < 0, Str(item) == u"N/A");
        EXPECT_EQ(otherRate < 0, Str(other) == u"-");
    }
}

TEST(PageRecord, Rates_stayInRangeForHugeCounts)
{
    CPageRecord page(nullptr, nullptr, true);
    // (passes + warnings) x 100 over 1 would not fit in an int, so the rate is capped at
    // 2147483647.
    page.SetScores(kNoWorkView, nullptr, u"/linkText:1:2147483647:2147483647:0:0");
    CWideText text;
    EXPECT_EQ(page.FormatItemPassRate(&text), 2147483647);
    EXPECT_EQ(Str(text), u"2147483647");
}

TEST(PageRecord, CountApplicableItems_countsTopLevelItemsWithFindings)
{
    CPageRecord page(nullptr, nullptr, true);
    int count = -1, considered = -1;
    // An empty page counts no items, but all 24 top-level items are still considered.
    EXPECT_EQ(page.CountApplicableItems(&count, &considered, true), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(considered, 24);

    // frame folds into pageTitle; table's findings vanish under its warnings.
    page.SetScores(kNoWorkView, nullptr, u"/linkText:2:2:0:0:0/frame:1:0:0:1:2/table:1:0:1:0:1/xyz:5:5:0:0:0");
    page.CountApplicableItems(&count, &considered, false);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(considered, 24);
    // With the always-applying ones: altText, pageTitle, pageLang, table, label, markuperr.
    page.CountApplicableItems(&count, &considered, true);
    // pageTitle counts both through frame and as always applying, yet it is counted once: linkText
    // plus six items makes 7.
    EXPECT_EQ(count, 7);
}

// ---- States, status texts and hosts ----------------------------------------------------------

TEST(PageRecord, GetStatusText_followsTheCheckState)
{
    // The status texts are shared objects, so the test compares addresses. Non-negative states,
    // and states below -6, get the same text as state 0.
    const struct {
        int state;
        unsigned id;
    } cases[] = {{0, 4370},  {1, 4370},  {2, 4370},  {-1, 4371}, {-2, 4372}, {-3, 4373},
                 {-4, 4374}, {-5, 4375}, {-6, 4208}, {-7, 4370}, {9, 4370}};
    for (const auto& c : cases) {
        CPageRecord page(nullptr, nullptr, true);
        page.m_checkState = c.state;
        EXPECT_EQ(&page.GetStatusText(), &GetStatusText(c.id)) << c.state;
    }
    CPageRecord page(nullptr, nullptr, true);
    page.m_checkState = kPageStateTimedOut;
    EXPECT_EQ(Str(page.GetStatusText()), u"페이지의 로딩이 지연(20초)되어 검사를 중단 하였습니다.");
    page.m_checkState = kPageStateCheckFailed;
    EXPECT_EQ(Str(page.GetStatusText()), u"처리중 오류 발생 페이지(재시도 필요)");
}

TEST(PageRecord, ShowResult_showsTheStatusInThePaneAndClearsScores)
{
    CRecordingNotify frame;
    CPageCollection pages(&frame, nullptr);
    CPageRecord* live = new CPageRecord(nullptr, u"http://a/", false);
    CPageRecord* saved = new CPageRecord(nullptr, u"http://b/", true);
    ASSERT_TRUE(pages.AddPage(live));
    ASSERT_TRUE(pages.AddPage(saved));
    live->m_workView = 7;
    live->m_checkState = kPageStateFrameset;
    live->SetScores(kNoWorkView, nullptr, u"/altText:1:1:0:0:0");
    saved->SetScores(kNoWorkView, nullptr, u"/altText:1:1:0:0:0");

    // A live page in the pane's view loads its status text into the pane's browser, drops its
    // scores and updates its labels.
    live->ShowResult(false);
    EXPECT_EQ(frame.shown, std::vector<std::u16string>{Str(GetStatusText(kStatusFrameset))});
    EXPECT_FALSE(live->HasScores());
    EXPECT_EQ(frame.labels, std::vector<CPageRecord*>{live});

    // Without the flag a saved page shows nothing and keeps its scores; with the flag it does
    // both.
    saved->ShowResult(false);
    EXPECT_EQ(frame.shown.size(), 1u);
    EXPECT_TRUE(saved->HasScores());
    saved->ShowResult(true);
    EXPECT_EQ(frame.shown.size(), 2u);
    EXPECT_FALSE(saved->HasScores());

    // Outside a collection there is nothing to tell; the scores go all the same.
    CPageRecord loose(nullptr, nullptr, false);
    loose.SetScores(kNoWorkView, nullptr, u"/altText:1:1:0:0:0");
    loose.ShowResult(false);
    EXPECT_FALSE(loose.HasScores());
}

TEST(PageRecord, GetCheckedHost_needsASavedPageWithAPlainHost)
{
    struct Case {
        const char16_t* address;
        bool saved;
        bool scores;
        int result;
        const char16_t* host;
        // Cases that give no state start ready.
        int state = kPageStateReady;
    };
    const Case cases[] = {
        {u"http://www.example.com/a", true, false, 0, u"www.example.com"},
        {u"https://Example.com:8443/a", true, true, 1, u"example.com"},
        // Scores of an earlier check while the page's load now fails: left out.
        {u"https://example.com/gone", true, true, 0, u"example.com", kPageStateLoadError},
        {u"https://example.com/slow", true, true, 1, u"example.com", kPageStateTimedOut},
        {u"www.example.com/x", true, true, 1, u"www.example.com"},
        {u"http://www.example.com/a", false, true, -1, u""},
        {u"", true, true, -1, u""},
        {u"http://", true, true, -1, u""},
        {u"http://-a.b/", true, true, -1, u""},
        {u"http://h:65536/", true, true, -1, u""},
        {u"http://h/go/http://x/y", true, true, -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CPageRecord page(nullptr, c.address, c.saved);
        if (c.scores)
            page.SetScores(kNoWorkView, nullptr, u"/altText:1:1:0:0:0");
        page.m_checkState = c.state;
        CWideText host;
        EXPECT_EQ(page.GetCheckedHost(host), c.result);
        if (c.result >= 0) {
            EXPECT_EQ(Str(host).size(), std::u16string(c.host).size());
            EXPECT_EQ(host.CompareNoCase(c.host), 0);
        }
    }
}

TEST(PageRecord, Construction_stampsTheLocalTimeAndStartsEmpty)
{
    CFakeClock clock;
    clock.SetWallUtcMs(1709283907000);  // 2024-03-01 09:05:07 UTC
    // The fake clock's local offset is 9 hours, so 09 UTC is stored as hour 18, which shows
    // m_created holds local time.
    clock.SetLocalOffsetSeconds(9 * 3600);
    CPageRecord page(nullptr, u"http://a/", true);
    EXPECT_EQ(page.m_created.GetYear(), 2024);
    EXPECT_EQ(page.m_created.GetHour(), 18);
    EXPECT_EQ(page.m_checkState, kPageStateNew);
    EXPECT_EQ(page.m_checkTime.Kind(), CDateTimeValue::KindEmpty);
    EXPECT_TRUE(page.m_pageCapture.IsEmpty());
    EXPECT_EQ(page.m_pageCapture.m_owner, &page);
    EXPECT_EQ(page.m_itemSum.SelType, -1);
    EXPECT_TRUE(page.m_label.IsEmpty());
}

TEST(PageRecord, ParseResultJson_keepsADocumentOnlyForValidJson)
{
    CPageRecord page(nullptr, nullptr, true);
    page.m_resultJson.Set(u"{\"Version\":\"1.0\",\"Scores\":\"/-1\",\"Sections\":[]}");
    EXPECT_TRUE(page.ParseResultJson());
    EXPECT_NE(page.m_parsedResult, nullptr);
    // A failed parse also drops the document from the earlier parse. Any valid JSON is kept, even
    // an array.
    page.m_resultJson.Set(u"{\"Version\":");
    EXPECT_FALSE(page.ParseResultJson());
    EXPECT_EQ(page.m_parsedResult, nullptr);
    page.m_resultJson.Set(u"[]");
    EXPECT_TRUE(page.ParseResultJson());
    page.FreeResultDocument();
    EXPECT_EQ(page.m_parsedResult, nullptr);
}

// ---- Collection ------------------------------------------------------------------------------

TEST(PageCollection, AddPage_marksSavedPagesWithTheSameAddressAsDuplicates)
{
    // Each AddPage measures the new row and invalidates the list once, which gives 5 of each at
    // the end.
    CRecordingNotify frame;
    CPageCollection pages(&frame, nullptr);
    EXPECT_TRUE(pages.IsExpanded());
    EXPECT_NE(pages.m_flags & CTreeListRow::kRowShown, 0u);

    CPageRecord* first = new CPageRecord(nullptr, u"http://a.com/", true);
    CPageRecord* live = new CPageRecord(nullptr, u"http://a.com/", false);
    CPageRecord* otherCase = new CPageRecord(nullptr, u"http://A.com/", true);
    ASSERT_TRUE(pages.AddPage(first));
    ASSERT_TRUE(pages.AddPage(live));
    ASSERT_TRUE(pages.AddPage(otherCase));
    // Only saved pages whose address matches with its case count as duplicates, so the live page
    // and the "A.com" page stay unflagged.
    EXPECT_FALSE(first->m_duplicate);
    EXPECT_FALSE(live->m_duplicate);
    EXPECT_FALSE(otherCase->m_duplicate);
    EXPECT_TRUE(frame.redrawn.empty());

    CPageRecord* second = new CPageRecord(nullptr, u"http://a.com/", true);
    ASSERT_TRUE(pages.AddPage(second));
    // The second saved copy flags both pages. Only the earlier row is redrawn, since the new row
    // is measured anyway.
    EXPECT_TRUE(first->m_duplicate);
    EXPECT_TRUE(second->m_duplicate);
    EXPECT_FALSE(live->m_duplicate);
    EXPECT_EQ(frame.redrawn, std::vector<CPageRecord*>{first});

    // A third copy redraws only the rows whose flag changes: none of the earlier ones.
    CPageRecord* third = new CPageRecord(nullptr, u"http://a.com/", true);
    ASSERT_TRUE(pages.AddPage(third));
    EXPECT_TRUE(third->m_duplicate);
    EXPECT_EQ(frame.redrawn.size(), 1u);

    EXPECT_EQ(pages.GetPageCount(), 5);
    EXPECT_EQ(third->m_parent, &pages);
    EXPECT_EQ(third->GetCollection(), &pages);
    EXPECT_EQ(frame.measured.size(), 5u);
    EXPECT_EQ(frame.invalidated, 5);
}

TEST(PageCollection, AddPage_refusesNullAndPagesAlreadyAdded)
{
    CPageCollection pages(nullptr, nullptr);
    CPageRecord* page = new CPageRecord(nullptr, u"http://a/", true);
    // Adding a page clears kRowOffsetsValid. The same page again, null, and the collection itself
    // are all refused.
    pages.m_flags |= CTreeListRow::kRowOffsetsValid;
    ASSERT_TRUE(pages.AddPage(page));
    EXPECT_EQ(pages.m_flags & CTreeListRow::kRowOffsetsValid, 0u);
    EXPECT_FALSE(pages.AddPage(page));
    EXPECT_FALSE(pages.AddPage(nullptr));
    EXPECT_FALSE(pages.AddPage(&pages));
    EXPECT_EQ(pages.GetPageCount(), 1);
    EXPECT_FALSE(page->m_duplicate);
}

TEST(PageCollection, FindByUrlCountSavedAndSavedIndexOf)
{
    CPageCollection pages(nullptr, nullptr);
    CPageRecord* p[5] = {new CPageRecord(nullptr, u"http://a/", true), new CPageRecord(nullptr, u"http://a/", false),
                         new CPageRecord(nullptr, u"HTTP://A/", true), new CPageRecord(nullptr, u"http://b/", true),
                         new CPageRecord(nullptr, u"http://a/", false)};
    for (CPageRecord* page : p)
        ASSERT_TRUE(pages.AddPage(page));

    EXPECT_EQ(pages.FindByUrl(u"http://a/", 0), 4);
    EXPECT_EQ(pages.FindByUrl(u"http://a/", -1), 4);
    EXPECT_EQ(pages.FindByUrl(u"http://a/", 1), 2);
    EXPECT_EQ(pages.FindByUrl(u"http://B/", -1), -1);
    EXPECT_EQ(pages.FindByUrl(u"http://c/", 0), -1);
    EXPECT_EQ(pages.FindByUrl(nullptr, 0), -1);

    // With a form, the page's address and the one asked for are compared in it, so other forms
    // of the address find the page (here ":80" is the default port's form).
    const CPageCollection::AddressForm noPort = [](const char16_t* address) {
        CWideText text(address);
        text.Replace(u":80/", u"/");
        return text;
    };
    EXPECT_EQ(pages.FindByUrl(u"http://b:80/", 1), -1);
    EXPECT_EQ(pages.FindByUrl(u"http://b:80/", 1, noPort), 3);
    EXPECT_EQ(pages.FindByUrl(u"http://B:80/", -1, noPort), -1);
    EXPECT_EQ(pages.FindByUrl(u"http://a:80/", 0, noPort), 4);
    EXPECT_EQ(pages.FindByUrl(u"http://a/", 1, nullptr), 2);
    p[3]->m_address = u"http://b:80/";
    EXPECT_EQ(pages.FindByUrl(u"http://b/", 1, noPort), 3);
    EXPECT_EQ(pages.FindByUrl(u"http://b/", 1), -1);
    p[3]->m_address = u"http://b/";

    EXPECT_EQ(pages.CountSaved(), 3);
    // SavedIndexOf counts the saved pages ahead of the given one, so the live p[4] gets 3. A page
    // outside the collection gives -1.
    EXPECT_EQ(pages.SavedIndexOf(p[0]), 0);
    EXPECT_EQ(pages.SavedIndexOf(p[2]), 1);
    EXPECT_EQ(pages.SavedIndexOf(p[3]), 2);
    EXPECT_EQ(pages.SavedIndexOf(p[4]), 3);
    CPageRecord stranger(nullptr, u"http://a/", true);
    EXPECT_EQ(pages.SavedIndexOf(&stranger), -1);
}

// ---- Captures --------------------------------------------------------------------------------

TEST(PageCapture, Unlink_movesTheHeadOrEmptiesTheRing)
{
    CPageCapture a(nullptr, u"subtitle"), b(nullptr, u"subtitle"), c(nullptr, u"subtitle");
    CPageCapture* head = nullptr;
    // JoinRing links a capture in just before the head, which is the ring's tail, and refuses a
    // capture already linked. A ring of one capture points at itself.
    ASSERT_TRUE(a.JoinRing(head));
    ASSERT_TRUE(b.JoinRing(head));
    ASSERT_TRUE(c.JoinRing(head));
    EXPECT_FALSE(c.JoinRing(head));
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.m_next, &b);
    EXPECT_EQ(a.m_prev, &c);

    ASSERT_TRUE(a.Unlink(head));  // the head
    EXPECT_EQ(head, &b);
    EXPECT_EQ(b.m_prev, &c);
    EXPECT_EQ(c.m_next, &b);
    EXPECT_FALSE(a.IsLinked());
    EXPECT_FALSE(a.Unlink(head));

    ASSERT_TRUE(c.Unlink(head));  // not the head
    EXPECT_EQ(head, &b);
    EXPECT_EQ(b.m_next, &b);
    EXPECT_EQ(b.m_prev, &b);

    ASSERT_TRUE(b.Unlink(head));  // alone
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(b.m_next, nullptr);
    EXPECT_EQ(b.m_prev, nullptr);
}

TEST(PageCapture, DestroyedCapturesLeaveTheProjectRing)
{
    CPageProject project;
    {
        CPageRecord page(&project, u"http://a/", true);
        CPageCapture* item1 = new CPageCapture(&page, u"subtitle");
        CPageCapture* item2 = new CPageCapture(&page, u"h1h6");
        page.m_itemCaptures.Add(item1);
        page.m_itemCaptures.Add(item2);
        ASSERT_TRUE(page.m_pageCapture.JoinRing(project.m_loadedCaptures));
        ASSERT_TRUE(item1->JoinRing(project.m_loadedCaptures));
        ASSERT_TRUE(item2->JoinRing(project.m_loadedCaptures));

        // The count of 5 is clamped to the 2 captures there are. When the page itself is
        // destroyed, its own capture leaves the ring and the head becomes null.
        EXPECT_EQ(page.m_itemCaptures.DeleteAt(0, 5), 2);
        EXPECT_EQ(page.m_itemCaptures.GetCount(), 0);
        EXPECT_EQ(project.m_loadedCaptures, &page.m_pageCapture);
        EXPECT_EQ(page.m_pageCapture.m_next, &page.m_pageCapture);
    }
    EXPECT_EQ(project.m_loadedCaptures, nullptr);
}

TEST(PageCapture, StateAndNumber)
{
    CPageCapture capture(nullptr, u"subtitle");
    EXPECT_TRUE(capture.IsEmpty());
    EXPECT_FALSE(capture.HasImage());
    EXPECT_EQ(capture.m_selection, -1);

    capture.m_captureId = 9;
    EXPECT_FALSE(capture.IsEmpty());
    // Without an entry the number is m_captureId. With an entry, it is the entry's id.
    EXPECT_EQ(capture.GetNumber(), 9u);
    CPackEntry entry{};
    entry.id = 4;
    capture.m_archiveEntry = &entry;
    EXPECT_TRUE(capture.HasImage());
    EXPECT_EQ(capture.GetNumber(), 4u);

    capture.m_width = 3;
    capture.m_selection = 2;
    capture.m_image.Append("png", 3);
    capture.m_description.Set(u"note");
    // Clear empties the picture data but keeps the selection and the key.
    capture.Clear();
    EXPECT_TRUE(capture.IsEmpty());
    EXPECT_EQ(capture.m_selection, 2);
    EXPECT_EQ(Str(capture.m_key), u"subtitle");
}

TEST(PageCaptureArray, FindAndDeleteAtClampToTheCaptures)
{
    CPageCaptureArray captures;
    for (uint32_t id = 1; id <= 4; ++id) {
        CPageCapture* capture = new CPageCapture(nullptr, id == 2 ? u"h1h6" : u"subtitle");
        capture->m_captureId = id;
        captures.Add(capture);
    }
    // A match needs both the key, compared with its case, and the capture id: the subtitle
    // captures have ids 1, 3 and 4, and id 2 belongs to h1h6.
    EXPECT_EQ(captures.Find(u"subtitle", 3), 2);
    EXPECT_EQ(captures.Find(u"subtitle", 2), -1);
    EXPECT_EQ(captures.Find(u"SUBTITLE", 3), -1);
    // A start outside 0..3 deletes nothing. Deleting 2 from index 1 leaves ids 1 and 4.
    EXPECT_EQ(captures.DeleteAt(-1, 1), 0);
    EXPECT_EQ(captures.DeleteAt(4, 1), 0);
    EXPECT_EQ(captures.DeleteAt(1, 2), 2);
    ASSERT_EQ(captures.GetCount(), 2);
    EXPECT_EQ(captures.GetAt(1)->m_captureId, 4u);
    DeleteCaptureArray(captures);
    EXPECT_EQ(captures.GetCount(), 0);
}

// ---- Page score and serials ------------------------------------------------------------------

TEST(PageAverageScore, AveragesTheItemRatesOfAOnePageSummary)
{
    struct Case {
        const char16_t* scores;
        bool result;
        const char16_t* text;
    };
    // The average counts altText's rate of (2 + 1) x 100 / 4 = 75 and 100 for each of the five
    // always-applying items: (75 + 500) / 6 = 95.8. A failed markuperr makes it (75 + 400) / 6 =
    // 79.2, and linkText's 33.3 makes it (75 + 33.3 + 500) / 7 = 86.9. With no catalogue item the
    // result is false and the text is "-".
    const Case cases[] = {
        {u"", false, u"-"},
        {u"/xyz:5:5:0:0:0", false, u"-"},
        // altText 75; pageTitle, pageLang, table, label and markuperr pass as always applying.
        {u"/altText:4:2:1:1:2", true, u"95.8"},
        // markuperr fails the page: 0 for it.
        {u"/altText:4:2:1:1:2/markuperrCap:1:0:0:1:2", true, u"79.2"},
        // linkText with 1 pass in 3 adds a rate of 33.3.
        {u"/altText:4:2:1:1:2/linkText:3:1:0:2:2", true, u"86.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        CPageRecord page(nullptr, u"http://a/", true);
        page.SetScores(kNoWorkView, nullptr, c.scores);
        CWideText text;
        EXPECT_EQ(FormatPageAverageScore(page, text), c.result);
        EXPECT_EQ(Str(text), c.text);
    }
}

TEST(PageStatistics, CountsPassedFailedAndUncountedPages)
{
    CCheckItemCatalogue catalogue;
    CPageRecord a(nullptr, u"http://a/", true), b(nullptr, u"http://b/", true);
    a.SetScores(kNoWorkView, nullptr, u"/linkText:20:18:0:2:2/markuperr:2:2:0:0:0/table:4:2:2:0:0");
    b.SetScores(kNoWorkView, nullptr, u"/linkText:20:19:0:1:2/markuperrCap:1:0:0:1:2");
    // The return value is the number of items counted for the page. On page b, markuperrCap counts
    // as markuperr.
    EXPECT_EQ(AddPageStatistics(catalogue, a), 3);
    EXPECT_EQ(AddPageStatistics(catalogue, b), 2);

    const CCheckItem* linkText = catalogue.FindByKey(u"linkText");
    EXPECT_EQ(linkText->Alls, 40);
    EXPECT_EQ(linkText->Fails, 3);
    EXPECT_EQ(linkText->m_pagesCounted, 2);
    EXPECT_EQ(linkText->m_pagesFailed, 1);
    EXPECT_EQ(linkText->m_pagesPassed, 1);

    const CCheckItem* markuperr = catalogue.FindByKey(u"markuperr");
    EXPECT_EQ(markuperr->Alls, 2);
    EXPECT_EQ(markuperr->Passes, 1);
    EXPECT_EQ(markuperr->Fails, 1);
    EXPECT_EQ(markuperr->m_pagesPassed, 1);
    EXPECT_EQ(markuperr->m_pagesFailed, 1);

    const CCheckItem* table = catalogue.FindByKey(u"table");  // 4 - 2 listed warnings on a, none on b
    EXPECT_EQ(table->Alls, 2 + 1);
    // table counts on page b as well, although b lists no table score.
    EXPECT_EQ(table->m_pagesCounted, 2);

    const CCheckItem* subtitle = catalogue.FindByKey(u"subtitle");
    EXPECT_EQ(subtitle->m_pagesCounted, 0);
    EXPECT_EQ(catalogue.FindByKey(u"markuperrCap")->m_pagesCounted, 0);
}

TEST(EvalSerial, StartsAtOneAndCountsUp)
{
    // The first serial of the process is 1. TakeEvalSerial returns the current value and then adds
    // one.
    EXPECT_EQ(g_serialAtLoad, 1u);
    uint32_t current = g_EvalSerial;
    EXPECT_EQ(TakeEvalSerial(), current);
    EXPECT_EQ(TakeEvalSerial(), current + 1);
    EXPECT_EQ(g_EvalSerial, current + 2);
}
