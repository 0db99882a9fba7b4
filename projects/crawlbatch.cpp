/*
 * Turns checked crawl entries into batch items and writes the save's end message. When the batch
 * machine handles an item, the item checks the entry's address. A refused address marks the entry
 * removed. An address the host already has counts as a duplicate. Otherwise a new saved page is
 * created and opened. Only a failed create or open stops the batch.
 */
#include "projects/crawlbatch.h"

#include "evaluation/pagemodel.h"
#include "foundation/urlcheck.h"
#include "foundation/urlparts.h"

bool CCrawlBatchItem::Handle(IBatchSaveHost& host)
{
    CWideText address(m_entry->m_address.Get());
    bool keepGoing = true;
    // A refused address only marks the entry and lets the batch go on.
    if (CheckWebAddress(address, true, kSchemeNone, true, false) != kAddressAccepted) {
        m_entry->m_status = kCrawlStatusRemoved;
    } else if (host.HasSavedPage(address.Get(), CanonicalCrawlAddress)) {
        // Any form of the address (typed Hangul, a default port, the case of an escape) is the page.
        if (m_counts)
            ++m_counts->duplicates;
        m_entry->m_status = kCrawlStatusSaved;
    } else {
        CPageRecord* page = host.NewSavedPage(address.Get(), m_entry->m_title.Get());
        if (page && host.OpenSavedPage(page)) {
            m_entry->m_status = kCrawlStatusSaved;
            m_opened = page;
        } else {
            delete page;  // still ours
            keepGoing = false;
        }
    }
    if (m_view)
        m_view->OnCrawlEntryChanged(m_entry, false);
    return keepGoing;
}

void AddCrawlBatchItems(CBatchSaveMachine& machine, const std::vector<CCrawlEntry*>& entries,
                        CCrawlBatchCounts* counts, ICrawlSessionView* view)
{
    for (CCrawlEntry* entry : entries)
        machine.AddItem(std::make_unique<CCrawlBatchItem>(entry, counts, view));
}

CWideText CrawlSaveResultText(int given, int saved, int duplicates)
{
    CWideText text;
    // Every entry saved wins over any duplicates. For example, 5 given with 3 saved and 0
    // duplicates gives the "some" text, and 5, 3, 2 gives the duplicates text.
    if (given == saved)
        text.FormatResource(nullptr, kCrawlStrSavedAll, given);
    else if (duplicates < 1)
        text.FormatResource(nullptr, kCrawlStrSavedSome, given, saved);
    else
        text.FormatResource(nullptr, kCrawlStrSavedWithDuplicates, given, saved, duplicates);
    return text;
}
