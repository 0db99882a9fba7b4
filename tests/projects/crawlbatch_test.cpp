// The selected-pages save of crawl entries through the batch machine.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/text.h"
#include "projects/crawlbatch.h"

namespace {

// The project's pages as the program keeps them: "already saved" is the collection's answer.
class CSaveHost final : public IBatchSaveHost, public CPageProject {
public:
    // Holds the project's pages; it decides "already saved" and it owns each page that
    // OpenSavedPage adds.
    CPageCollection pages{nullptr, this};
    std::vector<CPageRecord*> opened;
    // Example: with 1, the first open succeeds and sets it to 0, so the second open fails; -1
    // never fails.
    int failAfter = -1;  // opens that succeed before one fails

    // Puts a page into the project before a run, so that the run meets it as already saved.
    void Keep(const char16_t* address) { pages.AddPage(new CPageRecord(this, address, true)); }
    int CountOpenWorkViews() override { return 0; }
    void CloseLeastUsedWorkView() override {}
    int CountSavedPages() override { return pages.CountSaved(); }
    int GetSavedPageLimit() override { return 0; }
    bool HasSavedPage(const char16_t* address, CWideText (*form)(const char16_t*)) override
    {
        // Passes the machine's form function on to the collection, so the comparison follows that
        // form and not the raw text.
        return pages.FindByUrl(address, 1, form) >= 0;
    }
    bool OpenSavedPage(CPageRecord* page) override
    {
        if (failAfter == 0)
            return false;
        if (failAfter > 0)
            --failAfter;
        // When the collection refuses the page, the open fails and the page is not listed as
        // opened.
        if (!pages.AddPage(page))
            return false;
        opened.push_back(page);
        return true;
    }
    std::vector<CBatchPageState> GetOpenPageStates() override { return {}; }
    // Saved pages are checked at once (no views here).
    bool GetPageState(const CPageRecord* page, CBatchPageState& state) override
    {
        // Every page is reported checked with no view, so it settles on the next tick; the return
        // value says whether the page is still in the collection.
        state = CBatchPageState{false, true, false, true, 0};
        state.hasView = false;
        return pages.IndexOfChild(page) >= 0;
    }
    void ShowLimitReached(int) override {}
    CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) override
    {
        auto* page = new CPageRecord(this, address, true);
        page->m_title = title;
        return page;
    }
};

// One save run: the host, a session that holds the entries, and the counts that AddCrawlBatchItems
// fills in.
struct CSaveRun {
    CSaveHost host;
    CCrawlSession session;
    CCrawlBatchCounts counts;
    std::vector<CCrawlEntry*> entries;

    // Entries are kept in the order they are added, which is the order the batch receives them.
    CCrawlEntry* Add(const char16_t* address, const char16_t* title = u"t")
    {
        auto* e = new CCrawlEntry(nullptr, address);
        e->m_title.Set(title);
        session.AddEntry(e);
        entries.push_back(e);
        return e;
    }
    void Save()
    {
        // A fresh machine for each Save, so nothing carries over from an earlier run.
        CBatchSaveMachine machine(&host);
        AddCrawlBatchItems(machine, entries, &counts, nullptr);
        machine.Start();
        // At most 100 ticks, with a different tick value each time, so a run that never ends fails
        // the test instead of hanging.
        for (int i = 0; i < 100 && machine.OnTick(1000 + i) != CBatchSaveMachine::Tick::Done; ++i) {
        }
    }
};

TEST(CrawlBatch, EntriesBecomeSavedPagesDuplicatesAreCounted)
{
    CSaveRun r;
    r.host.Keep(u"http://site.test/old.html");
    CCrawlEntry* a = r.Add(u"http://site.test/a.html", u"A");
    CCrawlEntry* old = r.Add(u"http://site.test/old.html");
    // Differs from a only in the host's case and a fragment, so it counts as a duplicate of the
    // page just saved.
    CCrawlEntry* again = r.Add(u"http://SITE.test/a.html#x");
    r.Save();
    EXPECT_EQ(a->m_status, kCrawlStatusSaved);
    EXPECT_EQ(old->m_status, kCrawlStatusSaved);
    // Duplicates are still marked saved, since the project already holds their page.
    EXPECT_EQ(again->m_status, kCrawlStatusSaved);
    // The new page has the entry's address and title; the other two were already saved.
    ASSERT_EQ(r.host.opened.size(), 1u);
    EXPECT_EQ(std::u16string(r.host.opened[0]->m_address.Get()), u"http://site.test/a.html");
    EXPECT_EQ(std::u16string(r.host.opened[0]->m_title.Get()), u"A");
    // Two duplicates: old matches the kept page, and again matches a.
    EXPECT_EQ(r.counts.duplicates, 2);
}

