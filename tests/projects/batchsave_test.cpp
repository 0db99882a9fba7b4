#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "projects/batchsave.h"

namespace {

std::u16string S(const CWideText& t) { return std::u16string(t.Get()); }

// ---- Parser ----------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const char16_t* text;
    std::vector<std::u16string> addresses;
    std::vector<std::u16string> titles;  // empty: no titles
    int addressErrors;
};

const ParseCase kParseCases[] = {
    {"plain lines", u"http://a.example/\nhttps://b.example/x\n", {u"http://a.example/", u"https://b.example/x"}, {}, 0},
    {"empty lines count nothing", u"\n\nhttp://a.example/\r\n\r\n", {u"http://a.example/"}, {}, 0},
    {"scheme case ignored", u"HTTP://A.example/p", {u"http://a.example/p"}, {}, 0},
    {"missing scheme is an address error", u"a.example/page\nhttp://b.example/", {u"http://b.example/"}, {}, 1},
    {"title TAB address takes the second column",
     u"Home\thttp://a.example/\nNews\thttp://a.example/news",
     {u"http://a.example/", u"http://a.example/news"},
     {u"Home", u"News"},
     0},
    {"address TAB title keeps the first column",
     u"http://a.example/\tHome",
     {u"http://a.example/"},
     {u"Home"},
     0},
    {"quotes split fields and only the first two count",
     u"\"  Home page \"\t\" http://a.example/ \"",
     // quotes split too: fields are "", "Home page", "" ... only the first two count
     {},
     {},
     1},
    {"tie takes the first column", u"http://a.example/\tx\nx\thttp://b.example/",
     {u"http://a.example/"}, {u"x"}, 1},
    {"fragment dropped", u"http://a.example/p#top", {u"http://a.example/p"}, {}, 0},
    {"bad host refused", u"http://exa mple/\nhttp://ok.example/", {u"http://ok.example/"}, {}, 1},
    {"a quote splits the title from the address", u"Home \"http://a.example/\"\nNews \"http://b.example/\"",
     {u"http://a.example/", u"http://b.example/"}, {u"Home", u"News"}, 0},
    {"blank lines and lines of blanks count nothing", u"   \n\t\nhttp://a.example/", {u"http://a.example/"}, {}, 0},
    {"duplicates are kept for the machine", u"http://a.example/\nhttp://A.example/",
     {u"http://a.example/", u"http://a.example/"}, {}, 0},
};

TEST(BatchParse, casesTable)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        CBatchParseResult r = ParseBatchAddressText(c.text);
        ASSERT_EQ(r.lines.size(), c.addresses.size());
        for (size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_EQ(S(r.lines[i].address), c.addresses[i]);
            if (c.titles.empty()) {
                EXPECT_FALSE(r.lines[i].hasTitle);
            } else {
                EXPECT_TRUE(r.lines[i].hasTitle);
                EXPECT_EQ(S(r.lines[i].title), c.titles[i]);
            }
        }
        EXPECT_EQ(r.addressErrors, c.addressErrors);
    }
}

// ---- Ticks -----------------------------------------------------------------------------------

TEST(BatchTicks, elapsedAcrossWrapCountsOneLess)
{
    EXPECT_EQ(ElapsedTicks(100, 350), 250u);
    EXPECT_EQ(ElapsedTicks(0xFFFFFF00u, 0x100u), 0x1FFu);
    EXPECT_EQ(ElapsedTicks(5, 5), 0u);
}

TEST(BatchTicks, settledRules)
{
    CBatchPageState done{false, true, true, true, 0};
    EXPECT_TRUE(IsBatchPageSettled(done, 1));
    CBatchPageState busy = done;
    busy.busy = true;
    EXPECT_FALSE(IsBatchPageSettled(busy, 100000));
    CBatchPageState noImage = done;
    noImage.captureHasImage = false;
    noImage.loadStartTick = 1000;
    EXPECT_FALSE(IsBatchPageSettled(noImage, 1000 + kBatchSettleLimitMs));
    EXPECT_TRUE(IsBatchPageSettled(noImage, 1000 + kBatchSettleLimitMs + 1));
}

// ---- Machine ---------------------------------------------------------------------------------

