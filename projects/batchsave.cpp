/*
 * Parses pasted address lists and drives a batch save, one item per timer tick.
 * ParseBatchAddressText splits lines into at most two fields, picks the column holding more web
 * addresses, then checks and deduplicates that column's addresses. CBatchSaveMachine keeps a queue
 * of items with an index of the next one. Each OnTick first counts pages that settled since the
 * last tick. It then handles one pending item, after passing over items that would do nothing,
 * closing a view when too many are open, or stopping at the saved-page limit. Once the queue is
 * empty it waits until every open page has settled.
 */
#include "projects/batchsave.h"

#include <algorithm>
#include <set>

#include "evaluation/pagemodel.h"
#include "foundation/urlcheck.h"
#include "foundation/urlparts.h"

namespace {

bool StartsWithWebScheme(const CWideText& field)
{
    return CompareWideNoCaseN(field.Get(), u"http://", 7) == 0 || CompareWideNoCaseN(field.Get(), u"https://", 8) == 0;
}

struct RawLine {
    CWideText fields[2];
    int count = 0;      // fields kept (at most two)
    // Any field, kept or not, held text after trimming; such a line without an address becomes an
    // error.
    bool anyText = false;
    bool isAddress[2] = {false, false};
};

RawLine SplitLine(const char16_t* begin, const char16_t* end)
{
    RawLine line;
    const char16_t* start = begin;
    int index = 0;
    // The loop runs up to and including end, so the last field, which has no separator after it,
    // is closed too; e.g. a\t"b gives "a", "" and "b", of which the first two are kept.
    for (const char16_t* p = begin;; ++p) {
        if (p == end || *p == u'"' || *p == u'\t') {
            CWideText field;
            field.Assign(start, int(p - start));
            field.TrimLeft();
            field.TrimRight();
            if (!field.IsEmpty())
                line.anyText = true;
            // Fields past the second still advance index but are not stored.
            if (index < 2) {
                line.fields[index] = field;
                line.isAddress[index] = StartsWithWebScheme(field);
                line.count = index + 1;
            }
            ++index;
            if (p == end)
                break;
            start = p + 1;
        }
    }
    return line;
}

}  // namespace

CBatchParseResult ParseBatchAddressText(const char16_t* text)
{
    CBatchParseResult result;
    std::vector<RawLine> kept;
    int inFirst = 0;
    int inSecond = 0;
    bool anyTwoFields = false;
    // A null text is read as empty: no lines, no errors.
    const char16_t* p = text ? text : u"";
    while (*p) {
        const char16_t* end = p;
        // A line ends at CR or LF; the run of line breaks after it is skipped below, so CRLF and
        // blank lines make no lines.
        while (*end && *end != u'\n' && *end != u'\r')
            ++end;
        RawLine line = SplitLine(p, end);
        // Only lines with an address in either field vote on the column; a line with text but no
        // address is an error at once, and a blank line is ignored.
        if (line.isAddress[0] || line.isAddress[1]) {
            inFirst += line.isAddress[0];
            inSecond += line.isAddress[1];
            anyTwoFields |= line.count >= 2;
            kept.push_back(std::move(line));
        } else if (line.anyText) {
            ++result.addressErrors;
        }
        p = end;
        while (*p == u'\n' || *p == u'\r')
            ++p;
    }
    // E.g. three lines with the address first and one with it second give column 0; a tie also
    // gives 0.
    result.addressColumn = inSecond > inFirst ? 1 : 0;
    // There is a title column only when some kept line had two fields; it is the column that does
    // not hold the addresses.
    const int titleColumn = anyTwoFields ? 1 - result.addressColumn : -1;
    // An address met before (ignoring case, as saved pages are found) is a repeat: only its
    // first line stays.
    const auto noCase = [](const CWideText& a, const CWideText& b) { return CompareWideNoCase(a, b) < 0; };
    std::set<CWideText, decltype(noCase)> seen(noCase);
    for (RawLine& line : kept) {
        const int a = result.addressColumn;
        // The address column must hold an address on this line; a title there is no address.
        if (line.count <= a || !line.isAddress[a]) {
            ++result.addressErrors;
            continue;
        }
        CWideText address = line.fields[a];
        // A rejected address counts as an error, not as a repeat.
        if (CheckWebAddress(address, true, kSchemeHttp, true, false) != kAddressAccepted) {
            ++result.addressErrors;
            continue;
        }
        // insert fails when an address equal to it (ignoring case) is already in the set.
        if (!seen.insert(address).second) {
            ++result.repeats;
            continue;
        }
        CBatchLine out;
        out.address = address;
        // A line too short for the title column gets no title; hasTitle tells an empty title from
        // none.
        if (titleColumn >= 0 && line.count > titleColumn) {
            out.title = line.fields[titleColumn];
            out.hasTitle = true;
        }
        result.lines.push_back(std::move(out));
    }
    return result;
}

uint32_t ElapsedTicks(uint32_t start, uint32_t now)
{
    // Unsigned subtraction wraps: start 0xFFFFFF00 and now 0x100 give 0x200, and because now <
    // start one more is taken off, giving 0x1FF.
    uint32_t elapsed = now - start;
    if (now < start)
        --elapsed;
    return elapsed;
}

bool IsUncheckedPageState(int checkState)
{
    // Relies on the unchecked states being numbered contiguously from kPageStateCheckFailed up to
    // kPageStateEmpty.
    return checkState <= kPageStateEmpty && checkState >= kPageStateCheckFailed;
}

