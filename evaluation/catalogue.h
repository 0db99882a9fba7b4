// The check items of KWCAG 2.1: one fixed catalogue of 24 items and their sub-items, keyed by
// the section ids of the check script, and the per-item counts of one page (CItemScore).
#pragma once

#include <cstdint>

#include "foundation/arrays.h"
#include "foundation/text.h"

// String ids of the short kind labels and of their long forms (long = short + 4).
constexpr unsigned kKindManual = 4220;           // "수"
constexpr unsigned kKindAuto = 4221;             // "자"
constexpr unsigned kKindAutoManual = 4222;       // "자 + 수"
constexpr unsigned kKindAutoAppropriate = 4223;  // "자 + 적"
constexpr unsigned kKindLongOffset = 4;

// Entries in the catalogue, top-level items among them, places of the top-level list.
constexpr int kCheckItemEntries = 32;
constexpr int kCheckItemTopLevel = 24;
constexpr int kCheckItemTopLevelPlaces = 26;

// One item's counts on one page, or the sums of a report run.
class CItemScore {
public:
    CItemScore() = default;
    explicit CItemScore(const char16_t* sectId) : SectID(sectId) {}

    // Counts 0 and no judgement; the key stays.
    void Reset();
    // Copies the key and the five numbers.
    void Assign(const CItemScore& other);
    // Adds another score by the sum rule, the judgements added as well.
    void Add(const CItemScore& other);
    // Adds by the sum rule without touching SelType: the warnings of altTextBG, altTextEmbed,
    // blockTitle and table are not findings and are taken off Alls instead (key compared
    // case-sensitively).
    void AddCounts(const CItemScore& other);
    // Alls above 0 and the share of fails (in percent) greater than the percentage.
    bool FailsAbove(double percentage) const;

    CWideText SectID;
    int32_t Alls = 0;
    int32_t Passes = 0;
    int32_t Warnings = 0;
    int32_t Fails = 0;
    int32_t SelType = -1;  // 0 pass, 1 warning, 2 fail, -1 none
};

// Whether the warnings of a section are listed only and are no findings (the sum rule).
bool IsWarningOnlyListed(const char16_t* sectId);

class CCheckItemCatalogue;

// How an item came out on one page (CCheckItem::JudgePage).
constexpr int kPageNotCounted = -1;
constexpr int kPageFailed = 0;
constexpr int kPagePassed = 1;

// One catalogue entry; the score head holds the sums of a report run.
class CCheckItem final : public CItemScore {
public:
    explicit CCheckItem(const char16_t* key) : CItemScore(key) {}
    CCheckItem(const CCheckItem&) = delete;
    CCheckItem& operator=(const CCheckItem&) = delete;

    // The item applies to every page: a page without findings for it passes.
    bool IsRequired() const { return m_alwaysApplies != 0; }
    bool IsTopLevel() const { return m_parentKey == nullptr; }

    // The pass rule on one page, given the page's score for the item with its sub-items folded
    // in: kPagePassed, kPageFailed or kPageNotCounted.
    int JudgePage(const CItemScore& folded) const;

    CCheckItemCatalogue* m_catalogue = nullptr;
    int32_t m_alwaysApplies = 0;          // 0, 1 or 2
    uint8_t m_ratedByPages = 0;           // judged per page, not by counting findings
    const char16_t* m_parentKey = nullptr;  // the parent's key; null for a top-level item
    CCheckItem* m_parent = nullptr;
    uint8_t m_isCatalogueEntry = 1;
    uint8_t m_manualOnly = 0;             // judged by the user through captures
    int32_t m_number = 0;                 // 1..24; sub-items -1 or -2
    CWideText m_name;
    CWideText m_kindText;
    unsigned m_kindId = 0;
    CWideText m_description;
    int32_t m_pagesCounted = 0;
    int32_t m_pagesPassed = 0;
    int32_t m_pagesFailed = 0;
};

class CCheckItemCatalogue final {
public:
    // Builds the 32 entries with their texts from the string table.
    CCheckItemCatalogue();
    ~CCheckItemCatalogue();
    CCheckItemCatalogue(const CCheckItemCatalogue&) = delete;
    CCheckItemCatalogue& operator=(const CCheckItemCatalogue&) = delete;

    // The entry whose key equals the text (ignoring case), else null.
    CCheckItem* FindByKey(const char16_t* key) const;
    // The parent entry of the entry named by the key (ignoring case); null for top-level items
    // and unknown keys.
    CCheckItem* FindParent(const char16_t* key) const;
    // Zeroes every entry's sums and page counters.
    void ResetSums();

    int GetCount() const { return m_entries.GetCount(); }
    CCheckItem* GetAt(int index) const { return m_entries.GetAt<CCheckItem>(index); }
    // The 26 places of the top-level list (altText and label twice).
    int GetTopLevelCount() const { return m_topLevel.GetCount(); }
    CCheckItem* GetTopLevelAt(int index) const { return m_topLevel.GetAt<CCheckItem>(index); }
    // The first sub-item of an item in catalogue order, or null.
    CCheckItem* FirstSubItem(const CCheckItem* item) const;

private:
    CPtrVector m_entries{100};  // owned CCheckItem
    CPtrVector m_topLevel;
};

// The process-wide catalogue. It is built on first use, which must come after the string table
// is registered; InitCheckItems builds it at start-up.
class CCheckItemsRef final {
public:
    CCheckItemCatalogue& Get() const;
    CCheckItemCatalogue* operator->() const { return &Get(); }
    CCheckItemCatalogue& operator*() const { return Get(); }
};
extern const CCheckItemsRef g_CheckItems;
CCheckItemCatalogue& InitCheckItems();