class CHost final : public IBatchSaveHost, public CPageProject {
public:
    int openViews = 0;
    int closed = 0;
    int limit = 0;
    int limitShown = -1;
    std::vector<std::u16string> saved;
    std::vector<CBatchPageState> states;
    std::vector<std::unique_ptr<CPageRecord>> opened;
    bool failOpen = false;

    int CountOpenWorkViews() override { return openViews; }
    void CloseLeastUsedWorkView() override
    {
        ++closed;
        --openViews;
    }
    int CountSavedPages() override { return int(saved.size()); }
    int GetSavedPageLimit() override { return limit; }
    bool HasSavedPage(const char16_t* address) override
    {
        for (auto& s : saved)
            if (CompareWideNoCase(s.c_str(), address) == 0)
                return true;
        return false;
    }
    bool OpenSavedPage(CPageRecord* page) override
    {
        if (failOpen)
            return false;
        saved.push_back(page->m_address.Get());
        opened.emplace_back(page);
        ++openViews;
        return true;
    }
    std::vector<CBatchPageState> GetOpenPageStates() override { return states; }
    void ShowLimitReached(int l) override { limitShown = l; }
    CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) override
    {
        auto* page = new CPageRecord(this, address, true);
        page->m_title = title;
        return page;
    }
};

void AddPages(CBatchSaveMachine& m, CHost& host, std::initializer_list<const char16_t*> addresses)
{
    for (const char16_t* a : addresses)
        m.AddItem(std::make_unique<CBatchPageItem>(host.NewSavedPage(a, u"")));
}

TEST(BatchMachine, nothingBeforeStartThenOneItemPerTick)
{
    CHost host;
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/", u"http://b.example/"});
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Idle);
    EXPECT_TRUE(host.saved.empty());
    m.Start();
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Working);
    EXPECT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(m.GetPendingCount(), 1);
    EXPECT_EQ(m.OnTick(250), CBatchSaveMachine::Tick::Working);
    EXPECT_EQ(host.saved.size(), 2u);
    EXPECT_FALSE(m.HasPending());
    EXPECT_EQ(m.OnTick(500), CBatchSaveMachine::Tick::Done);
}

TEST(BatchMachine, sameAddressTwiceIsSavedOnce)
{
    CHost host;
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/", u"http://A.EXAMPLE/"});
    m.Start();
    m.OnTick(0);
    m.OnTick(0);
    EXPECT_EQ(host.saved.size(), 1u);
}

TEST(BatchMachine, closesLeastUsedViewBeforeOpeningTheNext)
{
    CHost host;
    host.openViews = 11;
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/"});
    m.Start();
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Working);
    EXPECT_EQ(host.closed, 1);
    EXPECT_TRUE(host.saved.empty());
    m.OnTick(0);
    EXPECT_EQ(host.saved.size(), 1u);
}

TEST(BatchMachine, limitReachedBeforeFirstPageSavesNothing)
{
    CHost host;
    host.limit = 2;
    host.saved = {u"http://x.example/", u"http://y.example/"};
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/", u"http://b.example/"});
    m.Start();
    m.OnTick(0);
    EXPECT_EQ(host.limitShown, 2);
    EXPECT_EQ(host.saved.size(), 2u);
    EXPECT_FALSE(m.HasPending());
}

TEST(BatchMachine, waitsForUnsettledPagesThenEnds)
{
    CHost host;
    CBatchSaveMachine m(&host);
    m.Start();
    host.states = {CBatchPageState{false, false, false, false, 1000}};
    EXPECT_EQ(m.OnTick(2000), CBatchSaveMachine::Tick::Waiting);
    EXPECT_EQ(m.OnTick(1000 + kBatchSettleLimitMs + 1), CBatchSaveMachine::Tick::Done);
}

TEST(BatchMachine, cancelDropsPendingAndMarksCancelled)
{
    CHost host;
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/", u"http://b.example/"});
    m.Start();
    m.OnTick(0);
    m.DropPending(true);
    EXPECT_TRUE(m.IsCancelled());
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Done);
    EXPECT_EQ(host.saved.size(), 1u);
}

TEST(BatchMachine, failedOpenKeepsThePageOwnedAndGoesOn)
{
    CHost host;
    host.failOpen = true;
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/"});
    m.Start();
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Working);  // the page is freed with its item
    EXPECT_TRUE(host.saved.empty());
}

}  // namespace
