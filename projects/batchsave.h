// Batch page save without windows: the address-list parser and the one-item-per-tick machine
// shared by the address-list dialog and the selected-pages dialog. The dialogs feed it timer
// ticks and answer its questions through IBatchSaveHost.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text.h"

class CPageRecord;
class CPageProject;

// ---- Address list ----------------------------------------------------------------------------

// One kept line of a pasted address list.
struct CBatchLine {
    CWideText address;  // normalised
    CWideText title;
    bool hasTitle = false;
};

struct CBatchParseResult {
    std::vector<CBatchLine> lines;
    // Lines that hold text but no usable address (every error is an address error).
    int addressErrors = 0;
    // 0 when the addresses were taken from the first field, 1 from the second.
    int addressColumn = 0;
    // Lines whose address an earlier line had (ignoring case): dropped, no error.
    int repeats = 0;
};

// Cuts a pasted text into lines, each line into fields at every double quote and TAB (trimmed,
// empty fields kept, only the first two used). A field that begins with "http://" or
// "https://" is an address; the address column is the field that holds more addresses (a tie
// takes the first), the other field is the title. Addresses are checked and normalised (default
// scheme http, fragment dropped); a line whose address an earlier line had (ignoring case) is
// dropped.
CBatchParseResult ParseBatchAddressText(const char16_t* text);

// ---- Ticks -----------------------------------------------------------------------------------

// Milliseconds from start to now on the 32-bit tick counter; when the counter wrapped, one less.
uint32_t ElapsedTicks(uint32_t start, uint32_t now);

// How a saved page stands while a batch waits for the pages to settle.
struct CBatchPageState {
    bool busy = false;            // the view is loading or checking
    bool hasResult = false;       // the page has a result text
    bool loadedAndCaptured = false;
    bool captureHasImage = false;
    uint32_t loadStartTick = 0;   // when its view started loading
    int checkState = 0;           // the page's check state
    bool hasView = true;          // it is open in a work view
};

// A check state in which the page stays unchecked until it is checked again: empty page,
// frameset, load time-out, moved address, load error or a failed check.
bool IsUncheckedPageState(int checkState);
// An unchecked state that another try may change: a load that failed or timed out, or a failed
// check (a moved address, an empty or a frameset page stay as they are).
bool IsRetryPageState(int checkState);
// Settled: not busy, and either finished (result, loaded and captured, capture image), left
// unchecked, or waited for more than 15,000 ms since its load started.
bool IsBatchPageSettled(const CBatchPageState& state, uint32_t now);
constexpr uint32_t kBatchSettleLimitMs = 15000;

// What became of the items of one run, counted as its pages settle.
struct CBatchRunCounts {
    int saved = 0;    // saved pages that settled without failing (checked, or open when the wait ran out)
    int failed = 0;   // saved pages left unchecked, or whose view closed before a result
    int skipped = 0;  // items that saved no page (already saved, refused)
};

// What the machine asks of the program.
class IBatchSaveHost {
public:
    virtual ~IBatchSaveHost() = default;
    // Saved pages that hold a work view.
    virtual int CountOpenWorkViews() = 0;
    virtual void CloseLeastUsedWorkView() = 0;
    virtual int CountSavedPages() = 0;
    // The saved-page limit; 0 or less: none.
    virtual int GetSavedPageLimit() = 0;
    // True when a saved page has the address (ignoring case), both brought to the given form
    // first when there is one.
    virtual bool HasSavedPage(const char16_t* address, CWideText (*form)(const char16_t*)) = 0;
    // Opens a new saved page in a work view, which adds it to the project. True: the page is
    // the project's now; false: it stays the caller's.
    virtual bool OpenSavedPage(CPageRecord* page) = 0;
    // The state of every saved page that holds a work view.
    virtual std::vector<CBatchPageState> GetOpenPageStates() = 0;
    // The state of a page (with or without a view); false when it is no longer in the project.
    virtual bool GetPageState(const CPageRecord* page, CBatchPageState& state) = 0;
    // Message: the limit is reached (the text names it).
    virtual void ShowLimitReached(int limit) = 0;
    // A new saved page of the project (not yet added to it).
    virtual CPageRecord* NewSavedPage(const char16_t* address, const char16_t* title) = 0;
};

// One pending item of a batch: a page of the address list or a crawl entry.
class IBatchItem {
public:
    virtual ~IBatchItem() = default;
    // Handles the item once; false stops the batch (every remaining item is dropped).
    virtual bool Handle(IBatchSaveHost& host) = 0;
    // True when handling the item now would do nothing at all: the machine passes it over
    // without spending a tick on it.
    virtual bool IsSkippable(IBatchSaveHost& host)
    {
        (void)host;
        return false;
    }
    // After Handle: the page it saved and opened, or null when it saved none.
    virtual const CPageRecord* GetOpenedPage() const { return nullptr; }
};

// The item machine. Items are handled in order, one per tick.
class CBatchSaveMachine {
public:
    enum class Tick {
        Idle,      // not started, or nothing happened
        Working,   // an item was handled, a view was closed or the limit ended the run
        Waiting,   // nothing pending, waiting for pages to settle
        Done,      // the run is over: end the dialog
    };

    explicit CBatchSaveMachine(IBatchSaveHost* host) : m_host(host) {}
    CBatchSaveMachine(const CBatchSaveMachine&) = delete;
    CBatchSaveMachine& operator=(const CBatchSaveMachine&) = delete;

    void AddItem(std::unique_ptr<IBatchItem> item) { m_pending.push_back(std::move(item)); }
    // The run starts, its counts from zero.
    void Start();
    bool IsStarted() const { return m_started; }
    // Drops every pending item; with markCancelled the run counts as cancelled.
    void DropPending(bool markCancelled);
    bool IsCancelled() const { return m_cancelled; }
    int GetPendingCount() const { return int(m_pending.size() - m_next); }
    // The run's own pages and items so far; complete when done. Pages that were open before the
    // run are waited for but not counted.
    const CBatchRunCounts& GetRunCounts() const { return m_counts; }
    bool HasPending() const { return m_next < m_pending.size(); }

    // One timer tick at the given tick count. A tick that arrives while one runs does nothing.
    Tick OnTick(uint32_t now);

private:
    // Counts the run's pages that settled since the last tick; true when none is left unsettled.
    bool CountSettledPages(uint32_t now);

    IBatchSaveHost* m_host;
    std::vector<std::unique_ptr<IBatchItem>> m_pending;
    size_t m_next = 0;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_inTick = false;
    // The run's saved pages not yet settled (in the project, or dropped once they left it).
    std::vector<const CPageRecord*> m_unsettled;
    CBatchRunCounts m_counts;
};

// An address-list item: a line's address and title. When it is handled and no saved page has
// the address yet, a new saved page is made and opened; otherwise it is passed over.
class CBatchPageItem final : public IBatchItem {
public:
    CBatchPageItem(const CWideText& address, const CWideText& title, bool hasTitle)
        : m_address(address), m_title(title), m_hasTitle(hasTitle)
    {
    }
    bool Handle(IBatchSaveHost& host) override;
    bool IsSkippable(IBatchSaveHost& host) override;
    const CPageRecord* GetOpenedPage() const override { return m_opened; }
    const CWideText& GetAddress() const { return m_address; }

private:
    CWideText m_address;
    CWideText m_title;
    bool m_hasTitle;
    const CPageRecord* m_opened = nullptr;
};
