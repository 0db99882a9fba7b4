// The selected-pages save of crawl entries through the batch machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "foundation/text.h"
#include "projects/crawlbatch.h"

namespace {

class CSaveHost final : public IBatchSaveHost, public CPageProject {
public:
    std::vector<std::u16string> saved;
    std::vector<std::unique_ptr<CPageRecord>> opened;
    int failAfter = -1;  // opens that succeed before one fails

    int CountOpenWorkViews() override { return 0; }
    void CloseLeastUsedWorkView() override {}
    int CountSavedPages() override { return int(saved.size()); }
    int GetSavedPageLimit() override { return 0; }
    bool HasSavedPage(const char16_t* address) override
    {
        for (auto& s : saved)
            if (CompareWideNoCase(s.c_str(), address) == 0)
                return true;
        return false;
    }
    bool OpenSavedPage(CPageRecord* page) override
    {
        if (failAfter == 0)
            return false;
        if (failAfter > 0)
            --failAfter;
        saved.push_back(page->m_address.Get());
        opened.emplace_back(page);
        return true;
    }
    std::vector<CBatchPageState> GetOpenPageStates() override { return {}; }
    void ShowLimitReached(int) override {}
    CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) override
    {
        auto* page = new CPageRecord(this, address, true);
        page->m_title = title;
        return page;
    }
};

struct CSaveRun {
    CSaveHost host;
    CCrawlSession session;
    CCrawlBatchCounts counts;
    std::vector<CCrawlEntry*> entries;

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
        CBatchSaveMachine machine(&host);
        AddCrawlBatchItems(machine, entries, &counts, nullptr);
        machine.Start();
        for (int i = 0; i < 100 && machine.OnTick(1000 + i) != CBatchSaveMachine::Tick::Done; ++i) {
        }
    }
};

TEST(CrawlBatch, EntriesBecomeSavedPagesDuplicatesAreCounted)
{
    CSaveRun r;
    r.host.saved.push_back(u"http://site.test/old.html");
    CCrawlEntry* a = r.Add(u"http://site.test/a.html", u"A");
    CCrawlEntry* old = r.Add(u"http://site.test/old.html");
    CCrawlEntry* again = r.Add(u"http://SITE.test/a.html#x");
    r.Save();
    EXPECT_EQ(a->m_status, kCrawlStatusSaved);
    EXPECT_EQ(old->m_status, kCrawlStatusSaved);
    EXPECT_EQ(again->m_status, kCrawlStatusSaved);
    // The new page has the entry's address and title; the other two were already saved.
    ASSERT_EQ(r.host.opened.size(), 1u);
    EXPECT_EQ(std::u16string(r.host.opened[0]->m_address.Get()), u"http://site.test/a.html");
    EXPECT_EQ(std::u16string(r.host.opened[0]->m_title.Get()), u"A");
    EXPECT_EQ(r.counts.duplicates, 2);
}

TEST(CrawlBatch, AFailedOpenStopsTheRest)
{
    CSaveRun r;
    r.host.failAfter = 1;
    CCrawlEntry* a = r.Add(u"http://site.test/a.html");
    CCrawlEntry* b = r.Add(u"http://site.test/b.html");
    CCrawlEntry* c = r.Add(u"http://site.test/c.html");
    r.Save();
    EXPECT_EQ(a->m_status, kCrawlStatusSaved);
    EXPECT_EQ(b->m_status, kCrawlStatusNone);
    EXPECT_EQ(c->m_status, kCrawlStatusNone);
    EXPECT_EQ(r.host.saved.size(), 1u);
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
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(CrawlSaveResultText(c.given, c.saved, c.duplicates).Get()), c.text);
}

}  // namespace