// A page the project holds is "already saved" whatever form its address was saved in (typed
// Hangul, a default port, the case of an escape); an address that only looks alike (a reserved
// character for its escape) is another page.
TEST(CrawlBatch, APageIsAlreadySavedInAnyFormOfItsAddress)
{
    struct Case {
        const char16_t* saved;
        const char16_t* entry;
        bool duplicate;
    } cases[] = {
        {u"http://\uD55C\uAD6D.kr/\uC790\uB8CC/", u"http://xn--3e0b707e.kr/%EC%9E%90%EB%A3%8C/", true},
        {u"http://site.test/\uC790\uB8CC?q=\uD55C", u"http://site.test/%EC%9E%90%EB%A3%8C?q=%ED%95%9C", true},
        {u"http://site.test:80/a.html", u"http://site.test/a.html", true},
        {u"https://site.test:443/a.html", u"https://site.test/a.html", true},
        {u"http://site.test/a%3bb.html?x=%2f", u"http://site.test/a%3Bb.html?x=%2F", true},
        {u"http://site.test/%ec%9e%90", u"http://site.test/%EC%9E%90", true},
        {u"http://site.test/%41.html", u"http://site.test/A.html", true},
        {u"http://site.test/a;b.html", u"http://site.test/a%3Bb.html", false},
        {u"http://site.test/f?next=/b", u"http://site.test/f?next=%2Fb", false},
        {u"http://site.test:8080/a.html", u"http://site.test/a.html", false},
    };
    // Each case uses a fresh run, so only its own saved page is in the project.
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.saved).toStdString() + " / " + QString::fromUtf16(c.entry).toStdString());
        CSaveRun r;
        r.host.Keep(c.saved);
        CCrawlEntry* entry = r.Add(c.entry);
        r.Save();
        EXPECT_EQ(entry->m_status, kCrawlStatusSaved);
        EXPECT_EQ(r.counts.duplicates, c.duplicate ? 1 : 0);
        // A duplicate opens nothing, so the project keeps one page; a distinct address adds a
        // second page.
        EXPECT_EQ(r.host.opened.size(), c.duplicate ? 0u : 1u);
        EXPECT_EQ(r.host.pages.CountSaved(), c.duplicate ? 1 : 2);
    }
}

TEST(CrawlBatch, AFailedOpenStopsTheRest)
{
    CSaveRun r;
    // a opens and brings the count to 0, b then fails and c is never tried, so both stay at
    // kCrawlStatusNone.
    r.host.failAfter = 1;
    CCrawlEntry* a = r.Add(u"http://site.test/a.html");
    CCrawlEntry* b = r.Add(u"http://site.test/b.html");
    CCrawlEntry* c = r.Add(u"http://site.test/c.html");
    r.Save();
    EXPECT_EQ(a->m_status, kCrawlStatusSaved);
    EXPECT_EQ(b->m_status, kCrawlStatusNone);
    EXPECT_EQ(c->m_status, kCrawlStatusNone);
    // Only a reached the project.
    EXPECT_EQ(r.host.pages.CountSaved(), 1);
}

TEST(CrawlBatch, ResultMessages)
{
    struct Case {
        int given, saved, duplicates;
        const char16_t* text;
    } cases[] = {
        {3, 3, 0, u"선택된 페이지 총 3 개가 저장 완료 되었습니다."},
        {3, 2, 0, u"선택된 페이지 총 3 중 2 개가 저장 완료 되었습니다.\n."},
        {3, 1, 2, u"선택된 페이지 총 3 중 1 개가 저장 완료 되었습니다.\n남은 중복 페이지 2 개는 저장 제외 되었습니다.\n"
                  u"※ 중복 페이지는 브라우저 상에 실제 마지막으로 보이는 주소 기준 입니다."},
    };
    // When saved equals given and there are no duplicates, the short form without "중" and the
    // duplicate lines is expected.
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(CrawlSaveResultText(c.given, c.saved, c.duplicates).Get()), c.text);
}

}  // namespace
