// The selected-pages save of the crawl: each checked crawl entry becomes a saved page of the
// project, one per tick of the batch machine (batchsave.h), and the end message counts the
// pages saved and the duplicates left out.
#pragma once

#include <memory>
#include <vector>

#include "foundation/text.h"
#include "projects/batchsave.h"
#include "projects/crawlentry.h"

// String ids of the selected-pages save.
constexpr unsigned kCrawlStrSaveIntro = 4110;
constexpr unsigned kCrawlStrSaveStatus = 4067;
constexpr unsigned kCrawlStrSavedWithDuplicates = 4111;
constexpr unsigned kCrawlStrSavedSome = 4112;
constexpr unsigned kCrawlStrSavedAll = 4113;

// What the batch items tell the dialog.
struct CCrawlBatchCounts {
    int duplicates = 0;
};

// One checked crawl entry (not owned). Its address is normalised (no default scheme, fragment
// dropped): refused, the entry's status becomes -1; no saved page has it in any form (pages are
// compared by their canonical crawl addresses), a new saved page with its address and title is
// opened (success: status 1; failure stops the batch); already saved, a duplicate (status 1).
// In every case the entry changed.
class CCrawlBatchItem final : public IBatchItem {
public:
    CCrawlBatchItem(CCrawlEntry* entry, CCrawlBatchCounts* counts, ICrawlSessionView* view)
        : m_entry(entry), m_counts(counts), m_view(view)
    {
    }
    bool Handle(IBatchSaveHost& host) override;
    const CPageRecord* GetOpenedPage() const override { return m_opened; }

private:
    CCrawlEntry* m_entry;
    CCrawlBatchCounts* m_counts;
    ICrawlSessionView* m_view;
    const CPageRecord* m_opened = nullptr;
};

// Adds one item per entry to the machine.
void AddCrawlBatchItems(CBatchSaveMachine& machine, const std::vector<CCrawlEntry*>& entries,
                        CCrawlBatchCounts* counts, ICrawlSessionView* view);

// The end message of a completed save: n entries given, s pages saved, d duplicates.
CWideText CrawlSaveResultText(int given, int saved, int duplicates);
