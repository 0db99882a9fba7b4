/*
 * Checks the tree row class: building trees with AppendChild, where a parent deletes the rows it
 * holds, the flag tests, cached child offsets, detaching and ancestor tests. Teardown is checked
 * for order, for no recursion on a very deep chain, and for DestroyBase running ahead of the
 * destructor.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/treerow.h"

namespace {

// A row that records its deletion: the label and whether its parent link was already cleared.
class CCountedRow final : public CTreeListRow {
public:
    CCountedRow(const char16_t* label, std::vector<std::u16string>* log) : CTreeListRow(label), m_log(log) {}
    // Logs at the start of destruction, before the base class tears down this row's children.
    ~CCountedRow() override
    {
        m_log->push_back(std::u16string(m_label.Get()) + (m_parent == nullptr ? u"" : u"(linked)"));
    }

private:
    std::vector<std::u16string>* m_log;
};

// Creates a heap row with the given height and flags, shown by default, and hands it to the
// parent, which then owns it.
CTreeListRow* AddRow(CTreeListRow* parent, const char16_t* label, int height, uint32_t flags = CTreeListRow::kRowShown)
{
    CTreeListRow* row = new CTreeListRow(label);
    row->m_height = height;
    row->m_flags = flags;
    parent->AppendChild(row);
    return row;
}

}  // namespace

TEST(TreeListRow, Constructor_startsEmpty)
{
    CTreeListRow row(u"label");
    EXPECT_EQ(std::u16string(row.m_label.Get()), u"label");
    EXPECT_EQ(row.GetChildCount(), 0);
    // A fresh children array grows 100 slots at a time.
    EXPECT_EQ(row.m_children.GetGrowStep(), 100);
    EXPECT_EQ(row.m_parent, nullptr);
    EXPECT_EQ(row.m_flags, 0u);
    EXPECT_EQ(row.m_subtreeWidth, 0);
    EXPECT_EQ(row.m_offset, 0);
    EXPECT_EQ(row.m_nextSelected, nullptr);
    EXPECT_FALSE(row.IsDisplayed());
}

TEST(TreeListRow, FlagsAnswerCheckedAndDisplayed)
{
    EXPECT_EQ(CTreeListRow::kRowShown, 0x80000000u);
    EXPECT_EQ(CTreeListRow::kRowChildrenNotLoaded, 0x04000000u);
    EXPECT_FALSE(CTreeListRow::IsChecked(nullptr));
    CTreeListRow row;
    row.m_flags = CTreeListRow::kRowChecked;
    EXPECT_TRUE(CTreeListRow::IsChecked(&row));
    EXPECT_FALSE(row.IsDisplayed());
    // IsDisplayed is true when the row itself is shown or when any of its children is.
    row.m_shownChildCount = 1;  // hidden itself, but with a displayed child
    EXPECT_TRUE(row.IsDisplayed());
    row.m_shownChildCount = 0;
    row.m_flags = CTreeListRow::kRowShown;
    EXPECT_TRUE(row.IsDisplayed());
}

TEST(TreeListRow, BuildOffsetCache_sumsDisplayedHeights)
{
    CTreeListRow root;
    AddRow(&root, u"a", 20);
    CTreeListRow* b = AddRow(&root, u"b", 20, CTreeListRow::kRowShown | CTreeListRow::kRowExpanded);
    b->m_subtreeHeight = 40;
    CTreeListRow* hidden = AddRow(&root, u"hidden", 20, 0);
    CTreeListRow* collapsed = AddRow(&root, u"collapsed", 20);
    collapsed->m_subtreeHeight = 500;  // not expanded: its subtree adds nothing
    CTreeListRow* last = AddRow(&root, u"last", 20);

    // Offsets add up each displayed earlier sibling's height, plus its subtree height only when
    // expanded: a 20, b 20 + 40, so hidden starts at 80; hidden adds nothing and collapsed adds
    // only its 20, so last is at 100.
    root.BuildOffsetCache();
    EXPECT_EQ(root.GetChild(0)->m_offset, 0);
    EXPECT_EQ(b->m_offset, 20);
    EXPECT_EQ(hidden->m_offset, 80);
    EXPECT_EQ(collapsed->m_offset, 80);
    EXPECT_EQ(last->m_offset, 100);
    EXPECT_NE(root.m_flags & CTreeListRow::kRowOffsetsValid, 0u);

    // While the cache is valid nothing is recomputed; clearing the bit rebuilds it.
    b->m_subtreeHeight = 0;
    // The valid bit on the parent makes this call skip the work, so the stale 80 remains.
    root.BuildOffsetCache();
    EXPECT_EQ(hidden->m_offset, 80);
    root.m_flags &= ~CTreeListRow::kRowOffsetsValid;
    root.BuildOffsetCache();
    EXPECT_EQ(hidden->m_offset, 40);
}

TEST(TreeListRow, DetachChild_returnsPreviousSiblingAndKeepsRow)
{
    CTreeListRow root;
    CTreeListRow* first = AddRow(&root, u"1", 10);
    CTreeListRow* second = AddRow(&root, u"2", 10);
    CTreeListRow* third = AddRow(&root, u"3", 10);

    // DetachChild returns the previous sibling and clears the parent link but leaves the row
    // alive, so the test deletes it.
    EXPECT_EQ(root.m_children.DetachChild(third), second);
    EXPECT_EQ(third->m_parent, nullptr);
    EXPECT_EQ(root.GetChildCount(), 2);
    delete third;

    // The first child has no previous sibling, so null comes back.
    EXPECT_EQ(root.m_children.DetachChild(first), nullptr);
    EXPECT_EQ(first->m_parent, nullptr);
    ASSERT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(root.GetChild(0), second);

    // A row that is not in the array changes nothing.
    CTreeListRow stranger;
    CTreeListRow other;
    stranger.m_parent = &other;
    // A row found nowhere in the array returns null and keeps its own parent link.
    EXPECT_EQ(root.m_children.DetachChild(&stranger), nullptr);
    EXPECT_EQ(stranger.m_parent, &other);
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(root.m_children.DetachChild(nullptr), nullptr);

    // Detaching the last child frees the block; the row can go elsewhere.
    EXPECT_EQ(root.m_children.DetachChild(second), nullptr);
    EXPECT_EQ(root.m_children.GetData(), nullptr);
    first->AppendChild(second);
    EXPECT_EQ(second->m_parent, first);
    delete first;  // takes second with it
}

TEST(TreeListRow, AncestorQuestions)
{
    CTreeListRow root;
    CTreeListRow* child = AddRow(&root, u"c", 10);
    CTreeListRow* grandchild = AddRow(child, u"g", 10);
    CTreeListRow* sibling = AddRow(&root, u"s", 10);

    // Passing a row's own children array counts the row itself as an ancestor; only the strict
    // form excludes it.
    EXPECT_TRUE(CTreeListRow::IsAncestorOf(&child->m_children, child));
    EXPECT_FALSE(CTreeListRow::IsStrictAncestorOf(&child->m_children, child));
    EXPECT_TRUE(CTreeListRow::IsAncestorOf(&root.m_children, grandchild));
    EXPECT_TRUE(CTreeListRow::IsStrictAncestorOf(&root.m_children, grandchild));
    EXPECT_TRUE(CTreeListRow::IsStrictAncestorOf(&child->m_children, grandchild));
    EXPECT_FALSE(CTreeListRow::IsAncestorOf(&sibling->m_children, grandchild));
    EXPECT_FALSE(CTreeListRow::IsAncestorOf(&grandchild->m_children, child));
    EXPECT_FALSE(CTreeListRow::IsAncestorOf(&root.m_children, nullptr));
    // IndexOfChild looks only at direct children, so a grandchild gives -1.
    EXPECT_EQ(root.IndexOfChild(sibling), 1);
    EXPECT_EQ(root.IndexOfChild(grandchild), -1);
}

TEST(TreeListRow, DestroyingRoot_deletesEveryRowOnceChildrenFirstLastToFirst)
{
    std::vector<std::u16string> log;
    auto* root = new CCountedRow(u"root", &log);
    auto* a = new CCountedRow(u"a", &log);
    auto* b = new CCountedRow(u"b", &log);
    root->AppendChild(a);
    root->AppendChild(b);
    a->AppendChild(new CCountedRow(u"a1", &log));
    a->AppendChild(new CCountedRow(u"a2", &log));
    b->AppendChild(new CCountedRow(u"b1", &log));
    auto* b1 = static_cast<CTreeListRow*>(b->GetChild(0));
    b1->AppendChild(new CCountedRow(u"b1x", &log));

    delete root;
    // Root logs first because its destructor body runs before the base tears down its children;
    // children then go last to first, each after its own subtree, and none still linked to a
    // parent.
    EXPECT_EQ(log, (std::vector<std::u16string>{u"root", u"b1x", u"b1", u"b", u"a2", u"a1", u"a"}));
}

TEST(TreeListRow, DestroyingDeepChain_doesNotRecurse)
{
    std::vector<std::u16string> log;
    auto* root = new CCountedRow(u"r", &log);
    CTreeListRow* tip = root;
    // At this depth, one nested call per level would mean 200000 nested frames; the count confirms
    // all 200001 rows were deleted.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) {
        auto* row = new CCountedRow(u"", &log);
        tip->m_children.SetGrowStep(0);  // one slot per row keeps the chain small
        tip->AppendChild(row);
        tip = row;
    }
    delete root;
    EXPECT_EQ(log.size(), static_cast<size_t>(depth + 1));
}

TEST(TreeListRow, DestroyBase_canRunBeforeTheDestructor)
{
    std::vector<std::u16string> log;
    {
        CTreeListRow row(u"x");
        row.AppendChild(new CCountedRow(u"c", &log));
        // DestroyBase deletes the children and empties the label at once; the later destructor
        // does not delete c again, so it is logged once.
        row.DestroyBase();
        EXPECT_EQ(row.GetChildCount(), 0);
        EXPECT_TRUE(row.m_label.IsOnEmptyText());
    }
    EXPECT_EQ(log, (std::vector<std::u16string>{u"c"}));
}
