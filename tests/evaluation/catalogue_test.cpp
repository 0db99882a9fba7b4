/*
 * Unit tests for the check-item catalogue and the per-item score counts. Most tests only read the
 * shared catalogue behind g_CheckItems, checking its table order, parent links, top-level list and
 * key lookups. The ItemScore tests build standalone CItemScore values through the Score helper.
 * The JudgePage test scores real catalogue items. The last test builds its own catalogue, so
 * changing sums there cannot leak into the shared one, whose counts the first test expects to be
 * zero.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "evaluation/catalogue.h"

namespace {

// Converts to std::u16string so EXPECT_EQ can compare against char16_t literals and print both
// sides on failure.
std::u16string Str(const CWideText& text)
{
    return text.Get();
}

// Sets the four counts directly; selType defaults to -1, the value that Reset and a fresh
// catalogue entry hold.
CItemScore Score(const char16_t* key, int alls, int passes, int warnings, int fails, int selType = -1)
{
    CItemScore score(key);
    score.Alls = alls;
    score.Passes = passes;
    score.Warnings = warnings;
    score.Fails = fails;
    score.SelType = selType;
    return score;
}

}  // namespace

TEST(CheckItemCatalogue, Build_followsTheTableWithSubItemsAfterTheirParents)
{
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    ASSERT_EQ(catalogue.GetCount(), kCheckItemEntries);

    struct Row {
        const char16_t* key;
        int number;
        const char16_t* parent;
        int alwaysApplies;
        bool manualOnly;
        unsigned kindId;
    };
    // A top-level row has a positive number and no parent. Each sub-item comes right after its
    // parent or an earlier sibling, is numbered -1, -2 in order, and has kindId 0 and so an empty
    // kind text. The alwaysApplies values 1 and 2 both count as required.
    const Row rows[kCheckItemEntries] = {
        {u"altText", 1, nullptr, 1, false, 4223},       {u"altTextBG", -1, u"altText", 0, false, 0},
        {u"altTextEmbed", -2, u"altText", 0, false, 0}, {u"subtitle", 2, nullptr, 0, true, 4220},
        {u"grayscale", 3, nullptr, 0, true, 4220},      {u"clearInst", 4, nullptr, 0, true, 4220},
        {u"contrast", 5, nullptr, 0, true, 4220},       {u"bgsound", 6, nullptr, 0, true, 4220},
        {u"consepa", 7, nullptr, 0, true, 4220},        {u"kbdFocus", 8, nullptr, 0, true, 4220},
        {u"focusMove", 9, nullptr, 0, false, 4222},     {u"focusMoveCap", -1, u"focusMove", 0, true, 0},
        {u"usrcontrol", 10, nullptr, 0, true, 4220},    {u"autorefresh", 11, nullptr, 0, true, 4220},
        {u"pauseplay", 12, nullptr, 0, true, 4220},     {u"blink", 13, nullptr, 0, true, 4220},
        {u"skipNav", 14, nullptr, 0, false, 4222},      {u"skipNavCap", -1, u"skipNav", 0, true, 0},
        {u"pageTitle", 15, nullptr, 1, false, 4221},    {u"frame", -1, u"pageTitle", 0, false, 0},
        {u"blockTitle", -2, u"pageTitle", 0, false, 0}, {u"linkText", 16, nullptr, 0, false, 4223},
        {u"pageLang", 17, nullptr, 2, false, 4221},     {u"unintendedFunction", 18, nullptr, 0, false, 4222},
        {u"unintendedFunctionCap", -1, u"unintendedFunction", 0, true, 0},
        {u"h1h6", 19, nullptr, 0, true, 4220},          {u"table", 20, nullptr, 2, false, 4223},
        {u"label", 21, nullptr, 2, false, 4221},        {u"errcorrection", 22, nullptr, 0, true, 4220},
        {u"markuperr", 23, nullptr, 2, false, 4223},    {u"markuperrCap", -1, u"markuperr", 0, true, 0},
        {u"webappkst", 24, nullptr, 0, true, 4220},
    };
    int topLevel = 0;
    for (int i = 0; i < kCheckItemEntries; ++i) {
        const Row& row = rows[i];
        const CCheckItem* item = catalogue.GetAt(i);
        // Narrows each char16_t to char for the trace label; this is enough for the ASCII keys
        // here and names the failing row.
        SCOPED_TRACE(std::string(item->SectID.Get(), item->SectID.Get() + item->SectID.GetLength()).c_str());
        EXPECT_EQ(Str(item->SectID), row.key);
        EXPECT_EQ(item->m_number, row.number);
        EXPECT_EQ(item->m_alwaysApplies, row.alwaysApplies);
        EXPECT_EQ(item->IsRequired(), row.alwaysApplies != 0);
        EXPECT_EQ(item->m_manualOnly != 0, row.manualOnly);
        EXPECT_EQ(item->m_kindId, row.kindId);
        EXPECT_EQ(item->m_isCatalogueEntry, 1);
        EXPECT_EQ(item->m_catalogue, &catalogue);
        EXPECT_FALSE(item->m_name.IsEmpty());
        EXPECT_EQ(item->m_kindText.IsEmpty(), row.kindId == 0);
        // Only the markuperr pair is rated by pages.
        EXPECT_EQ(item->m_ratedByPages != 0,
                  std::u16string(row.key) == u"markuperr" || std::u16string(row.key) == u"markuperrCap");
        EXPECT_EQ(item->Alls, 0);
        EXPECT_EQ(item->SelType, -1);
        if (row.parent == nullptr) {
            ++topLevel;
            EXPECT_TRUE(item->IsTopLevel());
            EXPECT_EQ(item->m_parent, nullptr);
        } else {
            ASSERT_NE(item->m_parent, nullptr);
            EXPECT_EQ(Str(item->m_parent->SectID), row.parent);
            EXPECT_EQ(std::u16string(item->m_parentKey), row.parent);
        }
    }
    // The rows hold 24 top-level entries, and this count must match kCheckItemTopLevel.
    EXPECT_EQ(topLevel, kCheckItemTopLevel);

    // Spot-checks the names of the first entry, blockTitle at index 20 (stored with HTML-escaped
    // angle brackets) and webappkst, the last entry at index 31.
    EXPECT_EQ(Str(catalogue.GetAt(0)->m_name), u"적절한 대체 텍스트 제공");
    EXPECT_EQ(Str(catalogue.GetAt(0)->m_kindText), u"자 + 적");
    EXPECT_EQ(Str(catalogue.GetAt(20)->m_name), u"제목 제공(&lt;H1&gt;~&lt;H6&gt;)");
    EXPECT_EQ(Str(catalogue.GetAt(31)->m_name), u"웹 어플리케이션 접근성 준수");
}

TEST(CheckItemCatalogue, TopLevelList_hasTwentySixPlacesWithAltTextAndLabelTwice)
{
    // There are 26 places for 24 top-level items because altText fills places 0 and 1 and label
    // fills 21 and 22. The checks below confirm that both places hold the same item pointer.
    const char16_t* expected[kCheckItemTopLevelPlaces] = {
        u"altText",  u"altText",     u"subtitle",    u"grayscale", u"clearInst", u"contrast",
        u"bgsound",  u"consepa",     u"kbdFocus",    u"focusMove", u"usrcontrol", u"autorefresh",
        u"pauseplay", u"blink",      u"skipNav",     u"pageTitle", u"linkText",  u"pageLang",
        u"unintendedFunction", u"h1h6", u"table",    u"label",     u"label",     u"errcorrection",
        u"markuperr", u"webappkst"};
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    ASSERT_EQ(catalogue.GetTopLevelCount(), kCheckItemTopLevelPlaces);
    for (int i = 0; i < kCheckItemTopLevelPlaces; ++i)
        EXPECT_EQ(Str(catalogue.GetTopLevelAt(i)->SectID), expected[i]) << i;
    EXPECT_EQ(catalogue.GetTopLevelAt(0), catalogue.GetTopLevelAt(1));
    EXPECT_EQ(catalogue.GetTopLevelAt(21), catalogue.GetTopLevelAt(22));
}

TEST(CheckItemCatalogue, FindByKeyIgnoresCaseAndFindParentNamesTheParent)
{
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    // Key comparison ignores case; an unknown key or a null key gives null.
    ASSERT_NE(catalogue.FindByKey(u"ALTTEXT"), nullptr);
    EXPECT_EQ(catalogue.FindByKey(u"ALTTEXT"), catalogue.GetAt(0));
    EXPECT_EQ(catalogue.FindByKey(u"nosuchkey"), nullptr);
    EXPECT_EQ(catalogue.FindByKey(nullptr), nullptr);

    // Resolves a sub-item's key to its parent, again ignoring case; a top-level key such as label
    // or an unknown key gives null.
    const CCheckItem* parent = catalogue.FindParent(u"frame");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Str(parent->SectID), u"pageTitle");
    EXPECT_EQ(catalogue.FindParent(u"FRAME"), parent);
    EXPECT_EQ(catalogue.FindParent(u"label"), nullptr);
    EXPECT_EQ(catalogue.FindParent(u"xyz"), nullptr);

    // skipNav has the sub-item skipNavCap, while label has none and gives null.
    EXPECT_EQ(Str(catalogue.FirstSubItem(catalogue.FindByKey(u"skipNav"))->SectID), u"skipNavCap");
    EXPECT_EQ(catalogue.FirstSubItem(catalogue.FindByKey(u"label")), nullptr);
}

TEST(ItemScore, Add_takesWarningsOffAllsOnlyForTheFourListedKeysCaseSensitively)
{
    struct Case {
        const char16_t* key;
        int alls;
        int warnings;
    };
    // The key that matters is the added score's, not the sum's. For exactly table, altTextBG,
    // altTextEmbed and blockTitle, Add takes Warnings off Alls (5 - 3 = 2) and adds no warnings to
    // the sum. Every other key, including TABLE and the empty key, adds both counts unchanged.
    const Case cases[] = {
        {u"table", 2, 0},        {u"altTextBG", 2, 0}, {u"altTextEmbed", 2, 0}, {u"blockTitle", 2, 0},
        {u"TABLE", 5, 3},        {u"linkText", 5, 3},  {u"altText", 5, 3},      {u"", 5, 3},
    };
    for (const Case& c : cases) {
        CItemScore sum(u"whatever");
        sum.Add(Score(c.key, 5, 2, 3, 0, 2));
        EXPECT_EQ(sum.Alls, c.alls) << Str(CWideText(c.key)).size();
        EXPECT_EQ(sum.Passes, 2);
        EXPECT_EQ(sum.Warnings, c.warnings);
        EXPECT_EQ(sum.Fails, 0);
        EXPECT_EQ(sum.SelType, 1);  // -1 + 2: the judgements are added too
    }

    // AddCounts adds only the four counts, so SelType stays at the -1 of a fresh score.
    CItemScore counts(u"x");
    counts.AddCounts(Score(u"linkText", 1, 1, 0, 0, 2));
    EXPECT_EQ(counts.SelType, -1);
}

TEST(ItemScore, Add_saturatesInsteadOfOverflowing)
{
    // The first Add fills every count with INT_MAX. The second would overflow, so Alls and Passes
    // stay clamped at INT_MAX instead of wrapping.
    CItemScore sum(u"x");
    sum.Add(Score(u"linkText", INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX));
    sum.Add(Score(u"linkText", INT_MAX, 1, 1, 1, 1));
    EXPECT_EQ(sum.Alls, INT_MAX);
    EXPECT_EQ(sum.Passes, INT_MAX);
    // The subtraction path for the listed keys is clamped as well.
    sum.Add(Score(u"table", 0, 0, INT_MIN, 0));  // Alls - INT_MIN
    EXPECT_EQ(sum.Alls, INT_MAX);
}

TEST(ItemScore, AssignAndReset)
{
    CItemScore a = Score(u"label", 4, 3, 2, 1, 0);
    CItemScore b;
    // Assign copies the key, the counts and SelType. Reset then clears the counts to zero and
    // SelType to -1 but keeps the key.
    b.Assign(a);
    EXPECT_EQ(Str(b.SectID), u"label");
    EXPECT_EQ(b.Alls, 4);
    EXPECT_EQ(b.SelType, 0);
    b.Reset();
    EXPECT_EQ(Str(b.SectID), u"label");
    EXPECT_EQ(b.Alls + b.Passes + b.Warnings + b.Fails, 0);
    EXPECT_EQ(b.SelType, -1);
}

TEST(ItemScore, FailsAbove_isStrictlyAboveThePercentage)
{
    struct Case {
        int alls;
        int fails;
        double percentage;
        bool above;
    };
    // The comparison is strict. 1 of 20 fails is 5% and not above 5, while 2 of 20 is 10% and
    // above. 3 of 3 is not above 100 but is above 99.9. Zero or negative alls give false even when
    // fails are set, and INT_MAX of INT_MAX is handled without overflow.
    const Case cases[] = {
        {0, 0, 5, false}, {0, 3, 5, false}, {-1, 3, 5, false}, {20, 1, 5, false}, {20, 2, 5, true},
        {3, 3, 100, false}, {3, 3, 99.9, true}, {INT_MAX, INT_MAX, 99.0, true},
    };
    for (const Case& c : cases) {
        CItemScore s = Score(u"x", c.alls, 0, 0, c.fails);
        EXPECT_EQ(s.FailsAbove(c.percentage), c.above) << c.alls << " " << c.fails << " " << c.percentage;
    }
}

TEST(CheckItem, JudgePage_followsThePassRule)
{
    const CCheckItemCatalogue& catalogue = *g_CheckItems;
    const CCheckItem* altText = catalogue.FindByKey(u"altText");    // always applies
    const CCheckItem* linkText = catalogue.FindByKey(u"linkText");  // does not
    const CCheckItem* markuperr = catalogue.FindByKey(u"markuperr");  // rated by pages, always applies
    struct Case {
        const CCheckItem* item;
        int alls, passes, warnings, fails;
        int expected;
    };
    // altText always applies, so an empty score passes; linkText does not, so an empty score is
    // not counted. linkText passes with 1 fail in 20 and fails with 2, in line with the strict 5%
    // step in FailsAbove. markuperr is rated by pages and fails on a single fail in 100, while
    // warnings alone still pass.
    const Case cases[] = {
        {altText, 0, 0, 0, 0, kPagePassed},       {linkText, 0, 0, 0, 0, kPageNotCounted},
        {linkText, 20, 19, 0, 1, kPagePassed},    {linkText, 20, 18, 0, 2, kPageFailed},
        {markuperr, 0, 0, 0, 0, kPagePassed},     {markuperr, 100, 99, 0, 1, kPageFailed},
        {markuperr, 1, 1, 0, 0, kPagePassed},     {markuperr, 2, 0, 2, 0, kPagePassed},
    };
    for (const Case& c : cases) {
        CItemScore s = Score(c.item->SectID, c.alls, c.passes, c.warnings, c.fails);
        EXPECT_EQ(c.item->JudgePage(s), c.expected) << (&c - cases);
    }
}

TEST(CheckItemCatalogue, ResetSums_zeroesCountsAndPageCounters)
{
    // A local catalogue, so the sums set here cannot disturb g_CheckItems; index 3 is subtitle, as
    // in the shared table.
    CCheckItemCatalogue catalogue;
    CCheckItem* item = catalogue.GetAt(3);
    item->Add(Score(u"subtitle", 3, 2, 1, 0, 2));
    // The page counters are set by hand so the test can check that ResetSums clears them along
    // with the score counts while keeping SectID.
    item->m_pagesCounted = item->m_pagesPassed = item->m_pagesFailed = 4;
    catalogue.ResetSums();
    EXPECT_EQ(item->Alls + item->Passes + item->Warnings + item->Fails, 0);
    EXPECT_EQ(item->SelType, -1);
    EXPECT_EQ(item->m_pagesCounted + item->m_pagesPassed + item->m_pagesFailed, 0);
    EXPECT_EQ(Str(item->SectID), u"subtitle");
}
