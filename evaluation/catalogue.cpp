/*
 * Builds the fixed table of check items into a catalogue of owned CCheckItem entries and links
 * each sub-item to its parent by key. It also supplies the saturating count arithmetic and the
 * per-page pass rule that report runs apply to those entries. The constructor turns each table row
 * into an entry, loads its texts from the string table, and fills a separate top-level list. A
 * second pass resolves parent pointers and marks the page-rated items. The catalogue is a
 * function-local static reached through g_CheckItems.
 */
#include "evaluation/catalogue.h"

#include <cstdint>
#include <limits>

namespace {

// One row of the static table. Number is 1..24 for top-level items and negative for sub-items,
// parentKey is null at top level, and an id of zero means no text is loaded for it.
struct CCheckItemDef {
    const char16_t* key;
    int number;
    const char16_t* parentKey;
    // Copied to m_alwaysApplies; any nonzero value makes IsRequired true, so 1 and 2 behave alike
    // in JudgePage.
    int alwaysApplies;
    bool manualOnly;
    unsigned kindId;
    unsigned nameId;
    unsigned descriptionId;
};

// Catalogue order: each sub-item directly after its parent.
const CCheckItemDef kCheckItemDefs[kCheckItemEntries] = {
    {u"altText", 1, nullptr, 1, false, kKindAutoAppropriate, 4600, 4601},
    {u"altTextBG", -1, u"altText", 0, false, 0, 4602, 0},
    {u"altTextEmbed", -2, u"altText", 0, false, 0, 4603, 0},
    {u"subtitle", 2, nullptr, 0, true, kKindManual, 4604, 4605},
    {u"grayscale", 3, nullptr, 0, true, kKindManual, 4606, 4607},
    {u"clearInst", 4, nullptr, 0, true, kKindManual, 4608, 4609},
    {u"contrast", 5, nullptr, 0, true, kKindManual, 4610, 4611},
    {u"bgsound", 6, nullptr, 0, true, kKindManual, 4612, 4613},
    {u"consepa", 7, nullptr, 0, true, kKindManual, 4614, 4615},
    {u"kbdFocus", 8, nullptr, 0, true, kKindManual, 4616, 4617},
    {u"focusMove", 9, nullptr, 0, false, kKindAutoManual, 4618, 4619},
    {u"focusMoveCap", -1, u"focusMove", 0, true, 0, 4620, 0},
    {u"usrcontrol", 10, nullptr, 0, true, kKindManual, 4621, 4622},
    {u"autorefresh", 11, nullptr, 0, true, kKindManual, 4623, 4624},
    {u"pauseplay", 12, nullptr, 0, true, kKindManual, 4625, 4626},
    {u"blink", 13, nullptr, 0, true, kKindManual, 4627, 4628},
    {u"skipNav", 14, nullptr, 0, false, kKindAutoManual, 4629, 4630},
    {u"skipNavCap", -1, u"skipNav", 0, true, 0, 4631, 0},
    {u"pageTitle", 15, nullptr, 1, false, kKindAuto, 4632, 4633},
    {u"frame", -1, u"pageTitle", 0, false, 0, 4634, 0},
    {u"blockTitle", -2, u"pageTitle", 0, false, 0, 4635, 0},
    {u"linkText", 16, nullptr, 0, false, kKindAutoAppropriate, 4636, 4637},
    {u"pageLang", 17, nullptr, 2, false, kKindAuto, 4638, 4639},
    {u"unintendedFunction", 18, nullptr, 0, false, kKindAutoManual, 4640, 4641},
    {u"unintendedFunctionCap", -1, u"unintendedFunction", 0, true, 0, 4642, 0},
    {u"h1h6", 19, nullptr, 0, true, kKindManual, 4643, 4644},
    {u"table", 20, nullptr, 2, false, kKindAutoAppropriate, 4645, 4646},
    {u"label", 21, nullptr, 2, false, kKindAuto, 4647, 4648},
    {u"errcorrection", 22, nullptr, 0, true, kKindManual, 4649, 4650},
    {u"markuperr", 23, nullptr, 2, false, kKindAutoAppropriate, 4651, 4652},
    {u"markuperrCap", -1, u"markuperr", 0, true, 0, 4653, 0},
    {u"webappkst", 24, nullptr, 0, true, kKindManual, 4654, 4655},
};

// Counts come from script texts and project files: a sum stays at the limits instead of
// overflowing.
int32_t ClampCount(int64_t value)
{
    // Sums arrive widened to int64, so clamping at both ends keeps INT32_MAX + 1 at INT32_MAX
    // instead of wrapping to a negative count.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

int32_t AddCount(int32_t a, int32_t b)
{
    // Widening a before the addition lets the true sum exceed int32 range so ClampCount can see
    // it.
    return ClampCount(int64_t(a) + b);
}

// Exact, case-sensitive match: only markuperr and its capture sub-item are judged by page outcome
// rather than by the share of fails.
bool IsRatedByPages(const char16_t* key)
{
    return CompareWide(key, u"markuperr") == 0 || CompareWide(key, u"markuperrCap") == 0;
}

}  // namespace

// ---- CItemScore ------------------------------------------------------------------------------

void CItemScore::Reset()
{
    // SelType goes back to -1 (no judgement), not 0, which would mean pass; SectID is left as it
    // is.
    Alls = Passes = Warnings = Fails = 0;
    SelType = -1;
}

void CItemScore::Assign(const CItemScore& other)
{
    // Self-assignment returns early, so SectID.Set never copies from itself.
    if (&other == this)
        return;
    SectID.Set(other.SectID);
    Alls = other.Alls;
    Passes = other.Passes;
    Warnings = other.Warnings;
    Fails = other.Fails;
    SelType = other.SelType;
}

bool IsWarningOnlyListed(const char16_t* sectId)
{
    // Case-sensitive, unlike FindByKey, so a key in other letter case is summed as an ordinary
    // section.
    return CompareWide(sectId, u"altTextBG") == 0 || CompareWide(sectId, u"altTextEmbed") == 0 ||
           CompareWide(sectId, u"blockTitle") == 0 || CompareWide(sectId, u"table") == 0;
}

void CItemScore::AddCounts(const CItemScore& other)
{
    Alls = AddCount(Alls, other.Alls);
    Passes = AddCount(Passes, other.Passes);
    // For these sections warnings are subtracted from Alls rather than added to Warnings: other =
    // {Alls 10, Passes 6, Warnings 3, Fails 1} raises Alls by 10 - 3 = 7 and leaves Warnings
    // unchanged.
    if (IsWarningOnlyListed(other.SectID))
        Alls = ClampCount(int64_t(Alls) - other.Warnings);
    else
        Warnings = AddCount(Warnings, other.Warnings);
    Fails = AddCount(Fails, other.Fails);
}

void CItemScore::Add(const CItemScore& other)
{
    AddCounts(other);
    // SelType is summed like a count, so a -1 on either side lowers the total: -1 + 2 gives 1.
    SelType = AddCount(SelType, other.SelType);
}

bool CItemScore::FailsAbove(double percentage) const
{
    // Alls > 0 guards the division; the test is strict, so 1 fail in 20 (exactly 5%) does not
    // exceed 5.0.
    return Alls > 0 && double(Fails) * 100.0 / double(Alls) > percentage;
}

// ---- CCheckItem ------------------------------------------------------------------------------

int CCheckItem::JudgePage(const CItemScore& folded) const
{
    // A page with no findings for the item passes only when the item is required; otherwise it
    // stays out of the page counts.
    if (folded.Alls <= 0)
        return IsRequired() ? kPagePassed : kPageNotCounted;
    // Page-rated items: any fail fails the page, otherwise any pass passes it; warnings alone fall
    // back to the required rule.
    if (m_ratedByPages) {
        if (folded.Fails > 0)
            return kPageFailed;
        if (folded.Passes > 0)
            return kPagePassed;
        return IsRequired() ? kPagePassed : kPageNotCounted;
    }
    // Other items fail when fails exceed 5% of Alls: 2 of 30 is 6.7% and fails, while 1 of 20
    // passes.
    return folded.FailsAbove(5.0) ? kPageFailed : kPagePassed;
}

// ---- CCheckItemCatalogue ---------------------------------------------------------------------

CCheckItemCatalogue::CCheckItemCatalogue()
{
    // Table order is kept, so each sub-item lands in m_entries directly after its parent.
    for (const CCheckItemDef& def : kCheckItemDefs) {
        CCheckItem* item = new CCheckItem(def.key);
        item->m_catalogue = this;
        item->m_alwaysApplies = def.alwaysApplies;
        item->m_parentKey = def.parentKey;
        item->m_manualOnly = def.manualOnly ? 1 : 0;
        item->m_number = def.number;
        item->m_name.LoadString(nullptr, def.nameId);
        item->m_kindId = def.kindId;
        // Sub-items have zero kind and description ids, so their kind text and description stay
        // empty.
        if (def.kindId != 0)
            item->m_kindText.LoadString(nullptr, def.kindId);
        if (def.descriptionId != 0)
            item->m_description.LoadString(nullptr, def.descriptionId);
        // If Add fails, the item is deleted and skipped, so that key is then absent from both
        // lists.
        if (m_entries.Add(item) < 0) {
            delete item;
            continue;
        }
        if (def.parentKey == nullptr) {
            m_topLevel.Add(item);
            // altText and label get a second place in the list, giving 26 top-level places for 24
            // items.
            if (CompareWide(def.key, u"altText") == 0 || CompareWide(def.key, u"label") == 0)
                m_topLevel.Add(item);
        }
    }
    // Parents are resolved in a second pass over the finished list, so the lookup does not depend
    // on table order.
    for (int i = 0; i < GetCount(); ++i) {
        CCheckItem* item = GetAt(i);
        if (item->m_parentKey != nullptr)
            item->m_parent = FindByKey(item->m_parentKey);
        if (IsRatedByPages(item->SectID))
            item->m_ratedByPages = 1;
    }
    // Starts every entry at zero counts with SelType -1.
    ResetSums();
}

CCheckItemCatalogue::~CCheckItemCatalogue()
{
    // Entries are owned and deleted once here. m_topLevel holds the same pointers (altText and
    // label twice), so that list is only freed and its items are not deleted through it.
    for (int i = 0; i < GetCount(); ++i)
        delete GetAt(i);
    m_entries.Free();
    m_topLevel.Free();
}

CCheckItem* CCheckItemCatalogue::FindByKey(const char16_t* key) const
{
    if (key == nullptr)
        return nullptr;
    for (int i = 0; i < GetCount(); ++i) {
        CCheckItem* item = GetAt(i);
        // Linear search in catalogue order; the first match wins.
        if (item->SectID.Get() == key || item->SectID.CompareNoCase(key) == 0)
            return item;
    }
    return nullptr;
}

CCheckItem* CCheckItemCatalogue::FindParent(const char16_t* key) const
{
    const CCheckItem* item = FindByKey(key);
    // Returns null for unknown keys and for top-level items. The parent is found again by its key
    // rather than through m_parent.
    if (item == nullptr || item->m_parentKey == nullptr)
        return nullptr;
    return FindByKey(item->m_parentKey);
}

void CCheckItemCatalogue::ResetSums()
{
    for (int i = 0; i < GetCount(); ++i) {
        CCheckItem* item = GetAt(i);
        item->Reset();
        item->m_pagesCounted = item->m_pagesPassed = item->m_pagesFailed = 0;
    }
}

CCheckItem* CCheckItemCatalogue::FirstSubItem(const CCheckItem* item) const
{
    if (item == nullptr)
        return nullptr;
    // Uses m_parent, so it relies on the constructor's second pass; for altText it returns
    // altTextBG, the entry right after it.
    for (int i = 0; i < GetCount(); ++i) {
        CCheckItem* sub = GetAt(i);
        if (sub->m_parent == item)
            return sub;
    }
    return nullptr;
}

// ---- The process-wide catalogue ---------------------------------------------------------------

CCheckItemCatalogue& CCheckItemsRef::Get() const
{
    // A function-local static is initialised once, on the first call, even when first calls are
    // concurrent.
    static CCheckItemCatalogue catalogue;
    return catalogue;
}

const CCheckItemsRef g_CheckItems;

CCheckItemCatalogue& InitCheckItems()
{
    // Calling this at start-up forces construction at a known point instead of on some later first
    // use.
    return g_CheckItems.Get();
}
