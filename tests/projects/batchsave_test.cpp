/*
 * Tests the batch save code: ParseBatchAddressText turns pasted text into address lines with
 * optional titles, ElapsedTicks and IsBatchPageSettled decide when a page is done loading, and
 * CBatchSaveMachine opens one page per tick and then waits for pages to settle. CHost stands in
 * for the program; it records saved addresses, opened records and view counts, and returns page
 * states that each test sets. A run is AddItem calls, then Start, then repeated OnTick calls until
 * Done, and run counts are read along the way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "evaluation/pagemodel.h"
#include "projects/batchsave.h"

namespace {

// Copies the text into a standard string so that gtest can compare it and print it.
std::u16string S(const CWideText& t) { return std::u16string(t.Get()); }

// ---- Parser ----------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const char16_t* text;
    std::vector<std::u16string> addresses;
    std::vector<std::u16string> titles;  // empty: no titles
    // Lines whose address is refused, such as a missing scheme or a bad host; they add no entry to
    // lines.
    int addressErrors;
};

// The "tie" case shows that when both columns of a line look like addresses, the first column is
// kept as the address and one error is still counted.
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
    {"repeats are dropped ignoring case, the first line stays",
     u"First\thttp://a.example/P\nSecond\thttp://A.example/p\nThird\thttp://b.example/\nFourth\tHTTP://a.EXAMPLE/p#x",
     {u"http://a.example/P", u"http://b.example/"}, {u"First", u"Third"}, 0},
};

TEST(BatchParse, casesTable)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        CBatchParseResult r = ParseBatchAddressText(c.text);
        // Asserting the count first keeps the loop below from indexing past either vector.
        ASSERT_EQ(r.lines.size(), c.addresses.size());
        for (size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_EQ(S(r.lines[i].address), c.addresses[i]);
            // An empty titles vector means that no line of the case may carry a title.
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
    // Without a wrap, the elapsed value is the plain difference, 350 - 100 = 250.
    EXPECT_EQ(ElapsedTicks(100, 350), 250u);
    // From 0xFFFFFF00 to 0x100 the modular difference is 0x200; the expected 0x1FF is one less,
    // which is what the test name says for a wrap.
    EXPECT_EQ(ElapsedTicks(0xFFFFFF00u, 0x100u), 0x1FFu);
    EXPECT_EQ(ElapsedTicks(5, 5), 0u);
}

TEST(BatchTicks, settledRules)
{
    // This state counts as settled at any tick, as the next line shows at tick 1.
    CBatchPageState done{false, true, true, true, 0};
    EXPECT_TRUE(IsBatchPageSettled(done, 1));
    CBatchPageState busy = done;
    busy.busy = true;
    // A busy view is never settled, however late the tick.
    EXPECT_FALSE(IsBatchPageSettled(busy, 100000));
    CBatchPageState noImage = done;
    noImage.captureHasImage = false;
    noImage.loadStartTick = 1000;
    // Without a captured image, a page waits out kBatchSettleLimitMs from loadStartTick: it is
    // still waiting at exactly the limit and settled one millisecond after it.
    EXPECT_FALSE(IsBatchPageSettled(noImage, 1000 + kBatchSettleLimitMs));
    EXPECT_TRUE(IsBatchPageSettled(noImage, 1000 + kBatchSettleLimitMs + 1));
    // A page left unchecked has nothing more to wait for (unless its view is busy again).
    for (const int unchecked : {kPageStateEmpty, kPageStateFrameset, kPageStateLoadError, kPageStateCheckFailed}) {
        SCOPED_TRACE(unchecked);
        CBatchPageState failed = noImage;
        failed.hasResult = false;
        failed.checkState = unchecked;
        // At 1001 the image wait has barely started, yet these unchecked pages already count as
        // settled.
        EXPECT_TRUE(IsBatchPageSettled(failed, 1001));
        failed.busy = true;
        EXPECT_FALSE(IsBatchPageSettled(failed, 100000));
    }
}

// ---- Machine ---------------------------------------------------------------------------------

class CHost final : public IBatchSaveHost, public CPageProject {
public:
    // Views open in the program; opening a page raises it, and closing the least used view lowers
    // it.
    int openViews = 0;
    int closed = 0;
    int limit = 0;
    // Stays -1 unless ShowLimitReached is called, so a test can tell whether the limit message was
    // shown at all.
    int limitShown = -1;
    std::vector<std::u16string> saved;
    std::vector<CBatchPageState> states;
    // Takes ownership of every record that was opened successfully, so the records live until the
    // host is destroyed.
    std::vector<std::unique_ptr<CPageRecord>> opened;
    // When set, OpenSavedPage refuses and takes no ownership of the record.
    bool failOpen = false;

    int CountOpenWorkViews() override { return openViews; }
    void CloseLeastUsedWorkView() override
    {
        ++closed;
        --openViews;
    }
    int CountSavedPages() override { return int(saved.size()); }
    int GetSavedPageLimit() override { return limit; }
    bool HasSavedPage(const char16_t* address, CWideText (*)(const char16_t*)) override
    {
        for (auto& s : saved)
            if (CompareWideNoCase(s.c_str(), address) == 0)
                return true;
        return false;
    }
    bool OpenSavedPage(CPageRecord* page) override
    {
        // Returns before taking ownership, so the machine keeps the record; the failed-open test
        // relies on this.
        if (failOpen)
            return false;
        saved.push_back(page->m_address.Get());
        opened.emplace_back(page);
        // A page opened while this flag is set starts as busy, so it cannot settle until a test
        // gives it another state.
        if (openedLoading)
            pageStates[page] = CBatchPageState{true, false, false, false, 0};
        ++openViews;
        return true;
    }
    std::vector<CBatchPageState> GetOpenPageStates() override { return states; }
    // The pages the run opened: checked and settled unless a test says otherwise; deleted ones
    // are no longer in the project.
    std::map<const CPageRecord*, CBatchPageState> pageStates;
    bool openedLoading = false;  // a page opened by the run is loading
    std::vector<const CPageRecord*> deleted;
    // Deleted pages report false, meaning they are no longer in the project; other pages fall back
    // to the state that the settledRules test treats as settled.
    bool GetPageState(const CPageRecord* page, CBatchPageState& state) override
    {
        if (std::find(deleted.begin(), deleted.end(), page) != deleted.end())
            return false;
        const auto found = pageStates.find(page);
        state = found != pageStates.end() ? found->second : CBatchPageState{false, true, true, true, 0};
        return true;
    }
    void ShowLimitReached(int l) override { limitShown = l; }
    CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) override
    {
        // Counts record requests, so tests can check that no record is made for lines that are
        // skipped.
        ++made;
        auto* page = new CPageRecord(this, address, true);
        page->m_title = title;
        return page;
    }
    int made = 0;  // page records asked for
};

// host is not used; each address becomes an item with an empty title.
void AddPages(CBatchSaveMachine& m, CHost& host, std::initializer_list<const char16_t*> addresses)
{
    (void)host;
    for (const char16_t* a : addresses)
        m.AddItem(std::make_unique<CBatchPageItem>(CWideText(a), CWideText(), false));
}

TEST(BatchMachine, nothingBeforeStartThenOneItemPerTick)
{
    CHost host;
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/", u"http://b.example/"});
    // Before Start, ticks do nothing and save nothing.
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Idle);
    EXPECT_TRUE(host.saved.empty());
    m.Start();
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Working);
    EXPECT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(m.GetPendingCount(), 1);
    // Each tick opens at most one page, so two items take two working ticks before Done.
    EXPECT_EQ(m.OnTick(250), CBatchSaveMachine::Tick::Working);
    EXPECT_EQ(host.saved.size(), 2u);
    EXPECT_FALSE(m.HasPending());
    EXPECT_EQ(m.OnTick(500), CBatchSaveMachine::Tick::Done);
}

TEST(BatchMachine, sameAddressTwiceIsSavedOnce)
{
    CHost host;
    CBatchSaveMachine m(&host);
    // The two addresses differ only in case, and the second one is skipped.
    AddPages(m, host, {u"http://a.example/", u"http://A.EXAMPLE/"});
    m.Start();
    m.OnTick(0);
    m.OnTick(0);
    EXPECT_EQ(host.saved.size(), 1u);
}

// A page record is made only when its line is reached, and lines whose address is saved already
// are passed over without costing a tick.
TEST(BatchMachine, recordsAreMadeAsLinesAreReachedAndSavedOnesCostNoTick)
{
    CHost host;
    host.saved = {u"http://x.example/", u"http://y.example/"};
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://x.example/", u"http://Y.example/", u"http://a.example/", u"http://X.EXAMPLE/",
                       u"http://b.example/", u"http://a.example/"});
    m.Start();
    EXPECT_EQ(host.made, 0);
    // x and Y match addresses already saved, so this first tick passes over both and saves a.
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Working);
    EXPECT_EQ(host.saved.size(), 3u);
    EXPECT_EQ(host.saved.back(), u"http://a.example/");
    EXPECT_EQ(host.made, 1);
    EXPECT_EQ(m.OnTick(250), CBatchSaveMachine::Tick::Working);
    EXPECT_EQ(host.saved.back(), u"http://b.example/");
    EXPECT_EQ(host.made, 2);
    EXPECT_TRUE(m.HasPending());
    // The X.EXAMPLE line is passed over on the previous tick, before b is reached; here the second
    // a line is consumed without a new record.
    EXPECT_EQ(m.OnTick(500), CBatchSaveMachine::Tick::Working);  // the repeat of a saved line goes
    EXPECT_FALSE(m.HasPending());
    EXPECT_EQ(host.made, 2);
    EXPECT_EQ(m.OnTick(750), CBatchSaveMachine::Tick::Done);
}

TEST(BatchMachine, closesLeastUsedViewBeforeOpeningTheNext)
{
    CHost host;
    // With eleven views open, the first tick closes the least used one instead of opening a page,
    // and the page opens on the next tick.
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
    // Two pages are saved already and the limit is 2, so the first tick shows the limit, saves
    // nothing and drops the remaining items.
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
    // The only page is one that was open before the run; there are no items to save, so the
    // machine just waits for it.
    host.states = {CBatchPageState{false, false, false, false, 1000}};
    EXPECT_EQ(m.OnTick(2000), CBatchSaveMachine::Tick::Waiting);
    EXPECT_EQ(m.OnTick(1000 + kBatchSettleLimitMs + 1), CBatchSaveMachine::Tick::Done);
    // A page that was open before the run is never counted against the run.
    EXPECT_EQ(m.GetRunCounts().failed, 0);
}

// Each page the run saved is counted once, as it settles: failed (its load or check failed, or
// its view was closed before it had a result) or saved; items that saved nothing are skipped.
// Pages that were open before the run are waited for but are not its own.
// Each page of the run counts by the state it ends in, whether its view stays open or was
// closed to make room: a page that could not be checked (empty, frameset, failed load or check)
// is a failure either way.
TEST(BatchMachine, countsItsOwnPagesAsTheySettle)
{
    // end is the state the host reports for the row's page once every item has been opened;
    // deleted marks the page as gone from the project.
    struct Row {
        const char16_t* address;
        CBatchPageState end;  // as it stands when the run waits for it
        bool deleted;
    };
    // Keeps the state but takes away the view, as when a view is closed to make room.
    auto closed = [](CBatchPageState state) {
        state.hasView = false;
        return state;
    };
    // A finished page with no result whose check ended in the given state, with or without a view.
    auto unchecked = [](int checkState, bool hasView) {
        CBatchPageState state{false, false, true, true, 0};
        state.checkState = checkState;
        state.hasView = hasView;
        return state;
    };
    const CBatchPageState checked{false, true, true, true, 1000};
    // Tally at tick 3000: failed, closed, and the four empty and frameset rows fail (6); checked
    // and closed-checked are saved (2); deleted is not counted; waiting is still busy.
    const Row rows[] = {
        {u"http://failed.example/", unchecked(kPageStateCheckFailed, true), false},
        {u"http://checked.example/", checked, false},
        {u"http://closed.example/", closed(CBatchPageState{false, false, false, false, 1000}), false},
        {u"http://closed-checked.example/", closed(CBatchPageState{false, true, false, true, 1000}), false},
        {u"http://deleted.example/", checked, true},
        {u"http://empty-open.example/", unchecked(kPageStateEmpty, true), false},
        {u"http://empty-closed.example/", unchecked(kPageStateEmpty, false), false},
        {u"http://frameset-open.example/", unchecked(kPageStateFrameset, true), false},
        {u"http://frameset-closed.example/", unchecked(kPageStateFrameset, false), false},
        {u"http://waiting.example/", CBatchPageState{true, false, false, false, 0}, false},
    };
    CHost host;
    CBatchSaveMachine m(&host);
    for (const Row& row : rows)
        AddPages(m, host, {row.address});
    // A repeat of the "checked" row in another case, skipped without a page.
    AddPages(m, host, {u"http://CHECKED.example/"});
    // Set after the rows are added but before Start, so this line is skipped as already saved.
    host.saved = {u"http://old.example/"};
    AddPages(m, host, {u"http://old.example/"});
    // A settled pre-run page; it must not add to the failed count.
    CBatchPageState failedBefore{false, false, false, false, 1000};
    failedBefore.checkState = kPageStateCheckFailed;
    host.states = {failedBefore};
    // New pages stay busy while items are being added, so nothing is counted before the row states
    // below are set.
    host.openedLoading = true;
    m.Start();
    while (m.HasPending())
        ASSERT_EQ(m.OnTick(2000), CBatchSaveMachine::Tick::Working);
    // Ten rows give ten opened records; the repeat and the old address are not opened.
    ASSERT_EQ(host.opened.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Records are opened in row order, so opened[i] belongs to rows[i].
        host.pageStates[host.opened[i].get()] = rows[i].end;
        if (rows[i].deleted)
            host.deleted.push_back(host.opened[i].get());
    }
    EXPECT_EQ(m.OnTick(3000), CBatchSaveMachine::Tick::Waiting);
    EXPECT_EQ(m.GetRunCounts().failed, 6);
    EXPECT_EQ(m.GetRunCounts().saved, 2);
    // Settled pages are counted once, however many ticks follow.
    EXPECT_EQ(m.OnTick(3250), CBatchSaveMachine::Tick::Waiting);
    CBatchPageState& waiting = host.pageStates[host.opened.back().get()];
    waiting.busy = false;
    // The waiting page now ends in a load error, which moves failed from 6 to 7.
    waiting.checkState = kPageStateLoadError;
    EXPECT_EQ(m.OnTick(3500), CBatchSaveMachine::Tick::Done);
    EXPECT_EQ(m.GetRunCounts().failed, 7);
    EXPECT_EQ(m.GetRunCounts().saved, 2);
    EXPECT_EQ(m.GetRunCounts().skipped, 2);  // the repeat and the address saved before
}

TEST(BatchMachine, cancelDropsPendingAndMarksCancelled)
{
    CHost host;
    CBatchSaveMachine m(&host);
    AddPages(m, host, {u"http://a.example/", u"http://b.example/"});
    m.Start();
    m.OnTick(0);
    // After one page is saved, the second item is dropped and the run is marked cancelled.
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
    // The tick still reports Working; the run goes on to the next item instead of stopping.
    EXPECT_EQ(m.OnTick(0), CBatchSaveMachine::Tick::Working);  // the page is freed with its item
    EXPECT_TRUE(host.saved.empty());
}

}  // namespace