bool IsRetryPageState(int checkState)
{
    return checkState == kPageStateTimedOut || checkState == kPageStateLoadError || checkState == kPageStateCheckFailed;
}

bool IsBatchPageSettled(const CBatchPageState& state, uint32_t now)
{
    // A busy view is never settled, however long it has been loading.
    if (state.busy)
        return false;
    if (IsUncheckedPageState(state.checkState))
        return true;
    if (state.hasResult && state.loadedAndCaptured && state.captureHasImage)
        return true;
    // E.g. a load started at tick 1000 counts as settled from tick 16001 on.
    return ElapsedTicks(state.loadStartTick, now) > kBatchSettleLimitMs;
}

void CBatchSaveMachine::DropPending(bool markCancelled)
{
    // The vector is emptied and the index reset together, so HasPending and GetPendingCount (size
    // minus next) both drop to nothing.
    m_pending.clear();
    m_next = 0;
    if (markCancelled)
        m_cancelled = true;
}

void CBatchSaveMachine::Start()
{
    // Pending items stay; only the unsettled pages and the counts restart, so items added before
    // Start are handled in this run.
    m_started = true;
    m_unsettled.clear();
    m_counts = CBatchRunCounts();
}

bool CBatchSaveMachine::CountSettledPages(uint32_t now)
{
    // A page is counted once, when it settles: a page whose view was closed (to keep the number
    // of open views down) has settled as it stood then. It counts by its state alone: one left
    // unchecked counts as failed whether or not its view is still open.
    auto settled = [&](const CPageRecord* page) {
        CBatchPageState state;
        if (!m_host->GetPageState(page, state))
            return true;  // deleted from the project: no saved page to count
        // Only a page still open can be unsettled; a page whose view closed is counted as it
        // stands.
        if (state.hasView && !IsBatchPageSettled(state, now))
            return false;
        // Failed: left unchecked, or its view closed before any result; anything else, including a
        // page whose wait ran out, counts as saved.
        if (IsUncheckedPageState(state.checkState) || (!state.hasView && !state.hasResult))
            ++m_counts.failed;
        else
            ++m_counts.saved;
        return true;
    };
    // Each settled page is removed as it is counted, so no page is counted twice.
    m_unsettled.erase(std::remove_if(m_unsettled.begin(), m_unsettled.end(), settled), m_unsettled.end());
    return m_unsettled.empty();
}

CBatchSaveMachine::Tick CBatchSaveMachine::OnTick(uint32_t now)
{
    // A tick that arrives while host calls of an earlier tick are still running returns Idle.
    if (m_inTick || !m_started)
        return Tick::Idle;
    // The guard clears m_inTick on every return path.
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(m_inTick);

    // Counting runs on every tick, even while items are pending, so pages are counted as they
    // settle.
    const bool allSettled = CountSettledPages(now);
    if (m_next < m_pending.size()) {
        // Items that would do nothing (their address is saved already) go in the same tick.
        while (m_next < m_pending.size() && m_pending[m_next]->IsSkippable(*m_host)) {
            m_pending[m_next++].reset();
            ++m_counts.skipped;
        }
        // Everything left was skippable: the queue is dropped, and later ticks wait for settling.
        if (m_next >= m_pending.size()) {
            DropPending(false);
            return Tick::Working;
        }
        // More than ten open views: one is closed and the item waits for a later tick, so at most
        // one view is closed per tick.
        if (m_host->CountOpenWorkViews() > 10) {
            m_host->CloseLeastUsedWorkView();
            return Tick::Working;
        }
        const int limit = m_host->GetSavedPageLimit();
        // A limit of 0 or less means no limit; at the limit the rest of the queue is dropped
        // without the run counting as cancelled.
        if (limit > 0 && m_host->CountSavedPages() >= limit) {
            m_host->ShowLimitReached(limit);
            DropPending(false);
            return Tick::Working;
        }
        // Ownership leaves the queue before Handle, so the slot is empty whatever Handle returns;
        // the item is destroyed at the end of the tick.
        std::unique_ptr<IBatchItem> item = std::move(m_pending[m_next++]);
        const bool goOn = item->Handle(*m_host);
        // An item that opened no page counts as skipped at once; an opened page is counted only
        // when it settles.
        if (const CPageRecord* page = item->GetOpenedPage())
            m_unsettled.push_back(page);
        else
            ++m_counts.skipped;
        if (!goOn)
            DropPending(false);
        if (m_next >= m_pending.size())
            DropPending(false);
        return Tick::Working;
    }
    if (!allSettled)
        return Tick::Waiting;
    // Every open view must also settle before Done, including pages open before the run, which are
    // not counted.
    for (const CBatchPageState& state : m_host->GetOpenPageStates()) {
        if (!IsBatchPageSettled(state, now))
            return Tick::Waiting;
    }
    return Tick::Done;
}

bool CBatchPageItem::IsSkippable(IBatchSaveHost& host) { return host.HasSavedPage(m_address.Get(), nullptr); }

bool CBatchPageItem::Handle(IBatchSaveHost& host)
{
    // An address that is already saved yields no page; true keeps the batch going.
    if (host.HasSavedPage(m_address.Get(), nullptr))
        return true;
    // The page record is made only now; one the program does not take is deleted.
    CPageRecord* page = host.NewSavedPage(m_address.Get(), m_hasTitle ? m_title.Get() : nullptr);
    // A page the program refuses stays the caller's and is deleted here, leaving m_opened null; a
    // null page from NewSavedPage also leaves m_opened null, so the item counts as skipped.
    if (page != nullptr && !host.OpenSavedPage(page))
        delete page;
    else
        m_opened = page;
    return true;
}
